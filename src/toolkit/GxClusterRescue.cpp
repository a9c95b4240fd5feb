/*
 * Restores some of the triangles that a vertex merge collapses, so that a cluster does not vanish
 * from a piece that still has surviving triangles. One pass over the triangles joins the clusters
 * of every in-range triangle into pieces (union-find) and marks the clusters that a non-collapsed
 * triangle uses. A second pass finds, for each orphaned cluster, its best collapsed triangle. The
 * winners are sorted, made unique and appended to `kept` only at the end, so an earlier failure
 * leaves `kept` as it was.
 */
#include "toolkit/GxClusterRescue.h"

#include <algorithm>
#include <numeric>

#include "toolkit/GxErrorState.h"

namespace {

// Union-find over clusters with path halving.
int rootOf(GxVec<int>& parent, int c) {
    while (parent[c] != c) c = parent[c] = parent[parent[c]];
    return c;
}

void join(GxVec<int>& parent, int a, int b) {
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    // Hanging the higher root under the lower keeps each set's root equal to its lowest cluster
    // index.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

// The corners' clusters of triangle t, or false when the triangle is to be ignored.
bool cornerClusters(const GxVec<int>& indices, const GxVec<int>& cluster, int t, int c[3]) {
    const int numVertices = cluster.length();
    for (int k = 0; k < 3; ++k) {
        const int v = indices[3 * t + k];
        if (v < 0 || v >= numVertices) return false;
        c[k] = cluster[v];
    }
    return true;
}

bool collapses(const int c[3]) { return c[0] == c[1] || c[1] == c[2] || c[0] == c[2]; }

bool repeatsAVertex(const GxVec<int>& indices, int t) {
    const int a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
    return a == b || b == c || a == c;
}

float doubleArea(const GxVec<GxVec3f>& vertices, const GxVec<int>& indices, int t) {
    const GxVec3f& a = vertices[indices[3 * t]];
    return (vertices[indices[3 * t + 1]] - a).cross(vertices[indices[3 * t + 2]] - a).length();
}

}  // namespace

unsigned GxClusterRescue::trianglesToKeep(const GxVec<GxVec3f>& vertices, const GxVec<int>& indices,
                                          const GxVec<int>& cluster, int numClusters,
                                          GxVec<int>& kept) {
    const int numTriangles = indices.length() / 3;
    // alive: 1 when a surviving triangle uses the cluster; parent: the piece (union-find);
    // representative: the cluster's lowest-index member.
    GxVec<unsigned char> alive, pieceAlive;
    GxVec<int> parent, representative;
    if (!alive.setLength(numClusters) || !pieceAlive.setLength(numClusters) ||
        !parent.setLength(numClusters) || !representative.setLength(numClusters))
        return GxErrorState::passOn("GxClusterRescue::trianglesToKeep");
    std::iota(parent.begin(), parent.end(), 0);
    std::fill(representative.begin(), representative.end(), -1);
    // Walking down from the last vertex makes the lowest index the final write: with cluster[2] =
    // cluster[5] = 0, v = 5 is written first and then overwritten by 2.
    for (int v = cluster.length() - 1; v >= 0; --v) representative[cluster[v]] = v;

    for (int t = 0; t < numTriangles; ++t) {
        int c[3];
        if (!cornerClusters(indices, cluster, t, c)) continue;
        join(parent, c[0], c[1]);
        join(parent, c[1], c[2]);
        // Collapsed triangles still join their clusters into one piece, but only surviving
        // triangles make their clusters alive.
        if (!collapses(c))
            for (int k : c) alive[k] = 1;
    }
    // This runs after every join, so the roots it reads are final.
    for (int k = 0; k < numClusters; ++k)
        if (alive[k]) pieceAlive[rootOf(parent, k)] = 1;

    // Candidates: for each orphaned cluster of a surviving piece, the best collapsed triangle
    // (through its representative first, then the largest). best: -1 for clusters that need
    // none, -2 while none is found.
    GxVec<int> best;
    int orphans = 0;
    if (!best.setLength(numClusters))
        return GxErrorState::passOn("GxClusterRescue::trianglesToKeep");
    for (int k = 0; k < numClusters; ++k) {
        // A cluster that no triangle uses is its own root with pieceAlive 0, so it gets -1 and is
        // never rescued.
        best[k] = !alive[k] && pieceAlive[rootOf(parent, k)] ? -2 : -1;
        if (best[k] == -2) ++orphans;
    }
    if (orphans == 0) return 1;
    GxVec<float> bestArea;
    GxVec<unsigned char> bestThroughRepresentative;
    if (!bestArea.setLength(numClusters) || !bestThroughRepresentative.setLength(numClusters))
        return GxErrorState::passOn("GxClusterRescue::trianglesToKeep");
    for (int t = 0; t < numTriangles; ++t) {
        int c[3];
        // Only in-range, collapsed triangles with three distinct vertex indices are candidates.
        if (!cornerClusters(indices, cluster, t, c) || !collapses(c) || repeatsAVertex(indices, t))
            continue;
        for (int k = 0; k < 3; ++k) {
            const int orphan = c[k];
            // Each corner is tried on its own, so a triangle can compete for several orphans, or
            // twice for one.
            if (best[orphan] == -1) continue;
            const unsigned char through = indices[3 * t + k] == representative[orphan] ? 1 : 0;
            const float area = doubleArea(vertices, indices, t);
            // -2 accepts the first candidate, so the area and flag are only compared after they
            // were written. A corner on the representative beats any other; then a strictly larger
            // area wins, so ties keep the earlier triangle.
            const bool better =
                best[orphan] == -2 || through > bestThroughRepresentative[orphan] ||
                (through == bestThroughRepresentative[orphan] && area > bestArea[orphan]);
            if (!better) continue;
            best[orphan] = t;
            bestArea[orphan] = area;
            bestThroughRepresentative[orphan] = through;
        }
    }

    GxVec<int> chosen;
    for (int k = 0; k < numClusters; ++k)
        if (best[k] >= 0 && !chosen.append(best[k]))
            return GxErrorState::passOn("GxClusterRescue::trianglesToKeep");
    // One triangle can be best for several orphans; sorting and unique leave each once, ascending.
    std::sort(chosen.begin(), chosen.end());
    chosen.setLength(static_cast<int>(std::unique(chosen.begin(), chosen.end()) - chosen.begin()));
    if (!kept.append(chosen)) return GxErrorState::passOn("GxClusterRescue::trianglesToKeep");
    return 1;
}
