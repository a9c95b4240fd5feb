#pragma once
// GxQuadFlipper: improves the triangulation of shapes by flipping quad diagonals, with
// optional clean-up passes around it.
//
// Applied to a graph, every GxVertexShape with triangles is imported into a
// GxMappedTriSet, its vertices welded within 1e-4 x the shape's box diagonal (the
// coincidence tolerance), the enabled passes run, and a new GxTriStripSet with the shape's
// name, flags, attributes and properties replaces the shape in every parent. Other nodes
// are left alone. apply(GxMappedTriSet*) runs the passes on a set directly.
//
// Quad flip. Two triangles sharing one manifold edge form a quadrangle P0 P1 P2 P3 with
// the diagonal P1-P3; the flip replaces it by P0-P2. Per pass (at most 20, stopping at the
// first pass without flips): triangles on a boundary or non-manifold edge are locked, and
// so are both triangles of a parallelogram (both pairs of opposite sides parallel within
// cos 0.999). A flip needs a convex quadrangle (P1 and P3 on opposite sides of P0-P2) whose
// diagonals lie within maxPlaneDistance (relative to the shorter diagonal) of each other.
// The two configurations are scored by three tests, minimum angle above the low angle
// threshold, aspect below the high aspect threshold (aspect = max(longest edge^2 / 2A,
// 2A / shortest edge^2)) and area ratio below 8, and by a mean quality from linear ramps
// between the thresholds; a configuration passing all three tests (or two, against none)
// wins, otherwise the higher mean quality wins. Flips carry corner normals with their
// vertices and average colours and texture coordinates along the old diagonal.
//
// Passes (operation bits, run in this order):
//  opFixTriOrientation (also run by opQuadflip): walks each connected piece across
//    manifold edges and turns over the triangles whose winding disagrees with their
//    neighbour's; in each piece the winding most triangles had wins.
//  opRemoveDuplicateTris: drops a triangle that uses the same three vertices as an earlier
//    one, in either winding.
//  opRemoveDegenerateTris: a triangle with an edge no longer than the coincidence
//    tolerance is collapsed by merging that edge's ends (the higher vertex index moves to
//    the lower); the triangles that collapse with it are dropped. A triangle whose edges
//    are all longer (a flat cap) is left for the other passes.
//  opRemoveManifoldSegments: splits the set into segments joined across manifold edges
//    and drops a segment of at most 2 triangles that hangs on a non-manifold edge (a fin);
//    stray pieces without a non-manifold edge are kept.
//  opRemoveTEdges: where a boundary vertex lies on another triangle's boundary edge
//    (within the coincidence tolerance of the segment, strictly between its ends), that
//    triangle is split at the vertex, so both sides share the vertex; a vertex within the
//    tolerance of an edge end is merged into it instead.
//  opRemoveSingleTriHoles: a boundary loop of exactly three edges is closed by a new
//    triangle (corner attributes from the neighbouring corners). A flat loop (height
//    within the coincidence tolerance) gets no triangle: the ends of its shortest side are
//    joined when that side is no longer than the absolute plane distance.
//  opRemoveFoldovers: two triangles across a manifold edge whose normals point against
//    each other (angle over 150 degrees) while the apex of one lies within the absolute
//    plane distance of the other's plane form a fold; the apex of the smaller one is merged
//    into the end of the shared edge that leaves its fan best (fewest triangles turned
//    over); a fold that every choice would make worse stays.
//  opQuadflip, then opQuadflipCreases: a quadrangle whose two triangle normals are more
//    than the crease angle apart is flipped when the first flipped normal, taken as
//    (P2 - P1) x (P1 - P0), and the second give a smaller dot product than the current two;
//    with both normals wound alike this means the current and the flipped bend angles add
//    up to less than 180 degrees. No lock tests; at most 20 passes as above.
//  opComputeNormals: smooth normals (crease angle 30 degrees) through a
//    GxWingedTriangleMesh; the set is then welded again by position.
// Every pass keeps the index list, the corner attribute lists and the vertex-to-triangle
// lists in step; dropped triangles get index -1 and are compacted away on export.
//
// @warning Quad flipping changes which triangles cover a surface (not the surface itself
// for planar quadrangles); shapes are re-exported even when nothing changed, and the weld
// moves vertices by up to the coincidence tolerance.
// @sa GxOptimizer, GxMappedTriSet, GxWingedTriangleMesh
#include "optimize/GxOptimizer.h"
#include "toolkit/GxBitField.h"
#include "toolkit/GxMappedTriSet.h"

class GxVertexShape;

class GxQuadFlipper : public GxTypeDef<GxQuadFlipper, GxOptimizer> {
public:
    static constexpr const char* kTypeName = "GxQuadFlipper";
    static constexpr const char* kTypeGUID = "{10DD10F6-2AC8-11D1-9B6B-0080C7BB5997}";
    static constexpr bool kHasFactory = false;

    static constexpr GxBitField<1> opFixTriOrientation{1u};
    static constexpr GxBitField<1> opQuadflip{2u};
    static constexpr GxBitField<1> opQuadflipCreases{4u};
    static constexpr GxBitField<1> opRemoveDuplicateTris{8u};
    static constexpr GxBitField<1> opRemoveDegenerateTris{16u};
    static constexpr GxBitField<1> opRemoveTEdges{32u};
    static constexpr GxBitField<1> opRemoveManifoldSegments{64u};
    static constexpr GxBitField<1> opRemoveFoldovers{128u};
    static constexpr GxBitField<1> opRemoveSingleTriHoles{256u};
    static constexpr GxBitField<1> opComputeNormals{512u};

    static constexpr int kMaxFlipPasses = 20;

    // What the passes changed since the last public apply.
    struct Stats {
        int shapes = 0;  // shapes replaced
        int flips = 0;  // quad flips
        int flipPasses = 0;  // quad-flip passes run (last shape)
        int lastPassFlips = 0;  // flips in the last of those passes
        int creaseFlips = 0;  // crease flips
        int reversed = 0;  // triangles turned over
        int duplicates = 0;  // duplicate triangles dropped
        int degenerates = 0;  // triangles dropped by collapsing short edges
        int segmentTris = 0;  // triangles of small manifold segments dropped
        int tEdgeSplits = 0;  // triangles split at T-junctions (and vertices merged there)
        int holesClosed = 0;  // single-triangle holes closed
        int foldovers = 0;  // folds removed
    };

    GxQuadFlipper() = default;
    // Shares the copied set and copies every parameter.
    GxQuadFlipper(const GxQuadFlipper& o);
    GxQuadFlipper& operator=(const GxQuadFlipper& o);
    ~GxQuadFlipper() override = default;

    using GxOptimizer::apply;
    unsigned apply(GxNode& graph, GxNode*& result) override;
    // Runs the enabled passes on `mts` in place. 1 on success, 0 on failure (the set then
    // stays referenced by this object until the next call).
    unsigned apply(GxMappedTriSet* mts);

    // d >= 0 (relative to the shorter diagonal); otherwise 0 and the value stays.
    unsigned setMaxPlaneDistance(float d);
    float maxPlaneDistance() const { return m_maxPlaneDistance; }
    // Degrees; 0 <= low <= high, otherwise 0 and the values stay.
    unsigned setAngleThresh(float lowDeg, float highDeg);
    void getAngleThresh(float& lowDeg, float& highDeg) const;
    // 0 <= low <= high, otherwise 0 and the values stay.
    unsigned setAspectThresh(float low, float high);
    void getAspectThresh(float& low, float& high) const;
    // 0 <= deg <= 360, otherwise 0 and the value stays.
    unsigned setCreaseAngle(float deg);
    float creaseAngle() const { return m_creaseAngle; }
    unsigned setOperation(GxBitField<1> op) {
        m_operation = op;
        return 1;
    }
    GxBitField<1> operation() const { return m_operation; }

    const Stats& stats() const { return m_stats; }

protected:
    unsigned _optimizeNode(GxNode* node, int depth, GxNode*& replacement) override;

    // Pass driver and the passes (see the class comment).
    unsigned _quadFlipMTS();
    unsigned _accessMTS();
    unsigned _fixOrientation();
    unsigned _removeDuplicateTris();
    unsigned _removeDegenerateTris();
    unsigned _removeSmallManifolds();
    unsigned _removeTEdges();
    unsigned _removeSingleTriHoles();
    unsigned _removeFoldovers();
    unsigned _quadFlip();
    unsigned _quadFlipCreases();
    unsigned _computeNormals();

    // Quadrangle of triangle t1 (edge from index-list position a to b) and its neighbour t2
    // across that edge; false when t2 does not walk the edge the other way.
    bool _defineQuadrangle(int t1, int a, int b, int t2, int quad[4], int pos[6]) const;
    bool _checkQuadrangleTriLock(const int quad[4]) const;
    bool _checkQuadrangleEdgeLock(const int quad[4]) const;
    void _evaluateTriangle(const int tri[3], float& minAngle, float& aspect, float& area) const;
    bool _evaluateQuadrangle(const int quad[4]) const;
    unsigned _flipQuad(int t1, int t2, const int quad[4], const int pos[6]);

    // Shared editing steps.
    unsigned _moveVertexToVertex(int from, int to, GxVec<int>& triangles);
    void _reverseTriangle(int t);
    unsigned _invalidateTriangle(int t);
    // The attributes of one triangle corner (zero for unbound kinds).
    struct Corner {
        GxVec3f normal;
        GxVec3f color;
        GxVec2f texCoord;
    };
    Corner _corner(int pos) const;
    void _setCorner(int pos, const Corner& c);
    unsigned _newTriangle(const int corners[3], const Corner attrs[3], int& t);
    unsigned _findManifoldSegments(GxVec<int>& segment, GxVec<int>& sizes);
    unsigned _markManifoldSegment(int seed, int id, GxVec<int>& segment, int& size);
    unsigned _followSpecialEdge(int v, int& next, int& pos);
    unsigned _findFoldoverTris(GxVec<int>& pairs);
    unsigned _findFoldoverNeighbor(int t, int& neighbor, int& apex);
    GxVec3f _computeTriNormal(int t) const;
    // Triangles of v's fan facing against `reference` after moving v onto `to`, and now.
    float _evaluateFoldoverFan(int v, int to, const GxVec3f& reference) const;
    float _fanAgainst(int v, const GxVec3f& reference) const;
    unsigned _removeFoldover(int v, int to);

    bool _valid(int t) const { return m_indices[3 * t] >= 0; }
    // The one neighbour of t across (va, vb), or -1 for a boundary or non-manifold edge.
    unsigned _soleNeighbor(int t, int va, int vb, int& n);

    GxAutoPtr<GxMappedTriSet> _pMts;
    float m_coincidenceTolerance = 1e-6f;
    int m_numTriangles = 0;
    int* m_indices = nullptr;
    GxVec3f* m_vertices = nullptr;
    GxVec3f* m_normals = nullptr;
    GxVec3f* m_colors = nullptr;
    GxVec2f* m_texCoords = nullptr;
    GxMappedTriSet::VertPrimsList* m_vertTris = nullptr;
    float m_maxPlaneDistance = 0.01f;
    float m_absPlaneDistance = 0.0f;
    float m_angleLow = 0.0872665f;
    float m_angleHigh = 0.5235988f;
    float m_aspectLow = 1.0f;
    float m_aspectHigh = 8.0f;
    float m_creaseAngle = 80.0f;
    GxBitField<1> m_operation = opQuadflip;

private:
    GxVec<int> m_scratch;  // neighbour lists
    GxVec<int> m_moveScratch;  // triangles of a vertex being moved
    Stats m_stats;
};
