/*
 * Drives a depth-first rewrite of a scene graph. apply checks the root and calls _optimizeGraph,
 * which seeds a GxPath with the root and hands it to _optimizeGraphRecursion. The recursion passes
 * each node to the subclass hook _optimizeNode and, when the hook returns a replacement, uses
 * _spliceReplacement to put it into every parent and into the path's tail. It then calls
 * _walkChildren, which descends into each child in turn (or only the child the LOD callback picks)
 * and restores the path afterwards. The path is the only state shared during a walk; the callback,
 * its data and m_workCount live on the object.
 */
#include "optimize/GxOptimizer.h"

#include <cmath>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxPartition.h"

namespace {
const char* const kClass = "GxOptimizer";

// A reference parameter can still be bound to a null object by a careless caller.
bool isNullObject(const void* p) { return p == nullptr; }
}  // namespace

// The default callback reads this object's own ratio, so a later setLodSelectRatio changes its
// choice without the callback being set again.
GxOptimizer::GxOptimizer()
    : m_lodSelectCB(&GxOptimizer::_defaultLodSelectCB), m_lodSelectCBData(&m_lodSelectRatio) {}

GxOptimizer::GxOptimizer(const GxOptimizer& o)
    : GxTypeDef(o),
      m_lodSelectCB(o.m_lodSelectCB),
      m_lodSelectCBData(o.m_lodSelectCBData),
      m_lodSelectRatio(o.m_lodSelectRatio),
      m_workCount(o.m_workCount) {
    // Without this the copy's default callback would read the source's ratio, which goes away with
    // the source; other callback data is shared as it is.
    if (m_lodSelectCBData == &o.m_lodSelectRatio) m_lodSelectCBData = &m_lodSelectRatio;
}

GxOptimizer& GxOptimizer::operator=(const GxOptimizer& o) {
    if (this == &o) return *this;
    m_lodSelectCB = o.m_lodSelectCB;
    // The same rebinding as in the copy constructor: data that was the source's ratio becomes this
    // object's ratio.
    m_lodSelectCBData =
        o.m_lodSelectCBData == &o.m_lodSelectRatio ? &m_lodSelectRatio : o.m_lodSelectCBData;
    m_lodSelectRatio = o.m_lodSelectRatio;
    m_workCount = o.m_workCount;
    return *this;
}

unsigned GxOptimizer::apply(GxNode& graph, GxNode*& result) {
    // Cleared first so every failure leaves the caller holding null.
    result = nullptr;
    // Compares the address behind the reference, which catches a caller that dereferenced a null
    // pointer.
    if (isNullObject(&graph)) return GxErrorState::fail(kClass, "apply", "&graph != NULL", 1);
    // passOn reports the error already recorded further down instead of raising a new one.
    if (!_optimizeGraph(&graph, result)) return GxErrorState::passOn();
    return 1;
}

unsigned GxOptimizer::setLodSelectRatio(float ratio) {
    // The range test is negated so that NaN, which fails every comparison, is refused too; 1.5 and
    // -0.1 are refused the same way.
    if (!(ratio >= 0.0f && ratio <= 1.0f))
        return GxErrorState::fail(kClass, "setLodSelectRatio", "ratio >= 0.0 && ratio <= 1.0", 1);
    m_lodSelectRatio = ratio;
    return 1;
}

unsigned GxOptimizer::setLodSelectCB(LodSelectCB cb, void* data) {
    // A null callback also replaces the data, so data meant for an earlier callback never reaches
    // the default one.
    if (!cb) {
        m_lodSelectCB = &GxOptimizer::_defaultLodSelectCB;
        m_lodSelectCBData = &m_lodSelectRatio;
    } else {
        m_lodSelectCB = cb;
        m_lodSelectCBData = data;
    }
    return 1;
}

unsigned GxOptimizer::_defaultLodSelectCB(GxOptimizer*, GxLOD* lod, void* data, int& selected) {
    // Set before any check, so each early return leaves -1, which _walkChildren clamps to child 0.
    selected = -1;
    if (!lod) return GxErrorState::fail(kClass, "_defaultLodSelectCB", "lod != NULL", 1);
    const int n = lod->numChildren();
    if (n == 0) return 1;
    const unsigned preferred = lod->preferredChildren();
    // Only the first 32 children have a mask bit, and the lowest set bit wins: mask 0b0110 selects
    // child 1.
    for (int i = 0; i < n && i < 32; ++i) {
        if (preferred & (1u << i)) {
            selected = i;
            return 1;
        }
    }
    // Null data falls back to ratio 1, which picks the child with the most triangles.
    const float ratio = data ? *static_cast<const float*>(data) : 1.0f;
    int largest = 0;
    GxVec<int> sizes;
    if (!sizes.setLength(n)) return GxErrorState::passOn();
    for (int i = 0; i < n; ++i) {
        int nodes = 0, triangles = 0;
        // A null child keeps 0 triangles and can still be chosen when the target is near 0.
        if (const GxNode* c = lod->child(i)) c->statistics(nodes, triangles);
        sizes[i] = triangles;
        if (triangles > largest) largest = triangles;
    }
    // With children of 1000, 400 and 100 triangles and ratio 0.5, the target is 500; the distances
    // are 500, 100 and 400, so child 1 is picked.
    const double target = static_cast<double>(largest) * ratio;
    double best = 0.0;
    for (int i = 0; i < n; ++i) {
        const double distance = std::fabs(sizes[i] - target);
        // selected < 0 seeds the choice with child 0, and the strict comparison keeps the first
        // child on a tie.
        if (selected < 0 || distance < best) {
            selected = i;
            best = distance;
        }
    }
    return 1;
}

unsigned GxOptimizer::_optimizeGraph(GxNode* graph, GxNode*& result) {
    result = nullptr;
    if (!graph) return GxErrorState::fail(kClass, "_optimizeGraph", "pGraph != NULL", 1);
    GxPath path;
    if (!path.append(graph)) return GxErrorState::passOn();
    // Reset on each call so workCount reports only this walk.
    m_workCount = 0;
    if (!_optimizeGraphRecursion(path, 0)) return GxErrorState::passOn();
    // The recursion pushes and pops around each child, so only the root, possibly replaced, may
    // remain.
    if (path.length() != 1)
        return GxErrorState::fail(kClass, "_optimizeGraph", "path.length() == 1", 5);
    // The root stays alive for the caller with its existing owners (a new root has none).
    result = path[0];
    // The extra count keeps the root alive while the path lets go of it; _unrefNoDelete then drops
    // that count without destroying a new root that nobody else owns yet.
    result->_ref();
    path.clear();
    result->_unrefNoDelete();
    return 1;
}

unsigned GxOptimizer::_optimizeGraphRecursion(GxPath& currPath, int currNodeIndex) {
    static const char* const kMethod = "_optimizeGraphRecursion";
    if (currNodeIndex < 0) return GxErrorState::fail(kClass, kMethod, "currNodeIndex >= 0", 1);
    GxNode* node = currPath.tail();
    if (!node) return GxErrorState::fail(kClass, kMethod, "pNode != NULL", 5);

    // A shared node is visited once, through its first parent.
    if (node->numParents() > 1 && currPath.length() > 1) {
        GxNode* prev = currPath[currPath.length() - 2];
        if (!prev) return GxErrorState::fail(kClass, kMethod, "pPrevNode != NULL", 5);
        // Any parent index other than 0 means the node is reached again through a later parent, so
        // it is skipped and the call succeeds.
        if (node->findParent(prev) != 0) return 1;
    }

    // Holds the node alive while the hook's replacement may detach it from all of its parents.
    GxAutoPtr<GxNode> keep(node);
    GxPartition* partition = nullptr;
    if (node->isOfType(GxPartition::classTypeID())) {
        auto* p = static_cast<GxPartition*>(node);
        // A partition that is already open is left open. Only a partition opened here is closed
        // below, and that close runs even when the hook or the walk failed.
        if (!p->isOpen()) {
            if (!p->open()) return GxErrorState::passOn();
            partition = p;
        }
    }
    unsigned ok = 1;
    GxNode* replacement = nullptr;
    ++m_workCount;
    // depth is currNodeIndex + 1, so the root is handed over with 1.
    if (!_optimizeNode(node, currNodeIndex + 1, replacement)) ok = 0;
    if (ok && replacement && replacement != node)
        ok = _spliceReplacement(currPath, node, replacement);
    // After a splice, currPath.tail() is the replacement, so the walk continues below the new node
    // rather than the old one.
    if (ok) ok = _walkChildren(currPath, currPath.tail(), currNodeIndex);
    if (partition && !partition->close()) ok = 0;
    return ok ? 1 : GxErrorState::passOn();
}

unsigned GxOptimizer::_spliceReplacement(GxPath& currPath, GxNode* node, GxNode* replacement) {
    static const char* const kMethod = "_optimizeGraphRecursion";
    GxAutoPtr<GxNode> keepNode(node);
    GxAutoPtr<GxNode> keepReplacement(replacement);
    // replaceInParents is repeated until the node has no parent left, and each parent is checked
    // for null first.
    while (node->numParents() > 0) {
        GxNode* parent = node->parent(0);
        if (!parent) return GxErrorState::fail(kClass, kMethod, "pParent != NULL", 5);
        if (!node->replaceInParents(replacement)) return GxErrorState::passOn();
    }
    // The path's tail becomes the replacement so that the caller walks below it.
    currPath.removeLast();
    if (!currPath.append(replacement)) return GxErrorState::passOn();
    if (replacement->numParents() == 0) {
        // The node was the root: the path now holds the new root.
        if (currPath.length() != 1)
            return GxErrorState::fail(kClass, kMethod, "currPath.length() == 1", 5);
        // release skips the guard's normal unref, and _unrefNoDelete drops its count without
        // deleting the new root, matching the hand-over rule apply documents for result.
        keepReplacement.release()->_unrefNoDelete();
    }
    return 1;
}

unsigned GxOptimizer::_walkChildren(GxPath& currPath, GxNode* node, int currNodeIndex) {
    const int n = node->numChildren();
    if (n == 0) return 1;
    int first = 0, last = n - 1;
    if (node->isOfType(GxLOD::classTypeID())) {
        int selected = 0;
        if (!m_lodSelectCB(this, static_cast<GxLOD*>(node), m_lodSelectCBData, selected))
            return GxErrorState::passOn();
        // A choice out of range is clamped: -1 or 7 on a LOD of 3 children becomes child 0 or
        // child 2.
        if (selected < 0) selected = 0;
        if (selected > n - 1) selected = n - 1;
        first = last = selected;
    }
    // The children as they are now: the walk may replace them in their parent.
    GxVec<GxAutoPtr<GxNode>> children;
    // Room for every chosen child is reserved first, so the appends below need no check.
    if (!children.preallocate(last - first + 1)) return GxErrorState::passOn();
    for (int i = first; i <= last; ++i) children.append(GxAutoPtr<GxNode>(node->child(i)));
    for (const GxAutoPtr<GxNode>& c : children) {
        // Null children are passed over.
        if (!c) continue;
        if (!currPath.append(c.get())) return GxErrorState::passOn();
        const unsigned ok = _optimizeGraphRecursion(currPath, currNodeIndex + 1);
        // The path is restored before the result is checked, so a failure also leaves it as it was
        // for the caller.
        currPath.removeLast();
        if (!ok) return GxErrorState::passOn();
    }
    return 1;
}
