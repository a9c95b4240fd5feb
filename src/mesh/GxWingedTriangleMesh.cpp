#include "mesh/GxWingedTriangleMesh.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"

namespace {

constexpr const char* kModule = "GxWtm";
constexpr double kDegToRad = 0.017453292519943295;
// Smooth normals only average corner normals within this angle of the corner's own.
const float kGouraudMergeCos = static_cast<float>(std::cos(40.0 * kDegToRad));
constexpr float kNormalAverageMin2 = 1e-5f;
constexpr float kAttrFeatureDistance = 1e-5f;

unsigned fail(const char* method, const char* message, unsigned code) {
    return GxErrorState::fail(kModule, method, message, code);
}

unsigned reportRecordCopyFailure() {
    GxErrorState::throwStdError("GxVecBase", "reallocMem", "Allocation failed: p = new GxChar[cNewAllocBytes]", 20);
    return 0;
}

bool withinTolerance(const GxVec3f& a, const GxVec3f& b, float tol) {
    return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol && std::fabs(a[2] - b[2]) <= tol;
}

bool samePosition(const GxVec3f& a, const GxVec3f& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Whether the triangle spanned by d0 and d1 (n = d0 x d1) is flat within eps: its smallest
// height, |n| over its longest side, is not above eps. |n| is an area and cannot be held
// against a length itself, or every triangle of a model in small units would be flat.
bool flatWithin(const GxVec3f& n, const GxVec3f& d0, const GxVec3f& d1, float eps) {
    const float longest2 = std::max({d0.length2(), d1.length2(), (d1 - d0).length2()});
    return !(n.length2() > eps * eps * longest2);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, copies, settings

GxWingedTriangleMesh::GxWingedTriangleMesh() { reset(); }

GxWingedTriangleMesh::GxWingedTriangleMesh(const GxWingedTriangleMesh& o) : GxWingedTriangleMesh() {
    copyFrom(o);
}

GxWingedTriangleMesh::~GxWingedTriangleMesh() = default;

GxWingedTriangleMesh& GxWingedTriangleMesh::operator=(const GxWingedTriangleMesh& o) {
    if (this != &o) copyFrom(o);
    return *this;
}

unsigned GxWingedTriangleMesh::copyFrom(const GxWingedTriangleMesh& o) {
    clear();
    try {
        if (!vPoint.copyFrom(o.vPoint) || !vVertex.copyFrom(o.vVertex) || !vEdge.copyFrom(o.vEdge) ||
            !vTriangle.copyFrom(o.vTriangle) || !vPartTrianglesStartIndex.copyFrom(o.vPartTrianglesStartIndex) ||
            !vPartEdgesStartIndex.copyFrom(o.vPartEdgesStartIndex) ||
            !vTriangleGeoInfo.copyFrom(o.vTriangleGeoInfo) || !bboxSorter.init(o.bboxSorter)) {
            clear();
            return GxErrorState::passOn();
        }
    } catch (const std::bad_alloc&) {
        clear();
        return reportRecordCopyFailure();
    }
    m_selfIntersectCheck = o.m_selfIntersectCheck;
    m_epsilon = o.m_epsilon;
    std::copy(o.m_aBinding, o.m_aBinding + kAttrTypes, m_aBinding);
    nExistingTriangle = o.nExistingTriangle;
    currExportedPartIndex = o.currExportedPartIndex;
    m_geoInfoActive = o.m_geoInfoActive;
    m_creaseAngle = o.m_creaseAngle;
    m_creaseAngleCos = o.m_creaseAngleCos;
    m_maxStraightAngle = o.m_maxStraightAngle;
    m_maxStraightAngleCos = o.m_maxStraightAngleCos;
    m_minTriangleAngle = o.m_minTriangleAngle;
    m_minTriangleAngleCos = o.m_minTriangleAngleCos;
    return 1;
}

bool GxWingedTriangleMesh::operator==(const GxWingedTriangleMesh& o) const {
    return vPoint == o.vPoint && vVertex == o.vVertex && vEdge == o.vEdge && vTriangle == o.vTriangle &&
           m_epsilon == o.m_epsilon && std::equal(m_aBinding, m_aBinding + kAttrTypes, o.m_aBinding) &&
           nExistingTriangle == o.nExistingTriangle && vPartTrianglesStartIndex == o.vPartTrianglesStartIndex &&
           vPartEdgesStartIndex == o.vPartEdgesStartIndex && currExportedPartIndex == o.currExportedPartIndex &&
           m_selfIntersectCheck == o.m_selfIntersectCheck && m_creaseAngle == o.m_creaseAngle &&
           m_maxStraightAngle == o.m_maxStraightAngle && m_minTriangleAngle == o.m_minTriangleAngle;
}

void GxWingedTriangleMesh::clear() {
    vPoint.freeAll();
    vVertex.freeAll();
    vEdge.freeAll();
    vTriangle.freeAll();
    m_epsilon = -1.0f;
    std::fill(m_aBinding, m_aBinding + kAttrTypes, 0u);
    nExistingTriangle = 0;
    vPartTrianglesStartIndex.freeAll();
    vPartEdgesStartIndex.freeAll();
    currExportedPartIndex = -1;
    bboxSorter.reset();
    vTriangleGeoInfo.freeAll();
    m_geoInfoActive = false;
    saveInit();
    for (GxIVec<int>& s : m_scratch) s.freeAll();
    m_borderVertices.freeAll();
}

void GxWingedTriangleMesh::reset() {
    clear();
    m_selfIntersectCheck = 0;
    setCreaseAngle(kDefaultCreaseAngle);
    setMaxStraightAngle(kDefaultMaxStraightAngle);
    setMinTriangleAngle(kDefaultMinTriangleAngle);
}

unsigned GxWingedTriangleMesh::setBindings(unsigned normal, unsigned texCoord, unsigned color) {
    if (vPartTrianglesStartIndex.length() > 0)
        return fail("setBindings", "(vPartTrianglesStartIndex.length() <= 0)", 5);
    m_aBinding[GxWTMPoint::ATTR_NORMAL] = normal;
    m_aBinding[GxWTMPoint::ATTR_TEXCOORD] = texCoord;
    m_aBinding[GxWTMPoint::ATTR_COLOR] = color;
    return 1;
}

void GxWingedTriangleMesh::bindings(unsigned& normal, unsigned& texCoord, unsigned& color) const {
    normal = m_aBinding[GxWTMPoint::ATTR_NORMAL];
    texCoord = m_aBinding[GxWTMPoint::ATTR_TEXCOORD];
    color = m_aBinding[GxWTMPoint::ATTR_COLOR];
}

namespace {
unsigned setAngle(float angle, float& stored, float& storedCos, const char* method) {
    if (!((angle >= 0.0f) && (angle <= 180.0f))) return fail(method, "(angle >= 0.0f) && (angle <= 180.0f)", 1);
    stored = angle;
    storedCos = static_cast<float>(std::cos(angle * kDegToRad));
    return 1;
}
}  // namespace

unsigned GxWingedTriangleMesh::setCreaseAngle(float angle) {
    return setAngle(angle, m_creaseAngle, m_creaseAngleCos, "SetCreaseAngle");
}

unsigned GxWingedTriangleMesh::setMaxStraightAngle(float angle) {
    return setAngle(angle, m_maxStraightAngle, m_maxStraightAngleCos, "SetMaxStraightAngle");
}

unsigned GxWingedTriangleMesh::setMinTriangleAngle(float angle) {
    return setAngle(angle, m_minTriangleAngle, m_minTriangleAngleCos, "SetMinTriangleAngle");
}

unsigned GxWingedTriangleMesh::setSelfIntersectCheck(unsigned on) {
    m_selfIntersectCheck = on;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Import

unsigned GxWingedTriangleMesh::import(GxTriSet* pTS) { return import(&pTS, 1); }

unsigned GxWingedTriangleMesh::importHook(GxTriSet**, int) { return 1; }

unsigned GxWingedTriangleMesh::import(GxTriSet** ppTS, int nTriSets) {
    static const char* const kMethod = "import( GxTriSet**, GxInt32 )";
    if (ppTS == nullptr) return fail(kMethod, "ppTS != NULL", 1);
    if (nTriSets <= 0) return fail(kMethod, "nTriSets > 0", 1);
    if (currExportedPartIndex != -1) return fail(kMethod, "this->currExportedPartIndex == -1", 5);
    for (int i = 0; i < nTriSets; ++i)
        if (ppTS[i] == nullptr) return fail(kMethod, "ppTS[i] != NULL", 1);

    for (int i = 0; i < nTriSets; ++i)
        if (!importSet(*ppTS[i])) return GxErrorState::passOn();
    if (!updateEpsilon()) return GxErrorState::passOn();
    if (!importHook(ppTS, nTriSets)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::importSet(GxTriSet& ts) {
    static const char* const kMethod = "import( GxTriSet**, GxInt32 )";
    unsigned setNormals = 0, setTexCoords = 0, setColors = 0;
    ts.bindings(setNormals, setTexCoords, setColors);
    const GxVec<int>& indices = ts.indexList();
    const GxVec<GxVec3f>& vertices = ts.vertexList();
    const GxVec<GxVec3f>& normals = ts.normalVecList();
    const GxVec<GxVec2f>& texCoords = ts.texCoordList();
    const GxVec<GxVec3f>& colors = ts.colorList();
    const int nIndex = indices.length();
    const int nVertex = vertices.length();
    // A bound list shorter than the index list is treated as absent.
    const bool hasNormals = setNormals && normals.length() >= nIndex;
    const bool hasTexCoords = setTexCoords && texCoords.length() >= nIndex;
    const bool hasColors = setColors && colors.length() >= nIndex;

    const int base = vPoint.length();
    if (!vPoint.setLength(base + nVertex)) return GxErrorState::passOn();
    for (int i = 0; i < nVertex; ++i) vPoint[base + i].position = vertices[i];
    if (vVertex.length() < base + nVertex && !vVertex.setLength(base + nVertex)) return GxErrorState::passOn();

    const long long nTris = nIndex / 3;
    const long long nEdges = (nTris + nVertex) * 12 / 10;
    if (!vTriangle.preallocate(static_cast<int>(vTriangle.length() + nTris)))
        return fail(kMethod, "vTriangle.preallocate(nTris)", 20);
    if (!vEdge.preallocate(static_cast<int>(std::min<long long>(vEdge.length() + nEdges, 0x7fffffff))))
        return fail(kMethod, "vEdge.preallocate(nEdges)", 20);

    const bool bindN = isBound(GxWTMPoint::ATTR_NORMAL);
    const bool bindT = isBound(GxWTMPoint::ATTR_TEXCOORD);
    const bool bindC = isBound(GxWTMPoint::ATTR_COLOR);
    GxVec3f aavAttr[kAttrTypes][3];
    for (int k = 0; k + 2 < nIndex; k += 3) {
        const int i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
        if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= nVertex || i1 >= nVertex || i2 >= nVertex) continue;
        if (i0 == i1 || i1 == i2 || i0 == i2) continue;
        if (samePosition(vertices[i0], vertices[i1]) || samePosition(vertices[i1], vertices[i2]) ||
            samePosition(vertices[i0], vertices[i2]))
            continue;
        for (int c = 0; c < 3; ++c) {
            if (bindN) aavAttr[GxWTMPoint::ATTR_NORMAL][c] = hasNormals ? normals[k + c] : GxVec3f(0.0f, 0.0f, 1.0f);
            if (bindT)
                aavAttr[GxWTMPoint::ATTR_TEXCOORD][c] =
                    hasTexCoords ? GxVec3f(texCoords[k + c][0], texCoords[k + c][1], 0.0f) : GxVec3f();
            if (bindC) aavAttr[GxWTMPoint::ATTR_COLOR][c] = hasColors ? colors[k + c] : GxVec3f(1.0f, 1.0f, 1.0f);
        }
        const int corners[3] = {i0 + base, i1 + base, i2 + base};
        int t = -1;
        if (!triangleCreate(corners, aavAttr, t)) return GxErrorState::passOn();
    }

    if (vPartTrianglesStartIndex.isEmpty() && !vPartTrianglesStartIndex.append(0)) return GxErrorState::passOn();
    if (!vPartTrianglesStartIndex.append(vTriangle.length())) return GxErrorState::passOn();
    if (vPartEdgesStartIndex.isEmpty() && !vPartEdgesStartIndex.append(0)) return GxErrorState::passOn();
    if (!vPartEdgesStartIndex.append(vEdge.length())) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::import(GxTriStripSet* pTSS) { return import(&pTSS, 1); }

unsigned GxWingedTriangleMesh::import(GxTriStripSet** ppTSS, int nTriStripSets) {
    static const char* const kMethod = "import( GxTriStripSet*, GxInt32 )";
    if (ppTSS == nullptr) return fail(kMethod, "ppTSS != NULL", 1);
    if (nTriStripSets <= 0) return fail(kMethod, "nTriStripSets > 0", 1);
    GxAutoPtr<GxTriSet> pTS(new GxTriSet());
    if (!pTS) return fail(kMethod, "Allocation failed: pTS = new GxTriSet()", 20);

    for (int i = 0; i < nTriStripSets; ++i) {
        if (ppTSS[i] == nullptr) return fail(kMethod, "ppTSS[i] != NULL", 1);
        // Attribute types the strips do not carry get the import defaults, not zeros.
        const GxTriStripSet& strips = *ppTSS[i];
        pTS->clear();
        if (!pTS->setBindings(m_aBinding[0] && strips.normalBinding() != GxVertexShape::NoBind,
                              m_aBinding[1] && strips.texCoordBinding() != GxVertexShape::NoBind,
                              m_aBinding[2] && strips.colorBinding() != GxVertexShape::NoBind))
            return GxErrorState::passOn();
        if (!pTS->import(strips)) return GxErrorState::passOn();
        GxBox3f box;
        for (const GxVec3f& p : pTS->vertexList()) box.extendBy(p);
        float eps = 0.0f;
        GxBox3f::calculateEpsilon(box, eps);
        if (!pTS->collocate(eps, 8)) return GxErrorState::passOn();
        GxTriSet* one = pTS.get();
        if (!import(&one, 1)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::updateEpsilon() {
    GxBox3f box;
    for (const GxWTMPoint& p : vPoint) box.extendBy(p.position);
    if (!GxBox3f::calculateEpsilon(box, m_epsilon)) return GxErrorState::passOn();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Export

unsigned GxWingedTriangleMesh::doexport(GxTriSet& ts) {
    static const char* const kMethod = "doexport( GxTriSet& )";
    const int part = currExportedPartIndex + 1;
    if (part > vPartTrianglesStartIndex.length() - 2) {
        currExportedPartIndex = -1;
        return fail(kMethod, "currExportedPartIndex <= vPartTrianglesStartIndex.length()-2", 5);
    }
    currExportedPartIndex = part == vPartTrianglesStartIndex.length() - 2 ? -1 : part;

    ts.clear();
    if (!ts.setBindings(m_aBinding[0], m_aBinding[1], m_aBinding[2])) return GxErrorState::passOn();
    const int from = vPartTrianglesStartIndex[part];
    const int to = vPartTrianglesStartIndex[part + 1];
    // Room for the live triangles only: after a decimation most of the range is dead.
    const int live = static_cast<int>(std::count_if(vTriangle.begin() + from, vTriangle.begin() + to,
                                                    [](const GxWTMTriangle& t) { return t.isLive(); }));
    const int reserve = 3 * live;
    GxVec<GxVec3f>& vertices = ts.vertexList();
    GxVec<int>& indices = ts.indexList();
    GxVec<GxVec3f>& normals = ts.normalVecList();
    GxVec<GxVec2f>& texCoords = ts.texCoordList();
    GxVec<GxVec3f>& colors = ts.colorList();
    const bool bindN = isBound(GxWTMPoint::ATTR_NORMAL);
    const bool bindT = isBound(GxWTMPoint::ATTR_TEXCOORD);
    const bool bindC = isBound(GxWTMPoint::ATTR_COLOR);
    if (!vertices.preallocate(reserve) || !indices.preallocate(reserve) || (bindN && !normals.preallocate(reserve)) ||
        (bindT && !texCoords.preallocate(reserve)) || (bindC && !colors.preallocate(reserve)))
        return GxErrorState::passOn();

    GxVec3f positions[3];
    GxVec3f attrs[kAttrTypes][3];
    for (int t = from; t < to; ++t) {
        if (!vTriangle[t].isLive()) continue;
        if (!trianglePointInfoCC(t, positions, attrs)) return GxErrorState::passOn();
        for (int c = 0; c < 3; ++c) {
            indices.append(vertices.length());
            vertices.append(positions[c]);
            if (bindN) normals.append(attrs[GxWTMPoint::ATTR_NORMAL][c]);
            if (bindT)
                texCoords.append(GxVec2f(attrs[GxWTMPoint::ATTR_TEXCOORD][c][0], attrs[GxWTMPoint::ATTR_TEXCOORD][c][1]));
            if (bindC) colors.append(attrs[GxWTMPoint::ATTR_COLOR][c]);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Checks shared by the accessors

unsigned GxWingedTriangleMesh::checkTriangle(int t, const char* method) const {
    if (t < 0 || t >= vTriangle.length())
        return fail(method, "(triangleIndex >= 0) && (triangleIndex < vTriangle.length())", 1);
    if (!vTriangle[t].isLive()) return fail(method, "vTriangle[triangleIndex].anEdgeIndex != -1", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::checkEdge(int e, const char* method) const {
    if (e < 0 || e >= vEdge.length()) return fail(method, "(edgeIndex >= 0) && (edgeIndex < vEdge.length())", 1);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Edges

unsigned GxWingedTriangleMesh::edgeCreate(int vStart, int vEnd, int& e) {
    e = -1;
    if (vStart < 0 || vEnd < 0 || vStart == vEnd)
        return fail("EdgeCreate", "(vStart >= 0) && (vEnd >= 0) && (vStart != vEnd)", 1);
    const int needed = std::max(vStart, vEnd) + 1;
    if (vVertex.length() < needed && !vVertex.setLength(needed)) return GxErrorState::passOn();
    GxLinkedList<int>& startList = vVertex[vStart].edgeList;
    GxLinkedList<int>& endList = vVertex[vEnd].edgeList;
    if (!vEdge.preallocate(vEdge.length() + 1) || !startList.preallocate(startList.length() + 1) ||
        !endList.preallocate(endList.length() + 1))
        return GxErrorState::passOn();
    GxWTMEdge edge;
    edge.aVertexIndex[0] = vStart;
    edge.aVertexIndex[1] = vEnd;
    e = vEdge.length();
    vEdge.append(edge);
    startList.append(e);
    endList.append(e);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeDelete(int e) {
    if (!checkEdge(e, "EdgeDelete")) return 0;
    GxWTMEdge& edge = vEdge[e];
    if (!edge.isLive()) return fail("EdgeDelete", "found", 5);
    GxLinkedList<int>& a = vVertex[edge.aVertexIndex[0]].edgeList;
    GxLinkedList<int>& b = vVertex[edge.aVertexIndex[1]].edgeList;
    const int ia = a.find(e);
    const int ib = b.find(e);
    if (ia < 0 || ib < 0) return fail("EdgeDelete", "found", 5);
    a.remove(ia);
    b.remove(ib);
    edge.aVertexIndex[0] = edge.aVertexIndex[1] = -1;
    return 1;
}

unsigned GxWingedTriangleMesh::edgeTest(int vStart, int vEnd, GxIVec<int>& edges) {
    edges.clear();
    if (vStart < 0) return fail("EdgeTest", "vStartIndex >= 0", 1);
    if (vStart >= vVertex.length()) return 1;
    for (int id : vVertex[vStart].edgeList)
        if (vEdge[id].otherVertex(vStart) == vEnd && !edges.append(id)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::edgeTest(int vStart, int vEnd, int t, int& e) {
    e = -1;
    if (vStart >= 0 && vStart < vVertex.length()) {
        for (int id : vVertex[vStart].edgeList) {
            const GxWTMEdge& edge = vEdge[id];
            if (edge.otherVertex(vStart) == vEnd && edge.hasTriangle(t)) {
                e = id;
                return 1;
            }
        }
    }
    return fail("EdgeTest", "found", 5);
}

unsigned GxWingedTriangleMesh::edgeOtherVertexIndex(int e, int v, int& o) {
    if (!checkEdge(e, "EdgeOtherVertexIndex")) return 0;
    o = vEdge[e].otherVertex(v);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeOtherTriangleIndex(int e, int t, int& o) {
    if (!checkEdge(e, "EdgeOtherTriangleIndex")) return 0;
    const GxWTMEdge& edge = vEdge[e];
    o = edge.aLeftTriangleIndex[0] == t ? edge.aLeftTriangleIndex[1] : edge.aLeftTriangleIndex[0];
    if (o == t) return fail("EdgeOtherTriangleIndex", "otherTriangleIndex != oneTriangleIndex", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeLeftIndex(int e, int t, int& side) {
    if (!checkEdge(e, "EdgeLeftIndex")) return 0;
    const GxWTMEdge& edge = vEdge[e];
    if (edge.aLeftTriangleIndex[0] == t)
        side = 0;
    else if (edge.aLeftTriangleIndex[1] == t)
        side = 1;
    else
        return fail("EdgeLeftIndex", "Couldn't find triangle at edge", 6);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeBorder(int e, int& isBorder) {
    if (!checkEdge(e, "EdgeBorder")) return 0;
    const GxWTMEdge& edge = vEdge[e];
    isBorder = (edge.aLeftTriangleIndex[0] == -1 || edge.aLeftTriangleIndex[1] == -1) ? 1 : 0;
    return 1;
}

unsigned GxWingedTriangleMesh::edgeLength2(int e, float& length2) {
    if (!checkEdge(e, "EdgeLength2")) return 0;
    const GxWTMEdge& edge = vEdge[e];
    if (!edge.isLive()) return fail("EdgeLength2", "vEdge[edgeIndex].aVertexIndex[0] != -1", 5);
    length2 = (vPoint[edge.aVertexIndex[1]].position - vPoint[edge.aVertexIndex[0]].position).length2();
    return 1;
}

unsigned GxWingedTriangleMesh::edgeMultiplicity(int e, int& multiplicity) {
    multiplicity = 0;
    if (!checkEdge(e, "EdgeMultiplicity")) return 0;
    const GxWTMEdge& edge = vEdge[e];
    if (edge.isLive()) {
        // Every edge joining the two vertices is in both lists; the start's list suffices.
        const int a = edge.aVertexIndex[0], b = edge.aVertexIndex[1];
        for (int id : vVertex[a].edgeList)
            if (vEdge[id].otherVertex(a) == b) ++multiplicity;
    }
    if (multiplicity < 1) return fail("EdgeMultiplicity", "multiplicity >= 1", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeFeature(int e, int attrType, int& isFeature) {
    static const char* const kMethod = "EdgeFeature";
    isFeature = 0;
    if (!checkEdge(e, kMethod)) return 0;
    if (attrType < 0 || attrType >= kAttrTypes) return fail(kMethod, "(attrType >= 0) && (attrType <= 2)", 1);
    const GxWTMEdge& edge = vEdge[e];
    const GxWTMAttrIndex(*index)[2] = edge.aLeftAttrIndex[attrType];
    if (!((index[0][0] == -1) || (index[0][1] != -1)))
        return fail(kMethod, "(pEdge->aLeftAttrIndex[attrType][0][0] == -1) || (pEdge->aLeftAttrIndex[attrType][0][1] != -1)", 5);
    if (!((index[0][0] != -1) || (index[0][1] == -1)))
        return fail(kMethod, "(pEdge->aLeftAttrIndex[attrType][0][0] != -1) || (pEdge->aLeftAttrIndex[attrType][0][1] == -1)", 5);
    if (!((index[1][0] == -1) || (index[1][1] != -1)))
        return fail(kMethod, "(pEdge->aLeftAttrIndex[attrType][1][0] == -1) || (pEdge->aLeftAttrIndex[attrType][1][1] != -1)", 5);
    if (!((index[1][0] != -1) || (index[1][1] == -1)))
        return fail(kMethod, "(pEdge->aLeftAttrIndex[attrType][1][0] != -1) || (pEdge->aLeftAttrIndex[attrType][1][1] == -1)", 5);
    if (index[0][0] == -1 && index[0][1] == -1 && index[1][0] == -1 && index[1][1] == -1)
        return fail(kMethod,
                    "(pEdge->aLeftAttrIndex[attrType][0][0] != -1) || (pEdge->aLeftAttrIndex[attrType][0][1] != -1) || "
                    "(pEdge->aLeftAttrIndex[attrType][1][0] != -1) || (pEdge->aLeftAttrIndex[attrType][1][1] != -1)",
                    5);
    if (edge.featureMark || edge.aLeftTriangleIndex[0] == -1 || edge.aLeftTriangleIndex[1] == -1) {
        isFeature = 1;
        return 1;
    }
    if (index[0][0] == -1 || index[1][0] == -1) return fail(kMethod, "both sides carry attributes", 5);

    // A_s(v): the value side s uses at end vertex v. At end 0 side 0 uses j = 0 and side
    // 1 uses j = 1; at end 1 the other way round.
    const GxWTMPoint::AttrList& at0 = vPoint[edge.aVertexIndex[0]].avAttr[attrType];
    const GxWTMPoint::AttrList& at1 = vPoint[edge.aVertexIndex[1]].avAttr[attrType];
    if (index[0][0] >= at0.length() || index[1][1] >= at0.length() || index[0][1] >= at1.length() ||
        index[1][0] >= at1.length())
        return fail(kMethod, "attrIndex < pvAttr->length()", 5);
    const GxVec3f& a00 = at0[index[0][0]];
    const GxVec3f& a10 = at0[index[1][1]];
    const GxVec3f& a01 = at1[index[0][1]];
    const GxVec3f& a11 = at1[index[1][0]];
    if (attrType == GxWTMPoint::ATTR_NORMAL) {
        // A zero or non-finite normal says nothing about the surface: it makes no crease.
        auto usable = [](const GxVec3f& n) {
            const float len2 = n.length2();
            return len2 > 0.0f && std::isfinite(len2);
        };
        auto crease = [&](const GxVec3f& a, const GxVec3f& b) {
            return usable(a) && usable(b) && a.dot(b) < m_creaseAngleCos;
        };
        isFeature = (crease(a00, a10) || crease(a01, a11)) ? 1 : 0;
    } else {
        isFeature = ((a00 - a10).length() > kAttrFeatureDistance || (a01 - a11).length() > kAttrFeatureDistance) ? 1 : 0;
    }
    return 1;
}

unsigned GxWingedTriangleMesh::edgeFeature(int e, int& isFeature) {
    isFeature = 0;
    if (!checkEdge(e, "EdgeFeature")) return 0;
    if (!anyBound()) {
        const GxWTMEdge& edge = vEdge[e];
        isFeature = (edge.featureMark || edge.aLeftTriangleIndex[0] == -1 || edge.aLeftTriangleIndex[1] == -1) ? 1 : 0;
        return 1;
    }
    for (int a = 0; a < kAttrTypes; ++a) {
        if (!isBound(a)) continue;
        if (!edgeFeature(e, a, isFeature)) return GxErrorState::passOn();
        if (isFeature) return 1;
    }
    return 1;
}

unsigned GxWingedTriangleMesh::edgeIsBorderOrFeature(int e, bool feature, int& result) {
    if (feature) return edgeFeature(e, result) ? 1 : GxErrorState::passOn();
    return edgeBorder(e, result) ? 1 : GxErrorState::passOn();
}

unsigned GxWingedTriangleMesh::edgeStraightImpl(int e, int& straight, bool feature, const char* method) {
    straight = 0;
    if (!checkEdge(e, method)) return 0;
    const GxWTMEdge& edge = vEdge[e];
    if (!edge.isLive()) return 1;
    int self = 0;
    if (!edgeIsBorderOrFeature(e, feature, self)) return 0;
    if (!self) return 1;
    for (int end = 0; end < 2; ++end) {
        const int v = edge.aVertexIndex[end];
        int other = -1, count = 0;
        for (int id : vVertex[v].edgeList) {
            if (id == e) continue;
            int is = 0;
            if (!edgeIsBorderOrFeature(id, feature, is)) return 0;
            if (is) {
                other = id;
                ++count;
            }
        }
        if (count != 1) return 1;
        const GxVec3f& p = vPoint[v].position;
        const GxVec3f along = (vPoint[edge.otherVertex(v)].position - p).normalized();
        const GxVec3f next = (vPoint[vEdge[other].otherVertex(v)].position - p).normalized();
        if (!(along.dot(next) < m_maxStraightAngleCos)) return 1;
    }
    straight = 1;
    return 1;
}

unsigned GxWingedTriangleMesh::edgeStraight(int e, int& straight, int edgeTestFctId) {
    straight = 0;
    if (edgeTestFctId != 0 && edgeTestFctId != 1)
        return fail("EdgeStraight", "(edgeTestFctId == 0) || (edgeTestFctId == 1)", 1);
    return edgeStraightImpl(e, straight, edgeTestFctId == 1, "EdgeStraight");
}

unsigned GxWingedTriangleMesh::edgeStraightBorder(int e, int& straight) {
    return edgeStraightImpl(e, straight, false, "EdgeStraight");
}

unsigned GxWingedTriangleMesh::edgeStraightFeature(int e, int& straight) {
    return edgeStraightImpl(e, straight, true, "EdgeStraight");
}

unsigned GxWingedTriangleMesh::edgeConnectedFeatureEdges(int e, GxIVec<int> avEdgeIndex[2]) {
    static const char* const kMethod = "EdgeConnectedFeatureEdges";
    if (avEdgeIndex == nullptr) return fail(kMethod, "avEdgeIndex != NULL", 1);
    avEdgeIndex[0].clear();
    avEdgeIndex[1].clear();
    if (!checkEdge(e, kMethod)) return 0;
    const GxWTMEdge& edge = vEdge[e];
    if (!edge.isLive()) return 1;
    for (int end = 0; end < 2; ++end) {
        for (int id : vVertex[edge.aVertexIndex[end]].edgeList) {
            if (id == e) continue;
            int feature = 0;
            if (!edgeFeature(id, feature)) return GxErrorState::passOn();
            if (feature && !avEdgeIndex[end].append(id)) return GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxWingedTriangleMesh::edgeVNormal(const int aEdge[2], int v, GxVec3f& n, unsigned& valid) {
    const GxVec3f& p = vPoint[v].position;
    const GxVec3f d0 = vPoint[vEdge[aEdge[0]].otherVertex(v)].position - p;
    const GxVec3f d1 = vPoint[vEdge[aEdge[1]].otherVertex(v)].position - p;
    n = d0.cross(d1);
    if (flatWithin(n, d0, d1, m_epsilon)) {
        n.set(1.0f, 0.0f, 0.0f);
        valid = 0;
    } else {
        n.normalize();
        valid = 1;
    }
    return 1;
}

unsigned GxWingedTriangleMesh::numValidEdges(int& n) const {
    n = 0;
    for (const GxWTMEdge& e : vEdge)
        if (e.aVertexIndex[0] >= 0 && e.aVertexIndex[1] >= 0) ++n;
    return 1;
}

unsigned GxWingedTriangleMesh::numBorderEdges(int& n) const {
    n = 0;
    for (const GxWTMEdge& e : vEdge)
        if (e.aVertexIndex[0] >= 0 && e.aVertexIndex[1] >= 0 &&
            (e.aLeftTriangleIndex[0] == -1 || e.aLeftTriangleIndex[1] == -1))
            ++n;
    return 1;
}

unsigned GxWingedTriangleMesh::numManifoldEdges(int& n) const {
    n = 0;
    for (int e = 0; e < vEdge.length(); ++e) {
        const GxWTMEdge& edge = vEdge[e];
        if (!edge.isLive()) continue;
        const int a = edge.aVertexIndex[0], b = edge.aVertexIndex[1];
        int first = -1, count = 0;
        for (int id : vVertex[a].edgeList) {
            if (vEdge[id].otherVertex(a) != b) continue;
            if (first == -1) first = id;
            ++count;
        }
        // Count each vertex pair once, at the first of its edges.
        if (first == e && count > 1) ++n;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Vertices and points

unsigned GxWingedTriangleMesh::vertexAllTriangles(int v, GxIVec<int>& triangles) {
    triangles.clear();
    if (v < 0 || v >= vVertex.length()) return fail("VertexAllTriangles", "(v >= 0) && (v < vVertex.length())", 1);
    for (int id : vVertex[v].edgeList) {
        for (int t : vEdge[id].aLeftTriangleIndex) {
            if (t == -1 || triangles.find(t) >= 0) continue;
            if (!triangles.append(t)) return GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxWingedTriangleMesh::vertexAllVertices(int v, GxIVec<int>& vertices) {
    vertices.clear();
    if (v < 0 || v >= vVertex.length()) return fail("VertexAllVertices", "(v >= 0) && (v < vVertex.length())", 1);
    for (int id : vVertex[v].edgeList)
        if (!vertices.append(vEdge[id].otherVertex(v))) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::vertexMelt(int keep, int remove) {
    static const char* const kMethod = "VertexMelt";
    if (keep < 0 || remove < 0 || keep >= vVertex.length() || remove >= vVertex.length())
        return fail(kMethod, "(keep >= 0) && (remove >= 0) && (keep < vVertex.length()) && (remove < vVertex.length())", 1);
    if (keep == remove) return 1;
    GxLinkedList<int>& removed = vVertex[remove].edgeList;
    GxLinkedList<int>& kept = vVertex[keep].edgeList;
    for (int id : removed)
        if (vEdge[id].otherVertex(remove) == keep)
            return fail(kMethod, "(pEdge->aVertexIndex[0] != pEdge->aVertexIndex[1])", 5);
    if (!kept.preallocate(kept.length() + removed.length())) return GxErrorState::passOn();

    for (int id : removed) {
        GxWTMEdge& edge = vEdge[id];
        for (int side = 0; side < 2; ++side) {
            const int j = edge.attrEnd(side, remove);
            for (int a = 0; a < kAttrTypes; ++a) {
                GxWTMAttrIndex& index = edge.aLeftAttrIndex[a][side][j];
                if (index == -1) continue;
                const GxVec3f value = vPoint[remove].avAttr[a][index];
                int added = -1;
                if (!pointAddAttr(keep, a, &value, added)) return GxErrorState::passOn();
                index = static_cast<GxWTMAttrIndex>(added);
            }
        }
        edge.aVertexIndex[edge.aVertexIndex[0] == remove ? 0 : 1] = keep;
        kept.append(id);
    }
    removed.clear();
    return 1;
}

unsigned GxWingedTriangleMesh::pointAddAttr(int p, int attrType, const GxVec3f* attr, int& index) {
    static const char* const kMethod = "PointAddAttr";
    index = -1;
    if (attr == nullptr) return fail(kMethod, "pvAttr != NULL", 5);
    if (p < 0 || p >= vPoint.length()) return fail(kMethod, "(p >= 0) && (p < vPoint.length())", 1);
    if (attrType < 0 || attrType >= kAttrTypes) return fail(kMethod, "(attrType >= 0) && (attrType <= 2)", 1);
    GxWTMPoint::AttrList& list = vPoint[p].avAttr[attrType];
    for (int i = 0; i < list.length(); ++i) {
        if (withinTolerance(list[i], *attr, kAttrTolerance)) {
            index = i;
            return 1;
        }
    }
    if (list.length() >= GxWTMEdge::kMaxAttrValues)
        return fail(kMethod, "a point holds at most 32767 values of one attribute type", 5);
    if (!list.append(*attr)) return GxErrorState::passOn();
    index = list.length() - 1;
    return 1;
}

unsigned GxWingedTriangleMesh::pointDeleteAttr(int p, int attrType, int index) {
    if (p < 0 || p >= vPoint.length() || attrType < 0 || attrType >= kAttrTypes || index < 0 ||
        index >= vPoint[p].avAttr[attrType].length())
        return fail("PointDeleteAttr", "(index >= 0) && (index < pvAttr->length())", 1);
    vPoint[p].avAttr[attrType].remove(index);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Triangles: creation, deletion, corners and edges

unsigned GxWingedTriangleMesh::triangleCreate(const int aVertexIndexCC[3], const GxVec3f aavAttr[3][3], int& t) {
    static const char* const kMethod = "TriangleCreate";
    t = -1;
    if (aVertexIndexCC == nullptr) return fail(kMethod, "aVertexIndexCC != NULL", 5);
    if (aavAttr == nullptr) return fail(kMethod, "aavAttr != NULL", 5);
    for (int i = 0; i < 3; ++i)
        if (aVertexIndexCC[i] < 0 || aVertexIndexCC[i] >= vPoint.length())
            return fail(kMethod, "(aVertexIndexCC[i] >= 0) && (aVertexIndexCC[i] < vPoint.length())", 1);
    if (aVertexIndexCC[0] == aVertexIndexCC[1] || aVertexIndexCC[1] == aVertexIndexCC[2] ||
        aVertexIndexCC[0] == aVertexIndexCC[2])
        return fail(kMethod, "three distinct vertices", 1);

    int attrIndex[kAttrTypes][3];
    for (int a = 0; a < kAttrTypes; ++a) {
        for (int i = 0; i < 3; ++i) {
            attrIndex[a][i] = -1;
            if (isBound(a) && !pointAddAttr(aVertexIndexCC[i], a, &aavAttr[a][i], attrIndex[a][i])) return GxErrorState::passOn();
        }
    }

    // Reserve everything first so that nothing below can fail half way.
    if (vVertex.length() < vPoint.length() && !vVertex.setLength(vPoint.length())) return GxErrorState::passOn();
    if (!vTriangle.preallocate(vTriangle.length() + 1) || !vEdge.preallocate(vEdge.length() + 3)) return GxErrorState::passOn();
    for (int i = 0; i < 3; ++i) {
        GxLinkedList<int>& list = vVertex[aVertexIndexCC[i]].edgeList;
        if (!list.preallocate(list.length() + 2)) return GxErrorState::passOn();
    }
    if (m_geoInfoActive && !vTriangleGeoInfo.setLength(vTriangle.length() + 1)) return GxErrorState::passOn();

    t = vTriangle.length();
    vTriangle.append(GxWTMTriangle());
    int sideEdge[3];
    for (int i = 0; i < 3; ++i) {
        const int vs = aVertexIndexCC[i];
        const int ve = aVertexIndexCC[(i + 1) % 3];
        int e = -1, side = 0;
        for (int id : vVertex[vs].edgeList) {
            const GxWTMEdge& edge = vEdge[id];
            if (edge.aVertexIndex[0] == vs && edge.aVertexIndex[1] == ve && edge.aLeftTriangleIndex[0] == -1) {
                e = id;
                side = 0;
                break;
            }
            if (edge.aVertexIndex[1] == vs && edge.aVertexIndex[0] == ve && edge.aLeftTriangleIndex[1] == -1) {
                e = id;
                side = 1;
                break;
            }
        }
        if (e == -1) edgeCreate(vs, ve, e);  // storage reserved above
        GxWTMEdge& edge = vEdge[e];
        edge.aLeftTriangleIndex[side] = t;
        for (int a = 0; a < kAttrTypes; ++a) {
            if (!isBound(a)) continue;
            edge.aLeftAttrIndex[a][side][0] = static_cast<GxWTMAttrIndex>(attrIndex[a][i]);
            edge.aLeftAttrIndex[a][side][1] = static_cast<GxWTMAttrIndex>(attrIndex[a][(i + 1) % 3]);
        }
        sideEdge[i] = e;
    }
    vTriangle[t].anEdgeIndex = sideEdge[2];
    ++nExistingTriangle;
    if (m_geoInfoActive && !triangleUpdateBBox(t)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::triangleDelete(int t) {
    static const char* const kMethod = "TriangleDelete";
    if (t < 0 || t >= vTriangle.length())
        return fail(kMethod, "(triangleIndex >= 0) && (triangleIndex < vTriangle.length())", 1);
    if (!vTriangle[t].isLive()) return fail(kMethod, "vTriangle[triangleIndex].anEdgeIndex != -1", 5);
    int edges[3];
    if (!triangleAllEdges(t, edges)) return GxErrorState::passOn();
    for (int e : edges) {
        GxWTMEdge& edge = vEdge[e];
        if (edge.aLeftTriangleIndex[0] == t) edge.aLeftTriangleIndex[0] = -1;
        if (edge.aLeftTriangleIndex[1] == t) edge.aLeftTriangleIndex[1] = -1;
    }
    vTriangle[t].anEdgeIndex = -1;
    if (m_geoInfoActive && t < vTriangleGeoInfo.length() && vTriangleGeoInfo[t].bboxId != -1) {
        if (!bboxSorter.deleteBBox(vTriangleGeoInfo[t].bboxId)) return GxErrorState::passOn();
        vTriangleGeoInfo[t].bboxId = -1;
    }
    --nExistingTriangle;
    return 1;
}

int GxWingedTriangleMesh::otherEdgeAt(int v, int t, int notEdge) const {
    for (int id : vVertex[v].edgeList)
        if (id != notEdge && vEdge[id].hasTriangle(t)) return id;
    return -1;
}

unsigned GxWingedTriangleMesh::triangleAllVerticesCC(int t, int aVertexIndexCC[3]) {
    static const char* const kMethod = "TriangleAllVerticesCC";
    if (aVertexIndexCC == nullptr) return fail(kMethod, "aVertexIndexCC != NULL", 5);
    if (!checkTriangle(t, kMethod)) return 0;
    const int e = vTriangle[t].anEdgeIndex;
    const GxWTMEdge& edge = vEdge[e];
    if (edge.aLeftTriangleIndex[0] == t) {
        aVertexIndexCC[0] = edge.aVertexIndex[0];
        aVertexIndexCC[1] = edge.aVertexIndex[1];
    } else if (edge.aLeftTriangleIndex[1] == t) {
        aVertexIndexCC[0] = edge.aVertexIndex[1];
        aVertexIndexCC[1] = edge.aVertexIndex[0];
    } else {
        return fail(kMethod, "found", 5);
    }
    const int other = otherEdgeAt(aVertexIndexCC[0], t, e);
    if (other == -1) return fail(kMethod, "found", 5);
    aVertexIndexCC[2] = vEdge[other].otherVertex(aVertexIndexCC[0]);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleAllEdges(int t, int aEdgeIndex[3]) {
    static const char* const kMethod = "TriangleAllEdges";
    if (aEdgeIndex == nullptr) return fail(kMethod, "aEdgeIndex != NULL", 5);
    if (!checkTriangle(t, kMethod)) return 0;
    const int e = vTriangle[t].anEdgeIndex;
    aEdgeIndex[0] = e;
    aEdgeIndex[1] = otherEdgeAt(vEdge[e].aVertexIndex[0], t, e);
    aEdgeIndex[2] = otherEdgeAt(vEdge[e].aVertexIndex[1], t, e);
    if (aEdgeIndex[1] == -1 || aEdgeIndex[2] == -1) return fail(kMethod, "edgeFound", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleAllDirectTriangles(int t, int aTriangleIndex[3]) {
    if (aTriangleIndex == nullptr) return fail("TriangleAllDirectTriangles", "aTriangleIndex != NULL", 5);
    int edges[3];
    if (!triangleAllEdges(t, edges)) return GxErrorState::passOn();
    for (int k = 0; k < 3; ++k)
        if (!edgeOtherTriangleIndex(edges[k], t, aTriangleIndex[k])) return GxErrorState::passOn();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Triangles: attributes

unsigned GxWingedTriangleMesh::triangleAllAttrCC(int t, GxVec3f aavAttrCC[3][3]) {
    static const char* const kMethod = "TriangleAllAttrCC";
    if (aavAttrCC == nullptr) return fail(kMethod, "aavAttrCC != NULL", 5);
    if (!anyBound()) return 1;
    int vcc[3], edges[3];
    if (!triangleAllVerticesCC(t, vcc) || !triangleAllEdges(t, edges)) return GxErrorState::passOn();

    // Every corner is seen from its two edges; remember the attribute index each gives.
    int vertices[3] = {-1, -1, -1};
    int nVertices = 0;
    int refs[3] = {0, 0, 0};
    int seen[kAttrTypes][3][2];
    for (int e : edges) {
        const GxWTMEdge& edge = vEdge[e];
        const int side = edge.aLeftTriangleIndex[0] == t ? 0 : 1;
        for (int end = 0; end < 2; ++end) {
            const int v = edge.aVertexIndex[end];
            int i = 0;
            while (i < nVertices && vertices[i] != v) ++i;
            if (i == nVertices) {
                if (!(nVertices <= 2)) return fail(kMethod, "nVertices <= 2", 5);
                vertices[nVertices++] = v;
            }
            if (refs[i] < 2) {
                const int j = edge.attrEnd(side, v);
                for (int a = 0; a < kAttrTypes; ++a) seen[a][i][refs[i]] = edge.aLeftAttrIndex[a][side][j];
            }
            ++refs[i];
        }
    }
    if (nVertices != 3) return fail(kMethod, "nVertices == 3", 5);
    for (int i = 0; i < 3; ++i)
        if (refs[i] != 2) return fail(kMethod, "aNVertexRefs[a][i] == 2", 5);

    const GxVec3f centroid =
        (vPoint[vcc[0]].position + vPoint[vcc[1]].position + vPoint[vcc[2]].position) * (1.0f / 3.0f);
    for (int c = 0; c < 3; ++c) {
        const int i = static_cast<int>(std::find(vertices, vertices + 3, vcc[c]) - vertices);
        if (i == 3) return fail(kMethod, "found", 5);
        const GxWTMPoint& point = vPoint[vcc[c]];
        for (int a = 0; a < kAttrTypes; ++a) {
            if (!isBound(a)) continue;
            const GxWTMPoint::AttrList& list = point.avAttr[a];
            const int i0 = seen[a][i][0], i1 = seen[a][i][1];
            if (i0 < 0 || i1 < 0 || i0 >= list.length() || i1 >= list.length())
                return fail(kMethod, "(attrIndex >= 0) && (attrIndex < pvAttr->length())", 5);
            if (a != GxWTMPoint::ATTR_NORMAL) {
                aavAttrCC[a][c] = list[i0];
                continue;
            }
            GxVec3f n = (list[i0] + list[i1]) * 0.5f;
            if (n.length2() <= kNormalAverageMin2) {
                n = point.position - centroid;
                if (n.length2() <= kNormalAverageMin2) n.set(0.0f, 0.0f, 1.0f);
            }
            n.normalize();
            aavAttrCC[a][c] = n;
        }
    }
    return 1;
}

void GxWingedTriangleMesh::cornerPositions(const int v[3], GxVec3f p[3]) const {
    for (int c = 0; c < 3; ++c) p[c] = vPoint[v[c]].position;
}

unsigned GxWingedTriangleMesh::trianglePointInfoCC(int t, GxVec3f avPositionCC[3], GxVec3f aavAttrCC[3][3]) {
    static const char* const kMethod = "TrianglePointInfoCC";
    if (avPositionCC == nullptr) return fail(kMethod, "avPositionCC != NULL", 5);
    if (aavAttrCC == nullptr) return fail(kMethod, "aavAttrCC != NULL", 5);
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    cornerPositions(vcc, avPositionCC);
    if (!triangleAllAttrCC(t, aavAttrCC)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::triangleSetAttr(int t, int attrType, const GxVec3f avAttr[3]) {
    static const char* const kMethod = "TriangleSetAttr";
    if (avAttr == nullptr) return fail(kMethod, "avAttr != NULL", 5);
    if (attrType < 0 || attrType >= kAttrTypes) return fail(kMethod, "(attrType >= 0) && (attrType <= 2)", 1);
    int vcc[3], edges[3];
    if (!triangleAllVerticesCC(t, vcc) || !triangleAllEdges(t, edges)) return GxErrorState::passOn();
    int index[3];
    for (int c = 0; c < 3; ++c)
        if (!pointAddAttr(vcc[c], attrType, &avAttr[c], index[c])) return GxErrorState::passOn();
    for (int e : edges) {
        GxWTMEdge& edge = vEdge[e];
        const int side = edge.aLeftTriangleIndex[0] == t ? 0 : 1;
        for (int end = 0; end < 2; ++end) {
            const int v = edge.aVertexIndex[end];
            const int c = v == vcc[0] ? 0 : (v == vcc[1] ? 1 : 2);
            edge.aLeftAttrIndex[attrType][side][edge.attrEnd(side, v)] = static_cast<GxWTMAttrIndex>(index[c]);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Normals

unsigned GxWingedTriangleMesh::triangleFlatNormal(int t, GxVec3f& n) {
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    const GxVec3f& a = vPoint[vcc[0]].position;
    const GxVec3f ab = vPoint[vcc[1]].position - a, ac = vPoint[vcc[2]].position - a;
    n = ab.cross(ac);
    if (flatWithin(n, ab, ac, m_epsilon))
        n.set(1.0f, 0.0f, 0.0f);
    else
        n.normalize();
    return 1;
}

int GxWingedTriangleMesh::triangleEdgesAtVertex(int t, int v, int edgesOut[2]) const {
    int count = 0;
    edgesOut[0] = edgesOut[1] = -1;
    for (int id : vVertex[v].edgeList) {
        const GxWTMEdge& edge = vEdge[id];
        int side;
        if (edge.aLeftTriangleIndex[0] == t)
            side = 0;
        else if (edge.aLeftTriangleIndex[1] == t)
            side = 1;
        else
            continue;
        // Side s walks the edge from aVertexIndex[s]: leaving v means it goes to the next corner.
        const int slot = edge.aVertexIndex[side] == v ? 0 : 1;
        if (count < 2) edgesOut[slot] = id;
        ++count;
    }
    return count;
}

unsigned GxWingedTriangleMesh::cornerNormal(int t, int v, GxVec3f& n, unsigned& valid) {
    int edges[2];
    const int count = triangleEdgesAtVertex(t, v, edges);
    if (count > 2) return fail("TriangleGouraudNormalsCC", "i <= 1", 5);
    if (count < 2 || edges[0] == -1 || edges[1] == -1) return fail("TriangleGouraudNormalsCC", "found", 5);
    return edgeVNormal(edges, v, n, valid);
}

unsigned GxWingedTriangleMesh::isFeature(int e, const GxIVec<int>& vEdgeFeature, int& feature) {
    if (vEdgeFeature.length() > 0) {
        feature = vEdgeFeature[e];
        return 1;
    }
    return edgeFeature(e, feature) ? 1 : GxErrorState::passOn();
}

unsigned GxWingedTriangleMesh::gouraudWalk(int t, int v, int firstEdge, int stopEdge, const GxIVec<int>& vEdgeFeature,
                                           const GxVec3f& start, bool startValid, GxVec3f& sum, int& count,
                                           bool& closed) {
    closed = false;
    int current = t;
    int crossing = firstEdge;
    // Each step crosses a different edge of v, so the degree bounds a sound walk.
    for (int steps = vVertex[v].edgeList.length(); steps > 0; --steps) {
        int feature = 0;
        if (!isFeature(crossing, vEdgeFeature, feature)) return 0;
        if (feature) return 1;
        int next = -1;
        if (!edgeOtherTriangleIndex(crossing, current, next)) return GxErrorState::passOn();
        if (next == -1 || next == t) return 1;
        const int nextEdge = otherEdgeAt(v, next, crossing);
        if (nextEdge == -1) return 1;
        GxVec3f n;
        unsigned valid = 0;
        if (!cornerNormal(next, v, n, valid)) return 0;
        if (valid && (!startValid || n.dot(start) > kGouraudMergeCos)) {
            sum += n;
            ++count;
        }
        if (nextEdge == stopEdge) {
            closed = true;
            return 1;
        }
        current = next;
        crossing = nextEdge;
    }
    return 1;
}

unsigned GxWingedTriangleMesh::triangleGouraudNormalsCC(int t, const GxIVec<int>& vEdgeFeature,
                                                        GxVec3f avGouraudNormalCC[3]) {
    static const char* const kMethod = "TriangleGouraudNormalsCC";
    if (!((vEdgeFeature.length() == vEdge.length()) || (vEdgeFeature.length() == 0)))
        return fail(kMethod, "(vEdgeFeature.length() == vEdge.length()) || (vEdgeFeature.length() == 0 )", 1);
    if (avGouraudNormalCC == nullptr) return fail(kMethod, "avGouraudNormalCC != NULL", 5);
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    for (int c = 0; c < 3; ++c) {
        const int v = vcc[c];
        int edges[2];
        const int found = triangleEdgesAtVertex(t, v, edges);
        if (found > 2) return fail(kMethod, "i <= 1", 5);
        if (found < 2 || edges[0] == -1 || edges[1] == -1) return fail(kMethod, "found", 5);
        GxVec3f start;
        unsigned startValid = 0;
        edgeVNormal(edges, v, start, startValid);
        GxVec3f sum = startValid ? start : GxVec3f();
        int count = startValid ? 1 : 0;
        bool closed = false;
        if (!gouraudWalk(t, v, edges[0], edges[1], vEdgeFeature, start, startValid, sum, count, closed))
            return GxErrorState::passOn();
        if (!closed &&
            !gouraudWalk(t, v, edges[1], edges[0], vEdgeFeature, start, startValid, sum, count, closed))
            return GxErrorState::passOn();
        GxVec3f n = count > 0 ? sum * (1.0f / static_cast<float>(count)) : GxVec3f();
        if (count == 0 || n.length2() < m_epsilon * m_epsilon) {
            if (!triangleFlatNormal(t, n)) return GxErrorState::passOn();
        } else {
            n.normalize();
        }
        avGouraudNormalCC[c] = n;
    }
    return 1;
}

unsigned GxWingedTriangleMesh::clearNormals() {
    for (const GxWTMEdge& edge : vEdge)
        if ((edge.aVertexIndex[0] != -1) != (edge.aVertexIndex[1] != -1))
            return fail("ClearNormals", "(pEdge->aVertexIndex[0] != -1) == (pEdge->aVertexIndex[1] != -1)", 5);
    for (GxWTMPoint& p : vPoint) p.avAttr[GxWTMPoint::ATTR_NORMAL].clear();
    for (GxWTMEdge& edge : vEdge) {
        if (!edge.isLive()) continue;
        GxWTMAttrIndex* index = &edge.aLeftAttrIndex[GxWTMPoint::ATTR_NORMAL][0][0];
        std::fill(index, index + 4, static_cast<GxWTMAttrIndex>(-1));
    }
    return 1;
}

unsigned GxWingedTriangleMesh::setFlatNormals() {
    if (!clearNormals()) return GxErrorState::passOn();
    for (int t = 0; t < vTriangle.length(); ++t) {
        if (!vTriangle[t].isLive()) continue;
        GxVec3f n[3];
        if (!triangleFlatNormal(t, n[0])) return GxErrorState::passOn();
        n[1] = n[2] = n[0];
        if (!triangleSetAttr(t, GxWTMPoint::ATTR_NORMAL, n)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::setGouraudNormals() {
    GxIVec<int> vEdgeFeature;
    if (!vEdgeFeature.setLength(vEdge.length())) return GxErrorState::passOn();
    for (int e = 0; e < vEdge.length(); ++e) {
        if (!vEdge[e].isLive()) {
            vEdgeFeature[e] = 1;
            continue;
        }
        if (!edgeFeature(e, vEdgeFeature[e])) return GxErrorState::passOn();
    }
    if (!clearNormals()) return GxErrorState::passOn();
    // Vertex by vertex: each corner gets what triangleGouraudNormalsCC gives it, but the
    // fan of a vertex is gathered once instead of being walked through its edge list from
    // every corner.
    int maxDegree = 0;
    for (const GxWTMVertex& vertex : vVertex) maxDegree = std::max(maxDegree, vertex.edgeList.length());
    if (!m_wedges.preallocate(2 * maxDegree)) return GxErrorState::passOn();
    for (int v = 0; v < vVertex.length(); ++v)
        if (!vertexGouraudNormals(v, vEdgeFeature)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::vertexGouraudNormals(int v, const GxIVec<int>& vEdgeFeature) {
    static const char* const kMethod = "TriangleGouraudNormalsCC";
    const GxLinkedList<int>& edgeList = vVertex[v].edgeList;
    m_wedges.clear();
    for (int id : edgeList) {
        const GxWTMEdge& edge = vEdge[id];
        for (int side = 0; side < 2; ++side) {
            const int t = edge.aLeftTriangleIndex[side];
            if (t == -1) continue;
            int w = 0;
            while (w < m_wedges.length() && m_wedges[w].t != t) ++w;
            if (w == m_wedges.length()) m_wedges.append(Wedge{t, -1, -1, 0, GxVec3f(), 0});  // room reserved
            Wedge& wedge = m_wedges[w];
            if (wedge.edges < 2) (edge.aVertexIndex[side] == v ? wedge.next : wedge.prev) = id;
            ++wedge.edges;
        }
    }
    for (Wedge& wedge : m_wedges) {
        if (wedge.edges > 2) return fail(kMethod, "i <= 1", 5);
        if (wedge.next == -1 || wedge.prev == -1) return fail(kMethod, "found", 5);
        const int edges[2] = {wedge.next, wedge.prev};
        edgeVNormal(edges, v, wedge.n, wedge.valid);
    }
    auto wedgeOf = [this](int t) -> const Wedge* {
        for (const Wedge& w : m_wedges)
            if (w.t == t) return &w;
        return nullptr;
    };
    // The walk of gouraudWalk over the table.
    auto walk = [&](const Wedge& from, int firstEdge, int stopEdge, GxVec3f& sum, int& count, bool& closed) -> unsigned {
        closed = false;
        int current = from.t;
        int crossing = firstEdge;
        for (int steps = edgeList.length(); steps > 0; --steps) {
            if (vEdgeFeature[crossing]) return 1;
            int next = -1;
            if (!edgeOtherTriangleIndex(crossing, current, next)) return GxErrorState::passOn();
            if (next == -1 || next == from.t) return 1;
            const Wedge* w = wedgeOf(next);
            if (w == nullptr) return 1;
            const int nextEdge = w->next == crossing ? w->prev : w->next;
            if (w->valid && (!from.valid || w->n.dot(from.n) > kGouraudMergeCos)) {
                sum += w->n;
                ++count;
            }
            if (nextEdge == stopEdge) {
                closed = true;
                return 1;
            }
            current = next;
            crossing = nextEdge;
        }
        return 1;
    };
    for (const Wedge& wedge : m_wedges) {
        GxVec3f sum = wedge.valid ? wedge.n : GxVec3f();
        int count = wedge.valid ? 1 : 0;
        bool closed = false;
        if (!walk(wedge, wedge.next, wedge.prev, sum, count, closed)) return 0;
        if (!closed && !walk(wedge, wedge.prev, wedge.next, sum, count, closed)) return 0;
        GxVec3f n = count > 0 ? sum * (1.0f / static_cast<float>(count)) : GxVec3f();
        if (count == 0 || n.length2() < m_epsilon * m_epsilon) {
            if (!triangleFlatNormal(wedge.t, n)) return GxErrorState::passOn();
        } else {
            n.normalize();
        }
        int index = -1;
        if (!pointAddAttr(v, GxWTMPoint::ATTR_NORMAL, &n, index)) return GxErrorState::passOn();
        for (int id : {wedge.next, wedge.prev}) {
            GxWTMEdge& edge = vEdge[id];
            const int side = edge.aLeftTriangleIndex[0] == wedge.t ? 0 : 1;
            edge.aLeftAttrIndex[GxWTMPoint::ATTR_NORMAL][side][edge.attrEnd(side, v)] = static_cast<GxWTMAttrIndex>(index);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Shape check and boxes

unsigned GxWingedTriangleMesh::triangleShapeCheck(int t, int& ok) {
    ok = 1;
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    GxVec3f p[3];
    cornerPositions(vcc, p);
    ok = cornersKeepShape(p) ? 1 : 0;
    return 1;
}

bool GxWingedTriangleMesh::cornersKeepShape(const GxVec3f p[3]) const {
    for (int i = 0; i < 3; ++i) {
        const GxVec3f a = p[(i + 1) % 3] - p[i];
        const GxVec3f b = p[(i + 2) % 3] - p[i];
        const float la = a.length(), lb = b.length();
        if (la < m_epsilon || lb < m_epsilon) continue;
        if (a.dot(b) / (la * lb) >= m_minTriangleAngleCos) return false;
    }
    return true;
}

unsigned GxWingedTriangleMesh::triangleAlignedBBox(int t, GxBox3f& box) {
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    box.makeEmpty();
    for (int v : vcc) box.extendBy(vPoint[v].position);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleBBox(int t, GxBox3f& box) {
    if (!triangleAlignedBBox(t, box)) return GxErrorState::passOn();
    const float pad = m_epsilon > 0.0f ? m_epsilon : 1e-30f;
    const GxVec3f d(pad, pad, pad);
    box.setBounds(box.min() - d, box.max() + d);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleSlantedBBox(int t, GxVec3f& origin, GxVec3f axes[3]) {
    if (axes == nullptr) return fail("TriangleSlantedBBox", "axes != NULL", 5);
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    GxVec3f p[3];
    cornerPositions(vcc, p);
    int longest = 0;
    for (int i = 1; i < 3; ++i)
        if ((p[(i + 1) % 3] - p[i]).length2() > (p[(longest + 1) % 3] - p[longest]).length2()) longest = i;
    const GxVec3f x = (p[(longest + 1) % 3] - p[longest]).normalized();
    GxVec3f z = (p[1] - p[0]).cross(p[2] - p[0]);
    if (z.normalize() == 0.0f) {
        // Zero area: any direction perpendicular to the longest side.
        const int k = std::fabs(x[0]) < std::fabs(x[1]) ? (std::fabs(x[0]) < std::fabs(x[2]) ? 0 : 2)
                                                       : (std::fabs(x[1]) < std::fabs(x[2]) ? 1 : 2);
        GxVec3f axis;
        axis[k] = 1.0f;
        z = x.cross(axis).normalized();
    }
    const GxVec3f y = z.cross(x);
    const float pad = m_epsilon > 0.0f ? m_epsilon : 0.0f;
    float lo[2] = {GxLimits::floatMax, GxLimits::floatMax}, hi[2] = {-GxLimits::floatMax, -GxLimits::floatMax};
    for (const GxVec3f& q : p) {
        const float s[2] = {(q - p[0]).dot(x), (q - p[0]).dot(y)};
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], s[k]);
            hi[k] = std::max(hi[k], s[k]);
        }
    }
    origin = p[0] + x * (lo[0] - pad) + y * (lo[1] - pad) - z * pad;
    axes[0] = x * (hi[0] - lo[0] + 2.0f * pad);
    axes[1] = y * (hi[1] - lo[1] + 2.0f * pad);
    axes[2] = z * (2.0f * pad);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleUpdateBBox(int t) {
    if (!m_geoInfoActive) return 1;
    if (t < 0 || t >= vTriangle.length())
        return fail("TriangleUpdateBBox", "(triangleIndex >= 0) && (triangleIndex < vTriangle.length())", 1);
    if (vTriangleGeoInfo.length() <= t && !vTriangleGeoInfo.setLength(vTriangle.length())) return GxErrorState::passOn();
    int& id = vTriangleGeoInfo[t].bboxId;
    if (!vTriangle[t].isLive()) {
        if (id != -1) {
            if (!bboxSorter.deleteBBox(id)) return GxErrorState::passOn();
            id = -1;
        }
        return 1;
    }
    GxBox3f box;
    if (!triangleBBox(t, box)) return GxErrorState::passOn();
    if (id == -1) return bboxSorter.add(box.data(), t, id) ? 1 : GxErrorState::passOn();
    return bboxSorter.update(id, box.data()) ? 1 : GxErrorState::passOn();
}

// ---------------------------------------------------------------------------------------
// Save area

void GxWingedTriangleMesh::saveInit() {
    vSavePointIndex.clear();
    vSaveVertexIndex.clear();
    vSaveEdgeIndex.clear();
    vSaveTriangleIndex.clear();
    vSavePoint.clear();
    vSaveVertex.clear();
    vSaveEdge.clear();
    vSaveTriangle.clear();
}

template <class Rec>
unsigned GxWingedTriangleMesh::saveRecord(int index, const GxVec<Rec>& from, GxIVec<int>& indices,
                                          GxVec<Rec>& records) {
    if (index < 0 || index >= from.length()) return fail("Save", "(index >= 0) && (index < length)", 1);
    for (int i : indices)
        if (i == index) return 1;
    if (!indices.append(index)) return GxErrorState::passOn();
    try {
        if (!records.append(from[index])) {
            indices.removeLast();
            return GxErrorState::passOn();
        }
    } catch (const std::bad_alloc&) {
        indices.removeLast();
        return reportRecordCopyFailure();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::pointSave(int p) { return saveRecord(p, vPoint, vSavePointIndex, vSavePoint); }
unsigned GxWingedTriangleMesh::vertexSave(int v) { return saveRecord(v, vVertex, vSaveVertexIndex, vSaveVertex); }
unsigned GxWingedTriangleMesh::edgeSave(int e) { return saveRecord(e, vEdge, vSaveEdgeIndex, vSaveEdge); }
unsigned GxWingedTriangleMesh::triangleSave(int t) {
    return saveRecord(t, vTriangle, vSaveTriangleIndex, vSaveTriangle);
}

unsigned GxWingedTriangleMesh::saveRestoration() {
    static const char* const kMethod = "SaveRestoration";
    if (vSavePointIndex.length() != vSavePoint.length())
        return fail(kMethod, "vSavePointIndex.length() == vSavePoint.length()", 5);
    if (vSaveVertexIndex.length() != vSaveVertex.length())
        return fail(kMethod, "vSaveVertexIndex.length() == vSaveVertex.length()", 5);
    if (vSaveEdgeIndex.length() != vSaveEdge.length())
        return fail(kMethod, "vSaveEdgeIndex.length() == vSaveEdge.length()", 5);
    if (vSaveTriangleIndex.length() != vSaveTriangle.length())
        return fail(kMethod, "vSaveTriangleIndex.length() == vSaveTriangle.length()", 5);
    try {
        for (int i = 0; i < vSavePointIndex.length(); ++i) vPoint[vSavePointIndex[i]] = vSavePoint[i];
        for (int i = 0; i < vSaveVertexIndex.length(); ++i) vVertex[vSaveVertexIndex[i]] = vSaveVertex[i];
    } catch (const std::bad_alloc&) {
        return reportRecordCopyFailure();
    }
    for (int i = 0; i < vSaveEdgeIndex.length(); ++i) vEdge[vSaveEdgeIndex[i]] = vSaveEdge[i];
    for (int i = 0; i < vSaveTriangleIndex.length(); ++i) {
        GxWTMTriangle& tri = vTriangle[vSaveTriangleIndex[i]];
        nExistingTriangle += static_cast<int>(vSaveTriangle[i].isLive()) - static_cast<int>(tri.isLive());
        tri = vSaveTriangle[i];
    }
    if (!m_geoInfoActive) return 1;
    // Restored triangles, and every triangle around a restored vertex, may have moved.
    for (int t : vSaveTriangleIndex)
        if (!triangleUpdateBBox(t)) return GxErrorState::passOn();
    for (int v : vSaveVertexIndex)
        for (int id : vVertex[v].edgeList)
            for (int t : vEdge[id].aLeftTriangleIndex)
                if (t != -1 && !triangleUpdateBBox(t)) return GxErrorState::passOn();
    return 1;
}
