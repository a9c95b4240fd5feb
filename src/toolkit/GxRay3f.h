#pragma once
// GxRay3f: a ray from an origin along a direction (not necessarily of unit length).
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxVec3.h"

class GxRay3f {
public:
    GxRay3f() : m_direction(0.0f, 0.0f, 1.0f) {}
    GxRay3f(const GxVec3f& origin, const GxVec3f& direction)
        : m_origin(origin), m_direction(direction) {}

    void set(const GxVec3f& origin, const GxVec3f& direction) {
        m_origin = origin;
        m_direction = direction;
    }
    const GxVec3f& origin() const { return m_origin; }
    const GxVec3f& direction() const { return m_direction; }
    GxVec3f pointAt(float t) const { return m_origin + m_direction * t; }
    // Moves the ray into another frame: origin as a point, direction as a vector.
    void transform(const GxMatrix4f& m) {
        m_origin = m.transformPoint(m_origin);
        m_direction = m.transformVector(m_direction);
    }

private:
    GxVec3f m_origin;
    GxVec3f m_direction;
};
