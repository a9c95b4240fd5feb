/*
 * Runs selectable clean-up passes over a scene graph, each as one depth-first walk that hands
 * every node to a pass-specific function after its children are done. optimize picks passes from a
 * fixed table by mask bit, and each public pass method hands its per-node function to _runPass.
 * _runPass shares one data body between the pre-action and post-action. The pre-action pushes the
 * node onto a path, so the post-action can pop it and pass the node with its parent on that walk
 * to the pass function. The anonymous helpers compare, copy and splice nodes for those functions,
 * and every pass reports through the shared static counters.
 */
#include "optimize/GxGraphOptimizer.h"

#include <cmath>
#include <new>

#include "strip/GxTriStripper.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxStackNodeIter.h"
#include "toolkit/GxVertexShape.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"

namespace {
// Class name given to every GxErrorState::fail report from this file.
const char* const kClass = "GxGraphOptimizer";

// Exact type only, so subclasses of GxGroup never count as plain, and null gives false.
bool isPlainGroup(const GxNode* n) { return n && n->isOfExactType(GxGroup::classTypeID()); }

// Puts `replacement` in the place of `node` below `parent` (everywhere, when `node` has
// no other parent).
unsigned replaceBelow(GxNode* parent, GxNode* node, GxNode* replacement) {
    // With a single parent, or a parent that is not a group, the node is swapped in all its
    // parents at once; only a shared node below a group is swapped slot by slot.
    if (node->numParents() == 1 || !parent->isOfType(GxGroup::classTypeID()))
        return node->replaceInParents(replacement) ? 1 : GxErrorState::passOn();
    auto* group = static_cast<GxGroup*>(parent);
    // Every slot of this group holding `node` is replaced, so a node listed twice under the same
    // group is swapped in both places, while its other parents keep it.
    for (int i = 0; i < group->numChildren(); ++i)
        if (group->child(i) == node && !group->replaceChild(i, replacement))
            return GxErrorState::passOn();
    return 1;
}

// Appends in source order with each attribute's qualifier, after whatever `to` already has; stops
// at the first failed append.
unsigned copyAttributes(const GxNode& from, GxNode& to) {
    for (int a = 0; a < from.numAttributes(); ++a)
        if (!to.appendAttribute(from.attribute(a), from.attributeQualifier(a)))
            return GxErrorState::passOn();
    return 1;
}

// Adds every key and value of `from` to `to`; stops at the first failed add.
unsigned copyProperties(const GxNode& from, GxNode& to) {
    for (const auto& kv : from.props())
        if (!to.addProp(kv.first.c_str(), kv.second.get())) return GxErrorState::passOn();
    return 1;
}

// Returns the first attribute that is a GxMaterial or derived from it, or null when there is none.
const GxMaterial* materialOf(const GxNode& n) {
    for (int a = 0; a < n.numAttributes(); ++a)
        if (n.attribute(a)->isOfType(GxMaterial::classTypeID()))
            return static_cast<const GxMaterial*>(n.attribute(a));
    return nullptr;
}

bool sameMaterial(const GxMaterial& a, const GxMaterial& b) {
    // One object always equals itself, so the tolerance checks are skipped.
    if (&a == &b) return true;
    const GxVec4f* ca[4] = {&a.ambient(), &a.diffuse(), &a.specular(), &a.emissive()};
    const GxVec4f* cb[4] = {&b.ambient(), &b.diffuse(), &b.specular(), &b.emissive()};
    // Ambient, diffuse, specular and emissive are compared component by component; any difference
    // above 1e-6 makes the materials differ, and shininess is checked last with the same
    // tolerance.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            if (std::fabs((*ca[c])[k] - (*cb[c])[k]) > 1e-6f) return false;
    return std::fabs(a.shininess() - b.shininess()) <= 1e-6f;
}

// Whether shape j can be appended to shape i.
bool shapesMatch(const GxVertexShape& i, const GxNode& jNode) {
    // The kinds must be exactly equal, so a subclass of i's type never matches.
    if (!jNode.isOfExactType(i.type())) return false;
    const auto& j = static_cast<const GxVertexShape&>(jNode);
    if (i.name() != j.name() || i.numProps() != j.numProps()) return false;
    // Only property keys are compared: with equal counts, every key of i must exist on j, and the
    // values are not looked at.
    for (const auto& kv : i.props()) {
        GxPropAtom* value = nullptr;
        if (!j.propValue(kv.first.c_str(), value)) return false;
    }
    if (i.numAttributes() != j.numAttributes()) return false;
    // Attributes are compared as objects, by pointer: each attribute of i must be among j's, in
    // any order.
    for (int a = 0; a < i.numAttributes(); ++a) {
        bool held = false;
        for (int b = 0; b < j.numAttributes() && !held; ++b)
            held = j.attribute(b) == i.attribute(a);
        if (!held) return false;
    }
    if (i.normalBinding() != j.normalBinding() || i.texCoordBinding() != j.texCoordBinding() ||
        i.colorBinding() != j.colorBinding())
        return false;
    const GxMaterial* mi = materialOf(i);
    const GxMaterial* mj = materialOf(j);
    // A shape without a GxMaterial never matches, even another one without a material.
    return mi && mj && sameMaterial(*mi, *mj);
}

// Chooses the slice of a per-shape attribute array for primitive `prim`: NoBind or no data gives
// an empty view, PerPrim gives the one entry at index `prim`, and any other binding gives `length`
// entries from vertex `start`. Example: width 3, start 6, length 4 gives 4 entries from data + 18.
GxStrideIter attributeView(const float* data, GxVertexShape::Binding b, int prim, int start,
                           int length, int width) {
    if (b == GxVertexShape::NoBind || !data) return GxStrideIter();
    if (b == GxVertexShape::PerPrim) return GxStrideIter(data + prim * width, 1, width);
    return GxStrideIter(data + start * width, length, width);
}

// Appends every primitive of `from` to `to` (same kind and bindings).
unsigned appendPrimitives(GxVertexShape& to, const GxVertexShape& from) {
    // `start` is the first vertex of primitive k. With primitive lengths 3 and 4, the second
    // primitive reads vertices 3 to 6.
    int start = 0;
    for (int k = 0; k < from.numPrimitives(); ++k) {
        const int len = from.primitiveLength(k);
        const GxStrideIter v(from.vertexList()[start].v, len, 3);
        // An empty list is passed as null, so attributeView returns an empty view for it.
        const GxStrideIter n =
            attributeView(from.normalList().isEmpty() ? nullptr : from.normalList()[0].v,
                          from.normalBinding(), k, start, len, 3);
        const GxStrideIter c =
            attributeView(from.colorList().isEmpty() ? nullptr : from.colorList()[0].v,
                          from.colorBinding(), k, start, len, 3);
        const GxStrideIter t =
            attributeView(from.texCoordList().isEmpty() ? nullptr : from.texCoordList()[0].v,
                          from.texCoordBinding(), k, start, len, 2);
        if (!to.addPrimitive(v, n, c, t)) return GxErrorState::passOn();
        start += len;
    }
    return 1;
}

// Re-strips child `index` of `group` when it is an unshared shape with triangles.
unsigned restrip(GxGroup& group, int index) {
    // Shared shapes, other node types and shapes without triangles are left as they are, with
    // success.
    GxNode* node = group.child(index);
    if (!node->isOfType(GxVertexShape::classTypeID()) || node->numParents() != 1) return 1;
    const auto& shape = static_cast<const GxVertexShape&>(*node);
    if (shape.numTriangles() == 0) return 1;
    GxTriStripper stripper;
    stripper.setAlgorithm(GxTriStripper::AlgorithmSimple);
    GxNode* raw = nullptr;
    if (!stripper.apply(shape, raw)) return GxErrorState::passOn();
    // No output from the stripper keeps the original shape in place, with success.
    if (!raw) return 1;
    // adopt takes over the stripper's new node, so the handle owns it until the group holds it.
    GxAutoPtr<GxNode> strips = GxAutoPtr<GxNode>::adopt(raw);
    // The new strips stand for the shape: its name, flags and properties, not the stamp.
    strips->setName(shape.name());
    strips->setFlags(shape.flags());
    // Copies the shape's property set onto the strips through the GxPropBase part only.
    static_cast<GxPropBase&>(*strips) = shape;
    return group.replaceChild(index, strips.get()) ? 1 : GxErrorState::passOn();
}
}  // namespace

GxGraphOptimizer::GxGraphOptimizer() {
    // The counters are static, so building any optimizer, including the nested one in
    // _concatShapes, zeroes the totals for all of them.
    s_pathsRemoved = s_groupsRemoved = s_xformsMerged = s_groupsInstanced = s_shapesMerged = 0;
}

unsigned GxGraphOptimizer::optimize(int mask, GxAutoPtr<GxNode>& root) {
    using PassFn = unsigned (GxGraphOptimizer::*)(GxNode*);
    // The table fixes the order of the passes whatever the mask's bit order is: degenerate paths,
    // groups, instances, transforms, then shapes.
    const struct {
        int bit;
        PassFn run;
    } passes[] = {
        {RemoveDegeneratePaths, &GxGraphOptimizer::removeDegeneratePaths},
        {RemoveDegenerateGroups, &GxGraphOptimizer::removeDegenerateGroups},
        {ReplaceDegenerateGroupsWithInstances,
         &GxGraphOptimizer::replaceDegenerateGroupsWithInstances},
        {AccumulateXformAttributes, &GxGraphOptimizer::accumulateXformAttributes},
        {ConcatShapesByMaterial, &GxGraphOptimizer::concatShapesByMaterial},
    };
    for (const auto& p : passes) {
        // An empty root handle ends the run with success before any further pass.
        if (!root) return 1;
        // Bits for unselected passes are skipped; the first failing pass stops the run, and later
        // passes do not run.
        if ((mask & p.bit) && !(this->*p.run)(root.get())) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxGraphOptimizer::removeDegeneratePaths(GxNode* root) {
    return _runPass(root, "removeDegeneratePaths", &_removeEmptyChildren);
}
unsigned GxGraphOptimizer::removeDegenerateGroups(GxNode* root) {
    return _runPass(root, "removeDegenerateGroups", &_collapseGroup);
}
unsigned GxGraphOptimizer::replaceDegenerateGroupsWithInstances(GxNode* root) {
    return _runPass(root, "replaceDegenerateGroupsWithInstances", &_instanceGroup);
}
unsigned GxGraphOptimizer::accumulateXformAttributes(GxNode* root) {
    return _runPass(root, "accumulateXformAttributes", &_mergeXforms);
}
unsigned GxGraphOptimizer::concatShapesByMaterial(GxNode* root) {
    return _runPass(root, "concatShapesByMaterial", &_concatShapes);
}

// Every pass funnels through here, so the root checks and allocation failures are reported under
// the public method's name.
unsigned GxGraphOptimizer::_runPass(GxNode* root, const char* method, PostWork work) {
    if (!root) return GxErrorState::fail(kClass, method, "root != NULL", 1);
    // A root with no references is refused before any walk starts.
    if (root->refCount() < 1) return GxErrorState::fail(kClass, method, "root->refCount() > 0", 5);
    GxStackNodeIter* it = new GxStackNodeIter();
    if (!it)
        return GxErrorState::fail(kClass, method, "Allocation failed: iter = new GxStackNodeIter()",
                                  20);
    GxAutoPtr<GxStackNodeIter> iter(it);
    // When GxPlatform::allocationFails() reports true, the body is not allocated and the run fails
    // the same way as on out-of-memory.
    auto* body =
        GxPlatform::allocationFails() ? nullptr : new (std::nothrow) GxGraphOptimizer_dataBody;
    if (!body)
        return GxErrorState::fail(kClass, method,
                                  "Allocation failed: data = new GxGraphOptimizer_dataBody", 20);
    body->work = work;
    // One handle is given to both actions, so the path built on the way down is the one read on
    // the way up.
    GxRefCountedHandle<GxRefCountedBody> data(body);
    iter->setPreAction(&_preAction, data);
    iter->setPostAction(&_postAction, data);
    return iter->traverse(root, GxNodeIter::defaultVecChildValue) ? 1 : GxErrorState::passOn();
}

// Runs before a node's children: the node joins the path, so the path always ends at the node
// being visited.
unsigned GxGraphOptimizer::_preAction(GxNodeIter* iter, GxNodeIter::ActionTime, int, GxNode* node,
                                      unsigned, GxRefCountedHandle<GxRefCountedBody>& data, float) {
    if (!iter) return GxErrorState::fail(kClass, "_preAction", "nodeIter != NULL", 1);
    if (!node) return GxErrorState::fail(kClass, "_preAction", "pNode != NULL", 1);
    auto* body = static_cast<GxGraphOptimizer_dataBody*>(data.get());
    // A failed append aborts the walk.
    if (!body->path.append(node)) return GxErrorState::passOn();
    iter->setChildValue(GxNodeIter::defaultVecChildValue);
    return 1;
}

// Runs after a node's children, so the pass function sees the subtree below the node in its final
// form.
unsigned GxGraphOptimizer::_postAction(GxNodeIter*, GxNodeIter::ActionTime, int, GxNode* node,
                                       unsigned, GxRefCountedHandle<GxRefCountedBody>& data,
                                       float) {
    if (!node) return GxErrorState::fail(kClass, "_postAction", "pNode != NULL", 1);
    auto* body = static_cast<GxGraphOptimizer_dataBody*>(data.get());
    // Popping first leaves the path's tail as this node's parent on the walk, which is the second
    // argument to the pass function.
    body->path.removeLast();
    // The handle holds the node while the pass function runs, since that function may detach it
    // from its parents.
    GxAutoPtr<GxNode> keep(node);
    return body->work(node, body->path.tail()) ? 1 : GxErrorState::passOn();
}

// The walk has left `node`: its children are final, so the empty ones can go (a removal
// here does not disturb the walk, which is done with them).
unsigned GxGraphOptimizer::_removeEmptyChildren(GxNode* node, GxNode*) {
    // Only groups have children to prune, so any other node is left alone.
    if (!node->isOfType(GxGroup::classTypeID())) return 1;
    auto* group = static_cast<GxGroup*>(node);
    // Walking the children backward keeps the unvisited indices valid after a removal.
    for (int i = group->numChildren() - 1; i >= 0; --i) {
        const GxNode* c = group->child(i);
        // Shapes stay even without children; any other child with no children is removed. The node
        // itself is never removed, so the root survives.
        if (c->isOfType(GxShape::classTypeID()) || c->numChildren() > 0) continue;
        if (!group->removeChild(i)) return GxErrorState::passOn();
        ++s_pathsRemoved;
    }
    return 1;
}

unsigned GxGraphOptimizer::_collapseGroup(GxNode* node, GxNode* parent) {
    // A collapse needs a parent on the walk, a plain group with one parent and exactly one child,
    // and a child that no other node holds.
    if (!parent || !isPlainGroup(node) || node->numChildren() != 1 || node->numParents() != 1)
        return 1;
    // The handle keeps the child alive after the group drops it below.
    GxAutoPtr<GxNode> child(node->child(0));
    if (child->numParents() > 1) return 1;
    for (const auto& kv : node->props()) {
        GxPropAtom* value = nullptr;
        if (child->propValue(kv.first.c_str(), value)) return 1;  // the key clashes
    }
    // The group's attributes go in front of the child's.
    struct Entry {
        GxAutoPtr<GxAttribute> attr;
        const GxNode* qualifier;
    };
    // Saves the child's attributes with their qualifiers, so the group's can be placed in front.
    // Example: group [A], child [B, C] gives child [A, B, C].
    GxVec<Entry> own;
    for (int a = 0; a < child->numAttributes(); ++a)
        if (!own.append(
                Entry{GxAutoPtr<GxAttribute>(child->attribute(a)), child->attributeQualifier(a)}))
            return GxErrorState::passOn();
    child->removeAllAttributes();
    if (!copyAttributes(*node, *child)) return GxErrorState::passOn();
    for (const Entry& e : own)
        if (!child->appendAttribute(e.attr.get(), e.qualifier)) return GxErrorState::passOn();
    if (!copyProperties(*node, *child)) return GxErrorState::passOn();
    // The group lets go of the child before it is replaced in its parents by that same child.
    static_cast<GxGroup*>(node)->removeAllChildren();
    if (!node->replaceInParents(child.get())) return GxErrorState::passOn();
    ++s_groupsRemoved;
    return 1;
}

unsigned GxGraphOptimizer::_instanceGroup(GxNode* node, GxNode* parent) {
    // Unlike _collapseGroup, the group itself may have several parents; replaceBelow swaps only
    // the slot under this parent.
    if (!parent || !isPlainGroup(node) || node->numChildren() != 1) return 1;
    GxNode* child = node->child(0);
    // An unshared child is left to _collapseGroup.
    if (child->numParents() <= 1) return 1;
    GxInstance* raw = new GxInstance(child);
    if (!raw)
        return GxErrorState::fail(kClass, "replaceDegenerateGroupsWithInstances",
                                  "Allocation failed: instance = new GxInstance(child)", 20);
    GxAutoPtr<GxNode> instance(raw);
    if (!copyAttributes(*node, *instance) || !copyProperties(*node, *instance) ||
        !replaceBelow(parent, node, instance.get()))
        return GxErrorState::passOn();
    ++s_groupsInstanced;
    return 1;
}

unsigned GxGraphOptimizer::_mergeXforms(GxNode* node, GxNode*) {
    // Only unqualified GxXform attributes count; qualified ones are neither merged nor removed.
    int count = 0;
    for (int a = 0; a < node->numAttributes(); ++a)
        if (!node->attributeQualifier(a) && node->attribute(a)->isOfType(GxXform::classTypeID()))
            ++count;
    if (count < 2) return 1;
    GxXform* raw = new GxXform();
    if (!raw)
        return GxErrorState::fail(kClass, "accumulateXformAttributes",
                                  "Allocation failed: newXform = new GxXform()", 20);
    GxAutoPtr<GxXform> merged(raw);
    GxMatrix4f m;
    // Each transform is multiplied in on the left in attribute order. For X1 then X2 the result is
    // X2 * X1 * m.
    for (int a = 0; a < node->numAttributes(); ++a)
        if (!node->attributeQualifier(a) && node->attribute(a)->isOfType(GxXform::classTypeID()))
            m = static_cast<const GxXform*>(node->attribute(a))->matrix() * m;
    merged->setMatrix(m);
    // The merged transform is appended last, so the removal loop starting at the second-to-last
    // index never touches it.
    if (!node->appendAttribute(merged.get())) return GxErrorState::passOn();
    // Removing backward keeps the lower indices valid.
    for (int a = node->numAttributes() - 2; a >= 0; --a)
        if (!node->attributeQualifier(a) && node->attribute(a)->isOfType(GxXform::classTypeID()))
            node->removeAttribute(a);
    s_xformsMerged += count;
    return 1;
}

unsigned GxGraphOptimizer::_concatShapes(GxNode* node, GxNode*) {
    if (!(isPlainGroup(node) || node->isOfExactType(LmPartNode::classTypeID())) ||
        node->numChildren() < 2)
        return 1;
    auto* group = static_cast<GxGroup*>(node);
    bool merged = false;
    // numChildren() is read on every step because merging removes later children.
    for (int i = 0; i < group->numChildren(); ++i) {
        GxNode* ci = group->child(i);
        if (ci->isOfType(GxVertexShape::classTypeID()) && ci->numParents() == 1) {
            auto* shape = static_cast<GxVertexShape*>(ci);
            // j is not advanced after a merge: the removal moves the next child into slot j.
            for (int j = i + 1; j < group->numChildren();) {
                const GxNode* cj = group->child(j);
                if (!shapesMatch(*shape, *cj)) {
                    ++j;
                    continue;
                }
                if (!appendPrimitives(*shape, static_cast<const GxVertexShape&>(*cj)) ||
                    !group->removeChild(j))
                    return GxErrorState::passOn();
                ++s_shapesMerged;
                merged = true;
            }
        }
        // Runs for every child index, merged or not; restrip itself skips children that are not
        // unshared vertex shapes.
        if (!restrip(*group, i)) return GxErrorState::passOn();
    }
    // Only after a merge, and only when the node has a parent, is a RemoveDegenerateGroups run
    // started from its first parent.
    if (merged && node->numParents() > 0) {
        // A nested optimizer must not reset this run's counters.
        const int counts[5] = {s_pathsRemoved, s_groupsRemoved, s_xformsMerged, s_groupsInstanced,
                               s_shapesMerged};
        GxGraphOptimizer* raw = new GxGraphOptimizer;
        if (!raw)
            return GxErrorState::fail(kClass, "concatShapesByMaterial",
                                      "Allocation failed: go = new GxGraphOptimizer", 20);
        GxAutoPtr<GxGraphOptimizer> go(raw);
        // The nested optimizer's constructor has just zeroed the shared counters, so they are
        // restored from the saved copy.
        s_pathsRemoved = counts[0], s_groupsRemoved = counts[1], s_xformsMerged = counts[2];
        s_groupsInstanced = counts[3], s_shapesMerged = counts[4];
        GxAutoPtr<GxNode> from(node->parent(0));
        if (!go->optimize(RemoveDegenerateGroups, from)) return GxErrorState::passOn();
    }
    return 1;
}
