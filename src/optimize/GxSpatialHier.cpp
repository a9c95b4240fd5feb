/*
 * Rebuilds a root group's children as a spatial tree of new groups. apply first walks the graph
 * with a stack iterator. Its pre-action keeps the root-to-node path in a shared data body and
 * stops descent at subjects. Its post-action carries each subject's inherited placement onto it,
 * wrapping it first when it is shared or flagged, and stores a record holding a node reference and
 * its box. apply then detaches the root's children, and _optimizeNode hands the records to
 * splitParts, which reorders them in place through m_listData. releaseSubjects then drops the
 * records, leaving the new groups as the only holders.
 */
#include "optimize/GxSpatialHier.h"

#include <new>
#include <utility>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxPartition.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxStackNodeIter.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"

namespace {
const char* const kClass = "GxSpatialHier";
// Fraction of the split axis's extent at or above which a straddling record stays at the current
// level instead of joining a side.
constexpr float kLargeStraddler = 0.7f;

// Puts the placement a subject had below the root in front of its own attributes: one
// transform (when not the identity), then the other unqualified attributes of the nodes
// between the root and the subject.
unsigned carryPlacement(GxNode& target, const GxPath& path) {
    GxMatrix4f m;
    // Accumulation starts at path index 1, so the root's own transform is not folded in and still
    // applies from above the new tree.
    path.accumulateTransforms(m, 1, 0x7fffffff);
    GxVec<GxAutoPtr<GxAttribute>> front;
    // An identity product adds nothing, so no GxXform is created for a subject whose ancestors
    // carry no net transform.
    if (!m.isIdentity()) {
        GxXform* x = new GxXform;
        if (!x)
            return GxErrorState::fail(kClass, "vpnPostAction",
                                      "Allocation failed: pXform = new GxXform", 20);
        GxAutoPtr<GxAttribute> keep(x);
        x->setMatrix(m);
        if (!front.append(keep)) return GxErrorState::passOn();
    }
    for (int i = 1; i < path.length(); ++i) {
        const GxNode* n = path[i];
        for (int a = 0; a < n->numAttributes(); ++a) {
            GxAttribute* attr = n->attribute(a);
            // Transforms are skipped because they are already folded into `m`; qualified
            // attributes are not carried.
            if (n->attributeQualifier(a) || attr->isOfType(GxXform::classTypeID())) continue;
            if (!front.append(GxAutoPtr<GxAttribute>(attr))) return GxErrorState::passOn();
        }
    }
    // With nothing inherited the target is left exactly as it was.
    if (front.isEmpty()) return 1;
    struct Own {
        GxAutoPtr<GxAttribute> attr;
        const GxNode* qualifier;
    };
    // The target's own attributes are held with their qualifiers so removeAllAttributes does not
    // lose them and they can be re-added after the carried ones, keeping their original order.
    GxVec<Own> own;
    for (int a = 0; a < target.numAttributes(); ++a)
        if (!own.append(
                Own{GxAutoPtr<GxAttribute>(target.attribute(a)), target.attributeQualifier(a)}))
            return GxErrorState::passOn();
    target.removeAllAttributes();
    // Carried attributes go first, so the subject's own attributes follow them as they did below
    // the old ancestors.
    for (const auto& f : front)
        if (!target.appendAttribute(f.get())) return GxErrorState::passOn();
    for (const Own& o : own)
        if (!target.appendAttribute(o.attr.get(), o.qualifier)) return GxErrorState::passOn();
    return 1;
}
// Whether `node` is met on one path only: neither it nor a node between it and the root has
// a second parent.
bool reachedOnce(const GxNode& node, const GxPath& path) {
    if (node.numParents() > 1) return false;
    // Index 0 is the root, whose parents do not matter because every subject is re-hung under it.
    for (int i = 1; i < path.length(); ++i)
        if (path[i]->numParents() > 1) return false;
    return true;
}
}  // namespace

GxSpatialHier::GxSpatialHier() : m_subjects(kInitialCapacity) {}

GxSpatialHier::GxSpatialHier(const GxSpatialHier& o) : GxTypeDef(o), m_subjects(kInitialCapacity) {
    // Records are copied into a fresh vector; the copy's m_listData stays null until its own apply
    // sets it.
    m_subjects.copyFrom(o.m_subjects);
}

GxSpatialHier& GxSpatialHier::operator=(const GxSpatialHier& o) {
    if (this == &o) return *this;
    GxOptimizer::operator=(o);
    m_subjects.copyFrom(o.m_subjects);
    // The array pointer belonged to the previous contents and is cleared so it is not used against
    // the newly copied vector.
    m_listData = nullptr;
    return *this;
}

bool GxSpatialHier::isSubjectNode(const GxNode* node) {
    if (!node) return false;
    // Any one of these three flag bits makes the node a subject; otherwise only part nodes are.
    if (node->flags() & (0x80u | 0x40u | 0x20u)) return true;
    return node->isOfType(LmPartNode::classTypeID());
}

void GxSpatialHier::tagPartition(const GxNode* node) {
    // Walks upward along first parents only, starting with the node itself, and marks just the
    // nearest partition found.
    for (const GxNode* n = node; n; n = n->numParents() > 0 ? n->parent(0) : nullptr) {
        if (n->isOfType(GxPartition::classTypeID())) {
            const_cast<GxNode*>(n)->setFlags(1);
            return;
        }
    }
}

void GxSpatialHier::releaseSubjects() {
    m_listData = nullptr;
    m_subjects.freeAll();
}

unsigned GxSpatialHier::apply(GxNode& graph, GxNode*& result) {
    // `result` is always the input graph; the regrouping happens in place.
    result = &graph;
    m_lastSubjects = m_lastGroups = 0;
    if (!graph.isOfType(GxGroup::classTypeID()) || isSubjectNode(&graph)) return 1;
    // Collecting must happen before the children are removed: each record holds its own reference,
    // which keeps the subject alive while it is detached.
    if (!accumulateSubjectNodes(&graph)) return GxErrorState::passOn();
    m_lastSubjects = m_subjects.length();
    // splitParts and _optimizeNode reach the records only through this pointer, so it must be set
    // after collection has finished growing the vector.
    m_listData = m_subjects.isEmpty() ? nullptr : m_subjects.data();
    static_cast<GxGroup&>(graph).removeAllChildren();
    const unsigned ok = _optimizeNode(&graph, 0, result);
    // The records' references are dropped once the subjects hang under groups; on failure, nodes
    // already added stay where they were put.
    releaseSubjects();
    return ok ? 1 : GxErrorState::passOn();
}

unsigned GxSpatialHier::_optimizeNode(GxNode* node, int, GxNode*& result) {
    result = node;
    auto* group = static_cast<GxGroup*>(node);
    const int count = m_subjects.length();
    // A count of exactly 8 also goes through splitParts, which hangs a range of at most
    // kLeafRecords directly.
    if (count >= kLeafRecords) return splitParts(0, count - 1, 0, group);
    // Too few to regroup: they go back as they came.
    for (int i = 0; i < count; ++i)
        if (!group->addChild(m_listData[i].node.get())) return GxErrorState::passOn();
    return 1;
}

unsigned GxSpatialHier::accumulateSubjectNodes(const GxNode* root) {
    static const char* const kMethod = "accumulateSubjectNodes";
    if (!root) return GxErrorState::fail(kClass, kMethod, "inpRoot != NULL", 1);
    // The caller must already hold a reference; keepRoot adds one for the traversal and its
    // release must not be the one that destroys the root.
    if (root->refCount() < 1)
        return GxErrorState::fail(kClass, kMethod, "inpRoot->refCount() > 0", 5);
    GxNode* r = const_cast<GxNode*>(root);
    GxAutoPtr<GxNode> keepRoot(r);
    GxStackNodeIter* it = new GxStackNodeIter();
    if (!it)
        return GxErrorState::fail(kClass, kMethod,
                                  "Allocation failed: pIter = new GxStackNodeIter()", 20);
    GxAutoPtr<GxStackNodeIter> iter(it);
    GxSpatialHierIterDataBody* body = new (std::nothrow) GxSpatialHierIterDataBody(&m_subjects);
    if (!body || GxPlatform::allocationFails()) {
        delete body;
        return GxErrorState::fail(kClass, kMethod,
                                  "Allocation failed: pData = new GxSpatialHierIterDataBody", 20);
    }
    GxRefCountedHandle<GxRefCountedBody> data(body);
    // Records from an earlier run are cleared before the traversal appends new ones through the
    // body's pointer to this vector.
    m_subjects.clear();
    // Both actions share one data body, so the path pushed in the pre-action is the one popped in
    // the post-action.
    iter->setPreAction(&GxSpatialHier::vpnPreAction, data);
    iter->setPostAction(&GxSpatialHier::vpnPostAction, data);
    if (!iter->traverse(r, GxNodeIter::defaultChildValue)) {
        // A failed traversal leaves no partial records behind.
        releaseSubjects();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxSpatialHier::vpnPreAction(GxNodeIter* iter, GxNodeIter::ActionTime, int, GxNode* node,
                                     unsigned, GxRefCountedHandle<GxRefCountedBody>& data, float) {
    if (!iter) return GxErrorState::fail(kClass, "vpnPreAction", "pNodeIter != NULL", 1);
    if (!node) return GxErrorState::fail(kClass, "vpnPreAction", "pNode != NULL", 1);
    auto* body = static_cast<GxSpatialHierIterDataBody*>(data.get());
    if (!body->path.append(node)) return GxErrorState::passOn();
    // Subjects are not entered, so a subject nested in another moves with the outer one.
    const bool descend = !isSubjectNode(node) && node->numChildren() > 0;
    iter->setChildValue(descend ? GxNodeIter::defaultVecChildValue : GxNodeIter::defaultChildValue);
    return 1;
}

unsigned GxSpatialHier::vpnPostAction(GxNodeIter*, GxNodeIter::ActionTime, int, GxNode* node,
                                      unsigned, GxRefCountedHandle<GxRefCountedBody>& data, float) {
    if (!node) return GxErrorState::fail(kClass, "vpnPostAction", "pNode != NULL", 1);
    auto* body = static_cast<GxSpatialHierIterDataBody*>(data.get());
    // After the pop the path runs from the root to the node's parent, which is what reachedOnce
    // and carryPlacement expect.
    body->path.removeLast();
    // An empty path means the node is the root itself, which is never recorded.
    if (!isSubjectNode(node) || body->path.length() == 0) return 1;

    GxAutoPtr<GxNode> target(node);
    // Wrapping puts the carried placement on a new group, so a shared or flagged node keeps its
    // own attributes and each occurrence gets its own wrapper.
    if ((node->flags() & GxNode::WrapFlag) || !reachedOnce(*node, body->path)) {
        GxGroup* wrap = new GxGroup;
        if (!wrap)
            return GxErrorState::fail(kClass, "vpnPostAction",
                                      "Allocation failed: pNewGroup = new GxGroup", 20);
        target.reset(wrap);
        if (!wrap->addChild(node)) return GxErrorState::passOn();
    } else {
        tagPartition(node);
    }
    if (!carryPlacement(*target, body->path)) return GxErrorState::passOn();
    SubjectRecord record;
    // The box is taken after carryPlacement, so it already includes the inherited transform and
    // lies in the root's frame.
    record.box = target->bBox(1);
    record.node = std::move(target);
    if (!body->subjects->append(std::move(record))) return GxErrorState::passOn();
    return 1;
}

unsigned GxSpatialHier::splitParts(int start, int stop, int level, GxGroup* group) {
    static const char* const kMethod = "splitParts";
    SubjectRecord* rec = m_listData;
    const int n = stop - start + 1;
    if (n <= kLeafRecords) {
        for (int r = start; r <= stop; ++r)
            if (!group->addChild(rec[r].node.get())) return GxErrorState::passOn();
        return 1;
    }
    GxBox3f all;
    // The union box of the range decides the split axis and its middle.
    for (int r = start; r <= stop; ++r) all.extendBy(rec[r].box);
    const GxVec3f size = all.size();
    int axis = 0;
    // Strictly greater comparisons mean ties keep the lower axis, so a cube splits along x.
    if (size[1] > size[axis]) axis = 1;
    if (size[2] > size[axis]) axis = 2;
    const float extent = size[axis];
    const float mid = (all.min()[axis] + all.max()[axis]) * 0.5f;
    const auto lo = [&](int r) { return rec[r].box.min()[axis]; };
    const auto hi = [&](int r) { return rec[r].box.max()[axis]; };

    // Records wholly below the middle to the front, wholly above to the back.
    int i = start, j = stop;
    while (i < j) {
        // Records reaching the middle or beyond are swapped to the back; afterwards start..i-1 end
        // below `mid`.
        if (hi(i) >= mid) {
            std::swap(rec[i], rec[j]);
            --j;
        } else {
            ++i;
        }
    }
    int k = stop, u = i;
    while (u < k) {
        // From i on, records starting at or below `mid` are gathered in front, so k+1..stop start
        // wholly above it and i..k are straddlers.
        if (lo(k) <= mid) {
            std::swap(rec[k], rec[u]);
            ++u;
        } else {
            --k;
        }
    }
    int group2Start = k + 1, group1Stop = i - 1;
    // Straddlers: large ones stay here, the others join the side they reach farther into.
    for (int r = i; r < group2Start;) {
        const float rMin = lo(r), rMax = hi(r);
        // Example: extent 10, mid 5; a record spanning 0..8 (8 ≥ 7) stays here, while one spanning
        // 4..7 reaches 2 above and 1 below and joins the high side.
        if (rMax - rMin >= kLargeStraddler * extent) {
            if (!group->addChild(rec[r].node.get())) return GxErrorState::passOn();
            ++r;
        } else if (mid - rMin <= rMax - mid) {
            --group2Start;
            // `r` is not advanced, because the record swapped in from the back has not been
            // examined yet.
            std::swap(rec[r], rec[group2Start]);
        } else {
            ++group1Stop;
            if (group1Stop != r) rec[group1Stop] = rec[r];
            ++r;
        }
    }
    // Both sides must be smaller than the whole range, or the recursion would not shrink.
    if (!(group1Stop < stop)) return GxErrorState::fail(kClass, kMethod, "group1Stop < stop", 5);
    if (!(group2Start > start))
        return GxErrorState::fail(kClass, kMethod, "group2Start > start", 5);

    const bool lowHalf = group1Stop >= start, highHalf = group2Start <= stop;
    int nextLevel = level + 1;
    GxGroup* lowTarget = group;
    GxGroup* highTarget = group;
    GxAutoPtr<GxGroup> g1, g2;
    // Three binary splits share one group: levels 0, 1 and 2 recurse into the same group, and only
    // the third creates a new group per side, so a group gets up to eight subgroups plus any large
    // straddlers.
    if (nextLevel > 2) {
        if (lowHalf) {
            g1.reset(new GxGroup);
            if (!g1)
                return GxErrorState::fail(kClass, kMethod, "Allocation failed: pG1 = new GxGroup",
                                          20);
            // The parent group takes its own reference, so g1 and g2 may release theirs at scope
            // end.
            if (!group->addChild(g1.get())) return GxErrorState::passOn();
            lowTarget = g1.get();
            ++m_lastGroups;
        }
        if (highHalf) {
            g2.reset(new GxGroup);
            if (!g2)
                return GxErrorState::fail(kClass, kMethod, "Allocation failed: pG2 = new GxGroup",
                                          20);
            if (!group->addChild(g2.get())) return GxErrorState::passOn();
            highTarget = g2.get();
            ++m_lastGroups;
        }
        nextLevel = 0;
    }
    if (lowHalf && !splitParts(start, group1Stop, nextLevel, lowTarget))
        return GxErrorState::passOn();
    if (highHalf && !splitParts(group2Start, stop, nextLevel, highTarget))
        return GxErrorState::passOn();
    return 1;
}
