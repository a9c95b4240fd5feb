/*
 * Converts between 8-bit RGBA pixel buffers and PNG data through libpng, in memory and on disk.
 * encode() and decode() work on memory buffers, feeding libpng through callbacks that append to a
 * vector or read from a ReadCursor; write() and read() add the file handling around them. libpng
 * failures reach keepMessage, which stores the text and longjmps back to the setjmp point in
 * encode or decode. There the structs are destroyed and the text becomes the error. Width and
 * height are kept between 1 and 65535 in both directions.
 */
#include "io/GxPngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "toolkit/GxErrorState.h"

namespace {
constexpr const char* kClass = "GxPngFile";
constexpr int kLargestSide = 65535;

bool sizeInRange(int width, int height) {
    return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide;
}

unsigned sizeOutOfRange(const char* method, int width, int height) {
    char text[64];
    std::snprintf(text, sizeof text, "image size %dx%d out of range", width, height);
    return GxErrorState::fail(kClass, method, text, 1);
}

// The io pointer is the output vector given to png_set_write_fn, so encoded bytes accumulate
// there; flushNothing exists because a memory buffer has nothing to flush.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}

struct ReadCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};
void readBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* in = static_cast<ReadCursor*>(png_get_io_ptr(png));
    // Written as a difference so a huge length cannot wrap the sum. On a short input, png_error
    // reaches keepMessage and jumps to decode's setjmp.
    if (length > in->size - in->at) png_error(png, "truncated image");
    std::memcpy(data, in->data + in->at, length);
    in->at += length;
}

// libpng reports its own errors by longjmp; the message is kept for ours.
void keepMessage(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}
}  // namespace

unsigned GxPngFile::encode(int width, int height, const std::uint8_t* rgba,
                           std::vector<std::uint8_t>& out) {
    if (!sizeInRange(width, height)) return sizeOutOfRange("encode", width, height);
    if (!rgba) return GxErrorState::fail(kClass, "encode", "rgba != NULL", 1);
    std::string message;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, keepMessage, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return GxErrorState::fail(kClass, "encode", "Allocation failed: png_create_write_struct",
                                  20);
    }
    // The vector is cleared here and again in the error branch, so a failure midway leaves no
    // partial PNG in `out`.
    out.clear();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return GxErrorState::fail(kClass, "encode", ("cannot encode: " + message).c_str(), 1);
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are read top down: with width 3, row y starts at byte 12 * y.
    const std::size_t stride = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba + std::size_t(y) * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

unsigned GxPngFile::write(const std::string& path, int width, int height,
                          const std::uint8_t* rgba) {
    std::vector<std::uint8_t> bytes;
    try {
        // encode has already recorded its failure, so passOn forwards it. Running out of memory
        // while the vector grows is reported as code 20.
        if (!encode(width, height, rgba, bytes)) return GxErrorState::passOn();
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kClass, "write", "Allocation failed: png bytes", 20);
    }
    // The bytes go to "PATH.partial", which is renamed over the target only after writing and
    // closing succeed. On any failure the staged file is removed, so an existing target is left as
    // it was.
    const std::string staged = path + ".partial";
    std::FILE* f = std::fopen(staged.c_str(), "wb");
    if (!f)
        return GxErrorState::fail(
            kClass, "write", ("cannot write '" + path + "': " + std::strerror(errno)).c_str(), 1);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved before fclose; the reported reason is fwrite's errno when writing failed, otherwise
    // the one left by fclose or rename.
    const int savedErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(staged.c_str(), path.c_str()) != 0) {
        const int reason = !written ? savedErrno : errno;
        std::remove(staged.c_str());
        return GxErrorState::fail(
            kClass, "write", ("cannot write '" + path + "': " + std::strerror(reason)).c_str(), 1);
    }
    return 1;
}

unsigned GxPngFile::decode(const std::uint8_t* data, std::size_t size, int& width, int& height,
                           std::vector<std::uint8_t>& rgba) {
    width = height = 0;
    rgba.clear();
    // The 8-byte signature is checked before libpng is involved, so short or foreign data fails
    // with a plain message.
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return GxErrorState::fail(kClass, "decode", "not a PNG image", 1);
    std::string message;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, keepMessage, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return GxErrorState::fail(kClass, "decode", "Allocation failed: png_create_read_struct",
                                  20);
    }
    ReadCursor cursor{data, size, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        rgba.clear();
        width = height = 0;
        return GxErrorState::fail(kClass, "decode", ("broken PNG image: " + message).c_str(), 1);
    }
    png_set_read_fn(png, &cursor, readBytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Checked before any pixel memory is allocated, so a header declaring a huge image is refused
    // without trying to reserve w * h * 4 bytes.
    if (w < 1 || h < 1 || w > png_uint_32(kLargestSide) || h > png_uint_32(kLargestSide)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return sizeOutOfRange("decode", int(w), int(h));
    }
    // Everything becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba.resize(std::size_t(w) * h * 4);
    rows.resize(h);
    // Each row pointer aims into `rgba`, so libpng decodes straight into the result; row y starts
    // at y * w * 4.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + std::size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Width and height are set only after a full decode, so any failure leaves them at 0.
    width = int(w);
    height = int(h);
    return 1;
}

unsigned GxPngFile::read(const std::string& path, int& width, int& height,
                         std::vector<std::uint8_t>& rgba) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return GxErrorState::fail(
            kClass, "read", ("cannot read '" + path + "': " + std::strerror(errno)).c_str(), 1);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kClass, "read", "Allocation failed: png bytes", 20);
    }
    // decode's own message is wrapped with the path, giving "cannot read 'PATH': not a PNG image",
    // for example.
    if (!decode(bytes.data(), bytes.size(), width, height, rgba))
        return GxErrorState::fail(
            kClass, "read", ("cannot read '" + path + "': " + GxErrorState::last().message).c_str(),
            1);
    return 1;
}
