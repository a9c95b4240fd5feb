/*
 * Stores and evaluates a NURBS edge curve in model space. Validation, the scratch-copy-then-swap
 * update and evaluation follow the same path as the trim curve. Here the control points have three
 * coordinates and evaluateCurve runs with dimension 3.
 */
#include "toolkit/GxBrepNURBSXYZCurve.h"

#include "toolkit/GxNurbsBasis.h"

namespace {
const char* const kClass = "GxBrepNURBSXYZCurve";
}

unsigned GxBrepNURBSXYZCurve::set(int degree, const GxVec<double>& knots,
                                  const GxVec<GxVec3d>& controlPoints, const GxVec<double>& weights,
                                  double t0, double t1) {
    if (!GxNurbsBasis::checkCurve(kClass, degree, knots.data(), knots.length(),
                                  controlPoints.length(), weights.data(), weights.length(), t0, t1))
        return GxErrorState::passOn();
    // The copy absorbs any failed append, so a rejected update never leaves this curve half
    // replaced.
    GxBrepNURBSXYZCurve copy;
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

// Example: point (1, 2, 3) with weight 2 gives (2, 4, 6, 2); without weights it gives (1, 2, 3,
// 1).
GxVec4d GxBrepNURBSXYZCurve::rationalPoint(int i) const {
    const double w = weight(i);
    const GxVec3d& p = m_ctrl[i];
    return {p[0] * w, p[1] * w, p[2] * w, w};
}

void GxBrepNURBSXYZCurve::evaluate(double t, GxVec3d& point) const {
    // An empty curve yields the origin and never indexes m_ctrl.
    if (m_ctrl.isEmpty()) {
        point = GxVec3d();
        return;
    }
    GxNurbsBasis::evaluateCurve(m_degree, m_knots.data(), m_ctrl.length(), m_ctrl[0].v,
                                isRational() ? m_weights.data() : nullptr, 3, t, point.v, nullptr);
}

void GxBrepNURBSXYZCurve::evaluate(double t, GxVec3d& point, GxVec3d& derivative) const {
    if (m_ctrl.isEmpty()) {
        point = derivative = GxVec3d();
        return;
    }
    // Same call as the point-only overload, with derivative.v added to receive the first
    // derivative at t.
    GxNurbsBasis::evaluateCurve(m_degree, m_knots.data(), m_ctrl.length(), m_ctrl[0].v,
                                isRational() ? m_weights.data() : nullptr, 3, t, point.v,
                                derivative.v);
}
