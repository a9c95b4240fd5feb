#include "toolkit/GxSurfaceDistance.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "toolkit/GxBBHier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriIter.h"
#include "toolkit/GxVec.h"

namespace {

struct MeshView {
    const float* positions;
    int numVertices;
    const int* indices;
    int numTriangles;

    GxVec3f vertex(int v) const { return GxVec3f(positions + 3 * static_cast<long>(v)); }
    GxVec3f corner(int t, int c) const { return vertex(indices[3 * t + c]); }
};

// Maximum, sum of squares and count of the distances from samples of one surface to another.
struct OneSided {
    float max = 0.0f;
    double sumSquares = 0.0;
    int count = 0;

    void add(float d) {
        max = std::max(max, d);
        sumSquares += static_cast<double>(d) * d;
        ++count;
    }
    float rms() const { return count ? static_cast<float>(std::sqrt(sumSquares / count)) : 0.0f; }
};

// A uniform float in [0, 1) from 24 random bits (the same on every platform).
float unitFloat(std::mt19937& rng) { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); }

bool distanceTo(const GxBBHier& target, const GxVec3f& p, OneSided& acc) {
    GxBBHierClosestPoint nearest;
    if (!target.closestPoint(p, GxLimits::floatMax, nearest)) return false;
    acc.add(nearest.distance);
    return true;
}

// Samples `from` at its used vertices and `samples` area-uniform points, measuring each
// against `target`.
unsigned sampleOneSide(const MeshView& from, const GxBBHier& target, int samples,
                       std::uint32_t seed, OneSided& acc) {
    GxVec<unsigned char> used;
    GxVec<double> cumulativeArea;
    if (!used.setLength(from.numVertices) || !cumulativeArea.setLength(from.numTriangles))
        return GxErrorState::passOn();
    double area = 0.0;
    for (int t = 0; t < from.numTriangles; ++t) {
        for (int c = 0; c < 3; ++c) used[from.indices[3 * t + c]] = 1;
        const GxVec3d a(from.corner(t, 0)), b(from.corner(t, 1)), c(from.corner(t, 2));
        const double triArea = 0.5 * (b - a).cross(c - a).length();
        if (std::isfinite(triArea)) area += triArea;
        cumulativeArea[t] = area;
    }
    for (int v = 0; v < from.numVertices; ++v)
        if (used[v]) distanceTo(target, from.vertex(v), acc);
    if (!(area > 0.0)) return 1;

    // Systematic sampling along the accumulated area: sample k sits at (offset + k) x step,
    // so every triangle gets its share of the samples (up to one) and the walk over the
    // triangles, and over the target's tree, stays in mesh order.
    std::mt19937 rng(seed);
    const double step = area / samples, offset = unitFloat(rng);
    int t = 0;
    for (int s = 0; s < samples; ++s) {
        const double position = (offset + s) * step;
        while (t + 1 < from.numTriangles && cumulativeArea[t] <= position) ++t;
        // Uniform in the triangle: a = 1 - sqrt(u), b = sqrt(u) (1 - w), c = sqrt(u) w.
        const float r = std::sqrt(unitFloat(rng)), w = unitFloat(rng);
        const GxVec3f p = from.corner(t, 0) * (1.0f - r) + from.corner(t, 1) * (r * (1.0f - w)) +
                          from.corner(t, 2) * (r * w);
        distanceTo(target, p, acc);
    }
    return 1;
}

// Gathers an iterator's triangles as positions and index triples, one vertex per distinct
// vertex index (corners without one get a vertex each).
unsigned gather(GxTriIter& it, GxVec<float>& positions, GxVec<int>& indices) {
    GxVec<int> vertexOf;  // source vertex index -> gathered vertex
    it.reset();
    GxTriCorners tri;
    while (it.next(tri)) {
        for (int c = 0; c < 3; ++c) {
            const int source = tri.vertexIndex[c];
            if (source >= 0 && source < vertexOf.length() && vertexOf[source] >= 0) {
                if (!indices.append(vertexOf[source])) return GxErrorState::passOn();
                continue;
            }
            const int v = positions.length() / 3;
            if (source >= 0) {
                const int old = vertexOf.length();
                if (source >= old) {
                    if (!vertexOf.setLength(std::max(source + 1, 2 * old)))
                        return GxErrorState::passOn();
                    std::fill(vertexOf.begin() + old, vertexOf.end(), -1);
                }
                vertexOf[source] = v;
            }
            for (int k = 0; k < 3; ++k)
                if (!positions.append(tri.vertex[c][k])) return GxErrorState::passOn();
            if (!indices.append(v)) return GxErrorState::passOn();
        }
    }
    return 1;
}

}  // namespace

unsigned GxSurfaceDistance::evaluate(const float* positionsA, int numVerticesA, const int* indicesA,
                                     int numTrianglesA, const float* positionsB, int numVerticesB,
                                     const int* indicesB, int numTrianglesB,
                                     GxSurfaceDistanceResult& result) const {
    result = GxSurfaceDistanceResult();
    numTrianglesA = std::max(numTrianglesA, 0);
    numTrianglesB = std::max(numTrianglesB, 0);
    if (numTrianglesA == 0 && numTrianglesB == 0) return 1;
    if (numTrianglesA == 0 || numTrianglesB == 0)
        return GxErrorState::fail("GxSurfaceDistance", "evaluate",
                                  "both meshes have triangles or neither", 1);
    // Building the hierarchies also checks the indices.
    GxBBHier hierA, hierB;
    if (!hierA.build(positionsA, numVerticesA, indicesA, numTrianglesA) ||
        !hierB.build(positionsB, numVerticesB, indicesB, numTrianglesB))
        return GxErrorState::passOn();
    const MeshView a{positionsA, numVerticesA, indicesA, numTrianglesA};
    const MeshView b{positionsB, numVerticesB, indicesB, numTrianglesB};
    OneSided aToB, bToA;
    if (!sampleOneSide(a, hierB, m_sampleCount, m_seed, aToB) ||
        !sampleOneSide(b, hierA, m_sampleCount, m_seed ^ 0x9E3779B9u, bToA))
        return GxErrorState::passOn();

    result.maxAToB = aToB.max;
    result.maxBToA = bToA.max;
    result.rmsAToB = aToB.rms();
    result.rmsBToA = bToA.rms();
    result.samplesA = aToB.count;
    result.samplesB = bToA.count;
    result.hausdorff = std::max(aToB.max, bToA.max);
    const int total = aToB.count + bToA.count;
    result.rms =
        total ? static_cast<float>(std::sqrt((aToB.sumSquares + bToA.sumSquares) / total)) : 0.0f;
    result.diagonal = hierA.bBox().diagonal();
    if (result.diagonal > 0.0f) {
        result.hausdorffRelative = result.hausdorff / result.diagonal;
        result.rmsRelative = result.rms / result.diagonal;
    }
    return 1;
}

unsigned GxSurfaceDistance::evaluate(GxTriIter& a, GxTriIter& b,
                                     GxSurfaceDistanceResult& result) const {
    GxVec<float> positionsA, positionsB;
    GxVec<int> indicesA, indicesB;
    if (!gather(a, positionsA, indicesA) || !gather(b, positionsB, indicesB)) {
        result = GxSurfaceDistanceResult();
        return GxErrorState::passOn();
    }
    if (!evaluate(positionsA.data(), positionsA.length() / 3, indicesA.data(),
                  indicesA.length() / 3, positionsB.data(), positionsB.length() / 3,
                  indicesB.data(), indicesB.length() / 3, result))
        return GxErrorState::passOn();
    return 1;
}
