#pragma once
// GxBenchMesh: an indexed triangle mesh as benchmarks feed it to our code and to the peer
// libraries: float positions (x, y, z per vertex) and int indices (three per triangle).
//
// Loaders:
// - PLY, ascii or binary (little or big endian), plain or gzip-compressed (detected by
//   content, so "model.ply.gz" and "model.ply" both work), parsed by the library's own
//   GxPlyReader (the one the model reader uses): positions of the "vertex" element, the
//   "face" element's corner list split into fans; everything else is read past. The
//   file is read into memory whole.
// - JavaScript or JSON text holding arrays "positions" ([[x, y, z], ...] or flat) and
//   "cells" ([[a, b, c], ...] or flat triangles), as the bunny and teapot packages do,
//   parsed by GxBenchJsArrays.
// - STL, binary (told by its size matching the facet count) or ASCII ("solid ...", three
//   "vertex x y z" per facet), parsed by GxBenchStl. Corners with equal coordinates are
//   welded into one vertex (bitwise, -0 equal to 0), in order of first use; facet normals
//   are ignored.
// Every index is checked against the vertex count. A failed load leaves the mesh empty
// and, when asked, one line of error text naming the file.
//
// Helpers: soup() (every triangle with three vertices of its own, for collocation
// benchmarks), bounds() and diagonal(), savePly() (ascii or binary through GxPlyWriter,
// to make test files), dataPath() (where scripts/fetch-bench-data.sh put the models:
// $GXSIMP_BENCH_DATA, or else bench/data of the source tree).
//
// Caveats: positions are kept as float, so double properties are rounded. Vertex normals,
// colours and texture coordinates are not kept. Vertices no face refers to are kept.
//
// Related: GxBenchTimer, GxBenchMemory and GxBenchFigures (time and peak memory of a phase;
// included here for convenience since every benchmark uses them).
#include "GxBenchFigures.h"
#include "GxBenchMemory.h"
#include "GxBenchTimer.h"
#include "io/GxPlyMesh.h"
#include "toolkit/GxBox3f.h"

#include <cstddef>
#include <string>
#include <vector>

class GxBenchMesh {
public:
    enum PlyFormat { PlyAscii, PlyBinaryLittleEndian, PlyBinaryBigEndian };

    std::vector<float> positions;  // x, y, z per vertex
    std::vector<int> indices;  // three vertex indices per triangle

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t triangleCount() const { return indices.size() / 3; }
    void clear();

    // Loads a PLY file (.ply, .ply.gz), for .js and .json names the JS arrays, for .stl an STL file.
    // Non-zero on success; on failure the mesh is empty and *error (if given) says why.
    unsigned load(const std::string& path, std::string* error = nullptr);
    unsigned loadPly(const std::string& path, std::string* error = nullptr);
    unsigned loadJsArrays(const std::string& path, std::string* error = nullptr);
    unsigned loadStl(const std::string& path, std::string* error = nullptr);

    // The same parsers on a file already in memory (uncompressed bytes).
    unsigned parsePly(const char* data, std::size_t size, std::string* error = nullptr);
    unsigned parseJsArrays(const char* text, std::size_t size, std::string* error = nullptr);
    unsigned parseStl(const char* data, std::size_t size, std::string* error = nullptr);

    // Writes float x, y, z vertices and uchar/uint triangle lists.
    unsigned savePly(const std::string& path, PlyFormat format, std::string* error = nullptr) const;

    // The unwelded copy: triangle t has vertices 3t, 3t+1, 3t+2 holding its corners.
    GxBenchMesh soup() const;
    // Box of all vertices (empty box for an empty mesh) and its diagonal length.
    GxBox3f bounds() const;
    float diagonal() const;

    // Path of a file under the benchmark data folder, e.g. dataPath("dragon/dragon_vrip.ply").
    static std::string dataPath(const std::string& relative);
    // Reads a whole file, inflating it when it is gzip data. Non-zero on success.
    static unsigned readFile(const std::string& path, std::string& bytes,
                             std::string* error = nullptr);

private:
    // Takes the positions and triangles of a mesh the PLY reader filled.
    void takePly(GxPlyMesh& mesh);
};
