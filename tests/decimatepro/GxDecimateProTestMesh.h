#pragma once
// Small meshes for the progressive decimation tests, built in code, and the check that a
// decimated triangle set is sound.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxTriSet.h"

namespace gxtest {

// A flat n x n grid of quads in z = 0 over [0, 1]^2, two triangles each, counter-clockwise
// seen from +z. With colours, each corner's colour is (x, y, 0) of its position.
inline GxAutoPtr<GxTriSet> makeGrid(int n, bool colours = false) {
    GxAutoPtr<GxTriSet> ts(new GxTriSet(0, 0, colours ? 1 : 0));
    auto id = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            ts->vertexList().append(GxVec3f(float(i) / n, float(j) / n, 0.0f));
    auto corner = [&](int v) {
        ts->indexList().append(v);
        if (colours) {
            const GxVec3f& p = ts->vertexList()[v];
            ts->colorList().append(GxVec3f(p[0], p[1], 0.0f));
        }
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            corner(id(i, j)), corner(id(i + 1, j)), corner(id(i + 1, j + 1));
            corner(id(i, j)), corner(id(i + 1, j + 1)), corner(id(i, j + 1));
        }
    return ts;
}

// The surface of the cube [-1, 1]^3 with each face an n x n grid, welded and wound outwards.
// With `round`, every vertex is pushed onto the unit sphere (a smooth closed mesh).
inline GxAutoPtr<GxTriSet> makeCubeGrid(int n, bool round) {
    GxAutoPtr<GxTriSet> ts(new GxTriSet);
    // Each face: origin corner and two edge directions whose cross product points outwards.
    const float faces[6][9] = {{1, -1, -1, 0, 2, 0, 0, 0, 2}, {-1, -1, -1, 0, 0, 2, 0, 2, 0},
                               {-1, 1, -1, 0, 0, 2, 2, 0, 0}, {-1, -1, -1, 2, 0, 0, 0, 0, 2},
                               {-1, -1, 1, 2, 0, 0, 0, 2, 0}, {-1, -1, -1, 0, 2, 0, 2, 0, 0}};
    for (const auto& f : faces) {
        const int base = ts->vertexList().length();
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                GxVec3f p(f[0] + (f[3] * i + f[6] * j) / n, f[1] + (f[4] * i + f[7] * j) / n,
                          f[2] + (f[5] * i + f[8] * j) / n);
                if (round) p.normalize();
                ts->vertexList().append(p);
            }
        auto id = [&](int i, int j) { return base + j * (n + 1) + i; };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (int v : {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j), id(i + 1, j + 1),
                              id(i, j + 1)})
                    ts->indexList().append(v);
    }
    EXPECT_TRUE(ts->collocate(1e-5f, 8));
    return ts;
}

// Every live triangle references three distinct vertices of the set and has an area.
inline void expectSoundTriangles(const GxTriSet& ts) {
    const GxVec<int>& idx = ts.indexList();
    const int nv = ts.vertexList().length();
    for (int t = 0; t < ts.numTriangles(); ++t) {
        const int a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        if (a < 0) continue;
        ASSERT_TRUE(b >= 0 && c >= 0 && a < nv && b < nv && c < nv) << "triangle " << t;
        ASSERT_TRUE(a != b && b != c && a != c) << "triangle " << t;
        const GxVec3f& p = ts.vertexList()[a];
        const float area2 = (ts.vertexList()[b] - p).cross(ts.vertexList()[c] - p).length();
        EXPECT_GT(area2, 0.0f) << "triangle " << t << " has no area";
    }
}

}  // namespace gxtest
