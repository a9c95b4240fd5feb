#pragma once
// GxTriGeom: the elementary tests between a triangle and a ray, a point, a box or another
// triangle, shared by the bounding hierarchy and whoever needs one test on its own.
//
// rayTriangle is the Moller-Trumbore test (edges and corners count as inside, `slack`
// widens the barycentric bounds so that a ray through a shared edge cannot slip between
// the two triangles). closestPoint follows the Voronoi regions of the triangle and falls
// back to its edges when the triangle has no area. triangleBoxOverlap is the separating
// axis test with the 13 axes of a box and a triangle (touching counts as overlap).
//
// triangleTriangleOverlap decides by signs of 3x3 determinants (orientation predicates)
// evaluated in double, without constructing the intersection: two triangles that are not
// coplanar meet exactly when an edge of one meets the other, and a segment meets a
// triangle when it reaches both sides of the triangle's plane and the line through it
// passes the triangle's three edges on the same side. Coplanar triangles are tested in
// the plane. Touching counts as overlap.
//
// flatWithin is the one flatness rule of the mesh code: a triangle is flat within eps when
// its smallest height (twice its area over its longest side) is not above eps. The area
// alone cannot be held against eps (a length), or every triangle of a model in small units
// would count as flat.
//
// @warning A zero-area triangle is tested as its edges against a triangle with area; two
// zero-area triangles are never reported to overlap.
//
// @sa GxBBHier
#include <algorithm>

#include "toolkit/GxBox3f.h"
#include "toolkit/GxVec3.h"

class GxTriGeom {
public:
    // Whether the ray o + t d meets triangle (a, b, c) at a parameter in [tMin, tMax]; `t`
    // receives the parameter. A ray in the triangle's plane never hits.
    static bool rayTriangle(const GxVec3f& o, const GxVec3f& d, const GxVec3f& a, const GxVec3f& b,
                            const GxVec3f& c, float tMin, float tMax, float slack, float& t);

    // The point of triangle (a, b, c) nearest to p.
    static GxVec3f closestPoint(const GxVec3f& p, const GxVec3f& a, const GxVec3f& b,
                                const GxVec3f& c);
    // The point of segment (a, b) nearest to p.
    static GxVec3f closestPointOnSegment(const GxVec3f& p, const GxVec3f& a, const GxVec3f& b);

    static bool triangleBoxOverlap(const GxVec3f& a, const GxVec3f& b, const GxVec3f& c,
                                   const GxBox3f& box);

    static bool triangleTriangleOverlap(const GxVec3f& a0, const GxVec3f& a1, const GxVec3f& a2,
                                        const GxVec3f& b0, const GxVec3f& b1, const GxVec3f& b2);

    // Whether the triangle with sides d0 and d1 from one corner, and n = d0 x d1, is flat
    // within eps (its smallest height |n| / longest side is not above eps). Compared
    // squared; a NaN in the input counts as flat.
    template <class T>
    static bool flatWithin(const GxVec3<T>& n, const GxVec3<T>& d0, const GxVec3<T>& d1, T eps) {
        const T longest2 = std::max({d0.length2(), d1.length2(), (d1 - d0).length2()});
        return !(n.length2() > eps * eps * longest2);
    }
};
