// Seed collocation of a triangle set keeps regions thinner than the merge distance that hang on
// a surviving piece (a strand on a plate), lets a detached piece of the same kind vanish, keeps
// the triangles it saves exactly as they were, and leaves the set alone when memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/GxClusterRescue.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriSet.h"

namespace {

constexpr float kEps = 0.6f;

// Appends a strip of quads between two rows of points (bottom[i], top[i]), two triangles each.
void addLadder(GxTriSet& set, const std::vector<GxVec3f>& bottom, const std::vector<GxVec3f>& top) {
    const int base = set.vertexList().length();
    const int n = static_cast<int>(bottom.size());
    for (int i = 0; i < n; ++i) {
        set.vertexList().append(bottom[std::size_t(i)]);
        set.vertexList().append(top[std::size_t(i)]);
    }
    for (int i = 0; i + 1 < n; ++i) {
        const int b0 = base + 2 * i, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        for (int c : {b0, b1, t1, b0, t1, t0}) set.indexList().append(c);
    }
}

// A 10 x 10 plate of unit squares (no two vertices within the merge distance), a strand 0.1
// wide and 10 long hanging from its edge at (10, 5, 0) along x (vertices 0.25 apart, so every
// strand triangle has two corners in one cluster), and a detached sliver of the same kind far
// away. Triangle ranges: plate [0, 200), strand [200, 280), sliver [280, 288).
struct Fixture {
    GxTriSet set;
    int plateEnd = 0, strandEnd = 0;

    Fixture() {
        for (int j = 0; j < 10; ++j) {
            std::vector<GxVec3f> bottom, top;
            for (int i = 0; i <= 10; ++i) {
                bottom.push_back({float(i), float(j), 0.0f});
                top.push_back({float(i), float(j + 1), 0.0f});
            }
            addLadder(set, bottom, top);
        }
        plateEnd = set.numTriangles();
        std::vector<GxVec3f> bottom, top;
        for (int i = 0; i <= 40; ++i) {
            bottom.push_back({10.0f + 0.25f * float(i), 5.0f, 0.0f});
            top.push_back({10.0f + 0.25f * float(i), 5.0f, 0.1f});
        }
        addLadder(set, bottom, top);
        strandEnd = set.numTriangles();
        bottom.clear();
        top.clear();
        for (int i = 0; i <= 4; ++i) {
            bottom.push_back({50.0f + 0.1f * float(i), 50.0f, 0.0f});
            top.push_back({50.0f + 0.1f * float(i), 50.0f, 0.1f});
        }
        addLadder(set, bottom, top);
    }
};

bool kept(const GxTriSet& set, int t) { return set.indexList()[3 * t] >= 0; }

// The distance from p to the nearest corner of a kept triangle of `set`.
float distanceToKeptCorners(const GxTriSet& set, const GxVec3f& p) {
    float best = 1e30f;
    for (int t = 0; t < set.numTriangles(); ++t)
        if (kept(set, t))
            for (int c = 0; c < 3; ++c)
                best = std::min(best, (set.vertexList()[set.indexList()[3 * t + c]] - p).length());
    return best;
}

class ClusterRescueTest : public ::testing::Test {
protected:
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

TEST_F(ClusterRescueTest, AStrandOnASurvivingPlateStaysWithinTheMergeDistance) {
    Fixture f;
    const GxTriSet before(f.set);
    ASSERT_TRUE(f.set.collocate(kEps, 8, GxTriSet::SeedRule));

    // Every vertex of the plate and the strand lies within the merge distance of the result,
    // the strand's far end included (without the kept triangles it lay 10 from the plate).
    const int sliverFirstVertex = 2 * 11 * 10 + 2 * 41;
    for (int v = 0; v < sliverFirstVertex; ++v)
        EXPECT_LE(distanceToKeptCorners(f.set, before.vertexList()[v]), kEps * 1.0001f)
            << "vertex " << v;

    int strandKept = 0;
    for (int t = f.plateEnd; t < f.strandEnd; ++t) {
        if (!kept(f.set, t)) continue;
        ++strandKept;
        // A kept strand triangle is the old one exactly, with three distinct vertices.
        const int* now = &f.set.indexList()[3 * t];
        EXPECT_TRUE(now[0] != now[1] && now[1] != now[2] && now[0] != now[2]) << t;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(f.set.vertexList()[now[c]],
                      before.vertexList()[before.indexList()[3 * t + c]])
                << "triangle " << t << " corner " << c;
    }
    // One triangle per cluster along the strand at most (10 long, clusters at least 0.6 apart).
    EXPECT_GT(strandKept, 0);
    EXPECT_LE(strandKept, 17);

    // The detached sliver has nothing surviving to hang on: it vanishes.
    for (int t = f.strandEnd; t < f.set.numTriangles(); ++t) EXPECT_FALSE(kept(f.set, t)) << t;
}

TEST_F(ClusterRescueTest, WhatCollapsesEverywhereStaysCollapsed) {
    // A merge distance beyond the model: one cluster, nothing survives, nothing comes back.
    Fixture f;
    ASSERT_TRUE(f.set.collocate(1000.0f, 8, GxTriSet::SeedRule));
    for (int t = 0; t < f.set.numTriangles(); ++t) EXPECT_FALSE(kept(f.set, t)) << t;
    EXPECT_EQ(f.set.vertexList().length(), 1);

    // The default rule keeps its own behaviour: the strand chains into the plate's edge
    // cluster and vanishes.
    Fixture chained;
    ASSERT_TRUE(chained.set.collocate(kEps, 8));
    for (int t = chained.plateEnd; t < chained.strandEnd; ++t)
        EXPECT_FALSE(kept(chained.set, t)) << t;
}

TEST_F(ClusterRescueTest, RunningOutOfMemoryLeavesTheSetAlone) {
    const Fixture f;
    GxTriSet probe(f.set);
    const long before = GxPlatform::allocationCount();
    ASSERT_TRUE(probe.collocate(kEps, 8, GxTriSet::SeedRule));
    const long allocations = GxPlatform::allocationCount() - before;
    for (long n = 1; n <= allocations; ++n) {
        GxTriSet victim(f.set);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        EXPECT_FALSE(victim.collocate(kEps, 8, GxTriSet::SeedRule)) << "allocation " << n;
        GxPlatform::failAllocationAfter(0);
        EXPECT_EQ(GxErrorState::last().code, 20u);
        EXPECT_EQ(victim.vertexList(), f.set.vertexList());
        EXPECT_EQ(victim.indexList(), f.set.indexList());
    }

    GxVec<int> keptList{7};
    const GxVec<int> cluster{0, 0, 0};
    const GxVec<GxVec3f> points{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    const GxVec<int> triangle{0, 1, 2};
    GxPlatform::failAllocationAfter(1);
    EXPECT_FALSE(GxClusterRescue::trianglesToKeep(points, triangle, cluster, 1, keptList));
    GxPlatform::failAllocationAfter(0);
    EXPECT_EQ(keptList, (GxVec<int>{7}));
}

}  // namespace
