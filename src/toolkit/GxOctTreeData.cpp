#include "toolkit/GxOctTreeData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxOctNode.h"
#include "toolkit/GxUnionFind.h"

namespace {

std::uint32_t floatBits(float f) {
    if (f == 0.0f) f = 0.0f;  // -0 and +0 are the same position
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

std::uint32_t positionHash(const GxVec3f& p) {
    std::uint32_t h = floatBits(p.v[0]) * 0x9E3779B1u ^ floatBits(p.v[1]) * 0x85EBCA77u ^
                      floatBits(p.v[2]) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Power of two with room for n entries at a load of at most 0.8.
std::size_t hashTableSize(int n) {
    std::size_t size = 16;
    while (size < static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 4) size *= 2;
    return size;
}

// Key whose unsigned order is the order of the float (no NaN here).
std::uint32_t orderedBits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Sorts (key, index) pairs by key: three passes of 11 bits, stable, so equal keys keep
// their index order.
unsigned radixSortPairs(GxVec<std::uint64_t>& pairs) {
    GxVec<std::uint64_t> scratch;
    if (!scratch.setLength(pairs.length())) return 0;
    const std::size_t n = static_cast<std::size_t>(pairs.length());
    std::uint64_t* from = pairs.data();
    std::uint64_t* to = scratch.data();
    for (int shift = 32; shift < 64; shift += 11) {
        std::size_t count[2049] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[((from[i] >> shift) & 2047u) + 1];
        for (std::size_t d = 1; d < 2049; ++d) count[d] += count[d - 1];
        for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 2047u]++] = from[i];
        std::swap(from, to);
    }
    if (from != pairs.data()) pairs.swap(scratch);
    return 1;
}

// Joins the close pairs among the points by a sweep along the slanted axis
// s = x + A y + B z. Close points have |ds| <= (1 + A + B) eps, so once the points are
// sorted by s, each needs comparing only with those that follow it within that reach. The
// slant keeps apart along s the points that share a coordinate (points on the planes of
// a grid, common in scanned and reconstructed models), which a sweep along one axis would
// have to compare with each other. Gives up (gaveUp set, parent of no use) once the
// comparisons exceed 16 per point: dense clusters are the octree's business.
unsigned sweepClusters(const GxOctTreeData& data, GxVec<int>& parent, bool& gaveUp) {
    constexpr double kA = 0.7548776662466927, kB = 0.5698402909980532;
    const int n = data.numPoints();
    const GxVec3f* pts = data.points();
    gaveUp = false;
    GxVec<std::uint64_t> order;  // (key of s << 32) | index
    if (!order.setLength(n)) return 0;
    int numFinite = 0;
    double magnitude = 0.0;  // the largest sum of the terms of s
    for (int i = 0; i < n; ++i) {
        const GxVec3f& p = pts[i];
        if (!p.isFinite()) continue;  // never merged
        // A quarter of s, so that the key stays within the float range.
        const double s = 0.25 * (double(p.v[0]) + kA * double(p.v[1]) + kB * double(p.v[2]));
        magnitude =
            std::max(magnitude, 0.25 * (std::fabs(double(p.v[0])) + kA * std::fabs(double(p.v[1])) +
                                        kB * std::fabs(double(p.v[2]))));
        order[numFinite++] = (std::uint64_t(orderedBits(float(s))) << 32) | std::uint32_t(i);
    }
    if (!order.setLength(numFinite) || !radixSortPairs(order)) return 0;
    // The reach covers the float rounding of the coordinate differences (also subnormal
    // ones) and the double rounding of s (relative to its terms, which may cancel);
    // kKeyRounding the float rounding of the two keys, relative to the larger.
    const double reach =
        0.25 * (1.0 + kA + kB) * (double(data.epsilon()) * (1.0 + 1e-6) + std::ldexp(1.0, -140)) +
        magnitude * std::ldexp(1.0, -48);
    const double kKeyRounding = std::ldexp(1.0, -21);
    GxVec<GxVec3f> sorted;
    GxVec<double> key;
    if (!sorted.setLength(numFinite) || !key.setLength(numFinite) || !parent.setLength(n)) return 0;
    for (int k = 0; k < numFinite; ++k) {
        const std::uint32_t bits = std::uint32_t(order[k] >> 32);
        const std::uint32_t raw = (bits & 0x80000000u) ? (bits & 0x7fffffffu) : ~bits;
        float f;
        std::memcpy(&f, &raw, sizeof f);
        key[k] = f;
        sorted[k] = pts[std::uint32_t(order[k])];
    }
    for (int i = 0; i < n; ++i) parent[i] = i;
    long long budget = 16LL * numFinite + 1024;  // room for a few copies of every position
    for (int k = 0; k < numFinite; ++k) {
        // Past the first key out of reach all are: the gap grows faster than the rounding.
        for (int j = k + 1; j < numFinite; ++j) {
            const double scale = std::max(std::fabs(key[k]), std::fabs(key[j]));
            if (key[j] - key[k] > reach + kKeyRounding * scale) break;
            if (--budget < 0) {
                gaveUp = true;
                return 1;
            }
            if (data.close(sorted[k], sorted[j]))
                gxUnionFindJoin(parent.data(), int(std::uint32_t(order[k])),
                                int(std::uint32_t(order[j])));
        }
    }
    return 1;
}

}  // namespace

GxOctTreeData::GxOctTreeData(int numPoints, const GxVec3f* points, float eps, int maxPointsPerLeaf)
    : m_numPoints(numPoints), m_points(points), m_eps(eps), m_maxPointsPerLeaf(maxPointsPerLeaf) {}

unsigned GxOctTreeData::validate(const char* className, const char* method) const {
    const char* problem = nullptr;
    if (m_numPoints < 0)
        problem = "numPoints >= 0";
    else if (m_numPoints > 0 && !m_points)
        problem = "points != NULL";
    else if (!(m_eps >= 0.0f))
        problem = "eps >= 0.0";
    else if (m_maxPointsPerLeaf < 1)
        problem = "maxPointsPerLeaf >= 1";
    if (!problem) return 1;
    return GxErrorState::fail(className, method, problem, 1);
}

unsigned GxOctTreeData::weldIdentical(int begin, int end, GxVec<int>& newIndex,
                                      int& numDistinct) const {
    const int n = end - begin;
    GxVec<int> cluster;
    std::vector<int, GxTrackingAllocator<int>> table;
    try {
        table.assign(hashTableSize(n), -1);
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail("GxOctTreeData", "weldIdentical",
                                  "Allocation failed: table = new GxInt32[tableSize]", 20);
    }
    if (!cluster.setLength(n)) return GxErrorState::passOn("GxOctTreeData::weldIdentical");
    const std::size_t mask = table.size() - 1;
    const GxVec3f* pts = m_points + begin;
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const GxVec3f& p = pts[k];
        if (!p.isFinite()) {
            cluster[k] = count++;
            continue;
        }
        std::size_t bucket = positionHash(p) & mask;
        for (std::size_t probe = 1;; ++probe) {
            const int e = table[bucket];
            if (e < 0) {
                table[bucket] = k;
                cluster[k] = count++;
                break;
            }
            if (pts[e] == p) {
                cluster[k] = cluster[e];
                break;
            }
            bucket = (bucket + probe) & mask;  // triangular probing visits every bucket
        }
    }
    newIndex.swap(cluster);
    numDistinct = count;
    return 1;
}

unsigned GxOctTreeData::collocate(int numPoints, const GxVec3f* points, float eps,
                                  int maxPointsPerLeaf, GxVec<int>& newIndex, int& numDistinct) {
    const GxOctTreeData data(numPoints, points, eps, maxPointsPerLeaf);
    if (!data.validate("GxOctTreeData", "collocate")) return 0;

    // Well-spread points first: the sweep finds equal positions as close pairs too.
    if (eps > 0.0f) {
        GxVec<int> parent;
        bool gaveUp = false;
        if (!sweepClusters(data, parent, gaveUp))
            return GxErrorState::passOn("GxOctTreeData::collocate");
        if (!gaveUp) {
            // Every point to its root first, then the roots (each its cluster's first
            // point) numbered in order, which also renumbers the points behind them.
            for (int k = 0; k < numPoints; ++k) parent[k] = gxUnionFindRoot(parent.data(), k);
            int count = 0;
            for (int k = 0; k < numPoints; ++k)
                parent[k] = parent[k] == k ? count++ : parent[parent[k]];
            newIndex.swap(parent);
            numDistinct = count;
            return 1;
        }
    }

    // Equal positions are close under any eps, so welding them first changes no cluster and
    // leaves the tree only the distinct positions.
    GxVec<int> weld;
    int numWelded = 0;
    if (!data.weldIdentical(0, numPoints, weld, numWelded))
        return GxErrorState::passOn("GxOctTreeData::collocate");
    if (eps == 0.0f) {
        newIndex.swap(weld);
        numDistinct = numWelded;
        return 1;
    }

    GxVec<GxVec3f> distinct;
    if (!distinct.setLength(numWelded)) return GxErrorState::passOn("GxOctTreeData::collocate");
    for (int i = 0, filled = 0; i < numPoints; ++i)
        if (weld[i] == filled) distinct[filled++] = points[i];  // first occurrences come in order

    GxOctTreeData distinctData(numWelded, distinct.data(), eps, maxPointsPerLeaf);
    GxOctNode root(&distinctData, 0, numWelded);
    GxVec<int> clusterOfDistinct;
    int count = 0;
    if (!root.OctNodeRenumber(clusterOfDistinct, count))
        return GxErrorState::passOn("GxOctTreeData::collocate");
    for (int i = 0; i < numPoints; ++i) weld[i] = clusterOfDistinct[weld[i]];
    newIndex.swap(weld);
    numDistinct = count;
    return 1;
}
