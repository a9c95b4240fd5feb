/*
 * Samples B-rep curves adaptively into polylines, meshes faces into triangles and packs the
 * triangles into strips. Curve work flows from tessellateXYZCurve (starting breaks, resolved
 * tolerances, recursive halving through sampleCurve and refine) up to tessellateCoedge, which adds
 * the trim curve's uv points, and tessellateLoop, which writes one polyline per coedge. Faces go
 * to the B-rep's kernel when it has one and trims are kept. Otherwise meshFaceOnGrid builds a
 * parameter grid, sized by sampled iso-curves and trim segment lengths, and filters it against the
 * tessellated trims. Every mesh reaches a GxTriStripSet through appendMesh, and the B-rep's box
 * diagonal is computed once and cached in m_diagonal.
 */
#include "toolkit/GxBrepTessellator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "toolkit/GxBrepNURBSSurface.h"
#include "toolkit/GxBrepNURBSXYZCurve.h"

namespace {
const char* const kClass = "GxBrepTessellator";
// Halving stops at this depth whatever the tolerances say.
constexpr int kMaxDepth = 12;
// Grid sides of the kernel-less face mesh are kept within these bounds.
constexpr int kMinGrid = 2;
// Caps each grid side, so a face grid has at most 257 x 257 points.
constexpr int kMaxGrid = 256;

// How finely to cut a parametric curve: resolved tolerances.
struct CurveTolerances {
    // Largest allowed distance from a piece's midpoint to its chord, in model units.
    double chordal;
    // Cosine of the angular tolerance; a smaller cosine between end tangents means a larger turn.
    double cosAngular;
    // Zero or less means no limit; negative inputs are clamped to 0.
    double maxSegment;
    // Pieces whose chord is this short or shorter are never split; 0 turns the limit off.
    double minSize;
};

// The cosine is taken once here, so refine compares cosines instead of calling acos on each piece.
CurveTolerances curveTolerances(const GxBrepTessParams& params, double chordal) {
    return {chordal, std::cos(params.effectiveAngular()),
            std::max(0.0, static_cast<double>(params.maxSegmentLength())),
            std::max(0.0, static_cast<double>(params.minSize()))};
}

double cosBetween(const GxVec3d& a, const GxVec3d& b) {
    const double la = a.length(), lb = b.length();
    // A zero-length tangent counts as no turn, so it never forces a split on its own.
    if (la <= 0.0 || lb <= 0.0) return 1.0;
    return a.dot(b) / (la * lb);
}

double distanceToSegment(const GxVec3d& p, const GxVec3d& a, const GxVec3d& b) {
    const GxVec3d ab = b - a;
    const double l2 = ab.length2();
    // Projects p onto the segment's line; a degenerate segment (a == b) gives s = 0, so the
    // distance to a is returned.
    double s = l2 > 0.0 ? (p - a).dot(ab) / l2 : 0.0;
    s = std::clamp(s, 0.0, 1.0);
    return (p - (a + ab * s)).length();
}

// Adaptive sampling of a parametric curve given by eval(t, point, derivative). Starts from
// the breaks (sorted, first and last included) and halves each piece while it is too coarse
// for the tolerances. Appends the parameters after the first to `ts` (the caller puts the
// first); 0 when `ts` cannot grow (the error is recorded).
template <class Eval>
unsigned refine(const Eval& eval, double a, double b, const GxVec3d& pa, const GxVec3d& da,
                const GxVec3d& pb, const GxVec3d& db, const CurveTolerances& tol, int depth,
                GxVec<double>& ts) {
    const double m = 0.5 * (a + b);
    GxVec3d pm, dm;
    eval(m, pm, dm);
    const double len = (pb - pa).length();
    bool split = false;
    // The depth cap and the minimum-size floor both win over every other test. With minSize 0.1, a
    // piece whose chord is 0.08 stays whole even if it bends sharply.
    if (depth < kMaxDepth && !(tol.minSize > 0.0 && len <= tol.minSize)) {
        // The midpoint test catches bulges. The tangent test catches turns that a symmetric bulge
        // can hide. The length test enforces the maximum segment.
        split = distanceToSegment(pm, pa, pb) > tol.chordal ||
                cosBetween(da, db) < tol.cosAngular ||
                (tol.maxSegment > 0.0 && len > tol.maxSegment);
    }
    // The left half recurses first, so parameters are appended in increasing order. The && stops
    // at the first failed append.
    if (split)
        return refine(eval, a, m, pa, da, pm, dm, tol, depth + 1, ts) &&
               refine(eval, m, b, pm, dm, pb, db, tol, depth + 1, ts);
    // Only the right end is appended; the left end was appended by the piece before, or by
    // sampleCurve for the first piece.
    return ts.append(b);
}

template <class Eval>
unsigned sampleCurve(const Eval& eval, const GxVec<double>& breaks, const CurveTolerances& tol,
                     GxVec<double>& ts) {
    // Needs at least one break; breaks[0] is read without a check.
    ts.clear();
    if (!ts.append(breaks[0])) return GxErrorState::passOn("sampleCurve");
    GxVec3d pa, da;
    eval(breaks[0], pa, da);
    // Each break's point and tangent are evaluated once and handed on as the next piece's left
    // end.
    for (int i = 1; i < breaks.length(); ++i) {
        GxVec3d pb, db;
        eval(breaks[i], pb, db);
        if (!refine(eval, breaks[i - 1], breaks[i], pa, da, pb, db, tol, 0, ts))
            return GxErrorState::passOn("sampleCurve");
        pa = pb;
        da = db;
    }
    // Reached only with a single break: the first parameter is repeated, so the result always has
    // two entries.
    if (ts.length() < 2 && !ts.append(breaks.last())) return GxErrorState::passOn("sampleCurve");
    return 1;
}

// Starting breaks of a NURBS over [t0, t1]: its distinct knots inside, each span cut into
// degree + 1 pieces (so the halving test never sees a whole arc at once).
// Both fill `breaks` with the parameters a curve is first cut at; 0 when a list cannot grow
// (the error is recorded).
unsigned nurbsBreaks(const double* knots, int numKnots, int degree, double t0, double t1,
                     GxVec<double>& breaks) {
    // Example: knots {0,0,0,1,2,2,2}, degree 2, domain [0,2] gives cuts {0,1,2}, three pieces per
    // span, and breaks 0, 1/3, 2/3, 1, 4/3, 5/3, 2.
    breaks.clear();
    GxVec<double> cuts;
    if (!cuts.append(t0)) return 0;
    for (int i = 0; i < numKnots; ++i)
        if (knots[i] > cuts.last() && knots[i] < t1 && !cuts.append(knots[i])) return 0;
    if (!cuts.append(t1)) return 0;
    // Degree 1 still gets two pieces per span.
    const int pieces = std::max(2, degree + 1);
    if (!breaks.append(t0)) return 0;
    for (int i = 1; i < cuts.length(); ++i)
        for (int k = 1; k <= pieces; ++k)
            if (!breaks.append(cuts[i - 1] + (cuts[i] - cuts[i - 1]) * k / pieces)) return 0;
    return 1;
}

unsigned uniformBreaks(double t0, double t1, int pieces, GxVec<double>& breaks) {
    breaks.clear();
    // Example: [0, 1] with 4 pieces gives 0, 0.25, 0.5, 0.75, 1.
    for (int k = 0; k <= pieces; ++k)
        if (!breaks.append(t0 + (t1 - t0) * k / pieces)) return 0;
    return 1;
}

unsigned checkPlainSet(const GxVertexShape& out, const char* method) {
    // The add calls below pass empty colour and texture iterators, so a set that binds either is
    // refused with code 1.
    if (out.colorBinding() != GxVertexShape::NoBind ||
        out.texCoordBinding() != GxVertexShape::NoBind)
        return GxErrorState::fail(kClass, method, "output binds no colours or texture coordinates",
                                  1);
    return 1;
}

// Even-odd test of a parameter point against closed polygons.
bool insidePolygons(const GxVec<GxVec<GxVec2f>>& polys, float u, float v) {
    // Counts crossings of a ray from (u, v) toward +u over all polygons together. A point inside a
    // hole crosses both outer loop and hole, so it ends up outside.
    bool inside = false;
    for (const GxVec<GxVec2f>& poly : polys) {
        const int n = poly.length();
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const GxVec2f& a = poly[i];
            const GxVec2f& b = poly[j];
            // The first test makes a[1] and b[1] differ, so the division never divides by zero;
            // this also skips horizontal edges.
            if ((a[1] > v) != (b[1] > v) && u < (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]) + a[0])
                inside = !inside;
        }
    }
    return inside;
}
}  // namespace

double GxBrepTessellator::chordalFor(const GxBrepTessParams& params) const {
    // A negative value means not yet computed. The result is stored through the mutable member, so
    // later calls on every edge and face reuse one diagonal.
    if (m_diagonal < 0.0) {
        m_diagonal = 0.0;
        GxBox3f box;
        // A B-rep with no curves or surfaces, or whose box cannot be obtained, keeps a diagonal of
        // 0.
        if (m_brep && (m_brep->numXYZCurves() > 0 || m_brep->numSurfaces() > 0) &&
            m_brep->getBBox(box))
            m_diagonal = box.diagonal();
    }
    return params.effectiveChordal(m_diagonal);
}

unsigned GxBrepTessellator::tessellateXYZCurve(const GxBrepXYZCurve& curve,
                                               const GxBrepTessParams& params,
                                               GxVec<GxVec3f>& points,
                                               GxVec<double>* curveParams) const {
    double t0, t1;
    curve.domain(t0, t1);
    GxVec<double> breaks;
    const auto* nurbs = curve.isOfType(GxBrepNURBSXYZCurve::classTypeID())
                            ? static_cast<const GxBrepNURBSXYZCurve*>(&curve)
                            : nullptr;
    const unsigned cut =
        nurbs ? nurbsBreaks(nurbs->knots(), nurbs->numKnots(), nurbs->degree(), t0, t1, breaks)
              : uniformBreaks(t0, t1, 8, breaks);
    if (!cut) return GxErrorState::passOn();
    // Sizes: the B-rep's for absolute tolerances (one rule for all its edges), the curve's
    // own for relative ones and for a curve without a B-rep.
    double chordal;
    // Absolute tolerances use one B-rep-wide size, so shared edges are cut by the same rule
    // wherever they are asked for.
    if (m_brep && !params.relative()) {
        chordal = chordalFor(params);
    } else {
        GxBox3f box;
        // The curve's own size is taken from the box of its break points only, not from the exact
        // curve.
        for (double t : breaks) {
            GxVec3d p;
            curve.evaluate(t, p);
            box.extendBy(GxVec3f(p));
        }
        chordal = params.effectiveChordal(box.diagonal());
    }
    const CurveTolerances tol = curveTolerances(params, chordal);
    auto eval = [&curve](double t, GxVec3d& p, GxVec3d& d) { curve.evaluate(t, p, d); };
    GxVec<double> ts;
    if (!sampleCurve(eval, breaks, tol, ts)) return GxErrorState::passOn();
    GxVec<GxVec3f> pts;
    // After the preallocate succeeds, the appends below are not checked.
    if (!pts.preallocate(ts.length())) return GxErrorState::passOn();
    for (double t : ts) {
        GxVec3d p;
        curve.evaluate(t, p);
        pts.append(GxVec3f(p));
    }
    // The outputs are replaced only here, after every step has succeeded.
    points = std::move(pts);
    if (curveParams) *curveParams = std::move(ts);
    return 1;
}

unsigned GxBrepTessellator::tessellateCoedge(const GxBrepCoedge& coedge,
                                             const GxBrepTessParams& params, GxVec<GxVec3f>& xyz,
                                             GxVec<GxVec2f>& uv) const {
    if (!m_brep) return GxErrorState::fail(kClass, "tessellateCoedge", "brep != NULL", 1);
    if (m_brep->indexOf(coedge) < 0)
        return GxErrorState::fail(kClass, "tessellateCoedge", "coedge of the B-rep", 1);
    const GxBrepEdge* edge = m_brep->edgeOf(coedge);
    if (!edge) return GxErrorState::fail(kClass, "tessellateCoedge", "pEdge != NULL", 5);
    const GxBrepXYZCurve* curve = m_brep->xyzCurveOf(*edge);
    if (!curve) return GxErrorState::fail(kClass, "tessellateCoedge", "pXYZCurve != NULL", 5);
    GxVec<double> ts;
    GxVec<GxVec3f> pts;
    if (!tessellateXYZCurve(*curve, params, pts, &ts)) return GxErrorState::passOn();
    GxVec<GxVec2f> uvs;
    // The uv points come from evaluating the trim at the same parameters as the space points. This
    // relies on the trim sharing the edge curve's parameter.
    if (const GxBrepUVCurve* trim = m_brep->uvCurveOf(coedge)) {
        if (!uvs.preallocate(ts.length())) return GxErrorState::passOn();
        for (double t : ts) {
            GxVec2d q;
            trim->evaluate(t, q);
            uvs.append(GxVec2f(static_cast<float>(q[0]), static_cast<float>(q[1])));
        }
    }
    xyz = std::move(pts);
    uv = std::move(uvs);
    return 1;
}

unsigned GxBrepTessellator::tessellateLoop(const GxBrepLoop& loop, const GxBrepTessParams& params,
                                           GxPolylineSet& out) const {
    if (!m_brep) return GxErrorState::fail(kClass, "tessellateLoop", "brep != NULL", 1);
    if (m_brep->indexOf(loop) < 0)
        return GxErrorState::fail(kClass, "tessellateLoop", "loop of the B-rep", 1);
    if (!checkPlainSet(out, "tessellateLoop")) return 0;
    // Normals are sent only when the set binds them. PerPrim gets one normal per polyline, taken
    // at the first uv point; any other binding gets one per point.
    const bool withNormals = out.normalBinding() != GxVertexShape::NoBind;
    const GxBrepFace* face = m_brep->face(loop.face());
    const GxBrepSurface* surface = face ? m_brep->surfaceOf(*face) : nullptr;
    GxVec<GxVec3f> xyz, normals;
    GxVec<GxVec2f> uv;
    for (int k = 0; k < loop.numCoedges(); ++k) {
        const GxBrepCoedge* coedge = m_brep->coedge(loop.coedgeIndex(k));
        if (!coedge) return GxErrorState::fail(kClass, "tessellateLoop", "pCoedge != NULL", 5);
        const GxBrepEdge* edge = m_brep->edgeOf(*coedge);
        // Degenerate edges produce no polyline. A missing edge is passed on to tessellateCoedge,
        // which fails with code 5.
        if (edge && edge->isDegenerate()) continue;
        if (!tessellateCoedge(*coedge, params, xyz, uv)) return GxErrorState::passOn();
        // Both lists are reversed together, so uv[i] stays matched with xyz[i] in the coedge's
        // direction.
        if (coedge->isXYZReversed()) {
            std::reverse(xyz.begin(), xyz.end());
            std::reverse(uv.begin(), uv.end());
        }
        normals.clear();
        if (withNormals) {
            const int count = out.normalBinding() == GxVertexShape::PerPrim ? 1 : xyz.length();
            if (!normals.setLength(count)) return GxErrorState::passOn();
            // The loop stops at uv's length, so a coedge without a trim curve, or a loop without a
            // surface, leaves its normals unevaluated.
            for (int i = 0; i < count && surface && i < uv.length(); ++i) {
                GxVec3d n;
                surface->normal(uv[i][0], uv[i][1], n);
                // Reversed faces flip the surface normal so that it points out of the body.
                if (face->isReversed()) n = -n;
                normals[i] = GxVec3f(n);
            }
        }
        if (!out.addPrimitive(GxStrideIter(xyz[0].v, xyz.length()),
                              GxStrideIter(withNormals ? normals[0].v : nullptr, normals.length()),
                              GxStrideIter(), GxStrideIter(nullptr, 0, 2)))
            return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxBrepTessellator::tessellateFace(const GxBrepFace& face, const GxBrepTessParams& params,
                                           GxBrepMesh& mesh) const {
    if (!m_brep) return GxErrorState::fail(kClass, "tessellateFace", "brep != NULL", 1);
    const int index = m_brep->indexOf(face);
    if (index < 0) return GxErrorState::fail(kClass, "tessellateFace", "face of the B-rep", 1);
    // Trim suppression bypasses the kernel even when there is one, since the grid path is the one
    // that can ignore loops.
    if (!params.trimSuppression() && m_brep->kernel()) {
        GxBrepMesh one;
        if (!m_brep->kernel()->meshFace(*m_brep, index, params, one)) return GxErrorState::passOn();
        // The caller's mesh is replaced only after the kernel succeeds, so a failure leaves it as
        // it was.
        mesh = std::move(one);
        return 1;
    }
    return meshFaceOnGrid(face, params, mesh);
}

unsigned GxBrepTessellator::tessellateFace(const GxBrepFace& face, const GxBrepTessParams& params,
                                           GxTriStripSet& out) const {
    GxBrepMesh mesh;
    if (!tessellateFace(face, params, mesh)) return GxErrorState::passOn();
    // Turns the face mesh into strips through the same path as tessellate.
    return appendMesh(mesh, out) ? 1 : GxErrorState::passOn();
}

unsigned GxBrepTessellator::tessellate(const GxBrepTessParams& params, GxTriStripSet& out,
                                       int* failedFaces) const {
    if (!m_brep) return GxErrorState::fail(kClass, "tessellate", "brep != NULL", 1);
    int failed = 0, meshed = 0;
    // The kernel path meshes all faces in one call and reports the failure count itself. Its empty
    // meshes are skipped without being counted as meshed.
    if (m_brep->kernel() && !params.trimSuppression()) {
        GxVec<GxBrepMesh> meshes;
        if (!m_brep->kernel()->meshAll(*m_brep, params, meshes, failed))
            return GxErrorState::passOn();
        for (const GxBrepMesh& m : meshes) {
            if (m.isEmpty()) continue;
            if (!appendMesh(m, out)) return GxErrorState::passOn();
            ++meshed;
        }
    } else {
        for (int f = 0; f < m_brep->numFaces(); ++f) {
            GxBrepMesh m;
            // A face that fails is counted and skipped. Only a failure to write the output ends
            // the whole call.
            if (!meshFaceOnGrid(*m_brep->face(f), params, m)) {
                ++failed;
                continue;
            }
            if (!appendMesh(m, out)) return GxErrorState::passOn();
            ++meshed;
        }
    }
    if (failedFaces) *failedFaces = failed;
    // A B-rep with no faces succeeds and appends nothing.
    if (meshed == 0 && m_brep->numFaces() > 0)
        return GxErrorState::fail(kClass, "tessellate", "a face could be meshed", 5);
    return 1;
}

// Grid over the surface's parameter rectangle, as fine as the iso-curves along each side
// need to be for the tolerances; triangles kept by the even-odd rule against the loops'
// trims unless trims are suppressed.
unsigned GxBrepTessellator::meshFaceOnGrid(const GxBrepFace& face, const GxBrepTessParams& params,
                                           GxBrepMesh& mesh) const {
    const GxBrepSurface* surface = m_brep->surfaceOf(face);
    if (!surface) return GxErrorState::fail(kClass, "tessellateFace", "pSurf != NULL", 5);
    double u0, u1, v0, v1;
    surface->domain(u0, u1, v0, v1);
    // A domain that is empty or inverted in either direction cannot carry a grid.
    if (!(u1 > u0 && v1 > v0))
        return GxErrorState::fail(kClass, "tessellateFace", "surface domain not empty", 5);

    // Trims as closed parameter-space polygons.
    GxVec<GxVec<GxVec2f>> polys;
    if (!params.trimSuppression()) {
        for (int l = 0; l < face.numLoops(); ++l) {
            const GxBrepLoop* loop = m_brep->loop(face.loopIndex(l));
            if (!loop) return GxErrorState::fail(kClass, "tessellateFace", "pLoop != NULL", 5);
            GxVec<GxVec2f> poly;
            // Coedges are joined end to end into one polygon per loop; the shared end points
            // appear twice, which adds zero-length edges only.
            for (int k = 0; k < loop->numCoedges(); ++k) {
                const GxBrepCoedge* c = m_brep->coedge(loop->coedgeIndex(k));
                if (!c) return GxErrorState::fail(kClass, "tessellateFace", "pCoedge != NULL", 5);
                GxVec<GxVec3f> xyz;
                GxVec<GxVec2f> uv;
                if (!tessellateCoedge(*c, params, xyz, uv)) return GxErrorState::passOn();
                // Without a trim curve a loop cannot be placed in parameter space.
                if (uv.isEmpty())
                    return GxErrorState::fail(kClass, "tessellateFace",
                                              "every coedge of the face has a trim curve", 5);
                if (c->isXYZReversed()) std::reverse(uv.begin(), uv.end());
                if (!poly.append(uv)) return GxErrorState::passOn();
            }
            // Loops with fewer than three points enclose nothing and are dropped; if all are
            // dropped, the face fails.
            if (poly.length() >= 3 && !polys.append(std::move(poly))) return GxErrorState::passOn();
        }
        if (polys.isEmpty())
            return GxErrorState::fail(kClass, "tessellateFace", "face has a trim loop", 5);
    }

    // Grid resolution from iso-curves at both ends and the middle of the other parameter.
    const CurveTolerances tol = curveTolerances(params, chordalFor(params));
    // Samples three iso-curves (both edges and the middle) with the curve tolerances. The side
    // count is the most segments any of them needs, kept within 2..256; -1 when a list cannot
    // grow.
    auto sidesAlong = [&](bool alongU) {
        int most = kMinGrid;
        const double a = alongU ? u0 : v0, b = alongU ? u1 : v1;
        const double c0 = alongU ? v0 : u0, c1 = alongU ? v1 : u1;
        GxVec<double> breaks, ts;
        if (!uniformBreaks(a, b, 4, breaks)) return -1;
        for (double c : {c0, 0.5 * (c0 + c1), c1}) {
            auto eval = [&](double t, GxVec3d& p, GxVec3d& d) {
                GxVec3d du, dv;
                if (alongU)
                    surface->evaluate(t, c, p, du, dv);
                else
                    surface->evaluate(c, t, p, du, dv);
                d = alongU ? du : dv;
            };
            if (!sampleCurve(eval, breaks, tol, ts)) return -1;
            // ts holds n + 1 parameters for n segments.
            most = std::max(most, ts.length() - 1);
        }
        return std::min(most, kMaxGrid);
    };
    // Cells no wider than half a trim segment, so the kept cells follow the trims closely.
    double trimLength = 0.0;
    int trimSegments = 0;
    for (const GxVec<GxVec2f>& poly : polys)
        for (int i = 0; i + 1 < poly.length(); ++i, ++trimSegments)
            trimLength += (poly[i + 1] - poly[i]).length();
    auto sidesForTrims = [&](double span) {
        if (trimSegments == 0 || trimLength <= 0.0) return kMinGrid;
        // Example: 40 segments totalling 4 units give a mean of 0.1, so cells are 0.05; a span of
        // 1 then needs 20 sides.
        const double cell = 0.5 * trimLength / trimSegments;
        return static_cast<int>(std::min<double>(kMaxGrid, std::ceil(span / cell)));
    };
    // -1 from sidesAlong: a list could not grow (the error is recorded).
    const int alongU = sidesAlong(true), alongV = alongU < 0 ? -1 : sidesAlong(false);
    if (alongU < 0 || alongV < 0) return GxErrorState::passOn();
    // Each side takes the finer of the two demands, the surface's shape or the trims.
    const int nu = std::max(alongU, sidesForTrims(u1 - u0));
    const int nv = std::max(alongV, sidesForTrims(v1 - v0));

    GxBrepMesh grid;
    const int numPoints = (nu + 1) * (nv + 1);
    if (!grid.points.setLength(numPoints) || !grid.normals.setLength(numPoints) ||
        !grid.uvs.setLength(numPoints) || !grid.triangles.preallocate(6 * nu * nv))
        return GxErrorState::passOn();
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j) {
            const double u = u0 + (u1 - u0) * i / nu, v = v0 + (v1 - v0) * j / nv;
            GxVec3d p, n;
            surface->evaluate(u, v, p);
            surface->normal(u, v, n);
            if (face.isReversed()) n = -n;
            // Points are stored row by row in i, with nv + 1 points per row; with nv = 2 the point
            // (i = 1, j = 0) is index 3.
            const int k = i * (nv + 1) + j;
            grid.points[k] = GxVec3f(p);
            grid.normals[k] = GxVec3f(n);
            grid.uvs[k] = GxVec2f(static_cast<float>(u), static_cast<float>(v));
        }
    auto keep = [&](int a, int b, int c) {
        if (polys.isEmpty()) return true;
        // A triangle is kept by its uv centre alone, so the mesh boundary steps along grid cells
        // instead of following the trim exactly.
        const GxVec2f m = (grid.uvs[a] + grid.uvs[b] + grid.uvs[c]) * (1.0f / 3.0f);
        return insidePolygons(polys, m[0], m[1]);
    };
    auto addTriangle = [&](int a, int b, int c) {
        if (!keep(a, b, c)) return;
        // Swapping two corners flips the winding, so reversed faces keep their front side facing
        // out.
        if (face.isReversed()) std::swap(b, c);
        grid.triangles.append(a);
        grid.triangles.append(b);
        grid.triangles.append(c);
    };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // p10 is the next point along u and p01 the next along v. Each cell splits along its
            // p00-p11 diagonal into two triangles.
            const int p00 = i * (nv + 1) + j, p10 = p00 + nv + 1, p01 = p00 + 1, p11 = p10 + 1;
            addTriangle(p00, p10, p11);
            addTriangle(p00, p11, p01);
        }
    // Points and normals for the whole grid are kept even where all their triangles were dropped.
    mesh = std::move(grid);
    return 1;
}

// Greedy strips: from each unused triangle, starting on each of its three edges in turn,
// walk forward over the edge the strip's next triangle must share (alternating winding) as
// long as such a triangle is unused; the longest of the three walks is kept.
unsigned GxBrepTessellator::appendMesh(const GxBrepMesh& mesh, GxTriStripSet& out) {
    // Binding and index checks run before anything is written to out.
    if (!checkPlainSet(out, "appendMesh")) return 0;
    const int nt = mesh.numTriangles();
    const int* tri = mesh.triangles.data();
    const bool withNormals = out.normalBinding() != GxVertexShape::NoBind;
    // Strip vertices carry their own normals, so only per-vertex binding fits.
    if (withNormals && out.normalBinding() != GxVertexShape::PerVertex)
        return GxErrorState::fail(kClass, "appendMesh", "normals bound per vertex", 1);
    for (int i = 0; i < 3 * nt; ++i)
        if (tri[i] < 0 || tri[i] >= mesh.points.length() ||
            (withNormals && tri[i] >= mesh.normals.length()))
            return GxErrorState::fail(kClass, "appendMesh", "triangle corners are points", 1);
    // Directed edge key: key(3, 7) differs from key(7, 3), so a lookup finds only the triangle
    // that runs the edge in that direction.
    auto key = [](int a, int b) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
               static_cast<std::uint32_t>(b);
    };
    std::unordered_map<std::uint64_t, int> byEdge;
    byEdge.reserve(static_cast<std::size_t>(3 * nt));
    for (int t = 0; t < nt; ++t)
        for (int e = 0; e < 3; ++e)
            byEdge.emplace(key(tri[3 * t + e], tri[3 * t + (e + 1) % 3]), t);
    GxVec<char> used;
    GxVec<int> visit;  // the walk that last visited each triangle
    if (!used.setLength(nt) || !visit.setLength(nt)) return GxErrorState::passOn();
    for (int& v : visit) v = -1;
    int walkId = 0;
    // Walks from triangle t entered at rotation r; fills `strip` and `tris`.
    // 0 when a list cannot grow.
    auto walk = [&](int t, int r, GxVec<int>& strip, GxVec<int>& tris) -> unsigned {
        // Walk ids let visit mark triangles per walk without clearing the array between walks.
        const int id = walkId++;
        strip.clear();
        tris.clear();
        // Rotation r starts the strip at corner r. For a triangle (p, q, s), r = 1 gives q, s, p,
        // so its third edge faces the next triangle.
        for (int k = 0; k < 3; ++k)
            if (!strip.append(tri[3 * t + (r + k) % 3])) return 0;
        if (!tris.append(t)) return 0;
        visit[t] = id;
        for (;;) {
            const int n = strip.length();
            const int a = strip[n - 2], b = strip[n - 1];
            // Triangle n - 2 (the next one) is wound (b, a, x) when n - 2 is odd, (a, b, x)
            // when even, so it holds the directed edge b -> a or a -> b.
            const bool odd = ((n - 2) & 1) != 0;
            const auto it = byEdge.find(odd ? key(b, a) : key(a, b));
            // The walk ends at an open edge, at a triangle already taken by an earlier strip, or
            // at a triangle this walk has already visited (a cycle).
            if (it == byEdge.end() || used[it->second] || visit[it->second] == id) break;
            const int* c = tri + 3 * it->second;
            const int from = odd ? b : a;
            int x = -1;
            // With the neighbour stored as (from, other, x) in some rotation, x is the corner two
            // steps after from.
            for (int e = 0; e < 3; ++e)
                if (c[e] == from) x = c[(e + 2) % 3];
            if (x < 0) break;
            visit[it->second] = id;
            // Each step adds one triangle and one strip vertex, so a strip of n vertices covers n
            // - 2 triangles.
            if (!tris.append(it->second) || !strip.append(x)) return 0;
        }
        return 1;
    };
    GxVec<int> strip, tris, bestStrip, bestTris;
    GxVec<GxVec3f> pts, nrm;
    for (int t = 0; t < nt; ++t) {
        if (used[t]) continue;
        bestStrip.clear();
        for (int r = 0; r < 3; ++r) {
            if (!walk(t, r, strip, tris)) return GxErrorState::passOn();
            // Only a strictly longer walk replaces the best, so on ties the earliest rotation
            // wins.
            if (strip.length() > bestStrip.length()) {
                std::swap(strip, bestStrip);
                std::swap(tris, bestTris);
            }
        }
        // Triangles are marked used only for the chosen walk; the two discarded walks leave theirs
        // free.
        for (int k : bestTris) used[k] = 1;
        pts.clear();
        nrm.clear();
        for (int v : bestStrip)
            if (!pts.append(mesh.points[v]) || (withNormals && !nrm.append(mesh.normals[v])))
                return GxErrorState::passOn();
        if (!out.addPrimitive(GxStrideIter(pts[0].v, pts.length()),
                              GxStrideIter(withNormals ? nrm[0].v : nullptr, nrm.length()),
                              GxStrideIter(), GxStrideIter(nullptr, 0, 2)))
            return GxErrorState::passOn();
    }
    return 1;
}
