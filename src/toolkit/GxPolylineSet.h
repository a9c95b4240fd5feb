#pragma once
// GxPolylineSet: a shape made of polylines (each primitive a run of at least two
// vertices), drawn with a line width. It has no triangles.
#include "toolkit/GxVertexShape.h"

class GxPolylineSet : public GxTypeDef<GxPolylineSet, GxVertexShape> {
public:
    static constexpr const char* kTypeName = "GxPolylineSet";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A43}";
    static constexpr bool kHasFactory = true;

    GxPolylineSet(Binding normals = NoBind, Binding texCoords = NoBind, Binding colors = NoBind)
        : GxTypeDef(normals, texCoords, colors) {}
    GxPolylineSet(const GxPolylineSet& o) = default;

    float lineWidth() const { return m_lineWidth; }
    void setLineWidth(float w) { m_lineWidth = w; }

protected:
    int _minPrimitiveLength() const override { return 2; }

private:
    float m_lineWidth = 1.0f;
};
