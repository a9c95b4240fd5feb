#pragma once
// GxPath: the chain of nodes from a traversal root down to a node, both included. A path
// holds a reference to each of its nodes.
//
// collectAttributes gathers, root first, every attribute of every node on the path in each
// node's own order; a qualified attribute is taken only when its qualifier appears earlier
// on the path. accumulateTransforms(m, from, to) composes the transforms of the entries
// from..to (inclusive, clamped to the path) so that a point p of the last node maps to
// p * m: the world matrix of a shape is M_shape * ... * M_root.
#include "toolkit/GxAttribute.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxNode.h"
#include "toolkit/GxVec.h"

class GxPath {
public:
    GxPath() = default;

    int length() const { return m_nodes.length(); }
    GxNode* operator[](int i) const { return m_nodes[i].get(); }
    GxNode* tail() const { return m_nodes.isEmpty() ? nullptr : m_nodes.last().get(); }

    unsigned append(GxNode* node);
    void removeLast() {
        if (!m_nodes.isEmpty()) m_nodes.removeLast();
    }
    void clear() { m_nodes.clear(); }
    bool contains(const GxNode* node) const;

    unsigned collectAttributes(GxPtrVec<GxAttribute>& list) const;
    void accumulateTransforms(GxMatrix4f& m, int from = 0, int to = 0x7fffffff) const;

    bool operator==(const GxPath& o) const { return m_nodes == o.m_nodes; }

private:
    // Whether attribute `a` of path entry `index` applies along this path.
    bool applies(int index, int a) const;
    GxVec<GxAutoPtr<GxNode>> m_nodes;
};
