#pragma once
// GxPlyReader: reads PLY files (text, or binary in either byte order) into a GxPlyMesh.
//
// From the first "vertex" element it takes the positions (x, y, z), normals (nx, ny, nz
// or normal_x, ...), colours (red, green, blue and alpha, or r, g, b, a; integer types are
// scaled to 0..1 by their largest value, so the usual uchar 255 is 1) and texture
// coordinates (u, v; s, t; texture_u, texture_v; texture_s, texture_t). From the first
// "face" element it takes the list "vertex_indices" (or "vertex_index", or else the
// element's first list); a face of n corners becomes n - 2 triangles (a fan). Every
// other element and property, lists included, is read past, and so are header lines
// other than format, element, property and end_header (comments, free text). The binary body starts on
// the byte after the line "end_header": nothing there is taken for white space.
//
// Untrusted files: before anything is allocated for the body, the counts the header
// declares are checked against the bytes that follow it (every property takes at least
// one byte, or its size in a binary body), so a short file declaring billions of
// elements is refused at once. A face referring to a missing vertex, a truncated body
// and a malformed number are refused with the element and row named.
//
// Failures (class GxPlyReader, code 1; 20 for memory) carry a line meant for a person
// that does not name the file; callers add the name.
//
// Caveats: per-face texture coordinates (MeshLab's "texcoord" face list) are not read.
// Values are kept as float, so double properties are rounded.
//
// Related: GxPlyWriter (the way back), GxModelReader (which uses it for .ply files).
#include <cstddef>
#include <string>

#include "io/GxPlyMesh.h"

class GxPlyReader {
public:
    // Reads the file at `path` whole and parses it. On failure `mesh` is empty.
    static unsigned read(const std::string& path, GxPlyMesh& mesh);

    // Parses a PLY file held in memory. On failure `mesh` is empty.
    static unsigned parse(const char* data, std::size_t size, GxPlyMesh& mesh);
};
