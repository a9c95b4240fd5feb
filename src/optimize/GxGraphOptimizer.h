#pragma once
// GxGraphOptimizer: tidies a scene graph in place without changing what it shows.
//
// optimize(mask, root) runs the passes selected by the mask bits, in this order, each one
// depth-first walk (GxStackNodeIter) that works on a node after its children:
//   1  removeDegeneratePaths: drops nodes that are not shapes and have no children
//      (empty groups, empty branches); the root stays.
//   2  removeDegenerateGroups: a plain GxGroup with one parent and exactly one child that
//      has no other parent is replaced by the child; the group's attributes go in front of
//      the child's, its properties join the child's. A property key set on both blocks it.
//   4  replaceDegenerateGroupsWithInstances: a plain GxGroup whose only child is shared is
//      replaced by a GxInstance of the child carrying the group's attributes and properties.
//   8  accumulateXformAttributes: a node with several unqualified GxXform attributes gets
//      one holding their composition (M <- X * M in attribute order), root included.
//   16 concatShapesByMaterial: in a group (GxGroup or LmPartNode) with several children,
//      later vertex shapes of the same kind equal to an earlier one (name, property keys,
//      the same attribute objects, bindings, a GxMaterial equal within 1e-6 on every
//      component) are appended to it and removed; each such shape is then re-stripped
//      (GxWTSSimple) keeping its name, attributes and properties, and single-child groups
//      left behind are collapsed from the group's parent.
// Plain groups are those of exact type GxGroup: levels of detail, partitions and parts
// keep their structure. A shape shared by several parents is never edited in place.
//
// The counters (paths removed, groups removed, transforms merged, groups replaced by
// instances) are shared by all optimizers and zeroed when one is constructed.
//
// @warning Changes made before a failure stay in the graph.
// @sa GxSpatialHier, GxTriStripper
#include "toolkit/GxNodeIter.h"
#include "toolkit/GxPath.h"
#include "toolkit/GxTypeDef.h"

class GxGraphOptimizer : public GxTypeDef<GxGraphOptimizer, GxBase> {
public:
    static constexpr const char* kTypeName = "GxGraphOptimizer";
    static constexpr const char* kTypeGUID = "{0F619F94-7188-11D1-91DE-006097D41DAE}";
    static constexpr bool kHasFactory = true;

    enum Pass : int {
        RemoveDegeneratePaths = 1,
        RemoveDegenerateGroups = 2,
        ReplaceDegenerateGroupsWithInstances = 4,
        AccumulateXformAttributes = 8,
        ConcatShapesByMaterial = 16,
        AllPasses = 31,
    };

    GxGraphOptimizer();
    GxGraphOptimizer(const GxGraphOptimizer& o) : GxTypeDef(o) {}

    // Runs the passes of `mask` on `root`; an empty handle succeeds at once. 1 on success.
    virtual unsigned optimize(int mask, GxAutoPtr<GxNode>& root);

    unsigned removeDegeneratePaths(GxNode* root);
    unsigned removeDegenerateGroups(GxNode* root);
    unsigned replaceDegenerateGroupsWithInstances(GxNode* root);
    unsigned accumulateXformAttributes(GxNode* root);
    unsigned concatShapesByMaterial(GxNode* root);

    static int pathsRemoved() { return s_pathsRemoved; }
    static int groupsRemoved() { return s_groupsRemoved; }
    static int xformsMerged() { return s_xformsMerged; }
    static int groupsInstanced() { return s_groupsInstanced; }
    // Shapes appended to an earlier one by concatShapesByMaterial.
    static int shapesMerged() { return s_shapesMerged; }

private:
    using PostWork = unsigned (*)(GxNode* node, GxNode* parent);
    unsigned _runPass(GxNode* root, const char* method, PostWork work);

    static unsigned _preAction(GxNodeIter* iter, GxNodeIter::ActionTime when, int depth,
                               GxNode* node, unsigned childIndex,
                               GxRefCountedHandle<GxRefCountedBody>& data, float param);
    static unsigned _postAction(GxNodeIter* iter, GxNodeIter::ActionTime when, int depth,
                                GxNode* node, unsigned childIndex,
                                GxRefCountedHandle<GxRefCountedBody>& data, float param);

    static unsigned _removeEmptyChildren(GxNode* node, GxNode* parent);
    static unsigned _collapseGroup(GxNode* node, GxNode* parent);
    static unsigned _instanceGroup(GxNode* node, GxNode* parent);
    static unsigned _mergeXforms(GxNode* node, GxNode* parent);
    static unsigned _concatShapes(GxNode* node, GxNode* parent);

    inline static int s_pathsRemoved = 0;
    inline static int s_groupsRemoved = 0;
    inline static int s_xformsMerged = 0;
    inline static int s_groupsInstanced = 0;
    inline static int s_shapesMerged = 0;
};

// The traversal's shared data: the path from the root to the current node and the pass's
// work on a node just left.
class GxGraphOptimizer_dataBody : public GxRefCountedBody {
public:
    GxPath path;
    unsigned (*work)(GxNode* node, GxNode* parent) = nullptr;
};
