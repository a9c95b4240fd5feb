#pragma once
// GxOcctBrepKernel: the OpenCASCADE kernel behind a GxBrep made by GxOcctBrepConverter. It
// keeps the shape and its faces in the B-rep's face order, and meshes them with
// BRepMesh_IncrementalMesh (GxOcctMesher), trims applied exactly.
//
// The default chordal tolerance (0) is 0.5 % of the shape's box diagonal, measured once.
// @warning Meshes are stored on the shape's faces; faces already meshed at least as finely
// keep their mesh.
// @sa GxBrepKernel, GxOcctBrepConverter, GxOcctMesher
#include <vector>

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include "toolkit/GxBrepKernel.h"

class GxOcctBrepKernel : public GxTypeDef<GxOcctBrepKernel, GxBrepKernel> {
public:
    static constexpr const char* kTypeName = "GxOcctBrepKernel";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B20}";
    static constexpr bool kHasFactory = false;

    GxOcctBrepKernel(const TopoDS_Shape& shape, std::vector<TopoDS_Face> faces);
    GxOcctBrepKernel(const GxOcctBrepKernel& o) = default;

    const TopoDS_Shape& shape() const { return m_shape; }
    int numFaces() const { return static_cast<int>(m_faces.size()); }
    const TopoDS_Face& face(int i) const { return m_faces[static_cast<std::size_t>(i)]; }
    double diagonal() const { return m_diagonal; }

    unsigned meshFace(const GxBrep& brep, int face, const GxBrepTessParams& params,
                      GxBrepMesh& mesh) override;
    unsigned meshAll(const GxBrep& brep, const GxBrepTessParams& params, GxVec<GxBrepMesh>& meshes,
                     int& failedFaces) override;

private:
    TopoDS_Shape m_shape;
    std::vector<TopoDS_Face> m_faces;
    double m_diagonal = 0.0;
};
