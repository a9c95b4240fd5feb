/*
 * Converts an OpenCASCADE shape into a GxBrep made only of NURBS geometry. Vertices are added
 * first, in map order. Each edge's curve becomes a B-spline, or a constant curve for a degenerate
 * edge, and its index goes into a table. Solids add regions and shells. Shells and faces outside
 * any solid go into one shared region. Each face adds its surface and loops, and each coedge looks
 * up its edge in that table. The whole conversion runs in a throwaway Conversion object. Failures
 * are reported through GxErrorState, and the GxBrep is handed out only on success.
 */
#include "toolkit/brep/GxOcctBrepConverter.h"

#include <algorithm>
#include <string>
#include <vector>

#include <BRepClass3d.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <Geom2dConvert.hxx>
#include <Geom2dConvert_ApproxCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <GeomConvert.hxx>
#include <GeomConvert_ApproxCurve.hxx>
#include <GeomConvert_ApproxSurface.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Wire.hxx>

#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepNURBSSurface.h"
#include "toolkit/GxBrepNURBSUVCurve.h"
#include "toolkit/GxBrepNURBSXYZCurve.h"
#include "toolkit/brep/GxOcctBrepKernel.h"
#include "toolkit/brep/GxOcctMesher.h"

namespace {
// Class name passed to every GxErrorState report.
const char* const kClass = "GxOcctBrepConverter";
// Samples per side when checking that a conversion kept the parameterisation.
constexpr int kCheckSamples = 8;
// Parameter-space tolerance of trim conversion.
constexpr double kTol2d = 1e-9;
// Approximation limits: degree and number of spans.
constexpr int kApproxDegree = 9;
constexpr int kApproxSpans = 200;

// Copies a flat knot sequence, subtracting shift from each knot. With {2, 2, 3, 4, 4} and shift 2
// it gives {0, 0, 1, 2, 2}.
GxVec<double> flatKnots(const TColStd_Array1OfReal& seq, double shift) {
    GxVec<double> k;
    k.preallocate(seq.Length());
    for (int i = seq.Lower(); i <= seq.Upper(); ++i) k.append(seq(i) - shift);
    return k;
}

// Whether `bs` gives the same points as `c` at the same parameters over [f, l].
template <class Curve, class BSpline>
bool sameParameter(const Curve& c, const BSpline& bs, double f, double l, double tol) {
    // The parameter ends must match within a relative 1e-9; at f = 100 that is 1.01e-7. Then all 9
    // evenly spaced samples must lie within tol.
    if (std::fabs(bs->FirstParameter() - f) > 1e-9 * (1.0 + std::fabs(f)) ||
        std::fabs(bs->LastParameter() - l) > 1e-9 * (1.0 + std::fabs(l)))
        return false;
    for (int k = 0; k <= kCheckSamples; ++k) {
        const double t = f + (l - f) * k / kCheckSamples;
        if (c->Value(t).Distance(bs->Value(t)) > tol) return false;
    }
    return true;
}

// First tries an exact conversion. If that throws, or does not reproduce the curve at the same
// parameters, it falls back to a C2 approximation of degree up to 9 with up to 200 spans. It
// returns null when both fail.
Handle(Geom_BSplineCurve) toBSpline(const Handle(Geom_Curve) & c, double f, double l, double tol) {
    Handle(Geom_TrimmedCurve) trimmed = new Geom_TrimmedCurve(c, f, l);
    Handle(Geom_BSplineCurve) bs;
    try {
        bs = GeomConvert::CurveToBSplineCurve(trimmed);
    } catch (const Standard_Failure&) {
        bs.Nullify();
    }
    if (!bs.IsNull() && sameParameter(c, bs, f, l, tol)) return bs;
    GeomConvert_ApproxCurve approx(trimmed, tol, GeomAbs_C2, kApproxSpans, kApproxDegree);
    return approx.HasResult() ? approx.Curve() : Handle(Geom_BSplineCurve)();
}

// Same two-step approach in the plane, with the fixed parameter-space tolerance kTol2d.
Handle(Geom2d_BSplineCurve) toBSpline(const Handle(Geom2d_Curve) & c, double f, double l) {
    Handle(Geom2d_TrimmedCurve) trimmed = new Geom2d_TrimmedCurve(c, f, l);
    Handle(Geom2d_BSplineCurve) bs;
    try {
        bs = Geom2dConvert::CurveToBSplineCurve(trimmed);
    } catch (const Standard_Failure&) {
        bs.Nullify();
    }
    if (!bs.IsNull() && sameParameter(c, bs, f, l, kTol2d)) return bs;
    Geom2dConvert_ApproxCurve approx(trimmed, kTol2d, GeomAbs_C2, kApproxSpans, kApproxDegree);
    return approx.HasResult() ? approx.Curve() : Handle(Geom2d_BSplineCurve)();
}

// The B-spline may cover a larger parameter rectangle than [u0,u1]×[v0,v1], but not a smaller one.
// It must then agree at all 81 grid samples.
bool sameParameter(const Handle(Geom_Surface) & s, const Handle(Geom_BSplineSurface) & bs,
                   double u0, double u1, double v0, double v1, double tol) {
    double a0, a1, b0, b1;
    bs->Bounds(a0, a1, b0, b1);
    const double eps =
        1e-9 * (1.0 + std::max({std::fabs(u0), std::fabs(u1), std::fabs(v0), std::fabs(v1)}));
    if (a0 > u0 + eps || a1 < u1 - eps || b0 > v0 + eps || b1 < v1 - eps) return false;
    for (int i = 0; i <= kCheckSamples; ++i)
        for (int j = 0; j <= kCheckSamples; ++j) {
            const double u = u0 + (u1 - u0) * i / kCheckSamples;
            const double v = v0 + (v1 - v0) * j / kCheckSamples;
            if (s->Value(u, v).Distance(bs->Value(u, v)) > tol) return false;
        }
    return true;
}

// Single-use state for one conversion. It references the shape and the target B-rep, so both must
// outlive it. m_edgeIndex maps an edge's 1-based map index to its B-rep edge index, with −1 until
// added. m_faces collects the faces in the order they are converted.
class Conversion {
public:
    Conversion(const TopoDS_Shape& shape, GxBrep& brep) : m_shape(shape), m_brep(brep) {}
    unsigned run();

private:
    unsigned addEdge(int i);
    unsigned addSolid(const TopoDS_Solid& solid);
    unsigned addShell(const TopoDS_Shape& shell, bool closed);
    unsigned openFreeRegion();
    unsigned addFace(const TopoDS_Face& face);
    unsigned addLoop(const TopoDS_Wire& wire, const TopoDS_Face& face, bool outer);
    unsigned addXYZCurve(const Handle(Geom_BSplineCurve) & bs, int& index);
    unsigned addConstantCurve(const gp_Pnt& p, double length, int& index);
    unsigned addUVCurve(const TopoDS_Edge& edge, const TopoDS_Face& face, int& index);
    unsigned addSurface(const TopoDS_Face& fwd, int& index);

    const TopoDS_Shape& m_shape;
    GxBrep& m_brep;
    double m_tol = 1e-7;
    TopTools_IndexedMapOfShape m_vertices, m_edges;
    std::vector<int> m_edgeIndex;
    std::vector<TopoDS_Face> m_faces;
    bool m_freeRegion = false;
};

unsigned Conversion::run() {
    // Tolerance scales with the shape's size. A diagonal of 1000 gives 1e-3, while a diagonal of
    // 0.01 gives 1e-8, raised to the floor of 1e-7.
    m_tol = std::max(1e-7, 1e-6 * GxOcctMesher::diagonalOf(m_shape));
    TopExp::MapShapes(m_shape, TopAbs_VERTEX, m_vertices);
    TopExp::MapShapes(m_shape, TopAbs_EDGE, m_edges);
    bool anyFace = TopExp_Explorer(m_shape, TopAbs_FACE).More();
    if (!anyFace && m_edges.IsEmpty())
        return GxErrorState::fail(kClass, "toBrep", "shape has faces or edges", 1);
    // The shape's vertices are added first, in map order. Edge ends are later found as map index
    // minus one.
    for (int i = 1; i <= m_vertices.Extent(); ++i) {
        int index;
        if (!m_brep.addVertex(
                GxVec3d(BRep_Tool::Pnt(TopoDS::Vertex(m_vertices(i))).XYZ().GetData()), index))
            return GxErrorState::passOn();
    }
    // One extra slot because the map is 1-based; slot 0 stays unused.
    m_edgeIndex.assign(static_cast<std::size_t>(m_edges.Extent()) + 1, -1);
    for (int i = 1; i <= m_edges.Extent(); ++i)
        if (!addEdge(i)) return GxErrorState::passOn();
    // Solids come first. The explorers below skip shells inside solids and faces inside shells, so
    // each face is converted once. The shared free region is opened lazily, so it exists only if
    // such shells or faces exist.
    for (TopExp_Explorer ex(m_shape, TopAbs_SOLID); ex.More(); ex.Next())
        if (!addSolid(TopoDS::Solid(ex.Current()))) return GxErrorState::passOn();
    // Shells and faces outside any solid share one region.
    for (TopExp_Explorer ex(m_shape, TopAbs_SHELL, TopAbs_SOLID); ex.More(); ex.Next())
        if (!openFreeRegion() || !addShell(ex.Current(), BRep_Tool::IsClosed(ex.Current())))
            return GxErrorState::passOn();
    for (TopExp_Explorer ex(m_shape, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next())
        if (!openFreeRegion() || !addShell(ex.Current(), false)) return GxErrorState::passOn();
    // The collected faces move into the kernel; m_faces is not used afterwards.
    GxOcctBrepKernel* kernel = new GxOcctBrepKernel(m_shape, std::move(m_faces));
    if (!kernel)
        return GxErrorState::fail(kClass, "toBrep", "Allocation failed: new GxOcctBrepKernel", 20);
    m_brep.setKernel(kernel);
    return 1;
}

unsigned Conversion::addEdge(int i) {
    // The edge is read in its forward orientation, so its curve parameters and v0/v1 order do not
    // depend on which face reached it first.
    const TopoDS_Edge e = TopoDS::Edge(m_edges(i).Oriented(TopAbs_FORWARD));
    double f = 0.0, l = 0.0;
    const Handle(Geom_Curve) c = BRep_Tool::Curve(e, f, l);
    // An edge flagged degenerate, or one with no 3D curve, is treated as a single point.
    const bool degenerate = BRep_Tool::Degenerated(e) || c.IsNull();
    TopoDS_Vertex v0, v1;
    TopExp::Vertices(e, v0, v1);
    if (degenerate && v0.IsNull())
        return GxErrorState::fail(kClass, "toBrep", "a degenerate edge has a vertex", 5);
    int curve = -1;
    if (degenerate) {
        // Degenerate edges take their parameter range from the edge itself and become a constant
        // curve at v0 of length l − f.
        BRep_Tool::Range(e, f, l);
        if (!addConstantCurve(BRep_Tool::Pnt(v0), l - f, curve)) return GxErrorState::passOn();
    } else {
        const Handle(Geom_BSplineCurve) bs = toBSpline(c, f, l, m_tol);
        if (bs.IsNull())
            return GxErrorState::fail(kClass, "toBrep", "edge curve converts to a B-spline", 5);
        if (!addXYZCurve(bs, curve)) return GxErrorState::passOn();
    }
    // Edges without vertices (infinite ones cut to their range) get points of their own.
    auto vertexIndex = [&](const TopoDS_Vertex& v, double t, int& index) {
        if (!v.IsNull()) {
            index = m_vertices.FindIndex(v) - 1;
            return 1u;
        }
        // c is null only for degenerate edges. Those always have v0, and v0 also stands in for a
        // missing v1, so this line is reached only with a real curve. An edge with no vertices
        // gets new points at c(f) and c(l).
        return m_brep.addVertex(GxVec3d(c->Value(t).XYZ().GetData()), index);
    };
    int start, end;
    if (!vertexIndex(v0, f, start) || !vertexIndex(v1.IsNull() && degenerate ? v0 : v1, l, end))
        return GxErrorState::passOn();
    // Stores the B-rep edge index under the map index, where addLoop reads it for each coedge.
    return m_brep.addEdge(curve, start, end, degenerate, m_edgeIndex[static_cast<std::size_t>(i)]);
}

unsigned Conversion::addXYZCurve(const Handle(Geom_BSplineCurve) & source, int& index) {
    Handle(Geom_BSplineCurve) bs = source;
    // The non-periodic form is made on a copy, leaving source untouched.
    if (bs->IsPeriodic()) {
        bs = Handle(Geom_BSplineCurve)::DownCast(source->Copy());
        bs->SetNotPeriodic();
    }
    const int n = bs->NbPoles(), p = bs->Degree();
    // A flat knot sequence has n + p + 1 entries, with each knot repeated by its multiplicity.
    TColStd_Array1OfReal seq(1, n + p + 1);
    bs->KnotSequence(seq);
    const double first = bs->FirstParameter();
    // Shifting by the first parameter makes the domain start at knots[p] = 0.
    GxVec<double> knots = flatKnots(seq, first);
    GxVec<GxVec3d> poles;
    GxVec<double> weights;
    poles.preallocate(n);
    for (int i = 1; i <= n; ++i) poles.append(GxVec3d(bs->Pole(i).XYZ().GetData()));
    if (bs->IsRational())
        for (int i = 1; i <= n; ++i) weights.append(bs->Weight(i));
    // Clamping keeps rounding from pushing the end outside the knot domain. For a curve over [2.5,
    // 7.5], t1 is 5.
    const double t1 = std::clamp(bs->LastParameter() - first, knots[p], knots[n]);
    GxAutoPtr<GxBrepNURBSXYZCurve> curve(new GxBrepNURBSXYZCurve);
    if (!curve)
        return GxErrorState::fail(kClass, "toBrep", "Allocation failed: new GxBrepNURBSXYZCurve",
                                  20);
    if (!curve->set(p, knots, poles, weights, knots[p], t1) ||
        !m_brep.addXYZCurve(curve.get(), index))
        return GxErrorState::passOn();
    return 1;
}

unsigned Conversion::addConstantCurve(const gp_Pnt& point, double length, int& index) {
    // A zero or negative length still needs a strictly increasing knot span, so span 1 is used
    // while the domain end stays at max(0, length). Two equal poles at degree 1 give a constant
    // curve.
    const double l = length > 0.0 ? length : 1.0;
    GxAutoPtr<GxBrepNURBSXYZCurve> curve(new GxBrepNURBSXYZCurve);
    if (!curve)
        return GxErrorState::fail(kClass, "toBrep", "Allocation failed: new GxBrepNURBSXYZCurve",
                                  20);
    const GxVec3d p(point.XYZ().GetData());
    if (!curve->set(1, GxVec<double>{0.0, 0.0, l, l}, GxVec<GxVec3d>{p, p}, GxVec<double>(), 0.0,
                    std::max(0.0, length)) ||
        !m_brep.addXYZCurve(curve.get(), index))
        return GxErrorState::passOn();
    return 1;
}

unsigned Conversion::addUVCurve(const TopoDS_Edge& edge, const TopoDS_Face& face, int& index) {
    index = -1;
    double f = 0.0, l = 0.0;
    const Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(edge, face, f, l);
    // Returns success with uv = −1.
    if (pc.IsNull()) return 1;  // no trim: the coedge gets none
    Handle(Geom2d_BSplineCurve) bs = toBSpline(pc, f, l);
    if (bs.IsNull())
        return GxErrorState::fail(kClass, "toBrep", "trim curve converts to a B-spline", 5);
    if (bs->IsPeriodic()) {
        bs = Handle(Geom2d_BSplineCurve)::DownCast(bs->Copy());
        bs->SetNotPeriodic();
    }
    const int n = bs->NbPoles(), p = bs->Degree();
    TColStd_Array1OfReal seq(1, n + p + 1);
    bs->KnotSequence(seq);
    const double first = bs->FirstParameter();
    GxVec<double> knots = flatKnots(seq, first);
    GxVec<GxVec2d> poles;
    GxVec<double> weights;
    for (int i = 1; i <= n; ++i) poles.append(GxVec2d(bs->Pole(i).X(), bs->Pole(i).Y()));
    if (bs->IsRational())
        for (int i = 1; i <= n; ++i) weights.append(bs->Weight(i));
    // Same clamping as for 3D curves, on the shifted knots.
    const double t1 = std::clamp(bs->LastParameter() - first, knots[p], knots[n]);
    GxAutoPtr<GxBrepNURBSUVCurve> curve(new GxBrepNURBSUVCurve);
    if (!curve)
        return GxErrorState::fail(kClass, "toBrep", "Allocation failed: new GxBrepNURBSUVCurve",
                                  20);
    if (!curve->set(p, knots, poles, weights, knots[p], t1) ||
        !m_brep.addUVCurve(curve.get(), index))
        return GxErrorState::passOn();
    return 1;
}

// The face's UV box is clipped to the surface bounds in each direction that is not periodic.
// Periodic directions keep face bounds that may lie outside one period.
unsigned Conversion::addSurface(const TopoDS_Face& fwd, int& index) {
    const Handle(Geom_Surface) s = BRep_Tool::Surface(fwd);
    if (s.IsNull()) return GxErrorState::fail(kClass, "toBrep", "face has a surface", 5);
    double u0, u1, v0, v1, su0, su1, sv0, sv1;
    BRepTools::UVBounds(fwd, u0, u1, v0, v1);
    s->Bounds(su0, su1, sv0, sv1);
    if (!s->IsUPeriodic()) {
        u0 = std::max(u0, su0);
        u1 = std::min(u1, su1);
    }
    if (!s->IsVPeriodic()) {
        v0 = std::max(v0, sv0);
        v1 = std::min(v1, sv1);
    }
    // An empty or inverted parameter rectangle cannot be trimmed to.
    if (!(u1 > u0 && v1 > v0))
        return GxErrorState::fail(kClass, "toBrep", "face has a parameter area", 5);
    Handle(Geom_RectangularTrimmedSurface) trimmed =
        new Geom_RectangularTrimmedSurface(s, u0, u1, v0, v1);
    Handle(Geom_BSplineSurface) bs;
    try {
        bs = GeomConvert::SurfaceToBSplineSurface(trimmed);
    } catch (const Standard_Failure&) {
        bs.Nullify();
    }
    // The approximation is tried only if the exact conversion threw or failed the sample check.
    if (bs.IsNull() || !sameParameter(s, bs, u0, u1, v0, v1, m_tol)) {
        GeomConvert_ApproxSurface approx(trimmed, m_tol, GeomAbs_C2, GeomAbs_C2, kApproxDegree,
                                         kApproxDegree, kApproxSpans, 0);
        bs = approx.HasResult() ? approx.Surface() : Handle(Geom_BSplineSurface)();
    }
    if (bs.IsNull())
        return GxErrorState::fail(kClass, "toBrep", "face surface converts to a B-spline", 5);
    // Periodic directions are made non-periodic on a copy.
    if (bs->IsUPeriodic() || bs->IsVPeriodic()) {
        bs = Handle(Geom_BSplineSurface)::DownCast(bs->Copy());
        if (bs->IsUPeriodic()) bs->SetUNotPeriodic();
        if (bs->IsVPeriodic()) bs->SetVNotPeriodic();
    }
    const int nu = bs->NbUPoles(), nv = bs->NbVPoles();
    const int pu = bs->UDegree(), pv = bs->VDegree();
    TColStd_Array1OfReal useq(1, nu + pu + 1), vseq(1, nv + pv + 1);
    bs->UKnotSequence(useq);
    bs->VKnotSequence(vseq);
    // Surface knots are not shifted. The trim curves keep the surface's own UV coordinates, so
    // shifting here would move the surface out from under them.
    GxVec<double> uk = flatKnots(useq, 0.0), vk = flatKnots(vseq, 0.0);
    GxVec<GxVec3d> poles;
    GxVec<double> weights;
    poles.preallocate(nu * nv);
    const bool rational = bs->IsURational() || bs->IsVRational();
    // Poles are stored row by row: pole (i, j) lands at (i−1)·nv + (j−1). Weights use the same
    // order, and only a rational surface has them.
    for (int i = 1; i <= nu; ++i)
        for (int j = 1; j <= nv; ++j) {
            poles.append(GxVec3d(bs->Pole(i, j).XYZ().GetData()));
            if (rational) weights.append(bs->Weight(i, j));
        }
    // Trims the domain to the B-spline's valid range and keeps u1 ≥ u0 and v1 ≥ v0.
    u0 = std::clamp(u0, uk[pu], uk[nu]);
    u1 = std::clamp(u1, u0, uk[nu]);
    v0 = std::clamp(v0, vk[pv], vk[nv]);
    v1 = std::clamp(v1, v0, vk[nv]);
    GxAutoPtr<GxBrepNURBSSurface> surface(new GxBrepNURBSSurface);
    if (!surface)
        return GxErrorState::fail(kClass, "toBrep", "Allocation failed: new GxBrepNURBSSurface",
                                  20);
    if (!surface->set(pu, pv, uk, vk, nu, nv, poles, weights, u0, u1, v0, v1) ||
        !m_brep.addSurface(surface.get(), index))
        return GxErrorState::passOn();
    return 1;
}

// Each solid gets its own region. The outer shell is added first, then the remaining shells in
// iterator order, skipping the outer one.
unsigned Conversion::addSolid(const TopoDS_Solid& solid) {
    int region;
    if (!m_brep.addRegion(region)) return GxErrorState::passOn();
    const TopoDS_Shell outer = BRepClass3d::OuterShell(solid);
    if (!outer.IsNull() && !addShell(outer, BRep_Tool::IsClosed(outer)))
        return GxErrorState::passOn();
    for (TopoDS_Iterator it(solid); it.More(); it.Next()) {
        const TopoDS_Shape& s = it.Value();
        if (s.ShapeType() != TopAbs_SHELL || s.IsSame(outer)) continue;
        if (!addShell(s, BRep_Tool::IsClosed(s))) return GxErrorState::passOn();
    }
    return 1;
}

// A shell of faces of the last region (or a lone face, as a shell of one).
unsigned Conversion::addShell(const TopoDS_Shape& shell, bool closed) {
    int index;
    if (!m_brep.addShell(closed, index)) return GxErrorState::passOn();
    if (shell.ShapeType() == TopAbs_FACE) return addFace(TopoDS::Face(shell));
    for (TopExp_Explorer ex(shell, TopAbs_FACE); ex.More(); ex.Next())
        if (!addFace(TopoDS::Face(ex.Current()))) return GxErrorState::passOn();
    return 1;
}

// Adds the shared region on first use only. Later free shells and faces go into that same region.
unsigned Conversion::openFreeRegion() {
    if (m_freeRegion) return 1;
    m_freeRegion = true;
    int region;
    return m_brep.addRegion(region);
}

// The surface is read in its own orientation; the loops in the face's orientation in its
// shell, so that coedges run around the face as seen from outside the solid.
unsigned Conversion::addFace(const TopoDS_Face& face) {
    // The surface is taken from the forward face. The face's real orientation only sets the
    // reversed flag.
    const TopoDS_Face fwd = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
    int surface, index;
    if (!addSurface(fwd, surface) ||
        !m_brep.addFace(surface, face.Orientation() == TopAbs_REVERSED, index))
        return GxErrorState::passOn();
    // Stored in conversion order for the kernel.
    m_faces.push_back(face);
    const TopoDS_Wire outer = BRepTools::OuterWire(fwd);
    // Two passes so that the outer loop is always added first, then every inner loop.
    for (TopExp_Explorer ex(face, TopAbs_WIRE); ex.More(); ex.Next())
        if (ex.Current().IsSame(outer) && !addLoop(TopoDS::Wire(ex.Current()), face, true))
            return GxErrorState::passOn();
    for (TopExp_Explorer ex(face, TopAbs_WIRE); ex.More(); ex.Next()) {
        if (ex.Current().IsSame(outer)) continue;
        if (!addLoop(TopoDS::Wire(ex.Current()), face, false)) return GxErrorState::passOn();
    }
    return 1;
}

// The wire's edges in the order they follow each other; the plain order when the ordered
// walk cannot visit them all (a wire that is not a simple chain).
unsigned Conversion::addLoop(const TopoDS_Wire& wire, const TopoDS_Face& face, bool outer) {
    std::vector<TopoDS_Edge> ordered;
    int count = 0;
    for (TopoDS_Iterator it(wire); it.More(); it.Next())
        if (it.Value().ShapeType() == TopAbs_EDGE) ++count;
    // The ordered walk follows connected edges. If it visits a different number of edges than the
    // wire holds, the plain order is used instead.
    for (BRepTools_WireExplorer wex(wire, face); wex.More(); wex.Next())
        ordered.push_back(wex.Current());
    if (static_cast<int>(ordered.size()) != count) {
        ordered.clear();
        for (TopExp_Explorer ex(wire, TopAbs_EDGE); ex.More(); ex.Next())
            ordered.push_back(TopoDS::Edge(ex.Current()));
    }
    int loop;
    if (!m_brep.addLoop(outer, loop)) return GxErrorState::passOn();
    for (const TopoDS_Edge& e : ordered) {
        // FindIndex matches edges whatever their orientation; 0 means the edge is not in the
        // shape's map.
        const int mapIndex = m_edges.FindIndex(e);
        if (mapIndex <= 0) return GxErrorState::fail(kClass, "toBrep", "wire edge in the shape", 5);
        int uv, coedge;
        // The coedge direction comes from the edge's orientation in the wire. A missing trim
        // passes uv = −1.
        if (!addUVCurve(e, face, uv) ||
            !m_brep.addCoedge(m_edgeIndex[static_cast<std::size_t>(mapIndex)],
                              e.Orientation() == TopAbs_REVERSED, uv, coedge))
            return GxErrorState::passOn();
    }
    return 1;
}
}  // namespace

// out stays null unless the whole conversion succeeds. Until then the GxAutoPtr owns the partial
// B-rep and drops it on failure. Any OpenCASCADE exception is reported with code 5.
unsigned GxOcctBrepConverter::toBrep(const TopoDS_Shape& shape, GxBrep*& out) {
    out = nullptr;
    if (shape.IsNull()) return GxErrorState::fail(kClass, "toBrep", "shape is not null", 1);
    GxAutoPtr<GxBrep> brep(new GxBrep);
    if (!brep) return GxErrorState::fail(kClass, "toBrep", "Allocation failed: new GxBrep", 20);
    try {
        Conversion conversion(shape, *brep);
        if (!conversion.run()) return GxErrorState::passOn();
    } catch (const Standard_Failure& e) {
        return GxErrorState::fail(kClass, "toBrep",
                                  std::string("OpenCASCADE failed: ") + e.GetMessageString(), 5);
    }
    // Ownership passes to the caller only here.
    out = brep.release();
    return 1;
}
