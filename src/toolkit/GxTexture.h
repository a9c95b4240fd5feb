#pragma once
// GxTexture: an image attribute: a shape below it takes its colours from the image through
// the shape's texture coordinates instead of from its material. Pixels are 8-bit RGBA,
// rows from the bottom of the picture up, so that texture coordinate (s, t) = (0, 0) is the
// lower-left corner of the first pixel and (1, 1) the upper-right corner of the last.
//
// The renderer shows the image's colours as they are (not lit); a shape without texture
// coordinates ignores the texture.
//
// @sa GxMaterial, GxRenderList
#include <cstdint>

#include "toolkit/GxAttribute.h"
#include "toolkit/GxVec.h"

class GxTexture : public GxTypeDef<GxTexture, GxAttribute> {
public:
    static constexpr const char* kTypeName = "GxTexture";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A23}";
    static constexpr bool kHasFactory = true;

    GxTexture() = default;
    GxTexture(const GxTexture& o) = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::uint8_t* pixels() const { return m_pixels.isEmpty() ? nullptr : m_pixels.data(); }
    std::uint8_t* pixels() { return m_pixels.isEmpty() ? nullptr : m_pixels.data(); }

    // Makes a width x height image filled with `rgba`. Fails (code 1) for a side below 1 or
    // above 16384, (code 20) when allocation fails; the texture is then unchanged.
    unsigned setSize(int width, int height, const std::uint8_t rgba[4]);

private:
    int m_width = 0, m_height = 0;
    GxVec<std::uint8_t> m_pixels;
};
