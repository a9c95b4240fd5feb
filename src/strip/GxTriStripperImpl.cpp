#include "strip/GxTriStripperImpl.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxStrideIter.h"
#include "toolkit/GxTriIter.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxVec2.h"

namespace {
constexpr const char* kModule = "GxWTS";
}  // namespace

GxTriStripperImpl::GxTriStripperImpl(const GxTriStripperImpl& o) : GxWingedTriangleMesh(o) {
    copyOwn(o);
}

GxTriStripperImpl& GxTriStripperImpl::operator=(const GxTriStripperImpl& o) {
    if (this == &o) return *this;
    GxWingedTriangleMesh::operator=(o);
    copyOwn(o);
    return *this;
}

void GxTriStripperImpl::copyOwn(const GxTriStripperImpl& o) {
    m_useDegenerateTris = o.m_useDegenerateTris;
    m_walkAcrossFeatures = o.m_walkAcrossFeatures;
    nUsedTriangles = o.nUsedTriangles;
    m_minFanLength = o.m_minFanLength;
    // A copy that runs out of memory is left without an imported part to strip.
    if (!m_used.copyFrom(o.m_used) || !m_sides.copyFrom(o.m_sides) ||
        !m_edgeFeature.copyFrom(o.m_edgeFeature) || !m_released.copyFrom(o.m_released))
        clearTables();
}

// ---------------------------------------------------------------------------------------
// Import

unsigned GxTriStripperImpl::import(GxTriStripSet* pTSS) {
    clearTables();
    if (!GxWingedTriangleMesh::import(pTSS)) return GxErrorState::passOn();
    return finishImport() ? 1 : GxErrorState::passOn();
}

unsigned GxTriStripperImpl::import(GxTriSet* pTS) {
    clearTables();
    if (pTS == nullptr) return GxErrorState::fail(kModule, "import", "pTS != NULL", 1);
    GxBox3f box;
    for (const GxVec3f& p : pTS->vertexList()) box.extendBy(p);
    float eps = 0.0f;
    GxBox3f::calculateEpsilon(box, eps);
    if (!pTS->collocate(eps, 8)) return GxErrorState::passOn();
    if (freshImportApplies()) {
        if (importFreshSet(*pTS)) return 1;
        reset();  // nothing half-built is left
        clearTables();
        return GxErrorState::passOn();
    }
    if (!GxWingedTriangleMesh::import(pTS)) return GxErrorState::passOn();
    return finishImport() ? 1 : GxErrorState::passOn();
}

bool GxTriStripperImpl::freshImportApplies() const {
    for (int a = 0; a < kAttrTypes; ++a)
        if (isBound(a) || m_attrStored[a]) return false;
    return vPoint.isEmpty() && vVertex.isEmpty() && vEdge.isEmpty() && vTriangle.isEmpty() &&
           vPartTrianglesStartIndex.isEmpty() && vPartEdgesStartIndex.isEmpty() &&
           currExportedPartIndex == -1 && !m_geoInfoActive && !m_selfIntersectCheck;
}

// The triangle-by-triangle import joins a side walking a -> b to the oldest edge made by a
// side walking b -> a whose second side is still free, and makes a new edge otherwise;
// edges are numbered in the order their first side comes. Here the sides are grouped by
// their vertex pair instead (a counting sort on the smaller vertex, then each small bucket
// sorted on the larger one, side order kept), and each group is paired in side order by
// the same rule, so no edge list is searched and the result is the same.
int GxTriStripperImpl::pairSides(int nVertex) {
    const int nTris = m_sides.length();
    const int nSides = 3 * nTris;
    // Bucket entries: the larger vertex, then the side, then whether the side walks from
    // the larger vertex; so that sorting a bucket orders it by vertex pair, then side. Every
    // entry is written before it is read, so the bucket is not cleared first.
    struct Entry {
        Entry() {}
        std::uint64_t key;
    };
    GxVec<int> start;
    GxVec<Entry> entries;
    if (nSides == 0) return 0;
    if (!start.setLength(nVertex + 1) || !entries.setLength(nSides)) return -1;
    std::uint64_t* bucket = &entries[0].key;
    static_assert(sizeof(Entry) == sizeof(std::uint64_t), "entries are bare keys");
    // The mate of side i of t is kept in across[i] until importFreshSet reads it.
    const auto mate = [this](int h) -> int& { return m_sides[h / 3].across[h % 3]; };
    for (int t = 0; t < nTris; ++t) {
        const int* c = m_sides[t].corner;
        ++start[std::min(c[0], c[1]) + 1];
        ++start[std::min(c[1], c[2]) + 1];
        ++start[std::min(c[2], c[0]) + 1];
    }
    for (int v = 0; v < nVertex; ++v) start[v + 1] += start[v];
    for (int t = 0; t < nTris; ++t) {
        const int* c = m_sides[t].corner;
        for (int i = 0; i < 3; ++i) {
            const int a = c[i], b = c[i == 2 ? 0 : i + 1];
            const std::uint64_t down = a > b ? 1 : 0;
            const std::uint64_t h = static_cast<std::uint64_t>(3 * t + i);
            bucket[start[std::min(a, b)]++] =
                (static_cast<std::uint64_t>(std::max(a, b)) << 32) | (h << 1) | down;
        }
    }
    // start[v] is now the end of v's bucket.
    int edges = 0;
    int begin = 0;
    for (int v = 0; v < nVertex; ++v) {
        std::uint64_t* first = bucket + begin;
        std::uint64_t* last = bucket + start[v];
        begin = start[v];
        if (last - first > 1) std::sort(first, last);
        for (std::uint64_t* group = first; group != last;) {
            const std::uint64_t pair = *group >> 32;
            std::uint64_t* groupEnd = group + 1;
            while (groupEnd != last && (*groupEnd >> 32) == pair) ++groupEnd;
            // Per walking direction, a cursor on the oldest side of that direction that may
            // still wait for its second triangle (mate -1).
            std::uint64_t* waiting[2] = {group, group};
            for (std::uint64_t* k = group; k != groupEnd; ++k) {
                const int h = static_cast<int>((*k & 0xffffffffu) >> 1);
                const int other = static_cast<int>(1 - (*k & 1));
                std::uint64_t*& w = waiting[other];
                while (w != k && !(static_cast<int>(*w & 1) == other &&
                                   mate(static_cast<int>((*w & 0xffffffffu) >> 1)) == -1))
                    ++w;
                if (w != k) {
                    const int older = static_cast<int>((*w & 0xffffffffu) >> 1);
                    mate(older) = h;
                    mate(h) = older;
                    ++w;
                } else {
                    mate(h) = -1;
                    ++edges;
                }
            }
            group = groupEnd;
        }
    }
    return edges;
}

unsigned GxTriStripperImpl::importFreshSet(GxTriSet& ts) {
    static const char* const kMethod = "import";
    const GxVec<int>& indices = ts.indexList();
    const GxVec<GxVec3f>& vertices = ts.vertexList();
    const int nIndex = indices.length();
    const int nVertex = vertices.length();
    // The triangles the mesh keeps (corners in range, distinct, at distinct positions), their
    // corners in the set's order for now.
    if (!m_sides.setLength(nIndex / 3)) return GxErrorState::passOn();
    int nTris = 0;
    for (int k = 0; k + 2 < nIndex; k += 3) {
        const int i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
        if (!importableTriangle(vertices, i0, i1, i2)) continue;
        int* c = m_sides[nTris++].corner;
        c[0] = i0;
        c[1] = i1;
        c[2] = i2;
    }
    m_sides.setLength(nTris);

    const int nEdges = pairSides(nVertex);
    if (nEdges < 0) return GxErrorState::passOn();
    if (!vPoint.preallocate(nVertex) || !vVertex.setLength(nVertex) || !vEdge.preallocate(nEdges) ||
        !vTriangle.setLength(nTris) || !m_edgeFeature.setLength(nEdges) ||
        !m_used.setLength(nTris) || !vPartTrianglesStartIndex.preallocate(2) ||
        !vPartEdgesStartIndex.preallocate(2))
        return GxErrorState::passOn();
    for (int i = 0; i < nVertex; ++i) {
        GxWTMPoint point;
        point.position = vertices[i];
        vPoint.append(point);
    }
    // Edges in the order of their first side, as the triangle-by-triangle import appends
    // them. The side table puts the reference edge (side 2) first, then sides 0 and 1.
    for (int t = 0; t < nTris; ++t) {
        Sides& sides = m_sides[t];
        const int c[3] = {sides.corner[0], sides.corner[1], sides.corner[2]};
        const int mate[3] = {sides.across[0], sides.across[1], sides.across[2]};
        for (int i = 0; i < 3; ++i) {
            const int a = c[i], b = c[i == 2 ? 0 : i + 1];
            int e, across;
            if (mate[i] >= -1) {  // the first side of its edge
                e = vEdge.length();
                across = mate[i] >= 0 ? mate[i] / 3 : -1;
                GxWTMEdge edge;
                edge.aVertexIndex[0] = a;
                edge.aVertexIndex[1] = b;
                edge.aLeftTriangleIndex[0] = t;
                edge.aLeftTriangleIndex[1] = across;
                vEdge.append(edge);
                m_edgeFeature[e] = across < 0 ? 1 : 0;
                if (!vVertex[a].edgeList.append(e) || !vVertex[b].edgeList.append(e))
                    return GxErrorState::passOn();
                if (mate[i] >= 0)  // the second side, in a later triangle, finds its edge
                    m_sides[mate[i] / 3].across[mate[i] % 3] = -2 - e;
            } else {
                e = -2 - mate[i];
                across = vEdge[e].aLeftTriangleIndex[0];
            }
            const int slot = i == 2 ? 0 : i + 1;
            sides.corner[slot] = a;
            sides.edge[slot] = e;
            sides.across[slot] = across;
        }
        vTriangle[t].anEdgeIndex = sides.edge[0];
    }
    if (vEdge.length() != nEdges) return GxErrorState::fail(kModule, kMethod, "edgeFound", 5);
    nExistingTriangle = nTris;
    vPartTrianglesStartIndex.append(0);
    vPartTrianglesStartIndex.append(nTris);
    vPartEdgesStartIndex.append(0);
    vPartEdgesStartIndex.append(nEdges);
    GxTriSet* sets[1] = {&ts};
    if (!updateEpsilon() || !importHook(sets, 1)) return GxErrorState::passOn();
    nUsedTriangles = 0;  // m_used was empty, so it grew all zero
    return 1;
}

unsigned GxTriStripperImpl::import(GxTriIter* pIter) {
    if (pIter == nullptr)
        return GxErrorState::fail("GxTriStripperImpl", "import", "pIter != NULL", 1);
    GxAutoPtr<GxTriSet> ts(new GxTriSet);
    if (!ts)
        return GxErrorState::fail("GxTriStripperImpl", "import",
                                  "Allocation failed: ts = new GxTriSet", 20);
    unsigned normals = 0, texCoords = 0, colors = 0;
    bindings(normals, texCoords, colors);
    if (!ts->setBindings(normals, texCoords, colors) || !ts->import(*pIter))
        return GxErrorState::passOn();
    return import(ts.get()) ? 1 : GxErrorState::passOn();
}

unsigned GxTriStripperImpl::import(const GxWingedTriangleMesh& mesh,
                                   const GxIVec<int>& usedTriangles) {
    clearTables();
    GxWingedTriangleMesh::operator=(mesh);
    // A copy that ran out of memory holds no part.
    if (mesh.numParts() > 0 && numParts() == 0) return GxErrorState::passOn();
    if (!finishImport()) return GxErrorState::passOn();
    for (int t : usedTriangles)
        if (!markTriangleUsed(t)) return GxErrorState::passOn();
    return 1;
}

unsigned GxTriStripperImpl::finishImport() {
    static const char* const kMethod = "finishImport";
    if (!(vPartTrianglesStartIndex.length() == 2))
        return GxErrorState::fail(kModule, kMethod, "vPartTrianglesStartIndex.length() == 2", 5);
    if (!(vPartTrianglesStartIndex[0] == 0))
        return GxErrorState::fail(kModule, kMethod, "vPartTrianglesStartIndex[0] == 0", 5);
    // Deleted triangles (a copied mesh) keep their records; count records, not live ones.
    if (!(vPartTrianglesStartIndex[1] == vTriangle.length()))
        return GxErrorState::fail(kModule, kMethod,
                                  "vPartTrianglesStartIndex[1] == nExistingTriangle", 5);
    if (!m_used.setLength(vTriangle.length()))
        return GxErrorState::fail(
            kModule, kMethod, "Allocation failed: aTriangleUsed = new GxInt32[nExistingTriangle]",
            20);
    for (int& u : m_used) u = 0;
    nUsedTriangles = 0;
    if (!buildTables()) {
        clearTables();  // no half-written side table is left to walk
        return GxErrorState::passOn();
    }
    // Deleted triangles count as used: nothing will strip them.
    for (int t = 0; t < vTriangle.length(); ++t) {
        if (!vTriangle[t].isLive()) {
            m_used[t] = 1;
            ++nUsedTriangles;
        }
    }
    return 1;
}

unsigned GxTriStripperImpl::buildTables() {
    const int nTris = vTriangle.length();
    // Sides are written in full below (live triangles) or set to -1 (deleted ones), so the
    // table is not cleared first.
    if (!m_sides.setLength(nTris) || !m_edgeFeature.setLength(vEdge.length()))
        return GxErrorState::passOn();
    // One pass over the edges judges each edge (feature or not) and gives every triangle
    // its three sides (start vertex, edge, triangle across); the sides are then put in
    // corner order, starting with the reference edge as triangleAllVerticesCC does. No edge
    // list is walked.
    GxVec<unsigned char> found;
    if (!found.setLength(nTris)) return GxErrorState::passOn();
    for (int e = 0; e < vEdge.length(); ++e) {
        const GxWTMEdge& edge = vEdge[e];
        int feature = 1;
        if (edge.isLive() && !edgeFeature(e, feature)) return GxErrorState::passOn();
        m_edgeFeature[e] = static_cast<unsigned char>(feature ? 1 : 0);
        if (!edge.isLive()) continue;
        for (int side = 0; side < 2; ++side) {
            const int t = edge.aLeftTriangleIndex[side];
            if (t < 0 || !vTriangle[t].isLive()) continue;
            if (found[t] >= 3) return GxErrorState::fail(kModule, "finishImport", "edgeFound", 5);
            const int k = found[t]++;
            Sides& sides = m_sides[t];
            sides.corner[k] = edge.aVertexIndex[side];
            sides.edge[k] = e;
            sides.across[k] = edge.aLeftTriangleIndex[1 - side];
        }
    }
    for (int t = 0; t < nTris; ++t) {
        int* c = m_sides[t].corner;
        int* ce = m_sides[t].edge;
        int* ac = m_sides[t].across;
        if (!vTriangle[t].isLive()) {
            for (int i = 0; i < 3; ++i) c[i] = ce[i] = ac[i] = -1;
            continue;
        }
        if (found[t] != 3) return GxErrorState::fail(kModule, "finishImport", "edgeFound", 5);
        // Slot 0: the reference edge; slot 1: the side starting where the reference edge
        // ends (on the side t lies on); slot 2: the remaining one.
        const int reference = vTriangle[t].anEdgeIndex;
        int k = 0;
        while (k < 3 && ce[k] != reference) ++k;
        if (k == 3) return GxErrorState::fail(kModule, "finishImport", "edgeFound", 5);
        swapSides(m_sides[t], 0, k);
        const int referenceEnd = vEdge[reference].otherVertex(c[0]);
        k = 1;
        while (k < 3 && c[k] != referenceEnd) ++k;
        if (k == 3) return GxErrorState::fail(kModule, "finishImport", "edgeFound", 5);
        swapSides(m_sides[t], 1, k);
    }
    return 1;
}

void GxTriStripperImpl::swapSides(Sides& sides, int i, int k) {
    std::swap(sides.corner[i], sides.corner[k]);
    std::swap(sides.edge[i], sides.edge[k]);
    std::swap(sides.across[i], sides.across[k]);
}

void GxTriStripperImpl::clearTables() {
    m_released.clear();
    m_used.clear();
    m_sides.clear();
    m_edgeFeature.clear();
    nUsedTriangles = -1;
}

// ---------------------------------------------------------------------------------------
// Used bookkeeping

unsigned GxTriStripperImpl::checkTriangleIndex(int t, const char* method) const {
    if (!(m_used.length() > 0 || nUsedTriangles >= 0))
        return GxErrorState::fail(kModule, method, "aTriangleUsed != NULL", 5);
    if (!(t >= 0)) return GxErrorState::fail(kModule, method, "triangle >= 0", 5);
    if (!(t < m_used.length()))
        return GxErrorState::fail(kModule, method, "triangle < nExistingTriangle", 5);
    return 1;
}

unsigned GxTriStripperImpl::markTriangleUsed(int t) {
    if (!checkTriangleIndex(t, "markTriangleUsed")) return GxErrorState::passOn();
    if (!m_used[t]) {
        m_used[t] = 1;
        ++nUsedTriangles;
    }
    return 1;
}

unsigned GxTriStripperImpl::markTriangleUnused(int t) {
    if (!checkTriangleIndex(t, "markTriangleUnused")) return GxErrorState::passOn();
    if (m_used[t]) {
        m_used[t] = 0;
        --nUsedTriangles;
    }
    return 1;
}

unsigned GxTriStripperImpl::triangleUsed(int t, int& used) const {
    used = 0;
    if (!checkTriangleIndex(t, "triangleUsed")) return GxErrorState::passOn();
    used = m_used[t];
    return 1;
}

unsigned GxTriStripperImpl::trianglesRemain(int& remain) const {
    remain = 0;
    if (!(nUsedTriangles >= 0))
        return GxErrorState::fail(kModule, "trianglesRemain", "nUsedTriangles >= 0", 5);
    remain = nUsedTriangles < m_used.length() ? 1 : 0;
    return 1;
}

unsigned GxTriStripperImpl::markTrianglesUsed(GxTStrip& strip) {
    for (int t : strip.getTriangleArray()) {
        if (!(t >= -1))
            return GxErrorState::fail(kModule, "markTrianglesUsed", "triangle >= -1", 5);
        if (t >= 0 && !markTriangleUsed(t)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxTriStripperImpl::markTrianglesUnused(GxTStrip& strip) {
    for (int t : strip.getTriangleArray()) {
        if (!(t >= -1))
            return GxErrorState::fail(kModule, "markTrianglesUnused", "triangle >= -1", 5);
        if (t >= 0 && !markTriangleUnused(t)) return GxErrorState::passOn();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Edges

int GxTriStripperImpl::cornerEdgeIndex(int t, int e) const {
    for (int i = 0; i < 3; ++i)
        if (cornerEdge(t, i) == e) return i;
    return -1;
}

unsigned GxTriStripperImpl::assessEdge(int vStart, int vEnd, int t, int& isFeature, int& blocked) {
    isFeature = 0;
    blocked = 1;
    int e = -1;
    if (!edgeTest(vStart, vEnd, t, e)) return GxErrorState::passOn();
    if (!edgeFeature(e, isFeature)) return GxErrorState::passOn();
    int other = -1;
    if (!edgeOtherTriangleIndex(e, t, other)) return GxErrorState::passOn();
    blocked = (other < 0 || (other < m_used.length() && m_used[other])) ? 1 : 0;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Strips

unsigned GxTriStripperImpl::addVertexToTStrip(int t, int v, GxTStrip& strip, unsigned degenerate) {
    static const char* const kMethod = "addVertexToTStrip";
    const int stripTriangle = degenerate ? -1 : t;
    if (strip.trianglesOnly() || !anyBound()) {
        if (v < 0 || v >= vPoint.length())
            return GxErrorState::fail(kModule, kMethod, "!searching", 5);
        return strip.addVertex(stripTriangle, v, vPoint[v].position) ? 1 : GxErrorState::passOn();
    }
    // The tabled corners are in the order trianglePointInfoCC answers.
    int c = 0;
    while (c < 3 && corner(t, c) != v) ++c;
    if (c == 3) return GxErrorState::fail(kModule, kMethod, "!searching", 5);
    GxVec3f positions[3];
    GxVec3f attrs[kAttrTypes][3];
    if (!trianglePointInfoCC(t, positions, attrs)) return GxErrorState::passOn();
    if (!strip.addVertex(stripTriangle, v, positions[c])) return GxErrorState::passOn();
    if ((isBound(GxWTMPoint::ATTR_NORMAL) && !strip.addNormal(attrs[GxWTMPoint::ATTR_NORMAL][c])) ||
        (isBound(GxWTMPoint::ATTR_TEXCOORD) &&
         !strip.addTexCoord(attrs[GxWTMPoint::ATTR_TEXCOORD][c])) ||
        (isBound(GxWTMPoint::ATTR_COLOR) && !strip.addColor(attrs[GxWTMPoint::ATTR_COLOR][c]))) {
        strip.dropLastTriangle();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxTriStripperImpl::startStrip(int t, int exitSlot, GxTStrip& strip, int orientation) {
    static const char* const kMethod = "collectTStrip";
    // exitSlot is the corner of the exit edge's start: the edge runs a -> b with
    // a = corner exitSlot, b = the next corner; the third corner comes first.
    const int a = exitSlot, b = (exitSlot + 1) % 3, opposite = (exitSlot + 2) % 3;
    const int avcc[2] = {orientation ? a : b, orientation ? b : a};
    if (!((avcc[1] == (avcc[0] + 1) % 3) || (avcc[0] == (avcc[1] + 1) % 3)))
        return GxErrorState::fail(kModule, kMethod,
                                  "(avcc[1] == (avcc[0]+1)%3) || (avcc[0] == (avcc[1]+1)%3)", 5);
    const int order[3] = {opposite, avcc[0], avcc[1]};
    for (int k : order)
        if (!addVertexToTStrip(t, corner(t, k), strip, 0)) return GxErrorState::passOn();
    return 1;
}

unsigned GxTriStripperImpl::collectTStrip(int t, int exitEdge, GxTStrip& strip, int orientation,
                                          int maxTriangles) {
    static const char* const kMethod = "collectTStrip";
    if (!(t >= 0)) return GxErrorState::fail(kModule, kMethod, "t >= 0", 5);
    if (!(t < m_used.length()))
        return GxErrorState::fail(kModule, kMethod, "t < nExistingTriangle", 5);
    if (!(m_used[t] == 0)) return GxErrorState::fail(kModule, kMethod, "!bExitTriIsUsed", 5);
    const int exitSlot = cornerEdgeIndex(t, exitEdge);
    if (!(exitSlot != -1)) return GxErrorState::fail(kModule, kMethod, "avcc[0] != -1", 5);

    strip.reset();
    if (orientation)
        strip.setCCW();
    else
        strip.setCW();
    if (!startStrip(t, exitSlot, strip, orientation)) return GxErrorState::passOn();
    if (!markTriangleUsed(t)) return GxErrorState::passOn();

    int count = 1;
    int cur = t;  // the triangle the strip ends in
    int slot = exitSlot;  // its edge through which the strip leaves
    const GxVec<int>& verts = strip.getVertexIndexArray();
    while (maxTriangles <= 0 || count < maxTriangles) {
        if (!isFree(cur, slot)) break;
        const int next = across(cur, slot);
        const int p = verts[verts.length() - 2], q = verts[verts.length() - 1];
        // The shared edge is side j of next, running q -> p there (next is wound the other
        // way round); its third corner r follows, and the sides (p, r), (r, q) come after.
        const int shared = cornerEdge(cur, slot);
        int j = 0;
        while (j < 3 && cornerEdge(next, j) != shared) ++j;
        if (j == 3) return GxErrorState::fail(kModule, kMethod, "avcc[1] != -1", 5);
        const int r = corner(next, (j + 2) % 3);
        const bool qFirst = corner(next, j) == q;
        // Side j+1 runs from the shared edge's end to r, side j+2 from r to its start.
        const int slotQR = qFirst ? (j + 2) % 3 : (j + 1) % 3;
        const int slotRP = qFirst ? (j + 1) % 3 : (j + 2) % 3;
        if (!markTriangleUsed(next)) return GxErrorState::passOn();
        ++count;
        cur = next;
        if (!isFree(next, slotQR) && m_useDegenerateTris && isFree(next, slotRP)) {
            if (!addVertexToTStrip(next, p, strip, 1) || !addVertexToTStrip(next, r, strip, 0))
                return GxErrorState::passOn();
            slot = slotRP;
        } else {
            if (!addVertexToTStrip(next, r, strip, 0)) return GxErrorState::passOn();
            slot = slotQR;
        }
    }
    return 1;
}

unsigned GxTriStripperImpl::combine2TStrips(GxTStrip& cw, GxTStrip& ccw, GxTStrip& out) {
    static const char* const kMethod = "combine2TStrips";
    if (!(cw.getOrientation() == 0))
        return GxErrorState::fail(kModule, kMethod, "bStripCCW == GxFalse", 5);
    if (!(ccw.getOrientation() == 1))
        return GxErrorState::fail(kModule, kMethod, "bStripCCW == GxTrue", 5);
    if (cw.length() <= 3) return out.copy(ccw) ? 1 : GxErrorState::passOn();
    if (ccw.length() % 2 == 0) {
        if (!out.copy(ccw)) return GxErrorState::passOn();
        out.reverse();
        if (!out.merge(cw)) return GxErrorState::passOn();
        out.setCCW();
        return 1;
    }
    if (!out.copy(cw)) return GxErrorState::passOn();
    if (out.length() % 2 == 0) {
        int last = -1;
        if (!out.getLastTriangle(last)) return GxErrorState::passOn();
        out.dropLastTriangle();
        if (last >= 0 && (!markTriangleUnused(last) || !m_released.append(last)))
            return GxErrorState::passOn();
    }
    out.reverse();
    return out.merge(ccw) ? 1 : GxErrorState::passOn();
}

unsigned GxTriStripperImpl::addTStripToTriStripSet(GxTriStripSet* pTriStripSet,
                                                   const GxTStrip& strip) {
    static const char* const kMethod = "addTStripToTriStripSet";
    if (pTriStripSet == nullptr)
        return GxErrorState::fail(kModule, kMethod, "pTriStripSet != NULL", 5);
    if (!(strip.getOrientation() == 1))
        return GxErrorState::fail(kModule, kMethod, "strip.getOrientation() == 1", 5);
    const int tsLen = strip.length();
    const GxVec<GxVec3f>& v = strip.getVertexArray();
    const GxVec<GxVec3f>& n = strip.getNormalArray();
    const GxVec<GxVec3f>& c = strip.getColorArray();
    const GxVec<GxVec3f>& uvw = strip.getTexCoordArray();
    if (v.length() != tsLen)
        return GxErrorState::fail(kModule, kMethod, "vertexArray.length() == tsLen", 5);
    GxVec<GxVec2f> t2;
    if (!uvw.isEmpty()) {
        if (!t2.setLength(uvw.length())) return GxErrorState::passOn();
        for (int i = 0; i < uvw.length(); ++i) t2[i] = GxVec2f(uvw[i][0], uvw[i][1]);
    }
    const GxStrideIter vi(tsLen ? v[0].v : nullptr, tsLen, 3);
    const GxStrideIter ni(n.isEmpty() ? nullptr : n[0].v, n.length(), 3);
    const GxStrideIter ci(c.isEmpty() ? nullptr : c[0].v, c.length(), 3);
    const GxStrideIter ti(t2.isEmpty() ? nullptr : t2[0].v, t2.length(), 2);
    return pTriStripSet->addPrimitive(vi, ni, ci, ti) ? 1 : GxErrorState::passOn();
}

// ---------------------------------------------------------------------------------------
// Simple exit rules, shared by the strategies that grow from one seed

int GxTriStripperImpl::countFreeEdges(int t) const {
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (crossable(t, i)) ++n;
    return n;
}

void GxTriStripperImpl::choose2ExitEdges(int t, int& e1, int& e2) const {
    const bool f0 = isFree(t, 0), f1 = isFree(t, 1), f2 = isFree(t, 2);
    const int nFree = f0 + f1 + f2;
    e2 = -1;
    if (nFree == 0) {
        e1 = cornerEdge(t, 0);
    } else if (nFree == 1) {
        e1 = cornerEdge(t, f0 ? 0 : (f1 ? 1 : 2));
    } else if (f0 && f1) {
        e1 = cornerEdge(t, 1);
        e2 = cornerEdge(t, 0);
    } else if (f1 && f2) {
        e1 = cornerEdge(t, 2);
        e2 = cornerEdge(t, 1);
    } else {
        e1 = cornerEdge(t, 0);
        e2 = cornerEdge(t, 2);
    }
}

void GxTriStripperImpl::chooseExitEdge(int t, int& e) {
    // In the order the mesh lists a triangle's edges (triangleAllEdges).
    int edges[3] = {cornerEdge(t, 0), cornerEdge(t, 1), cornerEdge(t, 2)};
    if (!triangleAllEdges(t, edges)) {  // cannot happen for a live triangle: keep corner order
        for (int i = 0; i < 3; ++i) edges[i] = cornerEdge(t, i);
    }
    for (int k = 0; k < 3; ++k) {
        const int slot = cornerEdgeIndex(t, edges[k]);
        if (slot >= 0 && isFree(t, slot)) {
            e = edges[k];
            return;
        }
    }
    e = edges[2];
}

unsigned GxTriStripperImpl::buildStrip(int t, int e1, int e2, GxTStrip& strip) {
    if (e2 < 0) return collectTStrip(t, e1, strip, 1) ? 1 : GxErrorState::passOn();
    m_ccw.setTrianglesOnly(strip.trianglesOnly());
    m_cw.setTrianglesOnly(strip.trianglesOnly());
    if (!collectTStrip(t, e1, m_ccw, 1) || !markTriangleUnused(t) ||
        !collectTStrip(t, e2, m_cw, 0) || !combine2TStrips(m_cw, m_ccw, strip))
        return GxErrorState::passOn();
    return 1;
}

unsigned GxTriStripperImpl::buildSimpleStrip(int t, GxTStrip& strip) {
    int e1 = -1, e2 = -1;
    if (countFreeEdges(t) >= 2)
        choose2ExitEdges(t, e1, e2);
    else
        chooseExitEdge(t, e1);
    return buildStrip(t, e1, e2, strip) ? 1 : GxErrorState::passOn();
}

int GxTriStripperImpl::nextUnusedInIndexOrder(int& cursor) {
    while (!m_released.isEmpty()) {
        const int t = m_released.last();
        m_released.removeLast();
        if (t < cursor && !isUsed(t)) return t;
    }
    const int n = numTriangleRecords();
    while (cursor < n && isUsed(cursor)) ++cursor;
    return cursor < n ? cursor++ : -1;
}

// ---------------------------------------------------------------------------------------
// Export frame

unsigned GxTriStripperImpl::exportStrips(
    GxShape*& out, const std::function<unsigned(GxTriStripSet& set)>& stripAll) {
    out = nullptr;
    const auto nb =
        isBound(GxWTMPoint::ATTR_NORMAL) ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    const auto tb =
        isBound(GxWTMPoint::ATTR_TEXCOORD) ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    const auto cb =
        isBound(GxWTMPoint::ATTR_COLOR) ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    GxAutoPtr<GxTriStripSet> set(new GxTriStripSet(nb, tb, cb));
    if (!set) {
        finishExport();
        return GxErrorState::fail(
            kModule, "doexport",
            "Allocation failed: pTriStripSet = new GxTriStripSet( nb, tb, cb )", 20);
    }
    // Room for the strips up front: the builders give about 1.5 vertices per triangle or
    // fewer on connected meshes (more only grows the lists by doubling), and lists grown
    // from empty would be copied some twenty times over.
    const int room = numTriangles() + numTriangles() / 2;
    if (!set->vertexList().preallocate(room) ||
        (nb != GxVertexShape::NoBind && !set->normalList().preallocate(room))) {
        finishExport();
        return GxErrorState::passOn("doexport");
    }
    const unsigned ok = stripAll(*set);
    finishExport();
    if (!ok) return GxErrorState::passOn("doexport");
    out = set.release();
    return 1;
}

void GxTriStripperImpl::finishExport() {
    reset();
    clearTables();
    m_cw.reset();
    m_ccw.reset();
}
