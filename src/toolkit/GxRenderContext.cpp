/*
 * Keeps the viewport inside the surface and lets the lighting lock block changes; a new surface
 * size resets the viewport to the whole surface.
 */
#include "toolkit/GxRenderContext.h"

#include "toolkit/GxErrorState.h"

unsigned GxRenderContext::getViewport(int& x, int& y, int& width, int& height) const {
    // With no surface, the outputs are left untouched and 0 is returned without recording an
    // error.
    if (m_surfaceWidth <= 0 || m_surfaceHeight <= 0) return 0;
    x = m_viewport[0];
    y = m_viewport[1];
    width = m_viewport[2];
    height = m_viewport[3];
    return 1;
}

// On a 640 by 480 surface, (600, 0, 50, 10) fails because 600 + 50 exceeds 640.
unsigned GxRenderContext::setViewport(int x, int y, int width, int height) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > m_surfaceWidth ||
        y + height > m_surfaceHeight)
        return GxErrorState::fail("GxRenderContext", "setViewport", "viewport inside the surface",
                                  1);
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    return 1;
}

unsigned GxRenderContext::setLighting(bool on) {
    // A locked context still accepts a request for the value it already has.
    if (m_lightingLocked && on != m_lighting)
        return GxErrorState::fail("GxRenderContext", "setLighting", "!lightingLocked()", 1);
    m_lighting = on;
    return 1;
}

void GxRenderContext::_setSurfaceSize(int width, int height) {
    m_surfaceWidth = width;
    m_surfaceHeight = height;
    m_viewport[0] = m_viewport[1] = 0;
    m_viewport[2] = width;
    m_viewport[3] = height;
}
