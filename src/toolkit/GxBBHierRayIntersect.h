#pragma once
// GxBBHierRayIntersect: casts rays against a GxBBHier, either for the nearest hit (picking)
// or for the number of times a ray crosses the surface (inside/outside tests by parity).
//
// The nearest-hit form reports the hit point, the ray parameter, the distance from the ray
// origin and the input index of the triangle. The counting form gathers every hit in the
// parameter range, sorts them along the ray, and counts hits that lie within `tolerance`
// (a distance) of the first hit of a group only once, so a ray through an edge or a corner
// shared by several triangles counts one crossing. With a positive tolerance, triangle
// bounds are also widened by a few rounding errors so that such a ray cannot slip between
// two triangles. It keeps a list of hit parameters between calls: after the first calls it
// allocates nothing.
//
// @warning A ray that only grazes the surface (touching an edge from outside) counts one
// crossing; parity tests should cast several rays.
// @sa GxBBHier, GxBBHierShapeIntersect
#include "toolkit/GxBBHier.h"

class GxBBHierRayIntersect {
public:
    GxBBHierRayIntersect() = default;
    explicit GxBBHierRayIntersect(const GxBBHier* hierarchy) : m_hierarchy(hierarchy) {}

    void setHierarchy(const GxBBHier* hierarchy) { m_hierarchy = hierarchy; }
    const GxBBHier* hierarchy() const { return m_hierarchy; }

    // The nearest hit with a parameter in [tMin, tMax]. Fails (code 1) without a hierarchy.
    unsigned evaluate(const GxRay3f& ray, float tMin, float tMax);
    // The nearest hit and the number of distinct crossings in [tMin, tMax]. Fails without a
    // hierarchy (code 1) or when the hit list cannot grow (code 20).
    unsigned evaluate(const GxRay3f& ray, float tMin, float tMax, float tolerance, int& hitCount);

    // The outcome of the last evaluate.
    bool hasHit() const { return m_hasHit; }
    const GxBBHierRayHit& hit() const { return m_hit; }
    const GxVec3f& hitPoint() const { return m_hit.point; }
    float hitDistance() const { return m_hit.distance; }
    int hitTriangle() const { return m_hit.triangle; }

private:
    bool checkHierarchy(const char* method) const;

    const GxBBHier* m_hierarchy = nullptr;
    GxBBHierRayHit m_hit;
    bool m_hasHit = false;
    GxVec<GxBBHier::RayCrossing> m_crossings;
};
