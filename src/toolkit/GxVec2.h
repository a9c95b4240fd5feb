/*
 * Two-component value type with component access, addition, subtraction, scaling, comparison, dot
 * product and Euclidean length.
 */
#pragma once
// GxVec2<T>: a 2-component vector (texture coordinates, image positions).
#include <cmath>

template <class T>
struct GxVec2 {
    // A default-constructed vector is (0, 0).
    T v[2] = {T(0), T(0)};

    constexpr GxVec2() = default;
    constexpr GxVec2(T x, T y) : v{x, y} {}
    // Reads exactly two elements, so p must point to at least two values.
    explicit GxVec2(const T* p) : v{p[0], p[1]} {}

    T& operator[](int i) { return v[i]; }
    constexpr const T& operator[](int i) const { return v[i]; }
    T x() const { return v[0]; }
    T y() const { return v[1]; }

    GxVec2 operator+(const GxVec2& o) const { return {v[0] + o.v[0], v[1] + o.v[1]}; }
    GxVec2 operator-(const GxVec2& o) const { return {v[0] - o.v[0], v[1] - o.v[1]}; }
    GxVec2 operator*(T s) const { return {v[0] * s, v[1] * s}; }
    // Compares exactly, with no tolerance, so a NaN component makes vectors unequal.
    bool operator==(const GxVec2& o) const { return v[0] == o.v[0] && v[1] == o.v[1]; }
    bool operator!=(const GxVec2& o) const { return !(*this == o); }
    T dot(const GxVec2& o) const { return v[0] * o.v[0] + v[1] * o.v[1]; }
    T length() const { return std::sqrt(dot(*this)); }
};

using GxVec2f = GxVec2<float>;
using GxVec2d = GxVec2<double>;
