// gxsimp: the command-line face of the library.
#include <CLI/CLI.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "GxFeatureCommands.h"
#include "GxHullJob.h"
#include "GxLodJob.h"
#include "GxMemoryBudget.h"
#include "GxModelSummary.h"
#include "GxOptimizeJob.h"
#include "GxPreviewImage.h"
#include "GxProgressDisplay.h"
#include "GxRenderCommands.h"
#include "GxSampleModel.h"
#include "collocate/GxCollocateSimplifier.h"
#include "collocate/GxTargetCollocateSimplifier.h"
#include "frame/GxBBoxSimplifier.h"
#include "frame/GxSimpLib.h"
#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "toolkit/GxErrorState.h"

namespace {

// Keeps the library initialised for the lifetime of the tool.
struct LibraryScope {
    // Constructed inside main's try block, after parsing, so init runs only when a command is
    // about to run. fini runs on every exit from that block, including unwinding from a bad_alloc.
    LibraryScope() { GxSimpLib::init(); }
    ~LibraryScope() { GxSimpLib::fini(); }
};

struct Counts {
    int nodes = 0;
    int triangles = 0;
};

// statistics fills both the node count and the triangle count under node.
Counts countsOf(const GxNode& node) {
    Counts c;
    node.statistics(c.nodes, c.triangles);
    return c;
}

// For an allocation failure, what the user can change.
std::string budgetNote(unsigned code) {
    // Only the one error code tested here gets a note, and only while a budget limit is set; any
    // other case gives an empty string. The note names the budget as GxMemoryBudget::describe
    // writes it.
    if (code != 20 || !GxMemoryBudget::limit()) return "";
    return " (memory budget " + GxMemoryBudget::describe(GxMemoryBudget::limit()) +
           "; see --max-memory)";
}

// Prints the library's last error after what. It always returns 1, so callers can return its
// result as the exit status.
int reportError(const char* what) {
    const GxError& e = GxErrorState::last();
    std::fprintf(stderr, "gxsimp: %s failed: %s%s\n", what, e.toString().c_str(),
                 budgetNote(e.code).c_str());
    return 1;
}

// File problems are the user's to fix: their messages stand alone.
int reportFileError() {
    const GxError& e = GxErrorState::last();
    // Errors raised by the reader or the writer print only their message. Any other error prints
    // its full toString form.
    const bool fileError = e.className == "GxModelReader" || e.className == "GxModelWriter";
    std::fprintf(stderr, "gxsimp: error: %s%s\n",
                 fileError ? e.message.c_str() : e.toString().c_str(), budgetNote(e.code).c_str());
    return 1;
}

// Refuses an output name the writer cannot use, before any work is done.
bool checkOutput(const std::string& output) {
    // An empty name means no output and always passes. Otherwise the writer's checkTarget decides,
    // and a refusal is printed from the last error.
    if (output.empty() || GxModelWriter::checkTarget(output)) return true;
    reportFileError();
    return false;
}

// Bound to -v by main before parsing; readModel reads it on every read.
bool g_verbose = false;  // -v: the reader's own messages are shown

// Has the shape of the reader's message callback; the data pointer is not used.
void printReaderMessage(const char* line, void*) {
    std::fprintf(stderr, "gxsimp: reader: %s\n", line);
}

// Reads one model for any command. It installs the progress display and, under -v, the reader's
// messages. After a successful read it prints the reader's counts of dropped and skipped input as
// warnings.
GxAutoPtr<GxGroup> readModel(const std::string& input) {
    GxModelReader reader;
    if (g_verbose) reader.setMessageCB(&printReaderMessage, nullptr);
    GxGroup* root = nullptr;
    {
        // The display lives only for the read. Leaving this block, on success or on the early
        // failure return, joins its thread and erases the line. The warnings below and the
        // caller's error message therefore never share a line with it.
        GxProgressDisplay progress(input);
        reader.setProgressCB(&GxProgressDisplay::update, &progress);
        // On failure an empty pointer goes back, and the caller reports the reader's error.
        if (!reader.read(input, root)) return {};
    }
    if (reader.droppedTriangles() > 0)
        std::fprintf(stderr,
                     "gxsimp: warning: left out %d triangle(s) with non-finite coordinates\n",
                     reader.droppedTriangles());
    if (reader.skippedPrimitives() > 0)
        std::fprintf(stderr, "gxsimp: warning: skipped %d point or line primitive(s)\n",
                     reader.skippedPrimitives());
    for (const std::string& w : reader.warnings())
        std::fprintf(stderr, "gxsimp: warning: %s\n", w.c_str());
    // The reader left root to the caller; adopt hands it to the returned pointer.
    return GxAutoPtr<GxGroup>::adopt(root);
}

unsigned writeModel(const GxNode& node, const std::string& output) {
    GxModelWriter writer;
    // Counts are printed only on success. Returning 0 lets the caller report the writer's error.
    if (!writer.write(node, output)) return 0;
    std::printf("wrote %s: %d triangles in %d mesh(es)\n", output.c_str(),
                writer.writtenTriangles(), writer.writtenMeshes());
    return 1;
}

// Prints the input name followed by GxModelSummary's report of the model.
int runInfo(const std::string& input) {
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    std::printf("%s\n", input.c_str());
    GxModelSummary(*model).print(stdout);
    return 0;
}

int runBBox(const std::string& input, const std::string& output) {
    if (!checkOutput(output)) return 1;
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    GxBBoxSimplifier bbox;
    GxNode* out = nullptr;
    if (!bbox.apply(*model, out)) return reportError("the bounding-box simplifier");
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    // The box is taken from the result, so the corners printed are those of the box that was
    // built.
    const GxBox3f box = result->bBox(1);
    std::printf("%s: %d triangles -> %d\n", input.c_str(), countsOf(*model).triangles,
                countsOf(*result).triangles);
    std::printf("box (%g, %g, %g) - (%g, %g, %g)\n", box.min()[0], box.min()[1], box.min()[2],
                box.max()[0], box.max()[1], box.max()[2]);
    if (!output.empty() && !writeModel(*result, output)) return reportFileError();
    return 0;
}

// The --planes value selects the plane-clipped hull in GxHullJob; an empty value keeps the convex
// hull. The failure message names whichever of the two was run.
int runHull(const std::string& input, const std::string& output, const std::string& planes,
            bool colors) {
    if (!checkOutput(output)) return 1;
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    GxHullJob job;
    job.setPlaneSet(planes);
    job.setColors(colors);
    if (!job.run(*model))
        return reportError(planes.empty() ? "the convex hull" : "the plane-clipped hull");
    std::printf("%s\n", input.c_str());
    job.print(stdout, *model);
    // job.result() may be null, and then nothing is written even when -o was given.
    if (!output.empty() && job.result() && !writeModel(*job.result(), output))
        return reportFileError();
    return 0;
}

// The collocation ratio a result was made with, from its parameter stamp; -1 when absent.
float stampedCollocationRatio(const GxNode& node) {
    GxString params;
    const std::string key = "collocation ratio=";
    // The stamp must begin with the key: "collocation ratio=0.01" gives 0.01. A missing property
    // or any other prefix gives -1.
    if (!node.stringProp(gxPropSimpParams, params) || params.rfind(key, 0) != 0) return -1.0f;
    return std::strtof(params.c_str() + key.size(), nullptr);
}

// Collocation by a merge ratio (ratio >= 0) or by a triangle target (target >= 0).
int runCollocate(const std::string& input, float ratio, float target, const std::string& output) {
    // Exactly one of ratio and target is 0 or more. main refuses neither and both, and leaves the
    // unset one at -1.
    if (!checkOutput(output)) return 1;
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    GxNode* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (target >= 0.0f) {
        // The target simplifier's type exists only while its user registers it.
        GxTargetCollocateSimplifier::constructType();
        // Its destructor runs on every exit from this branch, including the error return. s is
        // declared after it, so s is destroyed first, while the type is still registered.
        struct TypeScope {
            ~TypeScope() { GxTargetCollocateSimplifier::destructType(); }
        } typeScope;
        GxTargetCollocateSimplifier s;
        // A setter that refuses its value stops the chain before apply runs.
        if (!s.setComplexityTarget(target) || !s.apply(*model, out))
            return reportError("the target collocate simplifier");
    } else {
        GxCollocateSimplifier s;
        if (!s.setCollocationRatio(ratio) || !s.apply(*model, out))
            return reportError("the collocate simplifier");
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    const int before = countsOf(*model).triangles;
    // apply can succeed without a result when every triangle collapsed; that case counts as 0
    // triangles.
    const int after = result ? countsOf(*result).triangles : 0;
    // For 10000 triangles down to 2500, this prints "25.00 %". An input of zero triangles prints
    // 0.
    std::printf("%s: %d triangles -> %d (%.2f %%) in %.1f ms\n", input.c_str(), before, after,
                before > 0 ? 100.0 * after / before : 0.0, ms);
    if (!result) {
        std::printf("every triangle collapsed: no result\n");
        if (!output.empty())
            std::fprintf(stderr, "gxsimp: warning: nothing to write to %s\n", output.c_str());
        return 0;
    }
    const float used = stampedCollocationRatio(*result);
    // A target of exactly 1 gets its own line. Otherwise the merge distance is the stamped ratio
    // times the input box's diagonal: 0.01 on a diagonal of 50 gives 0.5.
    if (target == 1.0f)
        std::printf("target 1: the input copied, no collocation\n");
    else
        std::printf("collocation ratio %g (merge distance %g)\n", double(used),
                    double(used * model->bBox(1).diagonal()));
    if (!output.empty() && !writeModel(*result, output)) return reportFileError();
    return 0;
}

// Reads and writes unchanged. The writer picks the format from the output name that checkOutput
// accepted.
int runConvert(const std::string& input, const std::string& output) {
    if (!checkOutput(output)) return 1;
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    if (!writeModel(*model, output)) return reportFileError();
    return 0;
}

// The weight of the geometric error term in the tool's decimations; the library's own default
// is 0 (off). 10 gave the best Hausdorff distances on the CAD corpus (bench/README.md).
constexpr float kToolQuadricWeight = 10.0f;

// Needs no input file. It builds the sample, runs a 50, 25 and 10 percent chain with the tool's
// quadric weight, prints the table, then times a bounding-box replacement of the same model.
int runDemo() {
    GxAutoPtr<GxGroup> model = makeSampleModel();
    const Counts in = countsOf(*model);
    std::printf("Sample model \"%s\": %d nodes, %d triangles\n\n", model->name().c_str(), in.nodes,
                in.triangles);

    GxLodJob job;
    std::vector<float> levels = {0.5f, 0.25f, 0.1f};
    // Both the plain and the assembly simplifier get the weight before run. A refused setter stops
    // before any decimation.
    if (!job.simplifier().setQuadricWeight(kToolQuadricWeight) ||
        !job.assemblySimplifier().setQuadricWeight(kToolQuadricWeight) || !job.run(*model, levels))
        return reportError("the level-of-detail chain");
    std::printf("Levels of detail (decimated progressively, re-stripped):\n");
    job.printTable(stdout);

    GxBBoxSimplifier bbox;
    GxNode* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // The clock wraps apply alone; ok is tested only after the time is taken.
    const unsigned ok = bbox.apply(*model, out);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) return reportError("the bounding-box simplifier");
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    const GxBox3f box = result->bBox(0);
    std::printf(
        "\nbounding box: %d triangles in %.3f ms, (%.2f, %.2f, %.2f) - (%.2f, %.2f, %.2f)\n",
        countsOf(*result).triangles, ms, box.min()[0], box.min()[1], box.min()[2], box.max()[0],
        box.max()[1], box.max()[2]);
    return 0;
}

// Settings of the decimation, as the command line gives them.
struct LodOptions {
    std::string levels = "0.5,0.25,0.1";
    std::string outDir;
    std::string format = "glb";
    // Not bound to any option; main sets it after parsing from --output-dir or --format.
    bool write = false;
    bool selfIntersect = false;
    bool noDistance = false;
    // Passed unchanged to setTriStripperAlgorithm; the option has no parse-time check.
    int stripper = 6;
    // -1 marks a setting as not given, and configure then leaves the simplifier's default in
    // place.
    float edgeLengthWeight = -1, featureEdgeWeight = -1, planarityWeight = -1;
    float creaseAngle = -1, maxStraightAngle = -1, minTriangleAngle = -1, gouraudCreaseAngle = -1;
    float valueLimit = -1, lengthLimit = -1;
    int borderPinch = -1;
    float quadricWeight = -1, maxError = -1;
    bool plainDefaults = false;  // the library's plain weights: no quadric term, no error bound
    bool lockBorder = false;
    std::string preview;  // a PNG of the input and every level side by side
    std::string method = "collapse";  // or "pro": progressive vertex removal
    bool flat = false;  // today's flat result instead of the assembly
    bool storedBudget = false;  // the levels' fractions count stored triangles
    bool quantize = false;
    bool lodNodes = false;
};

// Applies the options that were given (negative: keep the default) to either decimation.
template <class Simplifier>
unsigned configure(Simplifier& s, const LodOptions& o) {
    // A setter runs only for an option that was given, and the && chain returns 0 at the first one
    // the simplifier refuses. The quadric weight is always set: an explicit value first, else 0
    // under --plain-weights, else kToolQuadricWeight. The border lock is only ever turned on,
    // never off.
    return s.setSelfIntersectCheck(o.selfIntersect) && s.setTriStripperAlgorithm(o.stripper) &&
           (o.edgeLengthWeight < 0 || s.setEdgeLengthWeight(o.edgeLengthWeight)) &&
           (o.featureEdgeWeight < 0 || s.setFeatureEdgeWeight(o.featureEdgeWeight)) &&
           (o.planarityWeight < 0 || s.setPlanarityWeight(o.planarityWeight)) &&
           (o.creaseAngle < 0 || s.setCreaseAngle(o.creaseAngle)) &&
           (o.maxStraightAngle < 0 || s.setMaxStraightAngle(o.maxStraightAngle)) &&
           (o.minTriangleAngle < 0 || s.setMinTriangleAngle(o.minTriangleAngle)) &&
           (o.gouraudCreaseAngle < 0 || s.setGouraudCreaseAngle(o.gouraudCreaseAngle)) &&
           (o.valueLimit < 0 || s.setEdgeValueLimit(o.valueLimit)) &&
           (o.lengthLimit < 0 || s.setEdgeLengthLimit(o.lengthLimit)) &&
           (o.borderPinch < 0 || s.setBorderPinch(unsigned(o.borderPinch))) &&
           s.setQuadricWeight(o.quadricWeight >= 0 ? o.quadricWeight
                              : o.plainDefaults    ? 0.0f
                                                   : kToolQuadricWeight) &&
           (o.maxError < 0 || s.setMaxError(o.maxError)) && (!o.lockBorder || s.setBorderLock(1));
}

// Creates `dir` and its missing parents, like mkdir -p.
bool createFolder(const std::string& dir) {
    // An existing folder passes. When no error is reported but the path is still not a folder, the
    // message blames a file of that name.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && std::filesystem::is_directory(dir, ec)) return true;
    std::fprintf(stderr, "gxsimp: error: cannot create folder '%s': %s\n", dir.c_str(),
                 ec ? ec.message().c_str() : "a file of that name is in the way");
    return false;
}

std::string formatNumber(float value) {
    char text[32];
    // %g gives the short plain form, so 10.0 prints as "10".
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// Drops the folders and the last extension: "dir/lamp.v2.glb" gives "lamp.v2". ".hidden" keeps its
// leading dot, since a dot at 0 is not cut. "dir/" leaves an empty name, which becomes "model".
std::string stemOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "model" : name;
}

// Pixels per side of each picture in a preview.
constexpr int kPreviewPanelSize = 320;

// A preview goes to a .png file in an existing folder.
bool checkPreviewTarget(const std::string& path) {
    // The extension test ignores case, so "a.PNG" passes. A bare file name is checked against the
    // working folder.
    const std::filesystem::path p(path);
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::error_code ec;
    const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : ".";
    if (ext != ".png") {
        std::fprintf(stderr, "gxsimp: error: --preview writes a PNG: give a .png file name\n");
        return false;
    }
    // Refuses a folder that does not exist, and a path that is itself a folder.
    if (!std::filesystem::is_directory(folder, ec) || std::filesystem::is_directory(p, ec)) {
        std::fprintf(stderr,
                     "gxsimp: error: cannot write '%s': no such folder, or a folder of that name\n",
                     path.c_str());
        return false;
    }
    return true;
}

// Runs every check that needs no model first: levels, format, method, output folder and preview
// name. Only then does it read, decimate, write, and draw the preview.
int runLod(const std::string& input, const LodOptions& o) {
    std::vector<float> levels;
    std::string error;
    // Parsing the levels comes first, so a malformed list fails before any setup or read.
    if (!GxLodJob::parseLevels(o.levels, levels, error)) {
        std::fprintf(stderr, "gxsimp: error: %s\n", error.c_str());
        return 1;
    }
    if ((o.quantize || o.lodNodes) && o.format != "glb" && o.format != "gltf") {
        std::fprintf(stderr, "gxsimp: error: --quantize and --emit-lod-nodes write glb or gltf\n");
        return 1;
    }
    GxLodJob job;
    // The same options go to both simplifiers, so they apply whichever of the two the job uses.
    if (!configure(job.simplifier(), o) || !configure(job.assemblySimplifier(), o))
        return reportError("setting up the decimation");
    job.setFlat(o.flat);
    // --stored-budget sets instance counting to 0. The default of 1 counts triangles once per
    // placement, as the option's help text describes.
    job.assemblySimplifier().setCountInstances(o.storedBudget ? 0 : 1);
    job.setQuantize(o.quantize);
    // The pro method gives flat levels, so it refuses the two options that need the assembly
    // result.
    if (o.method == "pro") {
        if (o.lodNodes || o.storedBudget) {
            std::fprintf(stderr,
                         "gxsimp: error: --method pro gives flat levels: "
                         "--emit-lod-nodes and --stored-budget need the assembly mode\n");
            return 1;
        }
        job.setMethod(GxLodJob::Method::Pro);
    }
    const std::string dir = o.outDir.empty() ? "." : o.outDir;
    // The first level's file name, for example "out/lamp_lod0.glb". It is used only to ask the
    // writer whether it can write there.
    const std::string probe = dir + "/" + stemOf(input) + "_lod0." + o.format;
    // An existing folder is checked before the (possibly long) read; a missing one is only
    // created once the model has been read, so that a bad input leaves nothing behind.
    std::error_code exists;
    const bool folderExists = std::filesystem::exists(dir, exists);
    // --emit-lod-nodes writes into the folder even when no levels are written.
    const bool writes = o.write || o.lodNodes;
    if (writes && folderExists && !std::filesystem::is_directory(dir, exists)) {
        std::fprintf(stderr, "gxsimp: error: '%s' is not a folder\n", dir.c_str());
        return 1;
    }
    if (writes && folderExists && !checkOutput(probe)) return 1;
    if (!o.preview.empty() && !checkPreviewTarget(o.preview)) return 1;
    // Set before the read, together with the other job settings.
    job.setMeasureDistance(!o.noDistance);
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    // A missing folder is created only after a good read, and the probe is then checked inside it.
    if (writes && !folderExists && (!createFolder(dir) || !checkOutput(probe))) return 1;
    if (o.write) job.setOutput(dir, stemOf(input), o.format);
    // A writer error raised while run writes the levels is a file error. Anything else is reported
    // as the chain failing.
    if (!job.run(*model, levels)) {
        const GxError& e = GxErrorState::last();
        if (e.className == "GxModelWriter") return reportFileError();
        return reportError("the level-of-detail chain");
    }
    // The LOD file is written after the levels, from the input model and the same folder, stem and
    // format.
    if (o.lodNodes && !job.writeLodFile(*model, dir, stemOf(input), o.format)) {
        const GxError& e = GxErrorState::last();
        if (e.className == "GxModelWriter" || e.className == "GxLodJob") return reportFileError();
        return reportError("writing the LOD nodes");
    }
    std::printf("%s\n", input.c_str());
    job.printTable(stdout);
    if (!job.lodFile().empty()) std::printf("LOD nodes: %s\n", job.lodFile().c_str());
    if (!o.preview.empty()) {
        std::vector<GxPreviewPanel> panels{
            {model.get(), GxPreviewImage::countLabel("input", *model)}};
        // Levels without a node are left out, so there can be fewer panels than levels plus one.
        // Labels keep the level's index, so a left-out level shows as a skipped number.
        for (std::size_t i = 0; i < job.levels().size(); ++i)
            if (const GxNode* level = job.levels()[i].node.get())
                panels.push_back(
                    {level, GxPreviewImage::countLabel("level " + std::to_string(i), *level)});
        // Every panel is fitted to the input's box, so each level appears at the input's scale.
        if (!GxPreviewImage::write(panels, model->bBox(1), kPreviewPanelSize, o.preview))
            return reportError("drawing the preview");
        // The count excludes the input panel.
        std::printf("wrote %s: the input and %zu levels side by side\n", o.preview.c_str(),
                    panels.size() - 1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"gxsimp: geometry simplification and scene-graph optimization"};
    app.set_version_flag("--version", std::string("gxsimp ") + GxSimpLib::version() + " (build " +
                                          GxSimpLib::build() + ")");
    app.require_subcommand(1);
    app.fallthrough();  // the options below may also follow the command
    std::string maxMemory;
    app.add_flag("-v,--verbose", g_verbose, "Show the model reader's own messages");
    app.add_option("--max-memory", maxMemory,
                   "Largest amount of memory to use, e.g. 512M or 2G (default: the machine's "
                   "physical memory)");
    // Usage mistakes get one line too, like every other error.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("gxsimp: error: ") + e.what() + " (see gxsimp --help)\n";
    });
    CLI::App* demo =
        app.add_subcommand("demo", "Simplify the built-in sample model and print a table");

    // input and output are shared by every subcommand; only one runs, so one pair serves them all.
    std::string input, output;
    CLI::App* info = app.add_subcommand(
        "info", "Read a model and print its summary: counts, box, materials, tree");
    info->add_option(
            "INPUT", input,
            "Model file (any format the importer reads: glTF, OBJ, PLY, STL, OFF, FBX, ...)")
        ->required();
    CLI::App* bbox = app.add_subcommand("bbox", "Replace a model by its bounding box");
    bbox->add_option("INPUT", input, "Model file")->required();
    bbox->add_option("-o,--output", output,
                     "Write the box to this file (.gltf, .glb, .obj, .ply, .stl)");
    std::string hullPlanes;
    bool hullColors = false;
    CLI::App* hull = app.add_subcommand(
        "hull", "Replace a model by its convex hull, or by a hull cut from fixed planes");
    hull->add_option("INPUT", input, "Model file")->required();
    hull->add_option("--planes", hullPlanes,
                     "Clip from plane directions instead: cube, cube+edges or cube+edges+corners")
        ->check(CLI::IsMember({"cube", "cube+edges", "cube+edges+corners"}));
    hull->add_flag("--colors", hullColors, "Carry one colour per hull vertex (convex hull only)");
    hull->add_option("-o,--output", output,
                     "Write the hull to this file (.gltf, .glb, .obj, .ply, .stl)");
    CLI::App* convert =
        app.add_subcommand("convert", "Read a model and write it in another format");
    convert->add_option("INPUT", input, "Model file")->required();
    convert->add_option("-o,--output", output, "Output file (.gltf, .glb, .obj, .ply, .stl)")
        ->required();
    // -1 marks a collocate option as not given; runCollocate chooses target over ratio by its
    // sign.
    float collocateRatio = -1.0f, collocateTarget = -1.0f;
    CLI::App* collocate = app.add_subcommand(
        "collocate", "Merge close vertices, by a merge ratio or a triangle target");
    collocate->add_option("INPUT", input, "Model file")->required();
    CLI::Option* ratioOpt =
        collocate->add_option("--ratio", collocateRatio,
                              "Merge distance as a fraction of the model's box diagonal (0 to 1)");
    ratioOpt->check(CLI::Range(0.0f, 1.0f));
    // --target excludes --ratio at parse time. Giving neither is caught after parsing.
    collocate
        ->add_option("--target", collocateTarget,
                     "Fraction of the triangles to keep (0 to 1); the ratio is searched")
        ->check(CLI::Range(0.0f, 1.0f))
        ->excludes(ratioOpt);
    collocate->add_option("-o,--output", output,
                          "Write the result to this file (.gltf, .glb, .obj, .ply, .stl)");
    LodOptions lod;
    CLI::App* lodCmd =
        app.add_subcommand("lod", "Decimate a model progressively into levels of detail");
    lodCmd->add_option("INPUT", input, "Model file")->required();
    lodCmd->add_option(
        "--levels", lod.levels,
        "Comma-separated fractions of the triangles to keep (default 0.5,0.25,0.1). A level that "
        "would leave no triangles gets the coarsest non-empty result instead, marked 'coarsest'");
    lodCmd->add_option("-o,--output-dir", lod.outDir,
                       "Write one file per level into this folder (created if missing)");
    lodCmd
        ->add_option("--format", lod.format,
                     "Output format: glb, gltf, obj, ply or stl (default glb)")
        ->check(CLI::IsMember({"glb", "gltf", "obj", "ply", "stl"}));
    lodCmd->add_flag("--self-intersect", lod.selfIntersect,
                     "Refuse collapses that make triangles intersect");
    // Unchecked here; configure passes the value to the simplifier, which may refuse it.
    lodCmd->add_option("--stripper", lod.stripper, "Strip builder: 1, 2, 4, 5 or 6 (default 6)");
    lodCmd->add_option("--edge-length-weight", lod.edgeLengthWeight,
                       "Weight of the edge-length cost term");
    lodCmd->add_option("--feature-edge-weight", lod.featureEdgeWeight,
                       "Weight of the feature-edge cost term");
    lodCmd->add_option("--planarity-weight", lod.planarityWeight,
                       "Weight of the normal-change cost term");
    lodCmd->add_option("--crease-angle", lod.creaseAngle, "Feature-edge angle in degrees");
    lodCmd->add_option("--max-straight-angle", lod.maxStraightAngle,
                       "Largest angle of a straight border, degrees");
    lodCmd->add_option("--min-triangle-angle", lod.minTriangleAngle,
                       "Smallest triangle angle a collapse may leave");
    lodCmd->add_option("--gouraud-crease-angle", lod.gouraudCreaseAngle,
                       "Crease angle of the recomputed normals");
    lodCmd->add_option("--value-limit", lod.valueLimit,
                       "Stop when the cheapest collapse costs more (0..1)");
    lodCmd->add_option("--length-limit", lod.lengthLimit,
                       "Stop when an edge to collapse is longer");
    lodCmd->add_option("--border-pinch", lod.borderPinch,
                       "1: collapse straight border edges (default), 0: keep borders");
    // The help text shows the tool's default, formatted by formatNumber as "10".
    CLI::Option* quadric = lodCmd->add_option("--quadric-weight", lod.quadricWeight,
                                              "Weight of the geometric error term (default " +
                                                  formatNumber(kToolQuadricWeight) + ", 0: off)");
    CLI::Option* maxError = lodCmd->add_option(
        "--max-error", lod.maxError,
        "Stop a level before its geometric error passes E (relative to the box diagonal); such a "
        "level "
        "keeps more triangles than its target and is marked 'bound' in the table");
    // --plain-weights cannot be combined with an explicit quadric weight or an error bound, since
    // it sets both of them.
    lodCmd
        ->add_flag("--plain-weights", lod.plainDefaults,
                   "The library's plain weights: no error term, no bound")
        ->excludes(quadric)
        ->excludes(maxError);
    lodCmd->add_flag(
        "--lock-border", lod.lockBorder,
        "Keep every border vertex, so that the borders of every level are exactly the input's");
    lodCmd->add_flag("--no-distance", lod.noDistance, "Skip the Hausdorff/RMS measurement");
    lodCmd->add_option("--preview", lod.preview,
                       "Draw the input and every level side by side, lit, into this PNG file");
    lodCmd
        ->add_option("--method", lod.method,
                     "collapse: edge collapse with quadric costs (default); pro: progressive "
                     "vertex removal with mesh splitting (the weight, angle, limit, border and "
                     "error options above apply to collapse only)")
        ->check(CLI::IsMember({"collapse", "pro"}));
    CLI::Option* flat = lodCmd->add_flag(
        "--flat", lod.flat,
        "One world-placed shape per path (the plain decimation simplifier) instead of a copy of "
        "the model's tree with each distinct shape decimated once");
    // Refused together with --flat; in runLod it also conflicts with --method pro.
    lodCmd
        ->add_flag("--stored-budget", lod.storedBudget,
                   "Levels are fractions of the stored triangles (each distinct shape once, as "
                   "the file holds them) instead of the triangles drawn (once per placement)")
        ->excludes(flat);
    lodCmd->add_flag("--quantize", lod.quantize,
                     "glb/gltf with quantized positions, normals, texture coordinates and colours "
                     "(KHR_mesh_quantization)");
    lodCmd
        ->add_flag("--emit-lod-nodes", lod.lodNodes,
                   "Also write OUTDIR/NAME_lods.glb, whose shapes switch between the input and "
                   "every level (MSFT_lod with screen-coverage hints)")
        ->excludes(flat);
    GxRenderCommands renderCommands;
    renderCommands.add(app);
    GxFeatureCommands featureCommands;
    featureCommands.add(app);
    GxOptimizeJob optimizeJob;
    optimizeJob.add(app);
    // A parse error, --help or --version makes this return from main with CLI11's exit code,
    // before any memory budget or library setup.
    CLI11_PARSE(app, argc, argv);
    // Without --max-memory, the budget is the machine's physical memory.
    std::size_t budget = GxMemoryBudget::physicalMemory();
    if (!maxMemory.empty() && !GxMemoryBudget::parseSize(maxMemory, budget)) {
        std::fprintf(stderr, "gxsimp: error: --max-memory: '%s' is not a size such as 512M or 2G\n",
                     maxMemory.c_str());
        return 1;
    }
    // The limit is set before any command runs, so every read and simplification runs under it.
    GxMemoryBudget::setLimit(budget);
    // Levels are written when a folder or an explicit --format was given; the default format alone
    // does not turn writing on.
    lod.write = !lod.outDir.empty() || lodCmd->count("--format") > 0;
    // Checked here because the parser only knows that the two options exclude each other.
    if (*collocate && collocate->count("--ratio") + collocate->count("--target") == 0) {
        std::fprintf(stderr,
                     "gxsimp: error: collocate needs --ratio R or --target T (see gxsimp collocate "
                     "--help)\n");
        return 1;
    }

    // The library scope sits inside the try, so a bad_alloc from init or from any command is
    // caught, and the scope is unwound before the handler prints.
    try {
        LibraryScope library;
        if (*demo) return runDemo();
        if (*info) return runInfo(input);
        if (*bbox) return runBBox(input, output);
        if (*convert) return runConvert(input, output);
        if (*hull) return runHull(input, output, hullPlanes, hullColors);
        if (*collocate) return runCollocate(input, collocateRatio, collocateTarget, output);
        if (*lodCmd) return runLod(input, lod);
        // Each command group returns -1 when none of its commands was chosen, so the next group is
        // asked.
        if (const int status = renderCommands.run(&readModel, &writeModel, &reportError,
                                                  &reportFileError, &checkOutput);
            status >= 0)
            return status;
        if (const int status = featureCommands.run(&readModel, &reportError, &reportFileError);
            status >= 0)
            return status;
        if (const int status = optimizeJob.run(&readModel, &writeModel, &reportError,
                                               &reportFileError, &checkOutput);
            status >= 0)
            return status;
    } catch (const std::bad_alloc&) {
        // Whatever the library did not turn into an error of its own.
        std::fprintf(stderr, "gxsimp: error: out of memory%s\n", budgetNote(20).c_str());
        return 1;
    }
    // Reached only when no group claimed the parsed subcommand.
    return 0;
}
