#pragma once
// GxPlyWriter: writes a GxPlyMesh as a PLY file, binary (either byte order) or text.
//
// The vertex element holds float x, y, z, then what the mesh carries: float nx, ny, nz;
// uchar red, green, blue (and alpha when some vertex is not opaque), the colours rounded
// to 0..255; float s, t for texture coordinates (the names most readers know). The face
// element holds "list uchar uint vertex_indices", three corners each. Text files write
// floats with nine significant digits, so they read back exactly.
//
// Failures (class GxPlyWriter, code 1) say "cannot write 'PATH': REASON". A failed write
// may leave a partial file: callers that must not (GxModelWriter) write to a staging
// place first.
//
// Related: GxPlyReader (the way back).
#include <string>

#include "io/GxPlyMesh.h"

class GxPlyWriter {
public:
    enum Encoding { Ascii, BinaryLittleEndian, BinaryBigEndian };

    static unsigned write(const GxPlyMesh& mesh, const std::string& path,
                          Encoding encoding = BinaryLittleEndian);
};
