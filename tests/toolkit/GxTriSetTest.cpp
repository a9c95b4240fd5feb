// Triangle sets: import, welding, transformation, normals, compaction, failure reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/GxTestSoup.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLib.h"
#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriSet.h"

namespace {

class TriSetTest : public ::testing::Test {
protected:
    // Turns off allocation failure and clears the error record, so that an assertion that stops a
    // test early does not carry into the next one.
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

// A set filled from a mesh walked as an unindexed soup (every corner its own vertex).
void fillSoup(GxTriSet& ts, const GxTestMesh& mesh, unsigned normals = 0, unsigned tex = 0,
              unsigned colors = 0) {
    // Bindings are set before the import so that the iterator's attributes of the bound kinds are
    // copied. An ASSERT here only returns from this helper, not from the calling test.
    ASSERT_TRUE(ts.setBindings(normals, tex, colors));
    GxTestSoupIter iter(mesh, false, normals, tex, colors);
    ASSERT_TRUE(ts.import(iter));
}

// Position of corner c of triangle t, looked up through the index list.
GxVec3f corner(const GxTriSet& ts, int t, int c) {
    return ts.vertexList()[ts.indexList()[3 * t + c]];
}

GxVec3f centroid(const GxTriSet& ts, int t) {
    return (corner(ts, t, 0) + corner(ts, t, 1) + corner(ts, t, 2)) * (1.0f / 3.0f);
}

// Unit normal taken from the corner order (edge 0→1 crossed with edge 0→2). It flips whenever the
// winding is reversed.
GxVec3f windingNormal(const GxTriSet& ts, int t) {
    return (corner(ts, t, 1) - corner(ts, t, 0))
        .cross(corner(ts, t, 2) - corner(ts, t, 0))
        .normalized();
}

TEST_F(TriSetTest, ImportSharesVerticesByIndexAndCopiesBoundAttributes) {
    const GxTestMesh cube = gxTestCube();
    GxTriSet indexed(1, 1, 0);
    // The set binds normals and texture coordinates. The iterator supplies normals and colours, so
    // normals are copied, texture coordinates are zero-filled and colours are dropped.
    GxTestSoupIter shared(cube, true, 1, 0, 1);  // no texture coordinates, colours not wanted
    ASSERT_TRUE(indexed.import(shared));
    EXPECT_EQ(indexed.vertexList().length(), 8);
    EXPECT_EQ(indexed.numTriangles(), 12);
    // Attribute lists are per corner: 12 triangles × 3 corners = 36, while the shared vertex list
    // has only 8 entries.
    ASSERT_EQ(indexed.normalVecList().length(), 36);
    ASSERT_EQ(indexed.texCoordList().length(), 36);
    EXPECT_EQ(indexed.colorList().length(), 0);
    for (int k = 0; k < 36; ++k) {
        const GxVec3f p = indexed.vertexList()[indexed.indexList()[k]];
        EXPECT_EQ(
            p, cube.positions[static_cast<std::size_t>(cube.indices[static_cast<std::size_t>(k)])]);
        EXPECT_EQ(indexed.normalVecList()[k], p.normalized());
        EXPECT_EQ(indexed.texCoordList()[k], GxVec2f());  // the iterator has none
    }

    GxTriSet soup;
    fillSoup(soup, cube);
    EXPECT_EQ(soup.vertexList().length(), 36);
    // A second import appends, and appending a set offsets its indices.
    ASSERT_TRUE(soup.import(indexed));
    // 36 soup vertices plus the cube's 8 give 44. The appended triangles' indices are shifted by
    // the previous vertex count, 36.
    EXPECT_EQ(soup.vertexList().length(), 44);
    EXPECT_EQ(soup.numTriangles(), 24);
    for (int k = 0; k < 36; ++k) EXPECT_EQ(soup.indexList()[36 + k], indexed.indexList()[k] + 36);
    ASSERT_TRUE(soup.import(soup));
    // Importing a set into itself appends a copy of its 24 triangles. Triangle 30 is therefore the
    // copy of triangle 6 (24 + 6).
    EXPECT_EQ(soup.numTriangles(), 48);
    EXPECT_EQ(corner(soup, 30, 2), corner(soup, 6, 2));
}

TEST_F(TriSetTest, CollocatingACubeSoupLeavesEightVerticesAndTheSameTriangles) {
    const GxTestMesh cube = gxTestCube(-1.0f, 2.0f);
    GxTriSet ts(0, 1, 1);
    fillSoup(ts, cube, 0, 1, 1);
    ASSERT_EQ(ts.vertexList().length(), 36);
    GxTriSet before(ts);
    // The 36 soup corners share 8 distinct positions, so welding leaves 8 vertices. Every triangle
    // keeps the same corner positions, and the per-corner colours and texture coordinates are
    // untouched.
    ASSERT_TRUE(ts.collocate(0.0f, 8));
    EXPECT_EQ(ts.vertexList().length(), 8);
    ASSERT_EQ(ts.numTriangles(), 12);
    for (int t = 0; t < 12; ++t)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(corner(ts, t, c), corner(before, t, c));
    // Welding exactly coincident corners collapses no triangle, so all 12 stay valid.
    EXPECT_EQ(ts.numValidAtoms(), 12);
    EXPECT_EQ(ts.colorList(), before.colorList());
    EXPECT_EQ(ts.texCoordList(), before.texCoordList());
    // Welding again changes nothing.
    GxTriSet welded(ts);
    ASSERT_TRUE(ts.collocate(0.0f, 8));
    EXPECT_EQ(ts.vertexList(), welded.vertexList());
    EXPECT_EQ(ts.indexList(), welded.indexList());
}

TEST_F(TriSetTest, TrianglesWhoseCornersMergeAreMarkedAndTheRestKeepTheirShape) {
    GxTestMesh mesh;
    // Indices 0–2, 3–5 and 6–8 give three triangles. At eps 0.01, the tiny triangle's three
    // corners collapse into one and the sliver's two corners 0.002 apart collapse into one. That
    // removes 2 + 1 vertices, leaving 6 of 9.
    mesh.positions = {{0, 0, 0}, {1, 0, 0},      {0, 1, 0},  // large
                      {5, 5, 5}, {5.001f, 5, 5}, {5, 5.001f, 5},  // tiny: all corners merge
                      {9, 0, 0}, {9.002f, 0, 0}, {9, 3, 0}};  // sliver: two corners merge
    mesh.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (float eps : {0.0f, 0.01f}) {
        GxTriSet ts;
        fillSoup(ts, mesh);
        ASSERT_TRUE(ts.collocate(eps, 8));
        const bool merges = eps > 0.0f;
        // Index 3 is the first corner of triangle 1 and index 6 that of triangle 2. A collapsed
        // triangle is marked by setting its first index to -1.
        EXPECT_EQ(ts.indexList()[3] == -1, merges);
        EXPECT_EQ(ts.indexList()[6] == -1, merges);
        EXPECT_GE(ts.indexList()[0], 0);
        EXPECT_EQ(ts.vertexList().length(), merges ? 6 : 9);
        EXPECT_EQ(corner(ts, 0, 1), GxVec3f(1, 0, 0));
        // A cluster keeps its first member's position.
        EXPECT_EQ(ts.vertexList()[ts.indexList()[4]],
                  merges ? GxVec3f(5, 5, 5) : GxVec3f(5.001f, 5, 5));
    }
}

TEST_F(TriSetTest, NonFiniteCoordinatesAreKeptApartWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    GxTestMesh mesh;
    // The soup makes every corner its own vertex. Corners 0 and 3 are both the origin, corners 2
    // and 5 are both NaN, and corners 4 and 7 are both (inf, 1, 0).
    mesh.positions = {{0, 0, 0},   {1, 0, 0},   {nan, 0, 0}, {0, 0, 0},
                      {inf, 1, 0}, {nan, 0, 0}, {inf, 1, 0}};
    mesh.indices = {0, 1, 2, 3, 4, 5, 0, 6, 4};
    GxTriSet ts;
    fillSoup(ts, mesh);
    for (float eps : {0.0f, 0.5f}) {
        ASSERT_TRUE(ts.collocate(eps, 1));
        EXPECT_EQ(ts.indexList()[0], ts.indexList()[3]);  // the two origins merge
        EXPECT_NE(ts.indexList()[2], ts.indexList()[5]);  // NaN corners never do
        EXPECT_NE(ts.indexList()[4], ts.indexList()[7]);  // nor infinite ones
        // Triangle 2 has two corners at the same infinite position, but since they are not merged
        // it stays valid.
        EXPECT_GE(ts.indexList()[6], 0);
    }
    // Normals, the degenerate check and removal must all still succeed with non-finite coordinates
    // in the set.
    EXPECT_TRUE(ts.computeGouraudNormalVecs(30.0f));
    EXPECT_TRUE(ts.invalidateDegenerateAtoms());
    EXPECT_TRUE(ts.removeInvalidAtoms());
}

TEST_F(TriSetTest, MirroringKeepsNormalsOutwardAndTheInverseRestoresTheTriangles) {
    const GxTestMesh cube = gxTestCube(-1.0f, 1.0f);
    GxTriSet original(0, 1, 0);
    fillSoup(original, cube, 0, 1, 0);
    ASSERT_TRUE(original.computeFlatNormalVecs());
    ASSERT_TRUE(original.collocate(0.0f, 8));

    // Each matrix has a negative determinant (-1, -3 and -1), so the transform must reverse the
    // winding for faces to stay outward.
    const GxMatrix4f mirrors[] = {
        GxMatrix4f::scaling(-1, 1, 1),
        GxMatrix4f::scaling(2, -3, 0.5f) * GxMatrix4f::translation(4, 5, 6),
        GxMatrix4f::rotation(GxVec3f(1, 2, 3), 0.7f) * GxMatrix4f::scaling(1, 1, -1)};
    for (const GxMatrix4f& m : mirrors) {
        GxTriSet ts(original);
        ASSERT_TRUE(ts.transform(m));
        // The cube is centred on the origin, so the image of the origin is the transformed cube's
        // centre, and centroid minus centre points out of each face.
        const GxVec3f centre = m.transformPoint(GxVec3f(0, 0, 0));
        for (int t = 0; t < 12; ++t) {
            const GxVec3f outward = centroid(ts, t) - centre;
            EXPECT_GT(windingNormal(ts, t).dot(outward), 0.0f) << "winding, triangle " << t;
            for (int c = 0; c < 3; ++c) {
                const GxVec3f& n = ts.normalVecList()[3 * t + c];
                EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
                EXPECT_GT(n.dot(windingNormal(ts, t)), 0.999f) << "normal, triangle " << t;
            }
        }
        GxMatrix4f inverse;
        ASSERT_TRUE(m.invert(inverse));
        // The inverse also mirrors, so winding flips back and the index list must equal the
        // original exactly.
        ASSERT_TRUE(ts.transform(inverse));
        EXPECT_EQ(ts.indexList(), original.indexList());
        EXPECT_EQ(ts.texCoordList(), original.texCoordList());
        for (int k = 0; k < 36; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(ts.normalVecList()[k][i], original.normalVecList()[k][i], 1e-5f);
        for (int v = 0; v < 8; ++v)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(ts.vertexList()[v][i], original.vertexList()[v][i], 1e-5f);
    }
}

TEST_F(TriSetTest, TransformMovesOnlyTheGivenVertexRange) {
    GxTriSet ts(1, 0, 0);
    fillSoup(ts, gxTestCube(), 1, 0, 0);  // 36 vertices, corner k uses vertex k
    GxTriSet before(ts);
    // The range is the half-open vertex span [6, 9). In the soup these are exactly the corners of
    // triangle 2.
    ASSERT_TRUE(ts.transform(GxMatrix4f::scaling(-1, 1, 1), 6, 9));  // triangle 2 only
    for (int v = 0; v < 36; ++v) {
        const bool moved = v >= 6 && v < 9;
        const GxVec3f& p = before.vertexList()[v];
        EXPECT_EQ(ts.vertexList()[v], moved ? GxVec3f(-p[0], p[1], p[2]) : p) << v;
    }
    for (int k = 0; k < 36; ++k) {
        if (k < 6 || k >= 9) {
            EXPECT_EQ(ts.normalVecList()[k], before.normalVecList()[k]);
        }
    }
    // Triangle 2's indices 6, 7, 8 become 6, 8, 7: swapping its last two corners turns it over.
    // Triangle 1 at index 4 is untouched.
    EXPECT_EQ(ts.indexList()[7], 8);  // the mirrored triangle turned over
    EXPECT_EQ(ts.indexList()[4], 4);
}

TEST_F(TriSetTest, SmoothNormalsRespectTheCreaseAngle) {
    // Cube: a small crease angle keeps every face flat; one above 90 degrees blends them.
    GxTriSet cube;
    fillSoup(cube, gxTestCube(-1.0f, 1.0f));
    ASSERT_TRUE(cube.collocate(0.0f, 8));
    // Neighbouring cube faces meet at 90 degrees, so a 30-degree crease blends nothing and every
    // corner keeps its face normal.
    ASSERT_TRUE(cube.computeGouraudNormalVecs(30.0f));
    ASSERT_TRUE(cube.hasNormals());
    for (int t = 0; t < 12; ++t)
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(cube.normalVecList()[3 * t + c].dot(windingNormal(cube, t)), 0.9999f);
    ASSERT_TRUE(cube.computeGouraudNormalVecs(100.0f));
    for (int k = 0; k < 36; ++k) {
        // At 100 degrees, each corner averages its three faces. For a cube centred on the origin,
        // that average points along the corner's position.
        const GxVec3f radial = cube.vertexList()[cube.indexList()[k]].normalized();
        EXPECT_GT(cube.normalVecList()[k].dot(radial), 0.99f);
    }

    // Sphere: faces around a vertex differ by up to about 22 degrees. At 60 every corner
    // gets the sphere's own normal; at 5 a corner only blends faces within 5 degrees of
    // its own, so it stays that close to its face and away from the smooth normal.
    GxTriSet sphere;
    fillSoup(sphere, gxTestSphere(16, 32));
    ASSERT_TRUE(sphere.collocate(0.0f, 8));
    ASSERT_TRUE(sphere.computeGouraudNormalVecs(60.0f));
    // Keeps the 60-degree normals to compare against after recomputing with a 5-degree crease.
    const GxVec<GxVec3f> smooth = sphere.normalVecList();
    for (int k = 0; k < sphere.indexList().length(); ++k) {
        const GxVec3f radial = sphere.vertexList()[sphere.indexList()[k]].normalized();
        EXPECT_GT(smooth[k].dot(radial), 0.998f) << k;
    }
    ASSERT_TRUE(sphere.computeGouraudNormalVecs(5.0f));
    int creased = 0;
    const float cos5 = float(std::cos(5.0 * 3.14159265358979 / 180.0));
    for (int t = 0; t < sphere.numTriangles(); ++t)
        for (int c = 0; c < 3; ++c) {
            const GxVec3f& n = sphere.normalVecList()[3 * t + c];
            EXPECT_GE(n.dot(windingNormal(sphere, t)), cos5 - 1e-6f);
            // Counts corners whose 5-degree normal has moved measurably away from the smooth one.
            creased += n.dot(smooth[3 * t + c]) < 0.9998f;
        }
    EXPECT_GT(creased, sphere.indexList().length() / 2);

    // A negative crease angle is rejected with error code 1.
    EXPECT_FALSE(sphere.computeGouraudNormalVecs(-1.0f));
    EXPECT_EQ(GxErrorState::last().code, 1u);
}

TEST_F(TriSetTest, DegenerateTrianglesAreInvalidatedAndRemovedWithTheirAttributes) {
    GxTestMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {2, 2, 2}};
    // The set is indexed over 5 vertices, so positions 1 and 3 are equal but are different
    // indices.
    mesh.indices = {0, 1, 2,  // fine
                    0, 1, 3,  // two corners at the same position
                    4, 4, 2,  // repeated index
                    2, 4, 1};  // fine
    GxTriSet ts(0, 0, 1);
    ASSERT_TRUE(ts.setBindings(0, 0, 1));
    GxTestSoupIter iter(mesh, true, 0, 0, 1);
    ASSERT_TRUE(ts.import(iter));
    // A fifth triangle (17, 0, 1) points past the 5 vertices. The colour list is grown to 15 = 5 ×
    // 3 so that it still has one entry per corner.
    ts.indexList().append(17);  // a triangle pointing past the vertex list
    ts.indexList().append(0);
    ts.indexList().append(1);
    ts.colorList().setLength(15);
    ASSERT_TRUE(ts.invalidateDegenerateAtoms());
    EXPECT_EQ(ts.numValidAtoms(), 2);
    // Colour 9 is the first corner of triangle 3, the last valid triangle. After removal that
    // triangle becomes triangle 1, so its colour moves to index 3.
    const GxVec3f lastColor = ts.colorList()[9];
    ASSERT_TRUE(ts.removeInvalidAtoms());
    ASSERT_EQ(ts.numTriangles(), 2);
    // The surviving triangle 1 is the former triangle 3 (2, 4, 1), whose first corner is vertex 2
    // at (0, 1, 0).
    EXPECT_EQ(corner(ts, 1, 0), GxVec3f(0, 1, 0));
    EXPECT_EQ(ts.colorList().length(), 6);
    EXPECT_EQ(ts.colorList()[3], lastColor);
}

TEST_F(TriSetTest, BindingsSizeTheCornerListsAndClearKeepsThem) {
    GxTriSet ts;
    fillSoup(ts, gxTestCube());
    // Binding after the import sizes the bound per-corner lists to 36. Texture coordinates stay
    // unbound and empty.
    ASSERT_TRUE(ts.setBindings(1, 0, 1));
    EXPECT_EQ(ts.normalVecList().length(), 36);
    EXPECT_EQ(ts.colorList().length(), 36);
    EXPECT_EQ(ts.texCoordList().length(), 0);
    ts.clear();
    unsigned n, t, c;
    ts.bindings(n, t, c);
    // Reading 1 for normals and colours and 0 for texture gives 1 + 4 = 5, so clear emptied the
    // lists but kept the bindings.
    EXPECT_EQ(n + 2 * t + 4 * c, 5u);
    EXPECT_EQ(ts.indexList().length() + ts.vertexList().length() + ts.normalVecList().length(), 0);
}

TEST_F(TriSetTest, AllocationFailureInCollocateReportsCodeTwentyAndChangesNothing) {
    GxTriSet ts(1, 1, 1);
    fillSoup(ts, gxTestSphere(8, 12), 1, 1, 1);
    // First counts the allocations a successful collocate makes on a copy. Then each of them is
    // made to fail in turn, and every failure must report code 20 with vertex and index lists
    // unchanged. This runs without and with a merge tolerance.
    for (float eps : {0.0f, 0.05f}) {
        GxTriSet probe(ts);
        const long before = GxPlatform::allocationCount();
        ASSERT_TRUE(probe.collocate(eps, 8));
        const long allocations = GxPlatform::allocationCount() - before;
        ASSERT_GT(allocations, 0);
        for (long n = 1; n <= allocations; ++n) {
            GxTriSet victim(ts);
            GxErrorState::clear();
            GxPlatform::failAllocationAfter(n);
            EXPECT_FALSE(victim.collocate(eps, 8)) << "allocation " << n;
            GxPlatform::failAllocationAfter(0);
            EXPECT_EQ(GxErrorState::last().code, 20u);
            EXPECT_EQ(victim.vertexList(), ts.vertexList());
            EXPECT_EQ(victim.indexList(), ts.indexList());
        }
    }
}

TEST_F(TriSetTest, AllocationFailureInImportLeavesTheSetAsItWas) {
    const GxTestMesh sphere = gxTestSphere(6, 8);
    GxTriSet ts(1, 0, 1);
    fillSoup(ts, gxTestCube(), 1, 0, 1);
    GxTriSet before(ts);
    GxTestSoupIter iter(sphere, true, 1, 0, 1);
    // The import appends to a set that already has content. Each of the first four allocations is
    // failed in turn, and the previous content must survive untouched.
    for (long n = 1; n <= 4; ++n) {
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = ts.import(iter);
        GxPlatform::failAllocationAfter(0);
        if (ok) break;  // fewer allocations than n: nothing left to fail
        EXPECT_EQ(GxErrorState::last().code, 20u);
        EXPECT_EQ(ts.vertexList(), before.vertexList());
        EXPECT_EQ(ts.indexList(), before.indexList());
        EXPECT_EQ(ts.normalVecList(), before.normalVecList());
    }
}

TEST_F(TriSetTest, CloneCopiesEverythingOrFailsWithoutAHalfCopy) {
    GxMappedTriSet ts(1, 0, 1);
    fillSoup(ts, gxTestSphere(4, 6), 1, 0, 1);
    // Each failed allocation must give either a complete copy of the exact type or a null result
    // with code 20. The holder frees any copy at the end of each round.
    for (long n = 1; n <= 8; ++n) {
        GxErrorState::clear();
        GxBase* copy = nullptr;
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = ts._clone(copy);
        GxPlatform::failAllocationAfter(0);
        GxAutoPtr<GxBase> hold = GxAutoPtr<GxBase>::adopt(copy);
        if (!ok) {
            EXPECT_EQ(copy, nullptr);
            EXPECT_EQ(GxErrorState::last().code, 20u);
            continue;
        }
        ASSERT_TRUE(copy->isOfExactType(GxMappedTriSet::classTypeID()));
        const auto& clone = static_cast<const GxMappedTriSet&>(*copy);
        EXPECT_EQ(clone.vertexList(), ts.vertexList());
        EXPECT_EQ(clone.indexList(), ts.indexList());
        EXPECT_EQ(clone.normalVecList(), ts.normalVecList());
        EXPECT_EQ(clone.colorList(), ts.colorList());
    }
}

TEST_F(TriSetTest, SetsAreRegisteredTypesAllocatedThroughTheHook) {
    // Registers the types so that GxType::create can make one by name. It is paired with fini
    // after the created object is released.
    GxLib::init();
    GxAutoPtr<GxBase> made = GxAutoPtr<GxBase>::adopt(GxType::create("GxMappedTriSet"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isOfType(GxTriSet::classTypeID()));
    EXPECT_TRUE(made->isOfType(GxAtomSet::classTypeID()));
    GxPlatform::failAllocationAfter(1);
    // With allocation failing, this new yields null instead of throwing. Objects of this class are
    // therefore allocated through the platform hook.
    GxTriSet* failed = new GxTriSet(1, 0, 0);
    EXPECT_EQ(failed, nullptr);
    made.reset();
    GxLib::fini();
}

}  // namespace
