// The optimizer walk: shared nodes, partitions, level-of-detail choice, replacements.
#include <map>

#include "optimize/GxCrossSectionUtil.h"
#include "optimize/GxGraphOptimizer.h"
#include "optimize/GxOptimizer.h"
#include "optimize/GxQuadFlipper.h"
#include "optimize/GxSpatialHier.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxPartition.h"

namespace {

using gxtest::makeQuad;

// Records the nodes it is handed; replaces `target` by `replacement` when met.
class RecordingOptimizer : public GxTypeDef<RecordingOptimizer, GxOptimizer> {
public:
    // Name, GUID and factory flag that GxTypeDef registers this test type with; the GUID only has
    // to differ from every other registered type's.
    static constexpr const char* kTypeName = "RecordingOptimizer";
    static constexpr const char* kTypeGUID = "{3C6B1F0E-9A51-4E44-8F1B-2B7E5B0F0A01}";
    static constexpr bool kHasFactory = false;

    // How often _optimizeNode was handed each node: tests read 1 for "visited once" and use
    // count() for "visited at all".
    std::map<const GxNode*, int> visits;
    // isOpen() of each GxPartition at the moment it was handed over, in visit order.
    std::vector<bool> partitionOpenWhenSeen;
    // When the handed node equals target, _optimizeNode reports replacement through `out`; with
    // target left null nothing is ever replaced.
    GxNode* target = nullptr;
    GxNode* replacement = nullptr;

protected:
    // Always returns 1, so the walk never stops here; `out` stays null for every node but the
    // target, which keeps the node in place.
    unsigned _optimizeNode(GxNode* node, int, GxNode*& out) override {
        ++visits[node];
        if (node->isOfType(GxPartition::classTypeID()))
            partitionOpenWhenSeen.push_back(static_cast<GxPartition*>(node)->isOpen());
        out = node == target ? replacement : nullptr;
        return 1;
    }
};

class OptimizerTest : public gxtest::SimpLibTest {};

TEST_F(OptimizerTest, SharedNodeIsVisitedOnceThroughItsFirstParent) {
    GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup), b(new GxGroup);
    GxAutoPtr<GxTriStripSet> shared = makeQuad(0, 0, 1, 1);
    a->addChild(shared.get());
    b->addChild(shared.get());
    // Both parents list the shape, so if it were visited per parent the count below would be 2.
    root->addChild(b.get());  // b is met first, but a is the shape's first parent
    root->addChild(a.get());
    RecordingOptimizer opt;
    GxNode* result = nullptr;
    ASSERT_TRUE(opt.apply(*root, result)) << GxErrorState::last().toString();
    EXPECT_EQ(result, root.get());
    EXPECT_EQ(opt.visits[shared.get()], 1);
    // Four nodes are handed over: root, b, a and the shared shape once.
    EXPECT_EQ(opt.workCount(), 4);
}

TEST_F(OptimizerTest, LodRatioPicksTheChildNearestToTheScaledLargestSize) {
    // Levels of 8, 4 and 2 triangles (finest first).
    GxAutoPtr<GxLOD> lod(new GxLOD);
    // Each level is a group of quads, and each quad adds two triangles, which gives the 8, 4 and 2
    // triangles of the comment above.
    GxAutoPtr<GxGroup> levels[3] = {GxAutoPtr<GxGroup>(new GxGroup),
                                    GxAutoPtr<GxGroup>(new GxGroup),
                                    GxAutoPtr<GxGroup>(new GxGroup)};
    const int quads[3] = {4, 2, 1};
    for (int l = 0; l < 3; ++l) {
        for (int q = 0; q < quads[l]; ++q) levels[l]->addChild(makeQuad(q, 0, q + 1, 1).get());
        lod->addChild(levels[l].get());
    }
    const struct {
        float ratio;
        int level;
    } cases[] = {{1.0f, 0}, {0.5f, 1}, {0.3f, 2}, {0.0f, 2}};
    for (const auto& c : cases) {
        RecordingOptimizer opt;
        ASSERT_TRUE(opt.setLodSelectRatio(c.ratio));
        GxNode* result = nullptr;
        ASSERT_TRUE(opt.apply(*lod, result));
        // Only the chosen level may be walked; the other two must not appear in visits at all.
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(opt.visits.count(levels[l].get()), l == c.level ? 1u : 0u)
                << "ratio " << c.ratio << " level " << l;
    }
    // A preferred level wins over the ratio.
    lod->setPreferredChildren(1u << 1);
    RecordingOptimizer opt;
    opt.setLodSelectRatio(0.0f);
    GxNode* result = nullptr;
    ASSERT_TRUE(opt.apply(*lod, result));
    EXPECT_EQ(opt.visits.count(levels[1].get()), 1u);
}

// Passes the int behind `data` through unchanged, so the optimizer receives -5 or 7 with only two
// children to choose from.
unsigned selectOutOfRange(GxOptimizer*, GxLOD*, void* data, int& selected) {
    selected = *static_cast<int*>(data);
    return 1;
}

TEST_F(OptimizerTest, CallbackChoiceIsClampedToTheChildren) {
    GxAutoPtr<GxLOD> lod(new GxLOD);
    GxAutoPtr<GxTriStripSet> fine = makeQuad(0, 0, 1, 1), coarse = makeQuad(0, 0, 2, 2);
    lod->addChild(fine.get());
    lod->addChild(coarse.get());
    // -5 must fall back to the first child (fine) and 7 to the last (coarse).
    for (int pick : {-5, 7}) {
        RecordingOptimizer opt;
        opt.setLodSelectCB(&selectOutOfRange, &pick);
        GxNode* result = nullptr;
        ASSERT_TRUE(opt.apply(*lod, result));
        EXPECT_EQ(opt.visits.count(fine.get()), pick < 0 ? 1u : 0u);
        EXPECT_EQ(opt.visits.count(coarse.get()), pick < 0 ? 0u : 1u);
        // A null callback restores the default with the object's own ratio.
        opt.setLodSelectCB(nullptr, nullptr);
        opt.setLodSelectRatio(0.75f);
        // After a null callback, the default callback's data points at this optimizer's own ratio,
        // so the 0.75 set just before is what it reads.
        EXPECT_EQ(opt.lodSelectCB(), &GxOptimizer::_defaultLodSelectCB);
        EXPECT_FLOAT_EQ(*static_cast<float*>(opt.lodSelectCBData()), 0.75f);
    }
}

TEST_F(OptimizerTest, RejectedRatioKeepsTheOldValue) {
    RecordingOptimizer opt;
    ASSERT_TRUE(opt.setLodSelectRatio(0.25f));
    for (float bad : {-0.1f, 1.5f}) {
        // Cleared first so that last() reports this call's error rather than one left over from
        // earlier.
        GxErrorState::clear();
        EXPECT_FALSE(opt.setLodSelectRatio(bad));
        EXPECT_EQ(GxErrorState::last().message, "ratio >= 0.0 && ratio <= 1.0");
        EXPECT_EQ(GxErrorState::last().code, 1u);
        // The rejected value leaves the ratio set before the loop in place.
        EXPECT_FLOAT_EQ(opt.lodSelectRatio(), 0.25f);
    }
}

TEST_F(OptimizerTest, ACopyPointsAtItsOwnRatio) {
    RecordingOptimizer opt;
    opt.setLodSelectRatio(0.5f);
    // The copy's callback data must point at the copy's ratio; reading 0.5 after the original is
    // set to 1.0 shows that it does not point into `opt`.
    RecordingOptimizer copy(opt);
    EXPECT_FLOAT_EQ(*static_cast<float*>(copy.lodSelectCBData()), 0.5f);
    opt.setLodSelectRatio(1.0f);
    EXPECT_FLOAT_EQ(*static_cast<float*>(copy.lodSelectCBData()), 0.5f);
}

TEST_F(OptimizerTest, ReplacementIsSplicedIntoEveryParentAndWalked) {
    GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup), b(new GxGroup);
    GxAutoPtr<GxGroup> old(new GxGroup);
    old->addChild(makeQuad(0, 0, 1, 1).get());
    a->addChild(old.get());
    b->addChild(old.get());
    root->addChild(a.get());
    root->addChild(b.get());
    GxAutoPtr<GxGroup> fresh(new GxGroup);
    GxAutoPtr<GxTriStripSet> inner = makeQuad(0, 0, 2, 2);
    fresh->addChild(inner.get());
    RecordingOptimizer opt;
    opt.target = old.get();
    opt.replacement = fresh.get();
    GxNode* result = nullptr;
    ASSERT_TRUE(opt.apply(*root, result)) << GxErrorState::last().toString();
    EXPECT_EQ(a->child(0), fresh.get());
    EXPECT_EQ(b->child(0), fresh.get());
    // Both parents let go of the old group, so no parent refers to it any more.
    EXPECT_EQ(old->numParents(), 0);
    EXPECT_EQ(opt.visits[inner.get()], 1);  // the walk went on below the replacement
}

TEST_F(OptimizerTest, ReplacedRootIsHandedBackWithoutAReference) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    RecordingOptimizer opt;
    opt.target = root.get();
    // Created without a GxAutoPtr so its count stays 0; the optimizer must hand it back without
    // adding a reference of its own.
    opt.replacement = new GxGroup;  // a fresh node, count 0
    GxNode* result = nullptr;
    ASSERT_TRUE(opt.apply(*root, result)) << GxErrorState::last().toString();
    ASSERT_EQ(result, opt.replacement);
    EXPECT_EQ(result->refCount(), 0);
    // Takes the first reference so the new group is released when the test ends.
    GxAutoPtr<GxNode> held(result);
    EXPECT_EQ(root->refCount(), 1);  // the caller's own reference is untouched
}

TEST_F(OptimizerTest, ClosedPartitionIsOpenForItsSubtreeOnly) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxPartition> closed(new GxPartition), open(new GxPartition);
    open->open();
    root->addChild(closed.get());
    root->addChild(open.get());
    RecordingOptimizer opt;
    GxNode* result = nullptr;
    ASSERT_TRUE(opt.apply(*root, result));
    // Both partitions report open while they are handed over: the closed one is opened for its own
    // subtree and closed again afterwards.
    EXPECT_EQ(opt.partitionOpenWhenSeen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(closed->isOpen());
    EXPECT_TRUE(open->isOpen());
}

TEST_F(OptimizerTest, CrossSectionUtilityChangesNothingAndHasNoFactory) {
    // Neither type can be created through createInstance.
    EXPECT_EQ(GxCrossSectionUtil::createInstance(), nullptr);
    EXPECT_EQ(GxOptimizer::createInstance(), nullptr);
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxTriStripSet> quad = makeQuad(0, 0, 1, 1);
    root->addChild(quad.get());
    GxCrossSectionUtil util;
    EXPECT_TRUE(util.isOfType(GxOptimizer::classTypeID()));
    GxNode* result = nullptr;
    ASSERT_TRUE(util.apply(*root, result));
    EXPECT_EQ(result, root.get());
    EXPECT_EQ(root->child(0), quad.get());
    // Two nodes are handed over, root and quad, and neither one is replaced.
    EXPECT_EQ(util.workCount(), 2);
}

TEST_F(OptimizerTest, OptimizersAreRegisteredWithTheirParentsAndFactories) {
    const struct {
        const char* name;
        const char* guid;
        const char* parent;
        bool factory;
    } rows[] = {
        {"GxCrossSectionUtil", "{82EE39B3-EF6A-48C4-9A7F-6458E55F527D}", "GxOptimizer", false},
        {"GxOptimizer", "{68E599CF-0247-11D3-A9AC-0060B0A4BC15}", "GxBase", false},
        {"GxQuadFlipper", "{10DD10F6-2AC8-11D1-9B6B-0080C7BB5997}", "GxOptimizer", false},
        {"GxSpatialHier", "{A17C9180-1039-11D2-9218-006097D41DAE}", "GxOptimizer", true},
        {"GxGraphOptimizer", "{0F619F94-7188-11D1-91DE-006097D41DAE}", "GxBase", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row's type is found by GUID, then its name, its parent's name and whether
        // create-by-name produces an object are checked against the row.
        const GxType* t = GxType::findByGUID(GxGUID(r.guid));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name(), r.name);
        ASSERT_NE(t->parent(), nullptr);
        EXPECT_EQ(t->parent()->name(), r.parent);
        GxAutoPtr<GxBase> made = GxAutoPtr<GxBase>::adopt(GxType::create(r.name));
        EXPECT_EQ(static_cast<bool>(made), r.factory);
        if (made) {
            // A created object must be of exactly the registered type, not of some type derived
            // from it.
            EXPECT_TRUE(made->isOfExactType(*t));
        }
    }
}

}  // namespace
