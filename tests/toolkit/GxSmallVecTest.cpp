// GxSmallVec: inline storage that spills to the heap, order-keeping removal, copies, and
// the growth failure report.
#include <gtest/gtest.h>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxSmallVec.h"

namespace {

using List = GxSmallVec<int, 3>;

// Appends 0, 10, 20, … up to 10 * (n - 1), checking each append; with three inline slots, any n
// above 3 has to move the elements to heap storage.
List makeList(int n) {
    List l;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(l.append(10 * i));
    return l;
}

TEST(GxSmallVecTest, KeepsInsertionOrderInsideAndOnTheHeap) {
    // The sizes sit around the inline capacity of 3: empty, partly full, exactly full, one past it
    // and well past it.
    for (int n : {0, 1, 3, 4, 9}) {
        List l = makeList(n);
        ASSERT_EQ(l.length(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(l[i], 10 * i) << "n=" << n;
        // Capacity goes above the inline 3 exactly when the list holds more than 3 elements.
        EXPECT_EQ(l.capacity() > 3, n > 3);
    }
}

TEST(GxSmallVecTest, RemoveClosesTheGapInOrder) {
    List l = makeList(5);
    // From 0, 10, 20, 30, 40 this leaves 0, 10, 30, 40, so a second removal of 20 finds nothing.
    // remove(0) then leaves 10, 30, 40, still in order.
    EXPECT_TRUE(l.removeValue(20));
    EXPECT_FALSE(l.removeValue(20));
    l.remove(0);
    ASSERT_EQ(l.length(), 3);
    EXPECT_EQ(l[0], 10);
    EXPECT_EQ(l[1], 30);
    EXPECT_EQ(l[2], 40);
    EXPECT_EQ(l.find(40), 2);
    EXPECT_EQ(l.find(20), -1);
}

TEST(GxSmallVecTest, CopiesAndMovesAreIndependent) {
    // With 2 elements the list stays in inline storage and with 7 it is on the heap, so both copy
    // and move paths run.
    for (int n : {2, 7}) {
        List a = makeList(n);
        List b(a);
        EXPECT_EQ(a, b);
        b[0] = 99;
        EXPECT_NE(a, b);
        List c;
        c = a;
        EXPECT_EQ(c, a);
        List d(std::move(c));
        EXPECT_EQ(d, a);
        EXPECT_TRUE(c.isEmpty());
        List e = makeList(1);
        e = std::move(d);
        EXPECT_EQ(e, a);
        // An appended element may come from the list itself.
        ASSERT_TRUE(e.append(e[0]));
        EXPECT_EQ(e.last(), e[0]);
    }
}

TEST(GxSmallVecTest, FailedGrowthIsReportedAndLeavesTheListAsItWas) {
    List l = makeList(3);
    GxErrorState::clear();
    // The three inline slots are full, so appending a fourth element needs a heap allocation, and
    // this call makes that allocation fail.
    GxPlatform::failAllocationAfter(1);
    EXPECT_FALSE(l.append(30));
    GxPlatform::failAllocationAfter(0);
    EXPECT_EQ(GxErrorState::last().className, "GxVecBase");
    EXPECT_EQ(GxErrorState::last().code, 20u);
    // After the failed growth the list still holds 0, 10, 20, and the next append succeeds.
    EXPECT_EQ(l, makeList(3));
    EXPECT_TRUE(l.append(30));
    EXPECT_EQ(l, makeList(4));
    GxErrorState::clear();
}

}  // namespace
