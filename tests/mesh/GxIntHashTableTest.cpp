// The integer hash set used to intersect the per-axis answers of the box index.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mesh/GxIntHashTable.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

class IntHashTableTest : public ::testing::Test {
protected:
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
    // found starts at 2, so has returns true unless test writes 0 into it; the expected-false
    // checks therefore also show that test writes found.
    static bool has(const GxIntHashTable& t, int v) {
        unsigned found = 2;
        EXPECT_TRUE(t.test(v, found));
        return found != 0;
    }
    // Values are kept in retrieve's order, unsorted, so the tests check the order too.
    static std::vector<int> contents(const GxIntHashTable& t) {
        GxVec<int> out;
        EXPECT_TRUE(t.retrieve(out));
        return std::vector<int>(out.begin(), out.end());
    }
};

TEST_F(IntHashTableTest, ValuesSharingABucketAreKeptApartAndDuplicatesCount) {
    // Values go to bucket value mod 1023: 1028 = 1023 + 5 and 2051 = 2*1023 + 5 land in bucket 5,
    // and 1023 lands in bucket 0.
    GxIntHashTable t(1023, 2);
    // 5, 1028 and 2051 share bucket 5; 1022 is in the last bucket, 1023 in the first.
    for (int v : {1028, 5, 2051, 5, 1022, 1023}) ASSERT_TRUE(t.add(v));
    EXPECT_EQ(t.length(), 6);
    EXPECT_TRUE(has(t, 2051));
    EXPECT_FALSE(has(t, 3074));
    EXPECT_FALSE(has(t, 4));
    // Bucket 0 holds 1023; bucket 5 holds 1028, 5, 2051, 5 as added; bucket 1022 holds 1022.
    EXPECT_EQ(contents(t), (std::vector<int>{1023, 1028, 5, 2051, 5, 1022}))
        << "bucket by bucket, in added order";

    ASSERT_TRUE(t.remove(5));
    EXPECT_TRUE(has(t, 5)) << "only the first copy goes";
    ASSERT_TRUE(t.remove(5));
    EXPECT_FALSE(has(t, 5));
    ASSERT_TRUE(t.remove(5)) << "removing an absent value is no error";
    // Six values less the two copies of 5 leaves four.
    EXPECT_EQ(t.length(), 4);

    t.reset();
    EXPECT_EQ(t.length(), 0);
    EXPECT_FALSE(has(t, 1028));
    EXPECT_EQ(contents(t), (std::vector<int>{}));
    ASSERT_TRUE(t.add(7));
    // Only 7 comes back, so no value from before the reset reappears.
    EXPECT_EQ(contents(t), (std::vector<int>{7})) << "the used range starts over after a reset";
    t.clear();
    EXPECT_FALSE(has(t, 7));
}

TEST_F(IntHashTableTest, LargeValuesMapToTheirBucket) {
    GxIntHashTable t(7, 1);
    const int big = 2147483647;  // 2^31 - 1 = 7 * 306783378 + 1
    ASSERT_TRUE(t.add(big));
    ASSERT_TRUE(t.add(8));
    // 8 mod 7 is also 1, so both values share bucket 1 in added order.
    EXPECT_EQ(contents(t), (std::vector<int>{big, 8})) << "both in bucket 1";
    EXPECT_TRUE(has(t, big));
}

TEST_F(IntHashTableTest, IntersectionKeepsTheCommonValues) {
    // The two tables have different bucket counts, 13 and 17. Both copies of 2 in a are kept even
    // though b holds 2 once.
    GxIntHashTable a(13, 2), b(17, 2);
    for (int v : {1, 2, 3, 40, 41, 2}) ASSERT_TRUE(a.add(v));
    for (int v : {2, 41, 99}) ASSERT_TRUE(b.add(v));
    ASSERT_TRUE(a.intersection(b));
    std::vector<int> kept = contents(a);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<int>{2, 2, 41}));
    EXPECT_EQ(a.length(), 3);
}

TEST_F(IntHashTableTest, NegativeValuesAreRefusedAndNeverFound) {
    GxIntHashTable t;
    EXPECT_FALSE(t.add(-3));
    EXPECT_EQ(GxErrorState::last().className, "GxIntHashTable");
    EXPECT_EQ(GxErrorState::last().message, "value >= 0");
    EXPECT_FALSE(has(t, -3));
    EXPECT_EQ(t.length(), 0);
}

TEST_F(IntHashTableTest, FailedBucketArrayIsReportedAndRetriedByTheNextAdd) {
    // The first allocation, the bucket array, fails inside the constructor.
    GxPlatform::failAllocationAfter(1);
    GxIntHashTable t(1023, 2);
    EXPECT_FALSE(t.isValid());
    GxError e = GxErrorState::last();
    EXPECT_EQ(e.className, "GxIntHashTable");
    EXPECT_EQ(e.method, "Constructor");
    EXPECT_EQ(e.message, "Allocation failed: avTable = new GxVeci[initialTableSize]");
    EXPECT_EQ(e.code, 20u);
    GxErrorState::clear();
    // Without its buckets the table is an empty one.
    EXPECT_FALSE(has(t, 1));
    EXPECT_EQ(contents(t), (std::vector<int>{}));
    EXPECT_TRUE(t.remove(1));
    GxIntHashTable other(5, 1);
    ASSERT_TRUE(other.add(1));
    EXPECT_TRUE(other.intersection(t));
    EXPECT_EQ(contents(other), (std::vector<int>{}));
    t.reset();
    t.clear();
    EXPECT_EQ(GxErrorState::last().code, 0u) << GxErrorState::last().toString();

    GxPlatform::failAllocationAfter(1);
    // The next add tries the bucket array again; this time the failure is reported by add and the
    // length stays 0.
    EXPECT_FALSE(t.add(1)) << "the retry fails too";
    e = GxErrorState::last();
    EXPECT_EQ(e.method, "add");
    EXPECT_EQ(e.code, 20u);
    EXPECT_EQ(t.length(), 0);

    // Once memory is back, add builds the buckets. 1 and 1024 (1024 mod 1023 = 1) both go to
    // bucket 1 in added order.
    ASSERT_TRUE(t.add(1)) << "memory is back";
    ASSERT_TRUE(t.add(1024));
    EXPECT_TRUE(t.isValid());
    EXPECT_EQ(contents(t), (std::vector<int>{1, 1024}));
}

}  // namespace
