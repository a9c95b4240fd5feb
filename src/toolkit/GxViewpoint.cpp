/*
 * Derives a camera frame from position, look-at point and up vector. direction() gives the forward
 * axis, and viewMatrix() builds an orthonormal side/up/forward basis plus a translation in
 * row-vector layout.
 */
#include "toolkit/GxViewpoint.h"

GxVec3f GxViewpoint::direction() const {
    GxVec3f f = m_lookAt - m_position;
    if (f.normalize() == 0.0f) return GxVec3f(0.0f, 0.0f, -1.0f);
    return f;
}

GxMatrix4f GxViewpoint::viewMatrix() const {
    const GxVec3f f = direction();
    GxVec3f s = f.cross(m_up);
    // An up vector parallel to the view gives a near-zero cross product. The replacement axis is
    // world y unless the view is within about 26° of vertical, where z is used.
    if (s.normalize() < 1e-6f) {
        // Up along the view: take the world axis least aligned with it instead.
        const GxVec3f alt =
            std::fabs(f[1]) < 0.9f ? GxVec3f(0.0f, 1.0f, 0.0f) : GxVec3f(0.0f, 0.0f, 1.0f);
        s = f.cross(alt).normalized();
    }
    const GxVec3f u = s.cross(f);
    GxMatrix4f m;
    for (int r = 0; r < 3; ++r) {
        m(r, 0) = s[r];
        m(r, 1) = u[r];
        m(r, 2) = -f[r];
    }
    // Row 3 is the translation. It moves the eye to the origin, and its forward component is
    // negated to match the −f column.
    m(3, 0) = -m_position.dot(s);
    m(3, 1) = -m_position.dot(u);
    m(3, 2) = m_position.dot(f);
    return m;
}
