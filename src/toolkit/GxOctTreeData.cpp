#include "toolkit/GxOctTreeData.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxOctNode.h"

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
        if (!isFinite(p)) {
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
