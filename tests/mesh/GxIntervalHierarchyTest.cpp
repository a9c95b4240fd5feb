// The interval tree's shape: when nodes split, where long intervals stay, how extents
// follow deletions and updates, and how allocation failures are survived.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mesh/GxIHNode.h"
#include "mesh/GxIntervalHierarchy.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

std::vector<int> sortedIds(const GxVec<GxIHNode::Entry>& entries) {
    std::vector<int> ids;
    for (const GxIHNode::Entry& e : entries) ids.push_back(e.externalId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> overlapsOf(GxIntervalHierarchy& h, int id) {
    GxVec<int> out;
    EXPECT_TRUE(h.getIntersections(id, out)) << GxErrorState::last().toString();
    std::vector<int> s(out.begin(), out.end());
    std::sort(s.begin(), s.end());
    return s;
}

// Every node's extent covers its own intervals and everything below it; parent links match.
void expectSoundTree(const GxIntervalHierarchy& h, int expectedIntervals) {
    int held = 0;
    std::vector<const GxIHNode*> todo{&h.root()};
    while (!todo.empty()) {
        const GxIHNode* node = todo.back();
        todo.pop_back();
        held += node->entries().length();
        for (const GxIHNode* up = node; up; up = up->parent())
            for (const GxIHNode::Entry& e : node->entries())
                ASSERT_TRUE(up->left() <= e.left && e.right <= up->right());
        for (int c = 0; c < 2; ++c)
            if (const GxIHNode* child = node->child(c)) {
                ASSERT_EQ(child->parent(), node);
                todo.push_back(child);
            }
    }
    EXPECT_EQ(held, expectedIntervals);
}

class IntervalHierarchyTest : public ::testing::Test {
protected:
    void SetUp() override { GxIHNode::releaseScratch(); }
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

TEST_F(IntervalHierarchyTest, NineIntervalsSplitTheRootEightDoNot) {
    for (bool block : {false, true}) {
        GxIntervalHierarchy h;
        if (block) {
            ASSERT_TRUE(h.blockAddStart());
        }
        // Unit intervals in shuffled order; external id = position.
        const int order[9] = {5, 2, 7, 0, 8, 3, 6, 1, 4};
        int id;
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(block ? h.blockAdd(order[i] * 2.0f, order[i] * 2.0f + 1.0f, order[i], id)
                              : h.add(order[i] * 2.0f, order[i] * 2.0f + 1.0f, order[i], id));
        if (!block) {
            EXPECT_FALSE(h.root().hasChildren());
            EXPECT_EQ(h.root().entries().length(), 8);
        }
        ASSERT_TRUE(block ? h.blockAdd(order[8] * 2.0f, order[8] * 2.0f + 1.0f, order[8], id)
                          : h.add(order[8] * 2.0f, order[8] * 2.0f + 1.0f, order[8], id));
        if (block) {
            ASSERT_TRUE(h.blockAddEnd());
        }
        const GxIHNode& root = h.root();
        ASSERT_NE(root.child(0), nullptr) << "block " << block;
        ASSERT_NE(root.child(1), nullptr);
        EXPECT_EQ(root.entries().length(), 0);
        EXPECT_EQ(sortedIds(root.child(0)->entries()), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(sortedIds(root.child(1)->entries()), (std::vector<int>{4, 5, 6, 7, 8}));
        EXPECT_EQ(root.child(0)->right(), 7.0f);
        EXPECT_EQ(root.child(1)->left(), 8.0f);
        EXPECT_EQ(root.left(), 0.0f);
        EXPECT_EQ(root.right(), 17.0f);
    }
}

TEST_F(IntervalHierarchyTest, LongIntervalsStayAtTheNodeShortOnesGoDown) {
    GxIntervalHierarchy h;
    int id;
    ASSERT_TRUE(h.add(0.0f, 100.0f, 99, id));  // the whole extent
    ASSERT_TRUE(h.add(5.0f, 95.0f, 98, id));  // 0.9 of it exactly: not longer, goes down
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(h.add(i * 10.0f, i * 10.0f + 1.0f, i, id));
    const GxIHNode& root = h.root();
    ASSERT_TRUE(root.hasChildren());
    EXPECT_EQ(sortedIds(root.entries()), (std::vector<int>{99}));
    expectSoundTree(h, 9);
}

TEST_F(IntervalHierarchyTest, WithOneChildMissesStartTheOtherChild) {
    GxIntervalHierarchy h;
    int ids[9];
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(h.add(i * 10.0f, i * 10.0f + 1.0f, i, ids[i]));
    // Empty child 0 (ids 0..3): it is pruned, child 1 stays alone.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.deleteInterval(ids[i]));
    ASSERT_EQ(h.root().child(0), nullptr);
    ASSERT_NE(h.root().child(1), nullptr);
    EXPECT_EQ(h.root().left(), 40.0f) << "extents shrink after deletes";
    // Four more: the root list reaches 9 again; those missing child 1 start child 0.
    int id;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.add(-100.0f - i, -99.0f - i, 100 + i, id));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(h.add(45.0f + i, 45.5f + i, 200 + i, id));
    ASSERT_NE(h.root().child(0), nullptr);
    EXPECT_EQ(sortedIds(h.root().child(0)->entries()), (std::vector<int>{100, 101, 102, 103}));
    expectSoundTree(h, 14);
}

// A far move of an interval from the middle of a leaf: the leaf's extent does not change
// when it is taken out, so it is put back from that leaf, and the nodes above must grow.
TEST_F(IntervalHierarchyTest, UpdateFarAwayIsFoundFromItsNewNeighbours) {
    GxIntervalHierarchy h;
    ASSERT_TRUE(h.blockAddStart());
    int ids[64];
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(h.blockAdd(i * 1.0f, i * 1.0f + 3.0f, i, ids[i]));
    ASSERT_TRUE(h.blockAddEnd());
    ASSERT_TRUE(h.update(ids[10], 1000.0f, 1001.0f));
    int neighbour;
    ASSERT_TRUE(h.add(1000.5f, 1002.0f, 500, neighbour));
    EXPECT_EQ(overlapsOf(h, neighbour), (std::vector<int>{10}));
    EXPECT_EQ(overlapsOf(h, ids[10]), (std::vector<int>{500}));
    EXPECT_EQ(overlapsOf(h, ids[11]), (std::vector<int>{8, 9, 12, 13, 14}))
        << "old neighbours no longer see it";
    expectSoundTree(h, 65);
}

// Intervals added in increasing order grow a long chain of nodes: the walks must neither
// recurse nor run out of stack, and the query stack grows in steps of 100.
TEST_F(IntervalHierarchyTest, DeepTreesAreQueriedCopiedAndFreedWithoutRecursion) {
    GxIntervalHierarchy h;
    int id, spanning;
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(h.add(float(i), float(i) + 0.5f, i, id));
    ASSERT_TRUE(h.add(-1.0f, 4000.0f, -7, spanning));
    int depth = 0;
    for (const GxIHNode* n = &h.root(); n; n = n->child(1)) ++depth;
    ASSERT_GT(depth, 200) << "the fixture needs a deep tree";

    EXPECT_EQ(h.stackCapacity(), 0);
    EXPECT_EQ(overlapsOf(h, spanning).size(), 3000u);
    EXPECT_GT(h.stackCapacity(), GxIntervalHierarchy::STACKADDSIZE);
    EXPECT_EQ(h.stackCapacity() % GxIntervalHierarchy::STACKADDSIZE, 0);

    GxIntervalHierarchy copy(h);
    expectSoundTree(copy, 3001);
    EXPECT_EQ(overlapsOf(copy, 1500), (std::vector<int>{-7}));
}

TEST_F(IntervalHierarchyTest, QueryStackAllocationFailuresAreReported) {
    GxIntervalHierarchy h;
    int id, spanning;
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(h.add(float(i), float(i) + 0.5f, i, id));
    ASSERT_TRUE(h.add(-1.0f, 4000.0f, -7, spanning));
    GxVec<int> out;
    ASSERT_TRUE(out.preallocate(4000));  // so the stack is the only allocation of a query

    GxPlatform::failAllocationAfter(1);
    EXPECT_FALSE(h.getIntersections(0, out));
    EXPECT_EQ(GxErrorState::last().className, "GxIntvlHier");
    EXPECT_EQ(GxErrorState::last().method, "getIntersections");
    EXPECT_EQ(GxErrorState::last().message,
              "Allocation failed: apStack = new GxIHNode*[STACKADDSIZE]");
    EXPECT_EQ(GxErrorState::last().code, 20u);

    ASSERT_TRUE(h.getIntersections(0, out));  // a short walk: the first 100 entries suffice
    EXPECT_EQ(h.stackCapacity(), GxIntervalHierarchy::STACKADDSIZE);
    GxPlatform::failAllocationAfter(1);
    EXPECT_FALSE(h.getIntersections(spanning, out));
    EXPECT_EQ(GxErrorState::last().message,
              "Allocation failed: apNewStack = new GxIHNode*[nAllocStack+STACKADDSIZE]");
    EXPECT_EQ(GxErrorState::last().code, 20u);
    EXPECT_EQ(out.length(), 0);

    ASSERT_TRUE(h.getIntersections(spanning, out));
    EXPECT_EQ(out.length(), 3000);
}

// Fails each allocation of the add that splits the root in turn: every failure is
// reported, leaves the eight intervals as they were, and leaks nothing (the sanitizer
// build checks leaks); one of them is the creation of a child.
TEST_F(IntervalHierarchyTest, FailedSplitLeavesTheHierarchyAsItWas) {
    bool childCreationFailed = false;
    for (long n = 1;; ++n) {
        GxIHNode::releaseScratch();
        GxIntervalHierarchy h;
        int ids[9];
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(h.add(i * 2.0f, i * 2.0f + 1.0f, i, ids[i]));
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        const unsigned added = h.add(16.0f, 17.0f, 8, ids[8]);
        GxPlatform::failAllocationAfter(0);
        if (added) {
            expectSoundTree(h, 9);
            break;
        }
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.code, 20u) << "allocation " << n;
        if (e.message == "Allocation failed: apChild[c] = new GxIHNode( this )") {
            childCreationFailed = true;
            EXPECT_EQ(e.className, "GxIHNode");
            EXPECT_EQ(e.method, "add");
        }
        EXPECT_FALSE(h.root().hasChildren());
        EXPECT_EQ(h.recordCount(), 8);
        EXPECT_EQ(h.root().right(), 15.0f);
        EXPECT_EQ(overlapsOf(h, ids[0]), (std::vector<int>{}));
        int again;
        ASSERT_TRUE(h.add(0.5f, 2.5f, 9, again)) << "usable after the failure";
        EXPECT_EQ(again, 8);
        EXPECT_EQ(overlapsOf(h, again), (std::vector<int>{0, 1}));
        ASSERT_LT(n, 50);
    }
    EXPECT_TRUE(childCreationFailed);
}

// The same for update: on failure the interval keeps its old place in every query.
TEST_F(IntervalHierarchyTest, FailedUpdateKeepsTheOldInterval) {
    int failures = 0;
    for (long n = 1;; ++n) {
        GxIHNode::releaseScratch();
        GxIntervalHierarchy h;
        int ids[20];
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(h.add(i * 2.0f, i * 2.0f + 2.5f, i, ids[i]));
        // Move 3 into a crowded place far away, so that its new leaf must split.
        int id;
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(h.add(500.0f + i, 501.0f + i, 100 + i, id));
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        const unsigned updated = h.update(ids[3], 503.2f, 503.4f);
        GxPlatform::failAllocationAfter(0);
        if (updated) {
            EXPECT_EQ(overlapsOf(h, ids[3]), (std::vector<int>{103}));
            break;
        }
        ++failures;
        EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n;
        EXPECT_EQ(overlapsOf(h, ids[3]), (std::vector<int>{2, 4}));
        EXPECT_EQ(overlapsOf(h, ids[2]), (std::vector<int>{1, 3}));
        expectSoundTree(h, 28);
        ASSERT_LT(n, 50);
    }
    EXPECT_GT(failures, 0);
}

TEST_F(IntervalHierarchyTest, FailedBlockBuildLeavesItEmptyAndUsable) {
    int failures = 0;
    for (long n = 1;; ++n) {
        GxIHNode::releaseScratch();
        GxIntervalHierarchy h;
        ASSERT_TRUE(h.blockAddStart());
        int id;
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(h.blockAdd(float(i), i + 2.0f, i, id));
        GxPlatform::failAllocationAfter(n);
        const unsigned built = h.blockAddEnd();
        GxPlatform::failAllocationAfter(0);
        EXPECT_FALSE(h.isBlockAddOpen());
        if (built) {
            expectSoundTree(h, 100);
            EXPECT_EQ(overlapsOf(h, 50), (std::vector<int>{48, 49, 51, 52}));
            break;
        }
        ++failures;
        EXPECT_EQ(GxErrorState::last().code, 20u);
        EXPECT_EQ(h.recordCount(), 0);
        EXPECT_FALSE(h.root().hasChildren());
        ASSERT_TRUE(h.add(0.0f, 1.0f, 1, id));
        ASSERT_LT(n, 400);
    }
    EXPECT_GT(failures, 0);
}

TEST_F(IntervalHierarchyTest, NodeRefusesAnEmptyInsertion) {
    GxIHNode node;
    GxVec<int> none;
    GxVec<GxIHIntervalInfo> records;
    EXPECT_FALSE(node.add(none, records));
    EXPECT_EQ(GxErrorState::last().className, "GxIHNode");
    EXPECT_EQ(GxErrorState::last().message, "vNewIntervalIndex.length() > 0");
}

}  // namespace
