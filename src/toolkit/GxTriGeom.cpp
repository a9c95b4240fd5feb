#include "toolkit/GxTriGeom.h"

#include <algorithm>
#include <cmath>

bool GxTriGeom::rayTriangle(const GxVec3f& o, const GxVec3f& d, const GxVec3f& a, const GxVec3f& b,
                            const GxVec3f& c, float tMin, float tMax, float slack, float& t) {
    const GxVec3f e1 = b - a, e2 = c - a;
    const GxVec3f pv = d.cross(e2);
    const float det = e1.dot(pv);
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float invDet = 1.0f / det;
    const GxVec3f tv = o - a;
    const float u = tv.dot(pv) * invDet;
    if (u < -slack || u > 1.0f + slack) return false;
    const GxVec3f qv = tv.cross(e1);
    const float v = d.dot(qv) * invDet;
    if (v < -slack || u + v > 1.0f + slack) return false;
    const float hitT = e2.dot(qv) * invDet;
    if (!(hitT >= tMin && hitT <= tMax)) return false;
    t = hitT;
    return true;
}

GxVec3f GxTriGeom::closestPointOnSegment(const GxVec3f& p, const GxVec3f& a, const GxVec3f& b) {
    const GxVec3f ab = b - a;
    const float len2 = ab.length2();
    if (len2 <= 0.0f) return a;
    const float s = std::clamp((p - a).dot(ab) / len2, 0.0f, 1.0f);
    return a + ab * s;
}

GxVec3f GxTriGeom::closestPoint(const GxVec3f& p, const GxVec3f& a, const GxVec3f& b,
                                const GxVec3f& c) {
    // Voronoi regions of the corners, then the edges, then the face.
    const GxVec3f ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const GxVec3f bp = p - b;
    const float d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const GxVec3f cp = p - c;
    const float d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0.0f && d5 <= d6) return c;

    const float vc = d1 * d4 - d3 * d2;
    const float vb = d5 * d2 - d1 * d6;
    const float va = d3 * d6 - d5 * d4;
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) {
        // No area (or lost to rounding): the nearest of the three edges.
        const GxVec3f q[3] = {closestPointOnSegment(p, a, b), closestPointOnSegment(p, b, c),
                              closestPointOnSegment(p, c, a)};
        int best = 0;
        for (int i = 1; i < 3; ++i)
            if ((q[i] - p).length2() < (q[best] - p).length2()) best = i;
        return q[best];
    }
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    return a + ab * (vb / sum) + ac * (vc / sum);
}

namespace {

// Whether the projections of the triangle onto `axis` and of the box (half sizes h,
// centred at the origin) are disjoint.
bool separatedOnAxis(const GxVec3f& axis, const GxVec3f& v0, const GxVec3f& v1, const GxVec3f& v2,
                     const GxVec3f& h) {
    const float p0 = axis.dot(v0), p1 = axis.dot(v1), p2 = axis.dot(v2);
    const float r =
        h[0] * std::fabs(axis[0]) + h[1] * std::fabs(axis[1]) + h[2] * std::fabs(axis[2]);
    return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
}

}  // namespace

bool GxTriGeom::triangleBoxOverlap(const GxVec3f& a, const GxVec3f& b, const GxVec3f& c,
                                   const GxBox3f& box) {
    if (!box.isValid()) return false;
    const GxVec3f center = box.center();
    const GxVec3f h = (box.max() - box.min()) * 0.5f;
    const GxVec3f v0 = a - center, v1 = b - center, v2 = c - center;
    // The box's own axes: the triangle's box against the box.
    for (int k = 0; k < 3; ++k) {
        if (std::min({v0[k], v1[k], v2[k]}) > h[k] || std::max({v0[k], v1[k], v2[k]}) < -h[k])
            return false;
    }
    const GxVec3f edges[3] = {v1 - v0, v2 - v1, v0 - v2};
    if (separatedOnAxis(edges[0].cross(edges[1]), v0, v1, v2, h)) return false;
    for (const GxVec3f& e : edges) {
        for (int k = 0; k < 3; ++k) {
            GxVec3f unit;
            unit[k] = 1.0f;
            if (separatedOnAxis(unit.cross(e), v0, v1, v2, h)) return false;
        }
    }
    return true;
}

namespace {

using Vec = GxVec3d;

int signOf(double x) { return (x > 0.0) - (x < 0.0); }

// Sign of the volume of tetrahedron (a, b, c, d): which side of plane (a, b, c) d is on.
int orient3d(const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
    return signOf((a - d).dot((b - d).cross(c - d)));
}

struct Point2 {
    double x, y;
};

int orient2d(const Point2& a, const Point2& b, const Point2& c) {
    return signOf((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Whether c, known to be on the line through a and b, lies on the segment.
bool withinSegment(const Point2& a, const Point2& b, const Point2& c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
}

bool segmentsMeet2d(const Point2& p, const Point2& q, const Point2& r, const Point2& s) {
    const int o1 = orient2d(p, q, r), o2 = orient2d(p, q, s);
    const int o3 = orient2d(r, s, p), o4 = orient2d(r, s, q);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && withinSegment(p, q, r)) || (o2 == 0 && withinSegment(p, q, s)) ||
           (o3 == 0 && withinSegment(r, s, p)) || (o4 == 0 && withinSegment(r, s, q));
}

bool pointInTriangle2d(const Point2& p, const Point2 t[3]) {
    const int s0 = orient2d(t[0], t[1], p), s1 = orient2d(t[1], t[2], p),
              s2 = orient2d(t[2], t[0], p);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

// Drops the axis along which `normal` is largest.
struct Projection {
    int u = 0, v = 1;
    explicit Projection(const Vec& normal) {
        const double ax = std::fabs(normal[0]), ay = std::fabs(normal[1]),
                     az = std::fabs(normal[2]);
        if (ax >= ay && ax >= az) {
            u = 1;
            v = 2;
        } else if (ay >= az) {
            u = 2;
            v = 0;
        }
    }
    Point2 operator()(const Vec& p) const { return {p[u], p[v]}; }
};

Vec normalOf(const Vec t[3]) { return (t[1] - t[0]).cross(t[2] - t[0]); }

bool isDegenerate(const Vec t[3]) {
    const Vec n = normalOf(t);
    return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
}

// Segment pq and triangle t in one plane.
bool coplanarSegmentTriangle(const Vec& p, const Vec& q, const Vec t[3]) {
    const Projection proj(normalOf(t));
    const Point2 t2[3] = {proj(t[0]), proj(t[1]), proj(t[2])};
    const Point2 p2 = proj(p), q2 = proj(q);
    if (pointInTriangle2d(p2, t2) || pointInTriangle2d(q2, t2)) return true;
    for (int i = 0; i < 3; ++i)
        if (segmentsMeet2d(p2, q2, t2[i], t2[(i + 1) % 3])) return true;
    return false;
}

// Segment pq against triangle t, given the sides sp, sq of p and q with respect to t's plane.
bool segmentMeetsTriangle(const Vec& p, const Vec& q, int sp, int sq, const Vec t[3]) {
    if (sp * sq > 0) return false;
    if (sp == 0 && sq == 0) return coplanarSegmentTriangle(p, q, t);
    // The segment reaches the plane; the line through it must pass the three edges on one side.
    const int o0 = orient3d(p, q, t[0], t[1]), o1 = orient3d(p, q, t[1], t[2]),
              o2 = orient3d(p, q, t[2], t[0]);
    return (o0 >= 0 && o1 >= 0 && o2 >= 0) || (o0 <= 0 && o1 <= 0 && o2 <= 0);
}

// Whether an edge of `s` meets triangle `t` (sides: s's corners with respect to t's plane).
bool anyEdgeMeets(const Vec s[3], const int sides[3], const Vec t[3]) {
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (segmentMeetsTriangle(s[i], s[j], sides[i], sides[j], t)) return true;
    }
    return false;
}

}  // namespace

bool GxTriGeom::triangleTriangleOverlap(const GxVec3f& a0, const GxVec3f& a1, const GxVec3f& a2,
                                        const GxVec3f& b0, const GxVec3f& b1, const GxVec3f& b2) {
    const Vec a[3] = {Vec(a0), Vec(a1), Vec(a2)};
    const Vec b[3] = {Vec(b0), Vec(b1), Vec(b2)};
    const bool aFlat = isDegenerate(a), bFlat = isDegenerate(b);
    if (aFlat && bFlat) return false;

    int sidesOfA[3], sidesOfB[3];
    for (int i = 0; i < 3; ++i) {
        sidesOfA[i] = bFlat ? 0 : orient3d(b[0], b[1], b[2], a[i]);
        sidesOfB[i] = aFlat ? 0 : orient3d(a[0], a[1], a[2], b[i]);
    }
    if (bFlat) return anyEdgeMeets(b, sidesOfB, a);
    if (aFlat) return anyEdgeMeets(a, sidesOfA, b);

    auto allOnOneSide = [](const int s[3]) {
        return (s[0] > 0 && s[1] > 0 && s[2] > 0) || (s[0] < 0 && s[1] < 0 && s[2] < 0);
    };
    if (allOnOneSide(sidesOfA) || allOnOneSide(sidesOfB)) return false;

    if (sidesOfA[0] == 0 && sidesOfA[1] == 0 && sidesOfA[2] == 0) {
        // Coplanar: an edge of one crosses the other, or b lies wholly inside a.
        for (int i = 0; i < 3; ++i)
            if (coplanarSegmentTriangle(a[i], a[(i + 1) % 3], b)) return true;
        return coplanarSegmentTriangle(b[0], b[0], a);
    }
    return anyEdgeMeets(a, sidesOfA, b) || anyEdgeMeets(b, sidesOfB, a);
}
