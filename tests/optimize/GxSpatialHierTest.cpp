// Spatial regrouping: which nodes move, where they go, and that the model looks the same.
#include "optimize/GxOptimizeTestGraph.h"
#include "optimize/GxSpatialHier.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxXform.h"

namespace {

using gxtest::makeBoxShape;
using gxtest::worldTriangles;

class SpatialHierTest : public gxtest::SimpLibTest {
protected:
    // The root must come back as the result: regrouping rearranges nodes under it instead of
    // replacing it.
    void regroup(GxNode& root) {
        GxSpatialHier hier;
        GxNode* result = nullptr;
        ASSERT_TRUE(hier.apply(root, result)) << GxErrorState::last().toString();
        EXPECT_EQ(result, &root);
    }
};

// Counts levels of non-shape nodes only: a group holding just shapes has depth 1.
int depthOf(const GxNode& n) {
    int d = 0;
    for (int i = 0; i < n.numChildren(); ++i)
        if (!(n.child(i)->flags() & GxNode::ShapeFlag)) d = std::max(d, depthOf(*n.child(i)));
    return d + 1;
}

// Counts nodes of exactly GxGroup type, the root included, so LmPartNode and other types derived
// from it are left out.
int countGroups(const GxNode& n) {
    int c = n.isOfExactType(GxGroup::classTypeID());
    for (int i = 0; i < n.numChildren(); ++i) c += countGroups(*n.child(i));
    return c;
}

TEST_F(SpatialHierTest, RootThatIsNotAGroupIsReturnedAsItIs) {
    GxAutoPtr<GxTriStripSet> box = makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    GxSpatialHier hier;
    GxNode* result = nullptr;
    ASSERT_TRUE(hier.apply(*box, result));
    EXPECT_EQ(result, box.get());
    // A root that is not a group has no subjects collected.
    EXPECT_EQ(hier.lastSubjectCount(), 0);
}

TEST_F(SpatialHierTest, EightSubjectsComeBackAsTheRootsChildrenInCollectionOrder) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    std::vector<GxNode*> shapes;
    for (int k = 0; k < 8; ++k) {
        GxAutoPtr<GxGroup> holder(new GxGroup);  // untransformed: no GxXform is added
        GxAutoPtr<GxTriStripSet> s = makeBoxShape(GxBox3f(k, 0, 0, k + 1, 1, 1));
        holder->addChild(s.get());
        root->addChild(holder.get());
        shapes.push_back(s.get());
    }
    regroup(*root);
    ASSERT_EQ(root->numChildren(), 8);
    for (int k = 0; k < 8; ++k) {
        // The holder groups carry no attributes; the shapes take their places under the root in
        // the order they were collected, with no GxXform added.
        EXPECT_EQ(root->child(k), shapes[k]);
        EXPECT_EQ(root->child(k)->numAttributes(), 0);
    }
}

TEST_F(SpatialHierTest, NineIdenticalBoxesAllStayUnderTheRoot) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    for (int k = 0; k < 9; ++k) root->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    regroup(*root);
    EXPECT_EQ(root->numChildren(), 9);
    // Nine boxes with the same bounds, and not one new group made for them.
    EXPECT_EQ(countGroups(*root), 1);
}

TEST_F(SpatialHierTest, WideStraddlerStaysAtItsLevelAndSmallOnesAreSplit) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    for (int k = 0; k < 64; ++k)
        root->addChild(makeBoxShape(GxBox3f(k, 0, 0, k + 0.5f, 0.5f, 0.5f)).get());
    // Spans 48 of the 63.5 units along x (76 %), across the middle.
    GxAutoPtr<GxTriStripSet> wide = makeBoxShape(GxBox3f(8, 1, 0, 56, 1.5f, 0.5f));
    root->addChild(wide.get());
    const auto before = worldTriangles(*root);
    regroup(*root);
    EXPECT_EQ(wide->parent(0), root.get());
    EXPECT_LE(root->numChildren(), 9);
    EXPECT_GT(countGroups(*root), 1);
    // Rearranging must leave every triangle where it was drawn, with its normal and colour.
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
}

TEST_F(SpatialHierTest, PartsInsidePartsMoveWithTheirEnclosingPart) {
    GxAutoPtr<GxGroup> root = gxtest::makeAssembly(20, 5);
    GxAutoPtr<LmPartNode> outer(new LmPartNode), inner(new LmPartNode);
    inner->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    outer->addChild(inner.get());
    // The nested parts are placed under the second sub-assembly of the generated assembly.
    static_cast<GxGroup*>(root->child(1))->addChild(outer.get());
    regroup(*root);
    EXPECT_EQ(inner->numParents(), 1);
    // The inner part stays under the outer part instead of being collected on its own.
    EXPECT_EQ(inner->parent(0), outer.get());
    ASSERT_EQ(outer->numParents(), 1);
    EXPECT_NE(outer->parent(0), nullptr);
}

TEST_F(SpatialHierTest, TransformedSubjectsGetOneXformInFrontAndTheModelLooksTheSame) {
    // 300 parts in sub-assemblies of 12 gives 25 sub-assemblies, each turned and moved.
    GxAutoPtr<GxGroup> root = gxtest::makeAssembly(300, 12);
    root->appendAttribute(gxtest::makeTranslation(0, 0, 5).get());  // still applies afterwards
    const auto before = worldTriangles(*root);
    GxSpatialHier hier;
    GxNode* result = nullptr;
    ASSERT_TRUE(hier.apply(*root, result)) << GxErrorState::last().toString();
    EXPECT_EQ(hier.lastSubjectCount(), 300);
    EXPECT_GT(hier.lastGroupCount(), 0);
    EXPECT_GT(depthOf(*root), 2);
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
    // A moved part: the sub-assembly's placement first, then its own translation.
    std::vector<const GxNode*> stack = {root.get()};
    int parts = 0;
    // Depth-first walk that stops at each part, so it reaches the 300 generated parts and none
    // below them.
    while (!stack.empty()) {
        const GxNode* n = stack.back();
        stack.pop_back();
        if (n->isOfType(LmPartNode::classTypeID())) {
            ++parts;
            ASSERT_GE(n->numAttributes(), 2);
            // A part's first attribute must be the placement it inherited, ahead of its own
            // translation.
            EXPECT_TRUE(n->attribute(0)->isOfType(GxXform::classTypeID()));
            continue;
        }
        for (int i = 0; i < n->numChildren(); ++i) stack.push_back(n->child(i));
    }
    EXPECT_EQ(parts, 300);
}

TEST_F(SpatialHierTest, SharedAndFlaggedSubjectsAreWrappedPerOccurrence) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxTriStripSet> shared = makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    GxAutoPtr<GxTriStripSet> flagged = makeBoxShape(GxBox3f(0, 2, 0, 1, 3, 1));
    GxAutoPtr<GxTriStripSet> inSharedGroup = makeBoxShape(GxBox3f(0, 4, 0, 1, 5, 1));
    flagged->setFlags(GxNode::WrapFlag);
    {
        GxAutoPtr<GxGroup> left(new GxGroup), right(new GxGroup), sub(new GxGroup);
        sub->appendAttribute(gxtest::makeTranslation(0, 0, 2).get());
        sub->addChild(inSharedGroup.get());
        left->addChild(sub.get());
        right->addChild(sub.get());
        left->appendAttribute(gxtest::makeTranslation(-5, 0, 0).get());
        right->appendAttribute(gxtest::makeTranslation(5, 0, 0).get());
        left->addChild(shared.get());
        right->addChild(shared.get());
        right->addChild(flagged.get());
        root->addChild(left.get());
        root->addChild(right.get());
    }
    const auto before = worldTriangles(*root);
    regroup(*root);
    EXPECT_TRUE(gxtest::sameTriangles(before, worldTriangles(*root), gxtest::sameLook()));
    // Left and right place the shared box at -5 and +5; both placements survive and the shape
    // takes no attribute, so wrappers carry them instead.
    EXPECT_EQ(shared->numParents(), 2);
    EXPECT_EQ(shared->numAttributes(), 0);
    EXPECT_EQ(inSharedGroup->numParents(), 2);
    EXPECT_EQ(inSharedGroup->numAttributes(), 0);
    ASSERT_EQ(flagged->numParents(), 1);
    // The WrapFlag box has a single parent, and the root is not that parent.
    EXPECT_NE(flagged->parent(0), root.get());
}

TEST_F(SpatialHierTest, FailedAllocationsAreReportedAndLeakNothing) {
    bool succeeded = false;
    // The n-th allocation fails, with n rising until one run succeeds; each failing run must
    // report an error, which is cleared before the next run.
    for (long n = 1; n < 2000 && !succeeded; ++n) {
        GxAutoPtr<GxGroup> root = gxtest::makeAssembly(20, 3);
        GxSpatialHier hier;
        GxNode* result = nullptr;
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = hier.apply(*root, result);
        GxPlatform::failAllocationAfter(0);
        if (ok) {
            succeeded = true;
            // A successful run collects every one of the 20 generated parts.
            EXPECT_EQ(hier.lastSubjectCount(), 20);
        } else {
            EXPECT_TRUE(GxErrorState::hasError());
            GxErrorState::clear();
        }
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
