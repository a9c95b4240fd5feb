#pragma once
// GxRenderContext: a surface to draw into and the drawing state that goes with it: the
// viewport, whether lighting is on (and a lock that holds it), the background colour and an
// optional vertical background ramp. The toolkit's renderer (GxEglRenderContext, in the
// gxrender library) implements the drawing; this interface lets the library and hosts use
// any renderer without linking OpenGL.
//
// What a renderer must give: with lighting off, every pixel a shape covers shows the
// shape's colour exactly as its bytes (no blending, dithering, multisampling or shading), so
// that colour-coded images read back byte for byte; with lighting on, a head light shades
// the triangles for pictures meant for people. Lines and points are never lit.
//
// The lighting lock: while locked, setLighting fails (code 1) and the enable keeps its
// value, so that a caller can draw a scene knowing nothing switches lighting meanwhile.
//
// @warning A renderer's context must be current on the calling thread while it draws or
// reads (makeCurrent); one thread at a time.
// @sa GxRenderList, GxBasicView, GxViewingPlatform
#include <cstdint>

#include "toolkit/GxBase.h"
#include "toolkit/GxVec4.h"

class GxRenderList;
class GxViewingPlatform;

class GxRenderContext : public GxBase {
public:
    // The drawing area in pixels; 0 when the context has no surface.
    virtual unsigned getViewport(int& x, int& y, int& width, int& height) const;
    // Fails (code 1) unless the area is non-empty and inside the surface.
    unsigned setViewport(int x, int y, int width, int height);

    bool lighting() const { return m_lighting; }
    unsigned setLighting(bool on);
    void lockLighting(unsigned lock) { m_lightingLocked = lock != 0; }
    bool lightingLocked() const { return m_lightingLocked; }

    const GxVec4f& backgroundColor() const { return m_background; }
    void setBackgroundColor(const GxVec4f& rgba) { m_background = rgba; }
    bool backgroundRamp() const { return m_rampOn; }
    void setBackgroundRamp(bool on) { m_rampOn = on; }
    // The ramp runs from `bottom` at the lowest row to `top` at the highest.
    void setBackgroundRampColors(const GxVec4f& bottom, const GxVec4f& top) {
        m_rampBottom = bottom;
        m_rampTop = top;
    }
    const GxVec4f& backgroundRampBottom() const { return m_rampBottom; }
    const GxVec4f& backgroundRampTop() const { return m_rampTop; }

    // Makes the context current on the calling thread.
    virtual unsigned makeCurrent() = 0;
    // Clears the viewport to the background and draws the list as the camera sees it.
    virtual unsigned draw(const GxRenderList& list, const GxViewingPlatform& camera) = 0;
    // Reads a rectangle of the last frame, rows bottom up: 4 bytes (RGBA) per pixel, or one
    // float depth in [0, 1] per pixel (1 = background).
    virtual unsigned readPixels(int x, int y, int width, int height, std::uint8_t* rgba) = 0;
    virtual unsigned readDepth(int x, int y, int width, int height, float* depth) = 0;

protected:
    GxRenderContext() = default;
    // Sets the surface size; the viewport becomes the whole surface.
    void _setSurfaceSize(int width, int height);
    int surfaceWidth() const { return m_surfaceWidth; }
    int surfaceHeight() const { return m_surfaceHeight; }

private:
    int m_surfaceWidth = 0, m_surfaceHeight = 0;
    int m_viewport[4] = {0, 0, 0, 0};
    bool m_lighting = false;
    bool m_lightingLocked = false;
    GxVec4f m_background{0.0f, 0.0f, 0.0f, 1.0f};
    bool m_rampOn = false;
    GxVec4f m_rampBottom{0.25f, 0.25f, 0.3f, 1.0f};
    GxVec4f m_rampTop{0.75f, 0.75f, 0.8f, 1.0f};
};
