// The progressive decimation simplifier: registration, progressive reuse of the loaded mesh,
// callbacks, bare single results, shapes passed through, frames, stamping and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decimatepro/GxDecimateProTestMesh.h"
#include "decimatepro/GxVtkDecimateProSimplifier.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

using namespace gxtest;

namespace {

// Shared fixture for every simplifier test in this file; `run`, `makeTranslation` and
// `makeMaterial` used below are not defined here.
class VtkDecimateProSimplifierTest : public SimpLibTest {};

// A strip set that counts how often its triangles are asked for (each load asks once).
class CountingStrips : public GxTriStripSet {
public:
    using GxTriStripSet::GxTriStripSet;
    // Counts each call, then hands back the base iterator unchanged. The simplifier reads
    // triangles once per load, so `loads` tells a fresh load from reuse of the already loaded
    // mesh.
    GxTriIter* triIter() const override {
        ++loads;
        return GxTriStripSet::triIter();
    }
    // Mutable because `triIter` is const; the tests read it directly after each run.
    mutable int loads = 0;
};

// The rounded cube of the mesh tests as a strip set (one strip per triangle).
GxAutoPtr<CountingStrips> makeBall(int n) {
    // Welded, rounded cube of 6 * n * n * 2 triangles, so n = 6 gives 432.
    auto ts = makeCubeGrid(n, true);
    GxAutoPtr<CountingStrips> s(new CountingStrips);
    for (int t = 0; t < ts->numTriangles(); ++t) {
        // Three corners of three coordinates each, copied out of the welded set.
        float v[9];
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                v[3 * c + k] = ts->vertexList()[ts->indexList()[3 * t + c]][k];
        // One primitive per triangle, so the strip set keeps the triangle count of the source
        // mesh.
        s->addPrimitive(GxStrideIter(v, 3), {}, {}, {});
    }
    return s;
}

// `statistics` fills both counters; only the triangle count is used.
int trianglesIn(const GxNode& node) {
    int nodes = 0, triangles = 0;
    node.statistics(nodes, triangles);
    return triangles;
}

// Every triangle of every shape in the result is sound once welded.
void expectSoundResult(const GxNode& node) {
    // Only strip sets are checked; other shapes, such as passed-through polylines, are skipped but
    // their children are still visited.
    if (auto* strips = dynamic_cast<const GxTriStripSet*>(&node)) {
        GxTriSet ts;
        ASSERT_TRUE(ts.import(*strips));
        // A tolerance of zero welds only exactly equal positions. A triangle with two coinciding
        // corners then becomes invalid, and `numValidAtoms` falls below `numTriangles`.
        ASSERT_TRUE(ts.collocate(0.0f, 8));
        EXPECT_EQ(ts.numValidAtoms(), ts.numTriangles()) << "a triangle with merged corners";
        expectSoundTriangles(ts);
    }
    // Recursion covers groups at any depth.
    for (int i = 0; i < node.numChildren(); ++i) expectSoundResult(*node.child(i));
}

// Vetoes by clearing `proceed` while still returning 1, so `apply` succeeds but produces no
// output.
unsigned stopDecimation(void* data, GxVtkDecimateProSimplifier&, unsigned& proceed) {
    ++*static_cast<int*>(data);
    proceed = 0;
    return 1;
}
// Leaves `proceed` untouched, so decimation goes on.
unsigned countCall(void* data, GxVtkDecimateProSimplifier&, unsigned&) {
    ++*static_cast<int*>(data);
    return 1;
}
// Returns the failure code from `GxErrorState::fail`; the test expects this to make `apply` return
// false.
unsigned failCall(void*, GxVtkDecimateProSimplifier&, unsigned&) {
    return GxErrorState::fail("test", "failCall", "refused", 1);
}

TEST_F(VtkDecimateProSimplifierTest, IsRegisteredAndCreatedByType) {
    ASSERT_NE(GxVtkDecimateProSimplifier::classTypePtr(), nullptr);
    // `adopt` takes ownership of the raw pointer from `createInstance`.
    GxAutoPtr<GxBase> made =
        GxAutoPtr<GxBase>::adopt(GxVtkDecimateProSimplifier::classTypeID().createInstance());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isOfType(GxSimplifier::classTypeID()));
    // A subclass of `GxSimplifier`, not the base type itself.
    EXPECT_FALSE(made->isOfExactType(GxSimplifier::classTypeID()));
    GxPtrVec<const GxType> types;
    // The transform type is the only attribute type the simplifier reports.
    ASSERT_TRUE(static_cast<GxVtkDecimateProSimplifier&>(*made).attrTypes(types));
    ASSERT_EQ(types.length(), 1);
    EXPECT_EQ(types[0], &GxXform::classTypeID());
}

TEST_F(VtkDecimateProSimplifierTest, LowerTargetsContinueAndHigherOnesReload) {
    auto ball = makeBall(6);
    const int all = trianglesIn(*ball);
    GxVtkDecimateProSimplifier s;
    struct Step {
        float target;
        int loads;
    } steps[] = {{0.5f, 1}, {0.25f, 1}, {0.25f, 1}, {0.5f, 2}};
    for (const Step& step : steps) {
        ASSERT_TRUE(s.setComplexityTarget(step.target));
        GxAutoPtr<GxNode> out = run(s, *ball);
        ASSERT_TRUE(out);
        EXPECT_EQ(ball->loads, step.loads) << "target " << step.target;
        // With 432 triangles, target 0.5 allows at most 216 and 0.25 at most 108.
        EXPECT_LE(trianglesIn(*out), int(all * step.target)) << "target " << step.target;
        EXPECT_GT(trianglesIn(*out), 0);
        expectSoundResult(*out);
    }
    // An unchanged setting keeps the loaded mesh; a changed one reloads.
    ASSERT_TRUE(s.setFeatureAngle(s.featureAngle()));
    run(s, *ball);
    EXPECT_EQ(ball->loads, 2);
    // This value must differ from the current angle for the reload checked next.
    ASSERT_TRUE(s.setFeatureAngle(40.0f));
    run(s, *ball);
    EXPECT_EQ(ball->loads, 3);
}

TEST_F(VtkDecimateProSimplifierTest, PreDecimationCallbacksCanVetoOrFailTheRun) {
    auto ball = makeBall(3);
    GxVtkDecimateProSimplifier s;
    // A null callback is refused.
    EXPECT_FALSE(s.appendPreDecimationCB(nullptr, nullptr));
    int stops = 0, later = 0;
    ASSERT_TRUE(s.appendPreDecimationCB(&stopDecimation, &stops));
    ASSERT_TRUE(s.appendPreDecimationCB(&countCall, &later));
    GxNode* out = nullptr;
    // A veto is not an error: `apply` returns true and leaves the output null.
    EXPECT_TRUE(s.apply(*ball, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(later, 0) << "callbacks after a veto are not called";

    GxVtkDecimateProSimplifier::PreDecimationCB cb = nullptr;
    void* data = nullptr;
    // Only indices 0 and 1 exist. The error message is the text of the failed range precondition.
    EXPECT_FALSE(s.getPreDecimationCB(2, cb, data));
    EXPECT_EQ(GxErrorState::last().message, "(index>=0) && (index<_preDecimationCBList.length())");
    // Removing index 0 shifts `countCall` down to index 0.
    ASSERT_TRUE(s.removePreDecimationCB(0));
    ASSERT_TRUE(s.getPreDecimationCB(0, cb, data));
    EXPECT_EQ(data, &later);

    // The list is now `countCall`, then `failCall`; the failure makes `apply` return false.
    ASSERT_TRUE(s.appendPreDecimationCB(&failCall, nullptr));
    EXPECT_FALSE(s.apply(*ball, out));
    EXPECT_EQ(out, nullptr);
    ASSERT_TRUE(s.removeAllPreDecimationCBs());
    // With no callbacks left, the run produces a result again.
    GxAutoPtr<GxNode> result = run(s, *ball);
    EXPECT_TRUE(result);
}

TEST_F(VtkDecimateProSimplifierTest, ASingleShapeComesBackBareAndStamped) {
    auto ball = makeBall(4);
    GxVtkDecimateProSimplifier s;
    GxAutoPtr<GxNode> out = run(s, *ball);
    ASSERT_TRUE(out);
    // The single decimated shape comes back as a strip set, not wrapped in a group, and carries
    // the name and parameter properties.
    EXPECT_TRUE(out->isOfType(GxTriStripSet::classTypeID()));
    GxString name, params;
    ASSERT_TRUE(out->stringProp(gxPropSimpName, name));
    ASSERT_TRUE(out->stringProp(gxPropSimpParams, params));
    EXPECT_EQ(name, "GxVtkDecimateProSimplifier");
    EXPECT_EQ(params, "VTK Decimate Pro");
}

TEST_F(VtkDecimateProSimplifierTest, ShapesWithoutTrianglesPassThroughAndFramesAreKept) {
    // root -> moved [translation, material] -> ball ; root -> lines
    GxAutoPtr<GxGroup> root(new GxGroup), moved(new GxGroup);
    auto ball = makeBall(4);
    GxAutoPtr<GxPolylineSet> lines(new GxPolylineSet);
    const float lv[6] = {0, 0, 0, 1, 1, 1};
    lines->addPrimitive(GxStrideIter(lv, 2), {}, {}, {});
    auto material = makeMaterial(1, 0, 0);
    moved->appendAttribute(makeTranslation(10, 0, 0).get());
    moved->appendAttribute(material.get());
    moved->addChild(ball.get());
    root->addChild(moved.get());
    root->addChild(lines.get());

    GxVtkDecimateProSimplifier s;
    GxAutoPtr<GxNode> out = run(s, *root);
    ASSERT_TRUE(out);
    // Both the ball and the polyline set count as shapes, although only one has triangles.
    EXPECT_EQ(s.numShapes(), 2);
    ASSERT_EQ(out->numChildren(), 2);
    // The very same polyline node appears in the output, not a copy.
    EXPECT_EQ(out->child(1), lines.get()) << "passed through, shared";
    GxNode* decimated = out->child(0);
    // The translation and material of the path down to the ball are attached to the decimated
    // shape.
    EXPECT_EQ(decimated->numAttributes(), 2) << "the path's transform and material";
    // The strips are in the ball's own frame again: the transform re-applies the move.
    const GxBox3f box = decimated->bBox(0);
    GxVec3f lo, hi;
    box.bounds(lo, hi);
    // Had the move been baked in, x would span about 9 to 11; the 0.3 slack leaves room for rim
    // vertices lost to decimation.
    EXPECT_NEAR(lo[0], -1.0f, 0.3f);
    EXPECT_NEAR(hi[0], 1.0f, 0.3f);
    expectSoundResult(*out);

    // A lone shape without triangles stays inside a stamped group (the input is untouched).
    GxNode* lineOut = nullptr;
    ASSERT_TRUE(s.apply(*lines, lineOut));
    // The caller owns the node returned by `apply`.
    GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(lineOut);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->numChildren(), 1);
    EXPECT_EQ(held->child(0), lines.get());
    GxString name;
    // The stamp goes on the new group; the input node gets no name property.
    EXPECT_FALSE(lines->stringProp(gxPropSimpName, name));
}

TEST_F(VtkDecimateProSimplifierTest, RefusesBadSettings) {
    GxVtkDecimateProSimplifier s;
    struct Case {
        float target;
        const char* message;
    } cases[] = {{-0.5f, "target >= 0.0"}, {1.5f, "target <= 1.0"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(s.setComplexityTarget(c.target));
        EXPECT_EQ(GxErrorState::last().message, c.message);
        EXPECT_EQ(GxErrorState::last().code, 1);
    }
    // Refused calls leave the target at its earlier value of 0.5.
    EXPECT_EQ(s.complexityTarget(), 0.5f);
    EXPECT_FALSE(s.setTriStripperAlgorithm(-1));
    // The stripper algorithm keeps its value of 6 after -1 is refused.
    EXPECT_EQ(s.triStripperAlgorithm(), 6);
}

}  // namespace
