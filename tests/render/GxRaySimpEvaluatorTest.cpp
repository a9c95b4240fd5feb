// The ray-cast evaluator on small scenes built in place: identical models, a dropped part
// seen along one axis, flat and degenerate models, colour rules, determinism, parameters.
#include <gtest/gtest.h>

#include "render/GxRaySimpEvaluator.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPointSet.h"

namespace {

using gxtest::makeBoxShape;
using gxtest::makeMaterial;

// Builds a group whose children are the given nodes, added in the order listed; the callers pass
// raw pointers taken from their own GxAutoPtrs, which stay alive until the group is built.
GxAutoPtr<GxGroup> group(std::initializer_list<GxNode*> children) {
    GxAutoPtr<GxGroup> g(new GxGroup());
    for (GxNode* c : children) g->addChild(c);
    return g;
}

// Appends a material of colour (r, g, b) to the shape, then hands the shape back typed as a plain
// node, so the scene helpers below can mix coloured boxes and quads.
GxAutoPtr<GxNode> colored(GxAutoPtr<GxTriStripSet> shape, float r, float g, float b) {
    shape->appendAttribute(makeMaterial(r, g, b).get());
    return GxAutoPtr<GxNode>(shape.get());
}

// A red slab [0,2] x [0,2] x [0,1] and, hovering over half of it at z = 1.5, a blue plate
// that only rays along Z can see.
GxAutoPtr<GxGroup> slabWithPlate() {
    GxAutoPtr<GxNode> slab =
        colored(makeBoxShape(GxBox3f(GxVec3f(0, 0, 0), GxVec3f(2, 2, 1))), 1, 0, 0);
    // The plate spans x in [0,1] and y in [0,2], which is half of the slab's 2 x 2 top; at z = 1.5
    // it sits above the slab, so only rays travelling along Z meet it first.
    GxAutoPtr<GxNode> plate = colored(gxtest::makeQuad(0, 0, 1, 2, 1.5f), 0, 0, 1);
    return group({slab.get(), plate.get()});
}

// The same red slab as slabWithPlate but without the plate: the "simplified" model that dropped a
// part.
GxAutoPtr<GxGroup> slabOnly() {
    GxAutoPtr<GxNode> slab =
        colored(makeBoxShape(GxBox3f(GxVec3f(0, 0, 0), GxVec3f(2, 2, 1))), 1, 0, 0);
    return group({slab.get()});
}

// Comparing a model with itself: every direction must shoot some rays and match every one of them,
// so each matchSum equals its rayCount and the quality is exactly 1.
TEST(GxRaySimpEvaluator, IdenticalModelsScoreOneInEveryDirection) {
    GxAutoPtr<GxGroup> model = slabWithPlate();
    GxRaySimpEvaluator eval;
    float q = -1.0f;
    ASSERT_TRUE(eval.apply(model.get(), model.get(), q)) << GxErrorState::last().toString();
    EXPECT_EQ(q, 1.0f);
    for (int d = 0; d < GxRaySimpEvaluator::NumDirections; ++d) {
        EXPECT_GT(eval.rayCount(d), 0) << d;
        EXPECT_EQ(eval.matchSum(d), float(eval.rayCount(d))) << d;
    }
}

// From above, rays over x in [0,1] hit the blue plate in the original and the red slab in the
// simplified model, while rays over x in [1,2] hit red in both: about 1 of 2 units of width match,
// so the ratio is near 0.5. The 0.1 tolerance leaves room for the jitter. MinusZ is the only
// direction expected below 1, and the quality is expected to equal it.
TEST(GxRaySimpEvaluator, DroppedPartSeenAlongOneAxisSetsTheQualityToThatDirection) {
    GxAutoPtr<GxGroup> orig = slabWithPlate();
    GxAutoPtr<GxGroup> simp = slabOnly();
    GxRaySimpEvaluator eval;
    float q = -1.0f;
    GxNode* annotation = nullptr;
    ASSERT_TRUE(eval.apply(orig.get(), simp.get(), q, annotation))
        << GxErrorState::last().toString();
    // apply hands back the annotation through a raw pointer; adopt puts it under a GxAutoPtr so it
    // is released when the test ends.
    GxAutoPtr<GxNode> annot = GxAutoPtr<GxNode>::adopt(annotation);

    // From above, the plate covers half of the slab; from below and from the sides all agrees.
    const float down =
        eval.matchSum(GxRaySimpEvaluator::MinusZ) / eval.rayCount(GxRaySimpEvaluator::MinusZ);
    EXPECT_NEAR(down, 0.5f, 0.1f);
    EXPECT_EQ(q, down);
    int counted = 0, mismatched = 0;
    for (int d = 0; d < GxRaySimpEvaluator::NumDirections; ++d) {
        counted += eval.rayCount(d);
        // A ray that does not fully match lowers matchSum below its rayCount; the int truncation
        // turns the shortfall into a whole count of unmatched rays.
        mismatched += eval.rayCount(d) - int(eval.matchSum(d));
        if (d != GxRaySimpEvaluator::MinusZ) {
            EXPECT_EQ(eval.matchSum(d), float(eval.rayCount(d))) << d;
        }
    }

    // One point per counted ray: white where the models agree, black where they do not.
    auto* points = dynamic_cast<GxPointSet*>(annot.get());
    ASSERT_NE(points, nullptr);
    // The annotation holds one point per counted ray, summed over all directions.
    ASSERT_EQ(points->numVertices(), counted);
    int black = 0;
    for (int i = 0; i < points->numVertices(); ++i)
        black += points->colorList()[i] == GxVec3f(0, 0, 0);
    EXPECT_EQ(black, mismatched);
    EXPECT_GT(black, 0);
}

// A quad at z = 0 has no extent in z, so X and Y rays have no face to cross; only the two Z
// directions shoot rays, and they match fully, giving a quality of 1.
TEST(GxRaySimpEvaluator, FlatModelIsSampledOnlyAlongZ) {
    GxAutoPtr<GxTriStripSet> flat = gxtest::makeQuad(0, 0, 3, 2, 0.0f);
    GxRaySimpEvaluator eval;
    float q = -1.0f;
    ASSERT_TRUE(eval.apply(flat.get(), flat.get(), q));
    EXPECT_EQ(q, 1.0f);
    EXPECT_GT(eval.rayCount(GxRaySimpEvaluator::PlusZ), 0);
    EXPECT_GT(eval.rayCount(GxRaySimpEvaluator::MinusZ), 0);
    for (int d : {GxRaySimpEvaluator::PlusX, GxRaySimpEvaluator::MinusX, GxRaySimpEvaluator::PlusY,
                  GxRaySimpEvaluator::MinusY})
        EXPECT_EQ(eval.rayCount(d), 0) << d;
}

// The default ray budget cannot place rays on a box of zero area and fails in computeStepSizes
// with code 5, leaving q at -7. Explicit steps of 4, 4, 4 let apply run, but no face family is
// sampled, so the quality is 0.
TEST(GxRaySimpEvaluator, BoxWithoutSurfaceFailsTheRayBudgetButNotExplicitSteps) {
    // Three collinear points: a box with extent along x only.
    GxAutoPtr<GxTriStripSet> needle(new GxTriStripSet());
    const float v[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    ASSERT_TRUE(needle->addPrimitive(GxStrideIter(v, 3, 3), GxStrideIter(), GxStrideIter(),
                                     GxStrideIter()));
    GxRaySimpEvaluator eval;
    float q = -7.0f;
    EXPECT_FALSE(eval.apply(needle.get(), needle.get(), q));
    EXPECT_EQ(GxErrorState::last().method, "computeStepSizes");
    EXPECT_EQ(GxErrorState::last().code, 5u);
    EXPECT_EQ(q, -7.0f);  // not written on failure

    ASSERT_TRUE(eval.setNumStepsXYZ(4, 4, 4));
    ASSERT_TRUE(eval.apply(needle.get(), needle.get(), q));
    EXPECT_EQ(q, 0.0f);  // no face family is sampled
}

// Presence of colour must agree: a coloured hit against an uncoloured one never matches. The same
// box scores 1 only when both sides carry a material or neither does.
TEST(GxRaySimpEvaluator, UncolouredHitsMatchOnlyUncolouredOnes) {
    struct Case {
        bool origColored, simpColored;
        float expected;
    };
    const Case cases[] = {
        {false, false, 1.0f}, {false, true, 0.0f}, {true, false, 0.0f}, {true, true, 1.0f}};
    for (const Case& c : cases) {
        GxAutoPtr<GxTriStripSet> a = makeBoxShape(GxBox3f(GxVec3f(0, 0, 0), GxVec3f(1, 1, 1)));
        GxAutoPtr<GxTriStripSet> b = makeBoxShape(GxBox3f(GxVec3f(0, 0, 0), GxVec3f(1, 1, 1)));
        if (c.origColored) a->appendAttribute(makeMaterial(0.5f, 0.5f, 0.5f).get());
        if (c.simpColored) b->appendAttribute(makeMaterial(0.5f, 0.5f, 0.5f).get());
        GxRaySimpEvaluator eval;
        float q = -1.0f;
        ASSERT_TRUE(eval.apply(a.get(), b.get(), q));
        EXPECT_EQ(q, c.expected) << c.origColored << c.simpColored;
    }
}

TEST(GxRaySimpEvaluator, VertexColoursCompareAsMultisetsOfTheHitTriangle) {
    // One triangle, coloured per vertex; the simplified copies permute or change colours.
    const float v[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
    const GxVec3f r(1, 0, 0), g(0, 1, 0), b(0, 0, 1);
    auto tri = [&](const GxVec3f& c0, const GxVec3f& c1, const GxVec3f& c2) {
        GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::NoBind,
                                                     GxVertexShape::PerVertex));
        const GxVec3f c[3] = {c0, c1, c2};
        s->addPrimitive(GxStrideIter(v, 3, 3), GxStrideIter(), GxStrideIter(&c[0][0], 3, 3),
                        GxStrideIter());
        return s;
    };
    GxAutoPtr<GxTriStripSet> orig = tri(r, g, b);
    struct Case {
        GxAutoPtr<GxTriStripSet> simp;
        float expected;
    };
    // Colours compare as sets with counts. tri(b, r, g) holds the same {r, g, b} as the original
    // and scores 1. tri(r, r, b) has two reds and no green and scores 0, as does tri(g, g, g).
    const Case cases[] = {
        {tri(r, g, b), 1.0f}, {tri(b, r, g), 1.0f}, {tri(r, r, b), 0.0f}, {tri(g, g, g), 0.0f}};
    for (const Case& c : cases) {
        GxRaySimpEvaluator eval;
        float q = -1.0f;
        ASSERT_TRUE(eval.apply(orig.get(), c.simp.get(), q));
        EXPECT_EQ(q, c.expected);
    }
}

// Jittered rays must not make the result vary: two applies on the same evaluator and one on a copy
// must give bit-identical qualities. Dropping the plate keeps the quality below 1.
TEST(GxRaySimpEvaluator, SameInputsAlwaysGiveTheSameQuality) {
    GxAutoPtr<GxGroup> orig = slabWithPlate();
    GxAutoPtr<GxGroup> simp = slabOnly();
    GxRaySimpEvaluator eval(500, 0.9f);
    float q1 = -1.0f, q2 = -2.0f, q3 = -3.0f;
    ASSERT_TRUE(eval.apply(orig.get(), simp.get(), q1));
    ASSERT_TRUE(eval.apply(orig.get(), simp.get(), q2));
    GxRaySimpEvaluator copy(eval);
    ASSERT_TRUE(copy.apply(orig.get(), simp.get(), q3));
    EXPECT_EQ(q1, q2);
    EXPECT_EQ(q1, q3);
    EXPECT_LT(q1, 1.0f);
}

// Exposes the jitter generator.
class JitterProbe : public GxRaySimpEvaluator {
public:
    using GxRaySimpEvaluator::rnd;
};

TEST(GxRaySimpEvaluator, ParametersAreCheckedAndJitterStaysWithinHalfTheVariation) {
    GxRaySimpEvaluator eval;
    // setVariation accepts only values strictly between 0 and 1, so 1.0 and 0.0 are refused and
    // the default of 0.75 stays.
    EXPECT_FALSE(eval.setVariation(1.0f));
    EXPECT_FALSE(eval.setVariation(0.0f));
    EXPECT_EQ(eval.variation(), 0.75f);
    EXPECT_TRUE(eval.setVariation(0.5f));
    EXPECT_FALSE(eval.setNumRaysToShoot(0));
    EXPECT_FALSE(eval.setNumStepsXYZ(3, 0, 3));
    ASSERT_TRUE(eval.setNumStepsXYZ(3, 4, 5));
    // The ray budget and explicit steps exclude each other: setting steps makes numRaysToShoot
    // read -1, and setting a ray budget resets all three steps to -1, so their sum is -3.
    EXPECT_EQ(eval.numRaysToShoot(), -1);
    ASSERT_TRUE(eval.setNumRaysToShoot(50));
    int x, y, z;
    eval.numStepsXYZ(x, y, z);
    EXPECT_EQ(x + y + z, -3);

    JitterProbe probe;
    ASSERT_TRUE(probe.setVariation(0.5f));
    float lo = 1.0f, hi = -1.0f, mean = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        // With a variation of 0.5, each jitter draw lies in [-0.25, 0.25). Over 10000 draws it
        // comes within 0.01 of both ends and averages about 0.
        const float r = probe.rnd();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        mean += r / 10000.0f;
    }
    EXPECT_GE(lo, -0.25f);
    EXPECT_LT(hi, 0.25f);
    EXPECT_LT(lo, -0.24f);
    EXPECT_GT(hi, 0.24f);
    EXPECT_NEAR(mean, 0.0f, 0.01f);
}

TEST(GxRaySimpEvaluator, ExplicitStepsSetTheGrid) {
    GxAutoPtr<GxTriStripSet> cube = makeBoxShape(GxBox3f(GxVec3f(0, 0, 0), GxVec3f(1, 1, 1)));
    // An explicit 4 x 5 x 6 grid gives each direction the product of the two steps across it: Z
    // rays 4 * 5 = 20 (x by y), X rays 5 * 6 = 30 (y by z), Y rays 4 * 6 = 24 (x by z).
    GxRaySimpEvaluator eval(4, 5, 6, 0.5f);
    float q = -1.0f;
    ASSERT_TRUE(eval.apply(cube.get(), cube.get(), q));
    EXPECT_EQ(eval.rayCount(GxRaySimpEvaluator::PlusZ), 4 * 5);
    EXPECT_EQ(eval.rayCount(GxRaySimpEvaluator::MinusX), 5 * 6);
    EXPECT_EQ(eval.rayCount(GxRaySimpEvaluator::PlusY), 4 * 6);
}

TEST(GxRaySimpEvaluator, BadInputsAreReported) {
    GxAutoPtr<GxTriStripSet> cube = makeBoxShape(GxBox3f(GxVec3f(0, 0, 0), GxVec3f(1, 1, 1)));
    GxRaySimpEvaluator eval;
    float q = -1.0f;
    EXPECT_FALSE(eval.apply(nullptr, cube.get(), q));
    EXPECT_EQ(GxErrorState::last().message, "pOrig != NULL");
    EXPECT_FALSE(eval.apply(cube.get(), nullptr, q));
    EXPECT_EQ(GxErrorState::last().message, "pSimp != NULL");

    // A scaling of z by 0 flattens the cube through a singular matrix. apply refuses it with the
    // message "!bSingular" and, as with the null inputs, leaves q unwritten.
    GxAutoPtr<GxGroup> flattened(new GxGroup());
    GxAutoPtr<GxXform> squash(new GxXform());
    squash->setMatrix(GxMatrix4f::scaling(1, 1, 0));
    flattened->appendAttribute(squash.get());
    flattened->addChild(cube.get());
    EXPECT_FALSE(eval.apply(cube.get(), flattened.get(), q));
    EXPECT_EQ(GxErrorState::last().message, "!bSingular");
    EXPECT_EQ(q, -1.0f);
}

}  // namespace
