#pragma once
// GxGridCollocation: merges points into clusters around seeds, without chaining, using a
// flat hash grid. The alternative rule of GxTriSet::collocate (see GxTriSet::SeedRule) for
// callers that coarsen a model with a large merge distance, where the connected-component
// rule of GxOctTreeData would let clusters grow along dense regions far beyond eps.
//
// Rule. Points are visited in index order; a point not yet in a cluster becomes a seed,
// and every point not yet in a cluster whose (Euclidean) distance to the seed is at most
// eps joins it. So every member lies within eps of its seed (a cluster's diameter is at
// most 2 eps), a seed is its cluster's lowest-index member, and clusters are numbered
// 0, 1, ... in the order of their seeds (first occurrence, as GxOctTreeData numbers them).
// Equal positions always share a cluster. Two points within eps of each other can end up
// in different clusters when different earlier seeds took them; that is the price of a
// bounded cluster size. The distance is Euclidean rather than the per-axis test of
// GxOctTreeData, so that models sampled on a regular grid do not lose a whole layer of
// neighbours at once as eps crosses the grid spacing. With eps = 0 the rule is the exact
// weld (GxOctTreeData::weldIdentical). A position with a NaN or infinite coordinate keeps a
// cluster of its own.
//
// Algorithm. The points are binned into cubic cells of a little over 2 eps (coarser when
// the model spans more than about a million such cells along an axis), found through an
// open-addressing hash of the cell coordinates, and stored cell by cell. A seed scans the
// cells its eps-box reaches (at most eight) and takes the points within eps still free,
// removing them from their cell's live run, so every point is taken once and the scans
// only ever meet free points. Time O(n) for points spread over a surface; memory about 50
// bytes per point. No allocation after the grid is built.
//
// Caveats: many free points packed into one cell but farther apart than eps (possible
// only when the grid had to coarsen) are scanned once per seed near them.
//
// Related: GxOctTreeData (the chaining rule and the exact weld), GxTriSet::collocate.
#include "toolkit/GxVec.h"
#include "toolkit/GxVec3.h"

class GxGridCollocation {
public:
    // newIndex[i] is the cluster of point i, numDistinct the number of clusters. Code 1 for
    // bad arguments (numPoints < 0, null points, eps negative or NaN), 20 when memory runs
    // out; newIndex is left unchanged on failure.
    static unsigned collocate(int numPoints, const GxVec3f* points, float eps, GxVec<int>& newIndex,
                              int& numDistinct);
};
