#pragma once
// GxTriSet: an indexed triangle set (three indices per triangle, per-corner normals,
// colours and texture coordinates as bound; see GxAtomSet), with the operations the
// simplifiers run on it: import, vertex welding, transformation and normal generation.
//
// import() always appends. From a GxTriIter it shares a position between corners that
// carry the same source vertexIndex (and the same coordinates); from another set it
// appends the other's lists, indices offset past the vertices already here.
//
// collocate(eps, leafSize) merges positions by the rule of GxOctTreeData: positions whose
// coordinates all differ by at most eps are joined, clusters chain, eps = 0 welds equal
// positions only, and a position with a NaN or infinite coordinate is never merged. Each
// cluster keeps the position of its lowest-index member; vertices are renumbered in the
// order of those members, so a set without merges keeps its numbering. Every triangle
// that ends up with two equal corner indices gets first index -1 (its other entries and
// its attributes are kept).
// With rule SeedRule, collocate forms clusters around seeds instead, without chaining
// (GxGridCollocation: every member within distance eps of its seed, so a cluster's
// diameter is at most 2 eps; leafSize is only checked), for coarsening with large
// distances. The seed is the cluster's lowest-index member, so the placement and
// numbering above hold, and no vertex moves farther than eps. The seed rule also keeps
// thin regions of surviving pieces (GxClusterRescue): a cluster whose triangles would all
// collapse, in a piece where some triangle survives, keeps one of its triangles unchanged;
// that triangle's corners other than the seed get vertices of their own at their old
// positions, appended after the clusters' vertices.
//
// transform(m, from, to) moves the vertices from .. to-1 by m (row vectors, p' = p m) and
// the normals of the corners that use them by the inverse transpose of m's 3 x 3 part,
// renormalised. When that part has a negative determinant (a mirror), every triangle
// whose corners all lie in the range has its corners 1 and 2 swapped (with their
// attributes), so winding and normals still agree after the mirror; transforming by the
// inverse afterwards swaps them back and restores the original triangles exactly.
//
// Normals. computeFlatNormalVecs gives each corner its triangle's unit normal (from the
// counter-clockwise winding). computeGouraudNormalVecs(angle) gives each corner the
// angle-weighted mean of the normals of the triangles around its vertex (same vertex
// index) whose face normal is within `angle` degrees of the corner's own face normal, so
// edges sharper than the crease angle stay hard. Both switch the normal binding on;
// invalid and zero-area triangles get zero normals (a zero-area triangle's corners share
// the mean of all faces around their vertex in the smooth case).
//
// Strips. import(const GxTriStripSet&) walks the strip set's triangles (positions shared
// within a strip, not across strips; strip turns come in as zero-area triangles).
// doexport(out) makes a new GxTriStripSet (one reference for the caller) binding per
// vertex what this set binds. It joins triangles greedily: from each unused triangle it
// tries its three edges and keeps the longest walk, where a walk crosses into the next
// triangle over a shared, consistently wound, manifold edge whose two corners carry equal
// attributes on both sides. Triangles that join nothing become strips of one triangle;
// invalid triangles are left out.
//
// Caveats: smooth normals follow shared vertex indices, so weld (collocate) first. All
// operations leave the set unchanged when they fail (code 20 for memory, 1 for bad
// arguments).
//
// Related: GxAtomSet, GxMappedTriSet, GxOctTreeData, GxGridCollocation, GxClusterRescue,
// GxTriIter.
#include <climits>

#include "toolkit/GxAtomSet.h"
#include "toolkit/GxMatrix4.h"

class GxTriIter;
class GxTriStripSet;

class GxTriSet : public GxTypeDef<GxTriSet, GxAtomSet> {
public:
    static constexpr const char* kTypeName = "GxTriSet";
    static constexpr const char* kTypeGUID = "{32D314EB-311E-4E42-9ACB-ED57B0E8A3C0}";
    static constexpr bool kHasFactory = true;

    explicit GxTriSet(unsigned normals = 0, unsigned texCoords = 0, unsigned colors = 0)
        : GxTypeDef(normals, texCoords, colors) {}

    int atomSize() const override { return 3; }
    int numTriangles() const { return numAtoms(); }

    // Appends the iterator's triangles (the iterator is reset first). Attributes this set
    // binds but the iterator does not deliver come in as zeros.
    unsigned import(GxTriIter& iter);
    // Appends another set's lists (the other may be this set).
    unsigned import(const GxTriSet& other);
    // Appends the triangles of a strip set.
    unsigned import(const GxTriStripSet& strips);
    // Sets `out` to a new strip set holding the valid triangles; null on failure.
    unsigned doexport(GxTriStripSet*& out) const;

    // Moves vertices from .. to-1 (clamped to the vertex list) by m; see above.
    unsigned transform(const GxMatrix4f& m, int from = 0, int to = INT_MAX);
    // The merge rule of collocate (see above).
    enum CollocateRule { ChainRule, SeedRule };

    // Welds the vertices; eps >= 0, leafSize >= 1 (points per octree leaf); see above.
    unsigned collocate(float eps, int leafSize, CollocateRule rule = ChainRule);
    // Marks triangles with an index out of range, two equal indices or two corners at equal
    // positions as invalid (first index -1).
    unsigned invalidateDegenerateAtoms();

    unsigned computeFlatNormalVecs();
    // angleDegrees >= 0; 180 or more smooths across every edge.
    unsigned computeGouraudNormalVecs(float angleDegrees);

protected:
    // Whether triangle t (0-based) has three indices into the vertex list.
    bool _triangleIndicesValid(int t) const;
    // Unit normal of triangle t from its winding; zero for zero area.
    GxVec3f _faceNormal(int t) const;

private:
    unsigned _keepVanishingClusters(const GxVec<int>& newIndex, GxVec<GxVec3f>& merged,
                                    GxVec<int>& keptCorners) const;
};
