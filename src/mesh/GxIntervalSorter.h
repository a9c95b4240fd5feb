#pragma once
// GxIntervalSorter: a one-dimensional interval index with the operations of
// GxIntervalHierarchy, kept as an array of end markers sorted by left end.
//
// Each marker holds an interval's left and right end and its interval id. The array is a
// sorted run followed by a short unsorted tail of recent adds and updates; the tail is
// sorted and merged into the run before it grows past max(32, sqrt(run length)), so adds
// cost O(sqrt n) amortised. Deleting or moving an interval leaves a dead marker behind,
// dropped when dead markers outnumber live ones. A query binary-searches the run for the
// markers whose left end lies in [query left - longest length, query right], tests each
// one, and then tests the tail. Bounds are closed (touching intervals overlap) and the
// query interval is never reported. A block build appends everything and sorts once.
//
// Caveats: one very long interval widens every query's search window to its length, so
// the index suits intervals of similar size (GxIntervalHierarchy keeps long intervals
// near its root and has no such weakness). Errors are reported as "GxIntvlSorter" with
// the hierarchy's conditions. Ids of deleted intervals are recycled (last deleted, first
// reused).
//
// Related: GxIntervalHierarchy.
#include "toolkit/GxVec.h"

class GxIntervalSorter {
public:
    GxIntervalSorter() = default;
    explicit GxIntervalSorter(int expectedNoOfIntervals);
    // A copy whose allocation fails reports the error and is left empty.
    GxIntervalSorter(const GxIntervalSorter& other);
    GxIntervalSorter& operator=(const GxIntervalSorter& other);
    ~GxIntervalSorter() = default;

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
    unsigned reset();
    unsigned clear();
    unsigned init(const GxIntervalSorter& other);

    bool isBlockAddOpen() const { return m_blockAddFlag != 0; }
    int recordCount() const { return m_intervals.length(); }

private:
    struct Record {
        int externalId = -1;  // next free record while free
        float left = 0.0f;
        float right = 0.0f;
        int marker = -1;  // index of the interval's marker; -1 while free
    };
    struct Marker {
        float left;
        float right;
        int id;  // -1 for a dead marker
    };

    unsigned _checkId(int intervalId, const char* method) const;
    unsigned _checkNoBlock(const char* method) const;
    unsigned _checkLive(int intervalId, const char* method) const;
    unsigned _mergeTailIfLong();
    unsigned _merge();
    void _dropDeadMarkers();
    void _killMarker(int intervalId);
    void _relinkMarkers();
    void _widenLongest(float left, float right);

    GxVec<Record> m_intervals;
    int m_freeHead = -1;
    GxVec<Marker> m_markers;
    int m_sortedCount = 0;
    int m_deadCount = 0;
    double m_longest = 0.0;  // at least the length of every marked interval
    int m_blockAddFlag = 0;
};
