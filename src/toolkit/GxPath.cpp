/*
 * Keeps the path as owned references to nodes, root first. Attribute collection and transform
 * accumulation both walk it from the root and use applies() to skip qualified attributes.
 */
#include "toolkit/GxPath.h"

#include <algorithm>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxXform.h"

unsigned GxPath::append(GxNode* node) {
    // A null node is refused, so every entry can be dereferenced later.
    if (!node) return GxErrorState::fail("GxPath", "append", "node != NULL", 1);
    return m_nodes.append(GxAutoPtr<GxNode>(node));
}

bool GxPath::contains(const GxNode* node) const {
    for (const auto& n : m_nodes)
        if (n.get() == node) return true;
    return false;
}

bool GxPath::applies(int index, int a) const {
    // The qualifier must sit at a lower index. A node that qualifies its own attribute, or one
    // lower on the path, drops it.
    const GxNode* qualifier = m_nodes[index]->attributeQualifier(a);
    if (!qualifier) return true;
    for (int i = 0; i < index; ++i)
        if (m_nodes[i].get() == qualifier) return true;
    return false;
}

unsigned GxPath::collectAttributes(GxPtrVec<GxAttribute>& list) const {
    // Emptied up front, so a failed append leaves a partial list.
    list.clear();
    for (int i = 0; i < m_nodes.length(); ++i) {
        const GxNode* node = m_nodes[i].get();
        for (int a = 0; a < node->numAttributes(); ++a)
            if (applies(i, a) && !list.append(node->attribute(a))) return GxErrorState::passOn();
    }
    return 1;
}

void GxPath::accumulateTransforms(GxMatrix4f& m, int from, int to) const {
    m.makeIdentity();
    from = std::max(from, 0);
    // The default `to` clamps to the last entry. An empty path gives -1, so the loop is skipped
    // and m stays identity.
    to = std::min(to, m_nodes.length() - 1);
    const GxType& xformType = GxXform::classTypeID();
    for (int i = from; i <= to; ++i) {
        const GxNode* node = m_nodes[i].get();
        for (int a = 0; a < node->numAttributes(); ++a) {
            const GxAttribute* attr = node->attribute(a);
            if (attr->isOfType(xformType) && applies(i, a))
                m = static_cast<const GxXform*>(attr)->matrix() * m;
        }
    }
}
