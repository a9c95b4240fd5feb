/*
 * Holds a camera's viewpoint, aspect ratio and clipping range behind setters that reject bad
 * values. update() caches the view matrix from the viewpoint and the projection from the
 * subclass's _projection. A renderer sees changes only after update() runs. _checkFit and
 * _placeEye are the validation and placement steps a fitToSphere builds on.
 */
#include "toolkit/GxViewingPlatform.h"

#include <cmath>

#include "toolkit/GxErrorState.h"

GxViewingPlatform::GxViewingPlatform() : m_viewpoint(new GxViewpoint()) {}

unsigned GxViewingPlatform::setViewpoint(GxViewpoint* viewpoint) {
    if (!viewpoint)
        return GxErrorState::fail("GxViewingPlatform", "setViewpoint", "viewpoint != NULL", 1);
    m_viewpoint.reset(viewpoint);
    return 1;
}

unsigned GxViewingPlatform::setAspect(float widthOverHeight) {
    // Written as !(x > 0) so that NaN fails too, since every comparison with NaN is false.
    // isfinite rejects infinity.
    if (!(widthOverHeight > 0.0f) || !std::isfinite(widthOverHeight))
        return GxErrorState::fail("GxViewingPlatform", "setAspect", "widthOverHeight > 0", 1);
    m_aspect = widthOverHeight;
    return 1;
}

unsigned GxViewingPlatform::setClipping(float nearDistance, float farDistance) {
    // A finite far with 0 < near < far also makes near finite.
    if (!(nearDistance > 0.0f) || !(farDistance > nearDistance) || !std::isfinite(farDistance))
        return GxErrorState::fail("GxViewingPlatform", "setClipping",
                                  "0 < nearDistance < farDistance", 1);
    m_near = nearDistance;
    m_far = farDistance;
    return 1;
}

unsigned GxViewingPlatform::update() {
    if (!m_viewpoint)
        return GxErrorState::fail("GxViewingPlatform", "update", "viewpoint != NULL", 1);
    m_view = m_viewpoint->viewMatrix();
    m_projection = _projection();
    return 1;
}

unsigned GxViewingPlatform::_checkFit(const GxSphere3f& sphere, const char* className) const {
    if (!m_viewpoint) return GxErrorState::fail(className, "fitToSphere", "viewpoint != NULL", 1);
    if (!sphere.isValid() || !std::isfinite(sphere.radius))
        return GxErrorState::fail(className, "fitToSphere", "sphere.isValid()", 1);
    return 1;
}

unsigned GxViewingPlatform::_placeEye(const GxSphere3f& sphere, float distance) {
    const GxVec3f dir = m_viewpoint->direction();
    // The eye backs away from the centre, opposite the viewing direction, so the look direction is
    // kept.
    m_viewpoint->setPosition(sphere.center - dir * distance);
    m_viewpoint->setLookAt(sphere.center);
    // A point-sized sphere still gets a usable depth range.
    const float r = sphere.radius > 0.0f ? sphere.radius : 1e-3f * (1.0f + distance);
    // Clips 1 % outside the sphere. Distance 10, r 2: near = max(7.98, 0.012) = 7.98, far = 12.02.
    // With the eye inside (distance 1, r 2), near falls back to 0.003 and stays positive.
    const float nearDistance = std::max(distance - 1.01f * r, 1e-3f * (distance + r));
    const float farDistance = distance + 1.01f * r;
    // update runs only after setClipping accepts the range.
    return setClipping(nearDistance, farDistance) ? update() : GxErrorState::passOn();
}
