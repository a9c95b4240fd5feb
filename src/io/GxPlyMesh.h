#pragma once
// GxPlyMesh: the triangles of a PLY file as plain arrays, the form GxPlyReader fills and
// GxPlyWriter writes.
//
// Per-vertex arrays are either empty (the file has no such attribute) or hold one entry
// per vertex: positions and normals three floats, colours four floats (red, green, blue,
// alpha in 0..1), texture coordinates two floats (u, v). Faces are triangles, three vertex
// indices each; polygons are split into fans when read.
//
// Related: GxPlyReader, GxPlyWriter.
#include <cstddef>
#include <vector>

struct GxPlyMesh {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> normals;  // nx, ny, nz per vertex, or empty
    std::vector<float> colours;  // r, g, b, a per vertex (0..1), or empty
    std::vector<float> texCoords;  // u, v per vertex, or empty
    std::vector<unsigned> triangles;  // three vertex indices per triangle

    // Faces of one or two corners (points and lines) met while reading; they are not
    // triangles and are left out. Faces without corners are left out without a count.
    std::size_t pointAndLineFaces = 0;

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t triangleCount() const { return triangles.size() / 3; }
    bool hasNormals() const { return !normals.empty(); }
    bool hasColours() const { return !colours.empty(); }
    bool hasTexCoords() const { return !texCoords.empty(); }
    void clear() { *this = GxPlyMesh(); }
};
