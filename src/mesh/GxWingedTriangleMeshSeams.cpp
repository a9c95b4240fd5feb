// GxWingedTriangleMesh: melting of matching border edges (seams between parts).
#include <algorithm>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxErrorState.h"

namespace {

// Compares the three coordinates exactly, with no tolerance, so seams are found only where both
// parts store equal coordinate values.
bool samePosition(const GxVec3f& a, const GxVec3f& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Orders positions by x, then y, then z. Two positions are equivalent under this order exactly
// when samePosition holds, which the sort and equal_range on m_borderVertices rely on.
bool positionLess(const GxVec3f& a, const GxVec3f& b) {
    if (a[0] != b[0]) return a[0] < b[0];
    if (a[1] != b[1]) return a[1] < b[1];
    return a[2] < b[2];
}

// The side of a border edge that holds its triangle, or -1 for an edge with none or two.
int borderSide(const GxWTMEdge& edge) {
    // Example: triangle indices {5, -1} give side 0, {-1, 7} give side 1, and {-1, -1} or {5, 7}
    // give -1.
    const bool s0 = edge.aLeftTriangleIndex[0] != -1;
    const bool s1 = edge.aLeftTriangleIndex[1] != -1;
    if (s0 == s1) return -1;
    return s0 ? 0 : 1;
}

}  // namespace

unsigned GxWingedTriangleMesh::edgeMatch(int e1, int e2, int& matchId) {
    // On return, matchId is 1 when end 0 meets end 0 and end 1 meets end 1, 2 when the ends are
    // crossed, and 0 otherwise. Only out-of-range indices fail; a pair that does not match still
    // returns 1.
    matchId = 0;
    if (e1 < 0 || e2 < 0 || e1 >= vEdge.length() || e2 >= vEdge.length())
        return GxErrorState::fail("GxWtm", "EdgeMatch",
                                  "(edgeIndex >= 0) && (edgeIndex < vEdge.length())", 1);
    const GxWTMEdge& a = vEdge[e1];
    const GxWTMEdge& b = vEdge[e2];
    // A dead edge is not an error here: matchId stays 0, and callers read that as no match.
    if (!a.isLive() || !b.isLive()) return 1;
    const GxVec3f& a0 = vPoint[a.aVertexIndex[0]].position;
    const GxVec3f& a1 = vPoint[a.aVertexIndex[1]].position;
    const GxVec3f& b0 = vPoint[b.aVertexIndex[0]].position;
    const GxVec3f& b1 = vPoint[b.aVertexIndex[1]].position;
    if (samePosition(a0, b0) && samePosition(a1, b1))
        matchId = 1;
    else if (samePosition(a0, b1) && samePosition(a1, b0))
        matchId = 2;
    return 1;
}

unsigned GxWingedTriangleMesh::collectBorderVertices() {
    // Rebuilds m_borderVertices with one entry per vertex index that ends a live edge having
    // exactly one triangle. Entries are sorted by position and then by index, so
    // edgeBorderFindMatch can binary-search all vertices at one position. If an append fails, the
    // method passes on with the list only partly filled.
    m_borderVertices.clear();
    for (const GxWTMEdge& edge : vEdge) {
        if (!edge.isLive() || borderSide(edge) == -1) continue;
        for (int v : edge.aVertexIndex)
            if (!m_borderVertices.append(PosVertex{vPoint[v].position, v}))
                return GxErrorState::passOn();
    }
    // Within equal positions, sorting by vertex index puts the duplicate entries of one vertex (a
    // vertex that ends two border edges) next to each other, which std::unique needs.
    std::sort(m_borderVertices.begin(), m_borderVertices.end(),
              [](const PosVertex& a, const PosVertex& b) {
                  if (!samePosition(a.p, b.p)) return positionLess(a.p, b.p);
                  return a.v < b.v;
              });
    // Comparing only v is enough, because entries with the same v share a position and sit next to
    // each other after the sort. Example: (P,4), (P,4), (P,9) become (P,4), (P,9).
    auto last = std::unique(m_borderVertices.begin(), m_borderVertices.end(),
                            [](const PosVertex& a, const PosVertex& b) { return a.v == b.v; });
    // std::unique only moves the kept entries forward, so the length must be cut at the end it
    // returns.
    m_borderVertices.setLength(static_cast<int>(last - m_borderVertices.begin()));
    return 1;
}

unsigned GxWingedTriangleMesh::edgeBorderFindMatch(int e, int& match, int& matchId) {
    static const char* const kMethod = "EdgeBorderFindMatch";
    // Looks for a border edge on e's two positions whose triangle walks it in the opposite
    // direction. match stays -1 when e is dead, is not a border, or has no partner. This relies on
    // m_borderVertices as left by collectBorderVertices.
    match = -1;
    matchId = 0;
    if (e < 0 || e >= vEdge.length())
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(edgeIndex >= 0) && (edgeIndex < vEdge.length())", 1);
    const GxWTMEdge& edge = vEdge[e];
    const int side = edge.isLive() ? borderSide(edge) : -1;
    if (side == -1) return 1;
    // e's triangle walks it from `from` to `to`; the partner must be walked the other way.
    const GxVec3f& from = vPoint[edge.aVertexIndex[side]].position;
    const GxVec3f& to = vPoint[edge.aVertexIndex[1 - side]].position;
    // The probe carries only a position, and the comparator ignores v, so the range covers every
    // border vertex at `from`, including e's own.
    auto range = std::equal_range(
        m_borderVertices.begin(), m_borderVertices.end(), PosVertex{from, -1},
        [](const PosVertex& a, const PosVertex& b) { return positionLess(a.p, b.p); });
    for (auto it = range.first; it != range.second; ++it) {
        const int w = it->v;
        // A candidate's walk must end at w, which lies at `from`, and start at a vertex lying at
        // `to`. Example: if e walks A to B, the partner must walk from B's position to A's.
        for (int id : vVertex[w].edgeList) {
            if (id == e) continue;
            const GxWTMEdge& other = vEdge[id];
            const int otherSide = borderSide(other);
            if (otherSide == -1 || other.aVertexIndex[1 - otherSide] != w) continue;
            if (!samePosition(vPoint[other.aVertexIndex[otherSide]].position, to)) continue;
            match = id;
            // The first partner found wins. edgeMatch then sets matchId from the stored vertex
            // order, which can be 1 or 2 depending on how each edge holds its ends.
            return edgeMatch(e, id, matchId) ? 1 : GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxWingedTriangleMesh::edgeBorderNextEdge(int e, int v, int& next) {
    static const char* const kMethod = "EdgeBorderNextEdge";
    // v selects an end of e (0 or 1). next stays -1 when e is dead, is not a border, or no other
    // border edge at that vertex continues the chain. The first qualifying edge in the vertex's
    // edge list is taken.
    next = -1;
    if (!((v == 0) || (v == 1)))
        return GxErrorState::fail("GxWtm", kMethod, "(v == 0) || (v == 1)", 1);
    if (e < 0 || e >= vEdge.length())
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(edgeIndex >= 0) && (edgeIndex < vEdge.length())", 1);
    const GxWTMEdge& edge = vEdge[e];
    const int side = edge.isLive() ? borderSide(edge) : -1;
    if (side == -1) return 1;
    const int vertex = edge.aVertexIndex[v];
    // e's walk enters `vertex` when it ends there; the chain then continues with an edge
    // whose walk leaves it, and the other way round.
    const bool entering = edge.aVertexIndex[1 - side] == vertex;
    for (int id : vVertex[vertex].edgeList) {
        if (id == e) continue;
        const GxWTMEdge& other = vEdge[id];
        const int otherSide = borderSide(other);
        if (otherSide == -1) continue;
        // Example: if e walks P to Q and v names Q, entering is true, so the chain continues with
        // an edge whose walk leaves Q.
        const bool otherLeaves = other.aVertexIndex[otherSide] == vertex;
        if (otherLeaves == entering) {
            next = id;
            return 1;
        }
    }
    return 1;
}

unsigned GxWingedTriangleMesh::edgeBorderMelt(int keepEdge, int deleteEdge, int matchId) {
    static const char* const kMethod = "EdgeBorderMelt";
    // Turns two matching border edges into one interior edge: the end vertices are melted, then
    // the kept edge takes the deleted edge's triangle and attribute indices on its empty side, and
    // the deleted edge is removed. matchId comes from edgeMatch and tells which end of deleteEdge
    // pairs with end 0 of keepEdge.
    if (matchId == 0) return GxErrorState::fail("GxWtm", kMethod, "matchId != 0", 5);
    if (keepEdge < 0 || deleteEdge < 0 || keepEdge >= vEdge.length() ||
        deleteEdge >= vEdge.length() || keepEdge == deleteEdge)
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(keepEdge != deleteEdge) && edge indices in range", 1);
    {
        const GxWTMEdge& del = vEdge[deleteEdge];
        const GxWTMEdge& keep = vEdge[keepEdge];
        // Each edge must have exactly one triangle; otherwise there is no empty side to fill, or
        // no single triangle to move.
        if (!((del.aLeftTriangleIndex[0] != -1) != (del.aLeftTriangleIndex[1] != -1)))
            return GxErrorState::fail("GxWtm", kMethod,
                                      "(pDeleteEdge->aLeftTriangleIndex[0] != -1) != "
                                      "(pDeleteEdge->aLeftTriangleIndex[1] != -1)",
                                      5);
        if (!((keep.aLeftTriangleIndex[0] != -1) != (keep.aLeftTriangleIndex[1] != -1)))
            return GxErrorState::fail("GxWtm", kMethod,
                                      "(pKeepEdge->aLeftTriangleIndex[0] != -1) != "
                                      "(pKeepEdge->aLeftTriangleIndex[1] != -1)",
                                      5);
        if (!keep.isLive() || !del.isLive())
            return GxErrorState::fail("GxWtm", kMethod, "both edges live", 5);
    }
    // Melt the end vertices first, so that the deleted edge's attribute indices refer to
    // the kept points.
    const int k0 = vEdge[keepEdge].aVertexIndex[0], k1 = vEdge[keepEdge].aVertexIndex[1];
    // With matchId 2 the ends are crossed, so keep's vertex 0 pairs with del's vertex 1.
    const int d0 = vEdge[deleteEdge].aVertexIndex[matchId == 1 ? 0 : 1];
    const int d1 = vEdge[deleteEdge].aVertexIndex[matchId == 1 ? 1 : 0];
    if (!vertexMelt(k0, d0) || !vertexMelt(k1, d1)) return GxErrorState::passOn();

    GxWTMEdge& keep = vEdge[keepEdge];
    GxWTMEdge& del = vEdge[deleteEdge];
    // keepSide is keep's empty side and deleteSide is del's occupied side. Example: with keep {-1,
    // 3} and del {8, -1}, both are 0, and keep's side 0 receives triangle 8.
    const int keepSide = keep.aLeftTriangleIndex[0] == -1 ? 0 : 1;
    const int deleteSide = del.aLeftTriangleIndex[0] != -1 ? 0 : 1;
    // Both sides must walk the edge the same way for the triangle to change edges.
    if (keep.aVertexIndex[keepSide] != del.aVertexIndex[deleteSide])
        return GxErrorState::fail(
            "GxWtm", kMethod,
            "(pKeepEdge->aVertexIndex[keepSide] == pDeleteEdge->aVertexIndex[deleteSide])", 5);
    const int t = del.aLeftTriangleIndex[deleteSide];
    keep.aLeftTriangleIndex[keepSide] = t;
    // Both index pairs of the side move with the triangle, so its corners keep their values. Only
    // stored attribute types are copied.
    for (int a = 0; a < kAttrTypes; ++a) {
        if (!m_attrStored[a]) continue;
        for (int j = 0; j < 2; ++j)
            mutableEdgeAttr(keepEdge, a)[keepSide][j] = edgeAttr(deleteEdge, a)[deleteSide][j];
    }
    keep.featureMark = 1;
    // del gives up t, so t is now reached only through keep.
    del.aLeftTriangleIndex[deleteSide] = -1;
    // If t's recorded edge is del, it is moved to keep before del is deleted.
    if (vTriangle[t].anEdgeIndex == deleteEdge) vTriangle[t].anEdgeIndex = keepEdge;
    if (!edgeDelete(deleteEdge)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::meltChain(int keepEdge, int deleteEdge, int matchId) {
    // Melts a run of matched border pairs. After each melt, both chains are stepped on in opposite
    // directions as long as the next edges are live borders on the same positions with opposite
    // walks. The loop returns 1 at the first pair that does not continue; any helper failure
    // passes on. matchId is recomputed for each new pair.
    for (;;) {
        // Look ahead before melting: afterwards the two edges are no longer borders. The
        // kept chain continues where its walk ends, the other where its walk starts.
        const GxWTMEdge& keep = vEdge[keepEdge];
        const GxWTMEdge& del = vEdge[deleteEdge];
        // borderSide names the end where the triangle's walk starts, so 1 minus it names the end
        // where the walk stops.
        const int keepEnd = 1 - borderSide(keep);
        const int deleteStart = borderSide(del);
        int nextKeep = -1, nextDelete = -1;
        if (!edgeBorderNextEdge(keepEdge, keepEnd, nextKeep) ||
            !edgeBorderNextEdge(deleteEdge, deleteStart, nextDelete))
            return GxErrorState::passOn();
        if (!edgeBorderMelt(keepEdge, deleteEdge, matchId)) return GxErrorState::passOn();
        // If a chain ends, or both chains reach the same edge, there is nothing left to pair.
        if (nextKeep == -1 || nextDelete == -1 || nextKeep == nextDelete) return 1;
        // These are checked after the melt, because melting changes the edges around the two
        // vertices.
        if (!vEdge[nextKeep].isLive() || !vEdge[nextDelete].isLive()) return 1;
        if (borderSide(vEdge[nextKeep]) == -1 || borderSide(vEdge[nextDelete]) == -1) return 1;
        // Continue only while the chains run together: same positions, opposite walks.
        const GxWTMEdge& nk = vEdge[nextKeep];
        const GxWTMEdge& nd = vEdge[nextDelete];
        const int sk = borderSide(nk), sd = borderSide(nd);
        if (!samePosition(vPoint[nk.aVertexIndex[sk]].position,
                          vPoint[nd.aVertexIndex[1 - sd]].position) ||
            !samePosition(vPoint[nk.aVertexIndex[1 - sk]].position,
                          vPoint[nd.aVertexIndex[sd]].position))
            return 1;
        // Given the position checks above, matchId comes out 2 when both edges hold their triangle
        // on the same side, and 1 otherwise.
        if (!edgeMatch(nextKeep, nextDelete, matchId)) return GxErrorState::passOn();
        if (matchId == 0) return 1;
        keepEdge = nextKeep;
        deleteEdge = nextDelete;
    }
}

unsigned GxWingedTriangleMesh::mergeBorderEdges() {
    static const char* const kMethod = "MergeBorderEdges";
    // Any edge with exactly one end set fails the whole merge before anything is changed. Both
    // ends at -1 marks a removed edge and is allowed.
    for (const GxWTMEdge& edge : vEdge)
        if ((edge.aVertexIndex[0] == -1) != (edge.aVertexIndex[1] == -1))
            return GxErrorState::fail(
                "GxWtm", kMethod,
                "(vEdge[e].aVertexIndex[0] == -1) == (vEdge[e].aVertexIndex[1] == -1)", 5);
    if (!collectBorderVertices()) return GxErrorState::passOn();
    for (int part = 0; part + 1 < vPartEdgesStartIndex.length(); ++part) {
        const int to = part + 2 == vPartEdgesStartIndex.length() ? vEdge.length()
                                                                 : vPartEdgesStartIndex[part + 1];
        // Each part's edges are scanned in index order. An edge already melted as part of an
        // earlier chain is no longer a border, so it is skipped.
        for (int e = vPartEdgesStartIndex[part]; e < to; ++e) {
            if (!vEdge[e].isLive() || borderSide(vEdge[e]) == -1) continue;
            int match = -1, matchId = 0;
            if (!edgeBorderFindMatch(e, match, matchId)) return GxErrorState::passOn();
            if (match == -1) continue;
            if (!meltChain(e, match, matchId)) return GxErrorState::passOn();
        }
    }
    // The vertex list is freed only on the success path.
    m_borderVertices.freeAll();
    return 1;
}
