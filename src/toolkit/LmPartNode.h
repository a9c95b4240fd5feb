#pragma once
// LmPartNode: a part of an assembly. Its children are the part's display shapes (its
// tessellation); its properties carry the part's metadata (tessellation tolerances,
// units and the like); it may carry a wireframe representation of its edges.
#include "toolkit/GxGroup.h"

class LmPartNode : public GxTypeDef<LmPartNode, GxGroup> {
public:
    static constexpr const char* kTypeName = "LmPartNode";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A36}";
    static constexpr bool kHasFactory = true;

    LmPartNode() = default;
    LmPartNode(const LmPartNode& o) : GxTypeDef(o), m_wireframe(o.m_wireframe) {}

    GxNode* wireframe() const { return m_wireframe.get(); }
    void setWireframe(GxNode* wireframe) { m_wireframe.reset(wireframe); }

private:
    GxAutoPtr<GxNode> m_wireframe;
};
