#pragma once
// GxViewingPlatform: a camera: a viewpoint (GxViewpoint, shared by reference), an aspect
// ratio (width / height of the image) and near and far clipping distances. Subclasses give
// the projection: GxPerspectivePinholeCamera and GxOrthographicPinholeCamera.
//
// fitToSphere(sphere) keeps the viewing direction and moves the eye along it until the
// whole sphere is in view, then sets the clipping distances around it; update() recomputes
// the cached matrices after any change (a renderer draws with the cached ones).
//
// @sa GxViewpoint, GxBasicView, GxRenderContext
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxSphere3f.h"
#include "toolkit/GxViewpoint.h"

class GxViewingPlatform : public GxBase {
public:
    GxViewpoint* viewpoint() const { return m_viewpoint.get(); }
    // The camera holds a reference; null fails (code 1).
    unsigned setViewpoint(GxViewpoint* viewpoint);

    float aspect() const { return m_aspect; }
    // Fails (code 1) unless the ratio is positive and finite.
    unsigned setAspect(float widthOverHeight);
    float nearDistance() const { return m_near; }
    float farDistance() const { return m_far; }
    // Fails (code 1) unless 0 < near < far.
    unsigned setClipping(float nearDistance, float farDistance);

    // Fails (code 1) for an invalid sphere or without a viewpoint.
    virtual unsigned fitToSphere(const GxSphere3f& sphere) = 0;
    // Recomputes the view and projection matrices; fails (code 1) without a viewpoint.
    unsigned update();

    const GxMatrix4f& viewMatrix() const { return m_view; }
    const GxMatrix4f& projectionMatrix() const { return m_projection; }

protected:
    GxViewingPlatform();
    // The projection for the current parameters (row vectors, into OpenGL's clip space).
    virtual GxMatrix4f _projection() const = 0;
    // Puts the eye at `distance` from the sphere's centre, looking at it along the current
    // viewing direction, and clips just around the sphere.
    unsigned _placeEye(const GxSphere3f& sphere, float distance);
    // Fails like fitToSphere.
    unsigned _checkFit(const GxSphere3f& sphere, const char* className) const;

private:
    GxAutoPtr<GxViewpoint> m_viewpoint;
    float m_aspect = 1.0f;
    float m_near = 0.1f;
    float m_far = 100.0f;
    GxMatrix4f m_view;
    GxMatrix4f m_projection;
};
