#pragma once
// GxBrepNURBSSurface: a non-uniform rational B-spline surface, the form of every face
// surface the B-rep services hand out (planes, cylinders, cones, spheres, tori and free-form
// surfaces, converted exactly over the part the face uses).
//
// Data: degrees pu and pv, knot vectors along u (nu + pu + 1 knots) and v (nv + pv + 1), a
// net of nu x nv control points stored row by row along u (index i * nv + j for the i-th
// point along u and the j-th along v), optional weights in the same order, and the
// parameter domain [u0, u1] x [v0, v1] the face uses. controlPoint(i, j) is the point
// itself, rationalPoint(i, j) the weighted form (w x, w y, w z, w).
//
// @warning set() checks the data (code 1 on a mismatch) and keeps the surface unchanged when
// the data is bad.
// @sa GxBrepSurface, GxNurbsBasis, GxBrepFace
#include "toolkit/GxBrepSurface.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec4.h"

class GxBrepNURBSSurface : public GxTypeDef<GxBrepNURBSSurface, GxBrepSurface> {
public:
    static constexpr const char* kTypeName = "GxBrepNURBSSurface";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B06}";
    static constexpr bool kHasFactory = true;

    GxBrepNURBSSurface() = default;
    GxBrepNURBSSurface(const GxBrepNURBSSurface& o) = default;

    // Replaces the surface; controlPoints (and weights, unless empty) hold nu * nv values.
    unsigned set(int uDegree, int vDegree, const GxVec<double>& uKnots, const GxVec<double>& vKnots,
                 int nu, int nv, const GxVec<GxVec3d>& controlPoints, const GxVec<double>& weights,
                 double u0, double u1, double v0, double v1);

    int uDegree() const { return m_uDegree; }
    int vDegree() const { return m_vDegree; }
    int numUKnots() const { return m_uKnots.length(); }
    int numVKnots() const { return m_vKnots.length(); }
    const double* uKnots() const { return m_uKnots.data(); }
    const double* vKnots() const { return m_vKnots.data(); }
    int numUControlPoints() const { return m_nu; }
    int numVControlPoints() const { return m_nv; }
    const GxVec3d& controlPoint(int i, int j) const { return m_ctrl[i * m_nv + j]; }
    bool isRational() const { return !m_weights.isEmpty(); }
    double weight(int i, int j) const {
        return m_weights.isEmpty() ? 1.0 : m_weights[i * m_nv + j];
    }
    GxVec4d rationalPoint(int i, int j) const;

    void domain(double& u0, double& u1, double& v0, double& v1) const override {
        u0 = m_u0;
        u1 = m_u1;
        v0 = m_v0;
        v1 = m_v1;
    }
    void evaluate(double u, double v, GxVec3d& point) const override;
    void evaluate(double u, double v, GxVec3d& point, GxVec3d& du, GxVec3d& dv) const override;

private:
    int m_uDegree = 0, m_vDegree = 0;
    GxVec<double> m_uKnots, m_vKnots;
    int m_nu = 0, m_nv = 0;
    GxVec<GxVec3d> m_ctrl;
    GxVec<double> m_weights;
    double m_u0 = 0.0, m_u1 = 0.0, m_v0 = 0.0, m_v1 = 0.0;
};
