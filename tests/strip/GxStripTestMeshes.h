#pragma once
// Triangle sets built in code for the stripper tests, and the check that a strip set
// holds exactly the triangles of a set: same corners in the same winding (compared up to
// rotation), same attributes, zero-area (swap) triangles ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/GxTestSoup.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"

namespace gxstrip {

struct Corner {
    GxVec3f p, n, c;
    GxVec2f uv;
};
using Tri = std::array<Corner, 3>;

inline bool lessPos(const GxVec3f& a, const GxVec3f& b) {
    return std::lexicographical_compare(a.v, a.v + 3, b.v, b.v + 3);
}

// Rotates the corners so that the smallest position comes first (winding kept).
inline Tri canonical(Tri t) {
    int first = 0;
    for (int i = 1; i < 3; ++i)
        if (lessPos(t[i].p, t[first].p)) first = i;
    std::rotate(t.begin(), t.begin() + first, t.end());
    return t;
}

inline bool lessTri(const Tri& a, const Tri& b) {
    for (int i = 0; i < 3; ++i) {
        if (lessPos(a[i].p, b[i].p)) return true;
        if (lessPos(b[i].p, a[i].p)) return false;
    }
    return false;
}

inline bool zeroArea(const GxVec3f& a, const GxVec3f& b, const GxVec3f& c) {
    return (b - a).cross(c - a).length2() == 0.0f;
}

inline std::vector<Tri> trianglesOf(const GxTriSet& ts) {
    std::vector<Tri> out;
    const auto& idx = ts.indexList();
    for (int t = 0; 3 * t + 2 < idx.length(); ++t) {
        if (idx[3 * t] < 0) continue;
        Tri tri;
        for (int c = 0; c < 3; ++c) {
            const int k = 3 * t + c;
            tri[c].p = ts.vertexList()[idx[k]];
            if (ts.hasNormals()) tri[c].n = ts.normalVecList()[k];
            if (ts.hasColors()) tri[c].c = ts.colorList()[k];
            if (ts.hasTexCoords()) tri[c].uv = ts.texCoordList()[k];
        }
        if (zeroArea(tri[0].p, tri[1].p, tri[2].p)) continue;
        out.push_back(canonical(tri));
    }
    std::sort(out.begin(), out.end(), lessTri);
    return out;
}

inline std::vector<Tri> trianglesOf(const GxTriStripSet& strips) {
    std::vector<Tri> out;
    std::unique_ptr<GxTriIter> it(strips.triIter());
    GxTriCorners tc;
    while (it->next(tc)) {
        if (zeroArea(tc.vertex[0], tc.vertex[1], tc.vertex[2])) continue;
        Tri tri;
        for (int c = 0; c < 3; ++c)
            tri[c] = Corner{tc.vertex[c], tc.normal[c], tc.color[c], tc.texCoord[c]};
        out.push_back(canonical(tri));
    }
    std::sort(out.begin(), out.end(), lessTri);
    return out;
}

inline float dist(const GxVec3f& a, const GxVec3f& b) { return (a - b).length(); }

// Empty when the strips hold exactly the set's triangles with their attributes, else the
// first difference.
inline std::string sameTriangles(const GxTriSet& ts, const GxTriStripSet& strips) {
    const std::vector<Tri> want = trianglesOf(ts), got = trianglesOf(strips);
    if (want.size() != got.size())
        return "triangle count " + std::to_string(got.size()) + " instead of " +
               std::to_string(want.size());
    const float tol = 1e-3f;
    for (std::size_t i = 0; i < want.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const Corner &w = want[i][c], &g = got[i][c];
            if (!(w.p == g.p))
                return "triangle " + std::to_string(i) + " differs (winding or corners)";
            if (dist(w.n, g.n) > tol) return "normal of triangle " + std::to_string(i);
            if (dist(w.c, g.c) > tol) return "colour of triangle " + std::to_string(i);
            if (dist(GxVec3f(w.uv[0], w.uv[1], 0), GxVec3f(g.uv[0], g.uv[1], 0)) > tol)
                return "texture coordinate of triangle " + std::to_string(i);
        }
    }
    return "";
}

inline GxAutoPtr<GxTriSet> toTriSet(const GxTestMesh& m, unsigned normals = 0,
                                    unsigned texCoords = 0, unsigned colors = 0) {
    GxAutoPtr<GxTriSet> ts(new GxTriSet(normals, texCoords, colors));
    for (const GxVec3f& p : m.positions) ts->vertexList().append(p);
    for (int i : m.indices) {
        ts->indexList().append(i);
        if (normals) ts->normalVecList().append(GxVec3f());
        if (texCoords) ts->texCoordList().append(GxVec2f());
        if (colors) ts->colorList().append(GxVec3f());
    }
    return ts;
}

// Closed sphere with smooth normals (the unit position).
inline GxAutoPtr<GxTriSet> sphere() {
    GxAutoPtr<GxTriSet> ts = toTriSet(gxTestSphere(8, 12), 1);
    for (int k = 0; k < ts->indexList().length(); ++k)
        ts->normalVecList()[k] = ts->vertexList()[ts->indexList()[k]].normalized();
    return ts;
}

// Open 6 x 6 grid folded up by 45 degrees along x = 3, with flat normals: the fold line
// is a hard (feature) edge, the outline a border.
inline GxAutoPtr<GxTriSet> foldedGrid() {
    GxTestMesh m = gxTestGrid(6);
    for (GxVec3f& p : m.positions)
        if (p[0] > 3.0f) p[2] = p[0] - 3.0f;
    GxAutoPtr<GxTriSet> ts = toTriSet(m, 1);
    ts->computeFlatNormalVecs();
    return ts;
}

// A 4 x 4 grid with a fin (a third triangle on an inner edge), a pair of triangles that
// meet with the same winding, and an isolated triangle.
inline GxAutoPtr<GxTriSet> nonManifold() {
    GxTestMesh m = gxTestGrid(4);
    const int a = 6, c = 12;  // ends of the diagonal of quad (1, 1)
    m.positions.push_back({1.5f, 1.5f, 2.0f});
    const int top = static_cast<int>(m.positions.size()) - 1;
    m.indices.insert(m.indices.end(), {a, c, top});
    for (const GxVec3f& p :
         {GxVec3f(10, 0, 0), GxVec3f(11, 0, 0), GxVec3f(10, 1, 0), GxVec3f(11, 1, 1)})
        m.positions.push_back(p);
    const int q = static_cast<int>(m.positions.size()) - 4;
    m.indices.insert(m.indices.end(),
                     {q, q + 1, q + 2, q + 1, q + 2, q + 3});  // same winding on q+1, q+2
    for (const GxVec3f& p : {GxVec3f(20, 0, 0), GxVec3f(21, 0, 0), GxVec3f(20, 1, 0)})
        m.positions.push_back(p);
    const int s = static_cast<int>(m.positions.size()) - 3;
    m.indices.insert(m.indices.end(), {s, s + 1, s + 2});
    return toTriSet(m);
}

// A 5 x 5 wavy grid with colours and texture coordinates; the texture has a seam along
// x = 3 (u jumps by 0.5), which is a feature edge.
inline GxAutoPtr<GxTriSet> coloured() {
    GxTestMesh m = gxTestGrid(5);
    for (GxVec3f& p : m.positions) p[2] = 0.3f * std::sin(p[0]) * std::cos(p[1]);
    GxAutoPtr<GxTriSet> ts = toTriSet(m, 0, 1, 1);
    for (int k = 0; k < ts->indexList().length(); ++k) {
        const GxVec3f& p = ts->vertexList()[ts->indexList()[k]];
        const int t = k / 3;
        const GxVec3f& q0 = ts->vertexList()[ts->indexList()[3 * t]];
        const GxVec3f& q1 = ts->vertexList()[ts->indexList()[3 * t + 1]];
        const GxVec3f& q2 = ts->vertexList()[ts->indexList()[3 * t + 2]];
        const bool right = q0[0] + q1[0] + q2[0] > 9.0f;  // triangle centre beyond x = 3
        ts->texCoordList()[k] = GxVec2f(p[0] / 5.0f + (right ? 0.5f : 0.0f), p[1] / 5.0f);
        ts->colorList()[k] = GxVec3f(p[0] / 5.0f, p[1] / 5.0f, 0.5f);
    }
    return ts;
}

}  // namespace gxstrip
