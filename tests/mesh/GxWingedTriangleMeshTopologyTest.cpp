// The topology core of GxWingedTriangleMesh through its public interface: the fan
// circulator on closed, open and non-manifold fans, and the edge collapse with its
// single-edge check.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mesh/GxWingedTriangleMesh.h"
#include "mesh/GxWtmTestMesh.h"
#include "toolkit/GxErrorState.h"

namespace {

using Fan = GxVec<GxWingedTriangleMesh::FanWedge>;

void importMesh(GxWingedTriangleMesh& mesh, const std::vector<GxVec3f>& positions,
                const std::vector<int>& indices, GxWtmCornerAttrs attrs = {}) {
    GxAutoPtr<GxTriSet> ts = gxWtmMakeSet(positions, indices, attrs);
    if (attrs.normals) {
        ASSERT_TRUE(mesh.setBindings(1, 0, 0));
    }
    ASSERT_TRUE(mesh.import(ts.get())) << GxErrorState::last().message;
}

// The live edge joining a and b (-1 when none).
int edgeBetween(const GxWingedTriangleMesh& mesh, int a, int b) {
    for (int e : mesh.vertexEdges(a))
        if (mesh.edgeRecord(e).otherVertex(a) == b) return e;
    return -1;
}

void expectConsistent(const GxWingedTriangleMesh& mesh) {
    std::string why;
    EXPECT_TRUE(mesh.checkConsistency(&why)) << why;
}

// Vertex 0 at the centre of n rim vertices 1..n in the z = 0 plane (counter-clockwise);
// with `closed` the rim is closed by triangle (0, n, 1), otherwise the fan stays open there.
void centredFan(int n, bool closed, std::vector<GxVec3f>& positions, std::vector<int>& indices) {
    positions.push_back(GxVec3f(0.0f, 0.0f, 0.0f));
    for (int k = 0; k < n; ++k) {
        const float a = 6.2831853f * float(k) / float(n);
        positions.push_back(GxVec3f(std::cos(a), std::sin(a), 0.0f));
    }
    for (int k = 1; k <= (closed ? n : n - 1); ++k)
        indices.insert(indices.end(), {0, k, k % n + 1});
}

struct FanCase {
    const char* name;
    std::vector<GxVec3f> positions;
    std::vector<int> indices;
    int vertex;
    int wedges;
    int runs;  // runs of wedges joined across edges
    bool firstRunClosed;  // its last wedge joins its first
};

std::vector<FanCase> fanCases() {
    std::vector<FanCase> cases;
    FanCase closed{"closed", {}, {}, 0, 6, 1, true};
    centredFan(6, true, closed.positions, closed.indices);
    cases.push_back(closed);
    FanCase open{"border", {}, {}, 0, 5, 1, false};
    centredFan(6, false, open.positions, open.indices);
    cases.push_back(open);
    // Two open fans of two triangles that touch only at vertex 0 (a bow tie), the second
    // one listed first in the input so that edge-list order and fan order differ.
    FanCase bowTie{"non-manifold", {}, {}, 0, 4, 2, false};
    bowTie.positions = {{0, 0, 0},  {1, -1, 0}, {1, 0, 0},  {1, 1, 0},
                        {-1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
    bowTie.indices = {0, 5, 6, 0, 1, 2, 0, 4, 5, 0, 2, 3};
    cases.push_back(bowTie);
    // Fans with more edges than the circulator searches in place.
    FanCase large{"large closed", {}, {}, 0, 40, 1, true};
    centredFan(40, true, large.positions, large.indices);
    cases.push_back(large);
    // Two open fans of 20 triangles meeting at vertex 0, the second listed first.
    FanCase largeBowTie{"large non-manifold", {{0, 0, 0}}, {}, 0, 40, 2, false};
    for (float from : {-60.0f, 120.0f})
        for (int k = 0; k <= 20; ++k) {
            const float a = (from + 6.0f * float(k)) * 3.14159265f / 180.0f;
            largeBowTie.positions.push_back(GxVec3f(std::cos(a), std::sin(a), 0.0f));
        }
    for (int first : {22, 1})
        for (int k = 0; k < 20; ++k)
            largeBowTie.indices.insert(largeBowTie.indices.end(), {0, first + k, first + k + 1});
    cases.push_back(largeBowTie);
    return cases;
}

}  // namespace

TEST(WtmFanCirculator, OrdersEveryTriangleAroundTheVertexOnce) {
    for (const FanCase& c : fanCases()) {
        SCOPED_TRACE(c.name);
        GxWingedTriangleMesh mesh;
        importMesh(mesh, c.positions, c.indices);
        Fan fan;
        ASSERT_TRUE(mesh.vertexFan(c.vertex, fan));
        ASSERT_EQ(fan.length(), c.wedges);
        std::set<int> seen;
        int runs = 0;
        for (int i = 0; i < fan.length(); ++i) {
            const GxWingedTriangleMesh::FanWedge& w = fan[i];
            EXPECT_TRUE(seen.insert(w.t).second) << "triangle " << w.t << " twice";
            // next is walked by t away from the vertex, prev into it.
            const GxWTMEdge& next = mesh.edgeRecord(w.next);
            const GxWTMEdge& prev = mesh.edgeRecord(w.prev);
            const int sn = next.aLeftTriangleIndex[0] == w.t ? 0 : 1;
            const int sp = prev.aLeftTriangleIndex[0] == w.t ? 0 : 1;
            EXPECT_EQ(next.aLeftTriangleIndex[sn], w.t);
            EXPECT_EQ(prev.aLeftTriangleIndex[sp], w.t);
            EXPECT_EQ(next.aVertexIndex[sn], c.vertex);
            EXPECT_EQ(prev.aVertexIndex[1 - sp], c.vertex);
            const bool joinedToPrevious = i > 0 && fan[i - 1].next == w.prev;
            if (!joinedToPrevious) ++runs;
            // Neighbours agree with the order and with each other.
            const int after = GxWingedTriangleMesh::fanNext(fan, i);
            if (after != -1) {
                EXPECT_EQ(fan[after].prev, w.next);
                EXPECT_EQ(GxWingedTriangleMesh::fanPrev(fan, after), i);
            } else {
                EXPECT_EQ(next.aLeftTriangleIndex[1 - sn], -1) << "a fan may only end at a border";
            }
        }
        EXPECT_EQ(runs, c.runs);
        // Open runs start at a border wedge; a closed run wraps around.
        const int wrap = GxWingedTriangleMesh::fanPrev(fan, 0);
        EXPECT_EQ(wrap != -1, c.firstRunClosed);
    }
}

TEST(WtmFanCirculator, IsolatedVertexHasAnEmptyFanAndBadVertexIsRefused) {
    GxWingedTriangleMesh mesh;
    importMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {0, 1, 2});
    Fan fan;
    ASSERT_TRUE(mesh.vertexFan(3, fan));
    EXPECT_EQ(fan.length(), 0);
    EXPECT_FALSE(mesh.vertexFan(4, fan));
    EXPECT_EQ(GxErrorState::last().className, "GxWtm");
    EXPECT_EQ(GxErrorState::last().code, 1u);
}

TEST(WtmCollapse, CollapsesInteriorAndBorderEdgesAndMergesTheirEdges) {
    struct Case {
        const char* name;
        bool closed;
        int removed, kept;
        int trianglesGone;
        int edgesGone;  // the collapsed edge and one merged edge per deleted triangle
    };
    const Case cases[] = {
        {"interior edge of a closed fan", true, 1, 0, 2, 3},
        {"border edge of an open fan", false, 1, 0, 1, 2},
        {"spoke collapsed onto the rim", true, 0, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GxVec3f> positions;
        std::vector<int> indices;
        centredFan(6, c.closed, positions, indices);
        GxWingedTriangleMesh mesh;
        importMesh(mesh, positions, indices, GxWtmCornerAttrs{true, false, false});
        const int e = edgeBetween(mesh, c.removed, c.kept);
        ASSERT_NE(e, -1);
        int edgesBefore = 0, edgesAfter = 0;
        ASSERT_TRUE(mesh.numValidEdges(edgesBefore));
        bool single = false;
        ASSERT_TRUE(mesh.collapseKeepsEdgesSingle(e, single));
        EXPECT_TRUE(single);
        const int trianglesBefore = mesh.numTriangles();
        GxIVec<int> moved, deleted;
        GxWingedTriangleMesh::CornerMergeRule rule;
        rule.normalCos = 0.99f;
        rule.attrTolerance = 0.001f;
        const int forward = mesh.edgeRecord(e).aVertexIndex[0] == c.removed ? 1 : 0;
        ASSERT_TRUE(mesh.edgeCollapse(e, forward, rule, moved, deleted))
            << GxErrorState::last().message;
        expectConsistent(mesh);
        EXPECT_EQ(mesh.numTriangles(), trianglesBefore - c.trianglesGone);
        ASSERT_TRUE(mesh.numValidEdges(edgesAfter));
        EXPECT_EQ(edgesAfter, edgesBefore - c.edgesGone);
        EXPECT_EQ(deleted.length(), c.edgesGone);
        EXPECT_GE(deleted.find(e), 0);
        EXPECT_TRUE(mesh.vertexEdges(c.removed).isEmpty());
        for (int d : moved) {
            if (deleted.find(d) >= 0) continue;
            const GxWTMEdge& edge = mesh.edgeRecord(d);
            EXPECT_TRUE(edge.aVertexIndex[0] == c.kept || edge.aVertexIndex[1] == c.kept);
        }
        int twins = -1;
        ASSERT_TRUE(mesh.numManifoldEdges(twins));
        EXPECT_EQ(twins, 0);
        // The fan is flat: every moved corner keeps the kept vertex's normal.
        EXPECT_EQ(mesh.pointAttrs(c.kept, GxWTMPoint::ATTR_NORMAL).length(), 1);
    }
}

TEST(WtmCollapse, ACollapseNotToBeUndoneEndsAlikeAndLeavesTheSaveAreaEmpty) {
    // A raised centre, so that moved corners get merged normals (new attribute values).
    const struct {
        const char* name;
        bool closed;
        int removed, kept;
    } cases[] = {
        {"interior edge", true, 1, 0}, {"border edge", false, 1, 0}, {"spoke", true, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GxVec3f> positions;
        std::vector<int> indices;
        centredFan(6, c.closed, positions, indices);
        positions[0] = GxVec3f(0.0f, 0.0f, 0.8f);
        GxWtmTestMesh original;
        importMesh(original, positions, indices, GxWtmCornerAttrs{true, false, false});
        GxWtmTestMesh undoable(original), kept(original);
        const int e = edgeBetween(original, c.removed, c.kept);
        ASSERT_NE(e, -1);
        const int forward = original.edgeRecord(e).aVertexIndex[0] == c.removed ? 1 : 0;
        GxWingedTriangleMesh::CornerMergeRule rule;
        rule.normalCos = 0.99f;
        GxIVec<int> moved[2], deleted[2];
        ASSERT_TRUE(undoable.edgeCollapse(e, forward, rule, moved[0], deleted[0], true));
        ASSERT_TRUE(kept.edgeCollapse(e, forward, rule, moved[1], deleted[1], false));
        EXPECT_TRUE(undoable == kept);
        EXPECT_EQ(moved[0].stl(), moved[1].stl());
        EXPECT_EQ(deleted[0].stl(), deleted[1].stl());
        // Nothing was saved, so a restoration changes nothing; the saved one undoes it all.
        ASSERT_TRUE(kept.saveRestoration());
        EXPECT_TRUE(undoable == kept);
        EXPECT_FALSE(kept == original);
        ASSERT_TRUE(undoable.saveRestoration());
        EXPECT_TRUE(undoable == original);
        // The next collapse saves again.
        ASSERT_TRUE(kept.edgeCollapse(edgeBetween(kept, c.kept, 3), 0, rule, moved[1], deleted[1]));
        ASSERT_TRUE(kept.saveRestoration());
        EXPECT_TRUE(undoable.edgeCollapse(e, forward, rule, moved[0], deleted[0], false));
        EXPECT_TRUE(undoable == kept);
    }
}

TEST(WtmCollapse, SingleEdgeCheckSeesANeckAndRefusedEdgesLeaveTheMeshAlone) {
    // Three triangles around a triangular hole: a, b and c are pairwise joined, so
    // collapsing a-b would join edges a-c and b-c into twins.
    GxWingedTriangleMesh mesh;
    importMesh(mesh,
               {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, -1, 0}, {2.5f, 1.5f, 0}, {-0.5f, 1.5f, 0}},
               {0, 3, 1, 1, 4, 2, 2, 5, 0});
    bool single = true;
    ASSERT_TRUE(mesh.collapseKeepsEdgesSingle(edgeBetween(mesh, 0, 1), single));
    EXPECT_FALSE(single);
    ASSERT_TRUE(mesh.collapseKeepsEdgesSingle(edgeBetween(mesh, 0, 3), single));
    EXPECT_TRUE(single);

    GxIVec<int> moved, deleted;
    const GxWingedTriangleMesh::CornerMergeRule rule;
    for (int bad : {-1, mesh.numEdgeRecords()}) {
        EXPECT_FALSE(mesh.edgeCollapse(bad, 1, rule, moved, deleted));
        EXPECT_EQ(GxErrorState::last().className, "GxWtm");
        EXPECT_EQ(GxErrorState::last().code, 1u);
        EXPECT_FALSE(mesh.collapseKeepsEdgesSingle(bad, single));
    }
    EXPECT_EQ(mesh.numTriangles(), 3);
    expectConsistent(mesh);
}

TEST(WtmCollapse, RemoveAllTrianglesLeavesAnEmptyConsistentMesh) {
    std::vector<GxVec3f> positions;
    std::vector<int> indices;
    centredFan(5, true, positions, indices);
    GxWingedTriangleMesh mesh;
    importMesh(mesh, positions, indices);
    mesh.removeAllTriangles();
    EXPECT_EQ(mesh.numTriangles(), 0);
    int edges = -1;
    ASSERT_TRUE(mesh.numValidEdges(edges));
    EXPECT_EQ(edges, 0);
    expectConsistent(mesh);
    GxTriSet out;
    ASSERT_TRUE(mesh.doexport(out));
    EXPECT_EQ(out.numTriangles(), 0);
}
