/*
 * Holds the simplifier base's default callbacks and its depth-first shape collection. findShapes
 * empties both outputs, then hands the const node to _collect. _collect keeps a single path shared
 * by every recursive call: it appends the node on entry and removes it on exit, and stores a copy
 * of that path for each shape it finds. Any failure empties both outputs again before it is passed
 * on.
 */
#include "toolkit/GxSimplifier.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"

namespace {
// Deeper graphs than this are taken for cycles.
constexpr int kMaxDepth = 100000;
}  // namespace

void GxSimplifier::_setDefaults() {
    m_lodSelectCB = &GxSimplifier::LODSelectCB_default;
    // The default data points at this object's own m_lodSelectionRatio, so a later
    // setLODSelectionRatio changes what the default callback reads without registering it again.
    m_lodSelectData = &m_lodSelectionRatio;
    m_lodSelectionRatio = 1.0f;
    m_shapeCB = &GxSimplifier::shapeCB_default;
    m_shapeCBData = nullptr;
}

unsigned GxSimplifier::attrTypes(GxPtrVec<const GxType>&) const { return 1; }

unsigned GxSimplifier::LODSelectCB_default(GxSimplifier*, GxLOD* lod, void* data, int& childIndex) {
    if (!lod) return GxErrorState::fail("GxSimplifier", "LODSelectCB_default", "lod != NULL", 1);
    const int n = lod->numChildren();
    float ratio = data ? *static_cast<const float*>(data) : 1.0f;
    if (!(ratio >= 0.0f)) ratio = 0.0f;  // also catches NaN
    ratio = std::min(ratio, 1.0f);
    // With 4 children and ratio 0.3, floor(0.7 * 4) = 2 selects child 2. Ratio 0 gives floor(4) =
    // 4, which is clamped to 3. With no children the index is -1, and _collect then descends
    // nowhere.
    childIndex =
        n > 0
            ? std::min(n - 1, static_cast<int>(std::floor((1.0f - ratio) * static_cast<float>(n))))
            : -1;
    return 1;
}

unsigned GxSimplifier::shapeCB_default(GxSimplifier*, GxShape*, void*, GxTriIter*&, GxNode*&) {
    return 1;
}

unsigned GxSimplifier::findShapes(const GxNode* node, GxAutoPtrVec<GxShape>& shapes,
                                  GxVec<GxPath>& paths) {
    shapes.clear();
    paths.clear();
    if (!node) return GxErrorState::fail("GxSimplifier", "findShapes", "node != NULL", 1);
    GxPath path;
    // Traversal never changes the graph; the path holds references while it walks.
    if (!_collect(const_cast<GxNode*>(node), path, shapes, paths)) {
        // Clearing again means partial results from an aborted walk never reach the caller.
        shapes.clear();
        paths.clear();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxSimplifier::_collect(GxNode* node, GxPath& path, GxAutoPtrVec<GxShape>& shapes,
                                GxVec<GxPath>& paths) {
    // contains(node) finds a node met twice on the current branch, which is a cycle. The depth cap
    // stops walks that run too deep. Both cases report code 5 under "findShapes".
    if (path.length() >= kMaxDepth || path.contains(node))
        return GxErrorState::fail("GxSimplifier", "findShapes", "!cycle", 5);
    if (!path.append(node)) return GxErrorState::passOn();
    unsigned ok = 1;
    if (node->isOfType(GxShape::classTypeID())) {
        // The stored path is a copy taken at this point, so it ends with the shape itself.
        ok = shapes.append(static_cast<GxShape*>(node)) && paths.append(path);
    } else if (node->isOfType(GxLOD::classTypeID())) {
        int index = -1;
        ok = m_lodSelectCB(this, static_cast<GxLOD*>(node), m_lodSelectData, index);
        // An index out of range, or a null child, leaves this LOD's subtree uncollected without an
        // error.
        if (ok && index >= 0 && index < node->numChildren() && node->child(index))
            ok = _collect(node->child(index), path, shapes, paths);
    } else {
        for (int i = 0; ok && i < node->numChildren(); ++i)
            if (GxNode* c = node->child(i)) ok = _collect(c, path, shapes, paths);
    }
    // The pop comes before the failure check, so the shared path stays balanced on every exit.
    path.removeLast();
    if (!ok) return GxErrorState::passOn();
    return 1;
}
