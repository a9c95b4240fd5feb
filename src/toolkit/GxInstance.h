#pragma once
// GxInstance: a node that stands for another, shared node (its only child). Traversals
// pass through it into the shared node; the instance's own attributes apply on top.
#include "toolkit/GxErrorState.h"
#include "toolkit/GxNode.h"

class GxInstance : public GxTypeDef<GxInstance, GxNode> {
public:
    static constexpr const char* kTypeName = "GxInstance";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A35}";
    static constexpr bool kHasFactory = true;

    GxInstance() = default;
    explicit GxInstance(GxNode* shared) { setNode(shared); }
    GxInstance(const GxInstance& o) : GxTypeDef(o) { setNode(o.node()); }
    ~GxInstance() override { setNode(nullptr); }

    GxNode* node() const { return m_node.get(); }
    // Shares `shared` (null: none). 0 when the node's parent list cannot grow: the
    // instance keeps the node it had, so child and parent links always agree.
    unsigned setNode(GxNode* shared) {
        if (shared == m_node.get()) return 1;
        if (shared && !shared->_addParent(this)) return GxErrorState::passOn();
        GxAutoPtr<GxNode> old = std::move(m_node);
        m_node.reset(shared);
        if (old) old->_removeParent(this);
        return 1;
    }

    int numChildren() const override { return m_node ? 1 : 0; }
    GxNode* child(int i) const override { return i == 0 ? m_node.get() : nullptr; }

protected:
    GxBox3f _localBBox() const override { return m_node ? m_node->bBox(1) : GxBox3f(); }
    unsigned _copyChildrenInto(GxNode& copy, CopyMap& copies) const override {
        if (!m_node) return 1;
        GxNode* shared = nullptr;
        if (!m_node->_deepCopy(copies, shared)) return GxErrorState::passOn();
        return static_cast<GxInstance&>(copy).setNode(shared) ? 1 : GxErrorState::passOn();
    }
    unsigned _replaceChild(GxNode* oldChild, GxNode* newChild) override {
        if (oldChild != m_node.get())
            return GxErrorState::fail("GxInstance", "_replaceChild", "found", 5);
        return setNode(newChild) ? 1 : GxErrorState::passOn();
    }

private:
    GxAutoPtr<GxNode> m_node;
};
