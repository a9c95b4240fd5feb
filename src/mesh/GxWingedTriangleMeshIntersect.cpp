// GxWingedTriangleMesh: the shape check, triangle boxes and the self-intersection check
// (box index set-up, the query per triangle, and the triangle-triangle predicate). See the
// class header for the rules.
#include <algorithm>
#include <cmath>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriGeom.h"
#include "toolkit/GxVec2.h"

namespace {

double cross2(const GxVec2d& a, const GxVec2d& b) { return a[0] * b[1] - a[1] * b[0]; }

// Projection onto the coordinate plane that drops the normal's dominant axis.
struct Projection {
    int u = 0, v = 1;
    explicit Projection(const GxVec3d& n) {
        const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
        if (ax >= ay && ax >= az) {
            u = 1;
            v = 2;
        } else if (ay >= az) {
            u = 2;
            v = 0;
        }
    }
    GxVec2d operator()(const GxVec3d& p) const { return {p[u], p[v]}; }
};

// Signed distance of p from the line through a and b (positive on the left).
double lineDistance(const GxVec2d& a, const GxVec2d& b, const GxVec2d& p) {
    const GxVec2d d = b - a;
    const double len = d.length();
    if (len == 0.0) return (p - a).length();
    return cross2(d, p - a) / len;
}

// Distance of p from the segment ab.
double segmentDistance(const GxVec2d& a, const GxVec2d& b, const GxVec2d& p) {
    const GxVec2d d = b - a;
    const double len2 = d.dot(d);
    const double at = len2 > 0.0 ? std::clamp((p - a).dot(d) / len2, 0.0, 1.0) : 0.0;
    return (p - (a + d * at)).length();
}

bool pointInTriangle2(const GxVec2d& p, const GxVec2d t[3], double tol) {
    const double area = cross2(t[1] - t[0], t[2] - t[0]);
    const double sign = area >= 0.0 ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i)
        if (sign * lineDistance(t[i], t[(i + 1) % 3], p) < -tol) return false;
    return true;
}

bool segmentsMeet2(const GxVec2d& p, const GxVec2d& q, const GxVec2d& r, const GxVec2d& s,
                   double tol) {
    const double d1 = lineDistance(p, q, r), d2 = lineDistance(p, q, s);
    const double d3 = lineDistance(r, s, p), d4 = lineDistance(r, s, q);
    const bool collinear = std::fabs(d1) <= tol && std::fabs(d2) <= tol && std::fabs(d3) <= tol &&
                           std::fabs(d4) <= tol;
    if (collinear) {
        // Overlap of the projections on the longer segment's direction.
        GxVec2d dir = (q - p).length() >= (s - r).length() ? q - p : s - r;
        const double len = dir.length();
        if (len == 0.0) return (p - r).length() <= tol;
        dir = {dir[0] / len, dir[1] / len};
        const double a0 = std::min(p.dot(dir), q.dot(dir)), a1 = std::max(p.dot(dir), q.dot(dir));
        const double b0 = std::min(r.dot(dir), s.dot(dir)), b1 = std::max(r.dot(dir), s.dot(dir));
        return a0 <= b1 + tol && b0 <= a1 + tol;
    }
    // Apart: one segment lies wholly beyond tol on one side of the other's line.
    if ((d1 > tol && d2 > tol) || (d1 < -tol && d2 < -tol) || (d3 > tol && d4 > tol) ||
        (d3 < -tol && d4 < -tol))
        return false;
    // Crossing: each segment's ends on opposite sides of the other's line, or on it.
    const bool crosses = !((d1 > 0.0 && d2 > 0.0) || (d1 < 0.0 && d2 < 0.0)) &&
                         !((d3 > 0.0 && d4 > 0.0) || (d3 < 0.0 && d4 < 0.0));
    if (crosses) return true;
    // Segments that do not cross come nearest at an end of one of them. (An end within tol of
    // the other's line is not enough: nearly in line, the segments may lie far apart along it,
    // as the far sides of a finely divided fan do.)
    return segmentDistance(p, q, r) <= tol || segmentDistance(p, q, s) <= tol ||
           segmentDistance(r, s, p) <= tol || segmentDistance(r, s, q) <= tol;
}

bool segmentMeetsTriangle2(const GxVec2d& p, const GxVec2d& q, const GxVec2d t[3], double tol) {
    if (pointInTriangle2(p, t, tol) || pointInTriangle2(q, t, tol)) return true;
    for (int i = 0; i < 3; ++i)
        if (segmentsMeet2(p, q, t[i], t[(i + 1) % 3], tol)) return true;
    return false;
}

struct Tri {
    GxVec3d p[3];
    GxVec3d n;  // unit normal (zero for a degenerate triangle)
    bool degenerate = false;
};

Tri makeTri(const GxVec3f q[3], double tol) {
    Tri t;
    for (int i = 0; i < 3; ++i) t.p[i] = GxVec3d(q[i]);
    const GxVec3d d0 = t.p[1] - t.p[0], d1 = t.p[2] - t.p[0];
    const GxVec3d n = d0.cross(d1);
    // No usable plane when its height over its longest side is within the tolerance.
    t.degenerate = GxTriGeom::flatWithin(n, d0, d1, tol);
    t.n = t.degenerate ? GxVec3d() : n * (1.0 / n.length());
    return t;
}

double planeDistance(const Tri& t, const GxVec3d& p) { return t.n.dot(p - t.p[0]); }

// The largest component of a unit normal: distances shrink by it under the projection.
double projectionScale(const GxVec3d& n) {
    return std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
}

bool segmentMeetsTriangle3(const GxVec3d& p, const GxVec3d& q, const Tri& t, double tol) {
    const double dp = planeDistance(t, p), dq = planeDistance(t, q);
    if ((dp > tol && dq > tol) || (dp < -tol && dq < -tol)) return false;
    if (std::fabs(dp) <= tol && std::fabs(dq) <= tol) {
        const Projection proj(t.n);
        const GxVec2d tri[3] = {proj(t.p[0]), proj(t.p[1]), proj(t.p[2])};
        return segmentMeetsTriangle2(proj(p), proj(q), tri, tol * projectionScale(t.n));
    }
    GxVec3d x;
    if (std::fabs(dp) <= tol)
        x = p;
    else if (std::fabs(dq) <= tol)
        x = q;
    else
        x = p + (q - p) * (dp / (dp - dq));
    for (int i = 0; i < 3; ++i) {
        const GxVec3d edge = t.p[(i + 1) % 3] - t.p[i];
        const double len = edge.length();
        if (edge.cross(x - t.p[i]).dot(t.n) < -tol * len) return false;
    }
    return true;
}

bool coplanar(const Tri& a, const Tri& b, double tol) {
    for (const GxVec3d& p : b.p)
        if (std::fabs(planeDistance(a, p)) > tol) return false;
    for (const GxVec3d& p : a.p)
        if (std::fabs(planeDistance(b, p)) > tol) return false;
    return true;
}

// Corners of b equal (by vertex index) to corners of a: shared[i] = index in b or -1.
int sharedCorners(const int va[3], const int vb[3], int shared[3]) {
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        shared[i] = -1;
        for (int j = 0; j < 3; ++j)
            if (va[i] == vb[j]) shared[i] = j;
        if (shared[i] != -1) ++n;
    }
    return n;
}

// The corner of a triangle that is not shared, or the one that is (for one shared vertex).
int cornerWhere(const int shared[3], bool isShared) {
    for (int i = 0; i < 3; ++i)
        if ((shared[i] != -1) == isShared) return i;
    return -1;
}

bool coplanarPairIntersects(const Tri& a, const Tri& b, const int shared[3], int nShared,
                            double tol) {
    const Projection proj(a.n);
    const double tol2 = tol * projectionScale(a.n);
    GxVec2d ta[3], tb[3];
    for (int i = 0; i < 3; ++i) {
        ta[i] = proj(a.p[i]);
        tb[i] = proj(b.p[i]);
    }
    if (nShared >= 3) return true;
    if (nShared == 2) {
        // Folded onto each other: the two free corners on the same side of the shared side.
        const int fa = cornerWhere(shared, false);
        const int s0 = (fa + 1) % 3, s1 = (fa + 2) % 3;
        int fb = 0;
        while (fb == shared[s0] || fb == shared[s1]) ++fb;
        const double da = lineDistance(ta[s0], ta[s1], ta[fa]);
        const double db = lineDistance(ta[s0], ta[s1], tb[fb]);
        return (da > tol2 && db > tol2) || (da < -tol2 && db < -tol2);
    }
    if (nShared == 1) {
        // Beyond the shared vertex they meet only where a far side meets the other triangle.
        const int ia = cornerWhere(shared, true);
        const int ib = shared[ia];
        return segmentMeetsTriangle2(ta[(ia + 1) % 3], ta[(ia + 2) % 3], tb, tol2) ||
               segmentMeetsTriangle2(tb[(ib + 1) % 3], tb[(ib + 2) % 3], ta, tol2);
    }
    for (int i = 0; i < 3; ++i) {
        if (segmentMeetsTriangle2(ta[i], ta[(i + 1) % 3], tb, tol2)) return true;
        if (segmentMeetsTriangle2(tb[i], tb[(i + 1) % 3], ta, tol2)) return true;
    }
    return false;
}

}  // namespace

// Two mesh triangles made ready for the pair tests: corners, planes and shared vertices.
struct GxWingedTriangleMesh::TrianglePair {
    Tri a, b;
    int va[3], vb[3];  // the corners' vertices, counter-clockwise
    int shared[3] = {-1, -1, -1};
    int nShared = 0;
    // Both have a usable plane (slivers are the shape check's business).
    bool usable() const { return !a.degenerate && !b.degenerate; }
};

namespace {

// Whether the two triangles of a usable pair meet (touching within tol counts).
bool pairMeets(const Tri& a, const Tri& b, const int shared[3], int nShared, double tol) {
    if (nShared == 3) return true;
    if (coplanar(a, b, tol)) return coplanarPairIntersects(a, b, shared, nShared, tol);
    if (nShared == 2) return false;  // two planes through the shared side meet only there
    // Separated by a plane: no contact.
    double da[3], db[3];
    for (int i = 0; i < 3; ++i) {
        da[i] = planeDistance(b, a.p[i]);
        db[i] = planeDistance(a, b.p[i]);
    }
    auto allBeyond = [tol](const double d[3]) {
        return (d[0] > tol && d[1] > tol && d[2] > tol) ||
               (d[0] < -tol && d[1] < -tol && d[2] < -tol);
    };
    if (allBeyond(da) || allBeyond(db)) return false;
    if (nShared == 1) {
        const int ia = cornerWhere(shared, true);
        const int ib = shared[ia];
        return segmentMeetsTriangle3(a.p[(ia + 1) % 3], a.p[(ia + 2) % 3], b, tol) ||
               segmentMeetsTriangle3(b.p[(ib + 1) % 3], b.p[(ib + 2) % 3], a, tol);
    }
    for (int i = 0; i < 3; ++i) {
        if (segmentMeetsTriangle3(a.p[i], a.p[(i + 1) % 3], b, tol) ||
            segmentMeetsTriangle3(b.p[i], b.p[(i + 1) % 3], a, tol))
            return true;
    }
    return false;
}

}  // namespace

unsigned GxWingedTriangleMesh::triangleGeoInfoInit() {
    if (!m_selfIntersectCheck) return 1;
    const int n = vTriangle.length();
    vTriangleGeoInfo.clear();
    if (!vTriangleGeoInfo.setLength(n)) return GxErrorState::passOn();
    if (!bboxSorter.reset()) return GxErrorState::passOn();
    if (nExistingTriangle > 0 && !bboxSorter.setExpectedNoOfBBoxes(nExistingTriangle))
        return GxErrorState::passOn();
    if (!bboxSorter.blockAddStart()) return GxErrorState::passOn();
    for (int t = 0; t < n; ++t) {
        if (!vTriangle[t].isLive()) continue;
        GxBox3f box;
        if (!triangleBBox(t, box) ||
            !bboxSorter.blockAdd(box.data(), t, vTriangleGeoInfo[t].bboxId)) {
            bboxSorter.blockAddEnd();
            bboxSorter.reset();
            vTriangleGeoInfo.clear();
            return GxErrorState::passOn();
        }
    }
    if (!bboxSorter.blockAddEnd()) {
        vTriangleGeoInfo.clear();
        return GxErrorState::passOn();
    }
    m_geoInfoActive = true;
    for (int t = 0; t < n; ++t) {
        if (!vTriangle[t].isLive()) continue;
        int intersects = 0;
        if (!triangleIntersectionCheck(t, intersects)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::triangleIntersectionCheck(int t, int& intersects) {
    intersects = 0;
    if (!m_geoInfoActive || t < 0 || t >= vTriangleGeoInfo.length() || !vTriangle[t].isLive())
        return 1;
    GxWTMTriangleGeoInfo& info = vTriangleGeoInfo[t];
    info.vIntersectTriangle.clear();
    if (info.bboxId == -1) return 1;
    GxIVec<int>& candidates = m_scratch[0];
    if (!bboxSorter.getIntersections(info.bboxId, candidates)) return GxErrorState::passOn();
    int neighbours[3];
    if (!triangleAllDirectTriangles(t, neighbours)) return GxErrorState::passOn();
    TrianglePair pair;
    if (!pairFirst(t, pair)) return GxErrorState::passOn();
    const double tol = m_epsilon > 0.0f ? m_epsilon : 0.0;
    for (int other : candidates) {
        if (other == t || other == neighbours[0] || other == neighbours[1] ||
            other == neighbours[2])
            continue;
        if (other < 0 || other >= vTriangle.length() || !vTriangle[other].isLive()) continue;
        if (!pairSecond(other, pair)) return GxErrorState::passOn();
        const bool hit = pair.usable() && pairMeets(pair.a, pair.b, pair.shared, pair.nShared, tol);
        if (!hit) continue;
        if (!info.vIntersectTriangle.append(other)) return GxErrorState::passOn();
        ++intersects;
    }
    return 1;
}

unsigned GxWingedTriangleMesh::triangleIntersection(int t1, int t2, int& intersects) {
    intersects = 0;
    TrianglePair pair;
    if (!trianglePair(t1, t2, pair)) return GxErrorState::passOn();
    if (!pair.usable()) return 1;  // left to the shape check
    const double tol = m_epsilon > 0.0f ? m_epsilon : 0.0;
    intersects = pairMeets(pair.a, pair.b, pair.shared, pair.nShared, tol) ? 1 : 0;
    return 1;
}

unsigned GxWingedTriangleMesh::triangleCollinearIntersection(int t1, int t2, int& intersects) {
    intersects = 0;
    TrianglePair pair;
    if (!trianglePair(t1, t2, pair)) return GxErrorState::passOn();
    if (!pair.usable()) return 1;
    const double tol = m_epsilon > 0.0f ? m_epsilon : 0.0;
    intersects = coplanarPairIntersects(pair.a, pair.b, pair.shared, pair.nShared, tol) ? 1 : 0;
    return 1;
}

unsigned GxWingedTriangleMesh::trianglePair(int t1, int t2, TrianglePair& pair) {
    if (!pairFirst(t1, pair) || !pairSecond(t2, pair)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::pairFirst(int t1, TrianglePair& pair) {
    if (!triangleAllVerticesCC(t1, pair.va)) return GxErrorState::passOn();
    GxVec3f p[3];
    cornerPositions(pair.va, p);
    pair.a = makeTri(p, m_epsilon > 0.0f ? m_epsilon : 0.0);
    return 1;
}

unsigned GxWingedTriangleMesh::pairSecond(int t2, TrianglePair& pair) {
    if (!triangleAllVerticesCC(t2, pair.vb)) return GxErrorState::passOn();
    GxVec3f p[3];
    cornerPositions(pair.vb, p);
    pair.b = makeTri(p, m_epsilon > 0.0f ? m_epsilon : 0.0);
    pair.nShared = sharedCorners(pair.va, pair.vb, pair.shared);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Shape check and boxes

unsigned GxWingedTriangleMesh::triangleShapeCheck(int t, int& ok) {
    ok = 1;
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    GxVec3f p[3];
    cornerPositions(vcc, p);
    ok = cornersKeepShape(p) ? 1 : 0;
    return 1;
}

namespace {

double dot3(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A corner's angle t against the minimum m, from the dot product and the squared cross
// product of its two sides: t <= m exactly when sin(m - t) >= 0, that is when
// sin m (a . b) >= cos m |a x b|. Compared squared, with the signs sorted out first, so that
// neither a square root nor a division is needed. Unlike comparing cos t with cos m this
// resolves angles near 0: the cross product keeps its relative precision however thin the
// corner is.
bool cornerAtOrBelow(double dot, double cross2, double sin2Min, double cos2Min,
                     bool minAtLeastRight) {
    if (dot > 0.0)
        return minAtLeastRight ||
               sin2Min * dot * dot >= cos2Min * cross2;  // acute t: tan^2 t <= tan^2 m
    return minAtLeastRight && cos2Min * cross2 >= sin2Min * dot * dot;  // t >= 90: the reverse
}

}  // namespace

bool GxWingedTriangleMesh::cornersKeepShape(const GxVec3f p[3]) const {
    // Side i runs from corner i to corner i + 1, so corner i lies between side i and the
    // reversed side i + 2. Float coordinates subtract exactly (or nearly so) in double.
    double side[3][3], length2[3];
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) side[i][k] = double(p[(i + 1) % 3][k]) - double(p[i][k]);
        length2[i] = dot3(side[i], side[i]);
    }
    // |a x b| is twice the triangle's area at every corner.
    const double cx = side[0][1] * side[2][2] - side[0][2] * side[2][1];
    const double cy = side[0][2] * side[2][0] - side[0][0] * side[2][2];
    const double cz = side[0][0] * side[2][1] - side[0][1] * side[2][0];
    const double cross2 = cx * cx + cy * cy + cz * cz;
    const double eps2 =
        m_epsilon > 0.0f ? double(m_epsilon) * double(m_epsilon) : 0.0;  // -1 before an import
    const bool minAtLeastRight = m_minTriangleAngle >= 90.0f;
    for (int i = 0; i < 3; ++i) {
        const int before = (i + 2) % 3;
        // Corners with a side shorter than the mesh epsilon are not judged.
        if (length2[i] < eps2 || length2[before] < eps2) continue;
        const double dot = -dot3(side[i], side[before]);
        if (cornerAtOrBelow(dot, cross2, m_minTriangleAngleSin2, m_minTriangleAngleCos2,
                            minAtLeastRight))
            return false;
    }
    return true;
}

unsigned GxWingedTriangleMesh::triangleAlignedBBox(int t, GxBox3f& box) {
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    box.makeEmpty();
    for (int v : vcc) box.extendBy(vPoint[v].position);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleBBox(int t, GxBox3f& box) {
    if (!triangleAlignedBBox(t, box)) return GxErrorState::passOn();
    const float pad = m_epsilon > 0.0f ? m_epsilon : 1e-30f;
    const GxVec3f d(pad, pad, pad);
    box.setBounds(box.min() - d, box.max() + d);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleSlantedBBox(int t, GxVec3f& origin, GxVec3f axes[3]) {
    if (axes == nullptr)
        return GxErrorState::fail("GxWtm", "TriangleSlantedBBox", "axes != NULL", 5);
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    GxVec3f p[3];
    cornerPositions(vcc, p);
    int longest = 0;
    for (int i = 1; i < 3; ++i)
        if ((p[(i + 1) % 3] - p[i]).length2() > (p[(longest + 1) % 3] - p[longest]).length2())
            longest = i;
    const GxVec3f x = (p[(longest + 1) % 3] - p[longest]).normalized();
    GxVec3f z = (p[1] - p[0]).cross(p[2] - p[0]);
    if (z.normalize() == 0.0f) {
        // Zero area: any direction perpendicular to the longest side.
        const int k = std::fabs(x[0]) < std::fabs(x[1])
                          ? (std::fabs(x[0]) < std::fabs(x[2]) ? 0 : 2)
                          : (std::fabs(x[1]) < std::fabs(x[2]) ? 1 : 2);
        GxVec3f axis;
        axis[k] = 1.0f;
        z = x.cross(axis).normalized();
    }
    const GxVec3f y = z.cross(x);
    const float pad = m_epsilon > 0.0f ? m_epsilon : 0.0f;
    float lo[2] = {GxLimits::floatMax, GxLimits::floatMax},
          hi[2] = {-GxLimits::floatMax, -GxLimits::floatMax};
    for (const GxVec3f& q : p) {
        const float s[2] = {(q - p[0]).dot(x), (q - p[0]).dot(y)};
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], s[k]);
            hi[k] = std::max(hi[k], s[k]);
        }
    }
    origin = p[0] + x * (lo[0] - pad) + y * (lo[1] - pad) - z * pad;
    axes[0] = x * (hi[0] - lo[0] + 2.0f * pad);
    axes[1] = y * (hi[1] - lo[1] + 2.0f * pad);
    axes[2] = z * (2.0f * pad);
    return 1;
}

unsigned GxWingedTriangleMesh::triangleUpdateBBox(int t) {
    if (!m_geoInfoActive) return 1;
    if (t < 0 || t >= vTriangle.length())
        return GxErrorState::fail("GxWtm", "TriangleUpdateBBox",
                                  "(triangleIndex >= 0) && (triangleIndex < vTriangle.length())",
                                  1);
    if (vTriangleGeoInfo.length() <= t && !vTriangleGeoInfo.setLength(vTriangle.length()))
        return GxErrorState::passOn();
    int& id = vTriangleGeoInfo[t].bboxId;
    if (!vTriangle[t].isLive()) {
        if (id != -1) {
            if (!bboxSorter.deleteBBox(id)) return GxErrorState::passOn();
            id = -1;
        }
        return 1;
    }
    GxBox3f box;
    if (!triangleBBox(t, box)) return GxErrorState::passOn();
    if (id == -1) return bboxSorter.add(box.data(), t, id) ? 1 : GxErrorState::passOn();
    return bboxSorter.update(id, box.data()) ? 1 : GxErrorState::passOn();
}
