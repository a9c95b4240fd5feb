#include "toolkit/GxGridCollocation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxOctTreeData.h"

namespace {

// Cells along an axis at most: a cell coordinate fits in 21 bits of the 64-bit key.
constexpr double kMaxCellsPerAxis = 1048576.0;
constexpr int kAxisBits = 21;

std::uint64_t cellKey(std::int64_t x, std::int64_t y, std::int64_t z) {
    return static_cast<std::uint64_t>(x) | (static_cast<std::uint64_t>(y) << kAxisBits) |
           (static_cast<std::uint64_t>(z) << (2 * kAxisBits));
}

std::size_t keyHash(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
}

// Power of two with room for n entries at a load of at most 0.8.
int hashTableSize(int n) {
    int size = 16;
    while (size < n + n / 4) size *= 2;
    return size;
}

// The uniform grid: cell coordinates of positions, clamped to the grid.
struct Grid {
    double origin[3] = {0.0, 0.0, 0.0};
    double inverseCell = 1.0;
    std::int64_t maxIndex = 0;

    std::int64_t index(double x, int axis) const {
        const double f = std::floor((x - origin[axis]) * inverseCell);
        if (!(f > 0.0)) return 0;
        return f >= double(maxIndex) ? maxIndex : static_cast<std::int64_t>(f);
    }
    std::uint64_t keyOf(const GxVec3f& p) const {
        return cellKey(index(p.v[0], 0), index(p.v[1], 1), index(p.v[2], 2));
    }
};

// Cells of a little over 2 eps, so that an eps-box meets at most two along each axis,
// unless the model needs coarser ones to stay within kMaxCellsPerAxis. False when no
// position is finite.
bool makeGrid(int n, const GxVec3f* pts, float eps, Grid& grid) {
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (!pts[i].isFinite()) continue;
        for (int k = 0; k < 3; ++k) {
            const double x = pts[i].v[k];
            lo[k] = any ? std::min(lo[k], x) : x;
            hi[k] = any ? std::max(hi[k], x) : x;
        }
        any = true;
    }
    if (!any) return false;
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    const double cell =
        std::max(2.0 * double(eps) * (1.0 + 1.0 / 1024.0), extent / (kMaxCellsPerAxis - 2.0));
    for (int k = 0; k < 3; ++k) grid.origin[k] = lo[k];
    grid.inverseCell = 1.0 / cell;
    grid.maxIndex = static_cast<std::int64_t>(kMaxCellsPerAxis);
    return true;
}

// Open-addressing map from cell keys to cell numbers (numbered as first met).
class CellTable {
public:
    unsigned init(int maxCells) {
        const int size = hashTableSize(maxCells);
        if (!m_slots.setLength(size) || !m_keys.setLength(maxCells)) return 0;
        std::fill(m_slots.begin(), m_slots.end(), -1);
        m_mask = static_cast<std::size_t>(size) - 1;
        return 1;
    }
    int count() const { return m_count; }
    // The cell of `key`, entered as a new cell when absent.
    int insert(std::uint64_t key) {
        std::size_t bucket = keyHash(key) & m_mask;
        for (std::size_t probe = 1;; ++probe) {
            const int c = m_slots[static_cast<int>(bucket)];
            if (c < 0) {
                m_slots[static_cast<int>(bucket)] = m_count;
                m_keys[m_count] = key;
                return m_count++;
            }
            if (m_keys[c] == key) return c;
            bucket = (bucket + probe) & m_mask;  // triangular probing visits every bucket
        }
    }
    // The cell of `key`, or -1.
    int find(std::uint64_t key) const {
        std::size_t bucket = keyHash(key) & m_mask;
        for (std::size_t probe = 1;; ++probe) {
            const int c = m_slots[static_cast<int>(bucket)];
            if (c < 0 || m_keys[c] == key) return c;
            bucket = (bucket + probe) & m_mask;
        }
    }

private:
    GxVec<int> m_slots;
    GxVec<std::uint64_t> m_keys;
    std::size_t m_mask = 0;
    int m_count = 0;
};

// Whether q lies within the distance whose square is eps2 of p (in double, so that tiny
// and huge distances neither underflow nor overflow).
bool withinDistance(const GxVec3f& p, const GxVec3f& q, double eps2) {
    const double dx = double(q.v[0]) - p.v[0], dy = double(q.v[1]) - p.v[1],
                 dz = double(q.v[2]) - p.v[2];
    return dx * dx + dy * dy + dz * dz <= eps2;
}

// The finite points stored cell by cell: cell c holds slots start[c] .. start[c+1]-1, of
// which start[c] .. liveEnd[c]-1 are still free. Positions are copied next to their point
// numbers so that a scan reads one contiguous run.
struct CellStore {
    GxVec<int> start, liveEnd, point;
    GxVec<GxVec3f> position;

    unsigned build(int n, const GxVec3f* pts, const GxVec<int>& cellOf, int numCells) {
        if (!start.setLength(numCells + 1) || !liveEnd.setLength(numCells)) return 0;
        int finite = 0;
        for (int i = 0; i < n; ++i)
            if (cellOf[i] >= 0) {
                ++start[cellOf[i] + 1];
                ++finite;
            }
        if (!point.setLength(finite) || !position.setLength(finite)) return 0;
        for (int c = 0; c < numCells; ++c) start[c + 1] += start[c];
        for (int c = 0; c < numCells; ++c) liveEnd[c] = start[c];
        for (int i = 0; i < n; ++i) {
            const int c = cellOf[i];
            if (c < 0) continue;
            const int s = liveEnd[c]++;
            point[s] = i;
            position[s] = pts[i];
        }
        return 1;
    }

    // Gives every free point of cell c that is close to p to `cluster`, and takes it out of
    // the cell's free run.
    void take(int c, const GxVec3f& p, double eps2, int clusterId, GxVec<int>& cluster) {
        int s = start[c], end = liveEnd[c];
        while (s < end) {
            if (!withinDistance(p, position[s], eps2)) {
                ++s;
                continue;
            }
            cluster[point[s]] = clusterId;
            --end;
            std::swap(point[s], point[end]);
            std::swap(position[s], position[end]);
        }
        liveEnd[c] = end;
    }
};

}  // namespace

unsigned GxGridCollocation::collocate(int numPoints, const GxVec3f* points, float eps,
                                      GxVec<int>& newIndex, int& numDistinct) {
    const GxOctTreeData rule(numPoints, points, eps, 1);
    if (!rule.validate("GxGridCollocation", "collocate")) return 0;
    if (eps == 0.0f) {
        if (rule.weldIdentical(0, numPoints, newIndex, numDistinct)) return 1;
        return GxErrorState::passOn("GxGridCollocation::collocate");
    }

    GxVec<int> cluster;
    if (!cluster.setLength(numPoints)) return GxErrorState::passOn("GxGridCollocation::collocate");
    Grid grid;
    if (!makeGrid(numPoints, points, eps, grid)) {  // nothing finite: nothing merges
        for (int i = 0; i < numPoints; ++i) cluster[i] = i;
        newIndex.swap(cluster);
        numDistinct = numPoints;
        return 1;
    }

    GxVec<int> cellOf;
    CellTable table;
    CellStore store;
    if (!cellOf.setLength(numPoints) || !table.init(numPoints))
        return GxErrorState::passOn("GxGridCollocation::collocate");
    for (int i = 0; i < numPoints; ++i)
        cellOf[i] = points[i].isFinite() ? table.insert(grid.keyOf(points[i])) : -1;
    if (!store.build(numPoints, points, cellOf, table.count()))
        return GxErrorState::passOn("GxGridCollocation::collocate");

    // A hair wider than eps, so that float rounding in the cell coordinates can never hide a
    // close point; the closeness test itself is exact.
    const double reach = double(eps) * (1.0 + 1.0 / 1048576.0);
    const double eps2 = double(eps) * double(eps);

    std::fill(cluster.begin(), cluster.end(), -1);
    int count = 0;
    for (int i = 0; i < numPoints; ++i) {
        if (cluster[i] >= 0) continue;
        const int id = count++;
        if (cellOf[i] < 0) {
            cluster[i] = id;
            continue;
        }
        const GxVec3f& p = points[i];
        std::int64_t lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = grid.index(double(p.v[k]) - reach, k);
            hi[k] = grid.index(double(p.v[k]) + reach, k);
        }
        for (std::int64_t z = lo[2]; z <= hi[2]; ++z)
            for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
                    const int c = table.find(cellKey(x, y, z));
                    if (c >= 0) store.take(c, p, eps2, id, cluster);
                }
    }
    newIndex.swap(cluster);
    numDistinct = count;
    return 1;
}
