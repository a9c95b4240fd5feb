/*
 * Runs BRepMesh_IncrementalMesh over a shape and reads each face's stored triangulation back as a
 * GxBrepMesh. meshShape leaves the triangles on the faces, and faceMesh reads one face's points,
 * uvs, normals and triangles. meshToStrips chains the two over every face into strips. diagonalOf
 * gives the size that the default chordal tolerance scales with, and OpenCASCADE exceptions are
 * caught and reported as code 5.
 */
#include "toolkit/brep/GxOcctMesher.h"

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_Surface.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include "toolkit/GxBrepTessellator.h"

namespace {
const char* const kClass = "GxOcctMesher";

// Mean of the normals of the triangles around each point, for points the surface gives
// no normal at.
void fillMissingNormals(GxBrepMesh& mesh, const GxVec<char>& missing) {
    const int nt = mesh.numTriangles();
    for (int t = 0; t < nt; ++t) {
        const int* c = mesh.triangles.data() + 3 * t;
        // The cross product is left unnormalised, so each triangle weighs by its area. Only points
        // flagged in missing accumulate and are normalised; the surface normals of other points
        // stay as they are.
        const GxVec3f n =
            (mesh.points[c[1]] - mesh.points[c[0]]).cross(mesh.points[c[2]] - mesh.points[c[0]]);
        for (int k = 0; k < 3; ++k)
            if (missing[c[k]]) mesh.normals[c[k]] += n;
    }
    for (int i = 0; i < mesh.normals.length(); ++i)
        if (missing[i]) mesh.normals[i].normalize();
}
}  // namespace

double GxOcctMesher::diagonalOf(const TopoDS_Shape& shape) {
    Bnd_Box box;
    try {
        // false: the box comes from the geometry, not from triangles already stored on the faces.
        BRepBndLib::Add(shape, box, false);
    } catch (const Standard_Failure&) {
        return 0.0;
    }
    if (box.IsVoid()) return 0.0;
    // SquareExtent is the squared diagonal: a 3 x 4 x 12 box gives 169, which is a diagonal of 13.
    return std::sqrt(box.SquareExtent());
}

unsigned GxOcctMesher::meshShape(const TopoDS_Shape& shape, const GxBrepTessParams& params,
                                 double diagonal) {
    IMeshTools_Parameters p;
    p.Angle = params.effectiveAngular();
    // Relative: a fraction of each edge's and face's size, as the mesher reads it.
    p.Deflection =
        params.relative() ? params.effectiveChordal(1.0) : params.effectiveChordal(diagonal);
    // With Relative off, Deflection is an absolute length; a 200-unit diagonal and a chordal of 0
    // give 0.5 % of 200, which is 1.0.
    p.Relative = params.relative();
    p.InParallel = params.parallel();
    // The minimum size and the interior angle are set only when positive; otherwise the mesher's
    // own defaults apply.
    if (params.minSize() > 0.0f) p.MinSize = params.minSize();
    if (params.interiorAngularTolerance() > 0.0f)
        p.AngleInterior = params.interiorAngularTolerance();
    try {
        // Faces the mesher could not do are found by their missing mesh (faceMesh).
        BRepMesh_IncrementalMesh mesher(shape, p);
    } catch (const Standard_Failure& e) {
        return GxErrorState::fail(kClass, "meshShape",
                                  std::string("the mesher ran: ") + e.GetMessageString(), 5);
    }
    return 1;
}

unsigned GxOcctMesher::faceMesh(const TopoDS_Face& face, GxBrepMesh& mesh) {
    try {
        TopLoc_Location loc;
        // The face's location is applied to the nodes below. Nodes and triangles are numbered from
        // 1, hence the i + 1 and - 1 shifts.
        const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
        if (tri.IsNull() || tri->NbTriangles() == 0)
            return GxErrorState::fail(kClass, "faceMesh", "face has a mesh", 5);
        const gp_Trsf trsf = loc.Transformation();
        const bool reversed = face.Orientation() == TopAbs_REVERSED;
        const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
        const int np = tri->NbNodes(), nt = tri->NbTriangles();
        // Built locally and moved into `mesh` only on success, so a failure leaves the caller's
        // mesh as it was.
        GxBrepMesh m;
        GxVec<char> missing;
        if (!m.points.setLength(np) || !m.normals.setLength(np) || !m.uvs.setLength(np) ||
            !m.triangles.setLength(3 * nt) || !missing.setLength(np))
            return GxErrorState::passOn();
        bool anyMissing = false;
        for (int i = 0; i < np; ++i) {
            const gp_Pnt p = tri->Node(i + 1).Transformed(trsf);
            m.points[i] = GxVec3f(float(p.X()), float(p.Y()), float(p.Z()));
            if (!tri->HasUVNodes() || surface.IsNull()) {
                missing[i] = 1;
                anyMissing = true;
                continue;
            }
            const gp_Pnt2d uv = tri->UVNode(i + 1);
            m.uvs[i] = GxVec2f(float(uv.X()), float(uv.Y()));
            gp_Pnt s;
            gp_Vec du, dv;
            surface->D1(uv.X(), uv.Y(), s, du, dv);
            gp_Vec n = du.Crossed(dv);
            // |du x dv|^2 over |du|^2 |dv|^2 is the squared sine of the angle between the
            // derivatives. At or below 1e-24 (a sine of 1e-12 or less), the point counts as having
            // no normal. That happens when a derivative vanishes, as at a pole, or when the two
            // derivatives are parallel.
            if (n.SquareMagnitude() <= 1e-24 * du.SquareMagnitude() * dv.SquareMagnitude() ||
                n.SquareMagnitude() == 0.0) {
                missing[i] = 1;
                anyMissing = true;
                continue;
            }
            n.Normalize();
            // A reversed face turns its normal here and swaps b and c below, so normals and
            // winding both follow the face's orientation.
            if (reversed) n.Reverse();
            m.normals[i] = GxVec3f(float(n.X()), float(n.Y()), float(n.Z()));
        }
        for (int t = 0; t < nt; ++t) {
            int a, b, c;
            tri->Triangle(t + 1).Get(a, b, c);
            if (reversed) std::swap(b, c);
            m.triangles[3 * t] = a - 1;
            m.triangles[3 * t + 1] = b - 1;
            m.triangles[3 * t + 2] = c - 1;
        }
        if (anyMissing) fillMissingNormals(m, missing);
        mesh = std::move(m);
    } catch (const Standard_Failure& e) {
        return GxErrorState::fail(kClass, "faceMesh",
                                  std::string("face has a mesh: ") + e.GetMessageString(), 5);
    }
    return 1;
}

unsigned GxOcctMesher::meshToStrips(const TopoDS_Shape& shape, const GxBrepTessParams& params,
                                    GxTriStripSet& out, int& failedFaces) {
    failedFaces = 0;
    if (!meshShape(shape, params, diagonalOf(shape))) return GxErrorState::passOn();
    int faces = 0;
    GxBrepMesh mesh;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        ++faces;
        // The same GxBrepMesh is reused for every face; a face that fails is skipped, not
        // appended.
        if (!faceMesh(TopoDS::Face(ex.Current()), mesh)) {
            ++failedFaces;
            continue;
        }
        // An append failure stops at once and leaves the strips of earlier faces in `out`.
        if (!GxBrepTessellator::appendMesh(mesh, out)) return GxErrorState::passOn();
    }
    // Only a total failure is an error. With 3 faces, 2 failures return 1 with failedFaces 2,
    // while 3 failures return code 5. A shape with no faces returns 1.
    if (faces > 0 && failedFaces == faces)
        return GxErrorState::fail(kClass, "meshToStrips", "a face could be meshed", 5);
    return 1;
}
