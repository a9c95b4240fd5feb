#pragma once
// GxPerspectivePinholeCamera: a camera with a perspective projection given by its vertical
// field of view (degrees, default 45). fitToSphere places the eye so that the sphere fits
// both the vertical and the horizontal field.
// @sa GxViewingPlatform, GxOrthographicPinholeCamera
#include "toolkit/GxViewingPlatform.h"

class GxPerspectivePinholeCamera : public GxViewingPlatform {
public:
    GxPerspectivePinholeCamera() = default;

    float fieldOfView() const { return m_fovDegrees; }
    // Fails (code 1) unless 0 < degrees < 180.
    unsigned setFieldOfView(float degrees);

    unsigned fitToSphere(const GxSphere3f& sphere) override;

protected:
    GxMatrix4f _projection() const override;

private:
    float m_fovDegrees = 45.0f;
};
