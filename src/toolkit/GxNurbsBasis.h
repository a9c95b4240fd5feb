#pragma once
// GxNurbsBasis: B-spline basis functions and rational evaluation, shared by the NURBS curves
// and surfaces of the B-rep services.
//
// A knot vector of a degree-p B-spline with n control points holds n + p + 1
// non-decreasing knots (multiplicities written out). findSpan gives the span index k with
// knots[k] <= t < knots[k+1] (t at the end of the domain falls in the last non-empty
// span); basis fills the p + 1 non-zero basis values N(k-p..k) at t and, when asked, their
// first derivatives (Cox-de Boor recursion, no allocation).
//
// evaluateCurve works on any dimension: control points are `dim` doubles each, weights may
// be null (a non-rational curve); it gives the point and, when asked, the first derivative.
// Parameters outside the knot range are clamped to it.
// @sa GxBrepNURBSXYZCurve, GxBrepNURBSUVCurve, GxBrepNURBSSurface
class GxNurbsBasis {
public:
    // The largest degree the evaluators accept.
    static constexpr int kMaxDegree = 25;

    // True when the knots fit the degree and control point count and never decrease.
    static bool validKnots(int degree, const double* knots, int numKnots, int numCtrl);
    // The checks of a definition, failing with code 1 in the name of `className`'s "set":
    // weights (none, or one positive weight per control point), and for a curve also the
    // knots and a domain [t0, t1] inside the knot range.
    static unsigned checkWeights(const char* className, const double* weights, int numWeights,
                                 int numCtrl);
    static unsigned checkCurve(const char* className, int degree, const double* knots, int numKnots,
                               int numCtrl, const double* weights, int numWeights, double t0,
                               double t1);
    static int findSpan(int degree, const double* knots, int numCtrl, double t);
    // N[0..degree] (and dN when non-null) at t for span k.
    static void basis(int k, double t, int degree, const double* knots, double* N, double* dN);

    // point[0..dim) (and deriv[0..dim) when non-null) at t. dim is at most 3.
    static void evaluateCurve(int degree, const double* knots, int numCtrl, const double* ctrl,
                              const double* weights, int dim, double t, double* point,
                              double* deriv);
};
