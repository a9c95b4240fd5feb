// The stripper as a simplifier: builder choice, the apply forms, graph rewriting with
// shared shapes, stamping, the shape callback, copies.
#include <gtest/gtest.h>

#include "strip/GxStripTestMeshes.h"
#include "strip/GxTriStripper.h"
#include "strip/GxWTSEdgeFirst.h"
#include "strip/GxWTSHeapLarge.h"
#include "strip/GxWTSHeapSmall.h"
#include "strip/GxWTSLength.h"
#include "strip/GxWTSSimple.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxStringPropAtom.h"

using namespace gxstrip;

namespace {

// Reads one string property from a node. The success flag of stringProp is dropped, so when the
// key is absent the caller gets whatever value holds then; the check that the untouched input has
// an empty name relies on this.
GxString stamp(const GxNode& node, const char* key) {
    GxString value;
    node.stringProp(key, value);
    return value;
}

// Exports the coloured wavy grid to a strip set. Every input built here carries texture
// coordinates and colours but no normals, which is why the comparison sets below are built as
// GxTriSet(0, 1, 1). The caller owns the result through the adopting pointer.
GxAutoPtr<GxTriStripSet> wavyStrips() {
    GxAutoPtr<GxTriSet> ts = coloured();
    GxTriStripSet* raw = nullptr;
    EXPECT_TRUE(ts->doexport(raw));
    return GxAutoPtr<GxTriStripSet>::adopt(raw);
}

}  // namespace

// A default stripper uses algorithm 6, a crease angle of 1 and both flags off. Each shape it
// outputs is stamped with the simplifier's name and a parameter string that prints floats with six
// decimals.
TEST(GxTriStripper, DefaultsAndParameterString) {
    GxTriStripper stripper;
    EXPECT_EQ(stripper.algorithm(), 6);
    EXPECT_FLOAT_EQ(stripper.creaseAngle(), 1.0f);
    EXPECT_EQ(stripper.useDegenerateTris(), 0u);
    EXPECT_EQ(stripper.walkAcrossFeatures(), 0u);
    EXPECT_TRUE(stripper.isOfExactType(GxSimplifier::classTypeID()));

    GxAutoPtr<GxTriSet> ts = sphere();
    GxShape* out = nullptr;
    ASSERT_TRUE(stripper.apply(*ts, out));
    // Each apply hands out a new shape, and adopting it frees that shape when the test ends.
    GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
    EXPECT_EQ(stamp(*out, gxPropSimpName), "GxTriStripper");
    EXPECT_EQ(stamp(*out, gxPropSimpParams),
              "algorithm=6:crease angle=1.000000:LOD selection ratio=1.000000");

    // The same stripper is reused. Only the changed settings show in the new parameter string, and
    // the LOD selection ratio stays at its default of 1.
    stripper.setAlgorithm(4);
    stripper.setCreaseAngle(30.0f);
    ASSERT_TRUE(stripper.apply(*ts, out));
    GxAutoPtr<GxShape> held2 = GxAutoPtr<GxShape>::adopt(out);
    EXPECT_EQ(stamp(*out, gxPropSimpParams),
              "algorithm=4:crease angle=30.000000:LOD selection ratio=1.000000");
}

// Each algorithm name stands for the number the interface fixes and selects its builder.
TEST(GxTriStripper, AlgorithmNamesSelectTheirBuilders) {
    // Each case pairs an enum value with the number it must equal and a predicate that checks the
    // builder's dynamic type. The numbers are 1, 2, 4, 5 and 6; 3 is one of the values the next
    // test treats as invalid.
    struct Case {
        GxTriStripper::Algorithm algorithm;
        int number;
        bool (*isItsBuilder)(GxTriStripperImpl*);
    };
    const Case cases[] = {
        {GxTriStripper::AlgorithmLength, 1,
         [](GxTriStripperImpl* b) { return dynamic_cast<GxWTSLength*>(b) != nullptr; }},
        {GxTriStripper::AlgorithmEdgeFirst, 2,
         [](GxTriStripperImpl* b) { return dynamic_cast<GxWTSEdgeFirst*>(b) != nullptr; }},
        {GxTriStripper::AlgorithmHeapSmall, 4,
         [](GxTriStripperImpl* b) { return dynamic_cast<GxWTSHeapSmall*>(b) != nullptr; }},
        {GxTriStripper::AlgorithmHeapLarge, 5,
         [](GxTriStripperImpl* b) { return dynamic_cast<GxWTSHeapLarge*>(b) != nullptr; }},
        {GxTriStripper::AlgorithmSimple, 6,
         [](GxTriStripperImpl* b) { return dynamic_cast<GxWTSSimple*>(b) != nullptr; }},
    };
    GxAutoPtr<GxTriSet> ts = sphere();
    GxTriStripper stripper;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(static_cast<int>(c.algorithm), c.number);
        stripper.setAlgorithm(c.algorithm);
        GxShape* out = nullptr;
        ASSERT_TRUE(stripper.apply(*ts, out)) << GxErrorState::last().toString();
        GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
        // The builder is read after apply, so apply creates or replaces it to match the algorithm
        // set at that moment.
        EXPECT_TRUE(c.isItsBuilder(stripper.builder()));
    }
}

// Each value gets a fresh stripper, so every iteration starts with a working builder from a valid
// first apply. Only then is the algorithm broken, which shows that the failure also discards the
// existing builder.
TEST(GxTriStripper, InvalidAlgorithmFailsEveryApplyAndDropsTheBuilder) {
    GxAutoPtr<GxTriSet> ts = sphere();
    GxAutoPtr<GxTriStripSet> quad = gxtest::makeQuad(0, 0, 1, 1);
    for (int algorithm : {0, 3, 7, -1}) {
        SCOPED_TRACE(algorithm);
        GxTriStripper stripper;
        GxShape* shape = nullptr;
        ASSERT_TRUE(stripper.apply(*ts, shape));  // a builder exists now
        GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(shape);
        ASSERT_NE(stripper.builder(), nullptr);

        stripper.setAlgorithm(algorithm);
        GxShape* none = nullptr;
        EXPECT_FALSE(stripper.apply(*ts, none));
        EXPECT_EQ(none, nullptr);
        // The error is read from the global last-error state, so these checks must run before any
        // later call can overwrite it.
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.className, "GxTriStripper");
        EXPECT_EQ(e.method, "getWTSImpl");
        EXPECT_EQ(e.message, "Invalid GxTriStripper algorithm.");
        EXPECT_EQ(e.code, 5u);
        EXPECT_EQ(stripper.builder(), nullptr);

        // The node form fails with the same message, so the algorithm is checked whatever kind of
        // input is passed.
        GxNode* node = nullptr;
        EXPECT_FALSE(stripper.apply(static_cast<const GxNode&>(*quad), node));
        EXPECT_EQ(node, nullptr);
        EXPECT_EQ(GxErrorState::last().message, "Invalid GxTriStripper algorithm.");
    }
}

// One shape under two groups: stripped once, the new strip set hangs under both, the
// input graph is untouched.
TEST(GxTriStripper, InstancedShapeIsStrippedOnceAndReplacedUnderEveryParent) {
    GxAutoPtr<GxTriStripSet> shape = wavyStrips();
    GxAutoPtr<GxMaterial> material = gxtest::makeMaterial(1, 0, 0);
    ASSERT_TRUE(shape->appendAttribute(material.get()));
    GxAutoPtr<GxGroup> root(new GxGroup), left(new GxGroup), right(new GxGroup);
    // The same shape object is a child of both groups, which makes it one instance with two
    // parents.
    ASSERT_TRUE(left->addChild(shape.get()) && right->addChild(shape.get()));
    ASSERT_TRUE(root->addChild(left.get()) && root->addChild(right.get()));

    GxTriStripper stripper;
    GxNode* out = nullptr;
    ASSERT_TRUE(stripper.apply(*root, out)) << GxErrorState::last().toString();
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    EXPECT_EQ(stamp(*out, gxPropSimpName), "GxTriStripper");
    ASSERT_EQ(out->numChildren(), 2);
    // The path root, then group, then shape shows that the groups are rebuilt and the shape under
    // each is replaced.
    GxNode* a = out->child(0)->child(0);
    GxNode* b = out->child(1)->child(0);
    // Both parents point at one new node, so the shared input was stripped once and not once per
    // parent.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, shape.get());
    EXPECT_EQ(a->numParents(), 2);
    EXPECT_EQ(stamp(*a, gxPropSimpName), "GxTriStripper");
    ASSERT_EQ(a->numAttributes(), 1);
    // The material pointer itself is carried over to the new node rather than a copy of it.
    EXPECT_EQ(a->attribute(0), material.get());

    // The input strip set is turned back into a plain triangle set so sameTriangles can compare
    // it, triangle by triangle, with the stripper's output.
    GxAutoPtr<GxTriSet> before(new GxTriSet(0, 1, 1));
    ASSERT_TRUE(before->import(*shape));
    EXPECT_EQ(sameTriangles(*before, static_cast<const GxTriStripSet&>(*a)), "");
    // The input keeps its shape.
    EXPECT_EQ(left->child(0), shape.get());
    EXPECT_EQ(right->child(0), shape.get());
    EXPECT_EQ(stamp(*shape, gxPropSimpName), "");
}

TEST(GxTriStripper, ShapeAtTheRootBecomesTheResult) {
    GxAutoPtr<GxTriStripSet> shape = wavyStrips();
    GxTriStripper stripper;
    // The plain integer form of setAlgorithm also works; 1 is the value the enum test fixes for
    // the length builder.
    stripper.setAlgorithm(1);
    GxNode* out = nullptr;
    // The cast selects the node overload. With a shape as the root, the result is a new strip set
    // in its place rather than a group.
    ASSERT_TRUE(stripper.apply(static_cast<const GxNode&>(*shape), out));
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    ASSERT_TRUE(out->isOfType(GxTriStripSet::classTypeID()));
    EXPECT_NE(out, shape.get());
    EXPECT_EQ(stamp(*out, gxPropSimpParams),
              "algorithm=1:crease angle=1.000000:LOD selection ratio=1.000000");
    GxAutoPtr<GxTriSet> before(new GxTriSet(0, 1, 1));
    ASSERT_TRUE(before->import(*shape));
    EXPECT_EQ(sameTriangles(*before, static_cast<const GxTriStripSet&>(*out)), "");
}

namespace {
// A unit square split along its diagonal from 0 to 2 into the triangles (0, 1, 2) and (0, 2, 3),
// both with the same winding.
GxTestMesh gTwoTriangles{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}};

// Whatever shape is passed, this callback supplies a new iterator over the two-triangle square and
// returns 1, so the stripper strips those triangles instead of the shape's own.
unsigned supplyIterator(GxSimplifier*, GxShape*, void*, GxTriIter*& iter, GxNode*&) {
    iter = new GxTestSoupIter(gTwoTriangles, true);
    return 1;
}
}  // namespace

// A polyline has no triangles. The shape form succeeds but outputs nothing, and in a graph the
// polyline is kept as it is. Once the callback is installed, the same polyline yields a strip set
// built from the callback's two triangles.
TEST(GxTriStripper, ShapeWithoutTrianglesStaysUnlessTheCallbackSuppliesThem) {
    GxAutoPtr<GxPolylineSet> lines(new GxPolylineSet);
    const float pts[6] = {0, 0, 0, 1, 0, 0};
    ASSERT_TRUE(
        lines->addPrimitive(GxStrideIter(pts, 2), GxStrideIter(), GxStrideIter(), GxStrideIter()));
    GxAutoPtr<GxGroup> root(new GxGroup);
    ASSERT_TRUE(root->addChild(lines.get()));

    GxTriStripper stripper;
    GxNode* shapeOut = nullptr;
    ASSERT_TRUE(stripper.apply(static_cast<const GxShape&>(*lines), shapeOut));
    EXPECT_EQ(shapeOut, nullptr);

    GxNode* out = nullptr;
    ASSERT_TRUE(stripper.apply(*root, out));
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    ASSERT_EQ(out->numChildren(), 1);
    EXPECT_TRUE(out->child(0)->isOfExactType(GxPolylineSet::classTypeID()));

    stripper.setShapeCB(&supplyIterator, nullptr);
    ASSERT_TRUE(stripper.apply(static_cast<const GxShape&>(*lines), shapeOut));
    GxAutoPtr<GxNode> stripped = GxAutoPtr<GxNode>::adopt(shapeOut);
    ASSERT_NE(shapeOut, nullptr);
    ASSERT_TRUE(shapeOut->isOfType(GxTriStripSet::classTypeID()));
    EXPECT_EQ(static_cast<GxTriStripSet*>(shapeOut)->numTriangles(), 2);
}

// An empty strip set is not an error: the result is a new, non-null strip set with zero
// primitives.
TEST(GxTriStripper, EmptyStripSetGivesAnEmptyStripSet) {
    GxAutoPtr<GxTriStripSet> empty(new GxTriStripSet);
    GxTriStripper stripper;
    GxNode* out = nullptr;
    ASSERT_TRUE(stripper.apply(static_cast<const GxShape&>(*empty), out))
        << GxErrorState::last().toString();
    GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<GxTriStripSet*>(out)->numPrimitives(), 0);
}

TEST(GxTriStripper, IteratorFormKeepsAttributes) {
    GxTestMesh m = gxTestSphere(6, 8);
    GxTestSoupIter iter(m, true, 1, 1, 1);
    GxTriStripper stripper;
    stripper.setAlgorithm(2);
    stripper.setCreaseAngle(180.0f);  // the iterator's corner normals are per vertex anyway
    GxShape* out = nullptr;
    ASSERT_TRUE(stripper.apply(iter, out)) << GxErrorState::last().toString();
    GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
    GxAutoPtr<GxTriSet> want(new GxTriSet(1, 1, 1));
    // The reference set is imported from the same iterator after apply has already consumed it, so
    // the comparison depends on the iterator starting over.
    ASSERT_TRUE(want->import(iter));
    EXPECT_EQ(sameTriangles(*want, static_cast<const GxTriStripSet&>(*out)), "");
}

// A clone keeps the algorithm, the crease angle and both flags. The LOD selection ratio returns to
// 1 and the builder is not copied.
TEST(GxTriStripper, CloneCopiesSettingsButNotBaseState) {
    GxTriStripper stripper;
    stripper.setAlgorithm(5);
    stripper.setCreaseAngle(12.0f);
    stripper.setUseDegenerateTris(1);
    stripper.setWalkAcrossFeatures(1);
    stripper.setLODSelectionRatio(0.5f);
    GxBase* raw = nullptr;
    ASSERT_TRUE(stripper._clone(raw));
    GxAutoPtr<GxBase> held = GxAutoPtr<GxBase>::adopt(raw);
    auto* copy = dynamic_cast<GxTriStripper*>(raw);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->algorithm(), 5);
    EXPECT_FLOAT_EQ(copy->creaseAngle(), 12.0f);
    EXPECT_EQ(copy->useDegenerateTris(), 1u);
    EXPECT_EQ(copy->walkAcrossFeatures(), 1u);
    EXPECT_FLOAT_EQ(copy->LODSelectionRatio(), 1.0f);
    EXPECT_EQ(copy->builder(), nullptr);

    // The stripper reports GxTriStripSet as the only node type it handles.
    GxPtrVec<const GxType> types;
    ASSERT_TRUE(stripper.nodeTypes(types));
    ASSERT_EQ(types.length(), 1);
    EXPECT_EQ(types[0], &GxTriStripSet::classTypeID());
}

// Every level of a level-of-detail node is re-stripped, not just the one a ratio picks.
TEST(GxTriStripper, EveryLevelOfDetailIsStripped) {
    // With a ratio of 0 and two levels, a stripper that used the ratio would pick a single level.
    // Both children are still replaced by new, stamped nodes, and the ratio appears as 0 in the
    // parameter string.
    GxAutoPtr<GxLOD> lod(new GxLOD);
    GxAutoPtr<GxTriStripSet> fine = wavyStrips(), coarse = gxtest::makeQuad(0, 0, 1, 1);
    ASSERT_TRUE(lod->addChild(fine.get()) && lod->addChild(coarse.get()));
    GxTriStripper stripper;
    stripper.setLODSelectionRatio(0.0f);
    GxNode* out = nullptr;
    ASSERT_TRUE(stripper.apply(*lod, out));
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    ASSERT_EQ(out->numChildren(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(out->child(i), lod->child(i));
        EXPECT_EQ(stamp(*out->child(i), gxPropSimpName), "GxTriStripper");
    }
    EXPECT_EQ(stamp(*out, gxPropSimpParams),
              "algorithm=6:crease angle=1.000000:LOD selection ratio=0.000000");
}
