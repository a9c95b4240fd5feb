#pragma once
// GxPngFile: PNG images to and from memory and files, through libpng: 8-bit RGBA pixels,
// rows top down, 4 bytes per pixel.
//
// encode() and write() store the pixels as an 8-bit RGBA PNG; decode() and read() take any
// PNG libpng knows (grey, palette, 16-bit, with or without alpha) and give RGBA8. write()
// writes to a temporary file beside the target and renames it into place, so a failed
// write leaves an existing file as it was.
//
// Failures (class GxPngFile, code 1; 20 for memory) say what went wrong in a line meant for
// a person: "cannot write 'PATH': REASON", "cannot read 'PATH': REASON", "not a PNG image",
// "image size WxH out of range".
//
// Related: GxModelWriter (embeds textures as PNG).
#include <cstdint>
#include <string>
#include <vector>

class GxPngFile {
public:
    // Width and height from 1 to 65535; `rgba` holds width * height * 4 bytes.
    static unsigned encode(int width, int height, const std::uint8_t* rgba,
                           std::vector<std::uint8_t>& png);
    static unsigned write(const std::string& path, int width, int height, const std::uint8_t* rgba);

    static unsigned decode(const std::uint8_t* png, std::size_t size, int& width, int& height,
                           std::vector<std::uint8_t>& rgba);
    static unsigned read(const std::string& path, int& width, int& height,
                         std::vector<std::uint8_t>& rgba);
};
