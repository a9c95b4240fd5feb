#pragma once
// GxBrepNURBSUVCurve: a non-uniform rational B-spline curve in a face's parameter space, the
// form of every coedge trim the B-rep services hand out. Same data and rules as
// GxBrepNURBSXYZCurve with two-dimensional control points (u, v); rationalPoint(i) is
// (w u, w v, w).
// @sa GxBrepUVCurve, GxBrepNURBSXYZCurve, GxNurbsBasis
#include "toolkit/GxBrepUVCurve.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec3.h"

class GxBrepNURBSUVCurve : public GxTypeDef<GxBrepNURBSUVCurve, GxBrepUVCurve> {
public:
    static constexpr const char* kTypeName = "GxBrepNURBSUVCurve";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B05}";
    static constexpr bool kHasFactory = true;

    GxBrepNURBSUVCurve() = default;
    GxBrepNURBSUVCurve(const GxBrepNURBSUVCurve& o) = default;

    unsigned set(int degree, const GxVec<double>& knots, const GxVec<GxVec2d>& controlPoints,
                 const GxVec<double>& weights, double t0, double t1);

    int degree() const { return m_degree; }
    int numKnots() const { return m_knots.length(); }
    const double* knots() const { return m_knots.data(); }
    int numControlPoints() const { return m_ctrl.length(); }
    const GxVec2d& controlPoint(int i) const { return m_ctrl[i]; }
    bool isRational() const { return !m_weights.isEmpty(); }
    double weight(int i) const { return m_weights.isEmpty() ? 1.0 : m_weights[i]; }
    GxVec3d rationalPoint(int i) const;

    void domain(double& t0, double& t1) const override {
        t0 = m_t0;
        t1 = m_t1;
    }
    void evaluate(double t, GxVec2d& uv) const override;
    void evaluate(double t, GxVec2d& uv, GxVec2d& derivative) const override;

private:
    int m_degree = 0;
    GxVec<double> m_knots;
    GxVec<GxVec2d> m_ctrl;
    GxVec<double> m_weights;
    double m_t0 = 0.0, m_t1 = 0.0;
};
