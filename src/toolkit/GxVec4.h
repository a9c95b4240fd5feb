/*
 * Four-component value type with component access, exact comparison and a four-term dot product.
 */
#pragma once
// GxVec4<T>: a 4-component vector (homogeneous points, RGBA colours, planes).

template <class T>
struct GxVec4 {
    // A default-constructed vector is (0, 0, 0, 0).
    T v[4] = {T(0), T(0), T(0), T(0)};

    constexpr GxVec4() = default;
    constexpr GxVec4(T x, T y, T z, T w) : v{x, y, z, w} {}
    explicit GxVec4(const T* p) : v{p[0], p[1], p[2], p[3]} {}

    T& operator[](int i) { return v[i]; }
    constexpr const T& operator[](int i) const { return v[i]; }
    bool operator==(const GxVec4& o) const {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }
    bool operator!=(const GxVec4& o) const { return !(*this == o); }
    // Sums all four products. For a plane (a,b,c,d) and a point (x,y,z,1), this gives ax+by+cz+d.
    T dot(const GxVec4& o) const {
        return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2] + v[3] * o.v[3];
    }
};

using GxVec4f = GxVec4<float>;
using GxVec4d = GxVec4<double>;
