#pragma once
// GxNode: a node of the scene graph.
//
// A node has a name, flag bits, a property table (GxPropBase), a list of attributes and
// the list of its parents. Groups own their children through references, and a node may
// have several parents (shared subgraphs, instances). Attributes apply to the node and its
// subtree; an attribute may carry a path qualifier, a node that must precede this one on
// a path for the attribute to apply.
//
// Transforms: the node's own transform is the composition of its GxXform attributes in
// order, M <- X * M for each X, so the first is outermost. bBox(1) gives the node's box
// in the frame in which the node is placed (its own transforms applied), bBox(0) the box
// in its own frame. An empty subtree gives an empty (invalid) box.
//
// Flag bits used by the library: ShapeFlag (0x20) on every shape, WrapFlag (0x40) set by
// a host on nodes that regrouping must wrap, LODFlag (0x80) on every level-of-detail node.
//
// Copies: the copy constructor copies the node's own data (name, flags, attributes shared,
// properties copied) but no children and no parents; deepCopy() copies a whole subgraph,
// keeping shared nodes shared in the copy.
#include <map>

#include "toolkit/GxAttribute.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxPropBase.h"
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec.h"

class GxNode : public GxTypeDef<GxNode, GxBase>, public GxPropBase {
public:
    static constexpr const char* kTypeName = "GxNode";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A30}";
    static constexpr bool kHasFactory = false;

    enum Flags : unsigned { ShapeFlag = 0x20, WrapFlag = 0x40, LODFlag = 0x80 };

    ~GxNode() override;

    const GxString& name() const { return m_name; }
    void setName(const GxString& name) { m_name = name; }

    unsigned flags() const { return m_flags; }
    // Sets the given bits (the others keep their values).
    void setFlags(unsigned bits) { m_flags |= bits; }
    void clearFlags(unsigned bits) { m_flags &= ~bits; }

    // Attributes.
    int numAttributes() const { return m_attributes.length(); }
    GxAttribute* attribute(int i) const { return m_attributes[i].attribute.get(); }
    const GxNode* attributeQualifier(int i) const { return m_attributes[i].qualifier; }
    unsigned appendAttribute(GxAttribute* attribute, const GxNode* qualifier = nullptr);
    void removeAttribute(int i) { m_attributes.remove(i); }
    void removeAllAttributes() { m_attributes.clear(); }
    // The composition of the node's unqualified transform attributes.
    GxMatrix4f localMatrix() const;

    // Children (none here; groups and instances have them).
    virtual int numChildren() const { return 0; }
    virtual GxNode* child(int) const { return nullptr; }

    // Parents, in the order they were attached.
    int numParents() const { return m_parents.length(); }
    GxNode* parent(int i) const { return m_parents[i]; }
    // Index of `p` among the parents, or -1.
    int findParent(const GxNode* p) const;
    // Puts `replacement` in this node's place in every parent.
    unsigned replaceInParents(GxNode* replacement);

    // Bounding box (see above) and total triangle area of the subtree in its own frames.
    virtual GxBox3f bBox(int applyOwnTransforms) const;
    virtual float area() const;
    // Adds the subtree's node count and triangle count.
    virtual void statistics(int& nodes, int& triangles) const;

    // A copy of the whole subgraph with one reference for the caller; shared nodes stay
    // shared. Fails (0, `out` null) only when allocation fails.
    unsigned deepCopy(GxNode*& out) const;

    bool _copyComplete() const override { return m_copyComplete && propsCopyComplete(); }

protected:
    GxNode() = default;
    GxNode(const GxNode& o);

    using CopyMap = std::map<const GxNode*, GxNode*>;
    // Box of the subtree in the node's own frame.
    virtual GxBox3f _localBBox() const { return GxBox3f(); }
    // Called on a fresh copy to give it copies of this node's children.
    virtual unsigned _copyChildrenInto(GxNode& copy, CopyMap& copies) const;
    unsigned _deepCopy(CopyMap& copies, GxNode*& out) const;
    // Replaces `oldChild` by `newChild` everywhere among this node's children.
    virtual unsigned _replaceChild(GxNode* oldChild, GxNode* newChild);

    // 0 (with the allocation reported) when the parent list cannot grow.
    unsigned _addParent(GxNode* p) { return m_parents.append(p); }
    void _removeParent(GxNode* p);
    friend class GxGroup;
    friend class GxInstance;

private:
    struct AttributeEntry {
        GxAutoPtr<GxAttribute> attribute;
        const GxNode* qualifier = nullptr;
    };
    GxString m_name;
    unsigned m_flags = 0;
    GxVec<AttributeEntry> m_attributes;
    GxVec<GxNode*> m_parents;
    bool m_copyComplete = true;
};
