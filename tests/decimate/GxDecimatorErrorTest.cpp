// The decimator's geometric error: the quadric term on a twisted, tapered extrusion whose flat
// end cap the other terms let slide away, the error bound and the achieved error, results that
// stay exactly as they were with the term off, and zero normals that make no crease.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "decimate/GxDecimatorTestMesh.h"
#include "support/GxTestSoup.h"
#include "toolkit/GxErrorState.h"

namespace {

// A 20 x 10 rectangle extruded 40 high, turned a full -360 degrees and tapered to a point over
// 200 slices (1,598 triangles): a flat cap at z = 0, strongly curved sides.
GxTestMesh twistedTaper() {
    const int slices = 200;
    const double pi = 3.14159265358979;
    const double corner[4][2] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}};
    GxTestMesh m;
    for (int k = 0; k < slices; ++k) {
        const double s = 1.0 - double(k) / slices, a = -2.0 * pi * k / slices,
                     z = 40.0 * k / slices;
        for (const auto& c : corner)
            m.positions.push_back({float(s * (c[0] * std::cos(a) - c[1] * std::sin(a))),
                                   float(s * (c[0] * std::sin(a) + c[1] * std::cos(a))), float(z)});
    }
    const int apex = static_cast<int>(m.positions.size());
    m.positions.push_back({0.0f, 0.0f, 40.0f});
    m.indices.insert(m.indices.end(), {0, 2, 1, 0, 3, 2});  // the cap faces -z
    for (int k = 0; k < slices; ++k)
        for (int i = 0; i < 4; ++i) {
            const int a = 4 * k + i, b = 4 * k + (i + 1) % 4;
            if (k + 1 == slices) {
                m.indices.insert(m.indices.end(), {a, b, apex});
                continue;
            }
            m.indices.insert(m.indices.end(), {a, b, b + 4, a, b + 4, a + 4});
        }
    return m;
}

void importMesh(GxDecimator& dec, const GxTestMesh& m, GxWtmCornerAttrs attrs = {}) {
    ASSERT_TRUE(dec.setBindings(attrs.normals, attrs.texCoords, attrs.colors));
    std::vector<GxAutoPtr<GxTriSet>> sets;
    sets.push_back(gxWtmMakeSet(m, attrs));
    gxDecImport(dec, sets);
}

// Largest distance from a cap corner of the input to the nearest vertex of the result.
float capCornerDrift(const std::vector<GxDecTri>& tris) {
    const GxVec3f corners[4] = {{-10, -5, 0}, {10, -5, 0}, {10, 5, 0}, {-10, 5, 0}};
    float worst = 0.0f;
    for (const GxVec3f& c : corners) {
        float nearest = std::numeric_limits<float>::max();
        for (const GxDecTri& t : tris)
            for (const GxVec3f& p : t) nearest = std::min(nearest, (p - c).length());
        worst = std::max(worst, nearest);
    }
    return worst;
}

}  // namespace

TEST(GxDecimatorError, QuadricTermKeepsTheFlatCapThatTheOtherTermsSlide) {
    const GxTestMesh m = twistedTaper();
    ASSERT_EQ(m.indices.size(), 3u * 1598u);
    struct Case {
        float quadricWeight;
        bool capKept;
    };
    // Flat normals, as read from a facet file: the twisted sides are creases everywhere.
    for (const Case& c : {Case{0.0f, false}, Case{10.0f, true}}) {
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setQuadricWeight(c.quadricWeight));
        importMesh(dec, m, {true, false, false});
        float achieved = 0.0f;
        ASSERT_TRUE(dec.decimate(0.75f, achieved)) << GxErrorState::last().message;
        dec.expectConsistent();
        const float drift = capCornerDrift(gxDecTriangles(dec.exportAll()));
        if (c.capKept) {
            EXPECT_LT(drift, 1e-4f);
            EXPECT_GT(dec.achievedError(), 0.0f);
            EXPECT_LT(dec.achievedError(), 0.01f);
        } else {
            EXPECT_GT(drift, 1.0f) << "the fixture no longer shows the sliding cap";
            EXPECT_EQ(dec.achievedError(), 0.0f) << "not tracked";
        }
    }
}

TEST(GxDecimatorError, WeightZeroGivesExactlyTheResultsOfARunThatNeverSetIt) {
    const GxTestMesh m = twistedTaper();
    auto run = [&](bool touch) {
        GxDecTestMesh dec;
        if (touch) {
            EXPECT_TRUE(dec.setQuadricWeight(3.0f));
            EXPECT_TRUE(dec.setQuadricWeight(0.0f));
            EXPECT_TRUE(dec.setBorderLock(0));
        }
        importMesh(dec, m, {true, false, false});
        std::vector<std::vector<GxDecTri>> levels;
        for (float f : {0.5f, 0.2f}) {
            float achieved = 0.0f;
            EXPECT_TRUE(dec.decimate(f, achieved));
            levels.push_back(gxDecTriangles(dec.exportAll()));
        }
        return levels;
    };
    const auto plain = run(false), touched = run(true);
    ASSERT_EQ(plain.size(), touched.size());
    for (std::size_t l = 0; l < plain.size(); ++l) {
        ASSERT_EQ(plain[l].size(), touched[l].size());
        for (std::size_t t = 0; t < plain[l].size(); ++t)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(plain[l][t][c], touched[l][t][c]) << "level " << l << " triangle " << t;
    }
}

TEST(GxDecimatorError, BoundStopsBeforeTheFirstPinchPastItAndReportsTheError) {
    const GxTestMesh m = twistedTaper();
    GxDecTestMesh free;
    ASSERT_TRUE(free.setQuadricWeight(1.0f));
    importMesh(free, m);
    float achieved = 0.0f;
    ASSERT_TRUE(free.decimate(0.05f, achieved));
    EXPECT_EQ(free.stoppedOnErrorBound(), 0u);
    const float freeError = free.achievedError();
    ASSERT_GT(freeError, 0.004f);

    // The bound works with the term off as well: the error is then only measured.
    for (float weight : {1.0f, 0.0f}) {
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setQuadricWeight(weight));
        ASSERT_TRUE(dec.setMaxError(0.002f));
        importMesh(dec, m);
        ASSERT_TRUE(dec.decimate(0.05f, achieved));
        EXPECT_EQ(dec.stoppedOnErrorBound(), 1u) << weight;
        EXPECT_GT(achieved, 0.05f);
        EXPECT_LE(dec.achievedError(), 0.002f);
        dec.expectConsistent();
        // A later run that reaches its target without meeting the bound clears the flag.
        ASSERT_TRUE(dec.setMaxError(-1.0f));
        ASSERT_TRUE(dec.decimate(achieved - 0.01f, achieved));
        EXPECT_EQ(dec.stoppedOnErrorBound(), 0u);
    }

    GxDecTestMesh bad;
    EXPECT_FALSE(bad.setMaxError(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(bad.setQuadricWeight(-0.5f));
    EXPECT_FALSE(bad.setQuadricWeight(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(bad.quadricWeight(), 0.0f);
    EXPECT_EQ(bad.maxError(), -1.0f);
}

TEST(GxDecimatorError, ZeroAndNonFiniteNormalsMakeNoCrease) {
    // A flat grid whose first triangle has a normal far from the others': a crease against
    // usable normals, none against zero or NaN ones.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        GxVec3f others;
        bool creases;
    };
    for (const Case& c : {Case{GxVec3f(0, 0, 1), true}, Case{GxVec3f(0, 0, 0), false},
                          Case{GxVec3f(nan, 0, 1), false}}) {
        GxAutoPtr<GxTriSet> ts = gxWtmMakeSet(gxTestGrid(3), {true, false, false});
        for (int k = 0; k < ts->normalVecList().length(); ++k)
            ts->normalVecList()[k] = k < 3 ? GxVec3f(1, 0, 0) : c.others;
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setBindings(1, 0, 0));
        std::vector<GxAutoPtr<GxTriSet>> sets;
        sets.push_back(std::move(ts));
        gxDecImport(dec, sets);
        int features = 0;
        for (int e = 0; e < dec.numEdgeRecords(); ++e) {
            if (!dec.edgeRecord(e).isLive() || dec.border(e)) continue;
            int feature = 0;
            ASSERT_TRUE(dec.edgeFeature(e, feature));
            features += feature;
        }
        EXPECT_EQ(features > 0, c.creases) << c.others[0] << " " << c.others[2];
    }
}
