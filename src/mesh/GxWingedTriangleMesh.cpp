/*
 * Keeps a triangle mesh as parallel id-indexed tables: points with positions, vertices with their
 * edge lists, edges with the triangle on each side, and triangles known by one edge; attribute
 * tables run beside the point and edge tables only for stored types. A triangle is added by
 * taking, per corner pair, an edge whose matching side is empty or a new one, and writing its id
 * and attribute indices onto that side. Deleting an edge or triangle only marks its record dead,
 * so ids stay stable. Between _beginOpenSides and _endOpenSides, addTriangle may index open sides.
 * Save methods copy records that saveRestoration writes back.
 */
#include "mesh/GxWingedTriangleMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "toolkit/GxErrorState.h"

// The import creates each edge for the triangle walking it from its first vertex to its
// second (side 0), so the one side an import edge has free is side 1, for a triangle walking
// the other way; edges are made in id order, which is also their order in the vertices'
// edge lists, so the front of a queue is the edge the full scan would find first.
struct GxWingedTriangleMesh::OpenSides {
    // A first-in first-out list of edges threaded through `next`. Head and tail are -1 only before
    // the first push, because popFront erases a queue once it runs empty.
    struct Queue {
        int head = -1, tail = -1;
    };
    // Keyed by the walk (from, to) of a triangle that would fill an edge's open side 1, which is
    // the edge's end vertex followed by its start vertex.
    std::unordered_map<std::uint64_t, Queue> queues;
    std::vector<int> next;  // per edge: the next edge of its queue

    // Packs from into the high 32 bits and to into the low 32. Casting through uint32_t first
    // keeps a negative id from sign-extending over the other half. Example: from 3, to 5 gives
    // 0x0000000300000005.
    static std::uint64_t key(int from, int to) {
        return (std::uint64_t(std::uint32_t(from)) << 32) | std::uint32_t(to);
    }
    // Returns the oldest queued edge for the walk, or -1 when no queue exists for it.
    int front(int from, int to) const {
        const auto it = queues.find(key(from, to));
        return it == queues.end() ? -1 : it->second.head;
    }
    // Expects a queue for the pair to exist. It moves head past the front edge and erases the
    // queue once empty, so front then reports -1 and a later push starts a fresh queue.
    void popFront(int from, int to) {
        const auto it = queues.find(key(from, to));
        const int head = it->second.head;
        it->second.head = next[std::size_t(head)];
        if (it->second.head == -1) queues.erase(it);
    }
    // False when memory runs out (the index is then given up).
    bool push(int from, int to, int e) noexcept {
        try {
            // Grows next to cover id e, filling new slots with -1. The resize and the map insert
            // are the steps that can throw std::bad_alloc, which the catch turns into a false
            // return.
            if (next.size() <= std::size_t(e)) next.resize(std::size_t(e) + 1, -1);
            next[std::size_t(e)] = -1;
            // operator[] creates an empty queue, head and tail -1, for a new pair. An empty queue
            // takes e as its head; otherwise e is linked after the old tail.
            Queue& q = queues[key(from, to)];
            if (q.tail == -1)
                q.head = e;
            else
                next[std::size_t(q.tail)] = e;
            q.tail = e;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
};

namespace {

// Degrees to radians (pi / 180), used by the angle setters.
constexpr double kDegToRad = 0.017453292519943295;

// Inclusive per-axis test: each of the three components may differ by at most tol, so the region
// is a box around a rather than a sphere. Example with tol 0.01: (1, 2, 3) and (1.005, 1.995, 3)
// match, while (1, 2, 3.02) does not.
bool withinTolerance(const GxVec3f& a, const GxVec3f& b, float tol) {
    return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol &&
           std::fabs(a[2] - b[2]) <= tol;
}

}  // namespace

const GxWTMPoint::AttrList GxWingedTriangleMesh::kNoPointAttr{};
const GxWTMEdgeAttr GxWingedTriangleMesh::kNoEdgeAttr{};

// ---------------------------------------------------------------------------------------
// Construction, copies, settings

GxWingedTriangleMesh::GxWingedTriangleMesh() { reset(); }

// Delegates to the default constructor so that reset() sets the default angles first. A failed
// copyFrom leaves this mesh cleared with those defaults, and its status stays in GxErrorState
// because a constructor cannot return it.
GxWingedTriangleMesh::GxWingedTriangleMesh(const GxWingedTriangleMesh& o) : GxWingedTriangleMesh() {
    copyFrom(o);
}

GxWingedTriangleMesh::~GxWingedTriangleMesh() = default;

// The self-check matters because copyFrom starts with clear(), which would otherwise empty the
// source before it is read.
GxWingedTriangleMesh& GxWingedTriangleMesh::operator=(const GxWingedTriangleMesh& o) {
    if (this != &o) copyFrom(o);
    return *this;
}

// Clears first so every table is copied into an empty one, and clears again on any failure, so the
// result is either a full copy or an empty mesh. Plain settings are copied only after all tables
// succeed. Caches that clear() empties, such as the point box, scratch lists, fan tables and save
// area, are not copied and start empty.
unsigned GxWingedTriangleMesh::copyFrom(const GxWingedTriangleMesh& o) {
    clear();
    try {
        if (!vPoint.copyFrom(o.vPoint) || !vVertex.copyFrom(o.vVertex) ||
            !vEdge.copyFrom(o.vEdge) || !vTriangle.copyFrom(o.vTriangle) ||
            !vPartTrianglesStartIndex.copyFrom(o.vPartTrianglesStartIndex) ||
            !vPartEdgesStartIndex.copyFrom(o.vPartEdgesStartIndex) ||
            !vTriangleGeoInfo.copyFrom(o.vTriangleGeoInfo) || !bboxSorter.init(o.bboxSorter)) {
            clear();
            return GxErrorState::passOn();
        }
        // Each type's stored flag is copied right after its two tables, so tables and flag stay in
        // step in the copy.
        for (int a = 0; a < kAttrTypes; ++a) {
            if (!vPointAttr[a].copyFrom(o.vPointAttr[a]) ||
                !vEdgeAttr[a].copyFrom(o.vEdgeAttr[a])) {
                clear();
                return GxErrorState::passOn();
            }
            m_attrStored[a] = o.m_attrStored[a];
        }
    } catch (const std::bad_alloc&) {
        // Element copies that allocate, such as attribute lists, vertex edge lists and
        // intersection lists, may throw std::bad_alloc instead of returning false. That case is
        // reported here with code 20.
        clear();
        return GxErrorState::fail("GxWtm", "operator=", "Allocation failed: record copy", 20);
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
    m_minTriangleAngleSin2 = o.m_minTriangleAngleSin2;
    m_minTriangleAngleCos2 = o.m_minTriangleAngleCos2;
    return 1;
}

// Compares records, attribute tables and flags, bindings, part lists and the angle settings in
// degrees. The cosines are derived from the degrees and so are skipped. Triangle geometry info,
// the box sorter, m_geoInfoActive and the caches are not compared, so meshes that differ only
// there compare equal.
bool GxWingedTriangleMesh::operator==(const GxWingedTriangleMesh& o) const {
    for (int a = 0; a < kAttrTypes; ++a)
        if (m_attrStored[a] != o.m_attrStored[a] || vPointAttr[a] != o.vPointAttr[a] ||
            vEdgeAttr[a] != o.vEdgeAttr[a])
            return false;
    return vPoint == o.vPoint && vVertex == o.vVertex && vEdge == o.vEdge &&
           vTriangle == o.vTriangle && m_epsilon == o.m_epsilon &&
           std::equal(m_aBinding, m_aBinding + kAttrTypes, o.m_aBinding) &&
           nExistingTriangle == o.nExistingTriangle &&
           vPartTrianglesStartIndex == o.vPartTrianglesStartIndex &&
           vPartEdgesStartIndex == o.vPartEdgesStartIndex &&
           currExportedPartIndex == o.currExportedPartIndex &&
           m_selfIntersectCheck == o.m_selfIntersectCheck && m_creaseAngle == o.m_creaseAngle &&
           m_maxStraightAngle == o.m_maxStraightAngle && m_minTriangleAngle == o.m_minTriangleAngle;
}

// Frees every record table, attribute table, part list, save area and cache, and resets the
// counters. The self-intersection flag and the three angle settings are left as they are; reset()
// and copyFrom set those.
void GxWingedTriangleMesh::clear() {
    vPoint.freeAll();
    vVertex.freeAll();
    vEdge.freeAll();
    vTriangle.freeAll();
    for (int a = 0; a < kAttrTypes; ++a) {
        vPointAttr[a].freeAll();
        vEdgeAttr[a].freeAll();
        m_attrStored[a] = false;
    }
    m_epsilon = -1.0f;
    m_pointBox.makeEmpty();
    m_pointsBoxed = 0;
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
    m_vertexStamp.freeAll();
    m_stamp = 0;
    m_fanTable.freeAll();
    m_fanOrdered.freeAll();
    m_fanRank.freeAll();
    m_fanNormal.freeAll();
    m_fanNormalValid.freeAll();
}

// clear() plus the default settings: the self-intersection check off and the default crease,
// straight and minimum triangle angles.
void GxWingedTriangleMesh::reset() {
    clear();
    m_selfIntersectCheck = 0;
    setCreaseAngle(kDefaultCreaseAngle);
    setMaxStraightAngle(kDefaultMaxStraightAngle);
    setMinTriangleAngle(kDefaultMinTriangleAngle);
}

// Refused once vPartTrianglesStartIndex holds any entry. The three bindings are written first,
// then each bound type gets its tables through storeAttrType. A type whose binding is cleared
// keeps any tables it already has.
unsigned GxWingedTriangleMesh::setBindings(unsigned normal, unsigned texCoord, unsigned color) {
    if (vPartTrianglesStartIndex.length() > 0)
        return GxErrorState::fail("GxWtm", "setBindings",
                                  "(vPartTrianglesStartIndex.length() <= 0)", 5);
    m_aBinding[GxWTMPoint::ATTR_NORMAL] = normal;
    m_aBinding[GxWTMPoint::ATTR_TEXCOORD] = texCoord;
    m_aBinding[GxWTMPoint::ATTR_COLOR] = color;
    for (int a = 0; a < kAttrTypes; ++a)
        if (isBound(a) && !storeAttrType(a)) return GxErrorState::passOn();
    return 1;
}

// Idempotent. It sizes the type's point and edge tables to the current record counts so entry i
// belongs to record i. If either sizing fails, both are freed and the flag stays false, so a type
// is stored fully or not at all.
unsigned GxWingedTriangleMesh::storeAttrType(int attrType) {
    if (m_attrStored[attrType]) return 1;
    if (!vPointAttr[attrType].setLength(vPoint.length()) ||
        !vEdgeAttr[attrType].setLength(vEdge.length())) {
        vPointAttr[attrType].freeAll();
        vEdgeAttr[attrType].freeAll();
        return GxErrorState::passOn();
    }
    m_attrStored[attrType] = true;
    return 1;
}

unsigned GxWingedTriangleMesh::appendPoints(int n) {
    // Room first, so that a failure leaves the records and tables at one length.
    const int base = vPoint.length();
    if (!vPoint.preallocate(base + n)) return GxErrorState::passOn();
    for (int a = 0; a < kAttrTypes; ++a)
        if (m_attrStored[a] && !vPointAttr[a].preallocate(base + n)) return GxErrorState::passOn();
    // Only points and their attribute tables grow here. vVertex catches up lazily, as addTriangle
    // and edgeCreate extend it to cover the vertices they use.
    vPoint.setLength(base + n);
    for (int a = 0; a < kAttrTypes; ++a)
        if (m_attrStored[a]) vPointAttr[a].setLength(base + n);
    return 1;
}

void GxWingedTriangleMesh::bindings(unsigned& normal, unsigned& texCoord, unsigned& color) const {
    normal = m_aBinding[GxWTMPoint::ATTR_NORMAL];
    texCoord = m_aBinding[GxWTMPoint::ATTR_TEXCOORD];
    color = m_aBinding[GxWTMPoint::ATTR_COLOR];
}

namespace {
// Shared by the three angle setters. The test is written negated so that NaN, which fails every
// comparison, is rejected along with values outside 0 to 180 degrees; on failure neither stored
// value changes. Example: 60 stores 60 and cos 0.5.
unsigned setAngle(float angle, float& stored, float& storedCos, const char* method) {
    if (!((angle >= 0.0f) && (angle <= 180.0f)))
        return GxErrorState::fail("GxWtm", method, "(angle >= 0.0f) && (angle <= 180.0f)", 1);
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

// After the common check, it also keeps sin² and cos² in double precision. Example: 30 degrees
// gives sin² 0.25 and cos² 0.75, up to rounding. An invalid angle changes nothing, because the
// early return comes before them.
unsigned GxWingedTriangleMesh::setMinTriangleAngle(float angle) {
    if (!setAngle(angle, m_minTriangleAngle, m_minTriangleAngleCos, "SetMinTriangleAngle"))
        return GxErrorState::passOn();
    const double s = std::sin(angle * kDegToRad), c = std::cos(angle * kDegToRad);
    m_minTriangleAngleSin2 = s * s;
    m_minTriangleAngleCos2 = c * c;
    return 1;
}

unsigned GxWingedTriangleMesh::setSelfIntersectCheck(unsigned on) {
    // Only stores the flag; nothing is built or dropped here.
    m_selfIntersectCheck = on;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Checks shared by the accessors

unsigned GxWingedTriangleMesh::checkTriangle(int t, const char* method) const {
    // Range is checked first (code 1), then liveness (code 5), since a deleted triangle has
    // anEdgeIndex -1.
    if (t < 0 || t >= vTriangle.length())
        return GxErrorState::fail(
            "GxWtm", method, "(triangleIndex >= 0) && (triangleIndex < vTriangle.length())", 1);
    if (!vTriangle[t].isLive())
        return GxErrorState::fail("GxWtm", method, "vTriangle[triangleIndex].anEdgeIndex != -1", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeIndexError(const char* method) {
    return GxErrorState::fail("GxWtm", method, "(edgeIndex >= 0) && (edgeIndex < vEdge.length())",
                              1);
}

// ---------------------------------------------------------------------------------------
// Edges

unsigned GxWingedTriangleMesh::edgeCreate(int vStart, int vEnd, int& e) {
    // The output is set to -1 before any check, so every failure leaves it at -1. No test for an
    // existing edge between the pair is made: repeated calls give parallel edges, which
    // edgeMultiplicity counts. The vertex table is extended to the higher end, not checked against
    // vPoint.
    e = -1;
    if (vStart < 0 || vEnd < 0 || vStart == vEnd)
        return GxErrorState::fail("GxWtm", "EdgeCreate",
                                  "(vStart >= 0) && (vEnd >= 0) && (vStart != vEnd)", 1);
    const int needed = std::max(vStart, vEnd) + 1;
    if (vVertex.length() < needed && !vVertex.setLength(needed)) return GxErrorState::passOn();
    // The list references are taken only after vVertex has grown, since growing may move its
    // records.
    GxLinkedList<int>& startList = vVertex[vStart].edgeList;
    GxLinkedList<int>& endList = vVertex[vEnd].edgeList;
    // All room is reserved before appendEdge, so the edge table, both edge lists and the stored
    // attribute tables grow together or not at all.
    if (!vEdge.preallocate(vEdge.length() + 1) || !startList.preallocate(startList.length() + 1) ||
        !endList.preallocate(endList.length() + 1))
        return GxErrorState::passOn();
    for (int a = 0; a < kAttrTypes; ++a)
        if (m_attrStored[a] && !vEdgeAttr[a].preallocate(vEdge.length() + 1))
            return GxErrorState::passOn();
    e = appendEdge(vStart, vEnd);
    return 1;
}

// Expects the room its callers reserved. The new edge has both sides empty and every stored
// attribute at -1. It goes to the tail of both end vertices' lists.
int GxWingedTriangleMesh::appendEdge(int vStart, int vEnd) {
    GxWTMEdge edge;
    edge.aVertexIndex[0] = vStart;
    edge.aVertexIndex[1] = vEnd;
    const int e = vEdge.length();
    vEdge.append(edge);
    for (int a = 0; a < kAttrTypes; ++a)
        if (m_attrStored[a]) vEdgeAttr[a].append(GxWTMEdgeAttr());
    vVertex[vStart].edgeList.append(e);
    vVertex[vEnd].edgeList.append(e);
    return e;
}

// Unlinks the edge from both end vertices' lists and marks it dead, with both vertex indices -1.
// The record, its side triangle ids and its attribute entries stay, so edge ids remain stable. An
// edge already dead, or missing from either list, fails with "found" and leaves the lists
// unchanged.
unsigned GxWingedTriangleMesh::edgeDelete(int e) {
    if (!checkEdge(e, "EdgeDelete")) return GxErrorState::passOn();
    GxWTMEdge& edge = vEdge[e];
    if (!edge.isLive()) return GxErrorState::fail("GxWtm", "EdgeDelete", "found", 5);
    GxLinkedList<int>& a = vVertex[edge.aVertexIndex[0]].edgeList;
    GxLinkedList<int>& b = vVertex[edge.aVertexIndex[1]].edgeList;
    const int ia = a.find(e);
    const int ib = b.find(e);
    if (ia < 0 || ib < 0) return GxErrorState::fail("GxWtm", "EdgeDelete", "found", 5);
    a.remove(ia);
    b.remove(ib);
    edge.aVertexIndex[0] = edge.aVertexIndex[1] = -1;
    return 1;
}

// Collects every edge joining vStart and vEnd, in vStart's list order. A vStart past the vertex
// table never had edges, so it gives an empty list and success. vEnd is not range-checked; an
// unknown one simply matches nothing.
unsigned GxWingedTriangleMesh::edgeTest(int vStart, int vEnd, GxIVec<int>& edges) {
    edges.clear();
    if (vStart < 0) return GxErrorState::fail("GxWtm", "EdgeTest", "vStartIndex >= 0", 1);
    if (vStart >= vVertex.length()) return 1;
    for (int id : vVertex[vStart].edgeList)
        if (vEdge[id].otherVertex(vStart) == vEnd && !edges.append(id))
            return GxErrorState::passOn();
    return 1;
}

// Finds the first edge joining the pair with t on either side. When none exists, or vStart is out
// of range, e stays -1 and the failure code is 5.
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
    return GxErrorState::fail("GxWtm", "EdgeTest", "found", 5);
}

// v must be an end of the edge: otherVertex returns aVertexIndex[0] for any v that is not, so a
// wrong v yields that start vertex rather than an error.
unsigned GxWingedTriangleMesh::edgeOtherVertexIndex(int e, int v, int& o) {
    if (!checkEdge(e, "EdgeOtherVertexIndex")) return GxErrorState::passOn();
    o = vEdge[e].otherVertex(v);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeOtherTriangleIndex(int e, int t, int& o) {
    if (!checkEdge(e, "EdgeOtherTriangleIndex")) return GxErrorState::passOn();
    const GxWTMEdge& edge = vEdge[e];
    // Takes side 1 when t is on side 0, and side 0 otherwise. So a border yields -1 with success,
    // and a t on neither side yields side 0's triangle; only a result equal to t fails. Example:
    // sides {4, -1} with t 4 give -1.
    o = edge.aLeftTriangleIndex[0] == t ? edge.aLeftTriangleIndex[1] : edge.aLeftTriangleIndex[0];
    if (o == t)
        return GxErrorState::fail("GxWtm", "EdgeOtherTriangleIndex",
                                  "otherTriangleIndex != oneTriangleIndex", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeLeftIndex(int e, int t, int& side) {
    if (!checkEdge(e, "EdgeLeftIndex")) return GxErrorState::passOn();
    const GxWTMEdge& edge = vEdge[e];
    // Side 0 is tried first, so a triangle on both sides reports 0. A triangle on neither side
    // fails with code 6.
    if (edge.aLeftTriangleIndex[0] == t)
        side = 0;
    else if (edge.aLeftTriangleIndex[1] == t)
        side = 1;
    else
        return GxErrorState::fail("GxWtm", "EdgeLeftIndex", "Couldn't find triangle at edge", 6);
    return 1;
}

unsigned GxWingedTriangleMesh::edgeBorder(int e, int& isBorder) {
    if (!checkEdge(e, "EdgeBorder")) return GxErrorState::passOn();
    const GxWTMEdge& edge = vEdge[e];
    // Liveness is not checked here, so a dead edge whose sides hold -1 reads as a border edge.
    isBorder = (edge.aLeftTriangleIndex[0] == -1 || edge.aLeftTriangleIndex[1] == -1) ? 1 : 0;
    return 1;
}

unsigned GxWingedTriangleMesh::edgeLength2(int e, float& length2) {
    // Squared length of end minus start, leaving any square root to the caller. A dead edge fails
    // with code 5 before its -1 indices reach vPoint.
    if (!checkEdge(e, "EdgeLength2")) return GxErrorState::passOn();
    const GxWTMEdge& edge = vEdge[e];
    if (!edge.isLive())
        return GxErrorState::fail("GxWtm", "EdgeLength2", "vEdge[edgeIndex].aVertexIndex[0] != -1",
                                  5);
    length2 =
        (vPoint[edge.aVertexIndex[1]].position - vPoint[edge.aVertexIndex[0]].position).length2();
    return 1;
}

// Counts the edges joining the same two vertices, this one included, and stops once the count
// reaches limit, so with limit 2 a result of 2 means at least two. A limit of 0 or below never
// stops the count. A dead edge counts 0 and fails.
unsigned GxWingedTriangleMesh::edgeMultiplicity(int e, int& multiplicity, int limit) {
    multiplicity = 0;
    if (!checkEdge(e, "EdgeMultiplicity")) return GxErrorState::passOn();
    const GxWTMEdge& edge = vEdge[e];
    if (edge.isLive()) {
        // Every edge joining the two vertices is in both lists; the start's list suffices.
        const int a = edge.aVertexIndex[0], b = edge.aVertexIndex[1];
        for (int id : vVertex[a].edgeList)
            if (vEdge[id].otherVertex(a) == b && ++multiplicity == limit) break;
    }
    if (multiplicity < 1)
        return GxErrorState::fail("GxWtm", "EdgeMultiplicity", "multiplicity >= 1", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::numValidEdges(int& n) const {
    n = 0;
    // Counts edges with both vertex indices set, in one pass over the table.
    for (const GxWTMEdge& e : vEdge)
        if (e.aVertexIndex[0] >= 0 && e.aVertexIndex[1] >= 0) ++n;
    return 1;
}

unsigned GxWingedTriangleMesh::numBorderEdges(int& n) const {
    n = 0;
    // A live edge with at least one empty side counts, so a live edge left with no triangle counts
    // too.
    for (const GxWTMEdge& e : vEdge)
        if (e.aVertexIndex[0] >= 0 && e.aVertexIndex[1] >= 0 &&
            (e.aLeftTriangleIndex[0] == -1 || e.aLeftTriangleIndex[1] == -1))
            ++n;
    return 1;
}

// Counts vertex pairs joined by more than one live edge; the cost is the sum of the start-vertex
// degrees. Example: edges 10 (2 to 7) and 11 (7 to 2), both listed in creation order, add 1,
// counted at edge 10.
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
    // Gathers the distinct triangles on either side of v's edges, in order of first appearance,
    // skipping empty sides. The find before each append makes the cost quadratic in the number
    // found.
    triangles.clear();
    if (v < 0 || v >= vVertex.length())
        return GxErrorState::fail("GxWtm", "VertexAllTriangles",
                                  "(v >= 0) && (v < vVertex.length())", 1);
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
    if (v < 0 || v >= vVertex.length())
        return GxErrorState::fail("GxWtm", "VertexAllVertices",
                                  "(v >= 0) && (v < vVertex.length())", 1);
    // One entry per incident edge, so a neighbour joined by several edges appears once for each;
    // the list is not deduplicated.
    for (int id : vVertex[v].edgeList)
        if (!vertices.append(vEdge[id].otherVertex(v))) return GxErrorState::passOn();
    return 1;
}

// Moves every edge of remove onto keep. Each edge's end and the attribute indices at that end are
// re-pointed to keep, then the edge joins keep's list, and remove's list is emptied at the end. An
// edge already joining the two would become a loop, so that case is refused before anything
// changes. Remove's point record and attribute values stay.
unsigned GxWingedTriangleMesh::vertexMelt(int keep, int remove) {
    static const char* const kMethod = "VertexMelt";
    if (keep < 0 || remove < 0 || keep >= vVertex.length() || remove >= vVertex.length())
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(keep >= 0) && (remove >= 0) && (keep < vVertex.length()) && "
                                  "(remove < vVertex.length())",
                                  1);
    if (keep == remove) return 1;
    GxLinkedList<int>& removed = vVertex[remove].edgeList;
    GxLinkedList<int>& kept = vVertex[keep].edgeList;
    for (int id : removed)
        if (vEdge[id].otherVertex(remove) == keep)
            return GxErrorState::fail("GxWtm", kMethod,
                                      "(pEdge->aVertexIndex[0] != pEdge->aVertexIndex[1])", 5);
    // Reserving keep's list up front lets the appends in the loop go without failure checks.
    if (!kept.preallocate(kept.length() + removed.length())) return GxErrorState::passOn();

    for (int id : removed) {
        GxWTMEdge& edge = vEdge[id];
        for (int side = 0; side < 2; ++side) {
            // The j of the corner at the removed end on this side. Example: for an edge from 7 to
            // 9 with remove 7, side 0 uses j 0 and side 1 uses j 1.
            const int j = edge.attrEnd(side, remove);
            for (int a = 0; a < kAttrTypes; ++a) {
                if (!m_attrStored[a]) continue;
                GxWTMAttrIndex& index = mutableEdgeAttr(id, a)[side][j];
                if (index == -1) continue;
                const GxVec3f value = pointAttrs(remove, a)[index];
                int added = -1;
                // pointAddAttr returns an existing index when keep already holds a value within
                // kAttrTolerance, so corners that agree share one entry after the melt.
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

// Sets index to the entry of p's list that lies within kAttrTolerance of *attr on each axis, or
// appends *attr as a new entry. The type's tables are created on first use even for an unbound
// type. The cap of kMaxAttrValues keeps every index inside the 16-bit GxWTMAttrIndex.
unsigned GxWingedTriangleMesh::pointAddAttr(int p, int attrType, const GxVec3f* attr, int& index) {
    static const char* const kMethod = "PointAddAttr";
    index = -1;
    if (attr == nullptr) return GxErrorState::fail("GxWtm", kMethod, "pvAttr != NULL", 5);
    if (p < 0 || p >= vPoint.length())
        return GxErrorState::fail("GxWtm", kMethod, "(p >= 0) && (p < vPoint.length())", 1);
    if (attrType < 0 || attrType >= kAttrTypes)
        return GxErrorState::fail("GxWtm", kMethod, "(attrType >= 0) && (attrType <= 2)", 1);
    if (!storeAttrType(attrType)) return GxErrorState::passOn();
    GxWTMPoint::AttrList& list = mutablePointAttrs(p, attrType);
    for (int i = 0; i < list.length(); ++i) {
        if (withinTolerance(list[i], *attr, kAttrTolerance)) {
            index = i;
            return 1;
        }
    }
    if (list.length() >= GxWTMEdge::kMaxAttrValues)
        return GxErrorState::fail("GxWtm", kMethod,
                                  "a point holds at most 32767 values of one attribute type", 5);
    if (!list.append(*attr)) return GxErrorState::passOn();
    index = list.length() - 1;
    return 1;
}

unsigned GxWingedTriangleMesh::pointDeleteAttr(int p, int attrType, int index) {
    // All range failures report code 1 under one message. Only the list entry goes; this method
    // does not touch edge attribute indices that refer to p's list.
    if (p < 0 || p >= vPoint.length() || attrType < 0 || attrType >= kAttrTypes || index < 0 ||
        index >= pointAttrs(p, attrType).length())
        return GxErrorState::fail("GxWtm", "PointDeleteAttr",
                                  "(index >= 0) && (index < pvAttr->length())", 1);
    mutablePointAttrs(p, attrType).remove(index);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Triangles: creation, deletion, corners and edges

unsigned GxWingedTriangleMesh::triangleCreate(const int aVertexIndexCC[3],
                                              const GxVec3f aavAttr[3][3], int& t) {
    static const char* const kMethod = "TriangleCreate";
    t = -1;
    if (aVertexIndexCC == nullptr)
        return GxErrorState::fail("GxWtm", kMethod, "aVertexIndexCC != NULL", 5);
    if (aavAttr == nullptr) return GxErrorState::fail("GxWtm", kMethod, "aavAttr != NULL", 5);
    for (int i = 0; i < 3; ++i)
        if (aVertexIndexCC[i] < 0 || aVertexIndexCC[i] >= vPoint.length())
            return GxErrorState::fail(
                "GxWtm", kMethod,
                "(aVertexIndexCC[i] >= 0) && (aVertexIndexCC[i] < vPoint.length())", 1);
    if (aVertexIndexCC[0] == aVertexIndexCC[1] || aVertexIndexCC[1] == aVertexIndexCC[2] ||
        aVertexIndexCC[0] == aVertexIndexCC[2])
        return GxErrorState::fail("GxWtm", kMethod, "three distinct vertices", 1);

    // For each bound type, each corner's value aavAttr[type][corner] is added to that corner's
    // point list, shared when within tolerance, and its index noted. Unbound types keep -1.
    // addTriangle then links the triangle, with corner i to corner i+1 forming one side.
    int attrIndex[kAttrTypes][3];
    for (int a = 0; a < kAttrTypes; ++a) {
        for (int i = 0; i < 3; ++i) {
            attrIndex[a][i] = -1;
            if (isBound(a) && !pointAddAttr(aVertexIndexCC[i], a, &aavAttr[a][i], attrIndex[a][i]))
                return GxErrorState::passOn();
        }
    }

    if (!addTriangle(aVertexIndexCC, attrIndex, t)) return GxErrorState::passOn();
    return 1;
}

// Looks for an edge whose empty side a triangle walking from vs to ve would fill: an edge from vs
// to ve with side 0 empty, or one from ve to vs with side 1 empty, taking the first in vs's list.
// Example: edge 12 from 4 to 6 with side 1 empty serves a walk from 6 to 4 on side 1. With no
// match it returns -1 and side 0; with the open-sides index, only side 1 candidates are seen.
int GxWingedTriangleMesh::freeSideEdge(int vs, int ve, int& side) const {
    if (m_openSides) {
        const int e = m_openSides->front(vs, ve);
        side = e == -1 ? 0 : 1;
        return e;
    }
    for (int id : vVertex[vs].edgeList) {
        const GxWTMEdge& edge = vEdge[id];
        if (edge.aVertexIndex[0] == vs && edge.aVertexIndex[1] == ve &&
            edge.aLeftTriangleIndex[0] == -1) {
            side = 0;
            return id;
        }
        if (edge.aVertexIndex[1] == vs && edge.aVertexIndex[0] == ve &&
            edge.aLeftTriangleIndex[1] == -1) {
            side = 1;
            return id;
        }
    }
    side = 0;
    return -1;
}

// Arms the open-sides index for an import whose edges start at firstEdge. The index is built
// later, in addTriangle, and only when a corner's edge list is long.
void GxWingedTriangleMesh::_beginOpenSides(int firstEdge) {
    m_openSidesFirstEdge = firstEdge;
    m_openSides.reset();
}

// True when any corner's edge list is longer than kOpenSidesScanLimit; that is the trigger for
// building the index.
bool GxWingedTriangleMesh::_cornerListsLong(const int corners[3]) const {
    for (int i = 0; i < 3; ++i)
        if (vVertex[corners[i]].edgeList.length() > kOpenSidesScanLimit) return true;
    return false;
}

// Queues every edge from firstEdge on whose side 1 is empty, under the walk from its end to its
// start, in id order. Disarming first means one attempt per import: if memory runs out, the index
// is dropped and later calls scan.
void GxWingedTriangleMesh::_buildOpenSides() {
    const int firstEdge = m_openSidesFirstEdge;
    m_openSidesFirstEdge = -1;  // built once per import, or given up for good
    try {
        m_openSides.reset(new OpenSides);
    } catch (const std::bad_alloc&) {
        return;  // the full scan does without
    }
    for (int e = firstEdge; e < vEdge.length(); ++e) {
        const GxWTMEdge& edge = vEdge[e];
        if (edge.aLeftTriangleIndex[1] != -1) continue;
        if (!m_openSides->push(edge.aVertexIndex[1], edge.aVertexIndex[0], e)) {
            m_openSides.reset();
            return;
        }
    }
}

// Drops the index and disarms, so later addTriangle calls scan the edge lists.
void GxWingedTriangleMesh::_endOpenSides() {
    m_openSides.reset();
    m_openSidesFirstEdge = -1;
}

// Keeps the index in step with the sides just filled. A reused edge was its queue's front, as
// returned by freeSideEdge, so it is popped. A new edge has side 0 filled and side 1 open for the
// reverse walk, so it is pushed. Example: a new edge for the side from 2 to 5 is queued under (5,
// 2).
void GxWingedTriangleMesh::_updateOpenSides(const int corners[3], const int sideEdge[3],
                                            const bool made[3]) {
    for (int i = 0; i < 3; ++i) {
        const int next = i == 2 ? 0 : i + 1;
        if (!made[i]) {
            m_openSides->popFront(corners[i], corners[next]);
        } else if (!m_openSides->push(corners[next], corners[i], sideEdge[i])) {
            m_openSides.reset();  // out of memory: the full scan takes over
            return;
        }
    }
}

// Links a triangle in two phases. First each side's edge is looked up and the room is counted: a
// side without a free edge needs one new edge and one list entry at each of its two corners.
// Example: three new sides give newEdges 3 and two entries per corner. Only after every
// reservation succeeds is any triangle or edge written, and before that a failure leaves t at -1.
unsigned GxWingedTriangleMesh::addTriangle(const int corners[3], const int attrIndex[kAttrTypes][3],
                                           int& t) {
    t = -1;
    // Vertices are brought up to the point count so that every corner has an edge list.
    if (vVertex.length() < vPoint.length() && !vVertex.setLength(vPoint.length()))
        return GxErrorState::passOn();
    // The sides of one triangle join different vertex pairs, so each side's edge can be
    // looked up before any is linked; then exactly the room the new edges need is reserved,
    // so that nothing below can fail half way.
    int sideEdge[3], side[3], added[3] = {0, 0, 0}, newEdges = 0;
    bool made[3] = {false, false, false};
    // The index is built at most once per import, and only once some corner's list is long.
    if (m_openSidesFirstEdge >= 0 && _cornerListsLong(corners)) _buildOpenSides();
    for (int i = 0; i < 3; ++i) {
        const int next = i == 2 ? 0 : i + 1;
        sideEdge[i] = freeSideEdge(corners[i], corners[next], side[i]);
        if (sideEdge[i] != -1) continue;
        made[i] = true;
        ++newEdges;
        ++added[i];
        ++added[next];
    }
    if (!vTriangle.preallocate(vTriangle.length() + 1) ||
        !vEdge.preallocate(vEdge.length() + newEdges))
        return GxErrorState::passOn();
    for (int a = 0; a < kAttrTypes; ++a)
        if (m_attrStored[a] && !vEdgeAttr[a].preallocate(vEdge.length() + newEdges))
            return GxErrorState::passOn();
    for (int i = 0; i < 3; ++i) {
        GxLinkedList<int>& list = vVertex[corners[i]].edgeList;
        if (!list.preallocate(list.length() + added[i])) return GxErrorState::passOn();
    }
    // Geometry info grows to cover the new id before linking, so the box update below has a slot.
    if (m_geoInfoActive && !vTriangleGeoInfo.setLength(vTriangle.length() + 1))
        return GxErrorState::passOn();

    t = vTriangle.length();
    vTriangle.append(GxWTMTriangle());
    for (int i = 0; i < 3; ++i) {
        const int next = i == 2 ? 0 : i + 1;
        int e = sideEdge[i];
        // Side i runs from corners[i] to corners[next]. A new edge is made in that direction and
        // filled on side 0, which freeSideEdge reports for a miss; a reused edge is filled on the
        // side found.
        if (e == -1) e = sideEdge[i] = appendEdge(corners[i], corners[next]);
        vEdge[e].aLeftTriangleIndex[side[i]] = t;
        for (int a = 0; a < kAttrTypes; ++a) {
            if (!isBound(a)) continue;
            GxWTMEdgeAttr& attr = mutableEdgeAttr(e, a);
            // j 0 is the corner where side[i]'s walk starts, corners[i], and j 1 the corner where
            // it ends, matching GxWTMEdgeAttr's rule for either side.
            attr[side[i]][0] = static_cast<GxWTMAttrIndex>(attrIndex[a][i]);
            attr[side[i]][1] = static_cast<GxWTMAttrIndex>(attrIndex[a][next]);
        }
    }
    // The triangle is known by its side from corners[2] to corners[0].
    vTriangle[t].anEdgeIndex = sideEdge[2];
    ++nExistingTriangle;
    if (m_openSides) _updateOpenSides(corners, sideEdge, made);
    // This runs after the triangle is fully linked, so a failure here returns 0 with the triangle
    // already in the mesh and t set.
    if (m_geoInfoActive && !triangleUpdateBBox(t)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::triangleDelete(int t) {
    static const char* const kMethod = "TriangleDelete";
    if (t < 0 || t >= vTriangle.length())
        return GxErrorState::fail(
            "GxWtm", kMethod, "(triangleIndex >= 0) && (triangleIndex < vTriangle.length())", 1);
    if (!vTriangle[t].isLive())
        return GxErrorState::fail("GxWtm", kMethod, "vTriangle[triangleIndex].anEdgeIndex != -1",
                                  5);
    // The edges are gathered while the triangle is still live, as triangleAllEdges rejects a dead
    // one. Then t is cleared from whichever sides hold it, and its box id is given back to
    // bboxSorter. The edges stay even when both of their sides end up empty.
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
    const GxLinkedList<int>& list = vVertex[v].edgeList;
    // A triangle has exactly two edges at each corner, so an edge that ends at v and carries
    // t is the one sought. The edges of a triangle are mostly made together with it, next to
    // each other: at a vertex whose list is longer than a scan's worth (shared by thousands
    // of triangles, say) those few are tried before the list is walked.
    if (list.length() > kOpenSidesScanLimit) {
        // Tries the ids from notEdge - kNearbyEdges to notEdge + kNearbyEdges, clamped to 0 and
        // the last edge. Only if none of them fits is v's whole list walked, and -1 means no edge
        // matched at all.
        const int first = std::max(0, notEdge - kNearbyEdges);
        const int last = std::min(vEdge.length() - 1, notEdge + kNearbyEdges);
        for (int id = first; id <= last; ++id) {
            const GxWTMEdge& edge = vEdge[id];
            if (id != notEdge && (edge.aVertexIndex[0] == v || edge.aVertexIndex[1] == v) &&
                edge.hasTriangle(t))
                return id;
        }
    }
    for (int id : list)
        if (id != notEdge && vEdge[id].hasTriangle(t)) return id;
    return -1;
}

unsigned GxWingedTriangleMesh::triangleAllVerticesCC(int t, int aVertexIndexCC[3]) {
    static const char* const kMethod = "TriangleAllVerticesCC";
    if (aVertexIndexCC == nullptr)
        return GxErrorState::fail("GxWtm", kMethod, "aVertexIndexCC != NULL", 5);
    if (!checkTriangle(t, kMethod)) return GxErrorState::passOn();
    // Corners 0 and 1 are the stored edge's ends, in the order t walks them according to its side.
    // Corner 2 is the far end of t's other edge at corner 0. For a triangle created from (a, b,
    // c), the stored edge joins c and a, so the result is (c, a, b), the creation order rotated.
    const int e = vTriangle[t].anEdgeIndex;
    const GxWTMEdge& edge = vEdge[e];
    if (edge.aLeftTriangleIndex[0] == t) {
        aVertexIndexCC[0] = edge.aVertexIndex[0];
        aVertexIndexCC[1] = edge.aVertexIndex[1];
    } else if (edge.aLeftTriangleIndex[1] == t) {
        aVertexIndexCC[0] = edge.aVertexIndex[1];
        aVertexIndexCC[1] = edge.aVertexIndex[0];
    } else {
        return GxErrorState::fail("GxWtm", kMethod, "found", 5);
    }
    const int other = otherEdgeAt(aVertexIndexCC[0], t, e);
    if (other == -1) return GxErrorState::fail("GxWtm", kMethod, "found", 5);
    aVertexIndexCC[2] = vEdge[other].otherVertex(aVertexIndexCC[0]);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleAllEdges(int t, int aEdgeIndex[3]) {
    static const char* const kMethod = "TriangleAllEdges";
    if (aEdgeIndex == nullptr) return GxErrorState::fail("GxWtm", kMethod, "aEdgeIndex != NULL", 5);
    if (!checkTriangle(t, kMethod)) return GxErrorState::passOn();
    // Order: the stored edge, then t's other edge at that edge's start vertex, then at its end
    // vertex. This follows the edge's own direction, not t's walk.
    const int e = vTriangle[t].anEdgeIndex;
    aEdgeIndex[0] = e;
    aEdgeIndex[1] = otherEdgeAt(vEdge[e].aVertexIndex[0], t, e);
    aEdgeIndex[2] = otherEdgeAt(vEdge[e].aVertexIndex[1], t, e);
    if (aEdgeIndex[1] == -1 || aEdgeIndex[2] == -1)
        return GxErrorState::fail("GxWtm", kMethod, "edgeFound", 5);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleAllDirectTriangles(int t, int aTriangleIndex[3]) {
    if (aTriangleIndex == nullptr)
        return GxErrorState::fail("GxWtm", "TriangleAllDirectTriangles", "aTriangleIndex != NULL",
                                  5);
    int edges[3];
    if (!triangleAllEdges(t, edges)) return GxErrorState::passOn();
    // The neighbours come in triangleAllEdges order, with -1 across a border edge.
    for (int k = 0; k < 3; ++k)
        if (!edgeOtherTriangleIndex(edges[k], t, aTriangleIndex[k])) return GxErrorState::passOn();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Save area

void GxWingedTriangleMesh::saveInit() {
    // Forgets every saved index and record; whether saving is on (m_saving) is not changed here.
    vSavePointIndex.clear();
    vSaveVertexIndex.clear();
    vSaveEdgeIndex.clear();
    vSaveTriangleIndex.clear();
    vSavePoint.clear();
    vSaveVertex.clear();
    vSaveEdge.clear();
    vSaveTriangle.clear();
}

template <class Rec, class Fill>
unsigned GxWingedTriangleMesh::saveRecord(int index, int count, GxIVec<int>& indices,
                                          GxVec<Rec>& records, Fill fill) {
    // The index is range-checked even while saving is off, when nothing is recorded. Only the
    // first save of an index counts, so restoration returns each record to its state at that first
    // save; the duplicate search is linear in the number saved. If the record cannot be added, the
    // index is removed again, so both lists keep one length.
    if (index < 0 || index >= count)
        return GxErrorState::fail("GxWtm", "Save", "(index >= 0) && (index < length)", 1);
    if (!m_saving) return 1;
    for (int i : indices)
        if (i == index) return 1;
    if (!indices.append(index)) return GxErrorState::passOn();
    try {
        Rec record;
        fill(record);
        if (!records.append(std::move(record))) {
            indices.removeLast();
            return GxErrorState::passOn();
        }
    } catch (const std::bad_alloc&) {
        indices.removeLast();
        return GxErrorState::fail("GxWtm", "Save", "Allocation failed: record copy", 20);
    }
    return 1;
}

unsigned GxWingedTriangleMesh::pointSave(int p) {
    // Saves the point together with its attribute list for each stored type.
    return saveRecord(p, vPoint.length(), vSavePointIndex, vSavePoint, [&](SavedPoint& r) {
        r.point = vPoint[p];
        for (int a = 0; a < kAttrTypes; ++a)
            if (m_attrStored[a]) r.attr[a] = vPointAttr[a][p];  // may throw std::bad_alloc
    });
}
unsigned GxWingedTriangleMesh::vertexSave(int v) {
    // Saves a deep copy of the vertex's edge list.
    return saveRecord(v, vVertex.length(), vSaveVertexIndex, vSaveVertex,
                      [&](GxWTMVertex& r) { r = vVertex[v]; });
}
unsigned GxWingedTriangleMesh::edgeSave(int e) {
    // Saves the edge record together with its attribute indices for each stored type.
    return saveRecord(e, vEdge.length(), vSaveEdgeIndex, vSaveEdge, [&](SavedEdge& r) {
        r.edge = vEdge[e];
        for (int a = 0; a < kAttrTypes; ++a)
            if (m_attrStored[a]) r.attr[a] = vEdgeAttr[a][e];
    });
}
unsigned GxWingedTriangleMesh::triangleSave(int t) {
    // Saves the triangle's single field; a dead triangle is saved as dead, and restoration counts
    // that.
    return saveRecord(t, vTriangle.length(), vSaveTriangleIndex, vSaveTriangle,
                      [&](GxWTMTriangle& r) { r = vTriangle[t]; });
}

unsigned GxWingedTriangleMesh::saveRestoration() {
    static const char* const kMethod = "SaveRestoration";
    // Writes every saved record back to its index after checking that each index list pairs with
    // its records. Records added after saving stay in place, and the save area is not emptied.
    // Point and vertex copies may allocate, so they sit inside the try; edges and triangles are
    // plain records.
    if (vSavePointIndex.length() != vSavePoint.length())
        return GxErrorState::fail("GxWtm", kMethod,
                                  "vSavePointIndex.length() == vSavePoint.length()", 5);
    if (vSaveVertexIndex.length() != vSaveVertex.length())
        return GxErrorState::fail("GxWtm", kMethod,
                                  "vSaveVertexIndex.length() == vSaveVertex.length()", 5);
    if (vSaveEdgeIndex.length() != vSaveEdge.length())
        return GxErrorState::fail("GxWtm", kMethod, "vSaveEdgeIndex.length() == vSaveEdge.length()",
                                  5);
    if (vSaveTriangleIndex.length() != vSaveTriangle.length())
        return GxErrorState::fail("GxWtm", kMethod,
                                  "vSaveTriangleIndex.length() == vSaveTriangle.length()", 5);
    try {
        for (int i = 0; i < vSavePointIndex.length(); ++i) {
            const int p = vSavePointIndex[i];
            vPoint[p] = vSavePoint[i].point;
            for (int a = 0; a < kAttrTypes; ++a)
                if (m_attrStored[a]) vPointAttr[a][p] = vSavePoint[i].attr[a];
        }
        for (int i = 0; i < vSaveVertexIndex.length(); ++i)
            vVertex[vSaveVertexIndex[i]] = vSaveVertex[i];
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail("GxWtm", "SaveRestoration", "Allocation failed: record copy", 20);
    }
    for (int i = 0; i < vSaveEdgeIndex.length(); ++i) {
        const int e = vSaveEdgeIndex[i];
        vEdge[e] = vSaveEdge[i].edge;
        for (int a = 0; a < kAttrTypes; ++a)
            if (m_attrStored[a]) vEdgeAttr[a][e] = vSaveEdge[i].attr[a];
    }
    for (int i = 0; i < vSaveTriangleIndex.length(); ++i) {
        GxWTMTriangle& tri = vTriangle[vSaveTriangleIndex[i]];
        // Keeps nExistingTriangle right: a saved live triangle over a current dead one adds 1,
        // saved dead over current live subtracts 1, and equal states add 0.
        nExistingTriangle +=
            static_cast<int>(vSaveTriangle[i].isLive()) - static_cast<int>(tri.isLive());
        tri = vSaveTriangle[i];
    }
    // Boxes are refreshed only while geometry info is kept.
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
