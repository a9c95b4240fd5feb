#pragma once
// GxBrepTessellator: turns a B-rep's curves into polylines and its faces into triangles.
//
// Curves (tessellateXYZCurve, tessellateCoedge, tessellateLoop) are sampled from their NURBS
// data: every knot span is cut into a few pieces, and a piece is halved while its chord
// strays from the curve by more than the chordal tolerance, turns by more than the angular
// tolerance against its neighbour, or is longer than the maximum segment length, and while
// it is longer than the minimum size. Points come in the direction of the curve.
//
// Faces (tessellateFace, tessellate) are meshed by the B-rep's kernel when it has one (the
// trims applied exactly). A B-rep without a kernel, and any face when trim suppression is
// on, is meshed on a grid over the surface's parameter domain; without trim suppression a
// grid triangle is kept when its centre lies inside the face's outer loop and outside its
// holes (the loops' trim curves, tessellated); the boundary then follows the grid.
//
// Output: polylines go to a GxPolylineSet (positions, plus normals when the set binds
// them per vertex: the surface normal of the coedge's face), triangles to a GxTriStripSet
// (positions, plus the face's outward normals when bound per vertex), strips of one
// triangle each made into longer strips where neighbours allow.
//
// @warning setBrep keeps a reference to the B-rep; setBrep(nullptr) lets it go. One thread
// at a time.
// @sa GxBrep, GxBrepTessParams, GxBrepKernel, GxRQBrep
#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepMesh.h"
#include "toolkit/GxBrepTessParams.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxTriStripSet.h"

class GxBrepTessellator : public GxTypeDef<GxBrepTessellator, GxBase> {
public:
    static constexpr const char* kTypeName = "GxBrepTessellator";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B12}";
    static constexpr bool kHasFactory = true;

    GxBrepTessellator() = default;
    explicit GxBrepTessellator(GxBrep* brep) : m_brep(brep) {}
    GxBrepTessellator(const GxBrepTessellator& o) = default;

    void setBrep(GxBrep* brep) {
        m_brep.reset(brep);
        m_diagonal = -1.0;
    }
    GxBrep* brep() const { return m_brep.get(); }

    // Points along the whole domain of `curve`, first and last included (at least two).
    // `params`, when non-null, receives the curve parameter of each point. The chordal
    // tolerance's default (0) is taken from the curve's own size when no B-rep is set.
    unsigned tessellateXYZCurve(const GxBrepXYZCurve& curve, const GxBrepTessParams& params,
                                GxVec<GxVec3f>& points, GxVec<double>* curveParams = nullptr) const;
    // The coedge's edge as space points and, when the coedge has a trim curve, the matching
    // parameter-space points (uv left empty otherwise), both in the direction of the edge's
    // curve. Fails (code 1) without a B-rep or for a coedge that is not the B-rep's, (code 5)
    // for a coedge whose edge or curve is missing.
    unsigned tessellateCoedge(const GxBrepCoedge& coedge, const GxBrepTessParams& params,
                              GxVec<GxVec3f>& xyz, GxVec<GxVec2f>& uv) const;
    // Appends one polyline per coedge of the loop, each in the coedge's direction (so the
    // polylines follow each other around the loop); degenerate edges are left out.
    unsigned tessellateLoop(const GxBrepLoop& loop, const GxBrepTessParams& params,
                            GxPolylineSet& out) const;

    // Meshes one face (trimmed unless trim suppression is on) into `mesh` / `out`. A face that
    // cannot be meshed fails (code 5) and leaves the output as it was.
    unsigned tessellateFace(const GxBrepFace& face, const GxBrepTessParams& params,
                            GxBrepMesh& mesh) const;
    unsigned tessellateFace(const GxBrepFace& face, const GxBrepTessParams& params,
                            GxTriStripSet& out) const;
    // Meshes the whole B-rep into `out` (through the kernel's whole-body meshing when it has
    // one). Faces that fail are left out and counted in `failedFaces`; the call fails only
    // when no face could be meshed.
    unsigned tessellate(const GxBrepTessParams& params, GxTriStripSet& out,
                        int* failedFaces = nullptr) const;

    // Appends a face mesh to a strip set as strips (the set's normal binding decides whether
    // normals go along).
    static unsigned appendMesh(const GxBrepMesh& mesh, GxTriStripSet& out);

private:
    double chordalFor(const GxBrepTessParams& params) const;
    unsigned meshFaceOnGrid(const GxBrepFace& face, const GxBrepTessParams& params,
                            GxBrepMesh& mesh) const;

    GxAutoPtr<GxBrep> m_brep;
    mutable double m_diagonal = -1.0;  // the B-rep's box diagonal, once asked for
};
