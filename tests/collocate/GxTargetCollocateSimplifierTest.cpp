// The target collocate simplifier: the ratio search, its limits (copy at 1.0, all attempts
// at 0.0, the refused default), and the settings it hands to the inner simplifier.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "collocate/GxTargetCollocateSimplifier.h"
#include "frame/GxSimpLib.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxStringPropAtom.h"

using namespace gxtest;

namespace {

int triangleCount(const GxNode* node) {
    int nodes = 0, triangles = 0;
    if (node) node->statistics(nodes, triangles);
    return triangles;
}

// `count` separate right triangles in one shape, laid out along x; triangle i has legs of
// length (i + 1) * step, so the larger the merge distance, the more of them collapse.
GxAutoPtr<GxTriStripSet> makeGradedTriangles(int count, float step) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet);
    for (int i = 0; i < count; ++i) {
        const float x = 10.0f * float(i), leg = float(i + 1) * step;
        const float v[9] = {x, 0, 0, x + leg, 0, 0, x, leg, 0};
        EXPECT_TRUE(
            s->addPrimitive(GxStrideIter(v, 3), GxStrideIter(), GxStrideIter(), GxStrideIter()));
    }
    return s;
}

// Counts the inner collocations: the shape callback is asked once per shape and run.
unsigned countRuns(GxSimplifier*, GxShape*, void* data, GxTriIter*&, GxNode*&) {
    ++*static_cast<int*>(data);
    return 1;
}

float stampedRatio(const GxNode& node) {
    GxString params;
    node.stringProp(gxPropSimpParams, params);
    const std::string key = "collocation ratio=";
    return params.rfind(key, 0) == 0 ? std::strtof(params.c_str() + key.size(), nullptr) : -1.0f;
}

class TargetCollocateSimplifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        GxSimpLib::init();
        GxTargetCollocateSimplifier::constructType();
    }
    void TearDown() override {
        GxErrorState::clear();
        GxTargetCollocateSimplifier::destructType();
        GxSimpLib::fini();
    }

    // Runs with the given target, counting inner runs; expects success.
    GxAutoPtr<GxNode> run(const GxNode& in, float target, int& runs) {
        GxTargetCollocateSimplifier s;
        EXPECT_TRUE(s.setComplexityTarget(target));
        runs = 0;
        s.setShapeCB(&countRuns, &runs);
        GxNode* out = nullptr;
        EXPECT_TRUE(s.apply(in, out)) << GxErrorState::last().toString();
        return GxAutoPtr<GxNode>::adopt(out);
    }
};

TEST_F(TargetCollocateSimplifierTest, SettersKeepTheirBounds) {
    GxTargetCollocateSimplifier s;
    EXPECT_EQ(s.creaseAngle(), 15.0f);
    EXPECT_EQ(s.complexityTarget(), 50.0f);
    const struct {
        bool crease;
        float value;
        bool accepted;
    } cases[] = {{true, 0.0f, true},    {true, 360.0f, true}, {true, 360.5f, false},
                 {true, NAN, false},    {false, 0.0f, true},  {false, 1.0f, true},
                 {false, 1.01f, false}, {false, -0.5f, false}};
    for (const auto& c : cases) {
        const float before = c.crease ? s.creaseAngle() : s.complexityTarget();
        const unsigned ok = c.crease ? s.setCreaseAngle(c.value) : s.setComplexityTarget(c.value);
        EXPECT_EQ(ok != 0, c.accepted) << c.crease << " " << c.value;
        EXPECT_EQ(c.crease ? s.creaseAngle() : s.complexityTarget(), c.accepted ? c.value : before);
        if (!c.accepted) {
            EXPECT_EQ(GxErrorState::last().code, 1u);
            EXPECT_EQ(GxErrorState::last().message, c.crease
                                                        ? "(angle >= 0.0f) && (angle <= 360.0f)"
                                                        : "(target >= 0.0f) && (target <= 1.0f)");
        }
    }
    GxTargetCollocateSimplifier copy(s);
    EXPECT_EQ(copy.creaseAngle(), s.creaseAngle());
    EXPECT_EQ(copy.complexityTarget(), s.complexityTarget());
}

TEST_F(TargetCollocateSimplifierTest, TheDefaultTargetIsRefused) {
    auto quad = makeQuad(0, 0, 1, 1);
    GxTargetCollocateSimplifier s;
    GxNode* out = nullptr;
    EXPECT_FALSE(s.apply(*quad, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GxErrorState::last().className, "GxTargetCollocateSimplifier");
    EXPECT_EQ(GxErrorState::last().message,
              "(_fComplexityTarget >= 0.0f) && (_fComplexityTarget <= 1.0f)");
    EXPECT_EQ(GxErrorState::last().code, 5u);
}

TEST_F(TargetCollocateSimplifierTest, TargetOneCopiesTheInput) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    auto quad = makeQuad(0, 0, 1, 1);
    root->addChild(quad.get());
    int runs = 0;
    GxAutoPtr<GxNode> out = run(*root, 1.0f, runs);
    ASSERT_TRUE(out);
    EXPECT_EQ(runs, 0) << "nothing collocated";
    EXPECT_NE(out.get(), root.get());
    ASSERT_EQ(out->numChildren(), 1);
    EXPECT_NE(out->child(0), quad.get()) << "a deep copy";
    EXPECT_EQ(triangleCount(out.get()), 2);
    GxString name;
    EXPECT_FALSE(out->stringProp(gxPropSimpName, name)) << "a copy carries no stamp";
}

TEST_F(TargetCollocateSimplifierTest, AFirstAttemptInTheBandRunsOnce) {
    // Target 0.9: the first ratio, (1 - 0.9^(1/4)) * 0.1 = 0.0026 of the diagonal (about
    // 90.05 here, so 0.23), collapses the one triangle of ten with legs of 0.1 and no other.
    GxAutoPtr<GxTriStripSet> shape(new GxTriStripSet);
    for (int i = 0; i < 10; ++i) {
        const float x = 10.0f * float(i), leg = i == 0 ? 0.1f : 1.0f;
        const float v[9] = {x, 0, 0, x + leg, 0, 0, x, leg, 0};
        ASSERT_TRUE(shape->addPrimitive(GxStrideIter(v, 3), GxStrideIter(), GxStrideIter(),
                                        GxStrideIter()));
    }
    int runs = 0;
    GxAutoPtr<GxNode> out = run(*shape, 0.9f, runs);
    ASSERT_TRUE(out);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(triangleCount(out.get()), 9);
    GxString name;
    ASSERT_TRUE(out->stringProp(gxPropSimpName, name));
    EXPECT_EQ(name, "GxCollocateSimplifier") << "the inner simplifier's stamp";
    EXPECT_NEAR(stampedRatio(*out), (1.0f - std::sqrt(std::sqrt(0.9f))) * 0.1f, 1e-6f);
}

TEST_F(TargetCollocateSimplifierTest, TheSearchLandsInTheBand) {
    // 100 graded triangles: every fraction of them is reachable by some ratio.
    auto shape = makeGradedTriangles(100, 0.05f);
    for (float target : {0.5f, 0.2f, 0.75f}) {
        int runs = 0;
        GxAutoPtr<GxNode> out = run(*shape, target, runs);
        ASSERT_TRUE(out) << target;
        const float reached = float(triangleCount(out.get())) / 100.0f;
        EXPECT_LT(std::fabs(reached - target), 0.1f * target) << target;
        EXPECT_GT(runs, 1) << "the first guess misses on this model";
        EXPECT_LE(runs, GxTargetCollocateSimplifier::kMaxAttempts);
    }
}

TEST_F(TargetCollocateSimplifierTest, TargetZeroRunsEveryAttemptAndReturnsTheClosest) {
    auto shape = makeGradedTriangles(100, 0.05f);
    int runs = 0;
    GxAutoPtr<GxNode> out = run(*shape, 0.0f, runs);
    EXPECT_EQ(runs, GxTargetCollocateSimplifier::kMaxAttempts);
    // The closest result to no triangles at all is some of the largest triangles: collapsing
    // everything yields no result, which never counts as the closest.
    ASSERT_TRUE(out);
    EXPECT_GE(triangleCount(out.get()), 1);
    EXPECT_LT(triangleCount(out.get()), 100);
}

TEST_F(TargetCollocateSimplifierTest, TheCreaseAngleReachesTheInnerSimplifier) {
    auto box = makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    GxTargetCollocateSimplifier s;
    ASSERT_TRUE(s.setComplexityTarget(0.99f) && s.setCreaseAngle(120.0f));
    GxNode* raw = nullptr;
    ASSERT_TRUE(s.apply(*box, raw));
    GxAutoPtr<GxNode> out = GxAutoPtr<GxNode>::adopt(raw);
    ASSERT_TRUE(out);
    GxString params;
    out->stringProp(gxPropSimpParams, params);
    EXPECT_NE(params.find(":crease angle=120.000000:"), std::string::npos) << params;
    // Smoothed across the box's right angles, a corner normal is no face normal.
    const auto& strips = static_cast<const GxTriStripSet&>(*out);
    ASSERT_GT(strips.normalList().length(), 0);
    EXPECT_NEAR(std::fabs(strips.normalList()[0][0]), 1.0f / std::sqrt(3.0f), 1e-4f);
}

}  // namespace
