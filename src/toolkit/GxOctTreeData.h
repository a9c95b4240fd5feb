#pragma once
// GxOctTreeData: the input of a point collocation (positions, merge distance, leaf size)
// and the collocation rule itself, shared by GxOctNode and GxTriSet::collocate.
//
// Rule. Two positions are close when every coordinate differs by at most eps
// (|a.x - b.x| <= eps and the same for y and z). Collocation merges the connected
// components of "close": a chain of close positions becomes one cluster even when its
// ends are farther apart than eps. With eps = 0 only positions with equal coordinates
// merge (-0 equals +0). A position with a NaN or infinite coordinate is never merged with
// anything; it keeps a cluster of its own. Clusters are numbered 0, 1, ... in the order
// of their first (lowest-index) position, so an input without merges maps i -> i.
//
// Algorithm. eps = 0: one pass with an open-addressing hash table of the coordinate
// bits. eps > 0: identical positions are welded by hashing first. The distinct ones are
// then sorted along a slanted axis (x + a y + b z, radix sort) and each is compared with
// the points that follow it within the reach a close pair can have along that axis; on
// well-spread points (a surface's vertices) that is a few comparisons per point. When the
// comparisons pass a few per point (dense clusters), the sweep is dropped for an octree
// (GxOctNode) whose leaves hold at most maxPointsPerLeaf points (or points all within eps
// of each other); every point queries the eps-box around it, climbing from its own leaf
// only as far as that box reaches. Either way close pairs are joined in a union-find
// forest, so both give the same clusters.
//
// Caveats: the positions are borrowed and must outlive this object. A cluster chained
// over a dense region can span far more than eps; that is the rule, not an accident.
//
// Related: GxOctNode (the tree), GxTriSet::collocate (welds a triangle set with it).
#include <cmath>

#include "toolkit/GxBase.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec3.h"

class GxOctTreeData : public GxBase {
public:
    // Describes the points 0 .. numPoints-1 at `points`. Nothing is checked or allocated
    // here; GxOctNode's operations and collocate() validate the arguments.
    GxOctTreeData(int numPoints, const GxVec3f* points, float eps, int maxPointsPerLeaf);
    ~GxOctTreeData() override = default;

    int numPoints() const { return m_numPoints; }
    const GxVec3f* points() const { return m_points; }
    float epsilon() const { return m_eps; }
    int maxPointsPerLeaf() const { return m_maxPointsPerLeaf; }

    // Whether the arguments are usable: numPoints >= 0, points not null when there are
    // any, eps >= 0 (not NaN), maxPointsPerLeaf >= 1. Reports code 1 under
    // (className, method) otherwise.
    unsigned validate(const char* className, const char* method) const;

    // The closeness rule (see above); false whenever a coordinate is not finite.
    bool close(const GxVec3f& a, const GxVec3f& b) const {
        return std::fabs(a.v[0] - b.v[0]) <= m_eps && std::fabs(a.v[1] - b.v[1]) <= m_eps &&
               std::fabs(a.v[2] - b.v[2]) <= m_eps;
    }

    // Welds equal positions among points begin .. end-1 (whatever eps is): newIndex gets
    // end-begin entries, the cluster number of each point, numbered by first occurrence;
    // numDistinct the number of clusters. Fails with code 20 when memory runs out
    // (newIndex is then left unchanged).
    unsigned weldIdentical(int begin, int end, GxVec<int>& newIndex, int& numDistinct) const;

    // The whole collocation in one call: newIndex[i] is the cluster of point i (numbered
    // by first occurrence), numDistinct the cluster count. Code 1 for bad arguments,
    // 20 when memory runs out; newIndex is left unchanged on failure.
    static unsigned collocate(int numPoints, const GxVec3f* points, float eps, int maxPointsPerLeaf,
                              GxVec<int>& newIndex, int& numDistinct);

private:
    int m_numPoints;
    const GxVec3f* m_points;
    float m_eps;
    int m_maxPointsPerLeaf;
};
