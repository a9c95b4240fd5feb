/*
 * Implements a node's own data handling (copy construction, attributes, local transform, parents)
 * and the base-class defaults that child-bearing subclasses override. Deep copying runs through a
 * map from each original to its copy: deepCopy owns the map, _deepCopy consults it before cloning
 * so a node reached along several paths is copied once, and _copyChildrenInto lets a subclass copy
 * its children through the same map. Parent replacement relies on each parent's _replaceChild, and
 * the base versions of _replaceChild, _copyChildrenInto, area and statistics treat the node as
 * having no children.
 */
#include "toolkit/GxNode.h"

#include "toolkit/GxErrorState.h"
#include "toolkit/GxXform.h"

GxNode::GxNode(const GxNode& o)
    : GxTypeDef(o), GxPropBase(o), m_name(o.m_name), m_flags(o.m_flags) {
    // The attribute copy can fail part way; the flag is kept so _copyComplete() reports it
    // together with the property table's own copy state.
    m_copyComplete = m_attributes.copyFrom(o.m_attributes) != 0;
}

GxNode::~GxNode() = default;

unsigned GxNode::appendAttribute(GxAttribute* attribute, const GxNode* qualifier) {
    if (!attribute) return GxErrorState::fail("GxNode", "appendAttribute", "attribute != NULL", 1);
    return m_attributes.append(AttributeEntry{GxAutoPtr<GxAttribute>(attribute), qualifier});
}

GxMatrix4f GxNode::localMatrix() const {
    GxMatrix4f m;
    // Qualified attributes depend on the path and are skipped; unqualified transforms X1 then X2
    // leave m = X2 * X1.
    for (const AttributeEntry& e : m_attributes)
        if (!e.qualifier && e.attribute->isOfType(GxXform::classTypeID()))
            m = static_cast<const GxXform*>(e.attribute.get())->matrix() * m;
    return m;
}

int GxNode::findParent(const GxNode* p) const {
    for (int i = 0; i < m_parents.length(); ++i)
        if (m_parents[i] == p) return i;
    return -1;
}

void GxNode::_removeParent(GxNode* p) {
    const int i = findParent(p);
    if (i >= 0) m_parents.remove(i);
}

unsigned GxNode::replaceInParents(GxNode* replacement) {
    if (!replacement)
        return GxErrorState::fail("GxNode", "replaceInParents", "replacement != NULL", 1);
    // Replacing a node by itself needs no work and succeeds.
    if (replacement == this) return 1;
    // The loop always takes the first parent and so ends only as each successful _replaceChild
    // takes this node off m_parents; the extra reference keeps the node alive while its last
    // parent lets go of it.
    GxAutoPtr<GxNode> keepAlive(this);
    while (m_parents.length() > 0) {
        GxNode* p = m_parents[0];
        if (!p->_replaceChild(this, replacement)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxNode::_replaceChild(GxNode*, GxNode*) {
    // A node without children cannot hold `oldChild`, so this fails with code 5; group types
    // override it.
    return GxErrorState::fail("GxNode", "_replaceChild", "node has children", 5);
}

GxBox3f GxNode::bBox(int applyOwnTransforms) const {
    GxBox3f box = _localBBox();
    // An empty box has nothing to transform and is returned as it is.
    if (!applyOwnTransforms || !box.isValid()) return box;
    const GxMatrix4f m = localMatrix();
    return m.isIdentity() ? box : box.transform(m);
}

float GxNode::area() const {
    float sum = 0.0f;
    // Leaves sum nothing and give 0; shapes override this with their own area.
    for (int i = 0; i < numChildren(); ++i)
        if (const GxNode* c = child(i)) sum += c->area();
    return sum;
}

void GxNode::statistics(int& nodes, int& triangles) const {
    // Counts this node and recurses; the base class adds no triangles.
    ++nodes;
    for (int i = 0; i < numChildren(); ++i)
        if (const GxNode* c = child(i)) c->statistics(nodes, triangles);
}

unsigned GxNode::deepCopy(GxNode*& out) const {
    CopyMap copies;  // holds one reference to every copy made
    out = nullptr;
    GxNode* copy = nullptr;
    const unsigned ok = _deepCopy(copies, copy);
    // The caller's reference is taken before the loop below drops the map's references, so the
    // root copy survives; on failure the loop alone releases every partial copy.
    if (ok) copy->_ref();  // one reference for the caller
    for (auto& entry : copies) entry.second->_unref();
    if (!ok) return GxErrorState::passOn();
    out = copy;
    return 1;
}

unsigned GxNode::_deepCopy(CopyMap& copies, GxNode*& out) const {
    out = nullptr;
    // Looking up first keeps a shared node shared: its second parent gets the same copy.
    auto found = copies.find(this);
    if (found != copies.end()) {
        out = found->second;
        return 1;
    }
    GxBase* clone = nullptr;
    if (!_clone(clone)) return GxErrorState::passOn();
    auto* copy = static_cast<GxNode*>(clone);  // the map keeps the clone's reference
    // The copy is recorded before its children are copied, so reaching this node again below
    // itself yields that copy instead of recursing; on failure the map still holds it and deepCopy
    // releases it.
    copies[this] = copy;
    if (!_copyChildrenInto(*copy, copies)) return GxErrorState::passOn();
    out = copy;
    return 1;
}

// With no children there is nothing to copy.
unsigned GxNode::_copyChildrenInto(GxNode&, CopyMap&) const { return 1; }
