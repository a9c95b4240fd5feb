#pragma once
// Helpers of the file tests: a private scratch folder, small files written in place, and
// the world-space triangles of a graph for comparing a model before and after a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/GxMaterial.h"
#include "toolkit/GxNode.h"
#include "toolkit/GxVec2.h"
#include "toolkit/GxVec3.h"
#include "toolkit/GxVec4.h"

namespace gxtest {

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes `bytes` to `name` in the folder and returns the file's path.
    std::string write(const std::string& name, const std::string& bytes) const;
    // The names in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::string m_path;
};

std::string readBytes(const std::string& path);

// One corner of a placed triangle, everything in world coordinates.
struct WorldCorner {
    GxVec3f position, normal, colour;
    GxVec2f texCoord;
};

// A triangle as drawn: corners in world space (counter-clockwise as seen from the front)
// and the diffuse colour of the material that applies to it.
struct WorldTriangle {
    WorldCorner corner[3];
    GxVec4f diffuse;
};

// Every triangle of every shape below `root`, moved into world space (normals by the
// inverse transpose, winding reversed under a mirror), in a canonical order: each
// triangle starts at its smallest corner, the list is sorted. Strip turns are left out.
std::vector<WorldTriangle> worldTriangles(const GxNode& root);

// Whether two triangle lists agree to `tol`, comparing positions always and the other
// corner attributes and the diffuse colour as asked. Failures name the first mismatch.
struct Compare {
    bool normals = false, colours = false, texCoords = false, diffuse = false;
    bool normalsWhereGiven = false;  // compare normals only where the expected one is not zero
};
::testing::AssertionResult sameTriangles(const std::vector<WorldTriangle>& expected,
                                         const std::vector<WorldTriangle>& actual, Compare what,
                                         float tol = 1e-4f);

}  // namespace gxtest
