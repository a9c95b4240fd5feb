// The geometric error of a pinch that slides a solid's corner along an edge: the cap and the side
// face along the edge keep the new position on their planes, so a mean over the corner's planes
// hardly sees the move; the one side face that it leaves must still price it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "decimate/GxDecimatorTestMesh.h"
#include "toolkit/GxErrorState.h"

namespace {

class GxCornerDecimator : public GxDecTestMesh {
public:
    using GxDecimator::pinchError;
    using GxDecimator::quadricTerm;
};

constexpr float kPi = 3.14159265f;

// A closed prism over a regular n-gon of radius 1, height h, its caps fans around a centre
// vertex. Rim vertex i of the top cap is 2 i, of the bottom 2 i + 1; the centres follow.
GxTestMesh prism(int n, float h) {
    GxTestMesh m;
    for (int i = 0; i < n; ++i) {
        const float a = 2.0f * kPi * i / n;
        m.positions.push_back({std::cos(a), std::sin(a), h});
        m.positions.push_back({std::cos(a), std::sin(a), 0.0f});
    }
    const int top = 2 * n, bottom = 2 * n + 1;
    m.positions.push_back({0.0f, 0.0f, h});
    m.positions.push_back({0.0f, 0.0f, 0.0f});
    for (int i = 0; i < n; ++i) {
        const int t0 = 2 * i, b0 = t0 + 1, t1 = 2 * ((i + 1) % n), b1 = t1 + 1;
        m.indices.insert(m.indices.end(), {top, t0, t1, bottom, b1, b0, t0, b0, b1, t0, b1, t1});
    }
    return m;
}

}  // namespace

// Sliding top-rim vertex 0 into vertex 2 (its neighbour along the rim) leaves the plane of the
// side face before vertex 0 by chord * sin(2 pi / n). On a flat prism (a plate) that face's weight
// is small beside the cap's, so the mean error stays far below the move; the term still charges at
// least 0.3 of the move (over its span of 5 % of the diagonal), at any height.
TEST(GxDecimatorCornerError, SlidingACornerAlongAnEdgeIsPricedByThePlaneItLeaves) {
    const int n = 12;
    for (float h : {0.05f, 2.0f}) {
        SCOPED_TRACE(h);
        GxCornerDecimator dec;
        ASSERT_TRUE(dec.setQuadricWeight(10.0f));
        std::vector<GxAutoPtr<GxTriSet>> sets;
        sets.push_back(gxWtmMakeSet(prism(n, h)));
        gxDecImport(dec, sets);
        ASSERT_EQ(dec.numImportedTriangles(), 4 * n);
        // A cost limit of 0 stops the run before its first pinch, with the error set up.
        ASSERT_TRUE(dec.setEdgeValueLimit(0.0f));
        float achieved = 0.0f;
        ASSERT_TRUE(dec.decimate(0.5f, achieved)) << GxErrorState::last().message;
        ASSERT_EQ(dec.numTriangles(), 4 * n);

        int e = -1;
        for (int d : dec.vertexEdges(0))
            if (dec.edgeRecord(d).otherVertex(0) == 2) e = d;
        ASSERT_NE(e, -1);
        const int forward = dec.forwardRemoving(e, 0);

        const double chord = 2.0 * std::sin(kPi / n);
        const double offPlane = chord * std::sin(2.0 * kPi / n);
        const double diagonal = std::sqrt(8.0 + double(h) * h);
        const double floor = std::min(1.0, 0.3 * offPlane / diagonal / 0.05);
        EXPECT_GE(dec.quadricTerm(e, forward), 0.999 * floor);
        if (h < 0.1f) {
            // The mean alone stays below the floor: the check above sees the plane it leaves.
            EXPECT_LT(dec.pinchError(e, forward), 0.3 * offPlane / diagonal);
        }
    }
}
