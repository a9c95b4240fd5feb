/*
 * Holds triangles as an index list with three entries per triangle into a vertex list, plus
 * normal, colour and texture-coordinate lists that run parallel to the index list, one entry per
 * corner. A triangle is marked invalid by a negative first index, which every pass here skips.
 * Imports append vertices and corners and roll back on failure. collocate merges nearby vertices
 * and invalidates triangles that collapse. The normal passes fill the per-corner normal list, and
 * doexport turns valid triangles into strips with the file-local StripWalker. Methods that change
 * indices finish with _indicesChanged.
 */
#include "toolkit/GxTriSet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxClusterRescue.h"
#include "toolkit/GxEdgeKey.h"
#include "toolkit/GxGridCollocation.h"
#include "toolkit/GxOctTreeData.h"
#include "toolkit/GxTriIter.h"
#include "toolkit/GxTriStripIter.h"
#include "toolkit/GxTriStripSet.h"

namespace {

// Used only to turn the crease angle from degrees into radians.
constexpr double kPi = 3.14159265358979323846;

// Preallocates the index list and the bound corner lists of `set` for `corners` entries.
unsigned reserveCorners(GxTriSet& set, int corners) {
    // Short-circuits on the first failure, and lists for unbound attributes are never touched, so
    // their lengths stay as they were.
    return set.indexList().preallocate(corners) &&
           (!set.hasNormals() || set.normalVecList().preallocate(corners)) &&
           (!set.hasColors() || set.colorList().preallocate(corners)) &&
           (!set.hasTexCoords() || set.texCoordList().preallocate(corners));
}

// Cuts the lists back to the lengths they had before an import that failed.
void truncate(GxTriSet& set, int vertices, int corners) {
    // Every corner goes to the index list and to each bound corner list, so one corner count
    // restores all of them.
    set.vertexList().setLength(vertices);
    set.indexList().setLength(corners);
    if (set.hasNormals()) set.normalVecList().setLength(corners);
    if (set.hasColors()) set.colorList().setLength(corners);
    if (set.hasTexCoords()) set.texCoordList().setLength(corners);
}

// Returns the angle at p between the edges to q and r, in [0, pi]. atan2 of |a x b| and a . b
// keeps precision near 0 and pi. Example: p at the origin, q = (1,0,0), r = (0,1,0) gives atan2(1,
// 0) = pi/2.
float cornerAngle(const GxVec3f& p, const GxVec3f& q, const GxVec3f& r) {
    const GxVec3f a = q - p, b = r - p;
    return std::atan2(a.cross(b).length(), a.dot(b));
}

}  // namespace

// A negative index, including the invalid-triangle marker in slot 0, fails this check.
bool GxTriSet::_triangleIndicesValid(int t) const {
    const GxVec<int>& idx = indexList();
    const int nv = vertexList().length();
    for (int c = 0; c < 3; ++c) {
        const int i = idx[3 * t + c];
        if (i < 0 || i >= nv) return false;
    }
    return true;
}

// The normal follows the corner order by the right-hand rule. If normalizing leaves any component
// non-finite, the zero vector is returned, and callers take that to mean the triangle has no
// direction.
GxVec3f GxTriSet::_faceNormal(int t) const {
    const GxVec<int>& idx = indexList();
    const GxVec<GxVec3f>& v = vertexList();
    const GxVec3f& p0 = v[idx[3 * t]];
    GxVec3f n = (v[idx[3 * t + 1]] - p0).cross(v[idx[3 * t + 2]] - p0);
    n.normalize();
    if (!std::isfinite(n.v[0]) || !std::isfinite(n.v[1]) || !std::isfinite(n.v[2]))
        return GxVec3f();
    return n;
}

// Corners that share a source vertex index and the same position share one local vertex. On any
// failure, every list is cut back to its old length, so the set is left as before the call.
unsigned GxTriSet::import(GxTriIter& iter) {
    GxVec<GxVec3f>& verts = vertexList();
    GxVec<int>& idx = indexList();
    const int vertices0 = verts.length(), corners0 = idx.length();
    iter.reset();
    // Three corners per triangle; a negative count is treated as zero.
    const int expected = 3 * std::max(iter.count(), 0);
    if (!verts.preallocate(vertices0 + expected) || !reserveCorners(*this, corners0 + expected))
        return GxErrorState::passOn("GxTriSet::import");
    // Source vertex index -> 1 + local index (0: not seen yet). Indices far beyond what
    // the iterator can deliver are not shared, rather than sizing the map for them.
    GxVec<int> localOf;
    // Example: count 10 gives expected 30 and a limit of 16 * 30 + 1024 = 1504. A count of 0 still
    // gives 1072, so the first source indices can be shared.
    const long sourceLimit = 16L * std::max(expected, 3) + 1024;

    auto appendCorner = [&](const GxTriCorners& tri, int c) -> bool {
        const int src = tri.vertexIndex[c];
        const bool shareable = src >= 0 && src < sourceLimit;
        if (shareable && src >= localOf.length() &&
            !localOf.setLength(std::max(src + 1, 2 * localOf.length())))
            return false;
        int local = shareable ? localOf[src] - 1 : -1;
        // A source index seen again with another position gets a fresh vertex, and the map then
        // points to that newest vertex.
        if (local >= 0 && !(verts[local] == tri.vertex[c])) local = -1;
        if (local < 0) {
            local = verts.length();
            if (!verts.append(tri.vertex[c])) return false;
            if (shareable) localOf[src] = local + 1;
        }
        // Attributes are appended for every corner, even when its vertex is shared, so the corner
        // lists stay parallel to the index list.
        return idx.append(local) && (!hasNormals() || normalVecList().append(tri.normal[c])) &&
               (!hasColors() || colorList().append(tri.color[c])) &&
               (!hasTexCoords() || texCoordList().append(tri.texCoord[c]));
    };

    GxTriCorners tri;
    while (iter.next(tri)) {
        for (int c = 0; c < 3; ++c) {
            if (!appendCorner(tri, c)) {
                // Appends can still allocate when the iterator yields more triangles than count()
                // reported, so this path can be reached.
                truncate(*this, vertices0, corners0);
                return GxErrorState::passOn("GxTriSet::import");
            }
        }
    }
    _indicesChanged();
    return 1;
}

// Appends all of other's vertices after this set's own and shifts other's indices by the old
// vertex count. The loops use the lengths read before appending, so importing a set into itself
// copies it once and stops.
unsigned GxTriSet::import(const GxTriSet& other) {
    GxVec<GxVec3f>& verts = vertexList();
    GxVec<int>& idx = indexList();
    const int vertices0 = verts.length(), corners0 = idx.length();
    const int otherVertices = other.vertexList().length(),
              otherCorners = other.indexList().length();
    if (!verts.preallocate(vertices0 + otherVertices) ||
        !reserveCorners(*this, corners0 + otherCorners))
        return GxErrorState::passOn("GxTriSet::import");
    // Everything is reserved: no append below can fail, and reading `other` stays valid
    // when it is this set.
    for (int k = 0; k < otherVertices; ++k) verts.append(other.vertexList()[k]);
    for (int k = 0; k < otherCorners; ++k) {
        const int i = other.indexList()[k];
        // Example: with 100 vertices already here, other's index 5 becomes 105, and an invalid
        // marker of -1 stays -1.
        idx.append(i < 0 ? i : i + vertices0);
    }
    // Fills one bound list of this set. It uses default values where other does not bind the
    // attribute or its list is shorter. Attributes that this set does not bind are dropped.
    auto appendCornerList = [&](auto& mine, const auto& theirs, bool theyBind) {
        using T = std::decay_t<decltype(theirs[0])>;
        for (int k = 0; k < otherCorners; ++k)
            mine.append(theyBind && k < theirs.length() ? theirs[k] : T());
    };
    if (hasNormals()) appendCornerList(normalVecList(), other.normalVecList(), other.hasNormals());
    if (hasColors()) appendCornerList(colorList(), other.colorList(), other.hasColors());
    if (hasTexCoords())
        appendCornerList(texCoordList(), other.texCoordList(), other.hasTexCoords());
    _indicesChanged();
    return 1;
}

// Moves vertices in [from, to), clamped to the vertex list. It updates the normals of corners
// whose vertex lies in that range and flips winding only for triangles whose three vertices all
// lie in it.
unsigned GxTriSet::transform(const GxMatrix4f& m, int from, int to) {
    GxVec<GxVec3f>& verts = vertexList();
    from = std::max(from, 0);
    to = std::min(to, verts.length());
    // An empty or inverted range succeeds without touching anything.
    if (from >= to) return 1;
    for (int v = from; v < to; ++v) verts[v] = m.transformPoint(verts[v]);

    // Normals go by the cofactor matrix of the 3 x 3 part, which is the inverse transpose
    // times the determinant: signed by the determinant it points the same way, and it
    // still gives a direction for a flattening (singular) matrix.
    const GxVec3d r0(m(0, 0), m(0, 1), m(0, 2)), r1(m(1, 0), m(1, 1), m(1, 2)),
        r2(m(2, 0), m(2, 1), m(2, 2));
    const GxVec3d c0 = r1.cross(r2), c1 = r2.cross(r0), c2 = r0.cross(r1);
    // The determinant of the 3x3 part; its sign tells whether the transform mirrors.
    const double det = r0.dot(c0);
    // A determinant of exactly zero counts as positive.
    const double sign = det < 0.0 ? -1.0 : 1.0;
    const GxVec<int>& idx = indexList();
    const int corners = idx.length();
    auto inRange = [&](int i) { return i >= from && i < to; };
    if (hasNormals()) {
        GxVec<GxVec3f>& normals = normalVecList();
        for (int k = 0; k < corners; ++k) {
            if (!inRange(idx[k])) continue;
            const GxVec3f& n = normals[k];
            // Each corner's normal is mapped once, even where the corner's triangle reaches
            // outside the range.
            GxVec3d d = (c0 * double(n.v[0]) + c1 * double(n.v[1]) + c2 * double(n.v[2])) * sign;
            d.normalize();
            normals[k] = GxVec3f(d);
        }
    }
    // Mirroring reverses the winding. Swapping the last two corners restores counter-clockwise
    // order, but a triangle that straddles the range keeps its old order.
    if (det < 0.0) {
        for (int k = 0; k + 2 < corners; k += 3)
            if (inRange(idx[k]) && inRange(idx[k + 1]) && inRange(idx[k + 2]))
                _swapCorners(k + 1, k + 2);
    }
    return 1;
}

// Maps each vertex to a cluster with the grid (SeedRule) or the octree. It replaces the vertex
// list with one vertex per cluster, remaps indices and invalidates triangles whose corners fall
// into one cluster.
unsigned GxTriSet::collocate(float eps, int leafSize, CollocateRule rule) {
    GxVec<GxVec3f>& verts = vertexList();
    const int numVertices = verts.length();
    GxVec<int> newIndex;
    int numDistinct = 0;
    if (rule == SeedRule) {
        if (leafSize < 1) return GxErrorState::fail("GxTriSet", "collocate", "leafSize >= 1", 1);
        if (!GxGridCollocation::collocate(numVertices, verts.data(), eps, newIndex, numDistinct))
            return GxErrorState::passOn("GxTriSet::collocate");
    } else if (!GxOctTreeData::collocate(numVertices, verts.data(), eps, leafSize, newIndex,
                                         numDistinct)) {
        return GxErrorState::passOn("GxTriSet::collocate");
    }
    GxVec<GxVec3f> merged;
    if (!merged.setLength(numDistinct)) return GxErrorState::passOn("GxTriSet::collocate");
    // Clusters are numbered by their lowest member, which is the first one met here.
    for (int v = 0, filled = 0; v < numVertices; ++v)
        if (newIndex[v] == filled) merged[filled++] = verts[v];
    GxVec<int> keptCorners;  // triangle, then its three new indices
    // May append extra vertices to merged past numDistinct before the swap.
    if (rule == SeedRule && !_keepVanishingClusters(newIndex, merged, keptCorners))
        return GxErrorState::passOn("GxTriSet::collocate");

    verts.swap(merged);
    GxVec<int>& idx = indexList();
    // Indices outside the old vertex range, including the invalid marker, are left as they are.
    for (int k = 0; k < idx.length(); ++k)
        if (idx[k] >= 0 && idx[k] < numVertices) idx[k] = newIndex[idx[k]];
    // Kept triangles are overwritten after the remap, so they bypass the clustering. Their corners
    // stay distinct unless the old triangle already repeated a vertex.
    for (int k = 0; k < keptCorners.length(); k += 4)
        for (int c = 0; c < 3; ++c) idx[3 * keptCorners[k] + c] = keptCorners[k + 1 + c];
    for (int t = 0; t < numTriangles(); ++t) {
        if (idx[3 * t] < 0 || !_triangleIndicesValid(t)) continue;
        const int a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        // Example: old indices 3, 4, 7 with 3 and 4 in cluster 2 give a == b, so the triangle is
        // marked invalid; its attributes stay in place.
        if (a == b || b == c || a == c) idx[3 * t] = -1;
    }
    _indicesChanged();
    return 1;
}

// Seed rule: triangles that keep a cluster from vanishing out of a surviving piece
// (GxClusterRescue) stay whole. A corner that is its cluster's lowest member takes the
// cluster's vertex; any other corner gets a vertex of its own at its old position (appended
// to `merged`, one per old vertex), so the kept triangle is the old one exactly.
unsigned GxTriSet::_keepVanishingClusters(const GxVec<int>& newIndex, GxVec<GxVec3f>& merged,
                                          GxVec<int>& keptCorners) const {
    const GxVec<GxVec3f>& verts = vertexList();
    const GxVec<int>& idx = indexList();
    GxVec<int> kept;
    if (!GxClusterRescue::trianglesToKeep(verts, idx, newIndex, merged.length(), kept))
        return GxErrorState::passOn();
    // With nothing to keep, keptCorners stays empty and merged is unchanged.
    if (kept.isEmpty()) return 1;
    GxVec<int> lowestMember, ownVertex;
    if (!lowestMember.setLength(merged.length()) || !ownVertex.setLength(verts.length()) ||
        !keptCorners.setLength(4 * kept.length()))
        return GxErrorState::passOn();
    // Walking downward means the last write for each cluster is its lowest vertex. Example:
    // vertices 5 then 2 in cluster 1 leave lowestMember[1] = 2.
    for (int v = verts.length() - 1; v >= 0; --v) lowestMember[newIndex[v]] = v;
    std::fill(ownVertex.begin(), ownVertex.end(), -1);
    for (int i = 0; i < kept.length(); ++i) {
        const int t = kept[i];
        keptCorners[4 * i] = t;
        for (int c = 0; c < 3; ++c) {
            const int v = idx[3 * t + c];
            int& corner = keptCorners[4 * i + 1 + c];
            // The lowest member's position is exactly where collocate placed the cluster vertex,
            // so the corner can reuse it unchanged.
            if (lowestMember[newIndex[v]] == v) {
                corner = newIndex[v];
                continue;
            }
            // One copy per old vertex, so kept triangles that shared a vertex still share its
            // copy.
            if (ownVertex[v] < 0) {
                ownVertex[v] = merged.length();
                if (!merged.append(verts[v])) return GxErrorState::passOn();
            }
            corner = ownVertex[v];
        }
    }
    return 1;
}

// A triangle is degenerate if an index is out of range, an index repeats, or two corners have
// exactly equal positions. A triangle with distinct but collinear corners is kept.
unsigned GxTriSet::invalidateDegenerateAtoms() {
    GxVec<int>& idx = indexList();
    const GxVec<GxVec3f>& v = vertexList();
    for (int t = 0; t < numTriangles(); ++t) {
        if (idx[3 * t] < 0) continue;
        bool degenerate = !_triangleIndicesValid(t);
        if (!degenerate) {
            const int a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
            degenerate = a == b || b == c || a == c || v[a] == v[b] || v[b] == v[c] || v[a] == v[c];
        }
        if (degenerate) idx[3 * t] = -1;
    }
    _indicesChanged();
    return 1;
}

unsigned GxTriSet::computeFlatNormalVecs() {
    unsigned n, t, c;
    bindings(n, t, c);
    // Turns normals on and keeps the other two binding values as they were.
    if (!setBindings(1, t, c)) return GxErrorState::passOn("GxTriSet::computeFlatNormalVecs");
    GxVec<GxVec3f>& normals = normalVecList();
    for (int tri = 0; tri < numTriangles(); ++tri) {
        // Invalid triangles get the zero normal on all three corners. Corner k of triangle tri
        // sits at 3 * tri + k, as in the index list.
        const GxVec3f fn = (indexList()[3 * tri] >= 0 && _triangleIndicesValid(tri))
                               ? _faceNormal(tri)
                               : GxVec3f();
        for (int k = 0; k < 3; ++k) normals[3 * tri + k] = fn;
    }
    return 1;
}

// Each corner gets the angle-weighted mean of the face normals at its vertex, counting only faces
// within the crease angle of its own face. A NaN angle fails the check below.
unsigned GxTriSet::computeGouraudNormalVecs(float angleDegrees) {
    if (!(angleDegrees >= 0.0f))
        return GxErrorState::fail("GxTriSet", "computeGouraudNormalVecs", "angle >= 0.0", 1);
    const GxVec<int>& idx = indexList();
    const GxVec<GxVec3f>& verts = vertexList();
    const int numTris = numTriangles(), numVerts = verts.length(), corners = 3 * numTris;

    GxVec<GxVec3f> face, result;
    GxVec<float> weight;
    GxVec<int> start, cornerOf;  // corners around each vertex: cornerOf[start[v] .. start[v+1])
    if (!face.setLength(numTris) || !result.setLength(corners) || !weight.setLength(corners) ||
        !start.setLength(numVerts + 1) || !cornerOf.setLength(corners))
        return GxErrorState::passOn("GxTriSet::computeGouraudNormalVecs");
    for (int t = 0; t < numTris; ++t) {
        if (idx[3 * t] < 0 || !_triangleIndicesValid(t)) continue;
        face[t] = _faceNormal(t);
        for (int c = 0; c < 3; ++c) {
            const GxVec3f& p = verts[idx[3 * t + c]];
            // Weighting by the corner angle makes the result independent of how finely a face is
            // split into triangles. Zero-area faces get no weight and contribute nothing.
            if (face[t].length2() > 0.0f)
                weight[3 * t + c] = cornerAngle(p, verts[idx[3 * t + (c + 1) % 3]],
                                                verts[idx[3 * t + (c + 2) % 3]]);
            // Counts corners per vertex one slot ahead, so the prefix sum below turns counts into
            // run starts. Example: counts 2 and 1 for v0 and v1 give start {0, 2, 3}.
            ++start[idx[3 * t + c] + 1];
        }
    }
    for (int v = 0; v < numVerts; ++v) start[v + 1] += start[v];
    // Bucket fill moves each start[v] to the end of v's run; shifting by one restores it.
    for (int t = 0; t < numTris; ++t) {
        if (idx[3 * t] < 0 || !_triangleIndicesValid(t)) continue;
        // Example: with start {0, 2, 3}, filling two corners of v0 and one of v1 moves start to
        // {2, 3, 3}; the shift below gives back {0, 2, 3}.
        for (int c = 0; c < 3; ++c) cornerOf[start[idx[3 * t + c]]++] = 3 * t + c;
    }
    for (int v = numVerts; v > 0; --v) start[v] = start[v - 1];
    start[0] = 0;

    const bool smoothAll = angleDegrees >= 180.0f;
    // -2 is below any cosine, so every face passes. Example: 60 degrees gives cosCrease 0.5 and
    // cosHalf about 0.866.
    const float cosCrease = smoothAll ? -2.0f : float(std::cos(angleDegrees * kPi / 180.0));
    const float cosHalf = smoothAll ? -2.0f : float(std::cos(angleDegrees * kPi / 360.0));
    for (int v = 0; v < numVerts; ++v) {
        const int* begin = cornerOf.data() + start[v];
        const int* end = cornerOf.data() + start[v + 1];
        GxVec3f mean;
        for (const int* k = begin; k != end; ++k) mean += face[*k / 3] * weight[*k];
        mean.normalize();
        // When every face is within half the crease angle of the mean, every pair is within
        // the crease angle: all corners get the mean, in time linear in the degree.
        bool allClose = true;
        for (const int* k = begin; k != end && allClose; ++k) {
            const GxVec3f& f = face[*k / 3];
            // Zero-area faces take no part in the test and later simply receive the mean.
            allClose = f.length2() == 0.0f || f.dot(mean) >= cosHalf;
        }
        for (const int* a = begin; a != end; ++a) {
            const GxVec3f& fa = face[*a / 3];
            if (allClose || fa.length2() == 0.0f) {
                result[*a] = mean;
                continue;
            }
            GxVec3f sum;
            for (const int* b = begin; b != end; ++b) {
                const GxVec3f& fb = face[*b / 3];
                // A corner's own face always passes, since its dot with itself is 1.
                if (fb.dot(fa) >= cosCrease) sum += fb * weight[*b];
            }
            sum.normalize();
            result[*a] = sum;
        }
    }

    // Bindings change only after all work succeeded, so a failure above leaves the normals
    // untouched.
    unsigned n, t, c;
    bindings(n, t, c);
    if (!setBindings(1, t, c)) return GxErrorState::passOn("GxTriSet::computeGouraudNormalVecs");
    normalVecList().swap(result);
    return 1;
}

unsigned GxTriSet::import(const GxTriStripSet& strips) {
    // Strips are read through their triangle iterator, which gives the same sharing and rollback
    // as the iterator import.
    GxTriStripIter iter(strips);
    if (import(iter)) return 1;
    return GxErrorState::passOn("GxTriSet::import");
}

namespace {

// Vectors with the tracking allocator; allocation failures throw std::bad_alloc, which doexport
// catches.
template <class T>
using TrackedVec = std::vector<T, GxTrackingAllocator<T>>;

// Greedy strip walker over the valid triangles of a set. Half-edge h = 3t + c runs from
// corner c to corner c+1 of triangle t; twin[h] is the half-edge running the other way
// in the one other triangle on that edge (-1 at borders, non-manifold or inconsistently
// wound edges).
class StripWalker {
public:
    // Keeps references to the set and its index list, so the set must outlive the walker and stay
    // unchanged while it works.
    explicit StripWalker(const GxTriSet& ts) : m_ts(ts), m_idx(ts.indexList()) {}

    // Throws std::bad_alloc when memory runs out.
    void pairHalfEdges() {
        const int numTris = m_ts.numTriangles();
        // Every triangle starts unusable and without twins; only triangles with all indices in
        // range become usable.
        m_twin.assign(static_cast<std::size_t>(3 * numTris), -1);
        m_usable.assign(static_cast<std::size_t>(numTris), 0);
        TrackedVec<std::pair<std::uint64_t, int>> keyed;
        keyed.reserve(static_cast<std::size_t>(3 * numTris));
        for (int t = 0; t < numTris; ++t) {
            if (!usable(t)) continue;
            m_usable[static_cast<std::size_t>(t)] = 1;
            // A triangle with a repeated index is usable but gets no twins, so its strip is the
            // triangle alone.
            if (repeatsIndex(t)) continue;  // kept as a single triangle, joins nothing
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t a = std::uint32_t(from(3 * t + c)),
                                    b = std::uint32_t(to(3 * t + c));
                keyed.push_back({gxEdgeKey(a, b), 3 * t + c});
            }
        }
        // Sorting brings half-edges with equal keys together, ordered by half-edge number within a
        // key.
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t i = 0; i < keyed.size();) {
            std::size_t j = i;
            while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
            // Only a key held by exactly two half-edges running in opposite directions is paired.
            // Three or more, or two running the same way, leave -1.
            if (j - i == 2) {
                const int h = keyed[i].second, g = keyed[i + 1].second;
                if (from(h) == to(g) && to(h) == from(g)) {
                    m_twin[static_cast<std::size_t>(h)] = g;
                    m_twin[static_cast<std::size_t>(g)] = h;
                }
            }
            i = j;
        }
        // -1 never equals an attempt number, since attempts start at 1.
        m_stamp.assign(static_cast<std::size_t>(numTris), -1);
    }

    bool isUsable(int t) const { return m_usable[static_cast<std::size_t>(t)] != 0; }

    // The longest strip starting at unused triangle t (rotations tried in turn): its
    // corners (index-list positions) in strip order, and the triangles it covers, which
    // are then marked used.
    void takeStrip(int t, TrackedVec<int>& corners, TrackedVec<int>& tris) {
        // Each trial walk gets a new attempt number, so stamps left by one trial do not block the
        // next. Ties keep the earliest rotation, and only the final recorded walk marks triangles
        // kUsed.
        int bestRotation = 0, bestLength = -1;
        for (int r = 0; r < 3; ++r) {
            const int length = walk(t, r, nullptr, nullptr, ++m_attempt);
            if (length > bestLength) {
                bestLength = length;
                bestRotation = r;
            }
        }
        corners.clear();
        tris.clear();
        walk(t, bestRotation, &corners, &tris, ++m_attempt);
        for (int u : tris) m_stamp[static_cast<std::size_t>(u)] = kUsed;
    }

private:
    static constexpr int kUsed = -2;

    int from(int h) const { return m_idx[h]; }
    // The next corner of the same triangle, wrapping around: h = 5 (triangle 1, corner 2) gives
    // position 3.
    int to(int h) const { return m_idx[h - h % 3 + (h % 3 + 1) % 3]; }
    bool usable(int t) const {
        const int n = m_ts.vertexList().length();
        for (int c = 0; c < 3; ++c)
            if (m_idx[3 * t + c] < 0 || m_idx[3 * t + c] >= n) return false;
        return true;
    }
    bool repeatsIndex(int t) const {
        return m_idx[3 * t] == m_idx[3 * t + 1] || m_idx[3 * t + 1] == m_idx[3 * t + 2] ||
               m_idx[3 * t] == m_idx[3 * t + 2];
    }
    // Consecutive strip triangles share two corners, so joining needs the shared corners'
    // attributes to match; otherwise one corner's attributes would be lost.
    bool sameAttributes(int a, int b) const {
        return (!m_ts.hasNormals() || m_ts.normalVecList()[a] == m_ts.normalVecList()[b]) &&
               (!m_ts.hasColors() || m_ts.colorList()[a] == m_ts.colorList()[b]) &&
               (!m_ts.hasTexCoords() || m_ts.texCoordList()[a] == m_ts.texCoordList()[b]);
    }
    bool available(int t, int attempt) const {
        const int s = m_stamp[static_cast<std::size_t>(t)];
        // Excludes triangles already in a strip and triangles this walk already took, which stops
        // a walk around a closed ring from looping.
        return s != kUsed && s != attempt;
    }

    // Walks from triangle t entered as (c, c+1, c+2) with c = rotation. Strip vertex k is
    // a corner; triangle k of the strip leaves over the edge of strip vertices k+1, k+2.
    // Returns the triangle count; records corners and triangles when asked.
    int walk(int t, int rotation, TrackedVec<int>* corners, TrackedVec<int>* tris, int attempt) {
        int s1 = 3 * t + (rotation + 1) % 3,
            s2 = 3 * t + (rotation + 2) % 3;  // last two strip corners
        if (corners) {
            corners->push_back(3 * t + rotation);
            corners->push_back(s1);
            corners->push_back(s2);
            tris->push_back(t);
        }
        m_stamp[static_cast<std::size_t>(t)] = attempt;
        int length = 1;
        int current = t;
        for (;;) {
            // The half-edge of the current triangle between the last two strip corners.
            int h = -1;
            // Searches both directions, since the current triangle holds the edge from s1 to s2 or
            // the reverse.
            for (int c = 0; c < 3 && h < 0; ++c) {
                const int e = 3 * current + c;
                if ((from(e) == m_idx[s1] && to(e) == m_idx[s2]) ||
                    (from(e) == m_idx[s2] && to(e) == m_idx[s1]))
                    h = e;
            }
            const int g = h < 0 ? -1 : m_twin[static_cast<std::size_t>(h)];
            if (g < 0) break;
            const int next = g / 3;
            if (!available(next, attempt)) break;
            // The twin's corners at the edge ends: g starts where h ends.
            const int gFrom = g, gTo = g - g % 3 + (g % 3 + 1) % 3;
            // at1 is the twin's corner with the same vertex as s1, and at2 the one matching s2.
            const int at1 = m_idx[gFrom] == m_idx[s1] ? gFrom : gTo;
            const int at2 = at1 == gFrom ? gTo : gFrom;
            if (!sameAttributes(at1, s1) || !sameAttributes(at2, s2)) break;
            // The twin's remaining corner becomes the new last strip vertex.
            const int third = g - g % 3 + (g % 3 + 2) % 3;
            m_stamp[static_cast<std::size_t>(next)] = attempt;
            if (corners) {
                corners->push_back(third);
                tris->push_back(next);
            }
            // Slides the two-corner window along the strip.
            s1 = s2;
            s2 = third;
            current = next;
            ++length;
        }
        return length;
    }

    const GxTriSet& m_ts;
    const GxVec<int>& m_idx;
    TrackedVec<int> m_twin;
    TrackedVec<unsigned char> m_usable;
    TrackedVec<int> m_stamp;  // kUsed, or the last walk attempt that visited the triangle
    int m_attempt = 0;
};

}  // namespace

// Builds a new strip set with per-vertex bindings for the attributes this set binds. On success
// `out` receives it and the caller owns it; on failure `out` stays null.
unsigned GxTriSet::doexport(GxTriStripSet*& out) const {
    out = nullptr;
    using B = GxVertexShape::Binding;
    const B nb = hasNormals() ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    const B tb = hasTexCoords() ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    const B cb = hasColors() ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    GxTriStripSet* strips = new GxTriStripSet(nb, tb, cb);
    if (!strips)
        return GxErrorState::fail(
            "GxTriSet", "doexport",
            "Allocation failed: pTriStripSet = new GxTriStripSet( nb, tb, cb )", 20);
    // hold deletes the strip set on every early return and is released only after all strips are
    // added.
    GxAutoPtr<GxTriStripSet> hold(strips);
    try {
        StripWalker walker(*this);
        walker.pairHalfEdges();
        TrackedVec<int> corners, tris;
        TrackedVec<float> pos, nrm, col, tex;
        TrackedVec<unsigned char> done(static_cast<std::size_t>(numTriangles()), 0);
        for (int t = 0; t < numTriangles(); ++t) {
            // Strips start only at usable triangles that no earlier strip took.
            if (done[static_cast<std::size_t>(t)] || !walker.isUsable(t)) continue;
            walker.takeStrip(t, corners, tris);
            for (int u : tris) done[static_cast<std::size_t>(u)] = 1;
            pos.clear();
            nrm.clear();
            col.clear();
            tex.clear();
            // corners holds index-list positions, so attributes are read at k directly and
            // positions through the index list, flattened to 3 or 2 floats per strip vertex.
            for (int k : corners) {
                const GxVec3f& p = vertexList()[indexList()[k]];
                pos.insert(pos.end(), p.v, p.v + 3);
                if (hasNormals())
                    nrm.insert(nrm.end(), normalVecList()[k].v, normalVecList()[k].v + 3);
                if (hasColors()) col.insert(col.end(), colorList()[k].v, colorList()[k].v + 3);
                if (hasTexCoords())
                    tex.insert(tex.end(), texCoordList()[k].v, texCoordList()[k].v + 2);
            }
            const int n = static_cast<int>(corners.size());
            auto view = [n](const TrackedVec<float>& v, int width) {
                // An empty list, as for an unbound attribute, gives a default stride iterator;
                // otherwise n strip vertices with `width` floats each.
                return v.empty() ? GxStrideIter() : GxStrideIter(v.data(), n, width);
            };
            if (!strips->addPrimitive(view(pos, 3), view(nrm, 3), view(col, 3), view(tex, 2)))
                return GxErrorState::passOn("GxTriSet::doexport");
        }
    } catch (const std::bad_alloc&) {
        // A bad_alloc in the walker or the working lists ends the export; hold deletes the partial
        // strip set.
        return GxErrorState::fail("GxTriSet", "doexport", "Allocation failed: strip working lists",
                                  20);
    }
    out = hold.release();
    return 1;
}
