#pragma once
// GxPreviewImage: a picture of several models side by side, for people: each model drawn
// lit into a square panel by the offscreen renderer, all seen from the same camera (fitted
// to one frame box, so that sizes compare), with a line of text under each panel (its
// name and triangle count) in a small built-in bitmap font. Written as a PNG.
//
// The panels are laid out left to right; the picture is (panels x size) wide and
// size + kLabelHeight high.
//
// @sa GxPngFile, GxEglRenderContext
#include <string>
#include <vector>

#include "toolkit/GxBox3f.h"
#include "toolkit/GxNode.h"

struct GxPreviewPanel {
    const GxNode* node = nullptr;
    std::string label;
};

class GxPreviewImage {
public:
    static constexpr int kLabelHeight = 24;
    static constexpr float kBackground[3] = {0.94f, 0.95f, 0.97f};

    // Renders the panels (nodes must not be null) and writes the PNG. Fails when no
    // offscreen context can be made, on a renderer error or when the file cannot be written.
    static unsigned write(const std::vector<GxPreviewPanel>& panels, const GxBox3f& frame, int size,
                          const std::string& path);

    // The number of triangles under a node, as a label for it ("name: N triangles").
    static std::string countLabel(const std::string& name, const GxNode& node);
};
