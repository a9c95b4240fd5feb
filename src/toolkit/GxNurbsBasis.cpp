/*
 * Validates NURBS definitions and evaluates B-spline curves without allocating. evaluateCurve
 * clamps t into the domain, findSpan locates the knot span, basis fills the degree + 1 non-zero
 * basis values and optionally their derivatives, and the curve point is their weighted sum divided
 * by the summed weights. The derivative follows from the quotient rule on the same sums, so point
 * and derivative come from one pass.
 */
#include "toolkit/GxNurbsBasis.h"

#include <algorithm>

#include "toolkit/GxErrorState.h"

bool GxNurbsBasis::validKnots(int degree, const double* knots, int numKnots, int numCtrl) {
    // Degree 2 with 4 control points needs 7 knots and at least 3 control points.
    if (degree < 1 || degree > kMaxDegree || numCtrl < degree + 1) return false;
    if (numKnots != numCtrl + degree + 1 || !knots) return false;
    for (int i = 0; i + 1 < numKnots; ++i)
        if (!(knots[i] <= knots[i + 1])) return false;
    // The domain runs from knots[degree] to knots[numCtrl] and must not be empty; for degree 2
    // with knots 0 0 0 1 2 2 2 it is [0, 2].
    return knots[degree] < knots[numCtrl];
}

unsigned GxNurbsBasis::checkWeights(const char* className, const double* weights, int numWeights,
                                    int numCtrl) {
    // No weights at all means a non-rational curve.
    if (numWeights != 0 && numWeights != numCtrl)
        return GxErrorState::fail(className, "set", "one weight per control point", 1);
    for (int i = 0; i < numWeights; ++i)
        if (!(weights[i] > 0.0)) return GxErrorState::fail(className, "set", "weights > 0", 1);
    return 1;
}

unsigned GxNurbsBasis::checkCurve(const char* className, int degree, const double* knots,
                                  int numKnots, int numCtrl, const double* weights, int numWeights,
                                  double t0, double t1) {
    if (!validKnots(degree, knots, numKnots, numCtrl))
        return GxErrorState::fail(className, "set", "knots fit the degree and control points", 1);
    if (!checkWeights(className, weights, numWeights, numCtrl)) return GxErrorState::passOn();
    // checkWeights has already reported its own error, so it is only passed on; t0 == t1 is
    // allowed.
    if (!(knots[degree] <= t0 && t0 <= t1 && t1 <= knots[numCtrl]))
        return GxErrorState::fail(className, "set", "domain inside the knot range", 1);
    return 1;
}

int GxNurbsBasis::findSpan(int degree, const double* knots, int numCtrl, double t) {
    const int n = numCtrl - 1;
    // At the end of the domain, step back over repeated end knots; knots 0 0 0 1 2 2 2 with 4
    // control points and t = 2 give k = 3, the span [1, 2).
    if (t >= knots[n + 1]) {
        int k = n;  // the last non-empty span
        while (k > degree && knots[k] >= knots[k + 1]) --k;
        return k;
    }
    // At or before the start, step past knots repeated at the start so the span is non-empty.
    if (t <= knots[degree]) {
        int k = degree;
        while (k < n && knots[k + 1] <= knots[degree]) ++k;
        return k;
    }
    // knots[k] <= t < knots[k + 1] by binary search over [degree, n].
    const double* first = knots + degree;
    const double* last = knots + n + 1;
    // upper_bound finds the first knot above t; the one before is the last knot <= t. For t = 1.5
    // in the example it returns knots + 4, giving k = 3.
    const double* it = std::upper_bound(first, last, t);
    return static_cast<int>(it - knots) - 1;
}

void GxNurbsBasis::basis(int k, double t, int degree, const double* knots, double* N, double* dN) {
    // Fixed arrays sized by kMaxDegree keep this allocation-free; degree must not exceed it.
    double left[kMaxDegree + 1], right[kMaxDegree + 1];
    // Basis of degree p - 1 kept for the derivative.
    double lower[kMaxDegree + 1];
    N[0] = 1.0;
    for (int j = 1; j <= degree; ++j) {
        // Before the last degree step, the degree p - 1 values are saved for the derivative
        // formula.
        if (j == degree && dN)
            for (int r = 0; r < degree; ++r) lower[r] = N[r];
        // For degree 1, left[1] = t - knots[k] and right[1] = knots[k+1] - t, giving N[0] =
        // right[1] / (knots[k+1] - knots[k]) and N[1] = left[1] / that same span.
        left[j] = t - knots[k + 1 - j];
        right[j] = knots[k + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double denom = right[r + 1] + left[j - r];
            // A zero span from repeated knots contributes 0 instead of dividing by zero.
            const double temp = denom != 0.0 ? N[r] / denom : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        // Each pass rewrites N[0..j-1] in place and carries the right-hand share in `saved` into
        // the new top entry.
        N[j] = saved;
    }
    if (!dN) return;
    // dN_{i,p} = p (N_{i,p-1} / (u_{i+p} - u_i) - N_{i+1,p-1} / (u_{i+p+1} - u_{i+1})),
    // with lower[r] = N_{k-p+1+r, p-1}.
    const int p = degree;
    for (int r = 0; r <= p; ++r) {
        // For basis i, lower[r - 1] is N_{i,p-1} and lower[r] is N_{i+1,p-1}; at r = 0 and r = p
        // the missing term lies outside the support and is skipped.
        const int i = k - p + r;
        double d = 0.0;
        if (r > 0) {
            const double denom = knots[i + p] - knots[i];
            if (denom != 0.0) d += lower[r - 1] / denom;
        }
        if (r < p) {
            const double denom = knots[i + p + 1] - knots[i + 1];
            if (denom != 0.0) d -= lower[r] / denom;
        }
        dN[r] = p * d;
    }
}

void GxNurbsBasis::evaluateCurve(int degree, const double* knots, int numCtrl, const double* ctrl,
                                 const double* weights, int dim, double t, double* point,
                                 double* deriv) {
    // Parameters outside the domain are evaluated at the nearest end.
    t = std::clamp(t, knots[degree], knots[numCtrl]);
    const int k = findSpan(degree, knots, numCtrl, t);
    double N[kMaxDegree + 1], dN[kMaxDegree + 1];
    basis(k, t, degree, knots, N, deriv ? dN : nullptr);
    // Fixed three-element sums, so dim must be at most 3.
    double A[3] = {0.0, 0.0, 0.0}, dA[3] = {0.0, 0.0, 0.0};
    double w = 0.0, dw = 0.0;
    for (int r = 0; r <= degree; ++r) {
        const int i = k - degree + r;
        const double wi = weights ? weights[i] : 1.0;
        // The offset is computed in long so large index-times-dim products do not overflow int.
        const double* c = ctrl + static_cast<long>(i) * dim;
        for (int d = 0; d < dim; ++d) A[d] += N[r] * wi * c[d];
        // Without weights w is the sum of the basis values, which is 1 inside the domain.
        w += N[r] * wi;
        if (deriv) {
            for (int d = 0; d < dim; ++d) dA[d] += dN[r] * wi * c[d];
            dw += dN[r] * wi;
        }
    }
    for (int d = 0; d < dim; ++d) point[d] = A[d] / w;
    if (deriv)
        for (int d = 0; d < dim; ++d) deriv[d] = (dA[d] - dw * point[d]) / w;
}
