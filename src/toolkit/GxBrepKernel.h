#pragma once
// GxBrepKernel: the modelling kernel behind a GxBrep read from a kernel's model. It meshes
// trimmed faces exactly as the kernel sees them (the NURBS data of the B-rep is the
// kernel's geometry converted, so both agree). The toolkit's implementation lives in the
// gxbrep library (GxOcctBrepKernel, over OpenCASCADE); hosts that never read B-reps link
// neither it nor its kernel.
//
// Meshes come back as GxBrepMesh: indexed triangles with per-point normals (the face's
// outward normals, reversal applied) and parameter-space points, in model units.
// @sa GxBrep, GxBrepTessellator, GxBrepMesh
#include "toolkit/GxBase.h"
#include "toolkit/GxBrepMesh.h"
#include "toolkit/GxTypeDef.h"

class GxBrep;
class GxBrepTessParams;

class GxBrepKernel : public GxTypeDef<GxBrepKernel, GxBase> {
public:
    static constexpr const char* kTypeName = "GxBrepKernel";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B11}";
    static constexpr bool kHasFactory = false;

    // Appends the mesh of face `face` (global index) of `brep` to `mesh`, trims applied.
    // A face the kernel cannot mesh fails (code 5) and leaves `mesh` as it was.
    virtual unsigned meshFace(const GxBrep& brep, int face, const GxBrepTessParams& params,
                              GxBrepMesh& mesh) = 0;
    // Meshes every face of `brep` at once (shared edges get the same points on both sides),
    // appending one mesh per face (meshes[k] for face k; a face that failed is left empty).
    // Returns the number of faces that failed through `failedFaces`.
    virtual unsigned meshAll(const GxBrep& brep, const GxBrepTessParams& params,
                             GxVec<GxBrepMesh>& meshes, int& failedFaces) = 0;

protected:
    GxBrepKernel() = default;
    GxBrepKernel(const GxBrepKernel&) = default;
};
