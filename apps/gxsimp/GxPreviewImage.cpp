/*
 * Renders one or more scene graphs side by side into a single PNG, each in a square panel with a
 * text label underneath. write draws every panel into an offscreen EGL context with one shared
 * camera fitted to a common frame box. It then reads the pixels back, flips the rows into top-down
 * order, appends a white label strip and writes the PNG. The labels use a small built-in bitmap
 * font. countLabel builds label text from a node's triangle count.
 */
#include "GxPreviewImage.h"

#include <cstdint>
#include <cstring>

#include "io/GxPngFile.h"
#include "toolkit/GxBasicView.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPerspectivePinholeCamera.h"
#include "toolkit/render/GxEglRenderContext.h"

namespace {
// A 5 x 7 font, rows top down, bit 4 the leftmost column. Characters without a glyph are
// left blank.
struct Glyph {
    char c;
    std::uint8_t rows[7];
};
// Searched linearly by glyphOf; only the characters listed here can be drawn.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
};
constexpr int kScale = 2;  // font pixels per glyph pixel
// Each glyph is 5 * kScale pixels wide, so this advance leaves a gap of kScale pixels between
// characters.
constexpr int kAdvance = 6 * kScale;

const Glyph* glyphOf(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

// Draws `text` centred on column `cx` with its top at row `top` of a top-down RGBA image.
void drawText(std::vector<std::uint8_t>& image, int width, int height, int cx, int top,
              const std::string& text) {
    // The text is centred by its full advance width: 10 characters centred on column 100 start at
    // 100 - 10 * 12 / 2 = 40.
    const int x0 = cx - int(text.size()) * kAdvance / 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = glyphOf(text[i]);
        if (!g) continue;
        for (int r = 0; r < 7 * kScale; ++r)
            for (int c = 0; c < 5 * kScale; ++c) {
                // Each glyph pixel becomes a kScale by kScale block: glyph row r / kScale, and
                // glyph column c / kScale tested against 0x10 shifted right, so column 0 is bit 4.
                if (!(g->rows[r / kScale] & (0x10 >> (c / kScale)))) continue;
                const int x = x0 + int(i) * kAdvance + c, y = top + r;
                // Pixels outside the image are dropped, so text wider than the image is clipped.
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                std::uint8_t* p = &image[(std::size_t(y) * width + x) * 4];
                // Dark grey, fully opaque.
                p[0] = p[1] = p[2] = 40;
                p[3] = 255;
            }
    }
}
}  // namespace

std::string GxPreviewImage::countLabel(const std::string& name, const GxNode& node) {
    int nodes = 0, triangles = 0;
    // Only the triangle count goes into the label; the node count is filled but not used.
    node.statistics(nodes, triangles);
    return name + ": " + std::to_string(triangles) + " triangles";
}

unsigned GxPreviewImage::write(const std::vector<GxPreviewPanel>& panels, const GxBox3f& frame,
                               int size, const std::string& path) {
    // Rejects an empty panel list, a panel size under 16 pixels or an invalid frame, setting the
    // error state.
    if (panels.empty() || size < 16 || !frame.isValid())
        return GxErrorState::fail("GxPreviewImage", "write",
                                  "panels to draw, size >= 16 and a valid frame box", 1);
    const int n = int(panels.size());
    GxEglRenderContext* raw = nullptr;
    // The context holds all panels in one row, n * size by size pixels; 3 panels of 256 give 768
    // by 256.
    if (!GxEglRenderContext::create(n * size, size, raw)) return GxErrorState::passOn();
    GxAutoPtr<GxEglRenderContext> context = GxAutoPtr<GxEglRenderContext>::adopt(raw);
    context->setLighting(true);
    context->setBackgroundColor(GxVec4f(kBackground[0], kBackground[1], kBackground[2], 1.0f));

    // One camera for all panels: from the front right, a little above.
    GxAutoPtr<GxPerspectivePinholeCamera> camera(new GxPerspectivePinholeCamera());
    // All panels share this camera, so each model is seen from the same viewpoint around the
    // common frame.
    const GxSphere3f sphere(frame);
    GxViewpoint* eye = camera->viewpoint();
    // The eye starts one unit from the centre along a front-right-above direction; the camera is
    // then given a 30 degree field of view and fitToSphere is called with the frame's sphere.
    eye->setPosition(sphere.center + GxVec3f(0.55f, 0.45f, 1.0f).normalized());
    eye->setLookAt(sphere.center);
    eye->setUp(GxVec3f(0.0f, 1.0f, 0.0f));
    GxAutoPtr<GxBasicView> view(new GxBasicView());
    view->setRenderContext(context.get());
    if (!camera->setFieldOfView(30.0f) || !camera->fitToSphere(sphere) || !camera->update())
        return GxErrorState::passOn();
    view->setCamera(camera.get());
    for (int i = 0; i < n; ++i) {
        // setScene takes a non-const node, hence the cast.
        view->setScene(const_cast<GxNode*>(panels[i].node));
        // Panel i is drawn into columns i * size up to (i + 1) * size - 1.
        if (!context->setViewport(i * size, 0, size, size) || !view->redraw())
            return GxErrorState::passOn();
    }

    // The final image adds kLabelHeight rows below the rendered panels for the labels.
    const int width = n * size, height = size + kLabelHeight;
    std::vector<std::uint8_t> drawn(std::size_t(width) * size * 4);
    if (!context->readPixels(0, 0, width, size, drawn.data())) return GxErrorState::passOn();
    std::vector<std::uint8_t> image(std::size_t(width) * height * 4);
    // The renderer's rows run bottom up, the PNG's top down; the label strip goes below.
    const std::size_t stride = std::size_t(width) * 4;
    for (int y = 0; y < size; ++y)
        std::memcpy(&image[std::size_t(y) * stride], &drawn[std::size_t(size - 1 - y) * stride],
                    stride);
    // Every byte from row size onward belongs to the label strip, which is filled opaque white.
    for (std::size_t p = std::size_t(size) * stride; p < image.size(); p += 4) {
        image[p] = image[p + 1] = image[p + 2] = 255;
        image[p + 3] = 255;
    }
    for (int i = 0; i < n; ++i)
        drawText(image, width, height, i * size + size / 2, size + (kLabelHeight - 14) / 2,
                 panels[i].label);
    // The PNG writer's result is returned as this method's result.
    return GxPngFile::write(path, width, height, image.data());
}
