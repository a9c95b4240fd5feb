// The box overlap index: which boxes it reports, how it recycles ids, what it refuses,
// and how it survives allocation failures; checked against a brute force on random edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/GxBBoxSorter3f.h"
#include "mesh/GxIHNode.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

using Box = std::array<float, 6>;  // min x, y, z, max x, y, z

// Axis-aligned cube whose minimum corner is (x, y, z) and whose side is size.
Box cubeAt(float x, float y, float z, float size = 1.0f) {
    return {x, y, z, x + size, y + size, z + size};
}

// Brute-force reference: boxes overlap unless one lies strictly beyond the other on some axis, so
// touching counts, e.g. [0,1] and [1,2] on x overlap because neither 0 > 2 nor 1 > 1.
bool boxesOverlap(const Box& a, const Box& b) {
    for (int k = 0; k < 3; ++k)
        if (a[k] > b[k + 3] || b[k] > a[k + 3]) return false;
    return true;
}

class BBoxSorterTest : public ::testing::Test {
protected:
    // Fault injection is switched off and the error state cleared even when an assertion stops a
    // test midway, so later tests start unaffected.
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }

    // Returns the new internal id, or -1 after recording a failure that carries the last error
    // text.
    int add(GxBBoxSorter3f& index, const Box& box, int externalId) {
        int id = -1;
        EXPECT_TRUE(index.add(box.data(), externalId, id)) << GxErrorState::last().toString();
        return id;
    }

    // getIntersections reports external ids, not internal ones; they are sorted because the tests
    // here compare sets, not order.
    std::vector<int> overlapsOf(GxBBoxSorter3f& index, int boxId) {
        GxVec<int> out;
        EXPECT_TRUE(index.getIntersections(boxId, out)) << GxErrorState::last().toString();
        std::vector<int> s(out.begin(), out.end());
        std::sort(s.begin(), s.end());
        return s;
    }

    // Precondition refusals carry code 5. The error state is cleared so that the next case cannot
    // pass on a stale error.
    void expectRefused(const char* className, const std::string& method,
                       const std::string& message) {
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.className, className);
        EXPECT_EQ(e.method, method);
        EXPECT_EQ(e.message, message);
        EXPECT_EQ(e.code, 5u);
        GxErrorState::clear();
    }
};

TEST_F(BBoxSorterTest, UnitCubesOverlapWhenTheyShareAPointAndNotWhenApart) {
    struct Case {
        const char* what;
        float dx, dy, dz;
        bool overlap;
    };
    // dx, dy and dz offset the second unit cube. Offsets of exactly 1 make the cubes touch, which
    // counts as overlap; 1.001 leaves a gap of 0.001, e.g. dz = -1.001 puts z in [-1.001, -0.001],
    // below 0.
    const Case cases[] = {
        {"shared face", 1.0f, 0.0f, 0.0f, true},
        {"shared edge", 1.0f, -1.0f, 0.0f, true},
        {"shared corner", -1.0f, 1.0f, 1.0f, true},
        {"half inside", 0.5f, 0.5f, 0.5f, true},
        {"same box", 0.0f, 0.0f, 0.0f, true},
        {"0.001 apart in x", 1.001f, 0.0f, 0.0f, false},
        {"0.001 apart in z", 0.0f, 0.3f, -1.001f, false},
        {"apart on two axes", 1.5f, 1.5f, 0.0f, false},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh index, so the two boxes always get the first ids.
        GxBBoxSorter3f index;
        const int a = add(index, cubeAt(0, 0, 0), 10);
        const int b = add(index, cubeAt(c.dx, c.dy, c.dz), 20);
        // A box never reports itself, only the other box's external id.
        EXPECT_EQ(overlapsOf(index, a), c.overlap ? std::vector<int>{20} : std::vector<int>{})
            << c.what;
        EXPECT_EQ(overlapsOf(index, b), c.overlap ? std::vector<int>{10} : std::vector<int>{})
            << c.what;
    }
}

TEST_F(BBoxSorterTest, DeletedBoxIdIsReusedAndExternalIdsFollowTheRecord) {
    GxBBoxSorter3f index;
    const int a = add(index, cubeAt(0, 0, 0), 100);
    const int b = add(index, cubeAt(0.5f, 0.5f, 0.5f), 101);
    const int c = add(index, cubeAt(0.9f, 0, 0), 102);
    // With b gone, a (x 0..1) still overlaps c (x 0.9..1.9).
    ASSERT_TRUE(index.deleteBBox(b));
    EXPECT_EQ(overlapsOf(index, a), (std::vector<int>{102}));
    // d spans x -0.5..0.5, which overlaps a but not c.
    const int d = add(index, cubeAt(-0.5f, 0, 0), 103);
    EXPECT_EQ(d, b) << "the deleted id comes back";
    // Three records, not four, because d took over the deleted slot.
    EXPECT_EQ(index.recordCount(), 3);
    EXPECT_EQ(overlapsOf(index, a), (std::vector<int>{102, 103}));
    EXPECT_EQ(overlapsOf(index, c), (std::vector<int>{100}));
    // Only the reported id changes: a keeps its internal id, and the queries of the other boxes
    // now return 7.
    ASSERT_TRUE(index.setNewExternalId(a, 7));
    EXPECT_EQ(overlapsOf(index, d), (std::vector<int>{7}));
}

TEST_F(BBoxSorterTest, UpdateMovesABoxAwayFromItsOldNeighbours) {
    GxBBoxSorter3f index;
    ASSERT_TRUE(index.blockAddStart());
    std::vector<int> ids;
    for (int i = 0; i < 40; ++i) {
        // Cube i starts at x = 0.8i, so cubes i and i±1 overlap (0.8 < 1) while cubes 1.6 apart do
        // not. The y offset (i%3)*0.1 keeps the boxes from all sharing one y.
        const Box box = cubeAt(i * 0.8f, (i % 3) * 0.1f, 0);
        int id;
        ASSERT_TRUE(index.blockAdd(box.data(), i, id));
        ids.push_back(id);
    }
    ASSERT_TRUE(index.blockAddEnd());
    EXPECT_EQ(overlapsOf(index, ids[20]), (std::vector<int>{19, 21}));
    const Box far = cubeAt(500, 500, 500);
    // After the move, 19 and 21 each keep only their other neighbour, and 20 has none.
    ASSERT_TRUE(index.update(ids[20], far.data()));
    EXPECT_EQ(overlapsOf(index, ids[19]), (std::vector<int>{18}));
    EXPECT_EQ(overlapsOf(index, ids[21]), (std::vector<int>{22}));
    EXPECT_EQ(overlapsOf(index, ids[20]), (std::vector<int>{}));
    // The new cube at 500.5 overlaps the moved box [500, 501] and sees its external id 20.
    const int neighbour = add(index, cubeAt(500.5f, 500.5f, 500.5f), 99);
    EXPECT_EQ(overlapsOf(index, neighbour), (std::vector<int>{20}));
}

TEST_F(BBoxSorterTest, FlatBoxIsRefusedAndLeavesNothingBehind) {
    GxBBoxSorter3f index;
    // z min equals z max, so the interval on the z axis is empty. The refusal comes from the
    // per-axis hierarchy, and every axis must end with no record, including the x and y axes that
    // would accept the box.
    const Box flatInZ = {0, 0, 2, 1, 1, 2};
    int id = -1;
    EXPECT_FALSE(index.add(flatInZ.data(), 5, id));
    expectRefused("GxIntvlHier", "add", "leftValue < rightValue");
    EXPECT_EQ(index.recordCount(), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(index.hierarchy(k).recordCount(), 0) << "axis " << k;

    const int a = add(index, cubeAt(0, 0, 0.5f), 1);
    // Id 0 shows that the refused add used up no id.
    EXPECT_EQ(a, 0);
    const int b = add(index, cubeAt(0, 0, 0), 2);
    // This box moves far on x but is flat on z. After the refusal a still sees b (external 2), so
    // the x axis was not moved either.
    const Box farAndFlat = {5, 0, 2, 6, 1, 2};
    EXPECT_FALSE(index.update(b, farAndFlat.data()));
    expectRefused("GxIntvlHier", "update", "newLeftValue < newRightValue");
    EXPECT_EQ(overlapsOf(index, a), (std::vector<int>{2})) << "the refused update changed no axis";
}

TEST_F(BBoxSorterTest, PreconditionsAreRefusedWithTheirConditions) {
    GxBBoxSorter3f index;
    const Box box = cubeAt(0, 0, 0);
    const int a = add(index, box, 1);
    // After this delete the records hold ids 0 and 1, so id 2 is out of range and id 1 is a
    // deleted slot.
    const int deleted = add(index, cubeAt(3, 3, 3), 2);
    ASSERT_TRUE(index.deleteBBox(deleted));
    int id = -1;
    GxVec<int> out;
    struct Case {
        const char* what;
        std::function<unsigned()> call;
        const char* method;
        const char* message;
    };
    // The text of the range check that every out-of-range id is refused with.
    const char* badId = "(bboxId >= 0 ) && (bboxId < vBBoxInfo.length())";
    const std::vector<Case> normalMode = {
        {"null box", [&] { return index.add(nullptr, 1, id); }, "add", "pBBox != NULL"},
        {"null update", [&] { return index.update(a, nullptr); }, "update", "pBBox != NULL"},
        {"block add outside a block", [&] { return index.blockAdd(box.data(), 1, id); }, "blockAdd",
         "blockAddFlag"},
        {"block end outside a block", [&] { return index.blockAddEnd(); }, "blockAddEnd",
         "blockAddFlag"},
        {"delete beyond the records", [&] { return index.deleteBBox(2); }, "delete", badId},
        {"update a negative id", [&] { return index.update(-1, box.data()); }, "update", badId},
        {"query beyond the records", [&] { return index.getIntersections(5, out); },
         "getIntersections", badId},
        {"rename beyond the records", [&] { return index.setNewExternalId(2, 3); },
         "setNewExternalId", badId},
        {"delete a deleted box", [&] { return index.deleteBBox(deleted); }, "delete",
         "pBBoxInfo->aIntervalId != NULL"},
        {"query a deleted box", [&] { return index.getIntersections(deleted, out); },
         "getIntersections", "pBBoxInfo->aIntervalId != NULL"},
        {"update a deleted box", [&] { return index.update(deleted, box.data()); }, "update",
         "pBBoxInfo->aIntervalId != NULL"},
        {"no expected count", [&] { return index.setExpectedNoOfBBoxes(0); },
         "setExpectedNoOfBBoxes", "noOfBBoxes > 0"},
    };
    for (const Case& c : normalMode) {
        EXPECT_FALSE(c.call()) << c.what;
        expectRefused("GxBBoxSorter", c.method, c.message);
    }

    // While a block is open, each single-box operation and any restart is refused.
    ASSERT_TRUE(index.blockAddStart());
    const std::vector<Case> blockMode = {
        {"add inside a block", [&] { return index.add(box.data(), 1, id); }, "add",
         "!blockAddFlag"},
        {"second block start", [&] { return index.blockAddStart(); }, "blockAddStart",
         "!blockAddFlag"},
        {"reset inside a block", [&] { return index.reset(); }, "reset", "!blockAddFlag"},
        {"expected count inside a block", [&] { return index.setExpectedNoOfBBoxes(10); },
         "setExpectedNoOfBBoxes", "!blockAddFlag"},
    };
    for (const Case& c : blockMode) {
        EXPECT_FALSE(c.call()) << c.what;
        expectRefused("GxBBoxSorter", c.method, c.message);
    }
    // A box added in the block exists before blockAddEnd but cannot be deleted or queried yet. The
    // query is refused by the hierarchy class, not by the sorter.
    ASSERT_TRUE(index.blockAdd(box.data(), 1, id));
    EXPECT_FALSE(index.deleteBBox(id));
    expectRefused("GxBBoxSorter", "delete", "!blockAddFlag");
    EXPECT_FALSE(index.getIntersections(id, out));
    expectRefused("GxIntvlHier", "getIntersections", "!blockAddFlag");
    ASSERT_TRUE(index.blockAddEnd());
}

// Boxes registered before a block build belong to intervals that the build discards, so
// the build starts the index over: ids restart at 0 and old boxes are gone.
TEST_F(BBoxSorterTest, BlockBuildStartsFromAnEmptyIndex) {
    GxBBoxSorter3f index;
    // Five overlapping boxes go in before the block; recordCount of 2 below shows that they are
    // gone.
    for (int i = 0; i < 5; ++i) add(index, cubeAt(i * 0.5f, 0, 0), i);
    ASSERT_TRUE(index.blockAddStart());
    int first = -1, second = -1;
    const Box a = cubeAt(10, 10, 10), b = cubeAt(10.5f, 10, 10);
    ASSERT_TRUE(index.blockAdd(a.data(), 50, first));
    ASSERT_TRUE(index.blockAdd(b.data(), 51, second));
    ASSERT_TRUE(index.blockAddEnd());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(index.recordCount(), 2);
    EXPECT_EQ(overlapsOf(index, first), (std::vector<int>{51}));
    EXPECT_EQ(overlapsOf(index, second), (std::vector<int>{50}));
}

// Random boxes of triangle-like sizes, a block build, then rounds of adds, deletes and
// small or far updates, each round checked box by box against a brute force. A copy taken
// halfway must keep answering for the boxes it had.
TEST_F(BBoxSorterTest, MatchesBruteForceUnderRandomEdits) {
    // A fixed seed makes every run do the same edits, so a failure repeats.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> coord(0.0f, 20.0f);
    std::uniform_real_distribution<float> size(0.05f, 1.2f);
    std::uniform_int_distribution<int> percent(0, 99);
    auto randomBox = [&] {
        Box b;
        for (int k = 0; k < 3; ++k) {
            b[k] = coord(rng);
            // About 2% of sides are 8 long instead of 0.05 to 1.2, which gives long intervals that
            // overlap many boxes.
            b[k + 3] = b[k] + (percent(rng) < 2 ? 8.0f : size(rng));
        }
        return b;
    };
    struct Entry {
        Box box;
        int externalId;
    };
    // The reference: internal id to box and external id, kept in step with every edit.
    std::map<int, Entry> live;
    // For every live box the expected answer is each other live box that overlaps it, found by
    // comparing all pairs.
    auto check = [&](GxBBoxSorter3f& index, const std::map<int, Entry>& expected) {
        for (const auto& [id, q] : expected) {
            std::vector<int> want;
            for (const auto& [otherId, o] : expected)
                if (otherId != id && boxesOverlap(q.box, o.box)) want.push_back(o.externalId);
            std::sort(want.begin(), want.end());
            ASSERT_EQ(overlapsOf(index, id), want) << "box " << id;
        }
    };

    // The constructor is given the expected number of boxes, 2500, which the block build then
    // fills.
    GxBBoxSorter3f index(2500);
    ASSERT_TRUE(index.blockAddStart());
    for (int i = 0; i < 2500; ++i) {
        const Box b = randomBox();
        int id;
        ASSERT_TRUE(index.blockAdd(b.data(), 1000 + i, id));
        live[id] = {b, 1000 + i};
    }
    ASSERT_TRUE(index.blockAddEnd());
    check(index, live);

    int nextExternal = 5000;
    GxBBoxSorter3f copy;
    std::map<int, Entry> liveAtCopy;
    // Per step: 0-29 adds, 30-59 deletes, 60-89 a small move, 90-99 a move to a fresh random box,
    // i.e. 30/30/30/10 percent.
    for (int round = 0; round < 4; ++round) {
        for (int step = 0; step < 1000; ++step) {
            const int action = percent(rng);
            if (action < 30) {
                const Box b = randomBox();
                const int id = add(index, b, nextExternal);
                // A returned id is never one that is still live; only deleted ids come back.
                ASSERT_EQ(live.count(id), 0u);
                live[id] = {b, nextExternal++};
                continue;
            }
            auto it = std::next(live.begin(),
                                std::uniform_int_distribution<int>(0, int(live.size()) - 1)(rng));
            if (action < 60) {
                ASSERT_TRUE(index.deleteBBox(it->first));
                live.erase(it);
            } else {
                Box moved = randomBox();
                if (action < 90) {  // a small move, as an edge collapse makes
                    moved = it->second.box;
                    for (int k = 0; k < 3; ++k) {
                        // Each bound shifts by between -0.55 and +0.6. The max keeps the upper
                        // bound at least 0.01 above the lower one, so no box becomes flat, since a
                        // flat box is refused.
                        moved[k] += size(rng) - 0.6f;
                        moved[k + 3] = std::max(moved[k + 3] + size(rng) - 0.6f, moved[k] + 0.01f);
                    }
                }
                ASSERT_TRUE(index.update(it->first, moved.data()))
                    << GxErrorState::last().toString();
                it->second.box = moved;
            }
        }
        check(index, live);
        if (round == 1) {
            // The copy is taken after the second round and checked only at the end, after two more
            // rounds of edits to index, so the assignment must not share state with index.
            copy = index;
            liveAtCopy = live;
        }
    }
    check(copy, liveAtCopy);
}

// Each allocation of an add (and of an update) fails in turn: the operation reports code
// 20 and the index answers exactly as before; the sanitizer build checks for leaks.
TEST_F(BBoxSorterTest, FailedAddOrUpdateChangesNothing) {
    // Eight cubes at x = 0.9i. Each overlaps only its neighbours, so box 3 sees 2 and 4.
    auto build = [&](GxBBoxSorter3f& index) {
        for (int i = 0; i < 8; ++i) add(index, cubeAt(i * 0.9f, 0, 0), i);
    };
    // Attempt n makes the n-th allocation fail. n grows until add needs no more allocations and
    // succeeds; ASSERT_LT bounds the loop.
    for (long n = 1;; ++n) {
        GxIHNode::releaseScratch();
        GxBBoxSorter3f index;
        build(index);
        const std::vector<int> before = overlapsOf(index, 3);
        int id = -1;
        // The new box spans x 2.5..3.5, overlapping cubes 2 (1.8..2.8) and 3 (2.7..3.6) but not 4
        // (from 3.6). Box 3 then reports 2, 4 and 42.
        const Box box = cubeAt(2.5f, 0.2f, 0.2f);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        const unsigned added = index.add(box.data(), 42, id);
        GxPlatform::failAllocationAfter(0);
        if (added) {
            EXPECT_EQ(overlapsOf(index, 3), (std::vector<int>{2, 4, 42}));
            break;
        }
        // Code 20 marks an allocation failure, unlike the code 5 of refused preconditions.
        EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n;
        EXPECT_EQ(overlapsOf(index, 3), before);
        EXPECT_EQ(index.recordCount(), 8);
        // Each axis still has exactly the eight records, so no axis kept a partial insertion.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(index.hierarchy(k).recordCount(), 8);
        ASSERT_LT(n, 60);
    }
    int updateFailures = 0;
    for (long n = 1;; ++n) {
        GxIHNode::releaseScratch();
        GxBBoxSorter3f index;
        build(index);
        // x 5..6 overlaps cubes 5 (4.5..5.5) and 6 (5.4..6.4) but not 7 (from 6.3).
        const Box moved = cubeAt(5.0f, 0.5f, 0.5f);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        const unsigned updated = index.update(3, moved.data());
        GxPlatform::failAllocationAfter(0);
        if (updated) {
            EXPECT_EQ(overlapsOf(index, 3), (std::vector<int>{5, 6}));
            break;
        }
        ++updateFailures;
        EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n;
        // After a failed update, box 3 keeps its old neighbours and box 5 does not gain box 3, so
        // no axis moved it.
        EXPECT_EQ(overlapsOf(index, 3), (std::vector<int>{2, 4}));
        EXPECT_EQ(overlapsOf(index, 5), (std::vector<int>{4, 6}));
        ASSERT_LT(n, 60);
    }
    // At least one failure shows that the update does allocate.
    EXPECT_GT(updateFailures, 0);
}

TEST_F(BBoxSorterTest, FailedBlockBuildLeavesTheIndexEmptyAndUsable) {
    int failures = 0;
    for (long n = 1;; ++n) {
        GxIHNode::releaseScratch();
        GxBBoxSorter3f index;
        ASSERT_TRUE(index.blockAddStart());
        for (int i = 0; i < 30; ++i) {
            const Box b = cubeAt(i * 0.9f, 0, 0);
            int id;
            ASSERT_TRUE(index.blockAdd(b.data(), i, id));
        }
        GxPlatform::failAllocationAfter(n);
        const unsigned built = index.blockAddEnd();
        GxPlatform::failAllocationAfter(0);
        // The block closes whether or not the build succeeded.
        EXPECT_FALSE(index.isBlockAddOpen());
        if (built) {
            EXPECT_EQ(overlapsOf(index, 10), (std::vector<int>{9, 11}));
            break;
        }
        ++failures;
        EXPECT_EQ(GxErrorState::last().code, 20u);
        EXPECT_EQ(index.recordCount(), 0);
        // After a failed build the index is empty and usable: the next add gets id 0.
        EXPECT_EQ(add(index, cubeAt(0, 0, 0), 1), 0);
        ASSERT_LT(n, 300);
    }
    EXPECT_GT(failures, 0);
}

// What a mesh does with a fresh index: reserve, block-build eight cubes in a row (each
// overlapping its neighbours), query them, move one, add one. Stops at the first call that
// fails; `answers` gets every query's external ids in the order reported.
bool firstUse(GxBBoxSorter3f& index, std::vector<std::vector<int>>& answers) {
    answers.clear();
    // Answers are stored in the reported order, unsorted, so comparing them with the reference
    // also compares order.
    auto query = [&](int id) {
        GxVec<int> out;
        if (!index.getIntersections(id, out)) return false;
        answers.emplace_back(out.begin(), out.end());
        return true;
    };
    if (!index.setExpectedNoOfBBoxes(8) || !index.blockAddStart()) return false;
    for (int i = 0; i < 8; ++i) {
        const Box b = cubeAt(i * 0.9f, 0, 0);
        int id = -1;
        if (!index.blockAdd(b.data(), 100 + i, id)) return false;
    }
    if (!index.blockAddEnd()) return false;
    for (int id = 0; id < 8; ++id)
        if (!query(id)) return false;
    // Box 3 moves to x 20..21, where the added box (20.5.., y and z shifted by 0.5) overlaps only
    // it.
    const Box moved = cubeAt(20, 0, 0), added = cubeAt(20.5f, 0.5f, 0.5f);
    int id = -1;
    // The && chain stops at the first failing call, as the function's contract requires.
    return index.update(3, moved.data()) && query(3) && index.add(added.data(), 200, id) &&
           query(id) && query(3);
}

// The n-th allocation fails while the index is constructed, or during its first use: the
// failing call reports code 20, and once memory is back the index works as if nothing
// had happened (a failed bucket array of its hash sets used to break every later query).
TEST_F(BBoxSorterTest, AllocationFailureInConstructionOrFirstUseIsReportedAndOutlived) {
    std::vector<std::vector<int>> reference, answers;
    {
        GxBBoxSorter3f index;
        ASSERT_TRUE(firstUse(index, reference)) << GxErrorState::last().toString();
        // Eleven answers: eight from the first queries, then box 3 after the move, the added box,
        // and box 3 again. Query 4 sees cubes 3 and 5 (external 103, 105), and query 9, the added
        // box, sees only the moved box 3.
        ASSERT_EQ(reference.size(), 11u);
        EXPECT_EQ(reference[4], (std::vector<int>{103, 105}));
        EXPECT_EQ(reference[9], (std::vector<int>{103}));
    }
    // 0 selects the default constructor, 8 the one given an expected count.
    for (int expected : {0, 8}) {  // the default constructor and one with an expected count
        auto construct = [&] {
            return expected ? std::make_unique<GxBBoxSorter3f>(expected)
                            : std::make_unique<GxBBoxSorter3f>();
        };
        // The allocation count before and after an unwatched construction gives how many
        // allocations a constructor makes, so each can be failed in turn below.
        const long start = GxPlatform::allocationCount();
        construct();
        const long allocations = GxPlatform::allocationCount() - start;
        ASSERT_GT(allocations, 0);
        // A constructor cannot return a failure, so only the error state reports it. The index
        // must still finish a full first use with answers equal to the reference.
        for (long n = 1; n <= allocations; ++n) {
            GxErrorState::clear();
            GxPlatform::failAllocationAfter(n);
            std::unique_ptr<GxBBoxSorter3f> index = construct();
            GxPlatform::failAllocationAfter(0);
            EXPECT_EQ(GxErrorState::last().code, 20u)
                << "expected " << expected << ", allocation " << n;
            GxErrorState::clear();
            EXPECT_TRUE(firstUse(*index, answers))
                << "allocation " << n << ": " << GxErrorState::last().toString();
            EXPECT_EQ(answers, reference) << "expected " << expected << ", allocation " << n;
        }
    }
    int failures = 0;
    // Here the n-th allocation within first use fails. The same index is then run through first
    // use again, which must give the reference answers.
    for (long n = 1;; ++n) {
        GxIHNode::releaseScratch();
        GxBBoxSorter3f index;
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        const bool used = firstUse(index, answers);
        GxPlatform::failAllocationAfter(0);
        if (used) {
            EXPECT_EQ(answers, reference);
            break;
        }
        ++failures;
        EXPECT_EQ(GxErrorState::last().code, 20u)
            << "allocation " << n << ": " << GxErrorState::last().toString();
        // A failure inside blockAdd leaves the block open. It must be closed, or the blockAddStart
        // of the rerun would be refused.
        if (index.isBlockAddOpen()) {
            EXPECT_TRUE(index.blockAddEnd());
        }
        GxErrorState::clear();
        EXPECT_TRUE(firstUse(index, answers))
            << "allocation " << n << ": " << GxErrorState::last().toString();
        EXPECT_EQ(answers, reference) << "allocation " << n;
        ASSERT_LT(n, 200);
    }
    // More than ten different allocations of first use must have failed, so the loop covered many
    // failure points.
    EXPECT_GT(failures, 10);
}

}  // namespace
