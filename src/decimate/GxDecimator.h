#pragma once
// GxDecimator: edge-collapse decimation of a GxWingedTriangleMesh.
//
// Algorithm. A pinch (half-edge collapse) removes one end vertex r of an edge and re-points
// every triangle that used it to the other end k; the one or two triangles on the edge
// disappear and each of their edges at r is merged into their edge at k. Every edge carries
// two candidate pinches (forward removes aVertexIndex[0], backward aVertexIndex[1]), each
// with a cost in [0, 1]:
//   cost = (T * featureEdgeWeight + L * edgeLengthWeight + N * planarityWeight + Q * quadricWeight)
//          / sum of weights
// where L is the squared edge length relative to the longest edge when the heap was built,
// T = clamp(0.25 * (k - 1), 0, 1) for k feature edges (borders included) at r besides the
// edge, and N = (1 - smallest cosine between a surviving fan triangle's moved normal and its
// normal before decimation) / 2, over the moved triangles whose smallest height exceeds the
// mesh epsilon (so that N means the same in every unit of length). Q, the geometric error
// term, is off unless quadricWeight is set (so the other three terms alone decide, exactly as
// without it): every vertex starts with the plane quadric of its input triangles, each
// weighted by the square root of its area (so that the error scales linearly with a region's
// size and the planes of small triangles, such as a thin spike's, are not drowned by large
// ones), plus, at a border edge, the quadric of the plane through the edge perpendicular to
// its triangle, weighted 10 times the edge's length (so that a border vertex cannot slide
// along its own plane for free: open sheets keep their corners); an accepted pinch adds r's
// quadric into k's, and Q = sqrt(quadric error of the kept position / summed weights) /
// (0.05 * bounding-box diagonal), clamped to [0, 1]. Q is the weighted root-mean-square
// distance of k to every input plane its region absorbed, so it grows as error accumulates,
// where L, N and T see only the current step. A mean is diluted where few planes see a move:
// sliding a solid's corner along one of its edges leaves only the face before it, which the
// cap and the face along the edge outweigh. So the error behind Q is the larger of that mean
// and 0.3 times the largest distance of k to the planes r holds: up to 8 distinct input
// planes, those of r's own triangles first, then those of the vertices pinched into r (the
// error bound and achievedError keep the mean). Planes of r's own triangles alone stopped a
// flat cap's corner from sliding away, but not a chain: a slot's straight side pinched into
// its end corners leaves that side's plane only in the corners' means, and a later pinch of
// a corner drew a wall across the slot at a mean of a third of its distance (a plate at 50 %:
// 3.04x meshoptimizer's Hausdorff error before, 1.70x with held planes). On the CAD corpus
// the planes of the own triangles took a spring at 50 % from 4.75x to 1.60x and the 90th
// percentile of that ratio from 1.71x to 1.60x, the median staying at 1.00x; a factor of 1
// raised the median to 1.24x (curved regions then pay for every move), 0.6 to 1.06x. The span of 5 % of the
// diagonal keeps Q below its clamp down to 10 % of the triangles on most models (a span of
// 1 % left too many pinches tied at 1 there); a weight of 1 beside the other three already
// ends the gross failures (a flat cap sliding away, an ear folded), and about 10 gave the
// best shapes on a corpus of CAD tessellations (bench/README.md, "Decimation"). T, L and N
// still break the ties between pinches without error on flat regions. Candidates sit in a
// keyed min-heap (key 2e + forward). The driver loop takes the cheapest acceptable candidate (a live edge without parallel twins;
// a border edge only with borderPinch and when the border runs straight through it), pinches
// it on trial, and keeps it unless a triangle of the fan became thinner than the mesh's
// minimum angle or, with the self-intersection check on, intersects another triangle. A pinch
// whose ends share a neighbour other than the far corners of the edge's triangles is refused
// without trying it: it would pinch a neck and join two edges into parallel twins. A refused
// pinch is undone from the mesh's save area and its cost raised fifty-fold; after an accepted
// one the costs of the pinches along the edges around the kept vertex are refreshed (worked
// out per removed vertex from its fan, gathered once). Candidates that cannot be pinched
// leave the heap for good. With the quadric term on, a pinch that turns a triangle of its fan
// over (its normal against the one it had just before) is refused as well, and after a
// pinch the costs of the pinches into k move with k's grown quadric. With borderLock no pinch
// may remove a border vertex. The loop stops at the target, when no candidate is left, at the
// cost limit (edgeValueLimit), at the length limit (edgeLengthLimit), before the first pinch
// whose geometric error (as in Q, relative to the diagonal) passes maxError, or after more
// than three refusals per heap record without an accepted pinch. While the quadric term or the
// error bound is on, the largest error of the kept pinches is reported (achievedError).
//
// Attributes. The corners that move from r to k keep their value when it is close to the
// value the edge's triangles used at k (normals within 5 degrees, other types within 0.001);
// otherwise they get the mean of both. Merged edges keep featureMark, so seams and creases
// survive.
//
// Targets are fractions of the triangle count right after import, so successive decimate()
// calls with falling fractions continue one decimation on the same heap. A target of 0 empties
// the mesh (afterwards it counts 0 live triangles).
//
// Memory traffic: a pinch lands somewhere cold in a large mesh, so the refresh first asks
// for the edges and per-key state of the whole neighbourhood and only then works through
// it; costs read positions from a packed copy made per run (pinches never move a point).
// The records whose cost changed are re-ranked together at the end of the refresh, in the
// order found (the heap gets the same operations), after their heap slots were asked for;
// the edges and vertices of the two records below the heap's top are asked for while a
// pinch is worked out, as one of them is most often the next candidate.
//
// Where a run stops above its target. The decimator keeps the topology: no pinch closes a
// hole or a handle, merges or removes a separate piece, or joins two edges into parallel
// twins, and parallel edges of the input (non-manifold or inconsistently oriented joins) are
// never pinched. A mesh whose remaining pinches all break one of these rules stops where it
// is: every remaining candidate has been refused, its cost raised past the value limit, and
// the limit ends the run (retrying would refuse them again, as nothing around them changed).
// This is what stops the coarse scans of the dragon at 1 % (the 47,794-triangle version holds
// 2,094 edges shared by more than two triangles: it stops at about 3,500 triangles, as
// OpenMesh's topology-keeping decimater does near 3,100) and CAD assemblies of many small
// parts or windows (a part of a cube's 12 triangles keeps at least a tetrahedron's 4).
// Decimators that let the topology go (meshoptimizer, VTK) reach such targets by merging
// pieces and closing holes. The error bound stops a run early too; stoppedOnErrorBound() tells.
//
// Caveats: A pinch that fails
// half-way leaves the mesh fit only for clear(). Scratch lists are members: one thread per
// decimator; the mesh's save area copies a vertex's edge list (a heap block above 8 edges).
//
// Related: GxWingedTriangleMesh (topology, save area, shape and intersection checks),
// GxAssocHeapVec (the candidate heap).
#include <cstdint>

#include "decimate/GxLargeFanCosines.h"
#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxAssocHeapVec.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec3.h"

class GxDecimator : public GxWingedTriangleMesh {
public:
    // A heap record: id = e + 1 for a forward pinch of e, -(e + 1) for a backward one.
    struct PinchRecord {
        int id = 0;
        float value = 0.0f;
    };
    // A record's heap key, 2e + forward, follows from its id.
    struct PinchKeyOf {
        int operator()(const PinchRecord& r) const {
            return r.id >= 1 ? 2 * (r.id - 1) + 1 : 2 * (-r.id - 1);
        }
    };
    // Beside each key's heap position, the value its record holds (meaningful while the heap
    // holds the key): a refresh whose cost did not change reads one map entry and no heap slot.
    using PinchHeap = GxAssocHeapVec<PinchRecord, GxHeapValueLess, PinchKeyOf, float>;

    static constexpr float kDefaultEdgeLengthWeight = 0.4f;
    static constexpr float kDefaultFeatureEdgeWeight = 0.2f;
    static constexpr float kDefaultPlanarityWeight = 0.4f;
    static constexpr float kRefusedCostFactor = 50.0f;

    GxDecimator();
    // A copy that cannot be allocated reports the error and is left empty.
    GxDecimator(const GxDecimator& o);
    GxDecimator& operator=(const GxDecimator& o);
    // The same copy, telling whether it succeeded (0: the error is reported, this is cleared).
    unsigned copyFrom(const GxDecimator& o);
    ~GxDecimator() override;

    // Empties the mesh, the heap and the reference normals.
    void clear();

    // Weights of the three cost terms; any values (no range check).
    unsigned setEdgeLengthWeight(float w);
    unsigned setFeatureEdgeWeight(float w);
    unsigned setPlanarityWeight(float w);
    float edgeLengthWeight() const { return m_edgeLengthWeight; }
    float featureEdgeWeight() const { return m_featureEdgeWeight; }
    float planarityWeight() const { return m_planarityWeight; }

    // Decimation stops at the first candidate whose cost reaches the limit, within [0, 1].
    unsigned setEdgeValueLimit(float limit);
    float edgeValueLimit() const { return m_edgeValueLimit; }
    // Decimation stops at the first candidate edge longer than the limit; negative: no limit.
    unsigned setEdgeLengthLimit(float limit);
    float edgeLengthLimit() const { return m_edgeLengthLimit; }
    // Non-zero lets straight border edges be pinched (along the border).
    unsigned setBorderPinch(unsigned on);
    unsigned borderPinch() const { return m_borderPinch; }
    // Non-zero refuses every pinch that removes a border vertex, so that the borders stay
    // exactly the input's (parts or tiles that are stitched together keep matching).
    unsigned setBorderLock(unsigned on);
    unsigned borderLock() const { return m_borderLock; }

    // Weight of the geometric error term Q (see above); 0, the default, leaves it out.
    // Negative or non-finite weights are refused.
    unsigned setQuadricWeight(float w);
    float quadricWeight() const { return m_quadricWeight; }
    // Decimation stops before the first pinch whose geometric error (relative to the
    // bounding-box diagonal) would exceed e; negative (default -1): no bound.
    unsigned setMaxError(float e);
    float maxError() const { return m_maxError; }
    // The largest geometric error (relative to the diagonal) among the pinches kept since
    // import; 0 while the error is not tracked (quadric weight 0 and no bound).
    float achievedError() const { return m_achievedError; }
    // Non-zero when the last decimate() stopped because of the error bound.
    unsigned stoppedOnErrorBound() const { return m_stoppedOnErrorBound; }

    // Pinches until at most fraction x (triangles at import) live triangles remain or a
    // stopping rule fires; achieved = live / imported (left alone on an empty mesh).
    unsigned decimate(float targetTrianglePercentage, float& achieved);

    unsigned importHook(GxTriSet** ppTS, int nTriSets) override;

    int numImportedTriangles() const { return nImportedTriangle; }

protected:
    // Cost terms (each in [0, 1]) and their weighted mix.
    unsigned edgePinchValue(int e, int forward, float& value);
    unsigned edgePinchValueLength2(int e, int forward, float& value);
    unsigned edgePinchValueTopology(int e, int forward, float& value);
    unsigned edgePinchValueNormalChange(int e, int forward, float& value);

    unsigned initTriangleDecInfo();
    unsigned heapInit();
    // Refreshes the costs of every edge at k and at the corners of the live triangles of
    // `triangles` (the fan of the removed vertex, whose live triangles now have k as a
    // corner) and at the corners noted by noteDeadCorners (then forgotten); keys no longer in
    // the heap stay out.
    unsigned heapUpdate(int keptVertex, const GxIVec<int>& triangles);
    // Notes the far corners of the triangles on edge e (before its pinch) for heapUpdate.
    unsigned noteDeadCorners(int e, int kept, int removed);
    int m_deadCorner[2] = {-1, -1};
    // The cheapest acceptable candidate (e = -1 when none is left); refused candidates are
    // dropped from the heap.
    unsigned heapNextPinchEdgeIndex(int& e, int& forward, float& value);
    // The mesh's edgeCollapse with the decimator's corner merge rule (forward: removes
    // aVertexIndex[0]); movedEdges get the kept vertex as their new end, deletedEdges are the
    // edges that died. Touched records are saved first unless the pinch is not to be undone.
    unsigned edgePinch(int e, int forward, GxIVec<int>& movedEdges, GxIVec<int>& deletedEdges,
                       bool undoable = true);
    unsigned decimateAbsolute(int nTargetTriangle, int& nResultTriangle, unsigned firstRun);
    // The set-up of a first run and the pinch loop of decimateAbsolute.
    unsigned pinchToTarget(int nTargetTriangle, unsigned firstRun);

    static int pinchKey(int e, int forward) { return 2 * e + forward; }
    static int pinchId(int e, int forward) { return forward ? e + 1 : -(e + 1); }

    int nImportedTriangle = -1;
    GxVec<GxVec3f> vTriangleNormal;
    PinchHeap pinchHeap;
    GxIVec<int> m_fan;
    GxIVec<int> m_movedEdges;
    GxIVec<int> m_deletedEdges;
    float lengthNormalizer = 0.0f;
    float m_edgeLengthWeight = kDefaultEdgeLengthWeight;
    float m_featureEdgeWeight = kDefaultFeatureEdgeWeight;
    float m_planarityWeight = kDefaultPlanarityWeight;
    float weightNormalizer = 1.0f;
    float normalMergeCos = 0.0f;
    float attrMergeTolerance = 0.001f;
    unsigned m_borderPinch = 1;
    float m_edgeValueLimit = 1.0f;
    float m_edgeLengthLimit = -1.0f;
    unsigned m_borderLock = 0;
    float m_quadricWeight = 0.0f;
    float m_maxError = -1.0f;
    float m_achievedError = 0.0f;
    unsigned m_stoppedOnErrorBound = 0;

    // Geometric error: per vertex, the sum of squared distances to the planes of the input
    // triangles it absorbed, each weighted by the square root of the triangle's area, as
    // (p - origin)^T A (p - origin) + 2 b.(p - origin) + c with A symmetric. Since every plane normal has unit length, trace(A) is the sum of
    // the weights. Doubles: the error of a flat region is a small difference of large terms.
    struct Quadric {
        double a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0, b0 = 0, b1 = 0, b2 = 0, c = 0;
        void add(const Quadric& o);
        double weight() const { return a00 + a11 + a22; }
        double error(double x, double y, double z) const;
    };
    // Whether the error is tracked (a quadric weight or an error bound was set when the
    // decimation started).
    bool errorTracked() const { return m_quadric.length() > 0; }
    // The root-mean-square distance of the kept vertex's position to the planes that the
    // pinch (e, forward) would gather there, relative to the bounding-box diagonal.
    double pinchError(int e, int forward) const;
    unsigned buildQuadrics();
    // Asks for the cache lines of v's quadric ahead of its use.
    void prefetchQuadric(int v) const;
    // Q of the pinch (e, forward), in [0, 1].
    float quadricTerm(int e, int forward) const;
    // Q from the root-mean-square error and the weighted own-plane distance of a pinch.
    static float quadricTermFrom(double meanError, double heldPlaneError);
    // The largest distance of kept's position to the planes that removed holds (see
    // m_heldPlane), relative to the diagonal (0 while the error is not tracked).
    double heldPlaneDistance(int removed, int kept) const;
    // Queues the move of the held cost of (e, forward) by the change of its quadric term
    // since the kept vertex's quadric was m_keptQuadricBefore.
    unsigned shiftQuadricTerm(int e, int forward);

private:
    void updateWeightNormalizer();
    // Gathers what the costs of pinches that remove `removed` need: its fan triangles with
    // their corners after and before it, and the number of feature edges at it.
    unsigned gatherFan(int removed);
    // The fan triangles of `removed` with the corner after it and before it (m_fanLeave).
    unsigned collectFanCorners(int removed);
    // collectFanCorners' pairing of the leaving and entering sides: on a large fan through
    // m_enteringSide (per triangle record, -1 between calls), else by search.
    unsigned pairLargeFan();
    void pairBySearch();
    GxVec<int> m_enteringSide;
    unsigned gatherFanOf(int e, int forward);
    // L from a squared edge length.
    float lengthTerm(float length2) const;
    // Cost terms from the gathered fan of the removed vertex of (e, forward).
    unsigned topologyFromFan(int e, float& value);
    float normalChangeFromFan(int e, int kept) const;
    unsigned pinchValueFromFan(int e, int forward, float& value);
    // Queues the record of (e, forward) at its cost from the gathered fan when that cost or
    // the refusal mark may change it; applyPendingSets sets it when the heap holds the key.
    unsigned refreshPinch(int e, int forward);
    // Re-ranks a held key's record and notes its value beside the key.
    void setPinch(int key, const PinchRecord& record);
    // The records a refresh found changed: a refreshed cost (clears the refusal mark, sets
    // the record when its value differs) or a shifted one (set as it is).
    struct PendingSet {
        PinchRecord record;
        bool refresh = true;
    };
    GxVec<PendingSet> m_pendingSets;
    // Re-ranks the queued records in the order they were queued and empties the queue.
    void applyPendingSets();
    // The next pinch is most often one of the records below the heap's top: while a pinch is
    // worked out, ask ahead, in stages as each read arrives, for what the checks of those two
    // will read: their edges (stage 0), their ends' vertex records (1) and the ends' edges (2).
    void prefetchRunnersUp(int stage) const;
    // Whether a live edge at v has a triangle on one side only.
    bool vertexOnBorder(int v) const;
    // Whether heapNextPinchEdgeIndex may hand out edge e.
    unsigned pinchable(int e, bool& ok);
    // Trial verdict of a pinch on the fan of its removed vertex (its corners collected by
    // collectFanCorners before the pinch).
    unsigned pinchAcceptable(int kept, int removed, const GxIVec<int>& fan, bool& ok);
    // Fills m_position from the points.
    unsigned copyPositions();
    unsigned copyDecimatorState(const GxDecimator& o);

    // Scratch of the costs around a removed vertex: per fan triangle, the corner after it
    // (next) and before it (previous, -1 when not found or without a reference normal).
    struct FanCorner {
        int t = -1;
        int next = -1;
        int previous = -1;
    };
    GxVec<FanCorner> m_fanLeave;
    // Whether collectFanCorners found both far corners of every triangle of the fan.
    bool fanCornersKnown(const GxIVec<int>& fan) const;
    // The trial verdict's shape test of one fan triangle with kept in removed's place.
    bool cornerKeepsShape(int kept, int removed, const FanCorner& corner) const;
    // The trial verdict worked out before the pinch (e, kept, removed), from the corners
    // collectFanCorners found (fanCornersKnown must hold), without the self-intersection check.
    bool fanKeepsShape(int e, int kept, int removed) const;
    // The gathered fan's corners with a reference normal, one lane each, for the normal-change
    // term: kFanLaneRows rows of m_fanLaneWidth floats (next x, y, z, previous x, y, z, normal
    // x, y, z), the width a multiple of kFanLaneBlock, and per lane the triangle (-1 for an
    // unused lane).
    static constexpr int kFanLaneRows = 9;
    static constexpr int kFanLaneBlock = 4;
    GxVec<float> m_fanLanes;
    GxVec<int> m_fanLaneTriangle;
    int m_fanLaneWidth = 0;
    unsigned packFanLanes();
    // The smallest cosine between a usable moved normal of the gathered fan (removed corner at
    // p) and its reference normal, leaving out triangles t0 and t1; 2 when there is none.
    float smallestFanCosine(const GxVec3f& p, int t0, int t1) const;
    // The same with the removed corner at vertex kept's position, on a fan of at least
    // kKeptCosinesWidth lanes (a vertex shared by many triangles, perhaps reached by many
    // edges to the same far vertex), from m_largeFans.
    float smallestFanCosineTo(int kept, int t0, int t1) const;
#if !defined(__SSE2__)
    // One lane's cosine; false when its moved normal is not usable.
    bool laneCosine(const float* rows, int width, int i, const GxVec3f& p, float& cosine) const;
#endif
    static constexpr int kKeptCosinesWidth = 64;
    // The three smallest cosines per far vertex of the large fans gathered last (filled while
    // their costs are worked out, kept up to date by gatherFan during a run).
    mutable GxLargeFanCosines m_largeFans;
    // Keeps m_largeFans up to date with the gathered large fan of `removed`.
    unsigned keepLargeFanCosines(int removed, int edges);
    // Offers lane i's cosine, the removed corner at p, to an entry of m_largeFans.
    void offerLane(GxLargeFanCosines::Kept& kept, int i, const GxVec3f& p) const;
    // Works an entry of m_largeFans out with one pass over the gathered fan.
    void workOutKept(GxLargeFanCosines::Kept& kept) const;
    GxVec<Quadric> m_quadric;
    // Per vertex, up to kHeldPlanes distinct input planes of the region it stands for: those of
    // its own input triangles first, then those held by the vertices pinched into it (planes
    // that arrive when the list is full are left out). A plane is a unit normal and its offset
    // from the quadric origin; v's planes are m_heldPlane[kHeldPlanes * v ..] and
    // m_heldPlaneCount[v] of them are in use.
    struct HeldPlane {
        GxVec3f normal;
        float offset = 0.0f;
    };
    static constexpr int kHeldPlanes = 8;
    GxVec<HeldPlane> m_heldPlane;
    GxVec<unsigned char> m_heldPlaneCount;
    // Adds the plane to v's list unless v holds it already (normals within about 1 degree
    // and offsets within 1e-5 of the diagonal) or the list is full.
    void holdPlane(int v, const HeldPlane& plane);
    // Moves removed's planes into kept's list after an accepted pinch.
    void holdPlanesOf(int removed, int kept);
    double m_quadricOrigin[3] = {0, 0, 0};
    double m_diagonal = 0.0;
    Quadric m_keptQuadricBefore;
    GxVec<FanCorner> m_fanEnter;

    // The vertex gatherFan gathered, the feature mark of each of its edges (in the order of
    // its edge list) and their sum.
    int m_fanVertex = -1;
    GxVec<int> m_fanEdgeFeature;
    int m_fanFeatureCount = 0;
    int m_fanEdgeNext = 0;  // where topologyFromFan looks for the next edge first

    // Per edge, its feature mark as gatherFan last read it (-1: not read since the edge last
    // changed); kept during a decimation run with attributes bound only (a mark then reads
    // attributes of both ends, and a fan is gathered many times between its pinches). A
    // pinch changes the marks of the kept vertex's edges alone: the attributes it merges are
    // the kept point's, the triangles that die have their edges there, and the re-pointed
    // edges end there.
    GxVec<signed char> m_edgeFeatureMark;
    unsigned keptEdgeFeature(int e, int& feature);
    void forgetEdgeFeatures(int kept);

    // The points' positions, packed, for the cost terms (pinches never move a point); kept
    // during a decimation run only.
    GxVec<GxVec3f> m_position;
    bool m_inRun = false;
    const GxVec3f& positionOf(int p) const { return m_inRun ? m_position[p] : pointPosition(p); }

    // Scratch of the refresh around a pinch: the vertices whose pinches are refreshed (the
    // mesh's vertex stamps de-duplicate them).
    GxIVec<int> m_updateVertices;
    // The value the record of a key holds, from the heap's key map (see PinchHeap).
    float& keyValue(int key) { return pinchHeap.keyData(key); }
    // Per heap key, one bit: set while the record holds a cost raised by a refusal (a bit
    // array stays in cache where a byte per key would not).
    GxVec<std::uint64_t> m_raised;
    bool isRaised(int key) const { return (m_raised[key >> 6] >> (key & 63)) & 1u; }
    void setRaised(int key, bool on) {
        const std::uint64_t bit = std::uint64_t{1} << (key & 63);
        m_raised[key >> 6] = on ? (m_raised[key >> 6] | bit) : (m_raised[key >> 6] & ~bit);
    }
};
