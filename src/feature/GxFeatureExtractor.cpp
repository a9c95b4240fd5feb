/*
 * Shared machinery of the feature extractors: a depth-first walk over the scene graph that sends
 * part nodes to B-rep paths and range-LOD and strip-set nodes to mesh paths, plus helpers that
 * read a part's tessellation tolerances and measurement unit from its string properties and place
 * extracted geometry in the result frame. The walk carries the matrix to the result frame down the
 * graph, along with a stack of the nodes on the current path for detecting cycles. m_runFailed is
 * reset by _beginRun and set by _failRun; once set, it stops the walk. Subclasses call _beginRun,
 * then extract, and supply the three extractFrom paths.
 */
#include "feature/GxFeatureExtractor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxRQBrep.h"
#include "toolkit/GxRangeLOD.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/LmPartNode.h"

namespace {

// One row of the unit table: the text matched exactly against a part's unit property, and how many
// metres one such unit is. A row's index is its unit code.
struct Unit {
    const char* name;
    double metres;
};
// Indexed by unit code 0 .. 10, so the order of the rows fixes the codes: code 4 is Meters with
// factor 1.0, and code 6 is Inches with factor 0.0254.
constexpr Unit kUnits[GxFeatureExtractor::kUnitCount] = {
    {"Micrometers", 1e-06}, {"Millimeters", 0.001}, {"Centimeters", 0.01}, {"Decimeters", 0.1},
    {"Meters", 1.0},        {"Kilometers", 1000.0}, {"Inches", 0.0254},    {"Feet", 0.3048},
    {"Yards", 0.9144},      {"Miles", 1609.344},    {"Mils", 2.54e-05}};

constexpr double kPi = 3.14159265358979323846;
// Tessellation defaults for a part's B-rep: 20 degrees, and 0.5 % of its box diagonal.
constexpr double kDefaultAngular = 0.3490658503988659;
// A box diagonal of 200 gives a default chordal tolerance of 1.0.
constexpr double kDefaultChordalShare = 0.005;
// Longest property text that is read as a number or a unit name.
constexpr std::size_t kMaxNumberText = 128;
constexpr std::size_t kMaxUnitText = 100;
// Deeper graphs than this are taken for cycles.
constexpr int kMaxDepth = 100000;

// Keys are tried in order. A key whose text is empty is passed over, so a later key can still
// supply the value.
const char* const kChordalKeys[] = {"Chordal::Chordal", "Chordal", "Chordal::"};
const char* const kAngularKeys[] = {"Angular::Angular", "Angular", "Angular::"};
const char* const kUnitKeys[] = {"GX_PROP_MEASUREMENT_UNITS", "GX_PROP_MEASUREMENT_UNITS::"};

// The first of the keys under which the node holds a non-empty text.
template <std::size_t N>
bool firstStringProp(const GxNode& node, const char* const (&keys)[N], GxString& text) {
    for (const char* key : keys)
        if (node.stringProp(key, text) && !text.empty()) return true;
    return false;
}

// Reads a number from a property text; false when the text does not start with a finite
// number.
bool parseNumber(const GxString& text, double& value) {
    // Only the first 128 characters reach strtod, so the scan is bounded. strtod skips leading
    // whitespace and stops at the first character that cannot continue the number, so "0.5mm"
    // reads as 0.5.
    const std::string bounded = text.substr(0, kMaxNumberText);
    const char* begin = bounded.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // The text is rejected, and value left untouched, when no characters were consumed (end ==
    // begin) or when the result is inf or nan.
    if (end == begin || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Returns false when any byte is above 0x7f; unit texts containing such bytes are never matched
// against the table.
bool isAscii(const GxString& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7f) return false;
    return true;
}

bool isPartNode(const GxNode& node) { return node.isOfType(LmPartNode::classTypeID()); }

}  // namespace

// The callback is installed with this object's own callback data, so every extractor starts out
// picking the finest LOD level.
GxFeatureExtractor::GxFeatureExtractor(float maxAngle, unsigned useBrep, unsigned useRQBrep)
    : m_maxAngle(maxAngle), m_useBrep(useBrep), m_useRQBrep(useRQBrep) {
    setLODSelectCB(&GxFeatureExtractor::LODSelectCB, lodSelectCBData());
}

GxFeatureExtractor::GxFeatureExtractor(const GxFeatureExtractor& o)
    : GxSimplifier(o),
      m_maxAngle(o.m_maxAngle),
      m_useBrep(o.m_useBrep),
      m_useRQBrep(o.m_useRQBrep) {
    // Takes the other object's callback but keeps this object's callback data.
    setLODSelectCB(o.lodSelectCB(), lodSelectCBData());
}

GxFeatureExtractor& GxFeatureExtractor::operator=(const GxFeatureExtractor& o) {
    // Only the three settings are assigned; the callback and m_runFailed keep this object's
    // values.
    m_maxAngle = o.m_maxAngle;
    m_useBrep = o.m_useBrep;
    m_useRQBrep = o.m_useRQBrep;
    return *this;
}

unsigned GxFeatureExtractor::attrTypes(GxPtrVec<const GxType>&) const { return 1; }

unsigned GxFeatureExtractor::LODSelectCB(GxSimplifier*, GxLOD*, void*, int& childIndex) {
    // Returning 1 reports success, so walk goes on with child 0.
    childIndex = 0;
    return 1;
}

const char* GxFeatureExtractor::unitName(int code) {
    return code >= 0 && code < kUnitCount ? kUnits[code].name : nullptr;
}

unsigned GxFeatureExtractor::extract(const GxNode& node, const GxMatrix4f& toResult,
                                     GxVertexShape& set) {
    // A fresh stack per call; it holds the nodes of the current path from `node` down.
    GxVec<const GxNode*> stack;
    return walk(node, toResult, set, stack);
}

unsigned GxFeatureExtractor::walk(const GxNode& node, const GxMatrix4f& toResult,
                                  GxVertexShape& set, GxVec<const GxNode*>& stack) {
    // These exact-type tests come before the LOD branch. Parts, range LODs and strip sets are
    // leaves of the walk: each is handed whole to a path, without being pushed on the stack or
    // having its children visited here. A part with useBrep off falls through and is walked like a
    // group.
    if (node.isOfExactType(LmPartNode::classTypeID()) && m_useBrep)
        return extractFromBrep(node, toResult, set);
    if (node.isOfExactType(GxRangeLOD::classTypeID()) ||
        node.isOfExactType(GxTriStripSet::classTypeID()))
        return extractFromAngle(node, toResult, set);

    // A node already on the current path means the graph loops back on itself, and a path longer
    // than kMaxDepth is treated the same way. Both record error code 5 and fail the run.
    if (stack.length() >= kMaxDepth || stack.find(&node) >= 0) {
        GxErrorState::throwStdError(_className(), "extract", "!cycle", 5);
        return _failRun();
    }
    // The node stays on the stack while its subtree is walked; every return below pops it first.
    if (!stack.append(&node)) return _failRun();
    // Children receive the node's local matrix composed with the matrix that placed the node, so
    // transforms accumulate on the way down.
    const GxMatrix4f childToResult = node.localMatrix() * toResult;
    unsigned any = 0;
    if (node.isOfType(GxLOD::classTypeID())) {
        // One level stands for the whole node: the one the callback picks.
        int index = -1;
        // The cast is there because the callback takes a non-const LOD.
        GxLOD& lod = const_cast<GxLOD&>(static_cast<const GxLOD&>(node));
        if (!lodSelectCB()(this, &lod, lodSelectCBData(), index)) {
            stack.removeLast();
            return _failRun();
        }
        // An index outside the children, or a null child, yields no geometry and leaves `any` at 0
        // without failing the run.
        if (index >= 0 && index < node.numChildren() && node.child(index))
            any = walk(*node.child(index), childToResult, set, stack);
    } else {
        // The loop stops at the first child whose path failed the run; a child that merely found
        // nothing does not stop it.
        for (int i = 0; i < node.numChildren() && !m_runFailed; ++i)
            if (const GxNode* c = node.child(i))
                if (walk(*c, childToResult, set, stack)) any = 1;
    }
    stack.removeLast();
    // A failure anywhere below outweighs the success of any sibling: the node then reports 0.
    return m_runFailed ? 0 : any;
}

unsigned GxFeatureExtractor::extractFromBrep(const GxNode& node, const GxMatrix4f& toResult,
                                             GxVertexShape& set) {
    // The part's own-kernel B-rep is preferred. The second kernel's view is used only when the
    // part has no such B-rep and m_useRQBrep is on. A node of another type, or a part with neither
    // B-rep, goes to its meshes.
    if (isPartNode(node)) {
        LmPartNode& part = const_cast<LmPartNode&>(static_cast<const LmPartNode&>(node));
        if (part.haveBrep()) return extractFromGxBrep(part, toResult, set);
        if (part.haveRQBrep() && m_useRQBrep) return extractFromRQBrep(part, toResult, set);
    }
    return extractFromAngle(node, toResult, set);
}

unsigned GxFeatureExtractor::getTessellationParameters(const GxNode& partNode, double& chordal,
                                                       double& angular) {
    // A chordal property of "-0.2" gives chordal 0.2, while "0.2" or "0" leaves the caller's
    // default. An angular property of "15" gives 0.2618 rad; a zero or negative angle leaves the
    // default.
    double value = 0.0;
    // Only usable tolerances replace the defaults: a chordal deviation must come out
    // positive, an angle must be positive.
    if (getChordalTessParam(partNode, value) && -value > 0.0) chordal = -value;
    if (getAngularTessParam(partNode, value) && value > 0.0) angular = value;
    return 1;
}

unsigned GxFeatureExtractor::getChordalTessParam(const GxNode& partNode, double& value) {
    // value is zeroed first, so callers see 0 on every failing path.
    value = 0.0;
    GxString text;
    if (!isPartNode(partNode) || !firstStringProp(partNode, kChordalKeys, text)) return 0;
    return parseNumber(text, value) ? 1 : 0;
}

unsigned GxFeatureExtractor::getAngularTessParam(const GxNode& partNode, double& value) {
    value = 0.0;
    GxString text;
    double degrees = 0.0;
    if (!isPartNode(partNode) || !firstStringProp(partNode, kAngularKeys, text) ||
        !parseNumber(text, degrees))
        return 0;
    // Degrees to radians: 20 gives 0.349 rad, the same as kDefaultAngular.
    value = degrees * kPi / 180.0;
    return 1;
}

unsigned GxFeatureExtractor::obtainMeasureUnit(const GxNode* partNode, int& code) {
    if (!partNode) return 0;
    GxString text;
    // A missing or empty property is an error, recorded with code 1.
    if (!firstStringProp(*partNode, kUnitKeys, text))
        return GxErrorState::fail("GxFeatureExtractor", "obtainMeasureUnit",
                                  "GX_PROP_MEASUREMENT_UNITS present", 1);
    // Non-ASCII text returns success without touching `code`. loadRQBrep starts `code` at
    // kUnknownUnit, so such a part then has no factor.
    if (!isAscii(text)) return 1;
    // Only a bounded copy is compared. Every table name is far shorter than 100 characters, so a
    // longer text cannot match.
    const std::string bounded = text.substr(0, kMaxUnitText);
    // Matching is exact and case-sensitive: "meters" stays kUnknownUnit.
    code = kUnknownUnit;
    for (int i = 0; i < kUnitCount; ++i)
        if (bounded == kUnits[i].name) {
            code = i;
            break;
        }
    return 1;
}

unsigned GxFeatureExtractor::obtainScaleToRqFromUnit(int code, double& scale) {
    // kUnknownUnit (11) lies outside the table, so an unrecognised unit yields false and leaves
    // `scale` unchanged.
    if (code < 0 || code >= kUnitCount) return 0;
    scale = kUnits[code].metres;
    return 1;
}

unsigned GxFeatureExtractor::loadBrep(LmPartNode& part, GxBrep*& brep) {
    brep = nullptr;
    // If either load fails, its recorded error is passed on. Success with no B-rep leaves `brep`
    // null and returns 1.
    if (!part.ensureMetaData() || !part.ensureBrep()) return GxErrorState::passOn();
    brep = part.brep();
    return 1;
}

void GxFeatureExtractor::tessellationTolerances(LmPartNode& part, const GxBrep& brep,
                                                double& chordal, double& angular) {
    angular = kDefaultAngular;
    GxBox3f box;
    // Without a bounding box the default chordal tolerance is 0, and it stays 0 unless the part's
    // property supplies one.
    chordal = brep.getBBox(box) ? kDefaultChordalShare * box.diagonal() : 0.0;
    getTessellationParameters(part, chordal, angular);
}

unsigned GxFeatureExtractor::loadRQBrep(LmPartNode& part, GxRQBrep*& view, double& metresPerUnit) {
    view = nullptr;
    if (!part.ensureMetaData() || !part.ensureRQBrep()) return GxErrorState::passOn();
    int code = kUnknownUnit;
    // The view is handed out only when the part has one, has a unit property, and that unit is in
    // the table. Otherwise `view` stays null while the call still returns 1, so the caller falls
    // back to meshes instead of failing.
    if (part.rqBrep() && obtainMeasureUnit(&part, code) &&
        obtainScaleToRqFromUnit(code, metresPerUnit))
        view = part.rqBrep();
    return 1;
}

unsigned GxFeatureExtractor::_brepFailed(const GxNode& part, const GxMatrix4f& toResult,
                                         GxVertexShape& set) {
    // Error code 20 fails the whole run; any other recorded error lets the part be drawn from its
    // meshes.
    if (GxErrorState::last().code == 20) return _failRun();
    return extractFromAngle(part, toResult, set);
}

unsigned GxFeatureExtractor::rqTessellationParameters(LmPartNode& part, double metresPerUnit,
                                                      RqBrepTessParams& params) {
    // The defaults come from the view's own initialiser; if that fails, its error is passed on.
    if (!GxRQBrep::initializeTessParam(params, 0)) return GxErrorState::passOn();
    // The part's chordal tolerance is in its own units; the view works in metres.
    double chordal = params.chordal / metresPerUnit;
    getTessellationParameters(part, chordal, params.angular);
    params.chordal = chordal * metresPerUnit;
    return 1;
}

unsigned GxFeatureExtractor::appendPlaced(const GxVertexShape& from, double unitScale,
                                          const GxMatrix4f& toResult, GxVertexShape& to) {
    // Normals are carried only when both shapes bind them per vertex; otherwise null normal data
    // is passed for each primitive.
    const bool normals = from.normalBinding() == GxVertexShape::PerVertex &&
                         to.normalBinding() == GxVertexShape::PerVertex;
    const GxMatrix4f normalMatrix = normalMatrixOf(toResult);
    // Points are multiplied by 1/unitScale before placing: a unitScale of 0.001 multiplies
    // coordinates by 1000, while 1.0 leaves them unchanged.
    const float shrink = static_cast<float>(1.0 / unitScale);
    // Scratch buffers reused for every primitive and resized to its vertex count.
    GxVec<GxVec3f> points, placedNormals;
    // start indexes the first vertex of primitive k in the flat vertex and normal lists, and
    // advances by each primitive's length.
    int start = 0;
    for (int k = 0; k < from.numPrimitives(); ++k) {
        const int n = from.primitiveLength(k);
        if (!points.setLength(n) || !placedNormals.setLength(normals ? n : 0))
            return GxErrorState::passOn();
        for (int i = 0; i < n; ++i) {
            points[i] = placePoint(toResult, from.vertexList()[start + i] * shrink);
            if (normals) placedNormals[i] = placeNormal(normalMatrix, from.normalList()[start + i]);
        }
        start += n;
        if (!to.addPrimitive(GxStrideIter(points[0].v, n),
                             GxStrideIter(normals ? placedNormals[0].v : nullptr, n),
                             GxStrideIter(), GxStrideIter()))
            return GxErrorState::passOn();
    }
    return 1;
}

GxMatrix4f GxFeatureExtractor::normalMatrixOf(const GxMatrix4f& toResult) {
    GxMatrix4f inverse;
    // A singular matrix gives the default matrix instead of failing, so normals then pass through
    // unchanged except for renormalising.
    if (!toResult.invert(inverse)) return GxMatrix4f();
    return inverse.transposed();
}

GxVec3f GxFeatureExtractor::placeNormal(const GxMatrix4f& normalMatrix, const GxVec3f& n) {
    // Renormalised because the inverse transpose of a scaling matrix changes a normal's length.
    return normalMatrix.transformVector(n).normalized();
}
