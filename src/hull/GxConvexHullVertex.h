#pragma once
// GxConvexHullVertex: one input point of the convex hull engine.
//
// It keeps the float position it came from (with its colour and texture coordinate, zero
// when none was given) and the hull coordinates the engine computes with: each float
// coordinate scaled by 1e6 and rounded to an integer, held in a double, so that the
// orientation tests work on an integer lattice. `visibility` is the magnitude of the last
// signed distance a visibility test computed for the vertex; outside sets keep their
// farthest vertex first by it.
//
// Records come from the library's pool of 80-byte blocks (GxSimpLib::vertexPool()); a
// new-expression yields null when the library is not initialised or the pool is out of
// memory.
//
// @warning Coordinates must be finite and small enough for their scaled value to be an
// exact integer in a double (|c| * 1e6 below 2^52); fitsHullLattice() tells, and the
// engine refuses other input before it makes a vertex.
#include <cmath>
#include <cstddef>

#include "hull/GxConvexHullTriangulationNode.h"
#include "toolkit/GxVec2.h"
#include "toolkit/GxVec3.h"

class GxConvexHullVertex : public GxConvexHullTriangulationNode {
public:
    static constexpr double kPrecisionMult = 1.0e6;
    // Largest scaled coordinate that is still an exact integer in a double.
    static constexpr double kLatticeLimit = 4503599627370496.0;  // 2^52

    GxConvexHullVertex(const GxVec3f& position, const GxVec3f& color, const GxVec2f& texCoord);

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // floor(c * 1e6 + 0.5), the hull coordinate of a float coordinate.
    static double toHull(double c) { return std::floor(c * kPrecisionMult + 0.5); }
    // Whether every coordinate is finite and its hull coordinate exact.
    static bool fitsHullLattice(const GxVec3f& p);
    static bool fitsHullLattice(const GxVec3d& p);

    float position[3];
    float color[3];
    float texCoord[2];
    double coords[3];  // hull coordinates
    double visibility = 0.0;
};
