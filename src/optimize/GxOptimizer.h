#pragma once
// GxOptimizer: base of the operations that rewrite a scene graph in place.
//
// apply(graph, result) walks the graph depth first along a GxPath and hands every node it
// meets to the subclass hook _optimizeNode, which may name a replacement. A replacement is
// spliced into every parent of the old node (or becomes the new root), and the walk goes
// on below the replacement. Along the way:
//  - a node with several parents is visited once, through its first parent;
//  - a GxPartition that is not open is opened for its subtree and closed afterwards;
//  - of a GxLOD only one child is walked, the one the LOD-selection callback chooses
//    (clamped to the child range). The default callback measures each child's triangle
//    count (GxNode::statistics) and takes the child nearest to the largest count times the
//    LOD-selection ratio (first on ties), so ratio 1 takes the finest level and ratio 0
//    the coarsest; a LOD with a preferred-children mask gets its first preferred child.
//
// Result: `result` names the (possibly new) root and carries no reference of its own: the
// unchanged root is still owned by the caller; a new root is held by nobody yet, so take
// it with GxAutoPtr<GxNode>(result).
//
// The work counter counts the nodes handed to _optimizeNode during the last apply.
//
// Related: GxQuadFlipper, GxSpatialHier, GxCrossSectionUtil; GxGraphOptimizer tidies a
// graph without this walk.
#include "toolkit/GxLOD.h"
#include "toolkit/GxPath.h"
#include "toolkit/GxTypeDef.h"

class GxOptimizer : public GxTypeDef<GxOptimizer, GxBase> {
public:
    static constexpr const char* kTypeName = "GxOptimizer";
    static constexpr const char* kTypeGUID = "{68E599CF-0247-11D3-A9AC-0060B0A4BC15}";
    static constexpr bool kHasFactory = false;

    // Chooses the child of `lod` to descend into; returns 0 (with an error) to fail the walk.
    using LodSelectCB = unsigned (*)(GxOptimizer* optimizer, GxLOD* lod, void* data, int& selected);

    GxOptimizer();
    // Copies the callback, its data, the ratio and the work counter. Data that pointed at
    // the source's own ratio points at the copy's.
    GxOptimizer(const GxOptimizer& o);
    GxOptimizer& operator=(const GxOptimizer& o);

    // Optimizes `graph` in place; see above for `result`. 1 on success, 0 on failure (the
    // graph keeps the changes made before the failure).
    virtual unsigned apply(GxNode& graph, GxNode*& result);

    // 0 <= ratio <= 1; otherwise code 1 and the ratio stays.
    unsigned setLodSelectRatio(float ratio);
    float lodSelectRatio() const { return m_lodSelectRatio; }
    // A null callback restores the default with this object's ratio as data. Always 1.
    unsigned setLodSelectCB(LodSelectCB cb, void* data);
    LodSelectCB lodSelectCB() const { return m_lodSelectCB; }
    void* lodSelectCBData() const { return m_lodSelectCBData; }
    int workCount() const { return m_workCount; }

    // The default LOD choice; `data` points at a float ratio in [0, 1]. selected stays -1
    // for a LOD without children.
    static unsigned _defaultLodSelectCB(GxOptimizer* optimizer, GxLOD* lod, void* data,
                                        int& selected);

protected:
    unsigned _optimizeGraph(GxNode* graph, GxNode*& result);
    unsigned _optimizeGraphRecursion(GxPath& currPath, int currNodeIndex);
    // The hook. Sets `replacement` to null or `node` to keep the node, or to a new node to
    // stand in its place (handed over without a reference of its own: a fresh node with a
    // count of 0). `depth` is the node's depth + 1. Returns 1, or 0 on failure.
    virtual unsigned _optimizeNode(GxNode* node, int depth, GxNode*& replacement) = 0;

private:
    // Splices `replacement` into the place of the path's last node.
    unsigned _spliceReplacement(GxPath& currPath, GxNode* node, GxNode* replacement);
    unsigned _walkChildren(GxPath& currPath, GxNode* node, int currNodeIndex);

    LodSelectCB m_lodSelectCB;
    void* m_lodSelectCBData;
    float m_lodSelectRatio = 1.0f;
    int m_workCount = 0;
};
