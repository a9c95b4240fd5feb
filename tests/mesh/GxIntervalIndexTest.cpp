// The two one-dimensional interval indexes, GxIntervalHierarchy and GxIntervalSorter,
// offer the same operations; these stories run on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mesh/GxIntervalHierarchy.h"
#include "mesh/GxIntervalSorter.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

// Runs one set of behaviour tests against both interval index classes through a gtest typed suite,
// so each TYPED_TEST body is compiled and run once per type. The fixture's helpers read results
// back by interval id: overlapsOf collects the external ids of intersecting intervals and sorts
// them, and expectRefused checks the class name, method, message and code 5 of the last recorded
// error and then clears it. TearDown turns off allocation-failure injection and clears the error
// state after every test, so leftovers from one test cannot fail the next.
template <class Index>
const char* className();
template <>
const char* className<GxIntervalHierarchy>() {
    return "GxIntvlHier";
}
template <>
const char* className<GxIntervalSorter>() {
    return "GxIntvlSorter";
}

// Sorting makes comparisons against expected lists independent of the order the index reports ids
// in; duplicates are kept, so a double report would still show up.
std::vector<int> sorted(const GxVec<int>& v) {
    std::vector<int> s(v.begin(), v.end());
    std::sort(s.begin(), s.end());
    return s;
}

template <class Index>
class IntervalIndexTest : public ::testing::Test {
protected:
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }

    // A refused query fails the test without stopping it and prints the last error; the returned
    // list holds external ids, not interval ids.
    std::vector<int> overlapsOf(Index& index, int id) {
        GxVec<int> out;
        EXPECT_TRUE(index.getIntersections(id, out)) << GxErrorState::last().toString();
        return sorted(out);
    }

    // This reads only the most recent error and clears it, so it must follow each refused call
    // before the next one is made.
    void expectRefused(const std::string& method, const std::string& message) {
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.className, className<Index>());
        EXPECT_EQ(e.method, method);
        EXPECT_EQ(e.message, message);
        EXPECT_EQ(e.code, 5u);
        GxErrorState::clear();
    }
};

using IndexTypes = ::testing::Types<GxIntervalHierarchy, GxIntervalSorter>;
TYPED_TEST_SUITE(IntervalIndexTest, IndexTypes);

// Overlap is closed at both ends: [0,1] and [1,2] share the point 1 and count, while [1,2] and
// [2.001,3] do not. No interval lists itself. setNewExternalId changes only the id reported for b,
// so a now sees 7 in place of 101.
TYPED_TEST(IntervalIndexTest, TouchingIntervalsOverlapAndNoIntervalReportsItself) {
    TypeParam index;
    int a, b, c, d;
    ASSERT_TRUE(index.add(0.0f, 1.0f, 100, a));
    ASSERT_TRUE(index.add(1.0f, 2.0f, 101, b));  // touches a
    ASSERT_TRUE(index.add(2.001f, 3.0f, 102, c));  // just apart from b
    ASSERT_TRUE(index.add(-5.0f, 10.0f, 103, d));  // covers everything
    EXPECT_EQ(this->overlapsOf(index, a), (std::vector<int>{101, 103}));
    EXPECT_EQ(this->overlapsOf(index, b), (std::vector<int>{100, 103}));
    EXPECT_EQ(this->overlapsOf(index, c), (std::vector<int>{103}));
    EXPECT_EQ(this->overlapsOf(index, d), (std::vector<int>{100, 101, 102}));

    float left = 0, right = 0;
    ASSERT_TRUE(index.getValues(c, left, right));
    EXPECT_EQ(left, 2.001f);
    EXPECT_EQ(right, 3.0f);
    ASSERT_TRUE(index.setNewExternalId(b, 7));
    EXPECT_EQ(this->overlapsOf(index, a), (std::vector<int>{7, 103}));
}

// Deleting ids[1] then ids[2] makes the next add take ids[2] and the one after ids[1], and
// recordCount stays at 4. The reused ids[1] at [0.5,0.6] lies inside ids[0] = [0,1.5], while
// ids[3] = [3,4.5] meets nothing once ids[2] sits at [10,11].
TYPED_TEST(IntervalIndexTest, DeletedIdsAreReusedLastFirst) {
    TypeParam index;
    int ids[4];
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(index.add(float(i), float(i) + 1.5f, i, ids[i]));
    ASSERT_TRUE(index.deleteInterval(ids[1]));
    ASSERT_TRUE(index.deleteInterval(ids[2]));
    int reused = -1;
    ASSERT_TRUE(index.add(10.0f, 11.0f, 50, reused));
    EXPECT_EQ(reused, ids[2]);
    ASSERT_TRUE(index.add(0.5f, 0.6f, 51, reused));
    EXPECT_EQ(reused, ids[1]);
    EXPECT_EQ(index.recordCount(), 4);
    EXPECT_EQ(this->overlapsOf(index, ids[0]), (std::vector<int>{51}));
    EXPECT_EQ(this->overlapsOf(index, ids[3]), (std::vector<int>{}));
}

TYPED_TEST(IntervalIndexTest, PreconditionsAreRefusedWithTheirConditions) {
    TypeParam index;
    int id = -1, spare = -1;
    ASSERT_TRUE(index.add(0.0f, 1.0f, 5, id));
    GxVec<int> out;
    float l, r;
    struct Case {
        const char* what;
        std::function<unsigned()> call;
        const char* method;
        const char* message;
    };
    // The expected message is the failed condition itself, so an equal left and right is refused
    // with the same text as a reversed pair.
    const std::vector<Case> normalMode = {
        {"left = right", [&] { return index.add(2.0f, 2.0f, 1, spare); }, "add",
         "leftValue < rightValue"},
        {"left > right", [&] { return index.add(3.0f, 2.0f, 1, spare); }, "add",
         "leftValue < rightValue"},
        {"update to a point", [&] { return index.update(id, 4.0f, 4.0f); }, "update",
         "newLeftValue < newRightValue"},
        {"delete beyond the records", [&] { return index.deleteInterval(1); }, "delete",
         "(intervalId >= 0) && (intervalId < vIntervalInfo.length())"},
        {"query a negative id", [&] { return index.getIntersections(-1, out); }, "getIntersections",
         "(intervalId >= 0) && (intervalId < vIntervalInfo.length())"},
        {"block add outside a block", [&] { return index.blockAdd(0.0f, 1.0f, 1, spare); },
         "blockAdd", "blockAddFlag"},
        {"block end outside a block", [&] { return index.blockAddEnd(); }, "blockAddEnd",
         "blockAddFlag"},
        {"no expected count", [&] { return index.setExpectedNoOfIntervals(0); },
         "setExpectedNoOfIntervals", "noOfIntervals > 0"},
    };
    for (const Case& c : normalMode) {
        EXPECT_FALSE(c.call()) << c.what;
        this->expectRefused(c.method, c.message);
    }
    // Refused calls must leave no trace: there is still one record, and the refused update to
    // [4,4] left the right end at 1.
    EXPECT_EQ(index.recordCount(), 1);
    EXPECT_TRUE(index.getValues(id, l, r));
    EXPECT_EQ(r, 1.0f) << "the refused update changed nothing";

    // A deleted interval is gone for every operation until its id is reused.
    ASSERT_TRUE(index.deleteInterval(id));
    EXPECT_FALSE(index.deleteInterval(id));
    this->expectRefused("delete", "found");
    EXPECT_FALSE(index.getIntersections(id, out));
    this->expectRefused("getIntersections", "found");
    EXPECT_FALSE(index.update(id, 0.0f, 1.0f));
    this->expectRefused("update", "found");
    // The freed id comes back for the next add. Had the refused second delete pushed it onto the
    // free list again, the add after that would hand out the same id a second time.
    ASSERT_TRUE(index.add(0.0f, 1.0f, 6, spare));
    EXPECT_EQ(spare, id);
    int other = -1;
    ASSERT_TRUE(index.add(0.5f, 2.0f, 7, other));
    EXPECT_NE(other, id) << "a double delete must not put the record on the free list twice";

    // While a block is open, plain add, a second start and reset are refused, and blockAdd still
    // checks left < right. The reset error names its method Reset, with a capital letter.
    ASSERT_TRUE(index.blockAddStart());
    const std::vector<Case> blockMode = {
        {"add inside a block", [&] { return index.add(0.0f, 1.0f, 1, spare); }, "add",
         "!blockAddFlag"},
        {"second block start", [&] { return index.blockAddStart(); }, "blockAddStart",
         "!blockAddFlag"},
        {"block add of a point", [&] { return index.blockAdd(1.0f, 1.0f, 1, spare); }, "blockAdd",
         "leftValue < rightValue"},
        {"reset inside a block", [&] { return index.reset(); }, "Reset", "!blockAddFlag"},
    };
    for (const Case& c : blockMode) {
        EXPECT_FALSE(c.call()) << c.what;
        this->expectRefused(c.method, c.message);
    }
    // Closing the block leaves zero records even though one interval existed before blockAddStart,
    // because every blockAdd inside it was refused.
    EXPECT_TRUE(index.blockAddEnd());
    EXPECT_EQ(index.recordCount(), 0) << "a block starts from empty";
}

// External id -1 is accepted by add but blocks deletion: the delete is refused and the interval
// stays registered, so b still reports it as -1.
TYPED_TEST(IntervalIndexTest, DeletingAnIntervalWithExternalIdMinusOneIsRefusedIntact) {
    TypeParam index;
    int a, b;
    ASSERT_TRUE(index.add(0.0f, 1.0f, -1, a));
    ASSERT_TRUE(index.add(0.5f, 1.5f, 3, b));
    EXPECT_FALSE(index.deleteInterval(a));
    this->expectRefused("IntervalInfoDelete", "pIntervalInfo->externalId != -1");
    EXPECT_EQ(this->overlapsOf(index, b), (std::vector<int>{-1})) << "still registered";
}

// Random adds, deletes and updates of short and long intervals, checked against a brute
// force after every round; the copy made halfway must stay independent of the original.
TYPED_TEST(IntervalIndexTest, MatchesBruteForceUnderRandomEdits) {
    // A fixed seed gives the same edit sequence on every run, so a failure reproduces.
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<float> position(0.0f, 1000.0f);
    std::uniform_real_distribution<float> shortLength(0.01f, 8.0f);
    std::uniform_int_distribution<int> percent(0, 99);
    struct Interval {
        float left, right;
        int externalId;
    };
    std::map<int, Interval> live;  // interval id -> interval
    auto randomInterval = [&](int externalId) {
        const float left = position(rng);
        // About 3 in 100 intervals are 300 long and span many short ones; the rest are 0.01 to 8
        // long.
        const float length = percent(rng) < 3 ? 300.0f : shortLength(rng);
        return Interval{left, left + length, externalId};
    };
    // The brute force uses the same closed test as the index and skips the interval itself. ASSERT
    // stops at the first mismatching interval.
    auto check = [&](TypeParam& index, const std::map<int, Interval>& expected) {
        for (const auto& [id, q] : expected) {
            std::vector<int> want;
            for (const auto& [otherId, o] : expected)
                if (otherId != id && q.left <= o.right && o.left <= q.right)
                    want.push_back(o.externalId);
            std::sort(want.begin(), want.end());
            ASSERT_EQ(this->overlapsOf(index, id), want) << "interval " << id;
        }
    };

    TypeParam index;
    ASSERT_TRUE(index.blockAddStart());
    for (int i = 0; i < 600; ++i) {
        const Interval iv = randomInterval(i);
        int id;
        ASSERT_TRUE(index.blockAdd(iv.left, iv.right, iv.externalId, id));
        live[id] = iv;
    }
    ASSERT_TRUE(index.blockAddEnd());
    check(index, live);

    int nextExternal = 600;
    TypeParam copy;
    std::map<int, Interval> liveAtCopy;
    for (int round = 0; round < 6; ++round) {
        for (int step = 0; step < 400; ++step) {
            const int action = percent(rng);
            // Adds take 35 of 100 draws and every draw while fewer than 50 intervals are live,
            // which keeps the set from emptying. Deletes take 30 and updates 35.
            if (action < 35 || live.size() < 50) {
                const Interval iv = randomInterval(nextExternal++);
                int id;
                ASSERT_TRUE(index.add(iv.left, iv.right, iv.externalId, id));
                // Reused free ids are fine here because deleted entries were erased from live;
                // only a clash with a live id fails.
                ASSERT_EQ(live.count(id), 0u);
                live[id] = iv;
            } else {
                auto it = std::next(
                    live.begin(), std::uniform_int_distribution<int>(0, int(live.size()) - 1)(rng));
                if (action < 65) {
                    ASSERT_TRUE(index.deleteInterval(it->first));
                    live.erase(it);
                } else {
                    // Mostly small moves, as when a mesh changes, sometimes far jumps.
                    Interval moved = randomInterval(it->second.externalId);
                    // Draws 65 to 89 move the interval slightly. Draws 90 to 99 keep
                    // randomInterval's fresh position and length with the same external id.
                    if (action < 90) {
                        // shift lies in -3.99 to 4 and stretch in 0.5 to 1.49. For a 2-long
                        // interval at 10 with shift 1 and stretch 0.5, it becomes [11,12]. The
                        // length never drops below 0.01, so update never sees left >= right.
                        const float shift = shortLength(rng) - 4.0f;
                        const float stretch = 0.5f + percent(rng) / 100.0f;
                        moved.left = it->second.left + shift;
                        moved.right =
                            moved.left +
                            std::max(0.01f, (it->second.right - it->second.left) * stretch);
                    }
                    ASSERT_TRUE(index.update(it->first, moved.left, moved.right))
                        << GxErrorState::last().toString();
                    it->second = moved;
                }
            }
        }
        check(index, live);
        // The copy is taken after round 2 and checked only at the end, after three more rounds of
        // edits to the original, so any state shared between the two shows up as a mismatch.
        if (round == 2) {
            copy = index;
            liveAtCopy = live;
        }
    }
    check(copy, liveAtCopy);
}

}  // namespace
