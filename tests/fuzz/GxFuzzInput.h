#pragma once
// Decoding fuzzed bytes into the inputs of the fuzz harnesses. Every decoder reads as far
// as the bytes go and pads with zeros after the end, so any byte string gives an input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxVec3.h"

// A cursor over the fuzzed bytes.
class GxFuzzBytes {
public:
    GxFuzzBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    std::size_t remaining() const { return atEnd() ? 0 : m_size - m_pos; }
    std::uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    std::uint16_t u16() {
        const unsigned low = byte();  // two statements: the order of the reads is fixed
        return static_cast<std::uint16_t>(low | (unsigned(byte()) << 8));
    }
    float rawFloat();
    // A coordinate: mostly a few grid values (so that points coincide and triangles share
    // edges), sometimes a value that breaks arithmetic: NaN, infinities, 1e30, 1e-30,
    // denormals, the float limits, or four raw bytes.
    float coord();
    // Three coordinates, read in order (unlike three coord() calls as arguments).
    GxVec3f vec3();
    // A parameter in [lo, hi] from one byte.
    float fraction(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(byte()) / 255.0f;
    }
    // The rest of the bytes.
    std::string rest();

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A scene graph from fuzzed bytes: a root group holding 1 to 3 strip-set shapes over small
// point pools, with normals, colours and texture coordinates bound per vertex or per strip
// (or not), strips of 3 to 6 corners whose corners index the pool (so shapes carry
// duplicate, degenerate, non-manifold and flipped triangles), translations, scalings
// (mirrors and collapsed axes included) or rotations, materials, and sometimes a shape
// shared through a second group and a GxInstance, or placed under a level-of-detail node.
// At most `maxTriangles` triangles in all.
GxAutoPtr<GxGroup> gxFuzzGraph(GxFuzzBytes& in, int maxTriangles);

// A folder of this process for the harness's files, $TMPDIR/gxfuzz-<name>-<pid> (libFuzzer may
// run several processes side by side).
std::string gxFuzzWorkFolder(const char* name);
