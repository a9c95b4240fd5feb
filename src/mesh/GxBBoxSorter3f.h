#pragma once
// GxBBoxSorter3f: an index of axis-aligned boxes that answers which registered boxes
// overlap a given registered box.
//
// A box is six floats: minimum x, y, z, then maximum x, y, z (the GxBox3f layout). Each
// box gets a box id and carries the caller's external id. Axis k keeps the interval
// [min_k, max_k] of every box in its own GxIntervalHierarchy, with the box id as the
// interval's external id. A query asks the three hierarchies for the boxes overlapping the
// box on their axis and intersects the three answers, starting from the shortest: its ids
// go into a hash set, the middle answer is filtered through it into a second set, and the
// longest answer, in its own order, is filtered through the second set. Bounds are closed
// (touching boxes overlap); the queried box itself is never reported.
//
// Two modes, as in GxIntervalHierarchy: normal, and block (blockAddStart ... blockAdd ...
// blockAddEnd) in which the index is rebuilt from empty in one go; a block build gives
// better trees than the same boxes added one by one.
//
// Caveats: every interval must have min < max, so a box that is flat along an axis is
// refused; callers pad such boxes. Box ids of deleted boxes are recycled (last deleted,
// first reused). Deleted ids are refused by every operation until reused. A failed
// operation changes nothing, except that a failed block build leaves the index empty
// (and an update whose allocation fails twice, once in the undo, may leave some axes
// updated). An allocation that fails while the index is constructed is reported (code 20)
// and made again when the index needs it. The hierarchies share their split scratch lists
// per thread: do not modify two indexes at once from one thread (re-entrantly).
//
// Related: GxIntervalHierarchy, GxBBoxInfo3f, GxIntHashTable.
#include "mesh/GxBBoxInfo3f.h"
#include "mesh/GxIntHashTable.h"
#include "mesh/GxIntervalHierarchy.h"
#include "toolkit/GxVec.h"

class GxBBoxSorter3f {
public:
    static constexpr int kDim = 3;
    static constexpr int kHashBuckets = 1023;
    static constexpr int kHashBucketCapacity = 2;

    GxBBoxSorter3f();
    explicit GxBBoxSorter3f(int expectedNoOfBBoxes);
    // A copy whose allocation fails reports the error and is left empty.
    GxBBoxSorter3f(const GxBBoxSorter3f& other);
    GxBBoxSorter3f& operator=(const GxBBoxSorter3f& other);
    ~GxBBoxSorter3f() = default;

    // Reserves room for n boxes (n > 0) in the records and the three hierarchies.
    unsigned setExpectedNoOfBBoxes(int noOfBBoxes);

    unsigned add(const float* box, int externalId, int& outBoxId);
    // Empties the index and opens a block build.
    unsigned blockAddStart();
    unsigned blockAdd(const float* box, int externalId, int& outBoxId);
    unsigned blockAddEnd();
    unsigned deleteBBox(int boxId);
    unsigned update(int boxId, const float* box);
    // out = external ids of the other registered boxes that overlap box `boxId`.
    unsigned getIntersections(int boxId, GxVec<int>& outExternalIds);
    unsigned setNewExternalId(int boxId, int externalId);
    unsigned reset();
    // Makes this index a copy of `other`.
    unsigned init(const GxBBoxSorter3f& other);

    bool isBlockAddOpen() const { return m_blockAddFlag != 0; }
    // Number of box records, free ones included (box ids are below it).
    int recordCount() const { return m_boxes.length(); }
    const GxIntervalHierarchy& hierarchy(int axis) const { return m_axes[axis]; }

private:
    unsigned _register(const float* box, int externalId, int& outBoxId, bool block);
    void _releaseRecord(int boxId, int recordsBefore);
    unsigned _checkBox(int boxId, const char* method) const;
    unsigned _checkNoBlock(const char* method) const;
    void _empty();

    GxIntervalHierarchy m_axes[kDim];
    GxVec<GxBBoxInfo3f> m_boxes;
    int m_freeHead = -1;
    GxVec<int> m_axisResults[kDim];
    GxIntHashTable m_smallestSet{kHashBuckets, kHashBucketCapacity};
    GxIntHashTable m_commonSet{kHashBuckets, kHashBucketCapacity};
    int m_blockAddFlag = 0;
};
