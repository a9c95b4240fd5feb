/*
 * Resolves tessellation tolerances; a zero setting falls back to 20 degrees angular or 0.005 of
 * the size chordal.
 */
#include "toolkit/GxBrepTessParams.h"

#include <cmath>

namespace {
constexpr double kDefaultAngular = 20.0 * 3.14159265358979323846 / 180.0;
constexpr double kDefaultChordalFraction = 0.005;
}  // namespace

double GxBrepTessParams::effectiveAngular() const {
    const double a = std::fabs(static_cast<double>(m_v[0]));
    return a > 0.0 ? a : kDefaultAngular;
}

double GxBrepTessParams::effectiveChordal(double size) const {
    const double c = std::fabs(static_cast<double>(m_v[1]));
    // Example: c = 0.01 with size 200 gives 2 when relative, 0.01 otherwise.
    if (c > 0.0) return relative() ? c * size : c;
    return kDefaultChordalFraction * size;
}
