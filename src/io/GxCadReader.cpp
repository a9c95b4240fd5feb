/*
 * Reads STEP and IGES files into a scene graph through OpenCASCADE XDE documents. read() first
 * screens out file layouts the parser cannot take (igesCardFault, stepOrientedEdgeFault).
 * transfer() then loads the file into a Document while QuietMessages silences the library's
 * printers, and GraphBuilder walks the free shapes. Assemblies become named groups with one
 * placement group per component. Parts become part nodes holding meshed strips, a colour material
 * and a B-rep source, and each label is built only once.
 */
#include "io/GxCadReader.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <Interface_CheckIterator.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XSControl_Reader.hxx>
#include <XSControl_WorkSession.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "io/GxIoText.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"
#include "toolkit/brep/GxOcctBrepSource.h"
#include "toolkit/brep/GxOcctMesher.h"

namespace {
const char* const kClass = "GxCadReader";
constexpr double kPi = 3.14159265358979323846;

// Keeps OpenCASCADE's default message printers off while it lives.
class QuietMessages {
public:
    QuietMessages() {
        const Handle(Message_Messenger)& m = Message::DefaultMessenger();
        // The printers are copied first and removed through the copy, so the messenger's own
        // sequence is not changed while it is being iterated.
        for (Message_SequenceOfPrinters::Iterator it(m->Printers()); it.More(); it.Next())
            m_printers.Append(it.Value());
        for (Message_SequenceOfPrinters::Iterator it(m_printers); it.More(); it.Next())
            m->RemovePrinter(it.Value());
    }
    ~QuietMessages() {
        const Handle(Message_Messenger)& m = Message::DefaultMessenger();
        // Restores the same printers, so a read leaves the messenger as it found it.
        for (Message_SequenceOfPrinters::Iterator it(m_printers); it.More(); it.Next())
            m->AddPrinter(it.Value());
    }

private:
    Message_SequenceOfPrinters m_printers;
};

// An XDE document that is closed when done with.
class Document {
public:
    Document() {
        m_app = XCAFApp_Application::GetApplication();
        m_app->NewDocument("MDTV-XCAF", m_doc);
    }
    ~Document() {
        // The null check covers a document that NewDocument did not create.
        if (!m_doc.IsNull()) m_app->Close(m_doc);
    }
    const Handle(TDocStd_Document) & doc() const { return m_doc; }

private:
    Handle(XCAFApp_Application) m_app;
    Handle(TDocStd_Document) m_doc;
};

std::string labelName(const TDF_Label& label) {
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return std::string();
    // The name is converted to ASCII with '?' for characters outside it; a label without a name
    // gives "".
    return TCollection_AsciiString(name->Get(), '?').ToCString();
}

// OpenCASCADE's placement (column vectors) as the toolkit's row-vector matrix.
GxMatrix4f toMatrix(const gp_Trsf& t) {
    GxMatrix4f m = GxMatrix4f::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(c, r) = static_cast<float>(t.Value(r + 1, c + 1));
    for (int c = 0; c < 3; ++c) m(3, c) = static_cast<float>(t.Value(c + 1, 4));
    return m;
}

bool hasFace(const TopoDS_Shape& s) {
    // True as soon as the explorer finds any face; a null shape has none.
    return !s.IsNull() && TopExp_Explorer(s, TopAbs_FACE).More();
}

class GraphBuilder {
public:
    GraphBuilder(const Handle(XCAFDoc_ShapeTool) & shapes, const Handle(XCAFDoc_ColorTool) & colors,
                 const GxBrepTessParams& params, std::vector<std::string>& warnings)
        : m_shapes(shapes), m_colors(colors), m_params(params), m_warnings(warnings) {}

    // The node of a label (built once), or null for a part that is skipped.
    unsigned nodeFor(const TDF_Label& label, GxAutoPtr<GxNode>& out);
    int numParts() const { return m_numParts; }

private:
    unsigned assemblyNode(const TDF_Label& label, GxAutoPtr<GxNode>& out);
    unsigned partNode(const TDF_Label& label, GxAutoPtr<GxNode>& out);

    Handle(XCAFDoc_ShapeTool) m_shapes;
    Handle(XCAFDoc_ColorTool) m_colors;
    const GxBrepTessParams& m_params;
    std::vector<std::string>& m_warnings;
    std::map<std::string, GxAutoPtr<GxNode>> m_built;  // by label entry ("0:1:1:2")
    int m_numParts = 0;
};

unsigned GraphBuilder::nodeFor(const TDF_Label& label, GxAutoPtr<GxNode>& out) {
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    const std::string key = entry.ToCString();
    const auto it = m_built.find(key);
    // A label met again returns the same node, so repeated components share one subgraph.
    if (it != m_built.end()) {
        out = it->second;
        return 1;
    }
    const unsigned ok =
        XCAFDoc_ShapeTool::IsAssembly(label) ? assemblyNode(label, out) : partNode(label, out);
    // Failures are not stored; the error propagates and the read stops.
    if (!ok) return 0;
    // Skipped parts are stored too, as null entries, so a part shared by several components is
    // meshed, and warned about, only once.
    m_built[key] = out;
    return 1;
}

unsigned GraphBuilder::assemblyNode(const TDF_Label& label, GxAutoPtr<GxNode>& out) {
    GxAutoPtr<GxGroup> group(new GxGroup);
    if (!group) return GxErrorState::fail(kClass, "read", "Allocation failed: new GxGroup", 20);
    group->setName(labelName(label));
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(label, components);
    for (TDF_LabelSequence::Iterator it(components); it.More(); it.Next()) {
        const TDF_Label& component = it.Value();
        TDF_Label referred;
        // Components whose reference does not resolve are left out without a warning.
        if (!XCAFDoc_ShapeTool::GetReferredShape(component, referred)) continue;
        GxAutoPtr<GxNode> child;
        if (!nodeFor(referred, child)) return GxErrorState::passOn();
        if (!child) continue;  // a skipped part
        // Each component gets its own placement group, so one shared part node can sit under
        // several transforms.
        GxAutoPtr<GxGroup> placed(new GxGroup);
        if (!placed)
            return GxErrorState::fail(kClass, "read", "Allocation failed: new GxGroup", 20);
        std::string name = labelName(component);
        // An unnamed component takes its part's name.
        placed->setName(name.empty() ? child->name() : name);
        const gp_Trsf trsf = XCAFDoc_ShapeTool::GetLocation(component).Transformation();
        // Identity placements get no transform attribute.
        if (trsf.Form() != gp_Identity) {
            // Held here until the group takes its own reference (or fails to).
            GxAutoPtr<GxXform> xform(new GxXform(toMatrix(trsf)));
            if (!xform)
                return GxErrorState::fail(kClass, "read", "Allocation failed: new GxXform", 20);
            if (!placed->appendAttribute(xform.get())) return GxErrorState::passOn();
        }
        if (!placed->addChild(child.get()) || !group->addChild(placed.get()))
            return GxErrorState::passOn();
    }
    // Only components with faces added children, so an empty group has nothing to show and becomes
    // null, like a skipped part.
    if (group->numChildren() == 0) {
        m_warnings.push_back("assembly '" + group->name() + "' holds no part with faces; skipped");
        out.reset();
        return 1;
    }
    out = group;
    return 1;
}

unsigned GraphBuilder::partNode(const TDF_Label& label, GxAutoPtr<GxNode>& out) {
    out.reset();
    const std::string name = labelName(label);
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    // A shape without a single face gives no mesh and is skipped with a warning.
    if (!hasFace(shape)) {
        m_warnings.push_back("part '" + name + "' has no faces; skipped");
        return 1;
    }
    GxAutoPtr<GxTriStripSet> strips(new GxTriStripSet(GxVertexShape::PerVertex));
    if (!strips)
        return GxErrorState::fail(kClass, "read", "Allocation failed: new GxTriStripSet", 20);
    // The diagonal is taken before meshing; in relative mode it scales the chordal tolerance of
    // the B-rep source below.
    const double size = GxOcctMesher::diagonalOf(shape);
    int failed = 0;
    if (!GxOcctMesher::meshToStrips(shape, m_params, *strips, failed)) {
        // Running out of memory (code 20) aborts the whole read; any other meshing failure only
        // skips this part and clears the error.
        if (GxErrorState::last().code == 20) return GxErrorState::passOn();
        m_warnings.push_back("part '" + name + "': no face could be meshed; skipped");
        GxErrorState::clear();
        return 1;
    }
    // On partial success the meshed faces are kept and the number of dropped faces is reported.
    if (failed > 0)
        m_warnings.push_back("part '" + name + "': " + std::to_string(failed) +
                             " face(s) could not be meshed and are left out");
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    if (!part) return GxErrorState::fail(kClass, "read", "Allocation failed: new LmPartNode", 20);
    part->setName(name);
    strips->setName(name);
    if (!part->addChild(strips.get())) return GxErrorState::passOn();
    Quantity_Color colour;
    // The first colour found wins: the label's surface colour, then its generic colour, then the
    // shape's surface colour. Without any of them the part gets no material.
    if (m_colors->GetColor(label, XCAFDoc_ColorSurf, colour) ||
        m_colors->GetColor(label, XCAFDoc_ColorGen, colour) ||
        m_colors->GetColor(shape, XCAFDoc_ColorSurf, colour)) {
        GxAutoPtr<GxMaterial> material(new GxMaterial(GxVec4f(
            static_cast<float>(colour.Red()), static_cast<float>(colour.Green()),
            static_cast<float>(colour.Blue()), 1.0f)));
        if (!material)
            return GxErrorState::fail(kClass, "read", "Allocation failed: new GxMaterial", 20);
        if (!part->appendAttribute(material.get())) return GxErrorState::passOn();
    }
    // Relative mode scales the effective chordal value for size 1 by the part's diagonal;
    // otherwise the diagonal is passed in for the tolerance to be derived from.
    const double chordal = m_params.relative() ? m_params.effectiveChordal(1.0) * size
                                               : m_params.effectiveChordal(size);
    GxOcctBrepSource* source = new GxOcctBrepSource(shape, "Millimeters", 0.001, chordal,
                                                    m_params.effectiveAngular() * 180.0 / kPi);
    if (!source)
        return GxErrorState::fail(kClass, "read", "Allocation failed: new GxOcctBrepSource", 20);
    part->setBrepSource(source);
    // Only parts that reach this point are counted, so numParts counts meshed parts, not labels.
    ++m_numParts;
    out = part;
    return 1;
}

enum class Kind { Step, Iges };

// Why the IGES file at `path` is not laid out as 80-column cards ("" when it is): every
// line holds 80 columns, with its section letter (S, G, D, P, T, in that order) in column
// 73; directory entries take two lines each; one terminate line closes the file and counts
// the lines of the four sections before it. The parser under the IGES reader trusts that
// layout and reads past its buffers on files that break it, so they never reach it.
std::string igesCardFault(const std::string& path) {
    // Binary mode keeps '\r' bytes, which the loop strips itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be opened";
    const std::string sections = "SGDPT";
    long count[5] = {0, 0, 0, 0, 0};
    std::size_t current = 0;
    std::string line, terminate;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        // CRLF files are accepted because the carriage return is dropped before the line is
        // measured.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool blank = line.find_first_not_of(' ') == std::string::npos;
        // Blank lines are tolerated only after the terminate line; before it, even a line of 80
        // spaces fails at column 73.
        if (blank && !terminate.empty()) continue;  // trailing blank lines
        const std::string where = "line " + std::to_string(number);
        if (line.size() != 80) return where + " is not 80 columns long";
        if (!terminate.empty()) return where + " follows the terminate line";
        const std::size_t section = sections.find(line[72]);
        if (section == std::string::npos) return where + " names no section in column 73";
        // Sections may repeat but never go back: S, S, G, D is accepted, while G followed by S is
        // not.
        if (section < current) return where + " is out of section order";
        current = section;
        ++count[section];
        // Any line after the first T line fails the check above, so the file has exactly one
        // terminate line.
        if (line[72] == 'T') terminate = line;
    }
    if (terminate.empty()) return "it has no terminate line";
    // Directory entries take two lines each, so an odd D count means one of them is cut short.
    if (count[2] % 2 != 0) return "a directory entry lacks its second line";
    for (int k = 0; k < 4; ++k) {
        // Each 8-column field holds its section letter followed by a count. For example,
        // "D0000010" declares 10 directory lines, which must equal the number of lines counted.
        const std::string field = terminate.substr(8 * std::size_t(k), 8);
        long declared = -1;
        if (field[0] == sections[std::size_t(k)] &&
            field.find_first_not_of(" 0123456789", 1) == std::string::npos &&
            field.find_first_not_of(' ', 1) != std::string::npos)
            declared = std::stol(field.substr(1));
        if (declared != count[k])
            return std::string("its terminate line miscounts section ") + sections[std::size_t(k)];
    }
    return "";
}

// Whether the file the reader has loaded parsed without a failure: every entity complete and
// every reference resolved to an entity of the right type. The translation dereferences
// those references unchecked, so a file that fails here never reaches it.
bool loadedCleanly(const XSControl_Reader& reader) {
    // Passing true counts only failures, so warnings in the check list do not reject the file.
    return reader.WS()->ModelCheckList(Standard_False).IsEmpty(Standard_True);
}

// An oriented edge names an edge, and the reader's own checks follow that name by recursion
// through as many oriented edges as the file chains. A valid file names an edge curve at
// once, but an oriented edge of itself (or a loop of them, or a very long chain) overflows
// the stack while the file is loaded, so such a file is turned away before: the edge
// element (fourth argument) of every ORIENTED_EDGE instance of the text, followed from one
// oriented edge to the next. Returns why the file is turned away, "" when it is not.
constexpr int kOrientedEdgeChain = 64;

// The number after '#' that ends just before `end` in `text`, or -1.
long instanceNumberBefore(const std::string& text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    // Returns -1 unless the digits are directly preceded by '#'; more than 18 digits are refused
    // so the value fits a 64-bit long.
    if (start == end || start == 0 || text[start - 1] != '#' || end - start > 18) return -1;
    return std::stol(text.substr(start, end - start));
}

// The instance named by the fourth top-level argument of the parameter list opening at
// `open`, or -1 when it is not an instance name.
long fourthArgumentInstance(const std::string& text, std::size_t open) {
    int depth = 0, argument = 0;
    bool quoted = false;
    // Counts top-level commas while skipping quoted strings, so commas and parentheses inside a
    // name are not counted.
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A quote ends the string; STEP's doubled quote ends it and reopens it at once, which
            // leaves the state correct.
            quoted = c != '\'';
            continue;
        }
        if (c == '\'') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The list closed before a fourth argument appeared.
            if (--depth == 0) return -1;
        } else if (c == ',' && depth == 1 && ++argument == 3) {
            std::size_t at = i + 1;
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            if (at >= text.size() || text[at] != '#') return -1;
            std::size_t end = at + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
            return instanceNumberBefore(text, end);
        }
    }
    return -1;
}

std::string stepOrientedEdgeFault(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives empty text and so no fault.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::string kKeyword = "ORIENTED_EDGE";
    std::unordered_map<long, long> element;  // oriented edge -> the instance it names
    for (std::size_t at = text.find(kKeyword); at != std::string::npos;
         at = text.find(kKeyword, at + kKeyword.size())) {
        std::size_t name = at;
        while (name > 0 && std::isspace(static_cast<unsigned char>(text[name - 1]))) --name;
        // Only an instance of the form #id = ORIENTED_EDGE( counts; any other occurrence of the
        // keyword lacks the '=' and is passed over.
        if (name == 0 || text[name - 1] != '=') continue;
        --name;
        while (name > 0 && std::isspace(static_cast<unsigned char>(text[name - 1]))) --name;
        const long id = instanceNumberBefore(text, name);
        std::size_t open = at + kKeyword.size();
        while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
        if (id < 0 || open >= text.size() || text[open] != '(') continue;
        const long named = fourthArgumentInstance(text, open);
        // A repeated id keeps the later definition.
        if (named >= 0) element[id] = named;
    }
    for (const auto& [id, named] : element) {
        auto next = element.find(named);
        // Each walk makes at most 64 lookups. #5 naming #5 loops until depth 64 and is rejected. A
        // valid edge that names an edge curve stops at once, because the curve is not in the map.
        for (int depth = 1; next != element.end(); ++depth) {
            if (depth == kOrientedEdgeChain)
                return "oriented edge #" + std::to_string(id) +
                       " names oriented edges that loop or run " +
                       std::to_string(kOrientedEdgeChain) + " deep";
            next = element.find(next->second);
        }
    }
    return "";
}

// Parses the file into the document; false (with the error recorded) when the reader cannot.
// (The readers take the document by non-constant reference.)
unsigned transfer(Kind kind, const std::string& path, Handle(TDocStd_Document) doc) {
    const char* format = kind == Kind::Step ? "STEP" : "IGES";
    const std::string invalid =
        "cannot read '" + path + "': not a valid " + format + " file (corrupt or truncated)";
    if (kind == Kind::Step) {
        STEPCAFControl_Reader reader;
        reader.SetColorMode(true);
        reader.SetNameMode(true);
        reader.SetLayerMode(false);
        // The STEP check runs before ReadFile because the deep recursion happens while the file is
        // loaded.
        const std::string fault = stepOrientedEdgeFault(path);
        if (!fault.empty()) return GxErrorState::fail(kClass, "read", invalid + ": " + fault, 1);
        // The order of the tests matters: the check list is inspected only after a successful
        // load, and Transfer runs only on a file that loaded without failures.
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone ||
            !loadedCleanly(reader.ChangeReader()) || !reader.Transfer(doc))
            return GxErrorState::fail(kClass, "read", invalid, 1);
    } else {
        // The IGES layout is checked before the reader is even constructed.
        const std::string fault = igesCardFault(path);
        if (!fault.empty()) return GxErrorState::fail(kClass, "read", invalid + ": " + fault, 1);
        IGESCAFControl_Reader reader;
        reader.SetColorMode(true);
        reader.SetNameMode(true);
        reader.SetLayerMode(false);
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || !loadedCleanly(reader) ||
            !reader.Transfer(doc))
            return GxErrorState::fail(kClass, "read", invalid, 1);
    }
    return 1;
}
}  // namespace

GxCadReader::GxCadReader() : m_params(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f) {}

bool GxCadReader::isCadExtension(const std::string& path) { return gxIsCadExtension(path); }

unsigned GxCadReader::readFile(const char* path, ProgressCB cb, void* cbData, GxGroup*& out,
                               std::vector<std::string>& warnings) {
    // A fresh reader is made for each call, so nothing carries over between files.
    GxCadReader reader;
    reader.setProgressCB(cb, cbData);
    const unsigned ok = reader.read(path, out);
    // Warnings are copied on failure too, so the caller sees what was skipped before the error.
    warnings = reader.warnings();
    return ok;
}

unsigned GxCadReader::read(const std::string& path, GxGroup*& out) {
    out = nullptr;
    m_warnings.clear();
    m_numParts = 0;
    // The extension check comes first, so an unsupported path fails with code 1 before the file is
    // opened.
    if (!isCadExtension(path))
        return GxErrorState::fail(kClass, "read",
                                  "unsupported file format '" + gxLowerExtension(path) + "'", 1);
    const std::string ext = gxLowerExtension(path);
    // ".step" and ".stp" mean STEP; any other accepted extension is treated as IGES.
    const Kind kind = ext == ".step" || ext == ".stp" ? Kind::Step : Kind::Iges;
    auto progress = [&](float f, const char* stage) {
        // Without a callback the read always continues; a callback that returns false cancels it.
        return !m_progressCB || m_progressCB(f, stage, m_progressData);
    };
    try {
        QuietMessages quiet;
        // Declared after quiet, the document is closed before the printers come back, also when an
        // exception leaves the block.
        Document document;
        if (!progress(0.0f, "parsing"))
            return GxErrorState::fail(kClass, "read", "read cancelled", 1);
        if (!transfer(kind, path, document.doc())) return 0;
        if (!progress(0.5f, "meshing"))
            return GxErrorState::fail(kClass, "read", "read cancelled", 1);
        Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document.doc()->Main());
        Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(document.doc()->Main());
        TDF_LabelSequence free;
        shapes->GetFreeShapes(free);
        GxAutoPtr<GxGroup> root(new GxGroup);
        if (!root) return GxErrorState::fail(kClass, "read", "Allocation failed: new GxGroup", 20);
        // The root is named after the file's stem, so "/data/pump.step" gives "pump".
        root->setName(std::filesystem::path(path).stem().string());
        // The builder appends to m_warnings directly, so warnings gathered before a failure
        // remain.
        GraphBuilder builder(shapes, colors, m_params, m_warnings);
        int done = 0;
        for (TDF_LabelSequence::Iterator it(free); it.More(); it.Next(), ++done) {
            GxAutoPtr<GxNode> node;
            if (!builder.nodeFor(it.Value(), node))
                return GxErrorState::passOn("GxCadReader::read");
            // Skipped free shapes give null and are not added.
            if (node && !root->addChild(node.get()))
                return GxErrorState::passOn("GxCadReader::read");
            // Meshing fills the second half of the progress range: with 4 free shapes it reports
            // 0.625, 0.75, 0.875 and 1.0, and with none the loop never divides.
            if (!progress(0.5f + 0.5f * float(done + 1) / float(free.Length()), "meshing"))
                return GxErrorState::fail(kClass, "read", "read cancelled", 1);
        }
        m_numParts = builder.numParts();
        // A file whose parts were all skipped is an error, not an empty group.
        if (m_numParts == 0)
            return GxErrorState::fail(kClass, "read",
                                      "empty model: '" + path + "' holds no solids or faces", 1);
        out = root.release();
        return 1;
    } catch (const Standard_Failure& e) {
        return GxErrorState::fail(
            kClass, "read", "cannot read '" + path + "': " + gxOneLine(e.GetMessageString()), 5);
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(
            kClass, "read",
            "Allocation failed: reading '" + path + "' needs more memory than is available", 20);
    }
}
