#pragma once
// GxBox3f: an axis-aligned box of float coordinates.
//
// An empty box has minimum (+3.4e38, ...) and maximum (-3.4e38, ...); extending it by a
// point gives the point's box. corner(i) selects maximum x with bit 0 of i, maximum y
// with bit 1 and maximum z with bit 2. transform() gives the box of the eight transformed
// corners.
//
// calculateEpsilon(box, eps) gives the length the toolkit treats as "the same position"
// for geometry inside the box: eps = 1e-6 x (the box diagonal + the largest absolute
// coordinate of the box), so it covers float rounding of coordinates far from the origin
// as well as of the box's own size. An empty box gives eps = 0.
#include "toolkit/GxLimits.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxVec3.h"

class GxBox3f {
public:
    GxBox3f() { makeEmpty(); }
    GxBox3f(const GxVec3f& min, const GxVec3f& max) : m_min(min), m_max(max) {}
    GxBox3f(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
        : m_min(minX, minY, minZ), m_max(maxX, maxY, maxZ) {}

    void makeEmpty();
    // True when minimum <= maximum on every axis (a point box is valid).
    bool isValid() const;
    bool isEmpty() const { return !isValid(); }

    void extendBy(const GxVec3f& p);
    void extendBy(const GxBox3f& b);
    GxBox3f& operator+=(const GxBox3f& b) {
        extendBy(b);
        return *this;
    }
    GxBox3f& operator+=(const GxVec3f& p) {
        extendBy(p);
        return *this;
    }

    void bounds(GxVec3f& min, GxVec3f& max) const {
        min = m_min;
        max = m_max;
    }
    const GxVec3f& min() const { return m_min; }
    const GxVec3f& max() const { return m_max; }
    void setBounds(const GxVec3f& min, const GxVec3f& max) {
        m_min = min;
        m_max = max;
    }
    // The six floats min x, y, z, max x, y, z.
    const float* data() const { return m_min.v; }

    GxVec3f center() const { return (m_min + m_max) * 0.5f; }
    GxVec3f size() const { return isValid() ? m_max - m_min : GxVec3f(); }
    // Length of the diagonal; 0 for an empty box.
    float diagonal() const { return isValid() ? (m_max - m_min).length() : 0.0f; }
    GxVec3f corner(int i) const;

    // Whether the boxes share at least a point (touching boxes intersect).
    bool intersect(const GxBox3f& b) const;
    bool contains(const GxVec3f& p) const;
    // The box of the transformed corners; an empty box stays empty.
    GxBox3f transform(const GxMatrix4f& m) const;

    static unsigned calculateEpsilon(const GxBox3f& box, float& eps);

    bool operator==(const GxBox3f& o) const { return m_min == o.m_min && m_max == o.m_max; }
    bool operator!=(const GxBox3f& o) const { return !(*this == o); }

private:
    GxVec3f m_min;
    GxVec3f m_max;
};
