/*
 * Stores and evaluates a tensor-product NURBS surface. set checks the degrees, knots, the nu x nv
 * net, the weights and the domain. It then fills a scratch object and swaps its arrays in only
 * after every copy succeeds. The full evaluate clamps (u, v) to the knot ranges, finds the spans
 * and sums the local (pu+1) x (pv+1) control points weighted by basis products. The point-only
 * overload forwards to it and drops the derivatives.
 */
#include "toolkit/GxBrepNURBSSurface.h"

#include <algorithm>

#include "toolkit/GxNurbsBasis.h"

namespace {
const char* const kClass = "GxBrepNURBSSurface";
}

unsigned GxBrepNURBSSurface::set(int uDegree, int vDegree, const GxVec<double>& uKnots,
                                 const GxVec<double>& vKnots, int nu, int nv,
                                 const GxVec<GxVec3d>& controlPoints, const GxVec<double>& weights,
                                 double u0, double u1, double v0, double v1) {
    if (!GxNurbsBasis::validKnots(uDegree, uKnots.data(), uKnots.length(), nu) ||
        !GxNurbsBasis::validKnots(vDegree, vKnots.data(), vKnots.length(), nv))
        return GxErrorState::fail(kClass, "set", "knots fit the degrees and control net", 1);
    if (controlPoints.length() != nu * nv)
        return GxErrorState::fail(kClass, "set", "nu * nv control points", 1);
    if (!GxNurbsBasis::checkWeights(kClass, weights.data(), weights.length(), nu * nv))
        return GxErrorState::passOn();
    // Each domain end must lie in the usable knot range [knots[degree], knots[n]]; for example
    // degree 2 with 4 control points has 7 knots and allows [uKnots[2], uKnots[4]].
    if (!(uKnots[uDegree] <= u0 && u0 <= u1 && u1 <= uKnots[nu] && vKnots[vDegree] <= v0 &&
          v0 <= v1 && v1 <= vKnots[nv]))
        return GxErrorState::fail(kClass, "set", "domain inside the knot ranges", 1);
    // The arrays are filled into a copy first, so a failed append returns before any member
    // changes and the surface keeps its old data.
    GxBrepNURBSSurface copy;
    if (!copy.m_uKnots.append(uKnots) || !copy.m_vKnots.append(vKnots) ||
        !copy.m_ctrl.append(controlPoints) || !copy.m_weights.append(weights))
        return GxErrorState::passOn();
    m_uDegree = uDegree;
    m_vDegree = vDegree;
    m_nu = nu;
    m_nv = nv;
    // Swapping hands the new arrays over without a second copy; the old arrays leave with `copy`.
    std::swap(m_uKnots, copy.m_uKnots);
    std::swap(m_vKnots, copy.m_vKnots);
    std::swap(m_ctrl, copy.m_ctrl);
    std::swap(m_weights, copy.m_weights);
    m_u0 = u0;
    m_u1 = u1;
    m_v0 = v0;
    m_v1 = v1;
    return 1;
}

GxVec4d GxBrepNURBSSurface::rationalPoint(int i, int j) const {
    const double w = weight(i, j);
    const GxVec3d& p = controlPoint(i, j);
    return {p[0] * w, p[1] * w, p[2] * w, w};
}

void GxBrepNURBSSurface::evaluate(double u, double v, GxVec3d& point) const {
    GxVec3d du, dv;
    evaluate(u, v, point, du, dv);
}

// The tensor-product rule: S = sum Nu_i Nv_j w_ij P_ij / sum Nu_i Nv_j w_ij, and its
// partial derivatives by the quotient rule.
void GxBrepNURBSSurface::evaluate(double u, double v, GxVec3d& point, GxVec3d& du,
                                  GxVec3d& dv) const {
    // An unset surface has no control points; it yields a zero point and zero derivatives instead
    // of indexing empty arrays.
    if (m_ctrl.isEmpty()) {
        point = du = dv = GxVec3d();
        return;
    }
    const double* uk = m_uKnots.data();
    const double* vk = m_vKnots.data();
    // Clamping keeps findSpan inside the knot vector, so a parameter outside the range is
    // evaluated at the nearest boundary.
    u = std::clamp(u, uk[m_uDegree], uk[m_nu]);
    v = std::clamp(v, vk[m_vDegree], vk[m_nv]);
    const int ku = GxNurbsBasis::findSpan(m_uDegree, uk, m_nu, u);
    const int kv = GxNurbsBasis::findSpan(m_vDegree, vk, m_nv, v);
    double Nu[GxNurbsBasis::kMaxDegree + 1], dNu[GxNurbsBasis::kMaxDegree + 1];
    double Nv[GxNurbsBasis::kMaxDegree + 1], dNv[GxNurbsBasis::kMaxDegree + 1];
    GxNurbsBasis::basis(ku, u, m_uDegree, uk, Nu, dNu);
    GxNurbsBasis::basis(kv, v, m_vDegree, vk, Nv, dNv);
    GxVec3d A, Au, Av;
    double w = 0.0, wu = 0.0, wv = 0.0;
    for (int r = 0; r <= m_uDegree; ++r) {
        // Span ku touches control points ku - pu .. ku; for example pu = 2 and ku = 3 give i = 1,
        // 2, 3.
        const int i = ku - m_uDegree + r;
        for (int s = 0; s <= m_vDegree; ++s) {
            const int j = kv - m_vDegree + s;
            const double wij = weight(i, j);
            const GxVec3d& P = controlPoint(i, j);
            const double b = Nu[r] * Nv[s] * wij;
            const double bu = dNu[r] * Nv[s] * wij;
            const double bv = Nu[r] * dNv[s] * wij;
            A += P * b;
            Au += P * bu;
            Av += P * bv;
            w += b;
            wu += bu;
            wv += bv;
        }
    }
    // Quotient rule: with S = A / w, dS/du = (Au - S wu) / w, and likewise along v with Av and wv.
    point = A / w;
    du = (Au - point * wu) / w;
    dv = (Av - point * wv) / w;
}
