/*
 * Builds a perspective projection from a vertical field of view in degrees. fitToSphere backs the
 * eye off until the sphere fits the narrower half-angle.
 */
#include "toolkit/GxPerspectivePinholeCamera.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
}

unsigned GxPerspectivePinholeCamera::setFieldOfView(float degrees) {
    // NaN fails both comparisons and is rejected.
    if (!(degrees > 0.0f && degrees < 180.0f))
        return GxErrorState::fail("GxPerspectivePinholeCamera", "setFieldOfView",
                                  "0 < degrees < 180", 1);
    m_fovDegrees = degrees;
    return 1;
}

unsigned GxPerspectivePinholeCamera::fitToSphere(const GxSphere3f& sphere) {
    if (!_checkFit(sphere, "GxPerspectivePinholeCamera")) return GxErrorState::passOn();
    // The narrower of the two half-angles decides how far back the eye must stand.
    const float halfV = 0.5f * m_fovDegrees * kDegToRad;
    // With fov 45 and aspect 2, halfV is 22.5 degrees and halfH about 39.6. The smaller is used,
    // so the distance is r / sin 22.5, about 2.61 r.
    const float halfH = std::atan(std::tan(halfV) * aspect());
    // The sine (not the tangent) is used because the sphere touches the sides of the view cone.
    const float distance = sphere.radius / std::sin(std::min(halfV, halfH));
    return _placeEye(sphere, distance) ? 1 : GxErrorState::passOn();
}

GxMatrix4f GxPerspectivePinholeCamera::_projection() const {
    const float f = 1.0f / std::tan(0.5f * m_fovDegrees * kDegToRad);
    const float n = nearDistance(), fa = farDistance();
    GxMatrix4f p;
    p(0, 0) = f / aspect();
    p(1, 1) = f;
    p(2, 2) = (fa + n) / (n - fa);
    p(2, 3) = -1.0f;
    // With w = -z from p(2,3), z = -near lands at -1 and z = -far at +1 after the divide.
    p(3, 2) = 2.0f * fa * n / (n - fa);
    p(3, 3) = 0.0f;
    return p;
}
