// The triangle hierarchy: every query against a brute-force pass over the same triangles,
// under each build rule; the triangle tests on hand-made cases; the ray crossing count on a
// closed box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "support/GxTestShapes.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBBHier.h"
#include "toolkit/GxBBHierRayIntersect.h"
#include "toolkit/GxBBHierShapeIntersect.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriGeom.h"
#include "toolkit/GxTriStripSet.h"

namespace {

using Tri = GxBBHier::Triangle;

// Random triangles of size up to `size` in the unit cube, as positions and index triples.
struct Soup {
    // Three floats per vertex and three indices per triangle. No vertex is shared: triangle t uses
    // vertices 3t, 3t+1 and 3t+2.
    std::vector<float> positions;
    std::vector<int> indices;

    // Each centre is uniform in the unit cube, and each corner is offset from it by up to size on
    // every axis, so triangles can poke slightly outside the cube.
    Soup(int count, float size, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), offset(-size, size);
        for (int t = 0; t < count; ++t) {
            const GxVec3f centre(unit(rng), unit(rng), unit(rng));
            for (int c = 0; c < 3; ++c) {
                const GxVec3f v = centre + GxVec3f(offset(rng), offset(rng), offset(rng));
                positions.insert(positions.end(), v.v, v.v + 3);
                indices.push_back(3 * t + c);
            }
        }
    }
    int numTriangles() const { return static_cast<int>(indices.size() / 3); }
    int numVertices() const { return static_cast<int>(positions.size() / 3); }
    Tri triangle(int t) const {
        Tri tri;
        // Reads three consecutive floats of the vertex the index points to.
        for (int c = 0; c < 3; ++c) tri.v[c] = GxVec3f(&positions[3 * indices[3 * t + c]]);
        return tri;
    }
    unsigned build(GxBBHier& h) const {
        return h.build(positions.data(), numVertices(), indices.data(), numTriangles());
    }
};

// type selects the split rule, leafSize caps the triangles per leaf and depth caps the tree
// height; -1 leaves the height at the largest allowed.
struct BuildCase {
    const char* name;
    int type;
    int leafSize;
    int depth;
};
const BuildCase kBuilds[] = {
    {"area heuristic", GxBBHier::SurfaceAreaHeuristic, 4, -1},
    {"area heuristic, one per leaf", GxBBHier::SurfaceAreaHeuristic, 1, -1},
    {"spatial median", GxBBHier::SpatialMedian, 4, -1},
    {"object median, big leaves", GxBBHier::ObjectMedian, 16, -1},
    {"depth limited", GxBBHier::SurfaceAreaHeuristic, 2, 3},
};

class GxBBHierTest : public ::testing::Test {
protected:
    // Build parameters persist from one build to the next, so they are saved here and put back in
    // TearDown so that one test's setting does not carry into the next.
    void SetUp() override { GxBBHier::getBuildParams(m_saved[0], m_saved[1], m_saved[2]); }
    void TearDown() override {
        GxBBHier::setBuildParams(m_saved[0], m_saved[1], m_saved[2]);
        GxErrorState::clear();
    }
    // Runs `check` on the soup's hierarchy under every build rule.
    template <class Check>
    void forEachBuild(const Soup& soup, Check check) {
        for (const BuildCase& b : kBuilds) {
            SCOPED_TRACE(b.name);
            // An ASSERT here returns only from forEachBuild, ending the remaining build rules for
            // this test.
            ASSERT_TRUE(GxBBHier::setBuildParams(b.type, b.leafSize, b.depth));
            GxBBHier h;
            ASSERT_TRUE(soup.build(h));
            // Only the depth-limited rule gives a cap to check.
            if (b.depth >= 0) {
                EXPECT_LE(h.depth(), b.depth);
            }
            check(h);
        }
    }
    int m_saved[3] = {};
};

GxVec3f randomPoint(std::mt19937& rng, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    return {d(rng), d(rng), d(rng)};
}

TEST_F(GxBBHierTest, NearestRayHitMatchesBruteForce) {
    const Soup soup(400, 0.08f, 7);
    std::mt19937 rng(99);
    std::vector<GxRay3f> rays;
    // Origins range a little beyond the unit cube, so some rays start outside the soup and some
    // inside it.
    for (int i = 0; i < 300; ++i) {
        GxVec3f dir = randomPoint(rng, -1.0f, 1.0f);
        // Every fourth ray runs along an axis: zero direction components.
        if (i % 4 == 0) dir = GxVec3f(0.0f, 0.0f, 0.0f), dir[i % 3] = (i % 8 == 0) ? 2.0f : -0.5f;
        rays.emplace_back(randomPoint(rng, -0.2f, 1.2f), dir);
    }
    forEachBuild(soup, [&](const GxBBHier& h) {
        int hits = 0;
        for (const GxRay3f& ray : rays) {
            // Each ray is checked without a range limit and with the range cut at t = 0.3.
            for (const float tMax : {GxLimits::floatMax, 0.3f}) {
                float bestT = tMax;
                int best = -1;
                for (int t = 0; t < soup.numTriangles(); ++t) {
                    const Tri tri = soup.triangle(t);
                    float param;
                    // The upper bound shrinks to the best parameter found so far, and once a hit
                    // exists a later one must be strictly smaller, so among equal parameters the
                    // lowest triangle index wins.
                    if (GxTriGeom::rayTriangle(ray.origin(), ray.direction(), tri.v[0], tri.v[1],
                                               tri.v[2], 0.0f, bestT, 0.0f, param) &&
                        (best < 0 || param < bestT)) {
                        bestT = param;
                        best = t;
                    }
                }
                GxBBHierRayHit hit;
                // rayNearest reports whether anything was hit within the range; that must agree
                // with the brute-force pass before the hit is examined.
                ASSERT_EQ(h.rayNearest(ray, 0.0f, tMax, hit), best >= 0);
                if (best < 0) continue;
                ++hits;
                // Exact equality: the hierarchy must arrive at the same float parameter as the
                // direct triangle test.
                EXPECT_EQ(hit.t, bestT);
                // The distance is t times the direction's length: t = 0.4 along (0, -0.5, 0) gives
                // 0.2.
                EXPECT_NEAR(hit.distance, bestT * ray.direction().length(), 1e-6f);
                const GxVec3f expected = ray.pointAt(bestT);
                EXPECT_EQ(hit.point, expected);
                // Equal parameters may come from another triangle through the same point.
                if (hit.triangle != best) {
                    const Tri other = soup.triangle(hit.triangle);
                    float param = -1.0f;
                    EXPECT_TRUE(GxTriGeom::rayTriangle(ray.origin(), ray.direction(), other.v[0],
                                                       other.v[1], other.v[2], 0.0f,
                                                       GxLimits::floatMax, 0.0f, param));
                    EXPECT_EQ(param, bestT);
                }
            }
        }
        // Ensures that the comparisons above covered real hits rather than mostly empty answers.
        EXPECT_GT(hits, 50) << "the rays should mostly hit the soup";
    });
}

TEST_F(GxBBHierTest, ClosestPointMatchesBruteForce) {
    const Soup soup(400, 0.08f, 11);
    std::mt19937 rng(5);
    std::vector<GxVec3f> points;
    for (int i = 0; i < 300; ++i) points.push_back(randomPoint(rng, -0.5f, 1.5f));
    forEachBuild(soup, [&](const GxBBHier& h) {
        for (const GxVec3f& p : points) {
            // Squared distances are compared, and one square root is taken at the end.
            float best = GxLimits::floatMax;
            for (int t = 0; t < soup.numTriangles(); ++t) {
                const Tri tri = soup.triangle(t);
                best = std::min(
                    best, (GxTriGeom::closestPoint(p, tri.v[0], tri.v[1], tri.v[2]) - p).length2());
            }
            best = std::sqrt(best);
            GxBBHierClosestPoint found;
            ASSERT_TRUE(h.closestPoint(p, GxLimits::floatMax, found));
            // The distance may differ by a few units in the last place, but the point for the
            // reported triangle below must match exactly.
            EXPECT_FLOAT_EQ(found.distance, best);
            const Tri tri = soup.triangle(found.triangle);
            EXPECT_EQ(found.point, GxTriGeom::closestPoint(p, tri.v[0], tri.v[1], tri.v[2]));
            // Nothing within a radius just short of the nearest distance.
            EXPECT_FALSE(h.closestPoint(p, best * 0.999f, found));
        }
    });
}

TEST_F(GxBBHierTest, BoxQueriesMatchBruteForce) {
    const Soup soup(400, 0.08f, 13);
    std::mt19937 rng(17);
    // Box sides run from 0 to 0.3. Every tenth box has zero depth in z, a flat box.
    std::uniform_real_distribution<float> size(0.0f, 0.3f);
    std::vector<GxBox3f> boxes;
    for (int i = 0; i < 200; ++i) {
        const GxVec3f lo = randomPoint(rng, -0.2f, 1.0f);
        boxes.emplace_back(lo, lo + GxVec3f(size(rng), size(rng), i % 10 == 0 ? 0.0f : size(rng)));
    }
    forEachBuild(soup, [&](const GxBBHier& h) {
        GxBBHierShapeIntersect shapeIntersect;
        // With setFindAll(true) the intersector collects every overlapping triangle instead of
        // stopping at the first.
        shapeIntersect.setFindAll(true);
        for (const GxBox3f& box : boxes) {
            std::vector<int> expected;
            for (int t = 0; t < soup.numTriangles(); ++t) {
                const Tri tri = soup.triangle(t);
                if (GxTriGeom::triangleBoxOverlap(tri.v[0], tri.v[1], tri.v[2], box))
                    expected.push_back(t);
            }
            GxVec<int> found;
            ASSERT_TRUE(h.trianglesInBox(box, found));
            // The expected list is built in ascending index order, so the query must return each
            // overlapping triangle once, in ascending order.
            EXPECT_EQ(std::vector<int>(found.begin(), found.end()), expected);
            EXPECT_EQ(h.anyTriangleInBox(box), !expected.empty());
            // With the identity transform the shape intersector must give the same ordered list as
            // trianglesInBox.
            ASSERT_TRUE(shapeIntersect.evaluate(h, GxMatrix4f::identity(), box));
            EXPECT_EQ(std::vector<int>(shapeIntersect.firstTriangles().begin(),
                                       shapeIntersect.firstTriangles().end()),
                      expected);
        }
    });
}

TEST_F(GxBBHierTest, BoxQueryUnderATransformMatchesMovedTriangles) {
    const Soup soup(300, 0.08f, 19);
    GxBBHier h;
    ASSERT_TRUE(soup.build(h));
    // Rotation, non-uniform scaling and translation together, so the query cannot rely on a
    // transform that keeps boxes axis-aligned.
    const GxMatrix4f m = GxMatrix4f::rotation(GxVec3f(1.0f, 2.0f, 0.5f), 0.7f) *
                         GxMatrix4f::scaling(2.0f, 1.0f, 1.5f) *
                         GxMatrix4f::translation(3.0f, -1.0f, 0.5f);
    std::mt19937 rng(23);
    GxBBHierShapeIntersect first, all;
    all.setFindAll(true);
    int meetings = 0;
    for (int i = 0; i < 100; ++i) {
        // Boxes scattered over the moved soup's box.
        const GxBox3f world = h.bBox().transform(m);
        const GxVec3f f = randomPoint(rng, 0.0f, 1.0f);
        GxVec3f lo;
        for (int k = 0; k < 3; ++k)
            lo[k] = world.min()[k] + f[k] * (world.max()[k] - world.min()[k]);
        const GxBox3f box(lo, lo + GxVec3f(0.3f, 0.3f, 0.3f));
        std::vector<int> expected;
        for (int t = 0; t < soup.numTriangles(); ++t) {
            const Tri tri = soup.triangle(t);
            // The brute force moves each triangle's corners into world space and tests them
            // against the world-space box.
            if (GxTriGeom::triangleBoxOverlap(m.transformPoint(tri.v[0]),
                                              m.transformPoint(tri.v[1]),
                                              m.transformPoint(tri.v[2]), box))
                expected.push_back(t);
        }
        ASSERT_TRUE(all.evaluate(h, m, box));
        EXPECT_EQ(std::vector<int>(all.firstTriangles().begin(), all.firstTriangles().end()),
                  expected);
        // Without find-all, the intersector records at most one triangle yet must still report
        // whether anything meets.
        ASSERT_TRUE(first.evaluate(h, m, box));
        EXPECT_EQ(first.intersects(), !expected.empty());
        EXPECT_LE(first.firstTriangles().length(), 1);
        meetings += !expected.empty();
    }
    // Checks that enough boxes actually met triangles for the comparison to mean something.
    EXPECT_GT(meetings, 10);
}

TEST_F(GxBBHierTest, TwoHierarchiesMeetWhereTheirTrianglesDo) {
    const Soup a(250, 0.1f, 29), b(250, 0.1f, 31);
    const GxMatrix4f mb = GxMatrix4f::rotation(GxVec3f(0.0f, 1.0f, 1.0f), 0.4f) *
                          GxMatrix4f::translation(0.1f, 0.0f, -0.1f);
    std::vector<std::pair<int, int>> expected;
    // The nested loops add pairs in ascending (i, j) order. The hierarchy's pairs are sorted
    // before comparing because their order is not part of the contract.
    for (int i = 0; i < a.numTriangles(); ++i) {
        const Tri ta = a.triangle(i);
        for (int j = 0; j < b.numTriangles(); ++j) {
            const Tri tb = b.triangle(j);
            if (GxTriGeom::triangleTriangleOverlap(
                    ta.v[0], ta.v[1], ta.v[2], mb.transformPoint(tb.v[0]),
                    mb.transformPoint(tb.v[1]), mb.transformPoint(tb.v[2])))
                expected.emplace_back(i, j);
        }
    }
    ASSERT_FALSE(expected.empty());
    // Both hierarchies are built inside the callback, so a and b use the same build rule in each
    // round.
    forEachBuild(a, [&](const GxBBHier& ha) {
        GxBBHier hb;
        ASSERT_TRUE(b.build(hb));
        GxBBHierShapeIntersect all;
        all.setFindAll(true);
        ASSERT_TRUE(all.evaluate(ha, GxMatrix4f::identity(), hb, mb));
        std::vector<std::pair<int, int>> found;
        for (int k = 0; k < all.firstTriangles().length(); ++k)
            found.emplace_back(all.firstTriangles()[k], all.secondTriangles()[k]);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);

        GxBBHierShapeIntersect first;
        ASSERT_TRUE(first.evaluate(ha, GxMatrix4f::identity(), hb, mb));
        EXPECT_TRUE(first.intersects());
        // Without find-all, exactly one meeting pair is recorded.
        EXPECT_EQ(first.firstTriangles().length(), 1);
        // Moved far apart, nothing meets.
        ASSERT_TRUE(first.evaluate(ha, GxMatrix4f::identity(), hb,
                                   mb * GxMatrix4f::translation(5.0f, 0.0f, 0.0f)));
        EXPECT_FALSE(first.intersects());
    });
}

struct TriTriCase {
    const char* name;
    Tri a, b;
    bool meet;
};

TEST(GxTriGeomTest, TriangleTriangleOverlapOnHandMadeCases) {
    // A right triangle in the z = 0 plane with its legs along x and y; every case tests against
    // it.
    const Tri base{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const TriTriCase cases[] = {
        {"apart, parallel", base, {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, false},
        {"piercing", base, {{{0.2f, 0.2f, -1}, {0.3f, 0.2f, 1}, {0.2f, 0.3f, 1}}}, true},
        {"an edge through the other's edge",
         base,
         {{{0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}}},
         true},
        {"plane crossed beside the triangle", base, {{{2, 2, -1}, {2, 3, 1}, {3, 2, 1}}}, false},
        {"touching at a corner", base, {{{1, 0, 0}, {2, 0, 1}, {2, 1, -1}}}, true},
        {"sharing an edge, folded", base, {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, true},
        {"corner resting on the face",
         base,
         {{{0.25f, 0.25f, 0}, {0.5f, 0.5f, 1}, {0.25f, 0.5f, 1}}},
         true},
        {"corner just above the face",
         base,
         {{{0.25f, 0.25f, 1e-4f}, {0.5f, 0.5f, 1}, {0.25f, 0.5f, 1}}},
         false},
        {"coplanar, overlapping",
         base,
         {{{0.5f, 0.5f, 0}, {-0.5f, 0.2f, 0}, {0.2f, -0.5f, 0}}},
         true},
        {"coplanar, inside", base, {{{0.1f, 0.1f, 0}, {0.2f, 0.1f, 0}, {0.1f, 0.2f, 0}}}, true},
        {"coplanar, containing", base, {{{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}}}, true},
        {"coplanar, apart", base, {{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}}, false},
        {"coplanar, sharing an edge", base, {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, true},
        {"edge lying in the plane, outside", base, {{{2, 0, 0}, {2, 1, 0}, {2, 0, 1}}}, false},
        {"edge lying in the plane, across",
         base,
         {{{0.2f, -1, 0}, {0.2f, 2, 0}, {0.2f, 0, 1}}},
         true},
        {"zero-area triangle through the face",
         base,
         {{{0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.5f}}},
         true},
        {"zero-area triangle beside", base, {{{2, 2, -1}, {2, 2, 1}, {2, 2, 0.5f}}}, false},
    };
    for (const TriTriCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer holds for either order and any rotation of the corners.
        for (int r = 0; r < 3; ++r) {
            const Tri& a = c.a;
            const Tri& b = c.b;
            EXPECT_EQ(GxTriGeom::triangleTriangleOverlap(a.v[r], a.v[(r + 1) % 3], a.v[(r + 2) % 3],
                                                         b.v[0], b.v[1], b.v[2]),
                      c.meet);
            // The second check swaps the arguments and reverses the corner order of the first
            // triangle, so winding must not affect the answer either.
            EXPECT_EQ(GxTriGeom::triangleTriangleOverlap(b.v[r], b.v[(r + 2) % 3], b.v[(r + 1) % 3],
                                                         a.v[0], a.v[1], a.v[2]),
                      c.meet);
        }
    }
}

TEST(GxTriGeomTest, TriangleTriangleOverlapAgreesWithEdgeRayCastsOnRandomPairs) {
    // In general position two triangles meet exactly when an edge of one passes through the
    // other: an independent check by ray casts along the edges, in float.
    std::mt19937 rng(41);
    // Each edge is cast as a ray from one corner with the parameter range 0 to 1, which covers
    // exactly the segment up to the next corner.
    auto edgeHits = [](const Tri& s, const Tri& t) {
        for (int i = 0; i < 3; ++i) {
            const GxVec3f& p = s.v[i];
            const GxVec3f d = s.v[(i + 1) % 3] - p;
            float param;
            if (GxTriGeom::rayTriangle(p, d, t.v[0], t.v[1], t.v[2], 0.0f, 1.0f, 0.0f, param))
                return true;
        }
        return false;
    };
    int meeting = 0;
    for (int i = 0; i < 20000; ++i) {
        Tri a, b;
        for (int c = 0; c < 3; ++c) {
            a.v[c] = randomPoint(rng, 0.0f, 1.0f);
            b.v[c] = randomPoint(rng, 0.0f, 1.0f);
        }
        const bool expected = edgeHits(a, b) || edgeHits(b, a);
        ASSERT_EQ(
            GxTriGeom::triangleTriangleOverlap(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]),
            expected)
            << "pair " << i;
        meeting += expected;
    }
    // Requiring between 10% and 90% of the 20000 pairs to meet ensures both answers were exercised
    // many times.
    EXPECT_GT(meeting, 2000);
    EXPECT_LT(meeting, 18000);
}

// A closed axis-aligned unit cube as a strip set, two triangles per face.
GxAutoPtr<GxTriStripSet> makeClosedBox() { return gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)); }

TEST_F(GxBBHierTest, RayCrossingsOfAClosedBoxCountEachSurfacePassOnce) {
    GxAutoPtr<GxTriStripSet> box = makeClosedBox();
    GxBBHier h;
    ASSERT_TRUE(h.build(*box));
    EXPECT_EQ(h.numTriangles(), 12);
    // The caster holds a pointer to the hierarchy, which must outlive it.
    GxBBHierRayIntersect cast(&h);
    const GxVec3f centre(0.5f, 0.5f, 0.5f);
    struct RayCase {
        const char* name;
        GxRay3f ray;
        int crossings;
    };
    const RayCase cases[] = {
        // Through the middle of a face: the diagonal shared by its two triangles.
        {"centre to +x", {centre, {1, 0, 0}}, 1},
        {"centre to -z", {centre, {0, 0, -3}}, 1},
        {"centre to a corner", {centre, {1, 1, 1}}, 1},
        {"through from outside", {{-1, 0.3f, 0.6f}, {1, 0, 0}}, 2},
        {"along an edge of the box", {{-1, 0, 0}, {1, 0, 0}}, 2},
        {"missing it", {{-1, 2, 0.5f}, {1, 0, 0}}, 0},
        {"away from it", {{2, 0.5f, 0.5f}, {1, 0, 0}}, 0},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 exposes a call that leaves the count unwritten.
        int count = -1;
        // 1e-5 is passed as the tolerance for this count. A ray through a shared edge or corner,
        // such as the centre-to-corner ray meeting three faces at one point, must still count that
        // pass once.
        ASSERT_TRUE(cast.evaluate(c.ray, 0.0f, GxLimits::floatMax, 1e-5f, count));
        EXPECT_EQ(count, c.crossings);
        EXPECT_EQ(cast.hasHit(), c.crossings > 0);
    }
    // The nearest hit: point, distance and the triangle (the z = 0 face is the last strip:
    // triangles 10, where x + y >= 1, and 11).
    ASSERT_TRUE(cast.evaluate(GxRay3f({0.25f, 0.5f, -2.0f}, {0, 0, 2}), 0.0f, GxLimits::floatMax));
    ASSERT_TRUE(cast.hasHit());
    // The ray starts at z = -2 with direction (0, 0, 2), so it reaches z = 0 at t = 1 and travels
    // a distance of 2. The point has x + y = 0.75 < 1, which places it in triangle 11.
    EXPECT_EQ(cast.hitPoint(), GxVec3f(0.25f, 0.5f, 0.0f));
    EXPECT_FLOAT_EQ(cast.hitDistance(), 2.0f);
    EXPECT_FLOAT_EQ(cast.hit().t, 1.0f);
    EXPECT_EQ(cast.hitTriangle(), 11);
    // The range limits the search.
    ASSERT_TRUE(cast.evaluate(GxRay3f({0.25f, 0.5f, -2.0f}, {0, 0, 2}), 0.0f, 0.9f));
    EXPECT_FALSE(cast.hasHit());

    // A caster built without a hierarchy must refuse to evaluate and record the failed condition
    // as its message.
    GxBBHierRayIntersect unset;
    int count = 0;
    EXPECT_FALSE(unset.evaluate(GxRay3f(), 0.0f, 1.0f, 0.0f, count));
    EXPECT_EQ(GxErrorState::last().message, "hierarchy != NULL");
}

TEST_F(GxBBHierTest, BuildParametersArePerThreadAndClamped) {
    // A leaf size of 0 falls back to the default and a depth of -1 to the maximum; the
    // object-median rule reads back as 2.
    EXPECT_TRUE(GxBBHier::setBuildParams(GxBBHier::ObjectMedian, 0, -1));
    int type, leaf, depth;
    GxBBHier::getBuildParams(type, leaf, depth);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(leaf, GxBBHier::kDefaultLeafSize);
    EXPECT_EQ(depth, GxBBHier::kMaxDepth);

    // Rule 3 is refused with code 1, and the previous parameters stay in place.
    EXPECT_FALSE(GxBBHier::setBuildParams(3, 8, 10));
    EXPECT_EQ(GxErrorState::last().code, 1u);
    GxBBHier::getBuildParams(type, leaf, depth);
    EXPECT_EQ(type, 2) << "a refused call changes nothing";

    // Each leaf holds at most the leaf size; the object median halves exactly.
    const Soup soup(100, 0.05f, 3);
    ASSERT_TRUE(GxBBHier::setBuildParams(GxBBHier::ObjectMedian, 3, -1));
    GxBBHier h;
    ASSERT_TRUE(soup.build(h));
    int leaves = 0, triangles = 0;
    for (int i = 0; i < h.numNodes(); ++i) {
        if (!h.nodes()[i].isLeaf()) continue;
        ++leaves;
        EXPECT_LE(h.nodes()[i].count, 3);
        triangles += h.nodes()[i].count;
    }
    EXPECT_EQ(triangles, 100);
    // In a tree where every inner node has two children, n leaves need n - 1 inner nodes, so 2n -
    // 1 nodes in all.
    EXPECT_EQ(h.numNodes(), 2 * leaves - 1);
    EXPECT_EQ(h.depth(), 6);  // 100 -> 50 -> 25 -> 13 -> 7 -> 4 -> 2
}

TEST_F(GxBBHierTest, AwkwardInputs) {
    // Empty input: an empty hierarchy that answers nothing.
    GxBBHier h;
    // Null arrays with zero counts are accepted and give an empty hierarchy.
    ASSERT_TRUE(h.build(nullptr, 0, nullptr, 0));
    EXPECT_TRUE(h.isEmpty());
    GxBBHierClosestPoint cp;
    EXPECT_FALSE(h.closestPoint({0, 0, 0}, GxLimits::floatMax, cp));
    EXPECT_FALSE(h.bBox().isValid());

    // An index outside the vertex list fails the build.
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Index 4 points past the four vertices of the square, so the build fails and the hierarchy is
    // left empty.
    const int bad[] = {0, 1, 2, 0, 2, 4};
    EXPECT_FALSE(h.build(square, 4, bad, 2));
    EXPECT_EQ(GxErrorState::last().message, "indices within the vertex list");
    EXPECT_TRUE(h.isEmpty());

    // A triangle with a non-finite corner is left out; the others keep their indices.
    const float nan = std::nanf("");
    // Vertex 4 is (NaN, 0, 0) and only triangle 0 uses it. The point (0.2, 0.6) lies where y >= x,
    // inside triangle 2 (corners 0, 2, 3), so the hit shows that triangle 2 kept its number. The
    // bounding box ignores the NaN vertex.
    const float withNan[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, nan, 0, 0};
    const int tris[] = {0, 4, 1, 0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(h.build(withNan, 5, tris, 3));
    EXPECT_EQ(h.numTriangles(), 3);
    GxBBHierRayHit hit;
    ASSERT_TRUE(h.rayNearest(GxRay3f({0.2f, 0.6f, 1}, {0, 0, -1}), 0.0f, GxLimits::floatMax, hit));
    EXPECT_EQ(hit.triangle, 2);
    EXPECT_EQ(h.bBox(), GxBox3f(0, 0, 0, 1, 1, 0));

    // Many copies of one triangle: all centres coincide, yet leaves stay small and shallow.
    std::vector<int> same;
    // 200 copies of the triangle with corners 0, 1, 2, which covers the region y <= x of the
    // square. The query box spans x 0.9 to 1 and y 0.1 to 0.2, inside that region, so every copy
    // must be found.
    for (int i = 0; i < 200; ++i) same.insert(same.end(), {0, 1, 2});
    ASSERT_TRUE(h.build(square, 4, same.data(), 200));
    EXPECT_LE(h.depth(), 8);
    GxVec<int> found;
    ASSERT_TRUE(h.trianglesInBox(GxBox3f(0.9f, 0.1f, -1, 1, 0.2f, 1), found));
    EXPECT_EQ(found.length(), 200);
}

TEST_F(GxBBHierTest, EveryFailedAllocationLeavesAnEmptyHierarchy) {
    const Soup soup(50, 0.1f, 43);
    GxBBHier probe;
    const long before = GxPlatform::allocationCount();
    ASSERT_TRUE(soup.build(probe));
    const long allocations = GxPlatform::allocationCount() - before;
    ASSERT_GT(allocations, 0);
    // Each round first builds successfully, then rebuilds with failure armed at allocation n. A
    // failed rebuild must leave the hierarchy empty rather than holding the earlier tree.
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        GxBBHier h;
        ASSERT_TRUE(soup.build(h));
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        EXPECT_FALSE(soup.build(h));
        GxPlatform::failAllocationAfter(0);
        EXPECT_EQ(GxErrorState::last().code, 20u);
        EXPECT_TRUE(h.isEmpty());
        EXPECT_EQ(h.numTriangles(), 0);
    }
}

TEST_F(GxBBHierTest, IteratorAndShapeBuildsNumberTrianglesInWalkOrder) {
    GxAutoPtr<GxTriStripSet> box = makeClosedBox();
    GxBBHier fromShape, fromIter;
    ASSERT_TRUE(fromShape.build(*box));
    // The iterator is owned by unique_ptr. It is reset after the build walks it, so the loop below
    // sees the triangles in the same order.
    std::unique_ptr<GxTriIter> it(box->triIter());
    ASSERT_TRUE(fromIter.build(*it));
    it->reset();
    GxTriCorners tri;
    for (int t = 0; it->next(tri); ++t) {
        // A centroid lies inside its own triangle, off the diagonal its face shares and away from
        // the other faces, so a search radius of 1e-3 can only find that triangle. Both builds
        // must number it t, its place in the walk.
        const GxVec3f centre = (tri.vertex[0] + tri.vertex[1] + tri.vertex[2]) * (1.0f / 3.0f);
        for (const GxBBHier* h : {&fromShape, &fromIter}) {
            GxBBHierClosestPoint cp;
            ASSERT_TRUE(h->closestPoint(centre, 1e-3f, cp));
            EXPECT_EQ(cp.triangle, t);
        }
    }
    // A shape without triangles gives an empty hierarchy.
    GxAutoPtr<GxTriStripSet> empty(new GxTriStripSet());
    ASSERT_TRUE(fromShape.build(*empty));
    EXPECT_TRUE(fromShape.isEmpty());
}

}  // namespace
