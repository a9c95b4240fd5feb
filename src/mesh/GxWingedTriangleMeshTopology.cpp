// GxWingedTriangleMesh: the topology core: the fan circulator, the edge collapse with its
// corner re-mapping and edge merging, the check that a collapse keeps edges single, and
// the removal of every triangle. See the class header for the contracts.
#include <algorithm>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxErrorState.h"

namespace {

// Squared length below which the mean of two normals counts as zero; remapCorner then falls back
// to the old normal.
constexpr float kMeanNormalMin2 = 1e-5f;

float distance(const GxVec3f& a, const GxVec3f& b) { return (a - b).length(); }

// The triangle on the other side of `edge` from t (-1 at a border).
int triangleAcross(const GxWTMEdge& edge, int t) {
    // If t is on neither side, this returns side 0's triangle.
    return edge.aLeftTriangleIndex[0] == t ? edge.aLeftTriangleIndex[1]
                                           : edge.aLeftTriangleIndex[0];
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Fan circulator

unsigned GxWingedTriangleMesh::gatherFan(int v, const char* method) {
    // Fills m_fanOrdered with one wedge per triangle at v: the triangle, its edge whose walk
    // leaves v (next), and its edge whose walk enters v (prev). Wedges are ordered so that each
    // wedge's next edge is the following wedge's prev edge. m_fanTable holds the wedges in
    // discovery order. m_fanRank first counts each triangle's edges at v, then is set to -1 for
    // unplaced, then holds the wedge's position in the order.
    m_fanTable.clear();
    m_fanOrdered.clear();
    m_fanRank.clear();
    if (v < 0 || v >= vVertex.length())
        return GxErrorState::fail("GxWtm", method, "(v >= 0) && (v < vVertex.length())", 1);
    // A fan of a few triangles is searched in place; a larger one (thousands of triangles at
    // one corner in hostile input) through each triangle's slot, so gathering stays linear.
    const bool slotted = vVertex[v].edgeList.length() > kFanSearchLimit;
    // m_fanSlot grows on demand with new entries set to -1. Every slot set below is reset to -1
    // before returning, so it stays all -1 between calls.
    if (slotted && m_fanSlot.length() < vTriangle.length()) {
        const int from = m_fanSlot.length();
        if (!m_fanSlot.setLength(vTriangle.length())) return GxErrorState::passOn();
        std::fill(m_fanSlot.begin() + from, m_fanSlot.end(), -1);
    }
    // Returns the position of t's wedge in m_fanTable, or -1 if t has none yet.
    auto indexOf = [&](int t) {
        if (slotted) return m_fanSlot[t];
        for (int w = 0; w < m_fanTable.length(); ++w)
            if (m_fanTable[w].t == t) return w;
        return -1;
    };
    // Each side of an edge at v is a triangle's next edge (its walk leaves v) or its prev edge.
    unsigned ok = 1;
    for (int id : vVertex[v].edgeList) {
        const GxWTMEdge& edge = vEdge[id];
        for (int side = 0; side < 2; ++side) {
            const int t = edge.aLeftTriangleIndex[side];
            if (t == -1) continue;
            int w = indexOf(t);
            if (w == -1) {
                w = m_fanTable.length();
                if (!m_fanTable.append(FanWedge{t, -1, -1}) || !m_fanRank.append(0)) {
                    ok = GxErrorState::passOn();
                    break;
                }
                if (slotted) m_fanSlot[t] = w;
            }
            // m_fanRank counts the edges of each triangle at v until the order replaces it.
            FanWedge& wedge = m_fanTable[w];
            // Example: for an edge {v, x}, the triangle on side 0 walks from v to x, so that edge
            // is its next edge at v. Only the first two edges are recorded; a third still raises
            // the count, and the check below catches it.
            if (m_fanRank[w] < 2) (edge.aVertexIndex[side] == v ? wedge.next : wedge.prev) = id;
            ++m_fanRank[w];
        }
        if (!ok) break;
    }
    for (int w = 0; w < m_fanTable.length() && ok; ++w) {
        // A triangle must meet v through exactly one leaving edge and one entering edge. More than
        // two edges, or two edges in the same direction, fail.
        if (m_fanRank[w] > 2)
            ok = GxErrorState::fail("GxWtm", method, "i <= 1", 5);
        else if (m_fanTable[w].next == -1 || m_fanTable[w].prev == -1)
            ok = GxErrorState::fail("GxWtm", method, "found", 5);
        else
            m_fanRank[w] = -1;
    }
    // Follows the wedges across their next edges from w until a border or a wedge already
    // placed (the start of a closed fan).
    auto follow = [&](int w) -> unsigned {
        // In a closed fan, the walk stops when it comes back to the first wedge, whose rank is no
        // longer -1.
        while (w != -1 && m_fanRank[w] == -1) {
            m_fanRank[w] = m_fanOrdered.length();
            if (!m_fanOrdered.append(m_fanTable[w])) return GxErrorState::passOn();
            const int across = triangleAcross(vEdge[m_fanTable[w].next], m_fanTable[w].t);
            w = across == -1 ? -1 : indexOf(across);
        }
        return 1;
    };
    // Open fans from their border wedges, then the closed ones.
    for (int w = 0; w < m_fanTable.length() && ok; ++w)
        if (m_fanRank[w] == -1 &&
            triangleAcross(vEdge[m_fanTable[w].prev], m_fanTable[w].t) == -1 && !follow(w))
            ok = GxErrorState::passOn();
    // The wedges still unplaced lie on closed fans, and each fan starts at its lowest table index.
    for (int w = 0; w < m_fanTable.length() && ok; ++w)
        if (m_fanRank[w] == -1 && !follow(w)) ok = GxErrorState::passOn();
    if (slotted)
        for (const FanWedge& wedge : m_fanTable) m_fanSlot[wedge.t] = -1;
    return ok;
}

unsigned GxWingedTriangleMesh::vertexFan(int v, GxVec<FanWedge>& fan) {
    // fan is cleared first, so it stays empty when gatherFan fails.
    fan.clear();
    if (!gatherFan(v, "VertexFan")) return GxErrorState::passOn();
    return fan.copyFrom(m_fanOrdered) ? 1 : GxErrorState::passOn();
}

int GxWingedTriangleMesh::fanNext(const GxVec<FanWedge>& fan, int i) {
    // Returns the index of the wedge after i around the vertex, or -1 at a border. This relies on
    // the runs being contiguous, as gatherFan lays them out. Example: for a closed fan at indices
    // 0 to 2, fanNext(2) scans back to 0 and returns 0 if fan[0].prev equals fan[2].next.
    const int e = fan[i].next;
    if (i + 1 < fan.length() && fan[i + 1].prev == e) return i + 1;
    // At the end of its run: a closed fan continues at the run's first wedge.
    int start = i;
    while (start > 0 && fan[start - 1].next == fan[start].prev) --start;
    return start != i && fan[start].prev == e ? start : -1;
}

int GxWingedTriangleMesh::fanPrev(const GxVec<FanWedge>& fan, int i) {
    // Mirror of fanNext: it steps back across prev. At the start of a run, it wraps to the run's
    // last wedge only when that wedge's next edge is i's prev edge.
    const int e = fan[i].prev;
    if (i > 0 && fan[i - 1].next == e) return i - 1;
    int end = i;
    while (end + 1 < fan.length() && fan[end].next == fan[end + 1].prev) ++end;
    return end != i && fan[end].next == e ? end : -1;
}

// ---------------------------------------------------------------------------------------
// Collapse

unsigned GxWingedTriangleMesh::newVertexStamp(unsigned& stamp) {
    // Hands out a fresh stamp value, so callers can mark vertices in m_vertexStamp without
    // clearing it; a vertex counts as marked when its entry equals the current stamp. New entries
    // start at 0, which is never handed out.
    if (m_vertexStamp.length() < vVertex.length()) {
        const int old = m_vertexStamp.length();
        if (!m_vertexStamp.setLength(vVertex.length())) return GxErrorState::passOn();
        std::fill(m_vertexStamp.begin() + old, m_vertexStamp.end(), 0u);
    }
    // When the counter wraps to 0, all entries are cleared and counting restarts at 1, so no stale
    // mark can equal the new stamp.
    if (++m_stamp == 0) {
        std::fill(m_vertexStamp.begin(), m_vertexStamp.end(), 0u);
        m_stamp = 1;
    }
    stamp = m_stamp;
    return 1;
}

unsigned GxWingedTriangleMesh::collapseKeepsEdgesSingle(int e, bool& single) {
    // Sets single to false when some vertex other than a and the far corners of e's triangles is a
    // neighbour of both a and b. Collapsing e would then leave two edges between that vertex and
    // the merged one. a's neighbours are stamped, then b's neighbours are checked against the
    // stamp.
    single = false;
    if (e < 0 || e >= vEdge.length() || !vEdge[e].isLive())
        return GxErrorState::fail("GxWtm", "CollapseKeepsEdgesSingle",
                                  "vEdge[e].aVertexIndex[0] != -1", 1);
    const GxWTMEdge& edge = vEdge[e];
    const int a = edge.aVertexIndex[0], b = edge.aVertexIndex[1];
    // The far corners of e's triangles are shared neighbours by right; their edges merge.
    int far[2] = {-1, -1};
    // Each far corner is the other end of a's second edge on that triangle.
    for (int s = 0; s < 2; ++s) {
        const int t = edge.aLeftTriangleIndex[s];
        if (t == -1) continue;
        for (int d : vVertex[a].edgeList) {
            const GxWTMEdge& other = vEdge[d];
            if (d != e && other.hasTriangle(t)) {
                far[s] = other.otherVertex(a);
                break;
            }
        }
    }
    unsigned stamp = 0;
    if (!newVertexStamp(stamp)) return GxErrorState::passOn();
    for (int d : vVertex[a].edgeList) m_vertexStamp[vEdge[d].otherVertex(a)] = stamp;
    single = true;
    for (int d : vVertex[b].edgeList) {
        const int w = vEdge[d].otherVertex(b);
        // a is b's neighbour through e and is excluded. An unset far entry stays -1, which never
        // equals a vertex index.
        if (w != a && w != far[0] && w != far[1] && m_vertexStamp[w] == stamp) {
            single = false;
            break;
        }
    }
    return 1;
}

unsigned GxWingedTriangleMesh::remapCorner(int removed, int kept, int edgeIndex, int side,
                                           const CornerMergeRule& rule, const int pinchAttr[3][2],
                                           const GxVec3f pinchValue[3][2]) {
    // Re-maps the removed-vertex corner on one side of an edge to a value stored at kept. For each
    // bound type, it picks the nearer of the two pinch values (the larger dot product for normals,
    // the smaller distance otherwise). It reuses that value's index when within the rule's
    // tolerance, and otherwise adds the midpoint at kept.
    GxWTMEdge& edge = vEdge[edgeIndex];
    const int j = edge.attrEnd(side, removed);
    for (int a = 0; a < kAttrTypes; ++a) {
        if (!isBound(a)) continue;
        GxWTMAttrIndex& index = mutableEdgeAttr(edgeIndex, a)[side][j];
        if (index == -1) continue;
        const GxVec3f old = pointAttrs(removed, a)[index];
        int choice;
        // A side of e with no value leaves only the other choice; collapseEdge ensures that at
        // least one side is set.
        if (pinchAttr[a][0] == -1)
            choice = 1;
        else if (pinchAttr[a][1] == -1)
            choice = 0;
        else if (a == GxWTMPoint::ATTR_NORMAL)
            choice = old.dot(pinchValue[a][0]) > old.dot(pinchValue[a][1]) ? 0 : 1;
        else
            choice = distance(old, pinchValue[a][0]) < distance(old, pinchValue[a][1]) ? 0 : 1;
        const GxVec3f& chosen = pinchValue[a][choice];
        // Example: with normalCos 0.9, a dot product of 0.95 reuses the pinch index, while 0.5
        // adds a new mean normal.
        const bool close = a == GxWTMPoint::ATTR_NORMAL
                               ? old.dot(chosen) >= rule.normalCos
                               : distance(old, chosen) <= rule.attrTolerance;
        if (close) {
            index = static_cast<GxWTMAttrIndex>(pinchAttr[a][choice]);
            continue;
        }
        GxVec3f mean = (old + chosen) * 0.5f;
        // Two opposite normals average to nearly zero length, which cannot be normalized, so the
        // old normal is kept instead.
        if (a == GxWTMPoint::ATTR_NORMAL) {
            if (mean.length2() > kMeanNormalMin2)
                mean.normalize();
            else
                mean = old.normalized();
        }
        int added = -1;
        if (!pointAddAttr(kept, a, &mean, added)) return GxErrorState::passOn();
        index = static_cast<GxWTMAttrIndex>(added);
    }
    return 1;
}

unsigned GxWingedTriangleMesh::mergeEdges(int moved, int movedSide, int fixed, int fixedSide,
                                          GxIVec<int>& deletedEdges) {
    // Folds moved into fixed after their shared triangle has been deleted. fixed's side that held
    // that triangle takes the triangle beyond moved, together with its attribute indices. moved is
    // deleted, and fixed is deleted too if it is left with no triangle. Deleted indices go to
    // deletedEdges. A -1 or dead edge is a no-op.
    if (moved == -1 || fixed == -1 || !vEdge[moved].isLive() || !vEdge[fixed].isLive()) return 1;
    GxWTMEdge& from = vEdge[moved];
    GxWTMEdge& to = vEdge[fixed];
    // The triangle beyond the moved edge walks it in the direction the deleted triangle
    // walked the fixed one, so it takes that side with its attribute indices as they are.
    const int farSide = 1 - movedSide;
    const int far = from.aLeftTriangleIndex[farSide];
    to.aLeftTriangleIndex[fixedSide] = far;
    for (int a = 0; a < kAttrTypes; ++a) {
        if (!m_attrStored[a]) continue;
        for (int j = 0; j < 2; ++j)
            mutableEdgeAttr(fixed, a)[fixedSide][j] =
                far != -1 ? edgeAttr(moved, a)[farSide][j] : -1;
    }
    if (from.featureMark) to.featureMark = 1;
    // The triangle is saved before its recorded edge is redirected away from moved.
    if (far != -1 && vTriangle[far].anEdgeIndex == moved) {
        if (!triangleSave(far)) return GxErrorState::passOn();
        vTriangle[far].anEdgeIndex = fixed;
    }
    if (!edgeDelete(moved) || !deletedEdges.append(moved)) return GxErrorState::passOn();
    if (to.aLeftTriangleIndex[0] == -1 && to.aLeftTriangleIndex[1] == -1) {
        if (!edgeDelete(fixed) || !deletedEdges.append(fixed)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::edgeCollapse(int e, int forward, const CornerMergeRule& rule,
                                            GxIVec<int>& movedEdges, GxIVec<int>& deletedEdges,
                                            bool undoable) {
    // m_saving is reset to true afterwards, whatever the result, so a non-undoable collapse does
    // not leave saving switched off.
    saveInit();
    m_saving = undoable;
    const unsigned done = collapseEdge(e, forward, rule, movedEdges, deletedEdges);
    m_saving = true;
    return done;
}

unsigned GxWingedTriangleMesh::collapseEdge(int e, int forward, const CornerMergeRule& rule,
                                            GxIVec<int>& movedEdges, GxIVec<int>& deletedEdges) {
    static const char* const kMethod = "EdgeCollapse";
    // Moves e's removed end onto kept (a nonzero forward removes end 0). It deletes e's triangles,
    // re-points and re-maps every other edge of the removed vertex, merges each deleted triangle's
    // two remaining edges, then deletes e. movedEdges receives the re-pointed edges and
    // deletedEdges every deleted edge.
    movedEdges.clear();
    deletedEdges.clear();
    if (e < 0 || e >= vEdge.length() || !vEdge[e].isLive())
        return GxErrorState::fail("GxWtm", kMethod, "vEdge[e].aVertexIndex[0] != -1", 1);
    const int removed = vEdge[e].aVertexIndex[forward ? 0 : 1];
    const int kept = vEdge[e].aVertexIndex[forward ? 1 : 0];

    // The values the edge's triangles use at the kept vertex, per type and side.
    int pinchAttr[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    GxVec3f pinchValue[3][2];
    // Each bound type needs a valid index at kept on at least one side of e; otherwise the
    // collapse fails before anything is saved or changed.
    for (int a = 0; a < kAttrTypes; ++a) {
        if (!isBound(a)) continue;
        for (int s = 0; s < 2; ++s) {
            const GxWTMEdge& edge = vEdge[e];
            const int index = edgeAttr(e, a)[s][edge.attrEnd(s, kept)];
            const GxWTMPoint::AttrList& values = pointAttrs(kept, a);
            if (index < 0 || index >= values.length()) continue;
            pinchAttr[a][s] = index;
            pinchValue[a][s] = values[index];
        }
        if (pinchAttr[a][0] == -1 && pinchAttr[a][1] == -1)
            return GxErrorState::fail(
                "GxWtm", kMethod,
                "(aaPinchAttrIndex[a][0] != -1) || (aaPinchAttrIndex[a][1] != -1)", 5);
    }

    // Per side of e: its triangle, the triangle's edge at the removed vertex (moved) and at
    // the kept vertex (fixed), and the side of each that the triangle occupies.
    int tri[2], movedEdge[2] = {-1, -1}, fixedEdge[2] = {-1, -1}, movedSide[2] = {0, 0},
                fixedSide[2] = {0, 0};
    // Each of e's triangles must have exactly one other edge at removed and one at kept. Finding
    // none, or finding two, fails.
    for (int s = 0; s < 2; ++s) {
        tri[s] = vEdge[e].aLeftTriangleIndex[s];
        if (tri[s] == -1) continue;
        for (int end = 0; end < 2; ++end) {
            int& slot = end == 0 ? movedEdge[s] : fixedEdge[s];
            for (int x : vVertex[end == 0 ? removed : kept].edgeList) {
                const GxWTMEdge& edge = vEdge[x];
                if (x == e || !edge.hasTriangle(tri[s])) continue;
                if (slot != -1) return GxErrorState::fail("GxWtm", kMethod, "found", 5);
                slot = x;
                (end == 0 ? movedSide[s] : fixedSide[s]) =
                    edge.aLeftTriangleIndex[0] == tri[s] ? 0 : 1;
            }
            if (slot == -1) return GxErrorState::fail("GxWtm", kMethod, "found", 5);
        }
    }
    if (movedEdge[0] == -1 && movedEdge[1] == -1)
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(aMovedEdgeIndex[0] != -1) || (aMovedEdgeIndex[1] != -1)", 5);
    if (fixedEdge[0] == -1 && fixedEdge[1] == -1)
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(aFixedEdgeIndex[0] != -1) || (aFixedEdgeIndex[1] != -1)", 5);

    // Save what the collapse touches.
    if (!edgeSave(e) || !vertexSave(kept) || !vertexSave(removed) || !pointSave(kept))
        return GxErrorState::passOn();
    // The edges merged later, and the far ends of the moved edges, are saved before anything
    // changes.
    for (int s = 0; s < 2; ++s) {
        if (movedEdge[s] != -1 &&
            (!edgeSave(movedEdge[s]) || !vertexSave(vEdge[movedEdge[s]].otherVertex(removed))))
            return GxErrorState::passOn();
        if (fixedEdge[s] != -1 && !edgeSave(fixedEdge[s])) return GxErrorState::passOn();
    }

    // The edge's triangles go first, so that no corner of theirs is re-mapped.
    for (int s = 0; s < 2; ++s) {
        // A triangle on both sides of e is deleted only once.
        if (tri[s] == -1 || (s == 1 && tri[1] == tri[0])) continue;
        if (!triangleSave(tri[s]) || !triangleDelete(tri[s])) return GxErrorState::passOn();
    }

    // Every other edge of the removed vertex now ends at the kept one.
    GxLinkedList<int>& keptList = vVertex[kept].edgeList;
    const GxLinkedList<int>& removedList = vVertex[removed].edgeList;
    // Room is reserved up front, so the append below is not checked for failure.
    if (!keptList.preallocate(keptList.length() + removedList.length()))
        return GxErrorState::passOn();
    for (int d : removedList) {
        if (d == e) continue;
        if (!edgeSave(d)) return GxErrorState::passOn();
        GxWTMEdge& edge = vEdge[d];
        for (int s = 0; s < 2; ++s)
            if (edge.aLeftTriangleIndex[s] != -1 &&
                !remapCorner(removed, kept, d, s, rule, pinchAttr, pinchValue))
                return GxErrorState::passOn();
        // Corners are re-mapped before the end is changed, because the corner is still located by
        // the removed vertex index.
        edge.aVertexIndex[edge.aVertexIndex[0] == removed ? 0 : 1] = kept;
        // Example: a second edge joining removed and kept would become a loop from kept to kept.
        if (edge.aVertexIndex[0] == edge.aVertexIndex[1])
            return GxErrorState::fail("GxWtm", kMethod,
                                      "pEdge->aVertexIndex[0] != pEdge->aVertexIndex[1]", 5);
        keptList.append(d);
        if (!movedEdges.append(d)) return GxErrorState::passOn();
    }

    // Merging runs after re-pointing, so each moved edge already ends at kept.
    for (int s = 0; s < 2; ++s)
        if (tri[s] != -1 &&
            !mergeEdges(movedEdge[s], movedSide[s], fixedEdge[s], fixedSide[s], deletedEdges))
            return GxErrorState::passOn();

    if (!edgeDelete(e) || !deletedEdges.append(e)) return GxErrorState::passOn();
    // e was still in the removed vertex's list, so the list is cleared only now.
    vVertex[removed].edgeList.clear();
    return 1;
}

void GxWingedTriangleMesh::removeAllTriangles() {
    // Empties all connectivity without shrinking any array: triangles lose their edge, edges lose
    // both ends (the dead state), and vertices lose their edge lists. Points are left as they are.
    for (GxWTMTriangle& t : vTriangle) t.anEdgeIndex = -1;
    for (GxWTMEdge& e : vEdge) e.aVertexIndex[0] = e.aVertexIndex[1] = -1;
    for (GxWTMVertex& v : vVertex) v.edgeList.clear();
    nExistingTriangle = 0;
    // When geometric info is kept, bounding-box ids are reset and the per-triangle intersection
    // lists are cleared.
    if (m_geoInfoActive) {
        bboxSorter.reset();
        for (GxWTMTriangleGeoInfo& info : vTriangleGeoInfo) {
            info.bboxId = -1;
            info.vIntersectTriangle.clear();
        }
    }
}
