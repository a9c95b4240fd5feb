/*
 * Stores and evaluates a NURBS trim curve in a face's parameter plane. set validates through
 * GxNurbsBasis::checkCurve, builds a scratch copy and swaps its arrays in only after every append
 * succeeds. Both evaluate overloads pass the control-point coordinates to
 * GxNurbsBasis::evaluateCurve with dimension 2. They pass the weights only when the curve is
 * rational.
 */
#include "toolkit/GxBrepNURBSUVCurve.h"

#include "toolkit/GxNurbsBasis.h"

namespace {
const char* const kClass = "GxBrepNURBSUVCurve";
}

unsigned GxBrepNURBSUVCurve::set(int degree, const GxVec<double>& knots,
                                 const GxVec<GxVec2d>& controlPoints, const GxVec<double>& weights,
                                 double t0, double t1) {
    if (!GxNurbsBasis::checkCurve(kClass, degree, knots.data(), knots.length(),
                                  controlPoints.length(), weights.data(), weights.length(), t0, t1))
        return GxErrorState::passOn();
    // Building the copy first means a failed append leaves this curve's degree, knots, points and
    // domain as they were.
    GxBrepNURBSUVCurve copy;
    if (!copy.m_knots.append(knots) || !copy.m_ctrl.append(controlPoints) ||
        !copy.m_weights.append(weights))
        return GxErrorState::passOn();
    m_degree = degree;
    std::swap(m_knots, copy.m_knots);
    std::swap(m_ctrl, copy.m_ctrl);
    std::swap(m_weights, copy.m_weights);
    m_t0 = t0;
    m_t1 = t1;
    return 1;
}

// weight gives 1 when there are no weights, so a non-rational control point comes back as (u, v,
// 1).
GxVec3d GxBrepNURBSUVCurve::rationalPoint(int i) const {
    const double w = weight(i);
    const GxVec2d& p = m_ctrl[i];
    return {p[0] * w, p[1] * w, w};
}

void GxBrepNURBSUVCurve::evaluate(double t, GxVec2d& uv) const {
    // An empty curve gives (0, 0) instead of reading m_ctrl[0].
    if (m_ctrl.isEmpty()) {
        uv = GxVec2d();
        return;
    }
    // The weights pointer is null for a non-rational curve, and this overload passes no derivative
    // output.
    GxNurbsBasis::evaluateCurve(m_degree, m_knots.data(), m_ctrl.length(), m_ctrl[0].v,
                                isRational() ? m_weights.data() : nullptr, 2, t, uv.v, nullptr);
}

void GxBrepNURBSUVCurve::evaluate(double t, GxVec2d& uv, GxVec2d& derivative) const {
    if (m_ctrl.isEmpty()) {
        uv = derivative = GxVec2d();
        return;
    }
    GxNurbsBasis::evaluateCurve(m_degree, m_knots.data(), m_ctrl.length(), m_ctrl[0].v,
                                isRational() ? m_weights.data() : nullptr, 2, t, uv.v,
                                derivative.v);
}
