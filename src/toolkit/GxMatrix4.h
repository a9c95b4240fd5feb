/*
 * Stores sixteen elements in row-major order and builds every factory matrix by editing an
 * identity. Products, point and vector transforms and the transpose work directly on that layout.
 * Determinant and inverse share one double-precision cofactor expansion; invert adds a test scaled
 * to the size of the rows, so a matrix that is merely small in magnitude is not taken for a
 * singular one.
 */
#pragma once
// GxMatrix4<T>: a 4x4 matrix acting on row vectors, p' = p * M.
//
// Element (r, c) is at index 4r + c; the translation sits in row 3. A product A * B
// applies A first, then B. invert() reports a singular matrix instead of producing one.
#include <cmath>
#include <limits>

#include "toolkit/GxVec3.h"
#include "toolkit/GxVec4.h"

template <class T>
class GxMatrix4 {
public:
    // Identity rather than zeros; translation, scaling and rotation rely on this and set only the
    // elements they need.
    GxMatrix4() { makeIdentity(); }
    // Reads 16 values in row-major order, so m16[12..14] become the translation.
    explicit GxMatrix4(const T* m16) {
        for (int i = 0; i < 16; ++i) m[i] = m16[i];
    }
    template <class U>
    explicit GxMatrix4(const GxMatrix4<U>& o) {
        // Element-wise cast, so converting a double matrix to float rounds each entry.
        for (int i = 0; i < 16; ++i) m[i] = T(o.data()[i]);
    }

    static GxMatrix4 identity() { return GxMatrix4(); }
    static GxMatrix4 translation(T x, T y, T z) {
        GxMatrix4 r;
        // Example: translation(10,0,0) moves the point (1,2,3) to (11,2,3) under transformPoint.
        r(3, 0) = x;
        r(3, 1) = y;
        r(3, 2) = z;
        return r;
    }
    static GxMatrix4 scaling(T x, T y, T z) {
        GxMatrix4 r;
        r(0, 0) = x;
        r(1, 1) = y;
        r(2, 2) = z;
        return r;
    }
    // Rotation by `radians` about `axis` (right-handed, counter-clockwise seen from +axis).
    static GxMatrix4 rotation(const GxVec3<T>& axis, T radians) {
        // The axis is normalized, so its length does not matter.
        GxVec3<T> a = axis.normalized();
        const T c = std::cos(radians), s = std::sin(radians), t = T(1) - c;
        const T x = a[0], y = a[1], z = a[2];
        GxMatrix4 r;
        // Row-vector form: the transpose of the usual column-vector rotation.
        r(0, 0) = t * x * x + c;
        // Example: about the z axis by pi/2 (c=0, s=1), r(0,1)=1 and r(1,0)=-1, so the row (1,0,0)
        // maps to (0,1,0): x turns towards y.
        r(0, 1) = t * x * y + s * z;
        r(0, 2) = t * x * z - s * y;
        r(1, 0) = t * x * y - s * z;
        r(1, 1) = t * y * y + c;
        r(1, 2) = t * y * z + s * x;
        r(2, 0) = t * x * z + s * y;
        r(2, 1) = t * y * z - s * x;
        r(2, 2) = t * z * z + c;
        return r;
    }

    void makeIdentity() {
        // Indices 0, 5, 10 and 15 (i % 5 == 0) are the diagonal.
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? T(1) : T(0);
    }
    bool isIdentity() const {
        // Exact comparison; a product that is only close to identity returns false.
        for (int i = 0; i < 16; ++i)
            if (m[i] != ((i % 5 == 0) ? T(1) : T(0))) return false;
        return true;
    }
    // No element is NaN or infinite.
    bool isFinite() const {
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite(m[i])) return false;
        return true;
    }

    // Example: (3,0) is index 12, the x translation.
    T& operator()(int r, int c) { return m[4 * r + c]; }
    const T& operator()(int r, int c) const { return m[4 * r + c]; }
    T* data() { return m; }
    const T* data() const { return m; }

    GxMatrix4 operator*(const GxMatrix4& b) const {
        GxMatrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                T s = 0;
                // Row i of this times column j of b, so p * (A * B) equals (p * A) * B. Example:
                // translation(1,0,0) * scaling(2,2,2) sends the origin to (2,0,0).
                for (int k = 0; k < 4; ++k) s += (*this)(i, k) * b(k, j);
                r(i, j) = s;
            }
        return r;
    }
    // b is applied after the transform already held.
    GxMatrix4& operator*=(const GxMatrix4& b) { return *this = *this * b; }
    bool operator==(const GxMatrix4& o) const {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i]) return false;
        return true;
    }
    bool operator!=(const GxMatrix4& o) const { return !(*this == o); }

    GxMatrix4 transposed() const {
        GxMatrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r(i, j) = (*this)(j, i);
        return r;
    }

    // A point (w = 1), with the projective divide when the last column is not (0,0,0,1).
    GxVec3<T> transformPoint(const GxVec3<T>& p) const {
        T out[4];
        for (int c = 0; c < 4; ++c)
            out[c] =
                p[0] * (*this)(0, c) + p[1] * (*this)(1, c) + p[2] * (*this)(2, c) + (*this)(3, c);
        // Divides only when w is neither 1 nor 0; w = 0 returns the undivided components. Example:
        // w = 2 halves x, y and z.
        if (out[3] != T(1) && out[3] != T(0))
            return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
        return {out[0], out[1], out[2]};
    }
    // A direction (w = 0): no translation.
    GxVec3<T> transformVector(const GxVec3<T>& d) const {
        GxVec3<T> r;
        for (int c = 0; c < 3; ++c)
            r[c] = d[0] * (*this)(0, c) + d[1] * (*this)(1, c) + d[2] * (*this)(2, c);
        return r;
    }
    GxVec4<T> transform(const GxVec4<T>& p) const {
        GxVec4<T> r;
        // All four components pass through, with no divide.
        for (int c = 0; c < 4; ++c)
            r[c] = p[0] * (*this)(0, c) + p[1] * (*this)(1, c) + p[2] * (*this)(2, c) +
                   p[3] * (*this)(3, c);
        return r;
    }

    T determinant() const {
        double adj[16], det;
        // Computes the full adjugate only to get the determinant, which is then rounded to T.
        cofactorInverse(adj, det);
        return T(det);
    }
    // Sets `out` to the inverse and returns true. Returns false and leaves `out` alone when
    // the matrix is singular: its determinant, with every row first scaled to a largest
    // entry of 1, is within a few rounding errors of zero (or not finite).
    bool invert(GxMatrix4& out) const {
        double adj[16], det;
        cofactorInverse(adj, det);
        double rowScale = 1;
        // rowScale is the product of the row maxima. For scaling(0.001,0.001,0.001), rows peak at
        // 0.001, 0.001, 0.001 and 1, giving 1e-9, which equals the determinant, so the matrix
        // inverts even though its determinant is tiny.
        for (int r = 0; r < 4; ++r) {
            double rowMax = 0;
            for (int c = 0; c < 4; ++c)
                rowMax = std::fmax(rowMax, std::fabs(double((*this)(r, c))));
            // A row of zeros means the matrix is singular.
            if (rowMax == 0.0) return false;
            rowScale *= rowMax;
        }
        // Overflow in the scale product or the determinant also counts as singular.
        if (!std::isfinite(det) || !std::isfinite(rowScale)) return false;
        // For float, epsilon is about 1.2e-7, so the threshold is about 9.5e-7 times rowScale.
        if (std::fabs(det) <= rowScale * 8.0 * double(std::numeric_limits<T>::epsilon()))
            return false;
        const double invDet = 1.0 / det;
        // out is written only after every test has passed.
        for (int i = 0; i < 16; ++i) out.m[i] = T(adj[i] * invDet);
        return true;
    }

private:
    // Adjugate (unscaled inverse) and determinant, in double precision so that float
    // matrices with a wide range of scales invert accurately.
    void cofactorInverse(double (&o)[16], double& det) const {
        double a[16];
        // Widened before any product is formed, so the cofactor sums are done in double.
        for (int i = 0; i < 16; ++i) a[i] = m[i];
        // o uses the same 4r+c layout and holds the adjugate (transposed cofactors). Each entry is
        // a 3x3 minor with its sign.
        o[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
               a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        o[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
               a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        o[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
               a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        o[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
                a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        o[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
               a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        o[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
               a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        o[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
               a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        o[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
                a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        o[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
               a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        o[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
               a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        o[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
                a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        o[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
                a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        o[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
               a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        o[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
               a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        o[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
                a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        o[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
                a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        // Expansion along row 0: because o is transposed, o[0], o[4], o[8] and o[12] are the
        // cofactors of a[0] to a[3].
        det = a[0] * o[0] + a[1] * o[4] + a[2] * o[8] + a[3] * o[12];
    }

    T m[16];
};

using GxMatrix4f = GxMatrix4<float>;
using GxMatrix4d = GxMatrix4<double>;
