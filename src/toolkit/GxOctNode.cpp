/*
 * Builds an octree over the points [begin, end) of a GxOctTreeData and uses it to group points
 * that lie within epsilon of each other. m_order lists the finite points' indices permuted so each
 * cell owns a contiguous run of slots; cells sit in one flat vector with each cell's children
 * stored consecutively, m_leaves lists the leaf cells and m_slotLeaf maps each slot to its leaf.
 * OctNodeRenumber builds the tree when needed, joins close points in a union-find array indexed by
 * point - begin, and numbers the resulting sets. Each cell keeps both the tight box of its points
 * (lo, hi) and the region it was split from (rlo, rhi).
 */
#include "toolkit/GxOctNode.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxUnionFind.h"

namespace {

// Whether no point of the box [lo, hi] can be within eps of p. Float subtraction is
// monotonic, so a box corner farther than eps means every point inside is too.
bool boxOutOfReach(const GxVec3f& p, const GxVec3f& lo, const GxVec3f& hi, float eps) {
    for (int k = 0; k < 3; ++k)
        if (lo.v[k] - p.v[k] > eps || p.v[k] - hi.v[k] > eps) return true;
    return false;
}

// Whether every point within eps of p lies strictly inside the region [lo, hi].
bool reachInside(const GxVec3f& p, const GxVec3f& lo, const GxVec3f& hi, float eps) {
    for (int k = 0; k < 3; ++k)
        if (!(p.v[k] - lo.v[k] > eps && hi.v[k] - p.v[k] > eps)) return false;
    return true;
}

}  // namespace

GxOctNode::GxOctNode(GxOctTreeData* data, int begin, int end)
    : m_data(data), m_begin(begin), m_end(end) {}

int GxOctNode::leafPointCount(int leaf) const {
    // `leaf` indexes m_leaves, which in turn gives the cell in m_cells.
    const Cell& c = m_cells[static_cast<std::size_t>(m_leaves[static_cast<std::size_t>(leaf)])];
    return c.end - c.begin;
}

const int* GxOctNode::leafPoints(int leaf) const {
    const Cell& c = m_cells[static_cast<std::size_t>(m_leaves[static_cast<std::size_t>(leaf)])];
    return m_order.data() + c.begin;
}

bool GxOctNode::leafIsMerged(int leaf) const {
    return m_cells[static_cast<std::size_t>(m_leaves[static_cast<std::size_t>(leaf)])].merged;
}

unsigned GxOctNode::checkArguments(const char* method) const {
    if (!m_data) return GxErrorState::fail("GxOctNode", method, "data != NULL", 1);
    // validate reports its own failure, so nothing more is added here.
    if (!m_data->validate("GxOctNode", method)) return 0;
    if (m_begin < 0 || m_begin > m_end || m_end > m_data->numPoints())
        return GxErrorState::fail("GxOctNode", method,
                                  "(0 <= begin) && (begin <= end) && (end <= numPoints)", 1);
    return 1;
}

unsigned GxOctNode::OctNodeSubdivide() {
    if (!checkArguments("OctNodeSubdivide")) return 0;
    // Running out of memory anywhere in build frees every vector by swapping in empty ones and
    // leaves the node unsubdivided.
    try {
        build();
    } catch (const std::bad_alloc&) {
        TVec<Cell>().swap(m_cells);
        TVec<int>().swap(m_order);
        TVec<int>().swap(m_slotLeaf);
        TVec<int>().swap(m_leaves);
        m_subdivided = false;
        return GxErrorState::fail("GxOctNode", "OctNodeSubdivide",
                                  "Allocation failed: cells = new GxOctNode[numCells]", 20);
    }
    return 1;
}

GxOctNode::Cell GxOctNode::makeCell(int begin, int end) const {
    const GxVec3f* pts = m_data->points();
    Cell c;
    c.begin = begin;
    c.end = end;
    // Starts from the first point, so the range must be non-empty; empty octants never become
    // cells.
    c.lo = c.hi = pts[m_order[static_cast<std::size_t>(begin)]];
    for (int s = begin + 1; s < end; ++s) {
        const GxVec3f& p = pts[m_order[static_cast<std::size_t>(s)]];
        for (int k = 0; k < 3; ++k) {
            c.lo.v[k] = std::min(c.lo.v[k], p.v[k]);
            c.hi.v[k] = std::max(c.hi.v[k], p.v[k]);
        }
    }
    return c;
}

void GxOctNode::build() {
    m_subdivided = false;
    m_maxDepth = 0;
    m_cells.clear();
    m_order.clear();
    m_leaves.clear();
    const GxVec3f* pts = m_data->points();
    for (int i = m_begin; i < m_end; ++i)
        if (pts[i].isFinite()) m_order.push_back(i);
    m_slotLeaf.assign(m_order.size(), -1);
    if (!m_order.empty()) {
        const std::size_t n = m_order.size();
        // A capacity estimate only; push_back still grows the vector if more cells are needed.
        m_cells.reserve(2 * n / static_cast<std::size_t>(m_data->maxPointsPerLeaf()) + 16);
        TVec<int> scratch(n);
        TVec<unsigned char> octant(n);
        TVec<int> pending;
        Cell root = makeCell(0, static_cast<int>(n));
        // The root's region is its own point box.
        root.rlo = root.lo;
        root.rhi = root.hi;
        m_cells.push_back(root);
        pending.push_back(0);
        // Depth-first via a LIFO list; `cell` is read only after splitCell, whose push_back calls
        // may move m_cells.
        while (!pending.empty()) {
            const int c = pending.back();
            pending.pop_back();
            splitCell(c, scratch, octant);
            const Cell& cell = m_cells[static_cast<std::size_t>(c)];
            for (int k = 0; k < cell.numChildren; ++k) pending.push_back(cell.firstChild + k);
        }
    }
    m_subdivided = true;
}

// Makes cell c a leaf, or splits its points at the centre of their box into children.
void GxOctNode::splitCell(int c, TVec<int>& scratch, TVec<unsigned char>& octant) {
    const float eps = m_data->epsilon();
    // A copy, because m_cells grows below and a reference could dangle.
    Cell cell = m_cells[static_cast<std::size_t>(c)];
    m_maxDepth = std::max(m_maxDepth, cell.depth);
    const float extent = std::max(
        {cell.hi.v[0] - cell.lo.v[0], cell.hi.v[1] - cell.lo.v[1], cell.hi.v[2] - cell.lo.v[2]});
    // Few points, or a box no wider than eps on every axis, ends the split; the second case marks
    // the leaf merged so all its points are later joined as one group.
    if (cell.end - cell.begin <= m_data->maxPointsPerLeaf() || extent <= eps) {
        m_cells[static_cast<std::size_t>(c)].merged = extent <= eps;
        m_leaves.push_back(c);
        for (int s = cell.begin; s < cell.end; ++s) m_slotLeaf[static_cast<std::size_t>(s)] = c;
        return;
    }
    // The split value lies in [lo, hi), so an axis with any extent always separates its
    // lowest point from its highest: every split makes progress.
    GxVec3f mid;
    for (int k = 0; k < 3; ++k) {
        // Halving each term first keeps the sum from overflowing near the float limit.
        mid.v[k] = cell.lo.v[k] * 0.5f + cell.hi.v[k] * 0.5f;
        // When lo and hi are adjacent floats the midpoint can round to hi; lo is used so points at
        // hi still go to the upper octant.
        if (!(mid.v[k] < cell.hi.v[k])) mid.v[k] = cell.lo.v[k];
    }
    const GxVec3f* pts = m_data->points();
    int counts[8] = {0};
    for (int s = cell.begin; s < cell.end; ++s) {
        const GxVec3f& p = pts[m_order[static_cast<std::size_t>(s)]];
        // Bit 1 for x, 2 for y, 4 for z; a coordinate equal to the split value goes to the lower
        // side.
        const unsigned char o =
            static_cast<unsigned char>((p.v[0] > mid.v[0] ? 1 : 0) | (p.v[1] > mid.v[1] ? 2 : 0) |
                                       (p.v[2] > mid.v[2] ? 4 : 0));
        octant[static_cast<std::size_t>(s)] = o;
        ++counts[o];
    }
    int start[8];
    // Prefix sums of the counts: counts 3, 0, 2 from slot 10 give starts 10, 13, 13.
    for (int o = 0, run = cell.begin; o < 8; ++o) {
        start[o] = run;
        run += counts[o];
    }
    int fill[8];
    std::copy(start, start + 8, fill);
    // A counting-sort scatter through scratch, then a copy back, so each octant's points become
    // one contiguous run.
    for (int s = cell.begin; s < cell.end; ++s)
        scratch[static_cast<std::size_t>(fill[octant[static_cast<std::size_t>(s)]]++)] =
            m_order[static_cast<std::size_t>(s)];
    std::copy(scratch.begin() + cell.begin, scratch.begin() + cell.end,
              m_order.begin() + cell.begin);

    // Children are appended consecutively, so firstChild and numChildren address them all.
    const int firstChild = static_cast<int>(m_cells.size());
    int numChildren = 0;
    for (int o = 0; o < 8; ++o) {
        if (counts[o] == 0) continue;
        Cell child = makeCell(start[o], start[o] + counts[o]);
        for (int k = 0; k < 3; ++k) {
            const bool upper = (o >> k) & 1;
            // Child regions are cut from the parent's region at the split value, not from the
            // point box, so siblings' regions tile the parent's.
            child.rlo.v[k] = upper ? mid.v[k] : cell.rlo.v[k];
            child.rhi.v[k] = upper ? cell.rhi.v[k] : mid.v[k];
        }
        child.parent = c;
        child.depth = cell.depth + 1;
        m_cells.push_back(child);
        ++numChildren;
    }
    m_cells[static_cast<std::size_t>(c)].firstChild = firstChild;
    m_cells[static_cast<std::size_t>(c)].numChildren = numChildren;
}

unsigned GxOctNode::OctNodeRenumber(GxVec<int>& newIndex, int& numDistinct) {
    if (!checkArguments("OctNodeRenumber")) return 0;
    // With zero epsilon only identical points can match, so the tree is not needed.
    if (m_data->epsilon() == 0.0f) {
        if (m_data->weldIdentical(m_begin, m_end, newIndex, numDistinct)) return 1;
        return GxErrorState::passOn("GxOctNode::OctNodeRenumber");
    }
    if (!m_subdivided && !OctNodeSubdivide())
        return GxErrorState::passOn("GxOctNode::OctNodeRenumber");
    const int n = m_end - m_begin;
    GxVec<int> cluster;
    TVec<int> parent;
    try {
        parent.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail("GxOctNode", "OctNodeRenumber",
                                  "Allocation failed: parent = new GxInt32[numPoints]", 20);
    }
    if (!cluster.setLength(n)) return GxErrorState::passOn("GxOctNode::OctNodeRenumber");
    // Each point starts as its own set.
    std::iota(parent.begin(), parent.end(), 0);
    try {
        // The only allocation there is the search stack's growth.
        clusterByTree(parent);
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail("GxOctNode", "OctNodeRenumber",
                                  "Allocation failed: stack = new GxInt32[stackSize]", 20);
    }
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const int r = gxUnionFindRoot(parent.data(), k);
        // A point that is its own root opens the next number; any other point copies the number
        // stored for its root.
        cluster[k] = (r == k) ? count++ : cluster[r];
    }
    // newIndex is indexed by point - begin and numDistinct counts the numbers given out.
    newIndex.swap(cluster);
    numDistinct = count;
    return 1;
}

// Joins every pair of close points in `parent` (indexed by point - begin).
void GxOctNode::clusterByTree(TVec<int>& parent) const {
    // Every point of a merged leaf is joined to the leaf's first point.
    for (int leafId : m_leaves) {
        const Cell& leaf = m_cells[static_cast<std::size_t>(leafId)];
        if (!leaf.merged) continue;
        const int first = m_order[static_cast<std::size_t>(leaf.begin)] - m_begin;
        for (int s = leaf.begin + 1; s < leaf.end; ++s)
            gxUnionFindJoin(parent.data(), first, m_order[static_cast<std::size_t>(s)] - m_begin);
    }

    const float eps = m_data->epsilon();
    const GxVec3f* pts = m_data->points();
    TVec<int> stack;
    // Reserved from the deepest level reached; the stack still grows if the search needs more.
    stack.reserve(8 * static_cast<std::size_t>(m_maxDepth) + 8);
    for (std::size_t slot = 0; slot < m_order.size(); ++slot) {
        const GxVec3f& p = pts[m_order[slot]];
        // Climb only as far as the eps-box around p reaches, then search down from there.
        int top = m_slotLeaf[slot];
        while (top != 0 && !reachInside(p, m_cells[static_cast<std::size_t>(top)].rlo,
                                        m_cells[static_cast<std::size_t>(top)].rhi, eps))
            top = m_cells[static_cast<std::size_t>(top)].parent;
        stack.clear();
        stack.push_back(top);
        while (!stack.empty()) {
            const Cell& cell = m_cells[static_cast<std::size_t>(stack.back())];
            stack.pop_back();
            // Cells whose point box cannot come within eps are pruned with their subtrees.
            if (boxOutOfReach(p, cell.lo, cell.hi, eps)) continue;
            if (cell.numChildren == 0) {
                scanLeaf(cell, static_cast<int>(slot), parent);
                continue;
            }
            for (int k = 0; k < cell.numChildren; ++k) stack.push_back(cell.firstChild + k);
        }
    }
}

// Joins the point at `slot` with the close points of one leaf. Each pair in ordinary
// leaves is tested once, from its lower slot; a merged leaf is one cluster already, so one
// close point is enough.
void GxOctNode::scanLeaf(const Cell& leaf, int slot, TVec<int>& parent) const {
    const GxVec3f* pts = m_data->points();
    const int i = m_order[static_cast<std::size_t>(slot)];
    const GxVec3f& p = pts[i];
    // Already in the merged leaf's group needs no test; otherwise one close point joins p to the
    // whole group.
    if (leaf.merged) {
        const int first = m_order[static_cast<std::size_t>(leaf.begin)];
        if (gxUnionFindRoot(parent.data(), i - m_begin) ==
            gxUnionFindRoot(parent.data(), first - m_begin))
            return;
        for (int s = leaf.begin; s < leaf.end; ++s) {
            const int j = m_order[static_cast<std::size_t>(s)];
            if (m_data->close(p, pts[j])) {
                gxUnionFindJoin(parent.data(), i - m_begin, j - m_begin);
                return;
            }
        }
        return;
    }
    // Only slots after p's own are tested, so each pair in ordinary leaves is checked once, by the
    // point with the lower slot, and p is never compared with itself.
    for (int s = std::max(leaf.begin, slot + 1); s < leaf.end; ++s) {
        const int j = m_order[static_cast<std::size_t>(s)];
        if (m_data->close(p, pts[j])) gxUnionFindJoin(parent.data(), i - m_begin, j - m_begin);
    }
}
