/*
 * Meshes the faces of its B-rep with GxOcctMesher: meshFace runs the mesher on one stored face and
 * meshAll on the whole shape, and both then read the triangles back face by face. Both refuse a
 * B-rep whose kernel is another object.
 */
#include "toolkit/brep/GxOcctBrepKernel.h"

#include "toolkit/GxBrep.h"
#include "toolkit/brep/GxOcctMesher.h"

namespace {
const char* const kClass = "GxOcctBrepKernel";
}

GxOcctBrepKernel::GxOcctBrepKernel(const TopoDS_Shape& shape, std::vector<TopoDS_Face> faces)
    : m_shape(shape), m_faces(std::move(faces)), m_diagonal(GxOcctMesher::diagonalOf(shape)) {}

unsigned GxOcctBrepKernel::meshFace(const GxBrep& brep, int face, const GxBrepTessParams& params,
                                    GxBrepMesh& mesh) {
    if (face < 0 || face >= numFaces() || brep.kernel() != this)
        return GxErrorState::fail(kClass, "meshFace", "face of this kernel's B-rep", 1);
    // The whole shape's diagonal is passed here, so a face meshed alone gets the same default
    // chordal tolerance as it would in meshAll.
    if (!GxOcctMesher::meshShape(m_faces[static_cast<std::size_t>(face)], params, m_diagonal) ||
        !GxOcctMesher::faceMesh(m_faces[static_cast<std::size_t>(face)], mesh))
        return GxErrorState::passOn();
    return 1;
}

unsigned GxOcctBrepKernel::meshAll(const GxBrep& brep, const GxBrepTessParams& params,
                                   GxVec<GxBrepMesh>& meshes, int& failedFaces) {
    failedFaces = 0;
    if (brep.kernel() != this)
        return GxErrorState::fail(kClass, "meshAll", "this kernel's B-rep", 1);
    if (!GxOcctMesher::meshShape(m_shape, params, m_diagonal)) return GxErrorState::passOn();
    GxVec<GxBrepMesh> made;
    if (!made.setLength(numFaces())) return GxErrorState::passOn();
    for (int f = 0; f < numFaces(); ++f)
        if (!GxOcctMesher::faceMesh(m_faces[static_cast<std::size_t>(f)], made[f])) ++failedFaces;
    meshes = std::move(made);
    return 1;
}
