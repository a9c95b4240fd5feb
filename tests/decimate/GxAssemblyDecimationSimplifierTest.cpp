// The assembly decimation: the copy keeps the tree, names, transforms, materials and shared
// shapes; distinct shapes are decimated once against one budget; levels continue the
// loaded mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decimate/GxAssemblyDecimationSimplifier.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxStringPropAtom.h"

using namespace gxtest;

namespace {

// A strip set that counts how often its triangles are asked for (each load asks once).
class CountingStrips : public GxTriStripSet {
public:
    explicit CountingStrips(const GxTriStripSet& o) : GxTriStripSet(o) {}
    GxTriIter* triIter() const override {
        ++loads;
        return GxTriStripSet::triIter();
    }
    mutable int loads = 0;
};

int trianglesIn(const GxNode& node) {
    int nodes = 0, triangles = 0;
    node.statistics(nodes, triangles);
    return triangles;
}

GxAutoPtr<GxGroup> namedGroup(const char* name, GxAttribute* a = nullptr,
                              GxAttribute* b = nullptr) {
    GxAutoPtr<GxGroup> g(new GxGroup);
    g->setName(name);
    if (a) g->appendAttribute(a);
    if (b) g->appendAttribute(b);
    return g;
}

GxAutoPtr<GxXform> placement(const GxMatrix4f& m) { return GxAutoPtr<GxXform>(new GxXform(m)); }

// engine -> left [T(-3,0,0)] -> ball ; right [T(3,0,0), red] -> ball (shared) ;
// cap [T(0,3,0)] -> pin [blue on the shape] ; axis (lines, no triangles).
// The ball is dense (about 2,000 triangles), the pin coarse (about 80), both of radius 1.
struct Engine {
    GxAutoPtr<GxGroup> root = namedGroup("engine");
    GxAutoPtr<CountingStrips> ball{new CountingStrips(*makeSphereShape(1.0f, 24, 48))};
    GxAutoPtr<GxTriStripSet> pin = makeSphereShape(1.0f, 6, 8);
    GxAutoPtr<GxPolylineSet> axis{new GxPolylineSet};
    GxAutoPtr<GxMaterial> red = makeMaterial(1, 0, 0), blue = makeMaterial(0, 0, 1);

    Engine() {
        ball->setName("ball");
        pin->setName("pin");
        pin->appendAttribute(blue.get());
        axis->setName("axis");
        const float lv[6] = {0, 0, -2, 0, 0, 2};
        axis->addPrimitive(GxStrideIter(lv, 2), {}, {}, {});
        auto left = namedGroup("left", makeTranslation(-3, 0, 0).get());
        auto right = namedGroup("right", makeTranslation(3, 0, 0).get(), red.get());
        auto cap = namedGroup("cap", makeTranslation(0, 3, 0).get());
        left->addChild(ball.get());
        right->addChild(ball.get());
        cap->addChild(pin.get());
        for (GxNode* n : {static_cast<GxNode*>(left.get()), static_cast<GxNode*>(right.get()),
                          static_cast<GxNode*>(cap.get()), static_cast<GxNode*>(axis.get())})
            root->addChild(n);
    }
};

class AssemblyDecimationTest : public SimpLibTest {};

}  // namespace

TEST_F(AssemblyDecimationTest, CopyKeepsTreeNamesTransformsMaterialsAndSharing) {
    Engine e;
    const int ballBefore = trianglesIn(*e.ball);
    GxAssemblyDecimationSimplifier s;
    ASSERT_TRUE(s.setComplexityTarget(0.3f));
    GxAutoPtr<GxNode> out = run(s, *e.root);
    ASSERT_TRUE(out);
    ASSERT_NE(out.get(), e.root.get());
    EXPECT_EQ(out->name(), "engine");
    ASSERT_EQ(out->numChildren(), e.root->numChildren());
    for (int i = 0; i < out->numChildren(); ++i) {
        const GxNode& in = *e.root->child(i);
        const GxNode& copy = *out->child(i);
        EXPECT_EQ(copy.name(), in.name());
        EXPECT_EQ(copy.numChildren(), in.numChildren());
        ASSERT_EQ(copy.numAttributes(), in.numAttributes());
        for (int a = 0; a < in.numAttributes(); ++a) EXPECT_EQ(copy.attribute(a), in.attribute(a));
    }
    GxNode* leftBall = out->child(0)->child(0);
    GxNode* rightBall = out->child(1)->child(0);
    EXPECT_EQ(leftBall, rightBall) << "the shared shape stays one shape";
    EXPECT_NE(leftBall, e.ball.get());
    EXPECT_TRUE(leftBall->isOfType(GxTriStripSet::classTypeID()));
    EXPECT_EQ(leftBall->name(), "ball");
    EXPECT_LT(trianglesIn(*leftBall), ballBefore);
    EXPECT_EQ(trianglesIn(*e.ball), ballBefore) << "the input is left alone";
    EXPECT_EQ(e.ball->loads, 1) << "one load for both paths";

    GxNode* pin = out->child(2)->child(0);
    EXPECT_EQ(pin->name(), "pin");
    ASSERT_EQ(pin->numAttributes(), 1);
    EXPECT_EQ(pin->attribute(0), e.blue.get());
    EXPECT_TRUE(out->child(3)->isOfType(GxPolylineSet::classTypeID()));
    EXPECT_EQ(out->child(3)->name(), "axis");

    GxString name;
    EXPECT_TRUE(out->stringProp(gxPropSimpName, name));
    EXPECT_EQ(name, "GxAssemblyDecimationSimplifier");
    EXPECT_EQ(s.distinctShapes(), 2);
}

TEST_F(AssemblyDecimationTest, SharedBudgetTakesMoreFromTheDensePart) {
    // Target 0.3 of the world triangles (the ball counts twice) or of the stored ones.
    const struct { unsigned countInstances; } cases[] = {{1}, {0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countInstances);
        Engine e;
        GxAssemblyDecimationSimplifier s;
        ASSERT_TRUE(s.setComplexityTarget(0.3f));
        ASSERT_TRUE(s.setQuadricWeight(10.0f));
        ASSERT_TRUE(s.setCountInstances(c.countInstances));
        GxAutoPtr<GxNode> out = run(s, *e.root);
        ASSERT_TRUE(out);
        const double ballKept =
            double(trianglesIn(*out->child(0)->child(0))) / trianglesIn(*e.ball);
        const double pinKept = double(trianglesIn(*out->child(2)->child(0))) / trianglesIn(*e.pin);
        EXPECT_LT(ballKept, 0.3);
        EXPECT_GT(pinKept, 0.3);
        EXPECT_GT(pinKept, 2.0 * ballKept);

        const long long budget =
            c.countInstances ? s.worldTrianglesLoaded() : s.storedTrianglesLoaded();
        const long long kept = c.countInstances ? s.worldTrianglesKept() : s.storedTrianglesKept();
        EXPECT_LE(kept, std::llround(0.3 * double(budget)));
        EXPECT_GT(kept, std::llround(0.2 * double(budget))) << "no large overshoot";
        EXPECT_EQ(s.worldTrianglesKept(), trianglesIn(*out));
    }
}

TEST_F(AssemblyDecimationTest, UndecimatedRunKeepsEveryWorldTriangleInEachShapesFrame) {
    // A box used three times (once scaled ten times, once mirrored) and a quad used once:
    // every triangle counts once per path, and the box comes back in its own frame.
    GxAutoPtr<GxGroup> root = namedGroup("root");
    const GxBox3f unit(GxVec3f(-1, -1, -1), GxVec3f(1, 2, 3));
    GxAutoPtr<GxTriStripSet> box = makeBoxShape(unit);
    GxAutoPtr<GxTriStripSet> quad = makeQuad(0, 0, 1, 1);
    const GxMatrix4f placements[] = {GxMatrix4f::translation(5, 0, 0),
                                     GxMatrix4f::scaling(10, 10, 10),
                                     GxMatrix4f::scaling(-1, 1, 1)};
    for (const GxMatrix4f& m : placements) {
        auto g = namedGroup("box", placement(m).get());
        g->addChild(box.get());
        root->addChild(g.get());
    }
    root->addChild(quad.get());

    GxAssemblyDecimationSimplifier s;
    ASSERT_TRUE(s.setComplexityTarget(1.0f));
    GxAutoPtr<GxNode> out = run(s, *root);
    ASSERT_TRUE(out);
    EXPECT_EQ(s.distinctShapes(), 2);
    EXPECT_EQ(s.storedTrianglesLoaded(), 14);
    EXPECT_EQ(s.worldTrianglesLoaded(), 38);
    EXPECT_EQ(trianglesIn(*out), trianglesIn(*root));
    const GxBox3f back = out->child(1)->child(0)->bBox(0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(back.min()[k], unit.min()[k], 1e-4f);
        EXPECT_NEAR(back.max()[k], unit.max()[k], 1e-4f);
    }
}

TEST_F(AssemblyDecimationTest, LevelsContinueTheLoadedMeshUntilTheTargetRises) {
    Engine e;
    GxAssemblyDecimationSimplifier s;
    int previous = trianglesIn(*e.root) + 1;
    const struct {
        float target;
        int loads;
    } steps[] = {{0.5f, 1}, {0.25f, 1}, {0.1f, 1}, {0.5f, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.target);
        ASSERT_TRUE(s.setComplexityTarget(step.target));
        GxAutoPtr<GxNode> out = run(s, *e.root);
        ASSERT_TRUE(out);
        EXPECT_EQ(e.ball->loads, step.loads);
        const int now = trianglesIn(*out);
        if (step.loads == 1) {
            EXPECT_LT(now, previous);
        }
        previous = now;
    }
}

// A thin open band beside a dense ball: the shared budget would take the band to nothing.
// It stands in at two triangles, dressed like the band and counted in the level; the next
// level keeps that stand-in. The band's 82 triangles are a count for which 2 / 82 * 82 comes
// out below 2 in single precision.
TEST_F(AssemblyDecimationTest, APartTheDecimationWouldEmptyStandsInAtTwoTriangles) {
    GxAutoPtr<GxGroup> root = namedGroup("rig");
    root->addChild(makeSphereShape(1.0f, 24, 48).get());
    GxAutoPtr<CountingStrips> band{new CountingStrips(GxTriStripSet())};
    band->setName("band");
    GxAutoPtr<GxMaterial> blue = makeMaterial(0, 0, 1);
    band->appendAttribute(blue.get());
    std::vector<float> v;
    const int segments = 41;
    for (int i = 0; i <= segments; ++i) {
        const float a = 2.0f * 3.14159265f * float(i % segments) / float(segments);
        for (float z : {0.0f, 0.05f}) v.insert(v.end(), {0.3f * std::cos(a), 0.3f * std::sin(a), z});
    }
    band->addPrimitive(GxStrideIter(v.data(), int(v.size() / 3)), {}, {}, {});
    auto slot = namedGroup("slot", makeTranslation(3, 0, 0).get());
    slot->addChild(band.get());
    root->addChild(slot.get());

    GxAssemblyDecimationSimplifier s;
    GxNode* first = nullptr;
    for (float target : {0.1f, 0.05f}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(s.setComplexityTarget(target));
        GxAutoPtr<GxNode> out = run(s, *root);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->numChildren(), 2);
        ASSERT_EQ(out->child(1)->numChildren(), 1) << "the band stays in its slot";
        GxNode* standIn = out->child(1)->child(0);
        EXPECT_EQ(standIn->name(), "band");
        ASSERT_EQ(standIn->numAttributes(), 1);
        EXPECT_EQ(standIn->attribute(0), blue.get());
        const int kept = trianglesIn(*standIn);
        EXPECT_GT(kept, 0);
        EXPECT_LE(kept, 2);
        EXPECT_EQ(s.storedTrianglesKept(), trianglesIn(*out)) << "the stand-in counts";
        if (!first) first = standIn;
        EXPECT_EQ(standIn, first) << "a later level keeps the stand-in";
    }
    EXPECT_EQ(band->loads, 2) << "the load and the one stand-in";
}

TEST_F(AssemblyDecimationTest, EdgeCases) {
    GxAssemblyDecimationSimplifier s;
    EXPECT_FALSE(s.setComplexityTarget(1.5f));
    EXPECT_EQ(GxErrorState::last().code, 1u);
    EXPECT_EQ(s.complexityTarget(), 0.5f);

    // A node without shapes: success, no result.
    GxAutoPtr<GxGroup> empty = namedGroup("empty");
    EXPECT_FALSE(run(s, *empty));

    // Target 0: decimated shapes leave their parents, groups and the lines stay.
    Engine e;
    ASSERT_TRUE(s.setComplexityTarget(0.0f));
    GxAutoPtr<GxNode> out = run(s, *e.root);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->numChildren(), 4);
    EXPECT_EQ(out->child(0)->numChildren(), 0);
    EXPECT_EQ(out->child(2)->numChildren(), 0);
    EXPECT_EQ(trianglesIn(*out), 0);
    EXPECT_EQ(out->child(3)->name(), "axis");

    // A shape as the root comes back as its decimated counterpart.
    ASSERT_TRUE(s.setComplexityTarget(0.5f));
    GxAutoPtr<GxNode> ball = run(s, *e.ball);
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->name(), "ball");
    EXPECT_LT(trianglesIn(*ball), trianglesIn(*e.ball));
}
