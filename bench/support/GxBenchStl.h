#pragma once
// GxBenchStl: reads STL files into an indexed triangle mesh. Binary STL is told by its size
// matching the facet count in its header; otherwise the text must start with "solid" and
// is read as ASCII STL (three "vertex x y z" lines per facet). Corners with bitwise equal
// coordinates (-0 taken as 0) are welded into one vertex, in order of first use; facet
// normals and attribute bytes are ignored.
//
// Related: GxBenchMesh (loadStl, parseStl).
#include <cstddef>
#include <string>
#include <vector>

class GxBenchStl {
public:
    // Fills positions (x, y, z per vertex) and indices (three per triangle); false with
    // `why` set when the bytes are neither binary nor ASCII STL.
    static bool parse(const char* data, std::size_t size, std::vector<float>& positions,
                      std::vector<int>& indices, std::string& why);
};
