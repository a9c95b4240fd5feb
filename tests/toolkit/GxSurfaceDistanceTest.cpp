// The sampled surface distance on meshes whose distances are known: a mesh and itself, a
// flat grid lifted along its normal, a cube inside a slightly larger one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/GxTestShapes.h"
#include "support/GxTestSoup.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriStripSet.h"

namespace {

using Mesh = GxTestMesh;
static_assert(sizeof(GxVec3f) == 3 * sizeof(float), "positions are passed as packed floats");

const float* floats(const Mesh& m) { return m.positions.empty() ? nullptr : m.positions.data()->v; }
int numVertices(const Mesh& m) { return static_cast<int>(m.positions.size()); }

// The square [0, 1]^2 in the xy plane at height z, as n x n quads.
Mesh grid(int n, float z) {
    Mesh m = gxTestGrid(n);
    for (GxVec3f& p : m.positions) p = GxVec3f(p[0] / n, p[1] / n, z);
    return m;
}

unsigned measure(const GxSurfaceDistance& d, const Mesh& a, const Mesh& b,
                 GxSurfaceDistanceResult& r) {
    return d.evaluate(floats(a), numVertices(a), a.indices.data(), a.numTriangles(), floats(b),
                      numVertices(b), b.indices.data(), b.numTriangles(), r);
}

class GxSurfaceDistanceTest : public ::testing::Test {
protected:
    void SetUp() override { m_distance.setSampleCount(2000); }
    void TearDown() override { GxErrorState::clear(); }
    GxSurfaceDistance m_distance;
};

TEST_F(GxSurfaceDistanceTest, AMeshIsNoDistanceFromItself) {
    for (const Mesh& m : {grid(6, 0.0f), gxTestCube(0.0f, 1.0f)}) {
        GxSurfaceDistanceResult r;
        ASSERT_TRUE(measure(m_distance, m, m, r));
        // Zero up to the float rounding of the sample points.
        EXPECT_LT(r.hausdorff, 1e-6f);
        EXPECT_LT(r.rms, 1e-6f);
        EXPECT_EQ(r.samplesA, numVertices(m) + 2000);
        EXPECT_EQ(r.samplesB, r.samplesA);
    }
}

TEST_F(GxSurfaceDistanceTest, AGridLiftedAlongItsNormalIsTheLiftAway) {
    const Mesh a = grid(5, 0.0f), b = grid(8, 0.25f);
    GxSurfaceDistanceResult r;
    ASSERT_TRUE(measure(m_distance, a, b, r));
    EXPECT_NEAR(r.hausdorff, 0.25f, 1e-6f);
    EXPECT_NEAR(r.rms, 0.25f, 1e-6f);
    EXPECT_NEAR(r.maxAToB, 0.25f, 1e-6f);
    EXPECT_NEAR(r.maxBToA, 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(r.diagonal, std::sqrt(2.0f));
    EXPECT_NEAR(r.hausdorffRelative, 0.25f / std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(r.rmsRelative, 0.25f / std::sqrt(2.0f), 1e-6f);
}

TEST_F(GxSurfaceDistanceTest, OneSidedDistancesOfACubeInsideALargerOne) {
    // Every point of the inner cube is 0.05 from the outer faces at most (and at least); the
    // outer corners are 0.05 sqrt(3) from the inner corners.
    const Mesh inner = gxTestCube(0.0f, 1.0f), outer = gxTestCube(-0.05f, 1.05f);
    GxSurfaceDistanceResult r;
    ASSERT_TRUE(measure(m_distance, inner, outer, r));
    EXPECT_NEAR(r.maxAToB, 0.05f, 1e-6f);
    EXPECT_NEAR(r.rmsAToB, 0.05f, 1e-6f);
    EXPECT_NEAR(r.maxBToA, 0.05f * std::sqrt(3.0f), 1e-6f);
    EXPECT_GT(r.rmsBToA, 0.05f);
    EXPECT_LT(r.rmsBToA, r.maxBToA);
    EXPECT_EQ(r.hausdorff, r.maxBToA);
    EXPECT_GT(r.rms, r.rmsAToB);
    EXPECT_LT(r.rms, r.rmsBToA);
    EXPECT_FLOAT_EQ(r.diagonal, std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(r.hausdorffRelative, r.hausdorff / std::sqrt(3.0f));
}

TEST_F(GxSurfaceDistanceTest, SamplingIsRepeatableAndSkipsUnusedVertices) {
    Mesh a = grid(4, 0.0f);
    // A bump: lift the centre vertex, so area samples see varying distances.
    a.positions[12][2] = 0.3f;
    const Mesh b = grid(4, 0.0f);
    GxSurfaceDistanceResult first, second;
    ASSERT_TRUE(measure(m_distance, a, b, first));
    ASSERT_TRUE(measure(m_distance, a, b, second));
    EXPECT_EQ(first.rms, second.rms);
    EXPECT_EQ(first.hausdorff, second.hausdorff);
    EXPECT_NEAR(first.hausdorff, 0.3f, 1e-6f);  // the lifted vertex is always sampled

    // A vertex that no triangle uses is not part of the surface.
    Mesh stray = a;
    stray.positions.push_back({5.0f, 5.0f, 5.0f});
    GxSurfaceDistanceResult withStray;
    ASSERT_TRUE(measure(m_distance, stray, b, withStray));
    EXPECT_EQ(withStray.hausdorff, first.hausdorff);
    EXPECT_EQ(withStray.rms, first.rms);
    EXPECT_EQ(withStray.samplesA, first.samplesA);

    // Without area samples only the vertices count.
    m_distance.setSampleCount(0);
    ASSERT_TRUE(measure(m_distance, a, b, first));
    EXPECT_EQ(first.samplesA, 25);
    EXPECT_NEAR(first.rmsAToB, 0.3f / 5.0f, 1e-6f);
}

TEST_F(GxSurfaceDistanceTest, MeshesWithoutTrianglesOrWithBadIndices) {
    const Mesh none, some = gxTestCube(0.0f, 1.0f);
    GxSurfaceDistanceResult r;
    EXPECT_TRUE(measure(m_distance, none, none, r));
    EXPECT_EQ(r.hausdorff, 0.0f);
    EXPECT_FALSE(measure(m_distance, none, some, r));
    EXPECT_EQ(GxErrorState::last().code, 1u);
    EXPECT_FALSE(measure(m_distance, some, none, r));

    Mesh broken = some;
    broken.indices[4] = 8;
    GxErrorState::clear();
    EXPECT_FALSE(measure(m_distance, some, broken, r));
    EXPECT_EQ(GxErrorState::last().message, "indices within the vertex list");
}

TEST_F(GxSurfaceDistanceTest, EveryFailedAllocationFailsTheMeasure) {
    const Mesh a = gxTestCube(0.0f, 1.0f), b = gxTestCube(-0.05f, 1.05f);
    GxSurfaceDistanceResult r;
    const long before = GxPlatform::allocationCount();
    ASSERT_TRUE(measure(m_distance, a, b, r));
    const long allocations = GxPlatform::allocationCount() - before;
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        EXPECT_FALSE(measure(m_distance, a, b, r));
        GxPlatform::failAllocationAfter(0);
        EXPECT_EQ(GxErrorState::last().code, 20u);
        EXPECT_EQ(r.hausdorff, 0.0f);
    }
}

TEST_F(GxSurfaceDistanceTest, TriangleWalksMeasureLikeArrays) {
    // The cube again, as six strips (corners not shared between strips).
    GxAutoPtr<GxTriStripSet> strips = gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    std::unique_ptr<GxTriIter> walkA(strips->triIter()), walkB(strips->triIter());

    const Mesh outer = gxTestCube(-0.05f, 1.05f);
    GxSurfaceDistanceResult fromArrays, fromWalks;
    ASSERT_TRUE(measure(m_distance, gxTestCube(0.0f, 1.0f), outer, fromArrays));
    ASSERT_TRUE(m_distance.evaluate(*walkA, *walkB, fromWalks));
    EXPECT_LT(fromWalks.hausdorff, 1e-6f);
    EXPECT_EQ(fromWalks.samplesA, 24 + 2000);  // 4 vertices per strip

    // Walk against arrays: same one-sided maxima as the array cube.
    std::unique_ptr<GxTriIter> walkC(strips->triIter());
    GxTestSoupIter outerWalk(outer, true);
    GxSurfaceDistanceResult mixed;
    ASSERT_TRUE(m_distance.evaluate(*walkC, outerWalk, mixed));
    EXPECT_NEAR(mixed.maxAToB, fromArrays.maxAToB, 1e-6f);
    EXPECT_NEAR(mixed.maxBToA, fromArrays.maxBToA, 1e-6f);
    EXPECT_EQ(mixed.samplesB, 8 + 2000);
}

}  // namespace
