/*
 * Builds a parallel projection from a window height in world units; fitToSphere sizes that window
 * around a sphere and lets the base class place the eye.
 */
#include "toolkit/GxOrthographicPinholeCamera.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"

unsigned GxOrthographicPinholeCamera::setHeight(float height) {
    // Written as a negated comparison so that NaN fails too; isfinite rejects infinity.
    if (!(height > 0.0f) || !std::isfinite(height))
        return GxErrorState::fail("GxOrthographicPinholeCamera", "setHeight", "height > 0", 1);
    m_height = height;
    return 1;
}

unsigned GxOrthographicPinholeCamera::fitToSphere(const GxSphere3f& sphere) {
    if (!_checkFit(sphere, "GxOrthographicPinholeCamera")) return GxErrorState::passOn();
    // The floor keeps the height positive for a zero-radius sphere.
    const float r = std::max(sphere.radius, 1e-6f);
    // Wide images are limited by their height, tall ones by their width.
    m_height = 2.0f * r * std::max(1.0f, 1.0f / aspect());
    return _placeEye(sphere, 2.0f * r) ? 1 : GxErrorState::passOn();
}

GxMatrix4f GxOrthographicPinholeCamera::_projection() const {
    const float w = m_height * aspect();
    const float n = nearDistance(), f = farDistance();
    GxMatrix4f p;
    // For a row vector, z = -near maps to -1 and z = -far to +1.
    p(0, 0) = 2.0f / w;
    p(1, 1) = 2.0f / m_height;
    p(2, 2) = -2.0f / (f - n);
    p(3, 2) = -(f + n) / (f - n);
    return p;
}
