/*
 * Three-component value type for vector arithmetic on positions, normals and colours. It has
 * component-wise operators, dot and cross products, lengths, a finiteness test and normalisation.
 * Every operation works per component or through dot(), so float and double versions behave alike.
 */
#pragma once
// GxVec3<T>: a 3-component vector (positions, directions, normals, RGB colours).
#include <cmath>

template <class T>
struct GxVec3 {
    // A default-constructed vector is (0, 0, 0).
    T v[3] = {T(0), T(0), T(0)};

    constexpr GxVec3() = default;
    constexpr GxVec3(T x, T y, T z) : v{x, y, z} {}
    // Converts between element types by casting each component. It is explicit, so a double vector
    // never silently becomes a float one.
    template <class U>
    explicit constexpr GxVec3(const GxVec3<U>& o) : v{T(o.v[0]), T(o.v[1]), T(o.v[2])} {}
    explicit GxVec3(const T* p) : v{p[0], p[1], p[2]} {}

    T& operator[](int i) { return v[i]; }
    constexpr const T& operator[](int i) const { return v[i]; }
    T x() const { return v[0]; }
    T y() const { return v[1]; }
    T z() const { return v[2]; }
    void set(T x, T y, T z) {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }

    GxVec3 operator+(const GxVec3& o) const {
        return {v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2]};
    }
    GxVec3 operator-(const GxVec3& o) const {
        return {v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2]};
    }
    GxVec3 operator-() const { return {-v[0], -v[1], -v[2]}; }
    GxVec3 operator*(T s) const { return {v[0] * s, v[1] * s, v[2] * s}; }
    GxVec3 operator/(T s) const { return {v[0] / s, v[1] / s, v[2] / s}; }
    GxVec3& operator+=(const GxVec3& o) {
        v[0] += o.v[0];
        v[1] += o.v[1];
        v[2] += o.v[2];
        return *this;
    }
    GxVec3& operator-=(const GxVec3& o) {
        v[0] -= o.v[0];
        v[1] -= o.v[1];
        v[2] -= o.v[2];
        return *this;
    }
    GxVec3& operator*=(T s) {
        v[0] *= s;
        v[1] *= s;
        v[2] *= s;
        return *this;
    }
    bool operator==(const GxVec3& o) const {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2];
    }
    bool operator!=(const GxVec3& o) const { return !(*this == o); }

    T dot(const GxVec3& o) const { return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2]; }
    // Right-handed cross product: (1,0,0) cross (0,1,0) gives (0,0,1).
    GxVec3 cross(const GxVec3& o) const {
        return {v[1] * o.v[2] - v[2] * o.v[1], v[2] * o.v[0] - v[0] * o.v[2],
                v[0] * o.v[1] - v[1] * o.v[0]};
    }
    // The squared length avoids the square root, so it suits comparing distances.
    T length2() const { return dot(*this); }
    // No coordinate is NaN or infinite.
    bool isFinite() const {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    }
    T length() const { return std::sqrt(length2()); }
    // Scales to unit length; a zero vector stays zero. Returns the former length.
    T normalize() {
        const T len = length();
        // The guard keeps a zero vector from dividing by zero. A NaN length also fails the test,
        // so the vector is left as it was. For example, (3,0,4) becomes (0.6,0,0.8) and 5 is
        // returned.
        if (len > T(0)) *this *= T(1) / len;
        return len;
    }
    GxVec3 normalized() const {
        GxVec3 r(*this);
        r.normalize();
        return r;
    }
};

// Lets the scalar come first. T is deduced from both arguments, so the scalar's type must match
// the vector's element type exactly.
template <class T>
GxVec3<T> operator*(T s, const GxVec3<T>& a) {
    return a * s;
}

using GxVec3f = GxVec3<float>;
using GxVec3d = GxVec3<double>;
