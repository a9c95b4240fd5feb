#pragma once
// GxWTSLengthData: a candidate strip in the heap of GxWTSLength: the vertex count of its
// trial walk and its redo flag (set when a strip added to the output took one of its
// triangles, so that the length is stale).
//
// Ordering: a < b holds when a's length is greater than or equal to b's, so a min-heap of
// these records (GxAssocHeapVec) gives the longest candidate first.
//
// Related: GxWTSLength, GxWTSKeyData, GxAssocHeapVec.
struct GxWTSLengthData {
    int m_length = 0;
    unsigned m_redo = 0;

    GxWTSLengthData() = default;
    GxWTSLengthData(int length, unsigned redo) : m_length(length), m_redo(redo) {}

    void setLength(int length) { m_length = length; }
    int length() const { return m_length; }
    void setRedoFlag() { m_redo = 1; }
    void unsetRedoFlag() { m_redo = 0; }
    unsigned redoFlag() const { return m_redo; }

    bool operator<(const GxWTSLengthData& o) const { return m_length >= o.m_length; }
    bool operator==(const GxWTSLengthData& o) const {
        return m_length == o.m_length && m_redo == o.m_redo;
    }
};
