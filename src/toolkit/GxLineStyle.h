#pragma once
// GxLineStyle: how lines below the node are drawn: their width in pixels and their type
// (Solid = 0, Dashed = 1). Shapes without lines ignore it.
#include "toolkit/GxAttribute.h"

class GxLineStyle : public GxTypeDef<GxLineStyle, GxAttribute> {
public:
    static constexpr const char* kTypeName = "GxLineStyle";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A23}";
    static constexpr bool kHasFactory = true;

    enum LineType : int { Solid = 0, Dashed = 1 };

    GxLineStyle() = default;
    explicit GxLineStyle(float width, int type = Solid) : m_width(width), m_type(type) {}

    float width() const { return m_width; }
    void setWidth(float w) { m_width = w; }
    int lineType() const { return m_type; }
    void setLineType(int type) { m_type = type; }

private:
    float m_width = 1.0f;
    int m_type = Solid;
};
