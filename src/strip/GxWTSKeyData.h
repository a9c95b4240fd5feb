#pragma once
// GxWTSKeyData: a candidate strip in the heap of GxWTSEdgeFirst: its key and whether it
// must be walked again before it can be trusted (redo flag, set when a strip added to the
// output took one of its triangles).
//
// Ordering: a < b holds when a's key is greater than or equal to b's, so a min-heap of
// these records (GxAssocHeapVec) gives the largest key first.
//
// Related: GxWTSEdgeFirst, GxWTSLengthData, GxAssocHeapVec.
struct GxWTSKeyData {
    int m_key = 0;
    unsigned m_redo = 0;

    GxWTSKeyData() = default;
    GxWTSKeyData(int key, unsigned redo) : m_key(key), m_redo(redo) {}

    void setKey(int key) { m_key = key; }
    int key() const { return m_key; }
    void setRedoFlag() { m_redo = 1; }
    void unsetRedoFlag() { m_redo = 0; }
    unsigned redoFlag() const { return m_redo; }

    bool operator<(const GxWTSKeyData& o) const { return m_key >= o.m_key; }
    bool operator==(const GxWTSKeyData& o) const { return m_key == o.m_key && m_redo == o.m_redo; }
};
