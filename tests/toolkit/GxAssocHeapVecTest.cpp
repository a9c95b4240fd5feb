// The keyed min-heap: order and key maps against a simple model under random operations,
// tie order, growth, copies, and the check lines printed on misuse.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "toolkit/GxAssocHeapVec.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

struct Pinch {
    int id = 0;
    float value = 0.0f;
};
using PinchHeap = GxAssocHeapVec<Pinch, GxHeapValueLess>;

// A record whose operator< holds for a greater or equal key: the heap yields the largest first.
struct LargestFirst {
    int key = 0;
    // Because this returns true for equal keys as well as greater ones, 9 < 7 holds, so 9 ranks as
    // the smaller record and is yielded first; two records with equal keys each count as less than
    // the other.
    bool operator<(const LargestFirst& o) const { return key >= o.key; }
};

// Checks both maps and the heap property over every position.
void expectConsistent(const PinchHeap& heap, const std::map<int, float>& model) {
    // The counts must agree first, so that positions 0 to count-1 cover exactly the model's keys.
    ASSERT_EQ(heap.count(), static_cast<int>(model.size()));
    for (int i = 0; i < heap.count(); ++i) {
        const int key = heap.keyAt(i);
        // Round trip through both maps: the key stored at position i must map back to position i.
        ASSERT_EQ(heap.heapIndexOf(key), i);
        ASSERT_EQ(heap.at(i).id, key);
        ASSERT_EQ(heap.at(i).value, model.at(key));
        if (i > 0) {
            // The parent of position i is (i - 1) / 2, so positions 5 and 6 both compare against
            // position 2; only values are compared, and equal values pass.
            ASSERT_LE(heap.at((i - 1) / 2).value, heap.at(i).value) << "position " << i;
        }
    }
    // The reverse direction catches a key the model holds but the heap has lost.
    for (const auto& [key, value] : model) {
        ASSERT_TRUE(heap.contains(key));
        ASSERT_EQ(heap.find(key)->value, value);
    }
}

TEST(GxAssocHeapVecTest, RandomOperationsMatchAMultisetModel) {
    constexpr int kKeys = 64;
    // A fixed seed replays the same sequence of operations each run, so a failing step number can
    // be reproduced.
    std::mt19937 rng(12345);
    PinchHeap heap;
    ASSERT_TRUE(heap.init(kKeys));
    std::map<int, float> model;
    // A multiset keeps duplicate values, and its first element is the minimum the heap must yield.
    // Removal goes through find so that only one copy of a repeated value is erased.
    std::multiset<float> values;
    // Few distinct values so that ties are common.
    auto randomValue = [&] { return static_cast<float>(rng() % 16) * 0.5f; };

    for (int step = 0; step < 4000; ++step) {
        const int key = static_cast<int>(rng() % kKeys);
        const bool held = model.count(key) != 0;
        // Hints, for held, absent and out-of-map keys alike, change nothing.
        heap.prefetchNeighbourhood(key);
        heap.prefetchNeighbourhood(kKeys + key);
        heap.prefetchNeighbourhood(-1);
        // Cases 0 and 1 insert or re-rank, so about half of the steps grow or change the heap, a
        // quarter remove and a quarter pop.
        switch (rng() % 4) {
            case 0:
            case 1:
                if (!held) {
                    const float v = randomValue();
                    ASSERT_TRUE(heap.insert({key, v}, key));
                    model[key] = v;
                    values.insert(v);
                } else {
                    const float v = randomValue();
                    heap.set(key, {key, v});
                    // The old value leaves the multiset before the new one enters, so the multiset
                    // tracks exactly the values the heap holds.
                    values.erase(values.find(model[key]));
                    model[key] = v;
                    values.insert(v);
                }
                break;
            case 2:
                if (held) {
                    heap.remove(key);
                    values.erase(values.find(model[key]));
                    model.erase(key);
                }
                break;
            default:
                if (!model.empty()) {
                    // The key is read before the pop, which removes it. With ties, any key holding
                    // the minimum may be on top, so the check compares its value with the minimum
                    // rather than naming a key.
                    const int topKey = heap.topKey();
                    EXPECT_EQ(heap.top().value, *values.begin());
                    EXPECT_EQ(model.at(topKey), *values.begin());
                    heap.pop();
                    EXPECT_FALSE(heap.contains(topKey));
                    values.erase(values.begin());
                    model.erase(topKey);
                }
        }
        // expectConsistent uses ASSERT, which returns only from the helper;
        // ASSERT_NO_FATAL_FAILURE stops the loop here as well.
        ASSERT_NO_FATAL_FAILURE(expectConsistent(heap, model)) << "after step " << step;
    }
    // Draining yields the values in ascending order.
    for (float expected : values) {
        ASSERT_EQ(heap.top().value, expected);
        heap.pop();
    }
    EXPECT_EQ(heap.count(), 0);
}

TEST(GxAssocHeapVecTest, EqualValuesKeepTheirRelativeOrder) {
    PinchHeap heap;
    heap.init(8);
    heap.insert({0, 2.0f}, 0);
    for (int key = 1; key < 8; ++key) heap.insert({key, 1.0f}, key);
    // Each record rises only past the one larger value (key 0) and stops below its equals.
    std::vector<int> layout;
    for (int i = 0; i < heap.count(); ++i) layout.push_back(heap.keyAt(i));
    // Traced: key 1 swaps above key 0 (1.0 < 2.0); keys 2, 4, 5 and 6 stop under an equal parent;
    // key 3 swaps with key 0 at position 1 and stops under key 1; key 7 lands at position 7, swaps
    // with key 0 at position 3 and stops under key 3.
    EXPECT_EQ(layout, (std::vector<int>{1, 3, 2, 7, 4, 5, 6, 0}));
    // Setting an equal value does not move a record either.
    heap.set(6, {6, 1.0f});
    // Position 6 has no children among eight records, and its parent at position 2 holds an equal
    // value, so the record stays put.
    EXPECT_EQ(heap.keyAt(6), 6);
}

TEST(GxAssocHeapVecTest, BulkFillLaysOutTheHeapAsInsertsInKeyOrder) {
    std::mt19937 rng(7);
    // The sizes include 1 and sizes that are not powers of two, so the last level of the heap is
    // partly filled.
    for (int n : {1, 2, 7, 64, 301}) {
        SCOPED_TRACE(n);
        std::vector<float> values(static_cast<std::size_t>(n));
        // Few distinct values, so that the tie rule shapes the layout.
        for (float& v : values) v = static_cast<float>(rng() % 5);
        PinchHeap inserted;
        // This heap gets no init, so the map grows through the inserts.
        for (int key = 0; key < n; ++key)
            ASSERT_TRUE(inserted.insert({key, values[static_cast<std::size_t>(key)]}, key));
        PinchHeap filled;
        // Every record starts with the placeholder 99. The real values are then written in place
        // through unorderedRecord, and settle must restore heap order, matching the layout that
        // inserting keys 0 to n-1 one by one gives, ties included.
        ASSERT_TRUE(filled.fillKeyOrder(n, [](int key) { return Pinch{key, 99.0f}; }));
        for (int key = 0; key < n; ++key)
            filled.unorderedRecord(key).value = values[static_cast<std::size_t>(key)];
        filled.settle();
        std::map<int, float> model;
        for (int key = 0; key < n; ++key) model[key] = values[static_cast<std::size_t>(key)];
        expectConsistent(filled, model);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(filled.keyAt(i), inserted.keyAt(i)) << "position " << i;
    }
}

// Keys derived from the records: the heap stores no key beside them and refuses a record
// that does not carry the key it is given.
struct PinchKeyOf {
    int operator()(const Pinch& p) const { return p.id; }
};

TEST(GxAssocHeapVecTest, DerivedKeysFollowTheRecords) {
    // With PinchKeyOf the key comes from the record's id, so every record passed in must carry the
    // key it is inserted or set under.
    GxAssocHeapVec<Pinch, GxHeapValueLess, PinchKeyOf> heap;
    for (int key = 0; key < 6; ++key)
        ASSERT_TRUE(heap.insert({key, static_cast<float>(6 - key)}, key));
    heap.set(2, {2, -1.0f});
    heap.remove(5);
    EXPECT_EQ(heap.topKey(), 2);
    EXPECT_FALSE(heap.contains(5));
    for (int i = 0; i < heap.count(); ++i) EXPECT_EQ(heap.heapIndexOf(heap.at(i).id), i);

    testing::internal::CaptureStdout();
    // Record id 3 under key 9 is refused. The set that follows, record id 4 under key 1, is
    // refused as well, so key 1 keeps its value 5 and key 2 stays on top.
    EXPECT_FALSE(heap.insert({3, 0.0f}, 9));
    heap.set(1, {4, -5.0f});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Assertion failed: (carries(record, key))"), std::string::npos) << out;
    EXPECT_FALSE(heap.contains(9));
    EXPECT_EQ(heap.find(1)->value, 5.0f);
    EXPECT_EQ(heap.topKey(), 2);
}

TEST(GxAssocHeapVecTest, KeyDataStaysWithItsKeyThroughMovesGrowthAndCopies) {
    // The fourth argument gives each key a float of its own, reached through keyData.
    GxAssocHeapVec<Pinch, GxHeapValueLess, PinchKeyOf, float> heap;
    ASSERT_TRUE(heap.init(4));
    for (int key = 0; key < 4; ++key) EXPECT_EQ(heap.keyData(key), 0.0f);
    // Inserting 40 keys into a map initialised for 4 forces the key map to grow while data is
    // being written.
    for (int key = 0; key < 40; ++key) {
        ASSERT_TRUE(heap.insert({key, static_cast<float>(40 - key)}, key));
        heap.keyData(key) = 100.0f + static_cast<float>(key);
    }
    // Re-ranks, removals and the map's growth move positions, never the data.
    for (int key = 0; key < 40; key += 3) heap.set(key, {key, -static_cast<float>(key)});
    for (int key = 1; key < 40; key += 5) heap.remove(key);
    heap.pop();
    ASSERT_TRUE(heap.insert({1000, 0.5f}, 1000));
    // Key 999 lies in the region the map grew into for key 1000 and was never written, so it reads
    // as zero.
    EXPECT_EQ(heap.keyData(999), 0.0f);
    decltype(heap) copy;
    ASSERT_TRUE(copy.copyFrom(heap));
    for (int key = 0; key < 40; ++key) {
        EXPECT_EQ(heap.keyData(key), 100.0f + static_cast<float>(key)) << key;
        EXPECT_EQ(copy.keyData(key), heap.keyData(key)) << key;
    }
    for (int i = 0; i < heap.count(); ++i) EXPECT_EQ(heap.heapIndexOf(heap.at(i).id), i);
}

TEST(GxAssocHeapVecTest, OrderingFollowsTheRecordsOperatorLess) {
    // Plain ints are ranked by their own operator<, and LargestFirst by its inverted one; keys 0
    // to 4 name the slots.
    GxAssocHeapVec<int> ints;
    GxAssocHeapVec<LargestFirst> largest;
    const int keys[] = {5, 3, 9, 1, 7};
    for (int i = 0; i < 5; ++i) {
        ints.insert(keys[i], i);
        largest.insert({keys[i]}, i);
    }
    std::vector<int> ascending, descending;
    // Both heaps hold the same five records, so the emptiness of one bounds the pops of both.
    while (!ints.isEmpty()) {
        ascending.push_back(ints.top());
        ints.pop();
        descending.push_back(largest.top().key);
        largest.pop();
    }
    EXPECT_EQ(ascending, (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(descending, (std::vector<int>{9, 7, 5, 3, 1}));
}

TEST(GxAssocHeapVecTest, HeapGrowsToEightThenDoubles) {
    PinchHeap heap;
    // No storage exists before the first insert; the first insert allocates 8 slots and the ninth
    // doubles them to 16.
    EXPECT_EQ(heap.heapCapacity(), 0);
    heap.insert({0, 0.0f}, 0);
    EXPECT_EQ(heap.heapCapacity(), 8);
    for (int key = 1; key < 9; ++key) heap.insert({key, 0.0f}, key);
    EXPECT_EQ(heap.heapCapacity(), 16);
    // Keys beyond the map make it grow; init never drops a held key.
    EXPECT_GE(heap.keyMapLength(), 9);
    ASSERT_TRUE(heap.insert({100, -1.0f}, 100));
    EXPECT_EQ(heap.topKey(), 100);
    ASSERT_TRUE(heap.init(20));
    EXPECT_TRUE(heap.contains(100));
}

TEST(GxAssocHeapVecTest, InsertOfAHeldKeyReplacesItsRecord) {
    PinchHeap heap;
    heap.insert({0, 5.0f}, 0);
    heap.insert({1, 6.0f}, 1);
    // A second insert under held key 1 replaces its record (6.0 becomes 4.0) instead of adding
    // one, so the count stays 2 and key 1 rises to the top.
    heap.insert({1, 4.0f}, 1);
    EXPECT_EQ(heap.count(), 2);
    EXPECT_EQ(heap.topKey(), 1);
}

TEST(GxAssocHeapVecTest, CopyIsIndependentOfTheOriginal) {
    PinchHeap original;
    for (int key = 0; key < 6; ++key) original.insert({key, static_cast<float>(6 - key)}, key);
    PinchHeap copy;
    // The copy is taken before the original changes, so the original's removal of key 5 and
    // re-rank of key 0 must not show in it.
    ASSERT_TRUE(copy.copyFrom(original));
    original.remove(5);
    original.set(0, {0, -1.0f});
    // The copy follows its own swaps (a copied callback would update the original's maps).
    copy.set(3, {3, -2.0f});
    EXPECT_EQ(copy.count(), 6);
    EXPECT_EQ(copy.topKey(), 3);
    EXPECT_TRUE(copy.contains(5));
    EXPECT_EQ(original.topKey(), 0);
    // Key k holds 6 - k, except key 3, which the copy re-ranked to -2.
    std::map<int, float> model{{0, 6}, {1, 5}, {2, 4}, {3, -2}, {4, 2}, {5, 1}};
    expectConsistent(copy, model);
}

TEST(GxAssocHeapVecTest, FailedGrowthLeavesTheHeapAsItWas) {
    // A key beyond the map makes the key map and the position map grow.
    auto makeHeap = [](PinchHeap& heap) {
        heap.init(4);
        heap.insert({0, 1.0f}, 0);
    };
    PinchHeap probe;
    makeHeap(probe);
    // Counts the allocations that inserting key 50, which lies beyond a map of length 4, takes
    // when nothing fails.
    const long before = GxPlatform::allocationCount();
    ASSERT_TRUE(probe.insert({50, 0.0f}, 50));
    const long allocations = GxPlatform::allocationCount() - before;
    ASSERT_GT(allocations, 0);

    // n runs over every allocation count seen in the probe. Each round builds a fresh heap, arms
    // failAllocationAfter(n) only around the insert and resets it to 0 before the checks and the
    // retry.
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        PinchHeap heap;
        makeHeap(heap);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        EXPECT_FALSE(heap.insert({50, 0.0f}, 50));
        GxPlatform::failAllocationAfter(0);
        // A refused insert must leave code 20 in the error state, which was cleared before the
        // attempt.
        EXPECT_EQ(GxErrorState::last().code, 20u);
        expectConsistent(heap, {{0, 1.0f}});
        EXPECT_FALSE(heap.contains(50));
        // The retry must succeed, and key 50 (value 0) goes above key 0 (value 1).
        EXPECT_TRUE(heap.insert({50, 0.0f}, 50));
        EXPECT_EQ(heap.topKey(), 50);
    }
    // Clears the error left by the last round so that later tests start clean.
    GxErrorState::clear();
}

// name labels the case, condition is the text the check line must show, and misuse performs the
// bad call on a prepared heap.
struct MisuseCase {
    const char* name;
    const char* condition;
    void (*misuse)(PinchHeap&);
};

TEST(GxAssocHeapVecTest, MisusePrintsTheCheckLineAndChangesNothing) {
    const MisuseCase cases[] = {
        {"init below the held count", "length >= heapLen", [](PinchHeap& h) { h.init(1); }},
        {"set of an absent key", "heapIndex != -1",
         [](PinchHeap& h) {
             h.set(7, {7, 0.0f});
         }},
        {"remove of an absent key", "heapIndex != -1", [](PinchHeap& h) { h.remove(7); }},
        {"remove of a key beyond the map", "heapIndex != -1", [](PinchHeap& h) { h.remove(1000); }},
        {"negative position", "index >= 0", [](PinchHeap& h) { h.at(-1); }},
        {"position past the end", "index < heapLen", [](PinchHeap& h) { h.keyAt(3); }},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        PinchHeap heap;
        heap.init(8);
        // Every case starts from keys 0, 1 and 2, with values equal to the keys, in a map of
        // length 8.
        for (int key = 0; key < 3; ++key) heap.insert({key, static_cast<float>(key)}, key);
        testing::internal::CaptureStdout();
        c.misuse(heap);
        const std::string out = testing::internal::GetCapturedStdout();
        // Regex metacharacters in the condition get a backslash ("$&" is the matched character),
        // so "index < heapLen" becomes "index \< heapLen". regex_match then requires the whole
        // output to be exactly one check line.
        const std::regex line(std::string("Assertion failed: \\(") +
                              std::regex_replace(c.condition, std::regex("[()!<>=+-]"), "\\$&") +
                              "\\) File: .*Gx(Assoc)?HeapVec\\.h Line: [0-9]+\n");
        EXPECT_TRUE(std::regex_match(out, line)) << out;
        std::map<int, float> model{{0, 0.0f}, {1, 1.0f}, {2, 2.0f}};
        expectConsistent(heap, model);
        // A refused init(1) must not shrink the key map either.
        EXPECT_EQ(heap.keyMapLength(), 8);
    }
    // Popping an empty heap prints and does nothing.
    PinchHeap empty;
    testing::internal::CaptureStdout();
    // The check that fires on an empty pop is the position bound, index < heapLen.
    empty.pop();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(index < heapLen)"), std::string::npos);
    EXPECT_EQ(empty.count(), 0);
}

}  // namespace
