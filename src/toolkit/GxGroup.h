#pragma once
// GxGroup: a node with an ordered list of children, each held by a reference. Adding a
// child records the group among the child's parents; removing it undoes that.
#include "toolkit/GxNode.h"

class GxGroup : public GxTypeDef<GxGroup, GxNode> {
public:
    static constexpr const char* kTypeName = "GxGroup";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A31}";
    static constexpr bool kHasFactory = true;

    GxGroup() = default;
    GxGroup(const GxGroup& o) : GxTypeDef(o) {}  // children are not copied (see deepCopy)
    ~GxGroup() override;

    int numChildren() const override { return m_children.length(); }
    GxNode* child(int i) const override { return m_children[i].get(); }
    // Index of the first occurrence of `node` among the children, or -1.
    int findChild(const GxNode* node) const;

    unsigned addChild(GxNode* node);
    unsigned insertChild(int index, GxNode* node);
    unsigned removeChild(int index);
    unsigned removeChild(GxNode* node);
    void removeAllChildren();
    unsigned replaceChild(int index, GxNode* node);

protected:
    GxBox3f _localBBox() const override;
    unsigned _copyChildrenInto(GxNode& copy, CopyMap& copies) const override;
    unsigned _replaceChild(GxNode* oldChild, GxNode* newChild) override;

private:
    bool validIndex(int index, int limit, const char* method) const;
    GxVec<GxAutoPtr<GxNode>> m_children;
};
