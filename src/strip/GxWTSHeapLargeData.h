#pragma once
// GxWTSHeapLargeData: the heap record of GxWTSHeapLarge, one per triangle: the number of
// its non-feature edges whose neighbour is still free (-1 for a triangle used before the
// stripping started).
//
// Ordering: a < b holds when a's key is greater than or equal to b's, so a min-heap of
// these records (GxAssocHeapVec) gives the largest key first.
//
// Related: GxWTSHeapLarge, GxAssocHeapVec.
struct GxWTSHeapLargeData {
    int m_key = 0;

    GxWTSHeapLargeData() = default;
    explicit GxWTSHeapLargeData(int key) : m_key(key) {}

    void setKey(int key) { m_key = key; }
    int key() const { return m_key; }

    bool operator<(const GxWTSHeapLargeData& o) const { return m_key >= o.m_key; }
    bool operator==(const GxWTSHeapLargeData& o) const { return m_key == o.m_key; }
};
