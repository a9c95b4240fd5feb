#pragma once
// GxClusterRescue: after vertices have been merged into clusters, finds the triangles to keep
// whole so that no cluster vanishes from a piece that survives. Used by GxTriSet::collocate
// with the seed rule.
//
// Why. Merging drops every triangle with two corners in one cluster. Where the surface is
// thinner than the merge distance (a strand or sliver of a scan, a fin, a spike), every
// triangle around a cluster can collapse, and the region disappears although the piece it
// belongs to survives: the model then lies several merge distances from the result. When
// every cluster keeps at least one triangle through its representative (its lowest-index
// member, which the cluster's vertex sits on), every vertex of the model stays within the
// merge distance of the result.
//
// Rule. A cluster is orphaned when triangles use it but none of them survives the merge. Pieces
// are the connected sets of clusters joined by triangles (collapsed ones included). An orphaned
// cluster in a piece that still has a surviving triangle gets one of its collapsed triangles
// back: preferably one with the representative as a corner, the largest such. Pieces that
// collapse completely are left to vanish (the merge distance decides that a piece smaller than
// it goes), so a set whose every triangle collapses stays empty.
//
// Algorithm: one pass over the triangles for survival, a union-find over the clusters, one
// pass for the candidates. Time O(triangles + vertices); memory about 20 bytes per cluster.
//
// Related: GxTriSet::collocate, GxGridCollocation.
#include "toolkit/GxVec.h"
#include "toolkit/GxVec3.h"

class GxClusterRescue {
public:
    // indices: three vertex indices per triangle (a triangle whose first index is -1 or with an
    // index outside the vertex list is ignored); cluster[v] in [0, numClusters) for every
    // vertex v. Appends to `kept` the triangles to keep whole, ascending, each once. Code 20
    // when memory runs out (`kept` unchanged then).
    static unsigned trianglesToKeep(const GxVec<GxVec3f>& vertices, const GxVec<int>& indices,
                                    const GxVec<int>& cluster, int numClusters, GxVec<int>& kept);
};
