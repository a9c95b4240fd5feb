// Decimating whole meshes: a closed sphere with every attribute kind, an open grid, a sphere
// imported as two hemispheres, a cube with hard edges, and broken input (non-manifold edges,
// duplicate and zero-area triangles, NaN coordinates). After every run the mesh must be
// consistent and export cleanly with the input's attribute kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "decimate/GxDecimatorTestMesh.h"
#include "support/GxTestSoup.h"
#include "toolkit/GxErrorState.h"

namespace {

// A sphere with smooth normals, texture coordinates and colours derived from the position.
GxAutoPtr<GxTriSet> smoothSphere(const GxTestMesh& m, const std::vector<int>& indices) {
    // All three attribute flags are set because the loop below fills normals, texture coordinates
    // and colours, matching the setBindings(1, 1, 1) that both callers use.
    GxAutoPtr<GxTriSet> ts(new GxTriSet(1, 1, 1));
    // Every position is appended, even ones that the given indices never use, so a half sphere's
    // indices still point at the same shared vertex list.
    for (const GxVec3f& p : m.positions) EXPECT_TRUE(ts->vertexList().append(p));
    // Attributes are per corner: each index entry gets its own normal, texture coordinate and
    // colour, so the four lists grow in step.
    for (int i : indices) {
        const GxVec3f& p = m.positions[static_cast<std::size_t>(i)];
        EXPECT_TRUE(ts->indexList().append(i));
        // The normal is the unit direction of the position, which points away from the origin; the
        // closed-sphere test checks this direction again after decimation.
        EXPECT_TRUE(ts->normalVecList().append(p.normalized()));
        // x and z map through 0.5 + 0.5 t, so t = -1 gives 0 and t = 1 gives 1.
        EXPECT_TRUE(ts->texCoordList().append(GxVec2f(0.5f + 0.5f * p[0], 0.5f + 0.5f * p[2])));
        EXPECT_TRUE(ts->colorList().append(GxVec3f(0.5f, 0.5f + 0.5f * p[1], 0.25f)));
    }
    return ts;
}

// Runs falling fractions and checks the mesh and its export after each.
void decimateInSteps(GxDecTestMesh& dec, std::initializer_list<float> fractions) {
    // achieved is checked against the imported count, so each fraction is a target against the
    // original mesh, not against the previous step.
    const int imported = dec.numImportedTriangles();
    for (float f : fractions) {
        // -1 is a value that decimate must overwrite; if the call left it untouched, the ratio
        // check would fail.
        float achieved = -1.0f;
        ASSERT_TRUE(dec.decimate(f, achieved)) << GxErrorState::last().message;
        EXPECT_FLOAT_EQ(achieved, float(dec.numTriangles()) / float(imported));
        dec.expectConsistent();
        // The exported parts are discarded; the call only has to run cleanly after every step.
        dec.exportAll();
    }
}

}  // namespace

TEST(GxDecimatorMesh, ClosedSphereStaysClosedWithItsAttributes) {
    // The same decimation runs with the self-intersection check off and on, so both paths must
    // keep the sphere closed.
    for (unsigned selfIntersect : {0u, 1u}) {
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setBindings(1, 1, 1));
        ASSERT_TRUE(dec.setSelfIntersectCheck(selfIntersect));
        const GxTestMesh m = gxTestSphere(16, 24);
        std::vector<GxAutoPtr<GxTriSet>> sets;
        sets.push_back(smoothSphere(m, m.indices));
        gxDecImport(dec, sets);
        const int imported = dec.numTriangles();
        // The last target is 0.02, and imported / 50 below is that same 2 % in integer division.
        decimateInSteps(dec, {0.5f, 0.2f, 0.05f, 0.02f});
        EXPECT_LE(dec.numTriangles(), imported / 50);
        // No pinch joined two edges into parallel twins.
        int twins = -1;
        // The call reports success and writes the count into twins; the starting value of -1 shows
        // whether it was written at all.
        ASSERT_TRUE(dec.numManifoldEdges(twins));
        EXPECT_EQ(twins, 0);
        EXPECT_GT(dec.numTriangles(), 0);
        const auto out = dec.exportAll();
        EXPECT_EQ(gxDecBorderEdgeCount(gxDecTriangles(out)), 0) << "a hole opened";
        // Smooth normals stay unit length and point outward.
        const GxTriSet& ts = *out[0];
        // Normals are stored per index entry, so k walks the corners and the position is looked up
        // through the corner's index.
        for (int k = 0; k < ts.indexList().length(); ++k) {
            const GxVec3f& n = ts.normalVecList()[k];
            EXPECT_NEAR(n.length(), 1.0f, 1e-4f);
            // A dot product above 0.5 with the vertex position means the normal points away from
            // the centre rather than inward or along the surface.
            EXPECT_GT(n.dot(ts.vertexList()[ts.indexList()[k]]), 0.5f);
        }
        if (selfIntersect) {
            // The box index follows every kept pinch.
            dec.expectConsistent();
        }
    }
}

TEST(GxDecimatorMesh, OpenGridDecimatesConsistently) {
    // Runs with border pinches off and on; each must leave a consistent mesh.
    for (unsigned borderPinch : {0u, 1u}) {
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setBorderPinch(borderPinch));
        // Normals and colours on, texture coordinates off, matching the {true, false, true} given
        // to gxWtmMakeSet, so bindings and imported lists agree.
        ASSERT_TRUE(dec.setBindings(1, 0, 1));
        std::vector<GxAutoPtr<GxTriSet>> sets;
        sets.push_back(gxWtmMakeSet(gxTestGrid(12), {true, false, true}));
        gxDecImport(dec, sets);
        decimateInSteps(dec, {0.6f, 0.3f, 0.1f});
        // 6 / 10 in integer arithmetic: the mesh must end below 60 % of its imported triangles,
        // although the last target is 10 %.
        EXPECT_LT(dec.numTriangles(), dec.numImportedTriangles() * 6 / 10);
    }
}

TEST(GxDecimatorMesh, TwoPartSphereKeepsItsSeamClosed) {
    // Northern and southern halves as two parts; the equator's vertices are duplicated in
    // the second part, so only the border merge joins them.
    const GxTestMesh m = gxTestSphere(12, 20);
    // z sums the three corners' heights, whose sign is the centroid's; a sum of exactly 0 goes to
    // the south half.
    std::vector<int> north, south;
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        float z = 0.0f;
        for (int c = 0; c < 3; ++c) z += m.positions[static_cast<std::size_t>(m.indices[t + c])][2];
        auto& half = z > 0.0f ? north : south;
        half.insert(half.end(), {m.indices[t], m.indices[t + 1], m.indices[t + 2]});
    }
    ASSERT_FALSE(north.empty());
    ASSERT_FALSE(south.empty());
    std::vector<GxAutoPtr<GxTriSet>> sets;
    sets.push_back(smoothSphere(m, north));
    sets.push_back(smoothSphere(m, south));
    GxDecTestMesh dec;
    ASSERT_TRUE(dec.setBindings(1, 1, 1));
    gxDecImport(dec, sets);
    // Two parts confirm the halves were not merged on import; only the border merge may join the
    // duplicated equator.
    ASSERT_EQ(dec.numParts(), 2);
    decimateInSteps(dec, {0.5f, 0.15f});
    const auto out = dec.exportAll();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GT(out[0]->numTriangles(), 0);
    EXPECT_GT(out[1]->numTriangles(), 0);
    EXPECT_EQ(gxDecBorderEdgeCount(gxDecTriangles(out)), 0) << "the seam opened";
    // Live edges with a feature mark are counted; the seam between parts is expected to keep at
    // least one.
    int marked = 0;
    for (int e = 0; e < dec.numEdgeRecords(); ++e)
        marked += dec.edgeRecord(e).isLive() && dec.edgeRecord(e).featureMark;
    EXPECT_GT(marked, 0) << "the seam lost its feature mark";
}

TEST(GxDecimatorMesh, HardEdgesOfACubeStaySharp) {
    GxDecTestMesh dec;
    ASSERT_TRUE(dec.setBindings(1, 0, 0));
    std::vector<GxAutoPtr<GxTriSet>> sets;
    sets.push_back(gxDecSubdividedCube(4, true));
    gxDecImport(dec, sets);
    // 192 triangles: 6 faces of 2 * 16 triangles each.
    ASSERT_EQ(dec.numTriangles(), 6 * 2 * 16);
    decimateInSteps(dec, {0.5f, 0.25f});
    // 48 is 192 / 4, the 0.25 target.
    EXPECT_LE(dec.numTriangles(), 48);
    const auto out = dec.exportAll();
    const GxTriSet& ts = *out[0];
    std::set<std::tuple<float, float, float>> positions;
    for (int k = 0; k + 2 < ts.indexList().length(); k += 3) {
        GxVec3f p[3];
        for (int c = 0; c < 3; ++c) {
            p[c] = ts.vertexList()[ts.indexList()[k + c]];
            positions.insert({p[c][0], p[c][1], p[c][2]});
        }
        // The unit normal of the triangle's plane, from the cross product of two edges.
        const GxVec3f face = (p[1] - p[0]).cross(p[2] - p[0]).normalized();
        // Each triangle lies in one face and carries that face's normal at every corner.
        EXPECT_NEAR(std::fabs(face[0]) + std::fabs(face[1]) + std::fabs(face[2]), 1.0f, 1e-4f)
            << "triangle " << k / 3;
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(ts.normalVecList()[k + c].dot(face), 0.9999f) << "triangle " << k / 3;
    }
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose 0 or 4 for x, y and z; corner 5 (binary 101) is (4, 0,
        // 4).
        const float x = (corner & 1) ? 4.0f : 0.0f, y = (corner & 2) ? 4.0f : 0.0f,
                    z = (corner & 4) ? 4.0f : 0.0f;
        EXPECT_TRUE(positions.count({x, y, z})) << "cube corner " << corner << " lost";
    }
    EXPECT_EQ(gxDecBorderEdgeCount(gxDecTriangles(out)), 0);
}

TEST(GxDecimatorMesh, BrokenInputNeverCorruptsTheMesh) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        GxTestMesh mesh;
    };
    std::vector<Case> cases;
    {
        // Fins: three and four triangles on interior edges of a grid.
        GxTestMesh m = gxTestGrid(6);
        for (int k = 0; k < 4; ++k) {
            // Vertex x and y are taken as a % 7 and a / 7, treating the grid as rows of 7; k = 0
            // gives a = 8 and apexes above and below (1.5, 1).
            const int a = 8 + 7 * k, b = a + 1;
            m.positions.push_back({float(a % 7) + 0.5f, float(a / 7), 1.0f + k});
            m.positions.push_back({float(a % 7) + 0.5f, float(a / 7), -1.0f - k});
            const int top = static_cast<int>(m.positions.size()) - 2;
            // Two more triangles on the edge a–b, one above the grid and one below, wound in
            // opposite directions.
            m.indices.insert(m.indices.end(), {a, b, top, b, a, top + 1});
        }
        cases.push_back({"non-manifold fins", m});
    }
    {
        GxTestMesh m = gxTestSphere(8, 12);
        // The first 30 indices, 10 triangles, are appended again as exact duplicates.
        const std::vector<int> copy(m.indices.begin(), m.indices.begin() + 30);
        m.indices.insert(m.indices.end(), copy.begin(), copy.end());
        cases.push_back({"duplicate triangles", m});
    }
    {
        // Collinear corners: zero-area triangles along the grid's middle row.
        GxTestMesh m = gxTestGrid(6);
        // i runs 0 to 4, adding triangles (21, 22, 23) through (25, 26, 27).
        for (int i = 0; i + 2 <= 6; ++i)
            m.indices.insert(m.indices.end(), {21 + i, 22 + i, 23 + i});
        cases.push_back({"zero-area triangles", m});
    }
    {
        GxTestMesh m = gxTestSphere(8, 12);
        m.positions[5] = GxVec3f(nan, 0.0f, 0.0f);
        m.positions[20] = GxVec3f(nan, nan, nan);
        cases.push_back({"NaN coordinates", m});
    }
    {
        GxTestMesh m = gxTestGrid(4);
        m.positions.push_back({nan, nan, nan});
        m.indices.insert(m.indices.end(), {6, 7, static_cast<int>(m.positions.size()) - 1});
        cases.push_back({"NaN vertex on a border", m});
    }
    for (const Case& c : cases) {
        for (unsigned selfIntersect : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) +
                         (selfIntersect ? " with self-intersection check" : ""));
            GxDecTestMesh dec;
            ASSERT_TRUE(dec.setBindings(1, 0, 0));
            ASSERT_TRUE(dec.setSelfIntersectCheck(selfIntersect));
            std::vector<GxAutoPtr<GxTriSet>> sets;
            sets.push_back(gxWtmMakeSet(c.mesh, {true, false, false}));
            gxDecImport(dec, sets);
            dec.expectConsistent();
            for (float f : {0.5f, 0.2f}) {
                float achieved = -1.0f;
                ASSERT_TRUE(dec.decimate(f, achieved)) << GxErrorState::last().message;
                EXPECT_FLOAT_EQ(achieved,
                                float(dec.numTriangles()) / float(dec.numImportedTriangles()));
                dec.expectConsistent();
                dec.exportAll();
            }
            float achieved = -1.0f;
            // A target of 0 must remove every triangle, broken ones included, and still leave a
            // consistent mesh.
            ASSERT_TRUE(dec.decimate(0.0f, achieved));
            EXPECT_EQ(dec.numTriangles(), 0);
            dec.expectConsistent();
        }
    }
}

TEST(GxDecimatorMesh, ThinTubeIsNotPinchedIntoParallelEdges) {
    // A tube three vertices around: collapsing a ring edge would join the two other ring
    // edges into twins, so such pinches are refused and the tube stays a 2-manifold.
    const int around = 3, rings = 10;
    GxTestMesh m;
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < around; ++k) {
            const double a = 2.0 * 3.14159265358979 * k / around;
            m.positions.push_back({float(std::cos(a)), float(std::sin(a)), 0.5f * float(r)});
        }
    for (int r = 0; r + 1 < rings; ++r)
        for (int k = 0; k < around; ++k) {
            const int a = r * around + k, b = r * around + (k + 1) % around, c = b + around,
                      d = a + around;
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    GxDecTestMesh dec;
    ASSERT_TRUE(dec.setBorderPinch(0));
    std::vector<GxAutoPtr<GxTriSet>> sets;
    sets.push_back(gxWtmMakeSet(m));
    gxDecImport(dec, sets);
    // Setting these up by hand lets collapseKeepsEdgesSingle be queried before any decimate call.
    ASSERT_TRUE(dec.initTriangleDecInfo());
    ASSERT_TRUE(dec.heapInit());
    // The first vertex of ring 5: 5 * 3 = 15.
    const int middle = (rings / 2) * around;
    auto keepsEdgesSingle = [&](int e) {
        bool single = false;
        EXPECT_TRUE(dec.collapseKeepsEdgesSingle(e, single));
        return single;
    };
    // Ring edge 15–16; along the tube 15–18; diagonal 15–19, the a–c edge of a quad's triangles.
    EXPECT_FALSE(keepsEdgesSingle(dec.edgeBetween(middle, middle + 1))) << "ring edge";
    EXPECT_TRUE(keepsEdgesSingle(dec.edgeBetween(middle, middle + around)))
        << "edge along the tube";
    EXPECT_TRUE(keepsEdgesSingle(dec.edgeBetween(middle, middle + around + 1))) << "diagonal";
    decimateInSteps(dec, {0.5f, 0.1f});
    int twins = -1;
    ASSERT_TRUE(dec.numManifoldEdges(twins));
    EXPECT_EQ(twins, 0);
    EXPECT_LT(dec.numTriangles(), dec.numImportedTriangles());
}

TEST(GxDecimatorMesh, BorderLockKeepsEveryBorderVertex) {
    // A 16 x 16 grid at 25 %: with the lock, neither border pinches nor interior edges may
    // take a border vertex, so the outline and the area stay exactly the input's.
    const int n = 16;
    for (unsigned borderPinch : {0u, 1u}) {
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setBorderPinch(borderPinch));
        ASSERT_TRUE(dec.setBorderLock(1));
        std::vector<GxAutoPtr<GxTriSet>> sets;
        sets.push_back(gxWtmMakeSet(gxTestGrid(n)));
        gxDecImport(dec, sets);
        decimateInSteps(dec, {0.25f});
        EXPECT_LE(dec.numTriangles(), dec.numImportedTriangles() / 4);
        const std::vector<GxDecTri> tris = gxDecTriangles(dec.exportAll());
        std::set<std::pair<float, float>> onBorder;
        double area = 0.0;
        for (const GxDecTri& t : tris) {
            // Half the z component of the cross product is the signed area in the xy plane; with
            // the grid spanning 0 to n, the total must stay n * n = 256.
            area += 0.5 * double((t[1] - t[0]).cross(t[2] - t[0])[2]);
            for (const GxVec3f& p : t)
                if (p[0] == 0.0f || p[1] == 0.0f || p[0] == float(n) || p[1] == float(n))
                    onBorder.insert({p[0], p[1]});
        }
        // n + 1 vertices on each side of the square, corners shared, give 4n = 64 distinct border
        // points and 64 border edges.
        EXPECT_EQ(onBorder.size(), 4u * n) << "border pinch " << borderPinch;
        EXPECT_EQ(gxDecBorderEdgeCount(tris), 4 * n);
        EXPECT_NEAR(area, double(n * n), 1e-3);
    }
}
