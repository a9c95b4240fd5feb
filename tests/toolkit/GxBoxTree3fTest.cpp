/*
 * Checks the GxBoxTree3f box index against a brute-force overlap scan. BoxTreeModel keeps, beside
 * the tree, each box, whether it is live and its external id, all indexed by the id the tree hands
 * back. expectExact compares each live box's intersection answer with the scan. The tests drive
 * the tree through block and one-by-one adds, small moves and jumps, deletions with id reuse,
 * copying, touching and flat boxes, refused input and block misuse, and allocations forced to fail
 * through GxPlatform. TearDown switches the failure hook off and clears the error state, so one
 * test's failure cannot leak into the next.
 */
#include "toolkit/GxBoxTree3f.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

using Box = std::array<float, 6>;  // min x, y, z, max x, y, z

// Intervals are closed, so boxes that only touch still overlap. For example, x ranges [0, 1] and
// [1, 2] give 0 > 2 false and 1 > 1 false, so the scan goes on to the next axis.
bool boxesOverlap(const Box& a, const Box& b) {
    for (int k = 0; k < 3; ++k)
        if (a[k] > b[k + 3] || b[k] > a[k + 3]) return false;
    return true;
}

// The index beside a plain list of the boxes it should hold, so that every answer can be
// checked against a brute-force scan.
class BoxTreeModel {
public:
    // The index under test; the three vectors below mirror what it should hold.
    GxBoxTree3f tree;
    std::vector<Box> boxes;  // by box id
    // A false entry means the id was deleted or never handed out, so expected() skips it.
    std::vector<bool> live;  // by box id
    std::vector<int> external;  // by box id

    // Grows all three vectors together when the tree hands out a new, higher id. A reused id
    // simply overwrites its old slot. Gap slots start dead with external id -1, so they never
    // reach an expected list.
    void remember(int id, const Box& box, int externalId) {
        if (id >= static_cast<int>(boxes.size())) {
            boxes.resize(id + 1);
            live.resize(id + 1, false);
            external.resize(id + 1, -1);
        }
        boxes[id] = box;
        live[id] = true;
        external[id] = externalId;
    }

    // Skips the query box itself and dead ids, and returns external ids, not tree ids. Because
    // this list is sorted and answer() is not, expectExact requires the tree to report in
    // ascending order.
    std::vector<int> expected(int id) const {
        std::vector<int> out;
        for (int j = 0; j < static_cast<int>(boxes.size()); ++j)
            if (j != id && live[j] && boxesOverlap(boxes[id], boxes[j])) out.push_back(external[j]);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<int> answer(int id) {
        GxVec<int> out;
        // EXPECT rather than ASSERT because gtest's ASSERT can only return from a void function;
        // on failure it prints the recorded error.
        EXPECT_TRUE(tree.getIntersections(id, out)) << GxErrorState::last().toString();
        return std::vector<int>(out.begin(), out.end());
    }

    void expectExact() {
        for (int id = 0; id < static_cast<int>(boxes.size()); ++id)
            if (live[id]) {
                // In this helper, ASSERT returns only from expectExact, at the first box whose
                // answer differs.
                ASSERT_EQ(answer(id), expected(id)) << "box " << id;
            }
    }
};

// Boxes of many sizes in a unit cube, some flat and some sharing a face with another.
Box randomBox(std::mt19937& rng) {
    // Positions lie in [0, 1) and extents in [0, 0.05).
    std::uniform_real_distribution<float> pos(0.0f, 1.0f), size(0.0f, 0.05f);
    Box b;
    for (int k = 0; k < 3; ++k) {
        b[k] = pos(rng);
        // About one axis in seven gets zero extent, giving flat boxes and points. The extra rng()
        // draw shifts every later number, so the box sequence depends on the order of calls.
        b[k + 3] = b[k] + (rng() % 7 == 0 ? 0.0f : size(rng));
    }
    return b;
}

class BoxTreeTest : public ::testing::Test {
protected:
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

TEST_F(BoxTreeTest, AnswersMatchBruteForceThroughAddsMovesAndDeletes) {
    // Both passes reseed with 7, so they build the same 1500 boxes by the two routes.
    for (bool block : {true, false}) {
        SCOPED_TRACE(block ? "block build" : "one by one");
        std::mt19937 rng(7);
        BoxTreeModel m;
        const int n = 1500;
        if (block) {
            // Boxes may only go in through blockAdd between blockAddStart and blockAddEnd.
            ASSERT_TRUE(m.tree.blockAddStart());
        }
        for (int i = 0; i < n; ++i) {
            const Box b = randomBox(rng);
            int id = -1;
            ASSERT_TRUE(block ? m.tree.blockAdd(b.data(), 1000 + i, id)
                              : m.tree.add(b.data(), 1000 + i, id));
            // The tree chooses the id, and the model stores the box under that id.
            m.remember(id, b, 1000 + i);
        }
        if (block) {
            ASSERT_TRUE(m.tree.blockAddEnd());
        }
        m.expectExact();
        // Balanced: far below the n of a list, near log2(n) = 10.5.
        EXPECT_LE(m.tree.height(), 22);

        // Small moves stay in their fat boxes, jumps re-insert; deletions recycle ids.
        std::uniform_real_distribution<float> nudge(-0.004f, 0.004f);
        for (int round = 0; round < 3; ++round) {
            // Visits every third id. Even ids drift by up to 0.004 per axis, and odd ids jump to a
            // fresh random box. For example, id 0 drifts, id 3 jumps and id 6 drifts.
            for (int id = 0; id < n; id += 3) {
                if (!m.live[id]) continue;
                Box b = m.boxes[id];
                if (id % 2 == 0) {
                    for (int k = 0; k < 3; ++k) {
                        const float d = nudge(rng);
                        b[k] += d;
                        b[k + 3] += d;
                    }
                } else {
                    b = randomBox(rng);
                }
                ASSERT_TRUE(m.tree.update(id, b.data()));
                // The model changes only after the tree accepted the update.
                m.boxes[id] = b;
            }
            // Each round deletes about 137 ids (1500 / 11), and the rounds use different residues
            // mod 11. The live check guards ids already gone.
            for (int id = round; id < n; id += 11) {
                if (!m.live[id]) continue;
                ASSERT_TRUE(m.tree.deleteBBox(id));
                m.live[id] = false;
            }
            for (int i = 0; i < 40; ++i) {
                const Box b = randomBox(rng);
                int id = -1;
                ASSERT_TRUE(m.tree.add(b.data(), 5000 + round * 100 + i, id));
                // Deletions outnumber the 40 additions in every round, so a free id always exists
                // below n.
                ASSERT_LT(id, n) << "a deleted id is reused before the records grow";
                m.remember(id, b, 5000 + round * 100 + i);
            }
            m.expectExact();
        }
        EXPECT_LE(m.tree.height(), 22);

        // A copy answers alike and is independent of the original.
        GxBoxTree3f copy(m.tree);
        // Recorded before the deletion, so it is the answer the untouched copy must still give.
        const std::vector<int> before = m.answer(5);
        ASSERT_TRUE(m.tree.deleteBBox(4));
        m.live[4] = false;
        GxVec<int> out;
        ASSERT_TRUE(copy.getIntersections(5, out));
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), before);
        m.expectExact();
    }
}

TEST_F(BoxTreeTest, TouchingAndFlatBoxesOverlapAndTheQueryIsNotReported) {
    BoxTreeModel m;
    const std::vector<Box> boxes = {
        {0, 0, 0, 1, 1, 1},  // 10
        {1, 0, 0, 2, 1, 1},  // 11: shares the face x = 1 with 10
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},  // 12: a point inside 10
        {2.5f, 0, 0, 3, 1, 1},  // 13: apart
        {0, 0, 0, 1, 1, 1},  // 14: equal to 10
    };
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
        int id = -1;
        // On a fresh tree these come back as ids 0 to 4, which the queries below rely on.
        ASSERT_TRUE(m.tree.add(boxes[i].data(), 10 + i, id));
        m.remember(id, boxes[i], 10 + i);
    }
    // Box 11 shares a face, 12 is a point inside, 14 is equal, and 13 is apart. The query box's
    // own id 10 is left out.
    EXPECT_EQ(m.answer(0), (std::vector<int>{11, 12, 14}));
    EXPECT_EQ(m.answer(3), std::vector<int>{});
    m.expectExact();
    // Only the reported number changes: id 1 now answers as 99, which sorts after 14.
    ASSERT_TRUE(m.tree.setNewExternalId(1, 99));
    EXPECT_EQ(m.answer(0), (std::vector<int>{12, 14, 99}));
}

TEST_F(BoxTreeTest, RefusesBadBoxesIdsAndBlockMisuse) {
    GxBoxTree3f tree;
    int id = -1;
    const Box good = {0, 0, 0, 1, 1, 1};
    ASSERT_TRUE(tree.add(good.data(), 1, id));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The three bad boxes have min above max on x, a NaN coordinate and an infinite max.
    const std::vector<Box> bad = {{1, 0, 0, 0, 1, 1}, {0, 0, nan, 1, 1, 1}, {0, 0, 0, inf, 1, 1}};
    GxVec<int> out;
    for (const Box& b : bad) {
        int other = -1;
        EXPECT_FALSE(tree.add(b.data(), 2, other));
        // Code 1 is what every refused box argument reports here.
        EXPECT_EQ(GxErrorState::last().code, 1u);
        EXPECT_FALSE(tree.update(id, b.data()));
        EXPECT_EQ(GxErrorState::last().code, 1u);
    }
    EXPECT_FALSE(tree.add(nullptr, 2, id));
    EXPECT_EQ(tree.recordCount(), 1);
    ASSERT_TRUE(tree.getIntersections(0, out));  // the refused update changed nothing
    // Covers a negative id, id 1 that was refused and never handed out, and id 7 beyond the
    // records; each is refused with code 5.
    for (int badId : {-1, 1, 7}) {
        EXPECT_FALSE(tree.getIntersections(badId, out));
        EXPECT_EQ(GxErrorState::last().code, 5u);
        EXPECT_FALSE(tree.deleteBBox(badId));
    }
    ASSERT_TRUE(tree.deleteBBox(0));
    EXPECT_FALSE(tree.deleteBBox(0)) << "a deleted id is refused until reused";
    // Block calls are refused outside a block.
    EXPECT_FALSE(tree.blockAdd(good.data(), 1, id));
    EXPECT_FALSE(tree.blockAddEnd());
    ASSERT_TRUE(tree.blockAddStart());
    // Blocks do not nest, and add and reset are refused while one is open.
    EXPECT_FALSE(tree.blockAddStart());
    EXPECT_FALSE(tree.add(good.data(), 1, id));
    EXPECT_FALSE(tree.reset());
    ASSERT_TRUE(tree.blockAddEnd());
    // The only box was deleted before the empty block, so the tree is empty.
    EXPECT_EQ(tree.height(), 0);
}

// For n = 1, 2, … the test rebuilds eight boxes and makes the nth allocation of the ninth add
// fail, stopping at the first n that gets through.
TEST_F(BoxTreeTest, FailedAllocationChangesNothing) {
    int failures = 0;
    for (long n = 1;; ++n) {
        BoxTreeModel m;
        for (int i = 0; i < 8; ++i) {
            // Box i spans x from 0.9i to 0.9i + 1, so neighbours overlap. The extra box, x 2.5 to
            // 3.5, meets boxes 2 and 3.
            const Box b = {i * 0.9f, 0, 0, i * 0.9f + 1, 1, 1};
            int id = -1;
            ASSERT_TRUE(m.tree.add(b.data(), i, id));
            m.remember(id, b, i);
        }
        const Box extra = {2.5f, 0.2f, 0.2f, 3.5f, 1.2f, 1.2f};
        int id = -1;
        GxErrorState::clear();
        // Fails the nth allocation from here on; 0 switches the hook off.
        GxPlatform::failAllocationAfter(n);
        const unsigned added = m.tree.add(extra.data(), 42, id);
        GxPlatform::failAllocationAfter(0);
        // A nonzero return means success.
        if (added) {
            m.remember(id, extra, 42);
            m.expectExact();
            break;
        }
        ++failures;
        EXPECT_EQ(GxErrorState::last().code, 20u);
        EXPECT_EQ(m.tree.recordCount(), 8);
        m.expectExact();
        // Bounds the loop if the add never stops failing.
        ASSERT_LT(n, 20);
    }
    EXPECT_GT(failures, 0) << "the ninth box must need room";
}

}  // namespace
