#pragma once
// GxOrthographicPinholeCamera: a camera with a parallel projection given by the height of
// the viewed window in world units (default 2). fitToSphere sets the window so that the
// sphere fits it in both directions.
// @sa GxViewingPlatform, GxPerspectivePinholeCamera
#include "toolkit/GxViewingPlatform.h"

class GxOrthographicPinholeCamera : public GxViewingPlatform {
public:
    GxOrthographicPinholeCamera() = default;

    float height() const { return m_height; }
    // Fails (code 1) unless the height is positive and finite.
    unsigned setHeight(float height);

    unsigned fitToSphere(const GxSphere3f& sphere) override;

protected:
    GxMatrix4f _projection() const override;

private:
    float m_height = 2.0f;
};
