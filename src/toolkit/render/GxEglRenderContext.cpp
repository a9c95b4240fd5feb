/*
 * Renders into an offscreen EGL pbuffer with fixed-function OpenGL and reads the result back.
 * create allocates a context, and _open brings up the display, configuration, surface and OpenGL
 * context in that order, leaving the context current. draw lays a GxRenderList over the background
 * with the camera's matrices, and readPixels and readDepth copy a rectangle of the surface. GL
 * calls need this context current, so draw and the readers call makeCurrent first. Each context
 * counts in g_liveContexts, and the destructor releases EGL's thread state when the last one goes.
 */
#include "toolkit/render/GxEglRenderContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxRenderList.h"
#include "toolkit/GxViewingPlatform.h"

namespace {
// The live contexts share one display.
int g_liveContexts = 0;

// Formats the failed step with eglGetError's code as four hex digits and reports it as code 5. It
// must run right after the failing EGL call, before another call replaces that error.
unsigned eglFailure(const char* method, const char* step) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (EGL error 0x%04x)", step,
                  static_cast<unsigned>(eglGetError()));
    return GxErrorState::fail("GxEglRenderContext", method, text, 5);
}

// Prefers Mesa's surfaceless platform, which needs no window system, through the extension entry
// point. If that entry point is missing or its display will not initialise, it falls back to the
// default display. Returns EGL_NO_DISPLAY when neither display initialises.
EGLDisplay openDisplay() {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        EGLDisplay d =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    return EGL_NO_DISPLAY;
}

// The textures of one frame, uploaded on first use and deleted when the frame is done.
class FrameTextures {
public:
    // Runs when draw returns, since draw owns the only instance.
    ~FrameTextures() {
        for (auto& t : m_names) glDeleteTextures(1, &t.second);
    }
    // Keyed by the texture's address, so a texture used by several entries is uploaded once per
    // frame. Textures get linear filtering and edge clamping, and the pixels are read as tightly
    // packed RGBA bytes.
    GLuint nameOf(const GxTexture& texture) {
        auto found = m_names.find(&texture);
        if (found != m_names.end()) return found->second;
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.width(), texture.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texture.pixels());
        m_names.emplace(&texture, name);
        return name;
    }

private:
    std::unordered_map<const GxTexture*, GLuint> m_names;
};

void loadRowMatrix(GLenum mode, const GxMatrix4f& m) {
    // A row-vector matrix laid out row by row is OpenGL's column-major column-vector one.
    glMatrixMode(mode);
    glLoadMatrixf(m.data());
}
}  // namespace

// A width or height under 1 fails with code 1. out stays null unless _open succeeded.
unsigned GxEglRenderContext::create(int width, int height, GxEglRenderContext*& out) {
    out = nullptr;
    if (width < 1 || height < 1)
        return GxErrorState::fail("GxEglRenderContext", "create", "width >= 1 && height >= 1", 1);
    GxAutoPtr<GxEglRenderContext> context(new GxEglRenderContext());
    if (!context)
        return GxErrorState::fail("GxEglRenderContext", "create",
                                  "Allocation failed: context = new GxEglRenderContext()", 20);
    if (!context->_open(width, height)) return GxErrorState::passOn();
    out = context.release();
    return 1;
}

unsigned GxEglRenderContext::_open(int width, int height) {
    EGLDisplay display = openDisplay();
    if (display == EGL_NO_DISPLAY) return eglFailure("create", "no EGL display");
    // The display is stored and counted before any later step can fail. The destructor does
    // nothing without m_display, so it balances the count for every context that got this far.
    m_display = display;
    ++g_liveContexts;

    // Asks for a pbuffer-capable desktop-OpenGL configuration with 8 bits per colour channel and a
    // 24-bit depth buffer.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    24,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_NONE};
    EGLConfig config;
    EGLint numConfigs = 0;
    // Only the first matching configuration is taken.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &numConfigs) || numConfigs < 1)
        return eglFailure("create", "no RGBA8 pbuffer configuration with a 24-bit depth buffer");
    // Some drivers accept any pbuffer size and fail only when drawing: check it here.
    EGLint maxWidth = 0, maxHeight = 0;
    // The size limit is checked only when the driver reports both maxima as positive; a 4096 x
    // 4096 limit refuses a 5000 x 1000 surface.
    if (eglGetConfigAttrib(display, config, EGL_MAX_PBUFFER_WIDTH, &maxWidth) &&
        eglGetConfigAttrib(display, config, EGL_MAX_PBUFFER_HEIGHT, &maxHeight) && maxWidth > 0 &&
        maxHeight > 0 && (width > maxWidth || height > maxHeight)) {
        char text[96];
        std::snprintf(text, sizeof text, "surface larger than the driver's largest (%d x %d)",
                      maxWidth, maxHeight);
        return GxErrorState::fail("GxEglRenderContext", "create", text, 5);
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    if (m_surface == EGL_NO_SURFACE) {
        // EGL_NO_SURFACE becomes null so the destructor's null test skips it; the context below is
        // handled the same way.
        m_surface = nullptr;
        return eglFailure("create", "no pbuffer surface of that size");
    }
    // The desktop OpenGL API must be bound before eglCreateContext, which makes a context of the
    // bound API.
    if (!eglBindAPI(EGL_OPENGL_API)) return eglFailure("create", "no OpenGL API");
    m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (m_context == EGL_NO_CONTEXT) {
        m_context = nullptr;
        return eglFailure("create", "no OpenGL context");
    }
    // glGetString below needs a current context; a null string is kept as an empty one.
    if (!makeCurrent()) return GxErrorState::passOn();
    m_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!m_renderer) m_renderer = "";
    if (!m_version) m_version = "";
    // The size is recorded only after every earlier step succeeded.
    _setSurfaceSize(width, height);
    return 1;
}

GxEglRenderContext::~GxEglRenderContext() {
    // A context whose display never opened owns nothing and was never counted.
    if (!m_display) return;
    // Unbinds this context first if it is current on the calling thread, then destroys the context
    // and then the surface.
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context) eglDestroyContext(m_display, m_context);
    if (m_surface) eglDestroySurface(m_display, m_surface);
    // The display stays initialised for the life of the process: terminating it unloads the
    // driver, and a later context would load it afresh (slow, and the driver leaves some
    // memory behind each time).
    if (--g_liveContexts == 0) eglReleaseThread();
}

unsigned GxEglRenderContext::makeCurrent() {
    // The m_context test keeps a null context from matching eglGetCurrentContext when no context
    // is current.
    if (eglGetCurrentContext() == m_context && m_context) return 1;
    if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context))
        return eglFailure("makeCurrent", "eglMakeCurrent");
    return 1;
}

void GxEglRenderContext::_drawBackground() {
    const GxVec4f& bg = backgroundColor();
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The ramp is drawn in clip space. Identity matrices make the corners at ±1 cover the
    // viewport, and depth testing is off so the quad leaves depth alone. Lighting is off so its
    // colours show as given, and smooth shading blends them from bottom to top.
    if (!backgroundRamp()) return;
    // A quad over the whole viewport, bottom colour to top colour, behind everything.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    const GxVec4f& lo = backgroundRampBottom();
    const GxVec4f& hi = backgroundRampTop();
    glBegin(GL_QUADS);
    glColor4f(lo[0], lo[1], lo[2], lo[3]);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glColor4f(hi[0], hi[1], hi[2], hi[3]);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
}

void GxEglRenderContext::_setUpLighting() {
    // A head light: a directional light along the view, fixed in eye space.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // w = 0 makes the light directional, coming from +z in eye space, the viewer's side. It is set
    // under an identity modelview so it moves with the camera.
    const GLfloat position[] = {0.0f, 0.0f, 1.0f, 0.0f};
    const GLfloat diffuse[] = {0.85f, 0.85f, 0.85f, 1.0f};
    const GLfloat ambient[] = {0.15f, 0.15f, 0.15f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glEnable(GL_LIGHT0);
    // Two-sided lighting also lights back faces, since draw turns culling off. Colour material
    // lets the vertex or entry colour set ambient and diffuse, and GL_NORMALIZE rescales normals
    // that a scaling modelview would stretch.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
}

unsigned GxEglRenderContext::draw(const GxRenderList& list, const GxViewingPlatform& camera) {
    if (!makeCurrent()) return GxErrorState::passOn();
    int vx, vy, vw, vh;
    getViewport(vx, vy, vw, vh);
    glViewport(vx, vy, vw, vh);
    // The scissor keeps glClear in _drawBackground to the viewport rather than the whole surface.
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx, vy, vw, vh);
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    // _drawBackground loads identity matrices, so the camera's projection must be loaded after it.
    _drawBackground();

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    if (lighting()) {
        _setUpLighting();
    } else {
        glDisable(GL_LIGHTING);
        glShadeModel(GL_FLAT);
    }
    loadRowMatrix(GL_PROJECTION, camera.projectionMatrix());
    glEnableClientState(GL_VERTEX_ARRAY);
    FrameTextures textures;
    for (int i = 0; i < list.numEntries(); ++i) {
        const GxRenderList::Entry& e = list.entry(i);
        const GxRenderList::Geometry& g = list.geometry(e.geometry);
        // Row-vector order: the entry's world matrix applies first, then the view.
        loadRowMatrix(GL_MODELVIEW, e.world * camera.viewMatrix());
        // A texture shows its own colours, unlit.
        const bool textured = e.texture && e.texture->pixels() && !g.texCoords.isEmpty();
        if (textured) {
            glBindTexture(GL_TEXTURE_2D, textures.nameOf(*e.texture));
            // GL_REPLACE shows the texel's colour as it is, ignoring lighting and the colour
            // array.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, g.texCoords.data());
        }
        // Only untextured triangles are lit, and only lit entries send normals; lines and points
        // keep their plain colour.
        const bool lit = lighting() && !textured && g.kind == GxRenderList::Kind::Triangles;
        if (lit)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        glVertexPointer(3, GL_FLOAT, 0, g.positions.data());
        if (lit) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, 0, g.normals.data());
        }
        // Per-vertex colours are 4 RGBA bytes each; without them the entry's colour applies to
        // every vertex.
        if (!g.colors.isEmpty()) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, g.colors.data());
        } else {
            glColor4ub(e.color[0], e.color[1], e.color[2], e.color[3]);
        }
        GLenum mode = GL_TRIANGLES;
        if (g.kind == GxRenderList::Kind::Lines) {
            mode = GL_LINES;
            glLineWidth(g.size);
        } else if (g.kind == GxRenderList::Kind::Points) {
            mode = GL_POINTS;
            glPointSize(g.size);
        }
        // Counts vertices, not primitives: 6 vertices draw 2 triangles or 3 lines.
        glDrawArrays(mode, 0, g.numVertices());
        if (textured) {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisable(GL_TEXTURE_2D);
        }
        // The colour and normal arrays are turned off after each entry, so the next entry never
        // reads this entry's pointers.
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_SCISSOR_TEST);
    // glFinish waits until drawing is done, so a readback right after sees the whole frame.
    // glGetError then reports one pending error from the frame as code 5.
    glFinish();
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        char text[64];
        std::snprintf(text, sizeof text, "OpenGL error 0x%04x", static_cast<unsigned>(err));
        return GxErrorState::fail("GxEglRenderContext", "draw", text, 5);
    }
    return 1;
}

unsigned GxEglRenderContext::_checkRead(int x, int y, int width, int height, const void* out,
                                        const char* method) const {
    if (!out) return GxErrorState::fail("GxEglRenderContext", method, "out != NULL", 1);
    // The rectangle must lie inside the surface: on a 640 x 480 surface, x = 600 with width 50
    // reaches 650 and fails with code 1.
    if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > surfaceWidth() ||
        y + height > surfaceHeight())
        return GxErrorState::fail("GxEglRenderContext", method, "rectangle inside the surface", 1);
    return 1;
}

unsigned GxEglRenderContext::readPixels(int x, int y, int width, int height, std::uint8_t* rgba) {
    if (!_checkRead(x, y, width, height, rgba, "readPixels") || !makeCurrent())
        return GxErrorState::passOn();
    // Rows are written back to back from the lower-left corner with no padding, so rgba needs
    // width * height * 4 bytes; a 16 x 2 rectangle needs 128.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return glGetError() == GL_NO_ERROR
               ? 1
               : GxErrorState::fail("GxEglRenderContext", "readPixels", "glReadPixels", 5);
}

unsigned GxEglRenderContext::readDepth(int x, int y, int width, int height, float* depth) {
    if (!_checkRead(x, y, width, height, depth, "readDepth") || !makeCurrent())
        return GxErrorState::passOn();
    // One float per pixel with rows packed, so depth needs width * height floats.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    return glGetError() == GL_NO_ERROR
               ? 1
               : GxErrorState::fail("GxEglRenderContext", "readDepth", "glReadPixels", 5);
}
