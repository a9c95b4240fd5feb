#pragma once
// Brute-force checks of a hull built by GxConvexHullEngine, in exact integer arithmetic
// on the engine's lattice (coordinates x 1e6, rounded).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "hull/GxConvexHullEngine.h"

namespace hulltest {

using Lattice = std::int64_t;
struct LPoint {
    Lattice x, y, z;
    bool operator<(const LPoint& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
    bool operator==(const LPoint& o) const { return x == o.x && y == o.y && z == o.z; }
};

inline void PrintTo(const LPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

inline LPoint lattice(const GxVec3f& p) {
    return {static_cast<Lattice>(GxConvexHullVertex::toHull(p[0])),
            static_cast<Lattice>(GxConvexHullVertex::toHull(p[1])),
            static_cast<Lattice>(GxConvexHullVertex::toHull(p[2]))};
}
inline LPoint lattice(const GxConvexHullVertex* v) {
    return {static_cast<Lattice>(v->coords[0]), static_cast<Lattice>(v->coords[1]),
            static_cast<Lattice>(v->coords[2])};
}

// Sign of the volume of (a, b, c, p), exactly.
inline int orient(const LPoint& a, const LPoint& b, const LPoint& c, const LPoint& p) {
    using W = __int128;
    const W bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
    const W cx = c.x - a.x, cy = c.y - a.y, cz = c.z - a.z;
    const W px = p.x - a.x, py = p.y - a.y, pz = p.z - a.z;
    const W d = px * (by * cz - bz * cy) - py * (bx * cz - bz * cx) + pz * (bx * cy - by * cx);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

struct HullFacets {
    std::vector<std::array<LPoint, 3>> triangles;
    std::set<LPoint> vertices;
};

// The hull facets as lattice triangles, and the hull vertices.
inline HullFacets facetsOf(GxConvexHullEngine& engine, GxConvexHullSimplex* root) {
    HullFacets out;
    GxVec<GxConvexHullSimplex*> facets;
    EXPECT_TRUE(engine.collectHullFacets(root, facets));
    for (GxConvexHullSimplex* f : facets) {
        std::array<LPoint, 3> t{lattice(f->neighbors[0].vertex), lattice(f->neighbors[1].vertex),
                                lattice(f->neighbors[2].vertex)};
        out.triangles.push_back(t);
        for (const LPoint& p : t) out.vertices.insert(p);
    }
    return out;
}

// Every input point lies inside or on every facet plane; every facet is a real triangle;
// the facets close up (each edge shared by two facets, V - E + F = 2).
inline void expectSoundHull(GxConvexHullEngine& engine, GxConvexHullSimplex* root,
                            const std::vector<GxVec3f>& input) {
    ASSERT_NE(root, nullptr);
    HullFacets h = facetsOf(engine, root);
    ASSERT_GE(h.triangles.size(), 4u);
    // A facet's inner side is the side of the hull vertices off its plane.
    std::vector<LPoint> points;
    for (const GxVec3f& p : input) points.push_back(lattice(p));
    std::map<std::pair<LPoint, LPoint>, int> edges;
    for (const auto& t : h.triangles) {
        int side = 0;
        for (const LPoint& q : h.vertices) {
            side = orient(t[0], t[1], t[2], q);
            if (side != 0) break;
        }
        ASSERT_NE(side, 0) << "facet with every hull vertex in its plane";
        for (const LPoint& p : points) {
            const int s = orient(t[0], t[1], t[2], p);
            ASSERT_TRUE(s == 0 || s == side) << "an input point lies outside a hull facet";
        }
        for (int k = 0; k < 3; ++k) {
            LPoint a = t[k], b = t[(k + 1) % 3];
            if (b < a) std::swap(a, b);
            ++edges[{a, b}];
        }
    }
    for (const auto& e : edges)
        EXPECT_EQ(e.second, 2) << "an edge not shared by exactly two facets";
    const long v = static_cast<long>(h.vertices.size());
    const long e = static_cast<long>(edges.size());
    const long f = static_cast<long>(h.triangles.size());
    EXPECT_EQ(v - e + f, 2);
}

inline std::set<LPoint> hullVertexSet(GxConvexHullEngine& engine, GxConvexHullSimplex* root) {
    return facetsOf(engine, root).vertices;
}

}  // namespace hulltest
