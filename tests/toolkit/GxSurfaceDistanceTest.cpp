// The sampled surface distance on meshes whose distances are known: a mesh and itself, a
// flat grid lifted along its normal, a cube inside a slightly larger one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriStripSet.h"

namespace {

struct Mesh {
    std::vector<float> positions;
    std::vector<int> indices;
    int numVertices() const { return static_cast<int>(positions.size() / 3); }
    int numTriangles() const { return static_cast<int>(indices.size() / 3); }
};

// The unit square in the xy plane at height z, as n x n quads.
Mesh grid(int n, float z) {
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.positions.insert(m.positions.end(), {float(i) / n, float(j) / n, z});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int v = j * (n + 1) + i;
            m.indices.insert(m.indices.end(), {v, v + 1, v + n + 2, v, v + n + 2, v + n + 1});
        }
    return m;
}

// The closed cube [lo, hi]^3: 8 corners, 12 triangles.
Mesh cube(float lo, float hi) {
    Mesh m;
    for (int c = 0; c < 8; ++c)
        m.positions.insert(m.positions.end(), {(c & 1) ? hi : lo, (c & 2) ? hi : lo, (c & 4) ? hi : lo});
    m.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

unsigned measure(const GxSurfaceDistance& d, const Mesh& a, const Mesh& b, GxSurfaceDistanceResult& r) {
    return d.evaluate(a.positions.data(), a.numVertices(), a.indices.data(), a.numTriangles(), b.positions.data(),
                      b.numVertices(), b.indices.data(), b.numTriangles(), r);
}

class GxSurfaceDistanceTest : public ::testing::Test {
protected:
    void SetUp() override { m_distance.setSampleCount(2000); }
    void TearDown() override { GxErrorState::clear(); }
    GxSurfaceDistance m_distance;
};

TEST_F(GxSurfaceDistanceTest, AMeshIsNoDistanceFromItself) {
    for (const Mesh& m : {grid(6, 0.0f), cube(0.0f, 1.0f)}) {
        GxSurfaceDistanceResult r;
        ASSERT_TRUE(measure(m_distance, m, m, r));
        // Zero up to the float rounding of the sample points.
        EXPECT_LT(r.hausdorff, 1e-6f);
        EXPECT_LT(r.rms, 1e-6f);
        EXPECT_EQ(r.samplesA, m.numVertices() + 2000);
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
    const Mesh inner = cube(0.0f, 1.0f), outer = cube(-0.05f, 1.05f);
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
    a.positions[3 * 12 + 2] = 0.3f;
    const Mesh b = grid(4, 0.0f);
    GxSurfaceDistanceResult first, second;
    ASSERT_TRUE(measure(m_distance, a, b, first));
    ASSERT_TRUE(measure(m_distance, a, b, second));
    EXPECT_EQ(first.rms, second.rms);
    EXPECT_EQ(first.hausdorff, second.hausdorff);
    EXPECT_NEAR(first.hausdorff, 0.3f, 1e-6f);  // the lifted vertex is always sampled

    // A vertex that no triangle uses is not part of the surface.
    Mesh stray = a;
    stray.positions.insert(stray.positions.end(), {5.0f, 5.0f, 5.0f});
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
    const Mesh none, some = cube(0.0f, 1.0f);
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
    const Mesh a = cube(0.0f, 1.0f), b = cube(-0.05f, 1.05f);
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
    GxAutoPtr<GxTriStripSet> strips(new GxTriStripSet());
    const float faces[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}},
    };
    for (const auto& f : faces) ASSERT_TRUE(strips->addPrimitive(GxStrideIter(&f[0][0], 4), {}, {}, {}));
    std::unique_ptr<GxTriIter> walkA(strips->triIter()), walkB(strips->triIter());

    const Mesh outer = cube(-0.05f, 1.05f);
    GxSurfaceDistanceResult fromArrays, fromWalks;
    ASSERT_TRUE(measure(m_distance, cube(0.0f, 1.0f), outer, fromArrays));
    ASSERT_TRUE(m_distance.evaluate(*walkA, *walkB, fromWalks));
    EXPECT_LT(fromWalks.hausdorff, 1e-6f);
    EXPECT_EQ(fromWalks.samplesA, 24 + 2000);  // 4 vertices per strip

    // Walk against arrays: same one-sided maxima as the array cube.
    std::unique_ptr<GxTriIter> walkC(strips->triIter());
    struct ArrayIter : GxTriIter {
        const Mesh& m;
        int t = 0;
        explicit ArrayIter(const Mesh& mesh) : m(mesh) {}
        void bindings(unsigned& n, unsigned& tc, unsigned& c) const override { n = tc = c = 0; }
        int count() const override { return m.numTriangles(); }
        void reset() override { t = 0; }
        bool next(GxTriCorners& tri) override {
            if (t >= m.numTriangles()) return false;
            for (int c = 0; c < 3; ++c) {
                tri.vertexIndex[c] = m.indices[3 * t + c];
                tri.vertex[c] = GxVec3f(&m.positions[3 * tri.vertexIndex[c]]);
            }
            ++t;
            return true;
        }
    } outerWalk(outer);
    GxSurfaceDistanceResult mixed;
    ASSERT_TRUE(m_distance.evaluate(*walkC, outerWalk, mixed));
    EXPECT_NEAR(mixed.maxAToB, fromArrays.maxAToB, 1e-6f);
    EXPECT_NEAR(mixed.maxBToA, fromArrays.maxBToA, 1e-6f);
    EXPECT_EQ(mixed.samplesB, 8 + 2000);
}

}  // namespace
