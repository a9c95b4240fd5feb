#pragma once
// Small procedural meshes for tests, as indexed lists, and a GxTriIter that walks them.
#include <cmath>
#include <vector>

#include "toolkit/GxTriIter.h"
#include "toolkit/GxVec3.h"

struct GxTestMesh {
    std::vector<GxVec3f> positions;
    std::vector<int> indices;  // three per triangle, counter-clockwise seen from outside
    int numTriangles() const { return static_cast<int>(indices.size() / 3); }
};

// Axis-aligned cube [lo, hi]^3: 8 vertices, 12 triangles facing outward.
inline GxTestMesh gxTestCube(float lo = 0.0f, float hi = 1.0f) {
    GxTestMesh m;
    for (int i = 0; i < 8; ++i)
        m.positions.push_back({(i & 1) ? hi : lo, (i & 2) ? hi : lo, (i & 4) ? hi : lo});
    // Each face as a quad (a, b, c, d) counter-clockwise from outside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
        m.indices.insert(m.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return m;
}

// Unit sphere around the origin from latitude/longitude rings (poles shared).
inline GxTestMesh gxTestSphere(int rings = 16, int segments = 32) {
    GxTestMesh m;
    const double pi = 3.14159265358979323846;
    m.positions.push_back({0, 0, 1});
    for (int r = 1; r < rings; ++r) {
        const double theta = pi * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2 * pi * s / segments;
            m.positions.push_back({float(std::sin(theta) * std::cos(phi)),
                                   float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))});
        }
    }
    m.positions.push_back({0, 0, -1});
    const int south = static_cast<int>(m.positions.size()) - 1;
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s)
        m.indices.insert(m.indices.end(), {0, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s)
            m.indices.insert(m.indices.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s),
                                               at(r + 1, s + 1), at(r, s + 1)});
    for (int s = 0; s < segments; ++s)
        m.indices.insert(m.indices.end(), {south, at(rings - 1, s + 1), at(rings - 1, s)});
    return m;
}

// Flat grid of n x n unit quads in the z = 0 plane, each split along the same diagonal:
// vertex (i, j) has index j * (n + 1) + i; quad (i, j) gives triangles 2(j n + i) and +1.
inline GxTestMesh gxTestGrid(int n) {
    GxTestMesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.positions.push_back({float(i), float(j), 0.0f});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    return m;
}

// Walks a GxTestMesh. With `shareIndices` each corner reports its mesh vertex index;
// without, every corner reports -1 (an unindexed soup). Normals, colours and texture
// coordinates are derived from the position when bound, so they are easy to check.
class GxTestSoupIter : public GxTriIter {
public:
    GxTestSoupIter(const GxTestMesh& mesh, bool shareIndices, unsigned normals = 0,
                   unsigned texCoords = 0, unsigned colors = 0)
        : m_mesh(mesh), m_share(shareIndices), m_n(normals), m_t(texCoords), m_c(colors) {}

    void bindings(unsigned& n, unsigned& t, unsigned& c) const override {
        n = m_n;
        t = m_t;
        c = m_c;
    }
    int count() const override { return m_mesh.numTriangles(); }
    void reset() override { m_next = 0; }
    bool next(GxTriCorners& tri) override {
        if (m_next >= count()) return false;
        tri = GxTriCorners();
        for (int c = 0; c < 3; ++c) {
            const int v = m_mesh.indices[static_cast<std::size_t>(3 * m_next + c)];
            const GxVec3f& p = m_mesh.positions[static_cast<std::size_t>(v)];
            tri.vertex[c] = p;
            tri.vertexIndex[c] = m_share ? v : -1;
            if (m_n) tri.normal[c] = p.normalized();
            if (m_c) tri.color[c] = GxVec3f(p[0], 0.5f, 0.25f);
            if (m_t) tri.texCoord[c] = GxVec2f(p[1], p[2]);
        }
        tri.primitiveIndex = m_next++;
        return true;
    }

private:
    GxTestMesh m_mesh;
    bool m_share;
    unsigned m_n, m_t, m_c;
    int m_next = 0;
};
