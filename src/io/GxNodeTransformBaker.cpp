#include "io/GxNodeTransformBaker.h"

#include <algorithm>
#include <cmath>

namespace {

using Mat3 = double[3][3];

bool isAffine(const GxMatrix4d& m) {
    return m(0, 3) == 0.0 && m(1, 3) == 0.0 && m(2, 3) == 0.0 && m(3, 3) == 1.0;
}

double determinant3(const Mat3& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The inverse transpose of a matrix with a non-zero determinant.
void inverseTranspose3(const Mat3& a, Mat3& out) {
    const double invDet = 1.0 / determinant3(a);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            out[r][c] =
                (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) * invDet;  // the cofactor of (r, c)
        }
}

// The rotation closest to `a` (the orthogonal factor of its polar decomposition), by the
// averaging iteration R <- (R + R^-T) / 2, which converges fast from a matrix that is
// nearly orthogonal already. `a` has a positive determinant.
void closestRotation(Mat3& a) {
    for (int iteration = 0; iteration < 50; ++iteration) {
        Mat3 it;
        inverseTranspose3(a, it);
        double change = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const double next = 0.5 * (a[r][c] + it[r][c]);
                change = std::max(change, std::fabs(next - a[r][c]));
                a[r][c] = next;
            }
        if (change <= 1e-15) break;
    }
}

double rowLength(const GxMatrix4d& m, int r) {
    return std::sqrt(m(r, 0) * m(r, 0) + m(r, 1) * m(r, 1) + m(r, 2) * m(r, 2));
}

double largestScale(const GxMatrix4d& m) {
    return std::max({rowLength(m, 0), rowLength(m, 1), rowLength(m, 2)});
}

// Below this ratio of volume to the product of the axis lengths the axes are taken as
// collapsed: no rotation fits them.
constexpr double kCollapsedVolume = 1e-9;
// Files and their readers hold a node's scale in single precision and square it to take
// the transform apart again: an axis scale outside this range underflows or overflows
// there, so such a node writes no scale and the geometry takes the whole transform.
constexpr double kSmallestFileScale = 1e-18, kLargestFileScale = 1e18;

bool fileCanHold(const double scale[3]) {
    for (int r = 0; r < 3; ++r)
        if (!(scale[r] >= kSmallestFileScale && scale[r] <= kLargestFileScale)) return false;
    return true;
}

}  // namespace

GxMatrix4d GxNodeTransformBaker::nearestTrs(const GxMatrix4d& m) {
    GxMatrix4d trs;
    if (!isAffine(m)) return trs;
    trs(3, 0) = m(3, 0);
    trs(3, 1) = m(3, 1);
    trs(3, 2) = m(3, 2);
    // Our matrices act on row vectors: row i of the linear part is axis i's image, its
    // length that axis's scale.
    Mat3 a;
    double scale[3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) a[r][c] = m(r, c);
        scale[r] = rowLength(m, r);
    }
    const double det = determinant3(a);
    const double volume = scale[0] * scale[1] * scale[2];
    if (!(volume > 0.0) || std::fabs(det) <= kCollapsedVolume * volume) return trs;
    if (!fileCanHold(scale)) {
        // A mirror stays on the node (as it does where the node takes all), so that baking
        // the rest keeps the triangles' winding.
        if (det < 0.0) trs(0, 0) = -1.0;
        return trs;
    }
    // A mirror: every scale turns negative, which leaves a proper rotation.
    const double sign = det < 0.0 ? -1.0 : 1.0;
    for (int r = 0; r < 3; ++r) {
        scale[r] *= sign;
        for (int c = 0; c < 3; ++c) a[r][c] /= scale[r];
    }
    closestRotation(a);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) trs(r, c) = scale[r] * a[r][c];
    return trs;
}

bool GxNodeTransformBaker::closeEnough(const GxMatrix4d& m, const GxMatrix4d& written,
                                       double tolerance) {
    if (!isAffine(m) || !isAffine(written)) return m == written;
    double linear = 0, translation = 0, length2 = 0;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) linear = std::max(linear, std::fabs(m(r, c) - written(r, c)));
        translation = std::max(translation, std::fabs(m(3, c) - written(3, c)));
        length2 += m(3, c) * m(3, c);
    }
    const double scale = largestScale(m);
    return linear <= tolerance * scale &&
           translation <= tolerance * std::max(scale, std::sqrt(length2));
}

GxMatrix4d GxNodeTransformBaker::afterExport(const GxMatrix4d& trs) const {
    bool nearIdentity = true;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            nearIdentity = nearIdentity && std::fabs(trs(r, c) - (r == c ? 1.0 : 0.0)) <=
                                               m_exporter.identityEpsilon;
    if (nearIdentity) return GxMatrix4d();
    GxMatrix4d out = trs;
    bool dropped = m_exporter.droppedTranslationEpsilon >= 0.0;
    for (int c = 0; c < 3; ++c)
        dropped = dropped && std::fabs(trs(3, c) - m_exporter.droppedTranslation) <=
                                 m_exporter.droppedTranslationEpsilon;
    if (dropped) out(3, 0) = out(3, 1) = out(3, 2) = 0.0;
    return out;
}

GxNodeTransformBaker::Split GxNodeTransformBaker::keepAll(const GxMatrix4d& local,
                                                          const GxMatrix4d& inherited) {
    Split s;
    s.residual = local * inherited;
    s.finite = s.residual.isFinite();
    s.bakes = !s.residual.isIdentity();
    return s;
}

GxNodeTransformBaker::Split GxNodeTransformBaker::split(const GxMatrix4d& local,
                                                        const GxMatrix4d& inherited) const {
    Split s;
    const GxMatrix4d m = local * inherited;
    if (!m.isFinite()) {
        s.finite = false;
        return s;
    }
    const GxMatrix4d written = afterExport(nearestTrs(m));
    if (closeEnough(m, written, m_tolerance)) {
        s.written = written;
        return s;
    }
    GxMatrix4d inverse;
    if (written.invert(inverse)) {
        s.written = written;
        s.residual = m * inverse;
    } else {  // scales too far apart for the inverse: the geometry takes all of it
        s.residual = m;
    }
    s.bakes = !s.residual.isIdentity();
    return s;
}
