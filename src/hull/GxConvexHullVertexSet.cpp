/*
 * Keeps the farthest vertex at the head of a list and passes vertex references in and out.
 */
#include "hull/GxConvexHullVertexSet.h"

unsigned GxConvexHullVertexSet::add(GxConvexHullVertex* v) {
    if (m_list.isEmpty() || v->visibility <= m_list[0]->visibility) return m_list.append(v);
    // The old head is appended first, so a failed append leaves the set unchanged.
    if (!m_list.append(m_list[0])) return 0;
    m_list[0] = v;
    return 1;
}

GxConvexHullVertex* GxConvexHullVertexSet::takeHead() {
    if (m_list.isEmpty()) return nullptr;
    GxConvexHullVertex* v = m_list[0];
    m_list.remove(0);
    return v;
}

void GxConvexHullVertexSet::clear() {
    for (GxConvexHullVertex* v : m_list) v->unref();
    m_list.clear();
}
