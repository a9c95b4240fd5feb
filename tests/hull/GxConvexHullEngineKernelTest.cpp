// The hull kernel: degenerate input, small exact cases, and random clouds whose hull is
// checked by brute force (every point inside or on every facet, a closed surface) and
// does not depend on the order of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame/GxSimpLib.h"
#include "hull/GxHullTestCheck.h"
#include "support/GxSimpLibTest.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

using namespace hulltest;

namespace {

class HullKernelTest : public gxtest::SimpLibTest {
protected:
    // Builds the hull of `points`; the engine keeps the triangulation.
    unsigned build(GxConvexHullEngine& engine, const std::vector<GxVec3f>& points,
                   GxConvexHullSimplex*& root, long failingAllocation = 0) {
        GxAVec<GxVec3f> positions;
        for (const GxVec3f& p : points) EXPECT_TRUE(positions.append(p));
        GxAVec<GxVec3f> colours;
        GxAVec<GxVec2f> tex;
        GxPlatform::failAllocationAfter(failingAllocation);
        const unsigned ok = engine.initialConvexHull(root, positions, colours, tex);
        GxPlatform::failAllocationAfter(0);
        return ok;
    }
    GxAutoPtr<GxConvexHullEngine> newEngine() {
        GxAutoPtr<GxConvexHullEngine> e(new GxConvexHullEngine);
        e->initialize();
        return e;
    }
};

const std::vector<GxVec3f> kTetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST_F(HullKernelTest, DegenerateInputFailsWithItsMessage) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<GxVec3f> points;
        const char* message;
        unsigned code;
    };
    const std::string flat = "Unable to simplify flat shapes";
    const Case cases[] = {
        {"none",
         {},
         "Degenerate vertex set, minimum of three points required to construct a convex hull.",
         5},
        {"two",
         {{0, 0, 0}, {1, 0, 0}},
         "Degenerate vertex set, minimum of three points required to construct a convex hull.",
         5},
        {"coincident",
         {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
         "Unable to simplify flat shapes",
         5},
        {"collinear",
         {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {-3, -3, -3}},
         "Unable to simplify flat shapes",
         5},
        {"coplanar",
         {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0.5f, 0.25f, 1}, {3, -2, 1}},
         "Unable to simplify flat shapes",
         5},
        {"nan", {{0, 0, 0}, {1, 0, 0}, {0, nan, 0}, {0, 0, 1}}, nullptr, 1},
        {"infinite", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, inf}}, nullptr, 1},
        {"beyond the lattice", {{0, 0, 0}, {1e30f, 0, 0}, {0, 1, 0}, {0, 0, 1}}, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GxErrorState::clear();
        auto engine = newEngine();
        GxConvexHullSimplex* root = nullptr;
        EXPECT_FALSE(build(*engine, c.points, root));
        EXPECT_EQ(GxErrorState::last().className, "GxConvexHullEngine");
        EXPECT_EQ(GxErrorState::last().code, c.code);
        if (c.message) {
            EXPECT_EQ(GxErrorState::last().message, c.message);
        }
    }
}

TEST_F(HullKernelTest, TetrahedronKeepsFourFacetsAndReleasesInteriorPoints) {
    // The interior point, and a point exactly on a facet (the plane x + y + z = 1 holds
    // the lattice point (250000, 250000, 500000)), add nothing.
    const std::vector<std::vector<GxVec3f>> inputs = {
        kTetra,
        {kTetra[0], kTetra[1], kTetra[2], kTetra[3], {0.1f, 0.1f, 0.1f}},
        {kTetra[0], kTetra[1], kTetra[2], kTetra[3], {0.25f, 0.25f, 0.5f}},
        {{0.1f, 0.1f, 0.1f}, kTetra[3], kTetra[2], kTetra[1], kTetra[0], {0.25f, 0.25f, 0.5f}},
    };
    for (const auto& points : inputs) {
        auto engine = newEngine();
        GxConvexHullSimplex* root = nullptr;
        ASSERT_TRUE(build(*engine, points, root)) << GxErrorState::last().toString();
        const HullFacets h = facetsOf(*engine, root);
        EXPECT_EQ(h.triangles.size(), 4u);
        EXPECT_EQ(h.vertices.size(), 4u);
        expectSoundHull(*engine, root, points);
    }
    // Only the corner vertices stay in the pool: the interior ones were released.
    EXPECT_EQ(GxSimpLib::vertexPool()->blocksInUse(), 0u);
}

TEST_F(HullKernelTest, PointOnAFacetIsInsideAndPointsBeyondAreOutside) {
    auto engine = newEngine();
    GxConvexHullSimplex* root = nullptr;
    ASSERT_TRUE(build(*engine, kTetra, root));
    struct Case {
        GxVec3d p;
        unsigned inside;
    };
    const Case cases[] = {
        {{0.25, 0.25, 0.5}, 1},  // on the slanted facet
        {{0.0, 0.5, 0.25}, 1},  // on the x = 0 facet
        {{0.0, 0.0, 0.0}, 1},  // a corner
        {{0.1, 0.1, 0.1}, 1},   {{0.25, 0.25, 0.500001}, 0}, {{-0.000001, 0.2, 0.2}, 0},
        {{2.0, 2.0, 2.0}, 0},   {{-1.0, -1.0, -1.0}, 0},
    };
    for (const Case& c : cases) {
        unsigned inside = 7;
        ASSERT_TRUE(engine->pointInsideConvexHull_public(inside, c.p, root));
        EXPECT_EQ(inside, c.inside) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

std::vector<GxVec3f> cloud(const std::string& kind, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<GxVec3f> pts;
    for (int i = 0; i < n; ++i) {
        if (kind == "cube") {
            pts.push_back({u(rng), u(rng), u(rng)});
        } else if (kind == "sphere") {
            GxVec3f p(g(rng), g(rng), g(rng));
            p.normalize();
            pts.push_back(p * 3.0f);
        } else if (kind == "nearly coplanar") {
            pts.push_back({u(rng) * 10.0f, u(rng) * 10.0f, u(rng) * 1e-5f});
        } else if (kind == "duplicates") {
            // A few distinct points, each repeated many times, and lattice-aligned
            // integer points so that many lie on common planes and edges.
            pts.push_back({float(int(u(rng) * 3)), float(int(u(rng) * 3)), float(int(u(rng) * 3))});
        } else if (kind == "box surface") {
            GxVec3f p(u(rng), u(rng), u(rng));
            p[i % 3] = (i % 2) ? 1.0f : -1.0f;
            pts.push_back(p);
        }
    }
    return pts;
}

TEST_F(HullKernelTest, RandomCloudsMatchTheBruteForceCheckInAnyOrder) {
    const char* kinds[] = {"cube", "sphere", "nearly coplanar", "duplicates", "box surface"};
    for (const char* kind : kinds) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(kind) + " seed " + std::to_string(seed));
            std::vector<GxVec3f> pts = cloud(kind, 400, seed);
            auto engine = newEngine();
            GxConvexHullSimplex* root = nullptr;
            ASSERT_TRUE(build(*engine, pts, root)) << GxErrorState::last().toString();
            expectSoundHull(*engine, root, pts);
            const auto vertices = hullVertexSet(*engine, root);

            std::mt19937 rng(seed * 77);
            std::shuffle(pts.begin(), pts.end(), rng);
            auto shuffled = newEngine();
            GxConvexHullSimplex* root2 = nullptr;
            ASSERT_TRUE(build(*shuffled, pts, root2)) << GxErrorState::last().toString();
            expectSoundHull(*shuffled, root2, pts);
            if (std::string(kind) == "cube" || std::string(kind) == "sphere") {
                // In general position the hull vertex set is unique.
                EXPECT_EQ(hullVertexSet(*shuffled, root2), vertices);
            }
        }
    }
}

TEST_F(HullKernelTest, InsideTestAgreesWithTheFacetPlanes) {
    std::vector<GxVec3f> pts = cloud("sphere", 300, 9);
    auto engine = newEngine();
    GxConvexHullSimplex* root = nullptr;
    ASSERT_TRUE(build(*engine, pts, root));
    const HullFacets h = facetsOf(*engine, root);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-3.5, 3.5);
    for (int i = 0; i < 300; ++i) {
        const GxVec3d p(u(rng), u(rng), u(rng));
        const LPoint q{Lattice(GxConvexHullVertex::toHull(p[0])),
                       Lattice(GxConvexHullVertex::toHull(p[1])),
                       Lattice(GxConvexHullVertex::toHull(p[2]))};
        bool outside = false;
        for (const auto& t : h.triangles) {
            int side = 0;
            for (const LPoint& v : h.vertices)
                if ((side = orient(t[0], t[1], t[2], v)) != 0) break;
            const int s = orient(t[0], t[1], t[2], q);
            outside = outside || (s != 0 && s != side);
        }
        unsigned inside = 0;
        ASSERT_TRUE(engine->pointInsideConvexHull_public(inside, p, root));
        EXPECT_EQ(inside, outside ? 0u : 1u);
    }
}

TEST_F(HullKernelTest, AddingVerticesToABuiltHullGrowsItSoundly) {
    std::vector<GxVec3f> first = cloud("cube", 60, 3);
    auto engine = newEngine();
    GxConvexHullSimplex* root = nullptr;
    ASSERT_TRUE(build(*engine, first, root));
    std::vector<GxVec3f> more = cloud("sphere", 500, 4);
    GxConvexHullVertexSet set;
    for (const GxVec3f& p : more) {
        auto* v = new GxConvexHullVertex(p, GxVec3f(), GxVec2f());
        ASSERT_NE(v, nullptr);
        v->ref();
        set.append(v);
    }
    ASSERT_TRUE(engine->addRemainingVertices(root, set)) << GxErrorState::last().toString();
    EXPECT_TRUE(set.isEmpty());
    std::vector<GxVec3f> all = first;
    all.insert(all.end(), more.begin(), more.end());
    expectSoundHull(*engine, root, all);
}

TEST_F(HullKernelTest, FailedAllocationsLeaveNothingBehind) {
    const std::vector<GxVec3f> pts = cloud("sphere", 40, 2);
    for (long n = 1; n < 400; ++n) {
        GxErrorState::clear();
        auto engine = newEngine();
        GxConvexHullSimplex* root = nullptr;
        const unsigned ok = build(*engine, pts, root, n);
        if (ok) {
            SCOPED_TRACE("succeeded with the allocation failure armed at " + std::to_string(n));
            expectSoundHull(*engine, root, pts);
            break;
        }
        EXPECT_TRUE(GxErrorState::hasError());
    }
    EXPECT_EQ(GxSimpLib::vertexPool()->blocksInUse(), 0u);
}

}  // namespace
