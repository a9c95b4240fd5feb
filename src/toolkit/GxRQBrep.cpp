/*
 * Scales a shared GxBrep from model units to metres. Tessellation settings arrive in metres and
 * are converted to model units with modelUnitParams. Results are scaled back to metres.
 * getGxEdgeShape builds every edge's polyline set into a local list. It moves them into the
 * caller's vector only after all edges succeed.
 */
#include "toolkit/GxRQBrep.h"

#include <cmath>

#include "toolkit/GxBrepTessellator.h"

namespace {
const char* const kClass = "GxRQBrep";

// The view's settings in the B-rep's model units.
GxBrepTessParams modelUnitParams(const RqBrepTessParams& p, double scale) {
    // Lengths are divided by metres per unit: a chordal 0.001 m at 0.001 m per unit becomes 1
    // unit. Angles are unitless and pass through. fabs turns negative settings positive.
    GxBrepTessParams t;
    t.setAngularTolerance(static_cast<float>(std::fabs(p.angular)));
    t.setChordalTolerance(static_cast<float>(std::fabs(p.chordal) / scale));
    t.setValue(2, static_cast<float>(std::fabs(p.minSize) / scale));
    t.setValue(5, static_cast<float>(std::fabs(p.maxSegment) / scale));
    return t;
}
}  // namespace

unsigned GxRQBrep::initializeTessParam(RqBrepTessParams& params, int preset) {
    if (preset != 0) return GxErrorState::fail(kClass, "initializeTessParam", "preset == 0", 1);
    params = RqBrepTessParams();
    // 20 degrees in radians, about 0.349.
    params.angular = 20.0 * 3.14159265358979323846 / 180.0;
    return 1;
}

unsigned GxRQBrep::getBBox(GxBox3f& box) const {
    if (!m_brep) return GxErrorState::fail(kClass, "getBBox", "brep != NULL", 5);
    GxBox3f model;
    if (!m_brep->getBBox(model)) return GxErrorState::passOn();
    const float s = static_cast<float>(m_scale);
    box.setBounds(model.min() * s, model.max() * s);
    return 1;
}

unsigned GxRQBrep::getGxEdgeShape(const RqBrepTessParams& params,
                                  GxAutoPtrVec<GxPolylineSet>& out) const {
    if (!m_brep) return GxErrorState::fail(kClass, "getGxEdgeShape", "brep != NULL", 5);
    // Written as a negated comparison so that a NaN scale fails as well.
    if (!(m_scale > 0.0))
        return GxErrorState::fail(kClass, "getGxEdgeShape", "metresPerUnit > 0", 5);
    GxBrepTessellator tess(m_brep.get());
    const GxBrepTessParams tp = modelUnitParams(params, m_scale);
    // Shapes collect here, so `out` is untouched if any edge fails.
    GxAutoPtrVec<GxPolylineSet> made;
    GxVec<GxVec3f> pts;
    GxVec<double> ts;
    unsigned ok = 1;
    // The loop stops as soon as ok becomes 0.
    for (int e = 0; e < m_brep->numEdges() && ok; ++e) {
        const GxBrepEdge& edge = *m_brep->edge(e);
        if (edge.isDegenerate()) continue;
        const GxBrepXYZCurve* curve = m_brep->xyzCurveOf(edge);
        if (!curve) {
            ok = GxErrorState::fail(kClass, "getGxEdgeShape", "pXYZCurve != NULL", 5);
            break;
        }
        // ts receives the curve parameter of each point, which the trim curve needs for the
        // normals below.
        if (!tess.tessellateXYZCurve(*curve, tp, pts, &ts)) {
            ok = GxErrorState::passOn();
            break;
        }
        // Normals from the first face that uses the edge, through the coedge's trim.
        const GxBrepCoedge* use =
            edge.numCoedges() > 0 ? m_brep->coedge(edge.coedgeIndex(0)) : nullptr;
        const GxBrepFace* face = use ? m_brep->faceOf(*use) : nullptr;
        const GxBrepSurface* surface = face ? m_brep->surfaceOf(*face) : nullptr;
        const GxBrepUVCurve* trim = use ? m_brep->uvCurveOf(*use) : nullptr;
        GxVec<GxVec3f> normals;
        if (!normals.setLength(pts.length())) {
            ok = GxErrorState::passOn();
            break;
        }
        for (int i = 0; i < pts.length(); ++i) {
            // Points are tessellated in model units and scaled to metres here.
            pts[i] *= static_cast<float>(m_scale);
            if (surface && trim) {
                GxVec2d uv;
                GxVec3d n;
                trim->evaluate(ts[i], uv);
                surface->normal(uv[0], uv[1], n);
                // A reversed face flips the surface normal so it points out of the face's side.
                normals[i] = GxVec3f(face->isReversed() ? -n : n);
            }
        }
        GxAutoPtr<GxPolylineSet> set(new GxPolylineSet(GxVertexShape::PerVertex));
        if (!set) {
            ok = GxErrorState::fail(kClass, "getGxEdgeShape",
                                    "Allocation failed: new GxPolylineSet", 20);
            break;
        }
        // Each primitive takes the two consecutive points starting at i, with their normals: 5
        // points give 4 segments.
        for (int i = 0; i + 1 < pts.length() && ok; ++i)
            if (!set->addPrimitive(GxStrideIter(pts[i].v, 2), GxStrideIter(normals[i].v, 2),
                                   GxStrideIter(), GxStrideIter(nullptr, 0, 2)))
                ok = GxErrorState::passOn();
        if (ok && !made.append(set)) ok = GxErrorState::passOn();
    }
    if (!ok) return 0;
    // Room for all new shapes is reserved before any is handed over.
    if (!out.preallocate(out.length() + made.length())) return GxErrorState::passOn();
    for (int i = 0; i < made.length(); ++i)
        if (!out.append(made.handle(i))) return GxErrorState::passOn();
    return 1;
}
