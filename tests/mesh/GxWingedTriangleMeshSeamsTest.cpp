// GxWingedTriangleMesh: melting of part seams, the save area, copies and equality, the
// self-intersection check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "GxWtmTestMesh.h"
#include "toolkit/GxPlatform.h"

namespace {

// A 4 x 2 grid cut along x = 2 into two parts with their own seam vertices. With `flip`
// the right part is wound the other way.
std::vector<GxAutoPtr<GxTriSet>> splitGrid(GxWtmCornerAttrs attrs, bool flip = false) {
    std::vector<GxAutoPtr<GxTriSet>> parts;
    for (int half = 0; half < 2; ++half) {
        GxTestMesh m;
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i)
                m.positions.push_back({float(2 * half + i), float(j), 0.0f});
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int a = j * 3 + i, b = a + 1, c = a + 4, d = a + 3;
                if (flip && half == 1)
                    m.indices.insert(m.indices.end(), {a, c, b, a, d, c});
                else
                    m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
            }
        parts.push_back(gxWtmMakeSet(m, attrs));
    }
    return parts;
}

std::vector<GxAutoPtr<GxTriSet>> exportParts(GxWtmTestMesh& mesh) {
    std::vector<GxAutoPtr<GxTriSet>> out;
    for (int k = 0; k < mesh.numParts(); ++k) {
        out.emplace_back(new GxTriSet());
        EXPECT_TRUE(mesh.doexport(*out.back()));
    }
    return out;
}

bool sameSets(const GxTriSet& a, const GxTriSet& b) {
    return a.vertexList() == b.vertexList() && a.indexList() == b.indexList() &&
           a.normalVecList() == b.normalVecList() && a.texCoordList() == b.texCoordList() &&
           a.colorList() == b.colorList();
}

TEST(WtmSeamsTest, MergingJoinsTheSeamBetweenTwoPartsAndMarksIt) {
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setBindings(1, 1, 1));
    auto parts = splitGrid({true, true, true});
    GxTriSet* sets[2] = {parts[0].get(), parts[1].get()};
    ASSERT_TRUE(mesh.import(sets, 2));
    int border = 0, valid = 0;
    mesh.numBorderEdges(border);
    mesh.numValidEdges(valid);
    EXPECT_EQ(border, 16);
    const auto before = exportParts(mesh);

    ASSERT_TRUE(mesh.mergeBorderEdges());
    mesh.expectConsistent();
    int borderAfter = 0, validAfter = 0;
    mesh.numBorderEdges(borderAfter);
    mesh.numValidEdges(validAfter);
    EXPECT_EQ(borderAfter, 12);  // the outline of the whole 4 x 2 grid
    EXPECT_EQ(validAfter, valid - 2);
    int marked = 0;
    for (const GxWTMEdge& e : mesh.edges())
        if (e.isLive() && e.featureMark) {
            ++marked;
            EXPECT_EQ(mesh.points()[e.aVertexIndex[0]].position[0], 2.0f);
            EXPECT_EQ(mesh.points()[e.aVertexIndex[1]].position[0], 2.0f);
        }
    EXPECT_EQ(marked, 2);
    // Across the seam the triangles are now neighbours.
    int seamVertex = -1;
    for (int v = 0; v < mesh.vertices().length(); ++v)
        if (mesh.points()[v].position == GxVec3f(2, 1, 0) &&
            mesh.vertices()[v].edgeList.length() > 0) {
            EXPECT_EQ(seamVertex, -1) << "seam vertex left twice";
            seamVertex = v;
        }
    ASSERT_NE(seamVertex, -1);
    GxIVec<int> around;
    ASSERT_TRUE(mesh.vertexAllTriangles(seamVertex, around));
    EXPECT_EQ(around.length(), 6);
    // Export gives back the same triangles and attributes, part by part.
    const auto after = exportParts(mesh);
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(sameSets(*before[k], *after[k])) << "part " << k;
}

TEST(WtmSeamsTest, OppositelyWoundPartsStayOpen) {
    GxWtmTestMesh mesh;
    auto parts = splitGrid({}, true);
    GxTriSet* sets[2] = {parts[0].get(), parts[1].get()};
    ASSERT_TRUE(mesh.import(sets, 2));
    ASSERT_TRUE(mesh.mergeBorderEdges());
    int border = 0;
    mesh.numBorderEdges(border);
    EXPECT_EQ(border, 16);
    mesh.expectConsistent();
}

TEST(WtmSeamsTest, SaveRestorationUndoesEveryChange) {
    for (unsigned check : {0u, 1u}) {
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 0, 0));
        ASSERT_TRUE(mesh.setSelfIntersectCheck(check));
        auto in = gxWtmMakeSet(gxTestSphere(5, 6), {true, false, false});
        ASSERT_TRUE(mesh.import(in.get()));
        ASSERT_TRUE(mesh.triangleGeoInfoInit());
        const GxWtmTestMesh original(mesh);
        EXPECT_TRUE(original == mesh);

        // Take triangle 7 out with its edges' sides, reshape a point and an edge list.
        const int t = 7;
        int edges[3], corners[3];
        ASSERT_TRUE(mesh.triangleAllEdges(t, edges));
        ASSERT_TRUE(mesh.triangleAllVerticesCC(t, corners));
        mesh.saveInit();
        ASSERT_TRUE(mesh.triangleSave(t));
        for (int e : edges) ASSERT_TRUE(mesh.edgeSave(e));
        for (int v : corners) {
            ASSERT_TRUE(mesh.vertexSave(v));
            ASSERT_TRUE(mesh.pointSave(v));
        }
        ASSERT_TRUE(mesh.triangleDelete(t));
        const GxVec3f odd(0.6f, 0.8f, 0.0f);
        int index = -1;
        ASSERT_TRUE(mesh.pointAddAttr(corners[0], GxWTMPoint::ATTR_NORMAL, &odd, index));
        mesh.edges()[edges[0]].featureMark = 1;
        mesh.mutableEdgeAttr(edges[1], GxWTMPoint::ATTR_NORMAL)[0][0] =
            static_cast<GxWTMAttrIndex>(index);
        ASSERT_TRUE(mesh.edgeSave(edges[0]));  // saved already: keeps the first copy
        EXPECT_FALSE(original == mesh);

        ASSERT_TRUE(mesh.saveRestoration());
        EXPECT_TRUE(original == mesh) << "check " << check;
        EXPECT_EQ(mesh.numTriangles(), original.numTriangles());
        mesh.expectConsistent();
    }
}

TEST(WtmSeamsTest, CopiesAreEqualUntilOneChanges) {
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setBindings(0, 1, 0));
    auto in = gxWtmMakeSet(gxTestCube(), {false, true, false});
    ASSERT_TRUE(mesh.import(in.get()));
    GxWtmTestMesh copy(mesh);
    EXPECT_TRUE(copy == mesh);
    copy.expectConsistent();
    ASSERT_TRUE(copy.triangleDelete(3));
    EXPECT_FALSE(copy == mesh);
    copy = mesh;
    EXPECT_TRUE(copy == mesh);
    ASSERT_TRUE(copy.setCreaseAngle(20.0f));
    EXPECT_FALSE(copy == mesh);
}

// Pairs of triangles given by six corners (a shared corner repeats its index).
struct PairCase {
    const char* what;
    std::vector<GxVec3f> points;
    std::vector<int> indices;
    int intersects;
};

const std::vector<GxVec3f> kBase = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};

std::vector<GxVec3f> withBase(std::vector<GxVec3f> more) {
    std::vector<GxVec3f> p = kBase;
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

// Points 0, 1, 2 and 4 of a circle of radius 1 divided every 1e-3 radians, after the centre:
// the far sides of two fan triangles, apart but so close to one line that each has an end
// within the mesh epsilon (about 2e-6 here) of the other's line.
std::vector<GxVec3f> fineFanPoints() {
    std::vector<GxVec3f> p = {{0, 0, 0}};
    for (int k : {0, 1, 2, 4})
        p.push_back({float(std::cos(1e-3 * k)), float(std::sin(1e-3 * k)), 0.0f});
    return p;
}

TEST(WtmIntersectTest, TrianglePairs) {
    const PairCase cases[] = {
        {"piercing",
         withBase({{0.5f, 0.5f, -1}, {0.6f, 0.5f, 1}, {0.5f, 0.6f, 1}}),
         {0, 1, 2, 3, 4, 5},
         1},
        {"parallel above", withBase({{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}), {0, 1, 2, 3, 4, 5}, 0},
        {"beside, not reaching",
         withBase({{1.2f, 1.2f, -1}, {1.3f, 1.2f, 1}, {1.2f, 1.3f, 1}}),
         {0, 1, 2, 3, 4, 5},
         0},
        {"coplanar overlap",
         withBase({{0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}}),
         {0, 1, 2, 3, 4, 5},
         1},
        {"coplanar inside",
         withBase({{0.2f, 0.2f, 0}, {0.5f, 0.2f, 0}, {0.2f, 0.5f, 0}}),
         {0, 1, 2, 3, 4, 5},
         1},
        {"coplanar apart", withBase({{3, 3, 0}, {4, 3, 0}, {3, 4, 0}}), {0, 1, 2, 3, 4, 5}, 0},
        {"vertex touching the face",
         withBase({{0.5f, 0.5f, 0}, {1, 0.5f, 1}, {0.5f, 1, 1}}),
         {0, 1, 2, 3, 4, 5},
         1},
        {"shared edge, folded up", withBase({{1, -1, 1}}), {0, 1, 2, 1, 0, 3}, 0},
        {"shared edge, flat and unfolded", withBase({{1, -1, 0}}), {0, 1, 2, 1, 0, 3}, 0},
        {"shared edge, folded onto each other", withBase({{1, 1, 0}}), {0, 1, 2, 1, 0, 3}, 1},
        {"shared vertex, fan", withBase({{-2, 0, 0}, {0, -2, 0.5f}}), {0, 1, 2, 0, 3, 4}, 0},
        {"shared vertex, piercing", withBase({{1, 1, 1}, {0.2f, 0.4f, -1}}), {0, 1, 2, 0, 3, 4}, 1},
        {"shared vertex, far sides nearly in line", fineFanPoints(), {0, 1, 2, 0, 3, 4}, 0},
        {"shared vertex, coplanar overlap",
         withBase({{1, 1, 0}, {3, -1, 0}}),
         {0, 1, 2, 0, 3, 4},
         1},
    };
    for (const PairCase& c : cases) {
        GxWtmTestMesh mesh;
        auto in = gxWtmMakeSet(c.points, c.indices);
        ASSERT_TRUE(mesh.import(in.get())) << c.what;
        ASSERT_EQ(mesh.numTriangles(), 2) << c.what;
        int hit = -1, back = -1;
        ASSERT_TRUE(mesh.triangleIntersection(0, 1, hit)) << c.what;
        ASSERT_TRUE(mesh.triangleIntersection(1, 0, back)) << c.what;
        EXPECT_EQ(hit, c.intersects) << c.what;
        EXPECT_EQ(back, c.intersects) << c.what;
    }
}

TEST(WtmIntersectTest, CheckFindsCrossingTrianglesAndSparesNeighbours) {
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setSelfIntersectCheck(1));
    // A closed sphere (neighbours only) and, as a second part, a sliver piercing it.
    auto sphere = gxWtmMakeSet(gxTestSphere(8, 12));
    auto spike = gxWtmMakeSet({{0, 0, 0}, {0.02f, 0, 2}, {0, 0.02f, 2}}, {0, 1, 2});
    GxTriSet* sets[2] = {sphere.get(), spike.get()};
    ASSERT_TRUE(mesh.import(sets, 2));
    ASSERT_TRUE(mesh.triangleGeoInfoInit());
    mesh.expectConsistent();
    const int spikeTriangle = mesh.numTriangles() - 1;
    int reported = 0;
    for (int t = 0; t < spikeTriangle; ++t) {
        const GxIVec<int>& hits = mesh.geoInfo()[t].vIntersectTriangle;
        for (int other : hits) EXPECT_EQ(other, spikeTriangle) << "triangle " << t;
        reported += hits.length();
    }
    // The spike leaves the unit sphere through the triangles around the north pole.
    EXPECT_GE(reported, 1);
    EXPECT_EQ(mesh.geoInfo()[spikeTriangle].vIntersectTriangle.length(), reported);

    // Without the spike nothing intersects, also after a query on demand.
    ASSERT_TRUE(mesh.triangleDelete(spikeTriangle));
    mesh.expectConsistent();
    for (int t = 0; t < spikeTriangle; ++t) {
        int n = -1;
        ASSERT_TRUE(mesh.triangleIntersectionCheck(t, n));
        EXPECT_EQ(n, 0) << "triangle " << t;
    }
}

// A mesh whose construction ran out of memory (its box index's hash sets among the
// allocations) reports code 20 and checks intersections normally once memory is back.
TEST(WtmIntersectTest, CheckWorksAfterTheMeshsConstructionRanOutOfMemory) {
    auto sphere = gxWtmMakeSet(gxTestSphere(8, 12));
    auto spike = gxWtmMakeSet({{0, 0, 0}, {0.02f, 0, 2}, {0, 0.02f, 2}}, {0, 1, 2});
    GxTriSet* sets[2] = {sphere.get(), spike.get()};
    auto spikeHits = [&](GxWtmTestMesh& mesh) {
        EXPECT_TRUE(mesh.setSelfIntersectCheck(1));
        EXPECT_TRUE(mesh.import(sets, 2)) << GxErrorState::last().toString();
        EXPECT_TRUE(mesh.triangleGeoInfoInit()) << GxErrorState::last().toString();
        return mesh.numTriangles() > 0
                   ? mesh.geoInfo()[mesh.numTriangles() - 1].vIntersectTriangle.length()
                   : -1;
    };
    const long start = GxPlatform::allocationCount();
    GxWtmTestMesh reference;
    const long allocations = GxPlatform::allocationCount() - start;
    const int expected = spikeHits(reference);
    ASSERT_GE(expected, 1);
    // Today construction allocates nothing (the box index grows on first use); should it
    // ever allocate, each failure must still leave a mesh whose check works.
    for (long n = 1; n <= allocations; ++n) {
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        auto mesh = std::make_unique<GxWtmTestMesh>();
        GxPlatform::failAllocationAfter(0);
        EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n;
        GxErrorState::clear();
        EXPECT_EQ(spikeHits(*mesh), expected) << "allocation " << n;
    }
}

TEST(WtmConsistencyTest, DetectsABrokenSide) {
    GxWtmTestMesh mesh;
    auto in = gxWtmMakeSet(gxTestGrid(2));
    ASSERT_TRUE(mesh.import(in.get()));
    mesh.expectConsistent();
    GxWTMEdge& edge = mesh.edges()[mesh.triangles()[3].anEdgeIndex];
    std::swap(edge.aLeftTriangleIndex[0], edge.aLeftTriangleIndex[1]);
    std::string why;
    EXPECT_FALSE(mesh.checkConsistency(&why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
