#pragma once
// GxBrepNURBSXYZCurve: a non-uniform rational B-spline curve in model space, the form in
// which the B-rep services hand out every edge curve (lines, circles, ellipses and free-form
// curves alike, converted exactly).
//
// Data: the degree p, the knot vector (n + p + 1 non-decreasing knots, multiplicities written
// out), n control points and, for a rational curve, n positive weights, and the domain
// [t0, t1] inside the knot range that the edge uses. controlPoint(i) is the point itself;
// rationalPoint(i) is the weighted (homogeneous) form (w x, w y, w z, w), whose first three
// values divided by the fourth give the point again. evaluate() uses de Boor's basis
// functions and the rational quotient; it allocates nothing.
//
// @warning set() checks the data (code 1 on a mismatch) and keeps the curve unchanged when
// the data is bad, so a curve in use is always evaluable.
// @sa GxBrepXYZCurve, GxNurbsBasis, GxBrepNURBSUVCurve
#include "toolkit/GxBrepXYZCurve.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec4.h"

class GxBrepNURBSXYZCurve : public GxTypeDef<GxBrepNURBSXYZCurve, GxBrepXYZCurve> {
public:
    static constexpr const char* kTypeName = "GxBrepNURBSXYZCurve";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B04}";
    static constexpr bool kHasFactory = true;

    GxBrepNURBSXYZCurve() = default;
    GxBrepNURBSXYZCurve(const GxBrepNURBSXYZCurve& o) = default;

    // Replaces the curve. weights empty: non-rational. The domain must lie in the knot range
    // (t0 < t1, or t0 == t1 for a curve reduced to a point).
    unsigned set(int degree, const GxVec<double>& knots, const GxVec<GxVec3d>& controlPoints,
                 const GxVec<double>& weights, double t0, double t1);

    int degree() const { return m_degree; }
    int numKnots() const { return m_knots.length(); }
    const double* knots() const { return m_knots.data(); }
    int numControlPoints() const { return m_ctrl.length(); }
    const GxVec3d& controlPoint(int i) const { return m_ctrl[i]; }
    bool isRational() const { return !m_weights.isEmpty(); }
    double weight(int i) const { return m_weights.isEmpty() ? 1.0 : m_weights[i]; }
    GxVec4d rationalPoint(int i) const;

    void domain(double& t0, double& t1) const override {
        t0 = m_t0;
        t1 = m_t1;
    }
    void evaluate(double t, GxVec3d& point) const override;
    void evaluate(double t, GxVec3d& point, GxVec3d& derivative) const override;

private:
    int m_degree = 0;
    GxVec<double> m_knots;
    GxVec<GxVec3d> m_ctrl;
    GxVec<double> m_weights;
    double m_t0 = 0.0, m_t1 = 0.0;
};
