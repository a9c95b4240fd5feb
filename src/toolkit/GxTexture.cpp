/*
 * setSize fills a new pixel buffer with one repeated RGBA colour. The buffer replaces the old one
 * only after allocation succeeds, so a failure leaves the old image and its size intact.
 */
#include "toolkit/GxTexture.h"

#include "toolkit/GxErrorState.h"

unsigned GxTexture::setSize(int width, int height, const std::uint8_t rgba[4]) {
    constexpr int kLargestSide = 16384;
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide)
        return GxErrorState::fail("GxTexture", "setSize", "width and height from 1 to 16384", 1);
    GxVec<std::uint8_t> pixels;
    // Because of the side limits, the largest case is 16384 x 16384 x 4 = 2^30 bytes, which fits
    // in an int.
    const int bytes = width * height * 4;
    if (!pixels.setLength(bytes)) return GxErrorState::passOn();
    for (int i = 0; i < bytes; i += 4)
        for (int k = 0; k < 4; ++k) pixels[i + k] = rgba[k];
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    return 1;
}
