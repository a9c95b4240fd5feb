#pragma once
// GxVtkDecimateProSimplifier: reduces a model to a fraction of its triangles with the
// progressive decimation mesh GxVtkDecimatePro.
//
// apply(in, out) gathers the triangulated shapes below `in` (through the LOD-selection
// callback at LOD nodes), welds each one (twice the toolkit epsilon of its box), brings it
// into the frame of `in` with the transforms along its path and imports it as one part of
// the mesh. The mesh is decimated to the complexity target (a fraction of the imported
// triangles), given flat and then smooth normals (crease at twice the feature angle), and
// each part is moved back into its shape's frame and turned into a triangle-strip set, which
// goes under a new group with every attribute found along the shape's path. Shapes without
// triangles are added to the group unchanged (shared). The result is stamped with
// gxPropSimpName "GxVtkDecimateProSimplifier" and gxPropSimpParams "VTK Decimate Pro".
//
// Progressive use: the loaded mesh is kept between calls. A call on the same node with a
// target not above the last one continues decimating the kept mesh; a different node, a
// higher target or a changed mesh setting reloads. Pre-decimation callbacks run before
// every decimation and may veto it (proceed = 0: success with no result).
//
// When the result holds a single decimated shape, that strip set is handed out bare (no
// group). A model without shapes gives success with a null result. The simplifier holds
// references to the loaded shapes and to the cached node, so the cache never refers to a
// freed node.
//
// Related: GxVtkDecimatePro (the mesh and its decimation), GxDecimationSimplifier
// (edge-collapse decimation with quadric costs).
#include "decimatepro/GxVtkDecimatePro.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxSimplifier.h"

class GxGroup;

class GxVtkDecimateProSimplifier : public GxTypeDef<GxVtkDecimateProSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxVtkDecimateProSimplifier";
    static constexpr const char* kTypeGUID = "{2FC77AB7-1688-11D2-84BC-0060B03CA2B7}";
    static constexpr bool kHasFactory = true;

    // Called before each decimation with its data; may change the simplifier's settings and
    // set proceed to 0 to skip the run. Returns 0 (with an error) to fail the apply.
    using PreDecimationCB = unsigned (*)(void* data, GxVtkDecimateProSimplifier& simplifier,
                                         unsigned& proceed);

    GxVtkDecimateProSimplifier();
    // A default object (no callbacks, default mesh settings) that then takes o's loaded
    // state (see operator=).
    GxVtkDecimateProSimplifier(const GxVtkDecimateProSimplifier& o);
    // Copies the complexity target, the loaded mesh (not its settings), the cached node, the
    // last target and the load lists; not the callbacks nor the stripper algorithm.
    GxVtkDecimateProSimplifier& operator=(const GxVtkDecimateProSimplifier& o);

    unsigned apply(const GxNode& in, GxNode*& out) override;
    // Transforms along the paths are consumed: the list holds exactly the GxXform type.
    unsigned attrTypes(GxPtrVec<const GxType>& types) const override;

    // 0 <= target <= 1 (code 1 otherwise).
    unsigned setComplexityTarget(float target);
    float complexityTarget() const { return _fComplexityTarget; }
    // Kept as a setting (the strips are built by the toolkit's own conversion); >= 0.
    unsigned setTriStripperAlgorithm(int algorithm);
    int triStripperAlgorithm() const { return _triStripperAlgorithm; }

    // Mesh settings (GxVtkDecimatePro). A changed value makes the next apply reload.
    unsigned setFeatureAngle(float degrees);
    float featureAngle() const { return _mesh.featureAngle(); }
    unsigned setPreserveTopology(unsigned on);
    unsigned preserveTopology() const { return _mesh.preserveTopology(); }
    unsigned setSplitting(unsigned on);
    unsigned splitting() const { return _mesh.splitting(); }
    unsigned setSplitAngle(float degrees);
    float splitAngle() const { return _mesh.splitAngle(); }
    unsigned setPreSplitMesh(unsigned on);
    unsigned preSplitMesh() const { return _mesh.preSplitMesh(); }
    unsigned setMaximumError(float e);
    float maximumError() const { return _mesh.maximumError(); }
    unsigned setAccumulateError(unsigned on);
    unsigned accumulateError() const { return _mesh.accumulateError(); }
    unsigned setBoundaryVertexDeletion(unsigned on);
    unsigned boundaryVertexDeletion() const { return _mesh.boundaryVertexDeletion(); }
    unsigned setDegree(int degree);
    int degree() const { return _mesh.degree(); }
    unsigned setInflectionPointRatio(float ratio);
    float inflectionPointRatio() const { return _mesh.inflectionPointRatio(); }

    unsigned appendPreDecimationCB(PreDecimationCB cb, void* data);
    unsigned getPreDecimationCB(int index, PreDecimationCB& cb, void*& data) const;
    unsigned removePreDecimationCB(int index);
    unsigned removeAllPreDecimationCBs();

    // Shapes gathered by the last load.
    int numShapes() const { return _shapeList.length(); }
    // The working mesh (read-only), e.g. to read how far the last run got.
    const GxVtkDecimatePro& mesh() const { return _mesh; }

private:
    unsigned _loadShapes(const GxNode* root);
    unsigned _unloadShapes(GxNode*& out, GxVtkDecimatePro& mesh);
    unsigned _checkPreDecimationCBs(unsigned& proceed);
    unsigned _stamp(GxNode& result);
    void _forgetLoadedNode() { _cachedRoot.reset(); }
    // Runs a mesh setter when the value changes, forgetting the loaded node.
    template <class T, class Getter, class Setter>
    unsigned _changeSetting(T value, Getter get, Setter set);

    GxVec<PreDecimationCB> _preDecimationCBList;
    GxVec<void*> _preDecimationCBDataList;
    GxVtkDecimatePro _mesh;
    GxAutoPtr<GxNode> _cachedRoot;
    float _lastTarget = 0.0f;
    float _fComplexityTarget = 0.5f;
    int _triStripperAlgorithm = 6;
    GxAutoPtrVec<GxShape> _shapeList;
    GxVec<GxPath> _pathList;
    GxIVec<unsigned> _simplifiable;
    GxIVec<int> _bindings;
    GxVec<GxMatrix4f> _transforms;
};
