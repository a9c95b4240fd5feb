/*
 * Writes a GxPlyMesh to a file as a PLY header followed by a text or binary body. write() first
 * checks that the attribute arrays match the vertex count and that every triangle index names an
 * existing vertex, and only then opens the file. It decides whether an alpha column is needed and
 * whether words must be byte-swapped, then hands the header and body to a Sink. headerOf,
 * writeText and writeBinary must agree on which properties appear and in what order, since the
 * body has to hold exactly what the header declares.
 */
#include "io/GxPlyWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/GxIoText.h"
#include "toolkit/GxErrorState.h"

namespace {

unsigned refuse(const std::string& path, const std::string& reason) {
    return GxErrorState::fail("GxPlyWriter", "write", "cannot write '" + path + "': " + reason, 1);
}

std::uint8_t colourByte(float c) {
    // Values at or below zero, and NaN (every comparison with it is false), give 0; values above 1
    // are clamped, so 0.5 gives lround(127.5) = 128.
    if (!(c > 0.0f)) return 0;  // NaN too
    return static_cast<std::uint8_t>(std::lround(std::min(c, 1.0f) * 255.0f));
}

// Output through a buffer, flushed in large pieces.
class Sink {
public:
    // Reserving a little past the flush threshold lets small appends that cross it land without
    // reallocating.
    Sink(std::FILE* f, bool swap) : m_file(f), m_swap(swap) { m_buffer.reserve(kFlushAt + 256); }

    void text(const char* s, std::size_t n) {
        m_buffer.append(s, n);
        flushIfFull();
    }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void byte(std::uint8_t b) {
        m_buffer.push_back(static_cast<char>(b));
        flushIfFull();
    }
    // Copies four bytes, so it serves float and uint32 fields alike; with m_swap the bytes are
    // reversed from host order into the order the header declares.
    void word(const void* value) {
        std::uint32_t bits;
        std::memcpy(&bits, value, 4);
        if (m_swap) bits = __builtin_bswap32(bits);
        m_buffer.append(reinterpret_cast<const char*>(&bits), 4);
        flushIfFull();
    }
    // The buffer is emptied even when fwrite fails, so bytes are never retried. m_failed is
    // sticky, so the result also covers failures in automatic flushes, whose results flushIfFull
    // drops.
    bool flush() {
        const bool ok = m_buffer.empty() ||
                        std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) == m_buffer.size();
        m_buffer.clear();
        m_failed = m_failed || !ok;
        return !m_failed;
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    void flushIfFull() {
        if (m_buffer.size() >= kFlushAt) flush();
    }

    std::FILE* m_file;
    bool m_swap;
    bool m_failed = false;
    std::string m_buffer;
};

std::string headerOf(const GxPlyMesh& mesh, GxPlyWriter::Encoding encoding, bool alpha) {
    // Indexed by the Encoding value, so this order must follow the enum: Ascii,
    // BinaryLittleEndian, BinaryBigEndian.
    static const char* names[] = {"ascii", "binary_little_endian", "binary_big_endian"};
    std::string h = std::string("ply\nformat ") + names[encoding] + " 1.0\n";
    h += "element vertex " + std::to_string(mesh.vertexCount()) + "\n";
    h += "property float x\nproperty float y\nproperty float z\n";
    if (mesh.hasNormals()) h += "property float nx\nproperty float ny\nproperty float nz\n";
    if (mesh.hasColours()) h += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    // The same `alpha` flag makes both body writers emit four colour bytes instead of three.
    if (mesh.hasColours() && alpha) h += "property uchar alpha\n";
    if (mesh.hasTexCoords()) h += "property float s\nproperty float t\n";
    h += "element face " + std::to_string(mesh.triangleCount()) + "\n";
    // Every face is a uchar count plus uint indices, which writeBinary matches with byte 3 and
    // three words.
    h += "property list uchar uint vertex_indices\nend_header\n";
    return h;
}

void writeText(const GxPlyMesh& mesh, bool alpha, Sink& out) {
    char line[64];
    const auto number = [&](float f, char after) {
        const int n = std::snprintf(line, sizeof line, "%.9g%c", double(f), after);
        out.text(line, static_cast<std::size_t>(n));
    };
    for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
        // Positions and normals use stride 3 and texture coordinates stride 2, but colours always
        // use stride 4 even when alpha is left out, so vertex 2's red is colours[8].
        for (int k = 0; k < 3; ++k) number(mesh.positions[3 * v + k], ' ');
        if (mesh.hasNormals())
            for (int k = 0; k < 3; ++k) number(mesh.normals[3 * v + k], ' ');
        if (mesh.hasColours())
            for (int k = 0; k < (alpha ? 4 : 3); ++k) {
                const int n = std::snprintf(line, sizeof line, "%u ",
                                            unsigned(colourByte(mesh.colours[4 * v + k])));
                out.text(line, static_cast<std::size_t>(n));
            }
        if (mesh.hasTexCoords())
            for (int k = 0; k < 2; ++k) number(mesh.texCoords[2 * v + k], ' ');
        out.text("\n", 1);
    }
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
        const unsigned* c = &mesh.triangles[3 * t];
        const int n = std::snprintf(line, sizeof line, "3 %u %u %u\n", c[0], c[1], c[2]);
        out.text(line, static_cast<std::size_t>(n));
    }
}

void writeBinary(const GxPlyMesh& mesh, bool alpha, Sink& out) {
    for (std::size_t v = 0; v < mesh.vertexCount(); ++v) {
        for (int k = 0; k < 3; ++k) out.word(&mesh.positions[3 * v + k]);
        if (mesh.hasNormals())
            for (int k = 0; k < 3; ++k) out.word(&mesh.normals[3 * v + k]);
        if (mesh.hasColours())
            for (int k = 0; k < (alpha ? 4 : 3); ++k) out.byte(colourByte(mesh.colours[4 * v + k]));
        if (mesh.hasTexCoords())
            for (int k = 0; k < 2; ++k) out.word(&mesh.texCoords[2 * v + k]);
    }
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
        out.byte(3);
        for (int k = 0; k < 3; ++k) out.word(&mesh.triangles[3 * t + k]);
    }
}

// Starts at 3 and steps by 4 to visit only alpha values. An alpha that rounds to 255 counts as
// opaque: 0.999 gives lround(254.745) = 255, which adds no column.
bool hasTranslucentVertex(const GxPlyMesh& mesh) {
    for (std::size_t i = 3; i < mesh.colours.size(); i += 4)
        if (colourByte(mesh.colours[i]) != 255) return true;
    return false;
}

}  // namespace

unsigned GxPlyWriter::write(const GxPlyMesh& mesh, const std::string& path, Encoding encoding) {
    const std::size_t n = mesh.vertexCount();
    // Checked before the file is opened, so an inconsistent mesh leaves no file behind.
    if ((mesh.hasNormals() && mesh.normals.size() != 3 * n) ||
        (mesh.hasColours() && mesh.colours.size() != 4 * n) ||
        (mesh.hasTexCoords() && mesh.texCoords.size() != 2 * n) || mesh.triangles.size() % 3 != 0)
        return refuse(path, "the mesh's arrays do not match its vertex count");
    // With 10 vertices, index 10 is refused as "vertex 10 of 10".
    for (unsigned index : mesh.triangles)
        if (index >= n)
            return refuse(path, "a triangle refers to vertex " + std::to_string(index) + " of " +
                                    std::to_string(n));
    // The deleter closes the file on every early return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) return refuse(path, std::strerror(errno));
    const bool alpha = hasTranslucentVertex(mesh);
    // Swaps only for binary output whose declared order differs from the host's.
    const bool swap =
        encoding != Ascii && (encoding == BinaryLittleEndian) != gxHostIsLittleEndian();
    Sink out(file.get(), swap);
    out.text(headerOf(mesh, encoding, alpha));
    if (encoding == Ascii)
        writeText(mesh, alpha, out);
    else
        writeBinary(mesh, alpha, out);
    const bool written = out.flush();
    // errno is saved before fclose can change it. If the final flush failed, its errno is
    // reported; otherwise fclose's is. release() keeps the deleter from closing the file a second
    // time.
    const int saved = errno;
    if (std::fclose(file.release()) != 0 || !written)
        return refuse(path, std::strerror(written ? errno : saved));
    return 1;
}
