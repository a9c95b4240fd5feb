#pragma once
// GxIntervalHierarchy: a one-dimensional interval tree that tells which registered
// intervals overlap a registered interval.
//
// Each interval [left, right] (left < right) gets an interval id and carries the caller's
// external id. The tree is made of GxIHNode: a node's list holds intervals, its extent
// covers the list and its children, and a list of 9 splits the node (see GxIHNode). A
// query walks the nodes whose extents overlap the query interval with an explicit stack
// (allocated on the first query with 100 entries, grown by 100) and reports the external
// ids of the overlapping intervals, closed bounds (touching intervals overlap), never the
// query interval itself. Queries allocate nothing once the stack exists, apart from growing
// the caller's result list.
//
// Two modes: normal (add, deleteInterval, update, getIntersections, reset) and block
// (between blockAddStart and blockAddEnd, only blockAdd). blockAddStart empties the
// hierarchy; blockAddEnd builds the tree from all block adds at once, which gives a
// balanced tree (halves of the midpoint order).
//
// Deletion removes the interval from its node, shrinks the extents above it and frees
// nodes left empty. update re-inserts the interval from the highest node whose extent the
// removal changed, widening the nodes above as needed.
//
// Caveats: ids of deleted intervals are recycled (last deleted, first reused). The split
// scratch lists are shared by all hierarchies of a thread, so one thread must not modify
// two hierarchies at once (it cannot, short of re-entering from another thread). A failed
// allocation makes the operation return false with the index still consistent: add leaves
// nothing behind, update keeps the old interval, a failed block build leaves the hierarchy
// empty.
//
// Related: GxIHNode, GxIHIntervalInfo, GxBBoxSorter3f (one hierarchy per axis),
// GxIntervalSorter (the same operations over sorted end markers).
#include <memory>

#include "mesh/GxIHIntervalInfo.h"
#include "mesh/GxIHNode.h"
#include "toolkit/GxVec.h"

class GxIntervalHierarchy {
public:
    // Growth step of the query stack, in nodes.
    static constexpr int STACKADDSIZE = 100;

    GxIntervalHierarchy() = default;
    explicit GxIntervalHierarchy(int expectedNoOfIntervals);
    // A copy whose allocation fails reports the error and is left empty.
    GxIntervalHierarchy(const GxIntervalHierarchy& other);
    GxIntervalHierarchy& operator=(const GxIntervalHierarchy& other);
    ~GxIntervalHierarchy() = default;

    // Reserves room for n interval records (n > 0).
    unsigned setExpectedNoOfIntervals(int n);

    unsigned add(float left, float right, int externalId, int& outIntervalId);
    unsigned blockAddStart();
    unsigned blockAdd(float left, float right, int externalId, int& outIntervalId);
    unsigned blockAddEnd();
    unsigned deleteInterval(int intervalId);
    unsigned update(int intervalId, float newLeft, float newRight);
    // out = external ids of the other intervals overlapping interval `intervalId`.
    unsigned getIntersections(int intervalId, GxVec<int>& out);
    unsigned setNewExternalId(int intervalId, int externalId);
    unsigned getValues(int intervalId, float& left, float& right) const;
    // Empties the hierarchy (storage is kept for reuse).
    unsigned reset();
    // Empties the hierarchy and frees its storage.
    unsigned clear();
    // Makes this hierarchy a copy of `other`.
    unsigned init(const GxIntervalHierarchy& other);

    bool isBlockAddOpen() const { return m_blockAddFlag != 0; }
    // Number of interval records, free ones included (interval ids are below it).
    int recordCount() const { return m_intervals.length(); }
    const GxIHNode& root() const { return m_root; }
    int stackCapacity() const { return m_stackCapacity; }

private:
    friend class GxBBoxSorter3f;  // undoes its adds when another axis fails

    unsigned _checkId(int intervalId, const char* method) const;
    unsigned _checkNoBlock(const char* method) const;
    unsigned _checkLive(int intervalId, const char* method) const;
    unsigned _newRecord(float left, float right, int externalId, int& outIntervalId,
                        const char* method);
    void _freeRecord(int intervalId);
    unsigned _insertAtRoot(int intervalId);
    void _removeFromTree(int intervalId);
    unsigned _growStack();
    void _linkRecordsToNodes();
    // Takes back the add that made interval `intervalId` when the hierarchy had
    // `recordsBefore` records.
    void _undoAdd(int intervalId, int recordsBefore);
    void _discardLastBlockAdd();
    // Leaves block mode and empties the hierarchy.
    void _abandonBlock();

    GxVec<GxIHIntervalInfo> m_intervals;
    int m_freeHead = -1;
    GxIHNode m_root;
    int m_blockAddFlag = 0;
    GxVec<int> m_blockIds;
    int m_stackCapacity = 0;
    std::unique_ptr<const GxIHNode*[]> m_stack;
    GxVec<int> m_singleId;
};
