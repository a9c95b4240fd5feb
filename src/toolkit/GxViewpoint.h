#pragma once
// GxViewpoint: where a camera stands and where it looks: an eye position, a point looked
// at and an up vector. viewMatrix() maps world points into the eye frame (row vectors,
// p_eye = p * M): the eye at the origin looking down -z, with +y up.
//
// @warning An up vector parallel to the viewing direction has no defined frame; the
// matrix then falls back to a perpendicular up vector of its own choice.
// @sa GxViewingPlatform
#include "toolkit/GxBase.h"
#include "toolkit/GxMatrix4.h"

class GxViewpoint : public GxBase {
public:
    GxViewpoint() = default;
    GxViewpoint(const GxVec3f& position, const GxVec3f& lookAt, const GxVec3f& up)
        : m_position(position), m_lookAt(lookAt), m_up(up) {}

    const GxVec3f& position() const { return m_position; }
    const GxVec3f& lookAt() const { return m_lookAt; }
    const GxVec3f& up() const { return m_up; }
    void setPosition(const GxVec3f& p) { m_position = p; }
    void setLookAt(const GxVec3f& p) { m_lookAt = p; }
    void setUp(const GxVec3f& u) { m_up = u; }

    // Unit vector from the eye towards the point looked at ((0, 0, -1) when they coincide).
    GxVec3f direction() const;
    GxMatrix4f viewMatrix() const;

private:
    GxVec3f m_position{0.0f, 0.0f, 1.0f};
    GxVec3f m_lookAt{0.0f, 0.0f, 0.0f};
    GxVec3f m_up{0.0f, 1.0f, 0.0f};
};
