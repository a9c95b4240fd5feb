/*
 * Implements box bounds, overlap, transformation and the toolkit's position tolerance.
 */
#include "toolkit/GxBox3f.h"

#include <algorithm>
#include <cmath>

void GxBox3f::makeEmpty() {
    m_min.set(GxLimits::emptyBoxMin, GxLimits::emptyBoxMin, GxLimits::emptyBoxMin);
    m_max.set(GxLimits::emptyBoxMax, GxLimits::emptyBoxMax, GxLimits::emptyBoxMax);
}

bool GxBox3f::isValid() const {
    return m_min[0] <= m_max[0] && m_min[1] <= m_max[1] && m_min[2] <= m_max[2];
}

void GxBox3f::extendBy(const GxVec3f& p) {
    for (int k = 0; k < 3; ++k) {
        if (p[k] < m_min[k]) m_min[k] = p[k];
        if (p[k] > m_max[k]) m_max[k] = p[k];
    }
}

void GxBox3f::extendBy(const GxBox3f& b) {
    // Extending by an empty box's sentinel corners would stretch this box to ±3.4e38, so invalid
    // boxes are skipped.
    if (!b.isValid()) return;
    extendBy(b.m_min);
    extendBy(b.m_max);
}

GxVec3f GxBox3f::corner(int i) const {
    return {(i & 1) ? m_max[0] : m_min[0], (i & 2) ? m_max[1] : m_min[1],
            (i & 4) ? m_max[2] : m_min[2]};
}

bool GxBox3f::intersect(const GxBox3f& b) const {
    for (int k = 0; k < 3; ++k)
        if (m_min[k] > b.m_max[k] || b.m_min[k] > m_max[k]) return false;
    // Validity is also required, so a box that is inverted on any axis meets nothing.
    return isValid() && b.isValid();
}

bool GxBox3f::contains(const GxVec3f& p) const {
    for (int k = 0; k < 3; ++k)
        if (p[k] < m_min[k] || p[k] > m_max[k]) return false;
    return true;
}

GxBox3f GxBox3f::transform(const GxMatrix4f& m) const {
    GxBox3f out;
    // An empty input gives the default empty box instead of transforming its sentinel corners.
    if (!isValid()) return out;
    for (int i = 0; i < 8; ++i) out.extendBy(m.transformPoint(corner(i)));
    return out;
}

unsigned GxBox3f::calculateEpsilon(const GxBox3f& box, float& eps) {
    if (!box.isValid()) {
        eps = 0.0f;
        return 1;
    }
    float largest = 0.0f;
    for (int k = 0; k < 3; ++k)
        largest = std::max({largest, std::fabs(box.m_min[k]), std::fabs(box.m_max[k])});
    // For the box (-1,-1,-1) to (1,1,1), the diagonal 3.464 plus the largest coordinate 1 gives
    // eps of about 4.46e-6; a non-finite result becomes 0.
    eps = 1.0e-6f * (box.diagonal() + largest);
    if (!std::isfinite(eps)) eps = 0.0f;
    return 1;
}
