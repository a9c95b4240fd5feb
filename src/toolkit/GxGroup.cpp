/*
 * Holds children by GxAutoPtr and keeps each child's parent list in step with the group's child
 * list. Insertion and replacement reserve room in both lists before changing either, and removals
 * hold a local reference until the child has dropped the group as parent. The destructor removes
 * all children through the same path.
 */
#include "toolkit/GxGroup.h"

#include "toolkit/GxErrorState.h"

GxGroup::~GxGroup() { removeAllChildren(); }

int GxGroup::findChild(const GxNode* node) const {
    for (int i = 0; i < m_children.length(); ++i)
        if (m_children[i].get() == node) return i;
    return -1;
}

bool GxGroup::validIndex(int index, int limit, const char* method) const {
    if (index >= 0 && index < limit) return true;
    return GxErrorState::fail("GxGroup", method, "(index >= 0) && (index < numChildren())", 1);
}

// Appending is an insert at index length, which validIndex accepts because the limit for inserting
// is length + 1.
unsigned GxGroup::addChild(GxNode* node) { return insertChild(m_children.length(), node); }

unsigned GxGroup::insertChild(int index, GxNode* node) {
    if (!node) return GxErrorState::fail("GxGroup", "insertChild", "node != NULL", 1);
    if (!validIndex(index, m_children.length() + 1, "insertChild")) return 0;
    if (!m_children.preallocate(m_children.length() + 1) ||
        !node->m_parents.preallocate(node->numParents() + 1))
        return GxErrorState::passOn();
    m_children.insert(index, GxAutoPtr<GxNode>(node));
    node->_addParent(this);
    return 1;
}

unsigned GxGroup::removeChild(int index) {
    if (!validIndex(index, m_children.length(), "removeChild")) return 0;
    // The local copy keeps the node referenced while it is removed from the list and forgets this
    // parent.
    GxAutoPtr<GxNode> node = m_children[index];
    m_children.remove(index);
    node->_removeParent(this);
    return 1;
}

unsigned GxGroup::removeChild(GxNode* node) {
    const int i = findChild(node);
    if (i < 0) return GxErrorState::fail("GxGroup", "removeChild", "found", 1);
    return removeChild(i);
}

void GxGroup::removeAllChildren() {
    while (m_children.length() > 0) {
        // Removing from the end avoids shifting the remaining children.
        GxAutoPtr<GxNode> node = std::move(m_children.last());
        m_children.removeLast();
        node->_removeParent(this);
    }
}

unsigned GxGroup::replaceChild(int index, GxNode* node) {
    if (!node) return GxErrorState::fail("GxGroup", "replaceChild", "node != NULL", 1);
    if (!validIndex(index, m_children.length(), "replaceChild")) return 0;
    if (!node->m_parents.preallocate(node->numParents() + 1)) return GxErrorState::passOn();
    GxAutoPtr<GxNode> old = m_children[index];
    // The new child records this group before the old one drops it, and `old` keeps the old node
    // referenced until then.
    m_children[index].reset(node);
    node->_addParent(this);
    old->_removeParent(this);
    return 1;
}

unsigned GxGroup::_replaceChild(GxNode* oldChild, GxNode* newChild) {
    bool replaced = false;
    // Every occurrence of oldChild is replaced; finding none is a broken internal condition (code
    // 5).
    for (int i = 0; i < m_children.length(); ++i)
        if (m_children[i].get() == oldChild) {
            if (!replaceChild(i, newChild)) return GxErrorState::passOn();
            replaced = true;
        }
    if (!replaced) return GxErrorState::fail("GxGroup", "_replaceChild", "found", 5);
    return 1;
}

GxBox3f GxGroup::_localBBox() const {
    GxBox3f box;
    for (const auto& c : m_children) box.extendBy(c->bBox(1));
    return box;
}

unsigned GxGroup::_copyChildrenInto(GxNode& copy, CopyMap& copies) const {
    auto& group = static_cast<GxGroup&>(copy);
    for (const auto& c : m_children) {
        GxNode* childCopy = nullptr;
        // Stops at the first failure; the children copied so far stay in the copy.
        if (!c->_deepCopy(copies, childCopy) || !group.addChild(childCopy))
            return GxErrorState::passOn();
    }
    return 1;
}
