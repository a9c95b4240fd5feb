#pragma once
// GxSphere3f: a sphere given by centre and radius (radius < 0: empty).
#include "toolkit/GxBox3f.h"

struct GxSphere3f {
    GxVec3f center;
    float radius = -1.0f;

    GxSphere3f() = default;
    GxSphere3f(const GxVec3f& c, float r) : center(c), radius(r) {}
    // The sphere through the corners of a box.
    explicit GxSphere3f(const GxBox3f& b)
        : center(b.center()), radius(b.isValid() ? 0.5f * b.diagonal() : -1.0f) {}

    bool isValid() const { return radius >= 0.0f; }
    bool contains(const GxVec3f& p) const {
        return isValid() && (p - center).length2() <= radius * radius;
    }
};
