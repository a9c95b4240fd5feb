// Octree collocation: the clustering rule (chained closeness per coordinate), the exact
// weld at eps = 0, non-finite input, the tree's leaves, and failure reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxOctNode.h"
#include "toolkit/GxOctTreeData.h"
#include "toolkit/GxPlatform.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Reference clustering: every pair compared, components joined, clusters numbered by
// their lowest member.
std::vector<int> bruteForceClusters(const std::vector<GxVec3f>& pts, float eps) {
    // Reference result built by comparing every pair. The parent forest starts with each point as
    // its own root.
    const int n = static_cast<int>(pts.size());
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    // Follows parent links up to the root without shortening the path. Because of the union rule
    // below, a root is always the lowest index in its set.
    auto find = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) i = parent[static_cast<std::size_t>(i)];
        return i;
    };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const GxVec3f &a = pts[static_cast<std::size_t>(i)],
                          &b = pts[static_cast<std::size_t>(j)];
            // Closeness is tested per coordinate and includes the bound itself. A NaN coordinate
            // makes its comparison false, so a point with a NaN never joins anything.
            if (std::fabs(a[0] - b[0]) <= eps && std::fabs(a[1] - b[1]) <= eps &&
                std::fabs(a[2] - b[2]) <= eps) {
                const int ri = find(i), rj = find(j);
                // The larger root is hung under the smaller, which keeps each set's lowest member
                // as its root. The numbering loop below depends on that.
                if (ri != rj) parent[static_cast<std::size_t>(std::max(ri, rj))] = std::min(ri, rj);
            }
        }
    std::vector<int> cluster(static_cast<std::size_t>(n));
    int count = 0;
    // Each root comes before every other member of its set, so it gets the next free id and later
    // members copy it. Ids therefore follow first appearance: for points A, B, A' with A' close to
    // A the result is 0, 1, 0.
    for (int i = 0; i < n; ++i) {
        const int r = find(i);
        cluster[static_cast<std::size_t>(i)] =
            (r == i) ? count++ : cluster[static_cast<std::size_t>(r)];
    }
    return cluster;
}

// Runs the one-call entry point. A false return is recorded as a test failure, but whatever landed
// in out is still returned so it can be compared.
std::vector<int> viaCollocate(const std::vector<GxVec3f>& pts, float eps, int leafSize,
                              int& distinct) {
    GxVec<int> out;
    EXPECT_TRUE(GxOctTreeData::collocate(static_cast<int>(pts.size()), pts.data(), eps, leafSize,
                                         out, distinct));
    return std::vector<int>(out.begin(), out.end());
}

// Builds the tree by hand over all points, subdividing and then renumbering. This gives the same
// output shape as the collocate entry point, so both can be checked against one reference.
std::vector<int> viaTree(const std::vector<GxVec3f>& pts, float eps, int leafSize, int& distinct) {
    GxOctTreeData data(static_cast<int>(pts.size()), pts.data(), eps, leafSize);
    GxOctNode root(&data, 0, data.numPoints());
    EXPECT_TRUE(root.OctNodeSubdivide());
    GxVec<int> out;
    EXPECT_TRUE(root.OctNodeRenumber(out, distinct));
    return std::vector<int>(out.begin(), out.end());
}

// Points on a coarse lattice (so that many coincide exactly), jittered by a small amount
// in some cases, with a few far outliers and a signed zero.
std::vector<GxVec3f> clumpyPoints(unsigned seed, int n) {
    // A fixed seed makes every case reproducible. Cells 0 to 6 times 0.1 give lattice coordinates
    // 0 to 0.6, and the jitter of up to 0.04 on every third point lets mid-sized eps values join
    // some of them to neighbours.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cell(0, 6);
    std::uniform_real_distribution<float> jitter(-0.04f, 0.04f);
    std::vector<GxVec3f> pts;
    for (int i = 0; i < n; ++i) {
        GxVec3f p(0.1f * float(cell(rng)), 0.1f * float(cell(rng)), 0.1f * float(cell(rng)));
        if (i % 3 == 0) p += GxVec3f(jitter(rng), jitter(rng), jitter(rng));
        pts.push_back(p);
    }
    // Minus zero compares equal to zero, so this point must weld with any lattice point at the
    // origin even at eps 0.
    pts.push_back({-0.0f, 0.0f, 0.0f});
    pts.push_back({1000.0f, -1000.0f, 5.0f});
    return pts;
}

class OctTreeTest : public ::testing::Test {
protected:
    // Runs after every test, even a failing one. It switches allocation failure off (0 is the
    // value the tests use for that) and clears the error record, so neither leaks into the next
    // test.
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

TEST_F(OctTreeTest, BothEntryPointsMatchPairwiseClusteringForEveryEpsAndLeafSize) {
    struct Case {
        float eps;
        int leafSize;
        unsigned seed;
    };
    // The cases cover exact welding at eps 0 and the smallest leaf size of 1. They also include
    // eps 0.5, which chains the 0.1-spaced lattice into one cluster, and leaf size 1000, which is
    // more than the 602 points.
    const Case cases[] = {{0.0f, 8, 1},  {0.0f, 1, 2},  {0.005f, 8, 3},
                          {0.02f, 1, 4}, {0.03f, 8, 5}, {0.06f, 2, 6},
                          {0.1f, 8, 7},  {0.5f, 8, 8},  {0.03f, 1000, 9}};
    for (const Case& c : cases) {
        const std::vector<GxVec3f> pts = clumpyPoints(c.seed, 600);
        const std::vector<int> expected = bruteForceClusters(pts, c.eps);
        int distinctA = -1, distinctB = -1;
        EXPECT_EQ(viaCollocate(pts, c.eps, c.leafSize, distinctA), expected) << "eps " << c.eps;
        EXPECT_EQ(viaTree(pts, c.eps, c.leafSize, distinctB), expected) << "eps " << c.eps;
        // Ids run consecutively from 0, so the distinct count is the highest id plus one.
        const int expectedDistinct =
            expected.empty() ? 0 : *std::max_element(expected.begin(), expected.end()) + 1;
        EXPECT_EQ(distinctA, expectedDistinct);
        EXPECT_EQ(distinctB, expectedDistinct);
    }
}

// Well-spread points, as a scanned surface gives them: points on the planes of a grid
// (many share one coordinate exactly), some repeated, some moved next to another point
// (close pairs and chains), some placed just out of reach of another in one coordinate.
std::vector<GxVec3f> gridPlanePoints(unsigned seed, int n, float eps) {
    // Each point snaps one coordinate, chosen by i % 3, to one of 41 planes spaced 0.05 apart
    // between -1 and 1, so many points share that value exactly.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> plane(0, 40);
    std::uniform_real_distribution<float> free(-1.0f, 1.0f);
    std::uniform_real_distribution<float> shift(-eps, eps);
    std::vector<GxVec3f> pts;
    for (int i = 0; i < n; ++i) {
        GxVec3f p(free(rng), free(rng), free(rng));
        p[i % 3] = 0.05f * float(plane(rng)) - 1.0f;
        if (i > 0 && i % 13 == 0) {
            // The multiple-of-13 test is checked first, so an index such as 91, which is also a
            // multiple of 7, becomes an exact repeat.
            p = pts[static_cast<std::size_t>(i / 3)];  // the same position again
        } else if (i > 0 && i % 7 == 0) {
            p = pts[static_cast<std::size_t>(i / 2)];
            p += GxVec3f(shift(rng), shift(rng), shift(rng));
        } else if (i > 0 && i % 11 == 0) {
            p = pts[static_cast<std::size_t>(i - 1)];
            // This shifts the previous point by 1.5 eps in one coordinate, out of direct reach of
            // it, though it may still join through a chain of other points.
            p[i % 3] += 1.5f * eps;
        }
        pts.push_back(p);
    }
    return pts;
}

TEST_F(OctTreeTest, WellSpreadPointsOnGridPlanesMatchPairwiseClustering) {
    for (unsigned seed : {1u, 2u, 3u}) {
        for (float eps : {1e-6f, 1e-4f, 0.01f}) {
            std::vector<GxVec3f> pts = gridPlanePoints(seed, 3000, eps);
            pts.push_back({kNaN, 0, 0});
            pts.push_back({1000.0f, -1000.0f, 5.0f});  // far from the rest
            const std::vector<int> expected = bruteForceClusters(pts, eps);
            int distinct = -1;
            EXPECT_EQ(viaCollocate(pts, eps, 8, distinct), expected) << "eps " << eps;
            // The point list is never empty here, so max_element always has a value to return.
            EXPECT_EQ(distinct, *std::max_element(expected.begin(), expected.end()) + 1);
        }
    }
}

TEST_F(OctTreeTest, ClustersChainThroughNeighboursAndExactWeldIgnoresNearMisses) {
    // Four points 0.9 apart in x: each within 1 of the next, the ends 2.7 apart.
    const std::vector<GxVec3f> chain = {{0, 0, 0}, {0.9f, 0, 0}, {1.8f, 0, 0}, {2.7f, 0, 0}};
    int distinct = 0;
    // Neighbours differ by 0.9, which is within 1, so all four chain into cluster 0. At 0.5 no
    // pair qualifies and each point is alone.
    EXPECT_EQ(viaCollocate(chain, 1.0f, 1, distinct), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(viaCollocate(chain, 0.5f, 1, distinct), (std::vector<int>{0, 1, 2, 3}));
    // The rule is per coordinate: (0.9, 0.9, 0.9) is within 1 although 1.56 away.
    const std::vector<GxVec3f> diagonal = {{0, 0, 0}, {0.9f, 0.9f, 0.9f}};
    EXPECT_EQ(viaCollocate(diagonal, 1.0f, 8, distinct), (std::vector<int>{0, 0}));

    // next is the smallest float above 1. At eps 0 it stays apart from 1, while 0 and minus zero
    // weld. Ids by first appearance are 0, 1, 0, 2, 2, so three clusters.
    const float one = 1.0f, next = std::nextafter(1.0f, 2.0f);
    const std::vector<GxVec3f> nearMiss = {
        {one, 2, 3}, {next, 2, 3}, {one, 2, 3}, {0.0f, 0, 0}, {-0.0f, 0, -0.0f}};
    EXPECT_EQ(viaCollocate(nearMiss, 0.0f, 8, distinct), (std::vector<int>{0, 1, 0, 2, 2}));
    EXPECT_EQ(distinct, 3);
}

TEST_F(OctTreeTest, NonFinitePointsAreNeverMergedAndNothingHangs) {
    std::vector<GxVec3f> pts(200, GxVec3f(1, 1, 1));  // many equal points: leaves cannot split them
    pts.push_back({kNaN, 1, 1});
    pts.push_back({kNaN, 1, 1});
    pts.push_back({kInf, 1, 1});
    pts.push_back({kInf, 1, 1});
    pts.push_back({-kInf, kNaN, kInf});
    pts.push_back({3.0e38f, -3.0e38f, 3.0e38f});  // extremes: box arithmetic must not overflow
    pts.push_back({-3.0e38f, 3.0e38f, -3.0e38f});
    // The eps values include infinity. inf minus inf is NaN, so even two identical infinite points
    // fail the comparison.
    for (float eps : {0.0f, 1e-3f, 1e30f, kInf}) {
        for (int leafSize : {1, 8}) {
            int distinctA = 0, distinctB = 0;
            const std::vector<int> a = viaCollocate(pts, eps, leafSize, distinctA);
            const std::vector<int> b = viaTree(pts, eps, leafSize, distinctB);
            EXPECT_EQ(a, b);
            EXPECT_EQ(a[199], 0);
            // Indices 200 to 204 each get a new id from 1 to 5, right after the equal points'
            // cluster 0.
            for (int i = 200; i <= 204; ++i)
                EXPECT_EQ(a[static_cast<std::size_t>(i)], i - 199) << "eps " << eps;
            // The extremes are 6e38 apart (not representable): merged only when eps is infinite.
            const bool extremesMerge = std::isinf(eps);
            EXPECT_EQ(a[205] == a[206], extremesMerge) << "eps " << eps;
            // With infinite eps every finite gap qualifies, so the extremes join cluster 0. At
            // 1e30 their gap of about 3e38 to (1, 1, 1) is still too large.
            EXPECT_EQ(a[205] == a[0], extremesMerge) << "eps " << eps;
        }
    }
}

TEST_F(OctTreeTest, LeavesPartitionTheFinitePointsWithinTheLeafSize) {
    std::vector<GxVec3f> pts = clumpyPoints(11, 2000);
    pts.push_back({kNaN, 0, 0});
    const float eps = 0.001f;
    const int leafSize = 4;
    GxOctTreeData data(static_cast<int>(pts.size()), pts.data(), eps, leafSize);
    GxOctNode root(&data, 0, data.numPoints());
    ASSERT_TRUE(root.OctNodeSubdivide());
    std::vector<int> seen(pts.size(), 0);
    // Merged leaves may hold more than the leaf size, but every member must be close to the leaf's
    // first member. Unmerged leaves must stay within the leaf size.
    for (int leaf = 0; leaf < root.numLeaves(); ++leaf) {
        const int count = root.leafPointCount(leaf);
        const int* members = root.leafPoints(leaf);
        ASSERT_GT(count, 0);
        if (!root.leafIsMerged(leaf)) {
            EXPECT_LE(count, leafSize);
        }
        for (int k = 0; k < count; ++k) {
            ++seen[static_cast<std::size_t>(members[k])];
            if (root.leafIsMerged(leaf)) {
                EXPECT_TRUE(data.close(pts[static_cast<std::size_t>(members[0])],
                                       pts[static_cast<std::size_t>(members[k])]));
            }
        }
    }
    // Every finite point sits in exactly one leaf.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) EXPECT_EQ(seen[i], 1) << i;
    EXPECT_EQ(seen.back(), 0);  // the NaN point is not in the tree
}

TEST_F(OctTreeTest, BadArgumentsAreRefusedWithCodeOne) {
    const std::vector<GxVec3f> pts(4, GxVec3f(1, 2, 3));
    struct Case {
        int n;
        const GxVec3f* p;
        float eps;
        int leafSize;
        const char* message;
    };
    // A NaN eps fails the >= test, so it gets the same message as a negative eps.
    const Case cases[] = {{4, pts.data(), -1.0f, 8, "eps >= 0.0"},
                          {4, pts.data(), kNaN, 8, "eps >= 0.0"},
                          {4, pts.data(), 0.0f, 0, "maxPointsPerLeaf >= 1"},
                          {4, nullptr, 0.0f, 8, "points != NULL"},
                          {-1, pts.data(), 0.0f, 8, "numPoints >= 0"}};
    for (const Case& c : cases) {
        GxErrorState::clear();
        GxVec<int> out;
        out.append(42);
        int distinct = 7;
        EXPECT_FALSE(GxOctTreeData::collocate(c.n, c.p, c.eps, c.leafSize, out, distinct));
        EXPECT_EQ(GxErrorState::last().code, 1u);
        EXPECT_EQ(GxErrorState::last().message, c.message);
        // A refused call must leave both outputs as they were: the single 42 in out and distinct
        // at 7.
        EXPECT_EQ(out.length(), 1);
        EXPECT_EQ(distinct, 7);
    }
    GxOctTreeData data(4, pts.data(), 0.1f, 8);
    // This range runs past the four points in data.
    GxOctNode outside(&data, 2, 5);
    EXPECT_FALSE(outside.OctNodeSubdivide());
    EXPECT_EQ(GxErrorState::last().code, 1u);
    GxOctNode orphan(nullptr, 0, 0);
    EXPECT_FALSE(orphan.OctNodeSubdivide());
    EXPECT_EQ(GxErrorState::last().message, "data != NULL");
}

TEST_F(OctTreeTest, AllocationFailureAnywhereReportsCodeTwentyAndLeavesTheResultAlone) {
    const std::vector<GxVec3f> pts = clumpyPoints(21, 300);
    for (float eps : {0.0f, 0.02f}) {
        // Injection is switched off for the counting run, so the count is taken from a call that
        // succeeds.
        GxPlatform::failAllocationAfter(0);
        const long before = GxPlatform::allocationCount();
        int distinct = 0;
        viaCollocate(pts, eps, 8, distinct);
        const long allocations = GxPlatform::allocationCount() - before;
        ASSERT_GT(allocations, 0);
        // Each run fails at a different allocation of the counted run. Every run must report code
        // 20 and leave out and d untouched.
        for (long n = 1; n <= allocations; ++n) {
            GxErrorState::clear();
            GxVec<int> out;
            out.append(-5);
            int d = -5;
            GxPlatform::failAllocationAfter(n);
            EXPECT_FALSE(
                GxOctTreeData::collocate(static_cast<int>(pts.size()), pts.data(), eps, 8, out, d))
                << "allocation " << n << " eps " << eps;
            GxPlatform::failAllocationAfter(0);
            EXPECT_EQ(GxErrorState::last().code, 20u);
            EXPECT_EQ(out.length(), 1);
            EXPECT_EQ(d, -5);
        }
    }
}

}  // namespace
