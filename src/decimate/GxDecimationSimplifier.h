#pragma once
// GxDecimationSimplifier: turns any node into a decimated, re-stripped copy of itself.
//
// apply(in, out) gathers the shapes below `in` (through the LOD-selection callback at LOD
// nodes), brings each shape's triangles into the frame of `in` with the transforms along its
// path, welds them (twice the toolkit epsilon of the shape's box) and imports them as the
// parts of one GxDecimator. The decimator collapses edges until the complexity target (a
// fraction of the imported triangles) or a cost limit is reached. When normals are bound,
// smooth normals are recomputed on a copy of the mesh with the gouraud crease angle. Each
// part is exported, given back its shape's own attribute kinds, moved back into the shape's
// frame with the inverse transform, re-stripped with the triangle stripper and hung under a
// new group together with every attribute found along the shape's path. Shapes without
// triangles are added to the group unchanged (shared). The group is stamped with
// gxPropSimpName "GxDecimationSimplifier" and a parameter string of the settings.
//
// Progressive use: the loaded mesh is kept between calls. A call on the same node with a
// target not above the last one continues decimating the kept mesh (coarser levels cost
// only the extra collapses); a different node, a higher target or a changed decimation
// setting reloads. Pre-decimation callbacks run before every decimation and may change
// settings or veto the run (doDecimate = 0: success with no result).
//
// The simplifier holds references to the loaded shapes and to the cached node, so the
// cache can never refer to a node that was freed. Errors report as "GxDecimatorSimplifier".
//
// A level that leaves no triangles (a target of 0, or a small model at a low target)
// succeeds: `out` is a stamped group that holds no decimated shape (only the shapes without
// triangles, which are shared as always). Callers that write levels out should check for it.
//
// The quadric weight, the error bound and the border lock are forwarded to the decimator;
// they appear in the parameter string only when they differ from their defaults, so the
// strings of runs that leave them alone stay as they were. achievedError() and
// stoppedOnErrorBound() describe the last apply that decimated.
//
// Related: GxDecimator (the mesh and its collapse loop), GxTriStripper (re-stripping).
#include "decimate/GxDecimator.h"
#include "strip/GxTriStripper.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxTriSet.h"

class GxGroup;

class GxDecimationSimplifier : public GxTypeDef<GxDecimationSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxDecimationSimplifier";
    static constexpr const char* kTypeGUID = "{10DD1013-2AC8-11D1-9B6B-0080C7BB5997}";
    static constexpr bool kHasFactory = true;

    // Called before each decimation with its data; may change the simplifier's settings and
    // set doDecimate to 0 to skip the run. Returns 0 (with an error) to fail the apply.
    using PreDecimationCB = unsigned (*)(void* data, GxDecimationSimplifier& simplifier,
                                         unsigned& doDecimate);

    GxDecimationSimplifier();
    GxDecimationSimplifier(const GxDecimationSimplifier& o);

    unsigned apply(const GxNode& in, GxNode*& out) override;
    // Transforms along the paths are consumed: element 0 is the GxXform type.
    unsigned attrTypes(GxPtrVec<const GxType>& types) const override;

    unsigned setComplexityTarget(float target);
    float complexityTarget() const { return _fComplexityTarget; }
    unsigned setTriStripperAlgorithm(int algorithm);
    int triStripperAlgorithm() const { return _triStripperAlgorithm; }

    unsigned setSelfIntersectCheck(unsigned on);
    unsigned selfIntersectCheck() const { return _decimator.selfIntersectCheck(); }
    unsigned setBorderPinch(unsigned on);
    unsigned borderPinch() const { return _decimator.borderPinch(); }
    unsigned setEdgeLengthWeight(float w);
    float edgeLengthWeight() const { return _decimator.edgeLengthWeight(); }
    unsigned setFeatureEdgeWeight(float w);
    float featureEdgeWeight() const { return _decimator.featureEdgeWeight(); }
    unsigned setPlanarityWeight(float w);
    float planarityWeight() const { return _decimator.planarityWeight(); }
    unsigned setCreaseAngle(float degrees);
    float creaseAngle() const { return _decimator.creaseAngle(); }
    unsigned setMaxStraightAngle(float degrees);
    float maxStraightAngle() const { return _decimator.maxStraightAngle(); }
    unsigned setMinTriangleAngle(float degrees);
    float minTriangleAngle() const { return _decimator.minTriangleAngle(); }
    unsigned setEdgeValueLimit(float limit);
    float edgeValueLimit() const { return _decimator.edgeValueLimit(); }
    unsigned setEdgeLengthLimit(float limit);
    float edgeLengthLimit() const { return _decimator.edgeLengthLimit(); }
    unsigned setBorderLock(unsigned on);
    unsigned borderLock() const { return _decimator.borderLock(); }
    unsigned setQuadricWeight(float w);
    float quadricWeight() const { return _decimator.quadricWeight(); }
    unsigned setMaxError(float e);
    float maxError() const { return _decimator.maxError(); }
    float achievedError() const { return _decimator.achievedError(); }
    unsigned stoppedOnErrorBound() const { return _decimator.stoppedOnErrorBound(); }
    unsigned setGouraudCreaseAngle(float degrees);
    float gouraudCreaseAngle() const { return _gouraudCreaseAngle; }

    // Resets the working mesh (and forgets the loaded node).
    unsigned reset();

    unsigned appendPreDecimationCB(PreDecimationCB cb, void* data);
    unsigned getPreDecimationCB(int index, PreDecimationCB& cb, void*& data) const;
    unsigned removePreDecimationCB(int index);
    unsigned removeAllPreDecimationCBs();

    // The working decimator (read-only), e.g. to read how far the last run got.
    const GxDecimator& decimator() const { return _decimator; }

private:
    unsigned _loadShapes(const GxNode* root, GxAutoPtrVec<GxShape>& shapes, GxVec<GxPath>& paths,
                         GxIVec<unsigned>& simplifiable, GxIVec<int>& bindings,
                         GxVec<GxMatrix4f>& transforms);
    unsigned _unloadShapes(GxGroup& group, GxDecimator& decimator, GxAutoPtrVec<GxShape>& shapes,
                           GxVec<GxPath>& paths, GxIVec<unsigned>& simplifiable,
                           GxIVec<int>& bindings, GxVec<GxMatrix4f>& transforms);
    unsigned _checkPreDecimationCBs(unsigned& doDecimate);
    unsigned _stamp(GxGroup& group, const GxDecimator& exported);
    void _forgetLoadedNode() { _cachedRoot.reset(); }
    // Runs a setter on the working decimator when the value changes, forgetting the loaded node.
    template <class T, class Getter, class Setter>
    unsigned _changeSetting(T value, Getter get, Setter set);

    GxVec<PreDecimationCB> _preDecimationCBList;
    GxVec<void*> _preDecimationCBDataList;
    GxDecimator _decimator;
    GxDecimator _normalDecimator;
    float _fComplexityTarget = 0.5f;
    int _triStripperAlgorithm = GxTriStripper::AlgorithmSimple;
    GxAutoPtr<GxNode> _cachedRoot;
    float _lastTarget = 0.0f;
    GxAutoPtrVec<GxShape> _shapeList;
    GxVec<GxPath> _pathList;
    GxIVec<unsigned> _simplifiable;
    GxIVec<int> _bindings;
    GxVec<GxMatrix4f> _transforms;
    float _gouraudCreaseAngle = 40.0f;
};
