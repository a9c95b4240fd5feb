#pragma once
// GxPointSet: a shape made of points (each primitive a run of one or more points), drawn
// with a point size. It has no triangles.
#include "toolkit/GxVertexShape.h"

class GxPointSet : public GxTypeDef<GxPointSet, GxVertexShape> {
public:
    static constexpr const char* kTypeName = "GxPointSet";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A44}";
    static constexpr bool kHasFactory = true;

    GxPointSet(Binding normals = NoBind, Binding texCoords = NoBind, Binding colors = NoBind)
        : GxTypeDef(normals, texCoords, colors) {}
    GxPointSet(const GxPointSet& o) = default;

    float pointSize() const { return m_pointSize; }
    void setPointSize(float s) { m_pointSize = s; }

private:
    float m_pointSize = 1.0f;
};
