// GxWingedTriangleMesh: the structural consistency check (for tests and debug builds).
#include <sstream>

#include "mesh/GxWingedTriangleMesh.h"

// ---------------------------------------------------------------------------------------
// Consistency check

unsigned GxWingedTriangleMesh::checkConsistency(std::string* why) const {
    // Only the first failed check writes `why`, because each `bad` call is returned at once, so
    // `why` ends up holding exactly one message.
    std::ostringstream problem;
    // `bad` streams its parts in order, so `bad("edge ", 4, " is a loop")` yields "edge 4 is a
    // loop". It always returns 0, which lets every check end with `return bad(...)`. With a null
    // `why`, nothing is formatted.
    auto bad = [&](auto&&... parts) {
        if (why) {
            (problem << ... << parts);
            *why = problem.str();
        }
        return 0u;
    };
    const int nPoints = vPoint.length();
    if (vVertex.length() > nPoints)
        return bad("more vertices (", vVertex.length(), ") than points (", nPoints, ")");
    // A bound type must have stored tables. Stored tables need one entry per point and one per
    // edge, which keeps the `pointAttrs` and `edgeAttr` lookups below in range.
    for (int a = 0; a < kAttrTypes; ++a) {
        if (isBound(a) && !m_attrStored[a]) return bad("bound type ", a, " has no tables");
        if (m_attrStored[a] &&
            (vPointAttr[a].length() != nPoints || vEdgeAttr[a].length() != vEdge.length()))
            return bad("the tables of type ", a, " do not match the point and edge records");
    }

    // Edges: ends, list membership, sides, attribute pairs.
    GxVec<int> sideCount;
    // Counts how many live edge sides name each triangle. The edge pass fills it and the triangle
    // pass expects 3, so the edge pass must run first.
    if (!sideCount.setLength(vTriangle.length())) return bad("out of memory");
    for (int e = 0; e < vEdge.length(); ++e) {
        const GxWTMEdge& edge = vEdge[e];
        // A deleted edge has both ends at -1, so exactly one -1 means a half deletion. Dead edges
        // are skipped after this test, so their sides and attributes are never examined.
        if ((edge.aVertexIndex[0] == -1) != (edge.aVertexIndex[1] == -1))
            return bad("edge ", e, " is half deleted");
        if (!edge.isLive()) continue;
        // Each end must be a real vertex whose list names this edge back. The vertex pass below
        // checks the other direction, so edge ends and edge lists must mirror each other.
        for (int v : edge.aVertexIndex) {
            if (v < 0 || v >= vVertex.length())
                return bad("edge ", e, " has end ", v, " out of range");
            if (vVertex[v].edgeList.find(e) < 0)
                return bad("edge ", e, " is missing from the list of vertex ", v);
        }
        if (edge.aVertexIndex[0] == edge.aVertexIndex[1]) return bad("edge ", e, " is a loop");
        for (int side = 0; side < 2; ++side) {
            const int t = edge.aLeftTriangleIndex[side];
            for (int a = 0; a < kAttrTypes; ++a) {
                const int i0 = edgeAttr(e, a)[side][0], i1 = edgeAttr(e, a)[side][1];
                // A half-set pair is rejected on every side, even for unbound types and open
                // sides.
                if ((i0 == -1) != (i1 == -1))
                    return bad("edge ", e, " side ", side, " type ", a, ": half an attribute pair");
                // A -1 pair is only an error for a bound type on a side that has a triangle. An
                // open side may carry none.
                if (t == -1 || !isBound(a)) continue;
                if (i0 == -1)
                    return bad("edge ", e, " side ", side, " lacks attributes of type ", a);
                const int start = edge.aVertexIndex[side], end = edge.aVertexIndex[1 - side];
                // `i0` indexes the side's start vertex list and `i1` its end vertex list. For edge
                // (3,7) on side 1, the start is 7, so `i0` must be below the length of point 7's
                // list.
                if (i0 >= pointAttrs(start, a).length() || i1 >= pointAttrs(end, a).length())
                    return bad("edge ", e, " side ", side, " type ", a,
                               ": attribute index beyond its point's list");
            }
            if (t == -1) continue;
            if (t < 0 || t >= vTriangle.length() || !vTriangle[t].isLive())
                return bad("edge ", e, " side ", side, " refers to dead triangle ", t);
            // Every live triangle must be counted exactly three times here, once per edge side it
            // owns.
            ++sideCount[t];
        }
    }
    // Checks edge lists from the vertex side: every entry is live, touches `v` and appears once.
    // The duplicate test is quadratic in the vertex degree.
    for (int v = 0; v < vVertex.length(); ++v) {
        const GxLinkedList<int>& list = vVertex[v].edgeList;
        for (int i = 0; i < list.length(); ++i) {
            const int e = list[i];
            if (e < 0 || e >= vEdge.length() || !vEdge[e].isLive())
                return bad("vertex ", v, " lists dead edge ", e);
            if (vEdge[e].aVertexIndex[0] != v && vEdge[e].aVertexIndex[1] != v)
                return bad("vertex ", v, " lists edge ", e, " that does not touch it");
            for (int k = i + 1; k < list.length(); ++k)
                if (list[k] == e) return bad("vertex ", v, " lists edge ", e, " twice");
        }
    }

    // Triangles: three edges forming a closed counter-clockwise loop.
    int live = 0;
    for (int t = 0; t < vTriangle.length(); ++t) {
        const int e0 = vTriangle[t].anEdgeIndex;
        // A reference edge of -1 marks a deleted triangle, which is neither checked nor counted as
        // live.
        if (e0 == -1) continue;
        ++live;
        if (e0 < 0 || e0 >= vEdge.length() || !vEdge[e0].isLive())
            return bad("triangle ", t, " has a dead reference edge");
        if (!vEdge[e0].hasTriangle(t)) return bad("triangle ", t, " is not on its reference edge");
        if (sideCount[t] != 3)
            return bad("triangle ", t, " is on ", sideCount[t], " edge sides, not 3");
        // Walk the loop: each side's walk must end where the next one starts.
        const GxWTMEdge& first = vEdge[e0];
        // Starts from the side of the reference edge that has `t` on its left. `corner[0]` is that
        // side's start and `corner[1]` its end.
        const int s0 = first.aLeftTriangleIndex[0] == t ? 0 : 1;
        int corner[3] = {first.aVertexIndex[s0], first.aVertexIndex[1 - s0], -1};
        int at = corner[1];
        int prevEdge = e0;
        // Two steps: from `at`, find an edge other than the previous one whose side starting at
        // `at` has `t`, then move to its far end. For corners 2→5→9, step 1 leaves 5 and reaches 9
        // (stored as `corner[2]`), and step 2 leaves 9 and must land back on 2.
        for (int step = 1; step < 3; ++step) {
            int found = -1;
            for (int id : vVertex[at].edgeList) {
                if (id == prevEdge) continue;
                const GxWTMEdge& edge = vEdge[id];
                for (int s = 0; s < 2; ++s)
                    if (edge.aLeftTriangleIndex[s] == t && edge.aVertexIndex[s] == at) found = id;
                // The first matching edge in the vertex's list order is taken.
                if (found != -1) break;
            }
            if (found == -1) return bad("triangle ", t, " has no side leaving corner ", at);
            const GxWTMEdge& edge = vEdge[found];
            // Repeats the side test from the search, so `s` is the side of `found` that starts at
            // `at` and holds `t`.
            const int s = edge.aLeftTriangleIndex[0] == t && edge.aVertexIndex[0] == at ? 0 : 1;
            at = edge.aVertexIndex[1 - s];
            if (step == 1) corner[2] = at;
            prevEdge = found;
        }
        if (at != corner[0]) return bad("triangle ", t, " does not close its corner loop");
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2])
            return bad("triangle ", t, " repeats a vertex");
    }
    // `nExistingTriangle` must equal the number of triangles that still have a reference edge.
    if (live != nExistingTriangle)
        return bad("live triangle count ", live, " but nExistingTriangle ", nExistingTriangle);

    // Part start indices must never decrease. Equal neighbours, meaning empty parts, are allowed.
    for (int k = 1; k < vPartTrianglesStartIndex.length(); ++k)
        if (vPartTrianglesStartIndex[k] < vPartTrianglesStartIndex[k - 1])
            return bad("part triangle starts decrease");
    for (int k = 1; k < vPartEdgesStartIndex.length(); ++k)
        if (vPartEdgesStartIndex[k] < vPartEdgesStartIndex[k - 1])
            return bad("part edge starts decrease");
    // With geometric info active, a triangle has a registered box exactly when it is live.
    // Triangles past the end of `vTriangleGeoInfo` count as having no box.
    if (m_geoInfoActive) {
        for (int t = 0; t < vTriangle.length(); ++t) {
            const bool hasBox = t < vTriangleGeoInfo.length() && vTriangleGeoInfo[t].bboxId != -1;
            if (hasBox != vTriangle[t].isLive())
                return bad("triangle ", t, " box registration does not match its state");
        }
    }
    // Reached only when every check passed. `why` is left untouched in that case.
    return 1;
}
