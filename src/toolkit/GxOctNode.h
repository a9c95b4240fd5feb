#pragma once
// GxOctNode: an octree over the points begin .. end-1 of a GxOctTreeData, and the
// collocation of those points by the data's rule (see GxOctTreeData).
//
// OctNodeSubdivide splits the node's points recursively at the centre of their bounding
// box into up to eight children, until a cell holds at most maxPointsPerLeaf points or
// all of its points are within eps of each other (a "merged" leaf, which is what stops
// the recursion on many equal points). Empty octants get no cell. Points with a NaN or
// infinite coordinate are left out of the tree. The cells live in one array inside the
// root node; the points of every cell are one contiguous run of an index permutation.
//
// OctNodeRenumber clusters the points (subdividing first if that was not done): with
// eps = 0 by hashing (the tree is not needed), otherwise each point looks for close
// points in the cells its eps-box reaches and joins them in a union-find forest. It
// yields the cluster of every point (numbered by first occurrence) and the cluster count.
//
// Usage: GxOctTreeData data(n, points, eps, 8); GxOctNode root(&data, 0, n);
//        root.OctNodeSubdivide(); root.OctNodeRenumber(newIndex, numDistinct);
// Caveats: the data must outlive the node. Cost is O(n log n) for well-spread points; a
// query that meets a merged leaf without a close point scans that leaf.
//
// Related: GxOctTreeData, GxTriSet::collocate.
#include <vector>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxBase.h"
#include "toolkit/GxOctTreeData.h"
#include "toolkit/GxVec.h"

class GxOctNode : public GxBase {
public:
    // The node covers points begin .. end-1 of `data` (borrowed).
    GxOctNode(GxOctTreeData* data, int begin, int end);
    ~GxOctNode() override = default;

    // Builds the tree. Code 1 for bad arguments (null data, a range outside the data,
    // see GxOctTreeData::validate), 20 when memory runs out (the node is then empty).
    unsigned OctNodeSubdivide();
    // newIndex gets end-begin entries: the cluster of point begin+k at k. Left unchanged
    // on failure (codes as above).
    unsigned OctNodeRenumber(GxVec<int>& newIndex, int& numDistinct);

    bool isSubdivided() const { return m_subdivided; }
    int depth() const { return m_maxDepth; }
    // The leaves, for inspection: their points (data indices) and whether all of a
    // leaf's points are within eps of each other.
    int numLeaves() const { return static_cast<int>(m_leaves.size()); }
    int leafPointCount(int leaf) const;
    const int* leafPoints(int leaf) const;
    bool leafIsMerged(int leaf) const;

private:
    struct Cell {
        GxVec3f lo, hi;  // bounding box of the cell's points
        GxVec3f rlo, rhi;  // region of space the cell answers for (contains the box)
        int begin = 0, end = 0;  // run of m_order
        int firstChild = -1, numChildren = 0;
        int parent = -1;
        int depth = 0;
        bool merged = false;
    };
    template <class T>
    using TVec = std::vector<T, GxTrackingAllocator<T>>;

    unsigned checkArguments(const char* method) const;
    void build();
    void splitCell(int c, TVec<int>& scratch, TVec<unsigned char>& octant);
    Cell makeCell(int begin, int end) const;
    void clusterByTree(TVec<int>& parent) const;
    void scanLeaf(const Cell& leaf, int slot, TVec<int>& parent) const;

    GxOctTreeData* m_data;
    int m_begin, m_end;
    bool m_subdivided = false;
    int m_maxDepth = 0;
    TVec<Cell> m_cells;
    TVec<int> m_order;  // data indices of the finite points, grouped by cell
    TVec<int> m_slotLeaf;  // leaf cell of every slot of m_order
    TVec<int> m_leaves;  // cell ids of the leaves
};
