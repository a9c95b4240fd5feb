#pragma once
// GxOcctMesher: meshes OpenCASCADE shapes with BRepMesh_IncrementalMesh and hands the
// triangles on in the toolkit's forms (GxBrepMesh per face, strips in a GxTriStripSet).
//
// Tolerances come from GxBrepTessParams: the chordal tolerance (0: 0.5 % of the shape's box
// diagonal), the angular tolerance, the relative flag, the parallel flag, the minimum size
// and the interior angular tolerance map onto the mesher's parameters of the same meaning.
// A face that already carries a mesh at least as fine keeps it (the mesher's rule).
//
// Normals are the surface's own at each mesh point (du x dv, turned for a reversed face);
// where the surface gives none (a pole, an apex) the mean of the point's triangles is used.
// Triangles are wound counter-clockwise seen from outside.
//
// A face the mesher leaves without triangles (a broken trim) is counted in `failedFaces`
// and left out; OpenCASCADE exceptions are caught and reported (code 5), never passed on.
// @warning The mesh is stored on the shape's faces (shared by every copy of the shape).
// @sa GxOcctBrepKernel, GxBrepTessellator, GxBrepMesh
#include "toolkit/GxBrepMesh.h"
#include "toolkit/GxBrepTessParams.h"
#include "toolkit/GxTriStripSet.h"

class TopoDS_Shape;
class TopoDS_Face;

class GxOcctMesher {
public:
    // The length of the shape's box diagonal (0 for an empty shape).
    static double diagonalOf(const TopoDS_Shape& shape);

    // Runs the mesher over the shape. `diagonal` scales the default chordal tolerance.
    static unsigned meshShape(const TopoDS_Shape& shape, const GxBrepTessParams& params,
                              double diagonal);
    // The mesh the face carries, in the face's placement; fails (code 5) when it has none.
    static unsigned faceMesh(const TopoDS_Face& face, GxBrepMesh& mesh);
    // Meshes the shape and appends every face's triangles to `out` as strips. Fails (code 5)
    // when the shape has faces and none could be meshed.
    static unsigned meshToStrips(const TopoDS_Shape& shape, const GxBrepTessParams& params,
                                 GxTriStripSet& out, int& failedFaces);
};
