// Seed collocation on the hash grid: the clusters against a pairwise reference of the rule,
// no chaining, non-finite input, the triangle set's SeedRule, bad arguments and running out
// of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxGridCollocation.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriSet.h"

namespace {

// Reference: seeds in index order, each taking every free point within eps (Euclidean).
std::vector<int> bruteForceSeeds(const std::vector<GxVec3f>& pts, float eps) {
    // Squared distances in double with <= keep the eps boundary inclusive. For example, with eps 1
    // and points at 0, 0.9 and 1.8, point 0 takes 0.9. Point 1.8 is within eps only of 0.9, which
    // is already taken, so it seeds cluster 1.
    const std::size_t n = pts.size();
    std::vector<int> cluster(n, -1);
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A claimed point never seeds, even if a later seed would lie nearer.
        if (cluster[i] >= 0) continue;
        cluster[i] = count;
        const GxVec3f& p = pts[i];
        const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        // A non-finite seed takes nobody. A non-finite later point fails the <= test, so it
        // becomes its own seed.
        for (std::size_t j = i + 1; j < n && finite; ++j) {
            const double dx = double(pts[j][0]) - p[0], dy = double(pts[j][1]) - p[1],
                         dz = double(pts[j][2]) - p[2];
            if (cluster[j] < 0 && dx * dx + dy * dy + dz * dz <= double(eps) * eps)
                cluster[j] = count;
        }
        ++count;
    }
    return cluster;
}

// distinct receives the cluster count; out holds one cluster number per point.
std::vector<int> viaGrid(const std::vector<GxVec3f>& pts, float eps, int& distinct) {
    GxVec<int> out;
    EXPECT_TRUE(
        GxGridCollocation::collocate(static_cast<int>(pts.size()), pts.data(), eps, out, distinct));
    return std::vector<int>(out.begin(), out.end());
}

// A noisy surface patch (so neighbours lie at all distances) with exact repeats, a signed
// zero, a far outlier and non-finite points.
std::vector<GxVec3f> surfacePoints(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<GxVec3f> pts;
    for (int i = 0; i < n; ++i) {
        const float x = unit(rng), y = unit(rng);
        pts.push_back({x, y, 0.2f * std::sin(6.0f * x) + 0.01f * unit(rng)});
        if (i % 7 == 0) {
            // Copies the point at the middle of the list so far, giving exact duplicates; for i =
            // 0 this copies point 0 itself.
            const GxVec3f repeat = pts[pts.size() / 2];
            pts.push_back(repeat);
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // -0 and +0 compare equal, so these two must share a cluster.
    pts.push_back({-0.0f, 0.0f, 0.0f});
    pts.push_back({0.0f, 0.0f, 0.0f});
    pts.push_back({1000.0f, -1000.0f, 5.0f});
    pts.push_back({nan, 0.0f, 0.0f});
    pts.push_back({0.5f, std::numeric_limits<float>::infinity(), 0.5f});
    return pts;
}

class GridCollocationTest : public ::testing::Test {
protected:
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

TEST_F(GridCollocationTest, ClustersMatchThePairwiseSeedRuleForEveryEps) {
    // eps 0 joins only equal points, while 5000 puts every finite point, the outlier 1000 away
    // included, in one cluster.
    for (float eps : {0.0f, 1e-4f, 0.004f, 0.02f, 0.1f, 0.6f, 5000.0f}) {
        const std::vector<GxVec3f> pts = surfacePoints(11, 1500);
        const std::vector<int> expected = bruteForceSeeds(pts, eps);
        int distinct = -1;
        EXPECT_EQ(viaGrid(pts, eps, distinct), expected) << "eps " << eps;
        // Clusters are numbered 0, 1, … in seed order, so the count is the largest number plus
        // one.
        EXPECT_EQ(distinct, *std::max_element(expected.begin(), expected.end()) + 1);
    }
}

TEST_F(GridCollocationTest, AChainOfNearNeighboursDoesNotCollapseToOnePoint) {
    // Ten points 0.9 eps apart: each seed takes only its next neighbour, where the chaining
    // rule of the octree joins them all.
    std::vector<GxVec3f> chain;
    for (int i = 0; i < 10; ++i) chain.push_back({0.9f * float(i), 0.0f, 0.0f});
    int distinct = 0;
    // Point 0 takes 0.9 but not 1.8, so 1.8 seeds and takes 2.7, and so on in pairs.
    EXPECT_EQ(viaGrid(chain, 1.0f, distinct), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(distinct, 5);

    // The same through a triangle set: a fan over the chain keeps every second triangle and
    // no vertex moves.
    GxTriSet fan;
    for (const GxVec3f& p : chain) fan.vertexList().append(p);
    fan.vertexList().append({4.0f, 50.0f, 0.0f});
    // Triangle t joins chain points t and t + 1 to the apex, vertex 10. Even t has both chain
    // points in one cluster and collapses; odd t spans two clusters.
    for (int i = 0; i + 1 < 10; ++i)
        for (int c : {i, i + 1, 10}) fan.indexList().append(c);
    GxTriSet chained(fan);
    ASSERT_TRUE(fan.collocate(1.0f, 8, GxTriSet::SeedRule));
    ASSERT_TRUE(chained.collocate(1.0f, 8));
    int keptSeed = 0, keptChain = 0;
    for (int t = 0; t < 9; ++t) {
        keptSeed += fan.indexList()[3 * t] >= 0 ? 1 : 0;
        keptChain += chained.indexList()[3 * t] >= 0 ? 1 : 0;
        EXPECT_EQ(fan.indexList()[3 * t] >= 0, t % 2 == 1) << "triangle " << t;
    }
    EXPECT_EQ(keptSeed, 4);
    EXPECT_EQ(keptChain, 0);
    // Five clusters plus the apex leave six vertices, each cluster keeping its seed's exact
    // position.
    ASSERT_EQ(fan.vertexList().length(), 6);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(fan.vertexList()[c], chain[2 * std::size_t(c)]);
}

TEST_F(GridCollocationTest, EveryMemberLiesWithinEpsOfItsSeedAndSeedsStayApart) {
    const std::vector<GxVec3f> pts = surfacePoints(5, 4000);
    const float eps = 0.03f;
    int distinct = 0;
    const std::vector<int> cluster = viaGrid(pts, eps, distinct);
    // Clusters are seeded in index order, so a cluster's first member is its seed.
    std::vector<int> seed(static_cast<std::size_t>(distinct), -1);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        int& s = seed[static_cast<std::size_t>(cluster[i])];
        if (s < 0) {
            s = static_cast<int>(i);
            continue;
        }
        EXPECT_LE((pts[i] - pts[static_cast<std::size_t>(s)]).length(), eps * 1.0001f) << i;
    }
    for (std::size_t a = 0; a < seed.size(); ++a)
        for (std::size_t b = a + 1; b < seed.size(); ++b) {
            const GxVec3f &p = pts[static_cast<std::size_t>(seed[a])],
                          &q = pts[static_cast<std::size_t>(seed[b])];
            // Non-finite seeds are skipped, since their distances mean nothing.
            if (std::isfinite(p.length()) && std::isfinite(q.length())) {
                EXPECT_GT((p - q).length(), eps * 0.9999f);
            }
        }
}

TEST_F(GridCollocationTest, BadArgumentsAndMemoryFailuresLeaveTheResultAlone) {
    const GxVec3f one[1] = {{0, 0, 0}};
    const struct {
        int n;
        const GxVec3f* p;
        float eps;
    } bad[] = {{-1, one, 0.1f}, {1, nullptr, 0.1f}, {1, one, -0.1f}, {1, one, NAN}};
    for (const auto& c : bad) {
        // Preset so that any write to out on refusal would show.
        GxVec<int> out{7};
        int distinct = 3;
        GxErrorState::clear();
        EXPECT_FALSE(GxGridCollocation::collocate(c.n, c.p, c.eps, out, distinct));
        EXPECT_EQ(GxErrorState::last().code, 1u);
        EXPECT_EQ(out, (GxVec<int>{7}));
    }

    GxTriSet set;
    for (const GxVec3f& p : surfacePoints(3, 200))
        if (std::isfinite(p.length())) set.vertexList().append(p);  // NaN != NaN below
    // Overlapping triangles over consecutive vertex triples.
    for (int v = 0; v + 2 < set.vertexList().length(); ++v)
        for (int c : {v, v + 1, v + 2}) set.indexList().append(c);
    GxTriSet probe(set);
    // One successful run counts the allocations; the loop below then fails each one in turn.
    const long before = GxPlatform::allocationCount();
    ASSERT_TRUE(probe.collocate(0.05f, 8, GxTriSet::SeedRule));
    const long allocations = GxPlatform::allocationCount() - before;
    ASSERT_GT(allocations, 0);
    for (long n = 1; n <= allocations; ++n) {
        GxTriSet victim(set);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        EXPECT_FALSE(victim.collocate(0.05f, 8, GxTriSet::SeedRule)) << "allocation " << n;
        GxPlatform::failAllocationAfter(0);
        EXPECT_EQ(GxErrorState::last().code, 20u);
        // A failure at any allocation must leave vertices and indices as they were.
        EXPECT_EQ(victim.vertexList(), set.vertexList());
        EXPECT_EQ(victim.indexList(), set.indexList());
    }
    GxErrorState::clear();
    // A second argument of 0 is refused with code 1.
    EXPECT_FALSE(GxTriSet(set).collocate(0.05f, 0, GxTriSet::SeedRule));
    EXPECT_EQ(GxErrorState::last().code, 1u);
}

}  // namespace
