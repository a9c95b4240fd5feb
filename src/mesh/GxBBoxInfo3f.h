#pragma once
// GxBBoxInfo3f: the record of one box of a GxBBoxSorter3f.
//
// A registered box has its caller's external id and, per axis, the id of its interval in
// that axis's GxIntervalHierarchy; setDim(3) gives it room for the three interval ids and
// setDim(0) marks the record as free. A free record links to the next free one through
// nextFree (-1 while in use and at the end of the free list).
//
// Related: GxBBoxSorter3f, GxIntervalHierarchy.
class GxBBoxInfo3f {
public:
    static constexpr int kMaxDim = 3;

    int externalId = -1;
    int nextFree = -1;

    // Sets the number of axes (0 to 3); new axes get interval id -1.
    unsigned setDim(int dim);
    int dim() const { return m_dim; }
    bool hasIntervals() const { return m_dim > 0; }
    int intervalId(int axis) const { return m_intervalId[axis]; }
    void setIntervalId(int axis, int intervalId) { m_intervalId[axis] = intervalId; }

private:
    int m_dim = 0;
    int m_intervalId[kMaxDim] = {-1, -1, -1};
};
