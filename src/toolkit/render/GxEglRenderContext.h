#pragma once
// GxEglRenderContext: the toolkit's renderer: OpenGL through EGL into an offscreen pbuffer,
// with no window system. It asks Mesa's surfaceless platform first (which runs on the GPU's
// driver where there is one and on the llvmpipe software rasterizer where there is not) and
// the default display second.
//
// create(width, height, out) makes a context with an 8-bit RGBA surface and a 24-bit depth
// buffer and leaves it current. When no display, configuration, surface or context can be
// had, or the size exceeds the driver's largest pbuffer, it fails with code 5 and a message
// naming the step and the EGL error; it never aborts. Drawing follows GxRenderContext: flat colours exact with lighting off (dithering,
// blending and multisampling are always off), a head light with lighting on.
//
// Geometry is sent from the render list's arrays on every frame.
//
// @warning Link gxrender (EGL and OpenGL) only in hosts that render. Contexts share one
// EGL display, released with the last context.
// @sa GxRenderContext, GxBasicView
#include "toolkit/GxRenderContext.h"

class GxEglRenderContext : public GxRenderContext {
public:
    // A new context with one reference for the caller. Fails (code 1) for a size below 1,
    // (code 5) when EGL cannot give a context, (code 20) when allocation fails.
    static unsigned create(int width, int height, GxEglRenderContext*& out);
    ~GxEglRenderContext() override;

    // The GL_RENDERER and GL_VERSION strings of the context.
    const char* rendererName() const { return m_renderer; }
    const char* versionName() const { return m_version; }

    unsigned makeCurrent() override;
    unsigned draw(const GxRenderList& list, const GxViewingPlatform& camera) override;
    unsigned readPixels(int x, int y, int width, int height, std::uint8_t* rgba) override;
    unsigned readDepth(int x, int y, int width, int height, float* depth) override;

private:
    GxEglRenderContext() = default;
    unsigned _open(int width, int height);
    void _drawBackground();
    void _setUpLighting();
    unsigned _checkRead(int x, int y, int width, int height, const void* out,
                        const char* method) const;

    void* m_display = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
    const char* m_renderer = "";
    const char* m_version = "";
};
