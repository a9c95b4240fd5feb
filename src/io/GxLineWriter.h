#pragma once
// GxLineWriter: writes drawings made of lines (GxPolylineSet), points (GxPointSet) and
// triangles (any shape with a triangle iterator) to a model file, in world coordinates:
// binary glTF (.glb; one mesh per shape, lines as LINES, points as POINTS, triangles as
// TRIANGLES, each with a material of the shape's innermost GxMaterial diffuse colour and
// named after the shape's gxPropName or node name) or OBJ (.obj; "v" records, lines as
// "l" segments, points as "p", triangles as "f", an "o" per shape; no materials).
//
// The walk descends through groups, parts and instances and takes the finest level of a
// LOD node. Polylines are written as their segments. Nothing is written on failure: the
// file is written beside the target under a temporary name and renamed when complete.
//
// Failures (code 1; 20 for memory) are lines meant for a person: "unsupported output
// format 'EXT' (use .glb or .obj)", "nothing to write: the drawing is empty",
// "cannot write 'PATH': REASON".
//
// Related: GxModelWriter (meshes in every format).
#include <string>

#include "toolkit/GxNode.h"

class GxLineWriter {
public:
    // Checks that `path` ends in .glb or .obj and its folder exists.
    static unsigned checkTarget(const std::string& path);
    unsigned write(const GxNode& root, const std::string& path);

    int writtenSegments() const { return m_segments; }
    int writtenPoints() const { return m_points; }
    int writtenTriangles() const { return m_triangles; }

private:
    int m_segments = 0;
    int m_points = 0;
    int m_triangles = 0;
};
