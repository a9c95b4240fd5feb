// Graph tidying: each pass on a small graph, and the whole set on a generated assembly
// without a change in what the graph draws.
#include "optimize/GxGraphOptimizer.h"
#include "optimize/GxOptimizeTestGraph.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxXform.h"

namespace {

using gxtest::makeMaterial;
using gxtest::makeQuad;
using gxtest::makeTranslation;
using gxtest::worldTriangles;

class GraphOptimizerTest : public gxtest::SimpLibTest {
protected:
    void optimize(int mask, GxAutoPtr<GxNode> root) {
        GxGraphOptimizer go;
        // An ASSERT in a helper returns only from the helper; the calling test continues, with the
        // error state's text in the failure message.
        ASSERT_TRUE(go.optimize(mask, root)) << GxErrorState::last().toString();
    }
    static void addName(GxNode& n, const char* key, const char* value) {
        // The atom is held by a temporary handle only for the duration of addProp.
        n.addProp(key, GxAutoPtr<GxStringPropAtom>(new GxStringPropAtom(value)).get());
    }
};

TEST_F(GraphOptimizerTest, SingleChildGroupIsCollapsedWithItsAttributesInFront) {
    GxAutoPtr<GxGroup> root(new GxGroup), g(new GxGroup);
    GxAutoPtr<GxTriStripSet> shape = makeQuad(0, 0, 1, 1);
    GxAutoPtr<GxXform> outer = makeTranslation(1, 0, 0);
    GxAutoPtr<GxMaterial> own = makeMaterial(1, 0, 0);
    g->appendAttribute(outer.get());
    addName(*g, "origin", "cad");
    shape->appendAttribute(own.get());
    g->addChild(shape.get());
    root->addChild(g.get());
    // World-space triangles taken before the pass are compared afterwards to show the graph still
    // draws the same.
    const auto before = worldTriangles(*root);
    optimize(GxGraphOptimizer::RemoveDegenerateGroups, root);
    EXPECT_EQ(root->child(0), shape.get());
    ASSERT_EQ(shape->numAttributes(), 2);
    // The group's translation must come before the shape's own material, so the outer attribute
    // still applies first.
    EXPECT_EQ(shape->attribute(0), outer.get());
    EXPECT_EQ(shape->attribute(1), own.get());
    GxString origin;
    // The group's "origin" property is carried onto the shape that replaces it.
    EXPECT_TRUE(shape->stringProp("origin", origin));
    EXPECT_EQ(GxGraphOptimizer::groupsRemoved(), 1);
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
}

TEST_F(GraphOptimizerTest, GroupOverASharedChildBecomesAnInstance) {
    GxAutoPtr<GxGroup> root(new GxGroup), g(new GxGroup), other(new GxGroup);
    GxAutoPtr<GxTriStripSet> shape = makeQuad(0, 0, 1, 1);
    g->appendAttribute(makeTranslation(0, 3, 0).get());
    g->addChild(shape.get());
    other->addChild(shape.get());
    other->addChild(makeQuad(5, 5, 6, 6).get());
    root->addChild(g.get());
    root->addChild(other.get());
    const auto before = worldTriangles(*root);

    optimize(GxGraphOptimizer::RemoveDegenerateGroups, root);
    // The group is kept because removing it would also move the translation onto a shape that
    // other reaches without it.
    EXPECT_EQ(root->child(0), g.get());  // left alone: the shape has two parents

    optimize(GxGraphOptimizer::ReplaceDegenerateGroupsWithInstances, root);
    ASSERT_TRUE(root->child(0)->isOfType(GxInstance::classTypeID()));
    const auto* inst = static_cast<const GxInstance*>(root->child(0));
    EXPECT_EQ(inst->node(), shape.get());
    // The instance carries the group's translation as its single attribute and points at the
    // shared shape.
    EXPECT_EQ(inst->numAttributes(), 1);
    EXPECT_EQ(GxGraphOptimizer::groupsInstanced(), 1);
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
}

TEST_F(GraphOptimizerTest, PropertyKeyOnBothGroupAndChildBlocksTheCollapse) {
    GxAutoPtr<GxGroup> root(new GxGroup), g(new GxGroup);
    GxAutoPtr<GxTriStripSet> shape = makeQuad(0, 0, 1, 1);
    addName(*g, "id", "group");
    addName(*shape, "id", "shape");
    g->addChild(shape.get());
    root->addChild(g.get());
    // Both nodes hold a value under "id", so a collapse would have to drop one; the group is
    // expected to survive.
    optimize(GxGraphOptimizer::RemoveDegenerateGroups, root);
    EXPECT_EQ(root->child(0), g.get());
    EXPECT_EQ(GxGraphOptimizer::groupsRemoved(), 0);
}

TEST_F(GraphOptimizerTest, EmptyBranchesGoButAnEmptyRootStays) {
    GxAutoPtr<GxGroup> root(new GxGroup), branch(new GxGroup), empty(new GxGroup);
    branch->addChild(empty.get());
    root->addChild(branch.get());
    root->addChild(makeQuad(0, 0, 1, 1).get());
    root->addChild(GxAutoPtr<GxGroup>(new GxGroup).get());
    optimize(GxGraphOptimizer::RemoveDegeneratePaths, root);
    ASSERT_EQ(root->numChildren(), 1);
    EXPECT_TRUE(root->child(0)->isOfType(GxShape::classTypeID()));
    // Three paths go: the inner empty group, branch once it has nothing left, and the empty third
    // child of root.
    EXPECT_EQ(GxGraphOptimizer::pathsRemoved(), 3);

    GxAutoPtr<GxNode> lone(new GxGroup);
    GxNode* kept = lone.get();
    // A root with no children is not removed; the handle still holds the same node.
    optimize(GxGraphOptimizer::RemoveDegeneratePaths, lone);
    EXPECT_EQ(lone.get(), kept);
}

TEST_F(GraphOptimizerTest, StackedTransformsMergeIntoOneAndASingleOneStays) {
    GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup), b(new GxGroup);
    a->appendAttribute(makeTranslation(1, 0, 0).get());
    // The material sits between the scaling and the rotation, yet all three transforms are still
    // expected to fold into one.
    a->appendAttribute(GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::scaling(2, 1, 1))).get());
    a->appendAttribute(makeMaterial(0, 1, 0).get());
    a->appendAttribute(
        GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::rotation(GxVec3f(0, 0, 1), 0.5f))).get());
    a->addChild(makeQuad(0, 0, 1, 2).get());
    GxAutoPtr<GxXform> single = makeTranslation(0, 4, 0);
    b->appendAttribute(single.get());
    b->addChild(makeQuad(0, 0, 1, 1).get());
    root->addChild(a.get());
    root->addChild(b.get());
    const auto before = worldTriangles(*root);
    optimize(GxGraphOptimizer::AccumulateXformAttributes, root);
    int xforms = 0;
    for (int i = 0; i < a->numAttributes(); ++i)
        xforms += a->attribute(i)->isOfType(GxXform::classTypeID());
    EXPECT_EQ(xforms, 1);
    EXPECT_EQ(a->numAttributes(), 2);
    ASSERT_EQ(b->numAttributes(), 1);
    EXPECT_EQ(b->attribute(0), single.get());
    // Three transforms on a merge into one; b's single translation is left as the same object.
    EXPECT_EQ(GxGraphOptimizer::xformsMerged(), 3);
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
}

TEST_F(GraphOptimizerTest, ShapesWithEqualMaterialsAreConcatenatedAndRestripped) {
    GxAutoPtr<GxGroup> root(new GxGroup), g(new GxGroup);
    GxAutoPtr<GxMaterial> red = makeMaterial(1, 0, 0), alsoRed = makeMaterial(1, 0, 0);
    GxAutoPtr<GxMaterial> blue = makeMaterial(0, 0, 1);
    // Four quads in a row: two with the red material object, one with an equal copy
    // (a different attribute object, so not merged), one blue.
    GxMaterial* mats[4] = {red.get(), blue.get(), red.get(), alsoRed.get()};
    GxNode* first = nullptr;
    for (int k = 0; k < 4; ++k) {
        GxAutoPtr<GxTriStripSet> q = makeQuad(k, 0, k + 1, 1);
        q->appendAttribute(mats[k]);
        g->addChild(q.get());
        if (k == 0) first = q.get();
    }
    addName(*first, "part", "A");  // kept through the re-strip
    addName(*g->child(2), "part", "B");
    root->addChild(g.get());
    const auto before = worldTriangles(*root);
    optimize(GxGraphOptimizer::ConcatShapesByMaterial, root);
    // Quads 0 and 2 share the red object and merge; quad 3's equal copy and the blue quad stay
    // separate, so four children become three.
    ASSERT_EQ(g->numChildren(), 3);
    EXPECT_EQ(GxGraphOptimizer::shapesMerged(), 1);
    const auto* merged = static_cast<const GxTriStripSet*>(g->child(0));
    EXPECT_NE(merged, first);  // re-stripped into a new shape
    EXPECT_EQ(merged->numTriangles(), 4);
    // Quads at x 0..1 and 2..3 share no edge, so the re-strip yields two strips for four
    // triangles.
    EXPECT_EQ(merged->numPrimitives(), 2);  // the two quads do not touch
    ASSERT_EQ(merged->numAttributes(), 1);
    EXPECT_EQ(merged->attribute(0), red.get());
    GxString part;
    EXPECT_TRUE(merged->stringProp("part", part));
    // Quad 2 was named "B", but the merged shape carries the first shape's value.
    EXPECT_EQ(part, "A");
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
}

TEST_F(GraphOptimizerTest, AllPassesOnAnAssemblyKeepWhatItDraws) {
    GxAutoPtr<GxGroup> root = gxtest::makeAssembly(60, 7);
    // Some clutter: empty groups, a single-child chain, stacked transforms.
    GxAutoPtr<GxGroup> chain(new GxGroup), link(new GxGroup);
    chain->appendAttribute(makeTranslation(0, 0, 9).get());
    chain->appendAttribute(makeTranslation(1, 0, 0).get());
    link->addChild(makeQuad(0, 0, 2, 2).get());
    link->addChild(GxAutoPtr<GxGroup>(new GxGroup).get());
    chain->addChild(link.get());
    root->addChild(chain.get());
    const auto before = worldTriangles(*root);
    optimize(GxGraphOptimizer::AllPasses, root);
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
    EXPECT_GT(GxGraphOptimizer::pathsRemoved(), 0);
    EXPECT_GT(GxGraphOptimizer::groupsRemoved(), 0);
    EXPECT_GT(GxGraphOptimizer::xformsMerged(), 0);
}

TEST_F(GraphOptimizerTest, NullRootIsRefusedAndAnEmptyHandleSucceeds) {
    GxGraphOptimizer go;
    EXPECT_FALSE(go.removeDegenerateGroups(nullptr));
    // A null root fails with code 1 and the text of the failed check as message; an empty handle
    // is accepted as having nothing to do.
    EXPECT_EQ(GxErrorState::last().message, "root != NULL");
    EXPECT_EQ(GxErrorState::last().code, 1u);
    GxAutoPtr<GxNode> none;
    EXPECT_TRUE(go.optimize(GxGraphOptimizer::AllPasses, none));
}

TEST_F(GraphOptimizerTest, FailedAllocationsAreReportedAndLeakNothing) {
    bool succeeded = false;
    // Allocation failures are injected at step 1, 2, 3 and onward; once n passes the number of
    // allocations a full run needs, optimize succeeds and the loop ends.
    for (long n = 1; n < 4000 && !succeeded; ++n) {
        GxAutoPtr<GxGroup> root = gxtest::makeAssembly(12, 5);
        GxAutoPtr<GxNode> handle(root.get());
        GxGraphOptimizer go;
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = go.optimize(GxGraphOptimizer::AllPasses, handle);
        // Injection is switched off right after the call, so the checks and the next iteration's
        // makeAssembly run with normal allocation.
        GxPlatform::failAllocationAfter(0);
        if (ok) {
            succeeded = true;
        } else {
            EXPECT_TRUE(GxErrorState::hasError());
            // Each failed run must leave an error; clearing it keeps the next iteration's check
            // from seeing a stale one.
            GxErrorState::clear();
        }
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
