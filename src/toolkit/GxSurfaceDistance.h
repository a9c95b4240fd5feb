#pragma once
// GxSurfaceDistance: how far apart the surfaces of two triangle meshes are, measured by
// sampling, as the quality measure of a simplification (original A against result B).
//
// Each mesh is sampled at all of its vertices that triangles use, plus sampleCount() points
// spread uniformly over its area: systematic sampling along the triangles' accumulated area
// (a random start, then equal steps) gives each triangle its share of the samples, up to
// one, each at a uniform random point of the triangle. For every sample the distance to the nearest point of
// the other surface is found with a GxBBHier of that surface. The one-sided maxima and root
// mean squares of A -> B and B -> A combine into the symmetric Hausdorff distance (the larger
// maximum) and the RMS distance over all samples of both directions; both are also given
// relative to the diagonal of A's bounding box. The sampling is deterministic: the same
// meshes, sample count and seed give the same figures.
//
// @warning Sampling bounds the true Hausdorff distance from below; a feature smaller than the
// sample spacing (a thin spike) can be missed. Vertices are always sampled, so vertex
// displacements are never missed.
// @sa GxBBHier
#include <cstdint>

class GxTriIter;

struct GxSurfaceDistanceResult {
    float hausdorff = 0.0f;  // max(maxAToB, maxBToA)
    float rms = 0.0f;  // over the samples of both directions
    float hausdorffRelative = 0.0f;  // divided by A's box diagonal (0 when it is 0)
    float rmsRelative = 0.0f;
    float maxAToB = 0.0f;
    float maxBToA = 0.0f;
    float rmsAToB = 0.0f;
    float rmsBToA = 0.0f;
    float diagonal = 0.0f;  // of A's bounding box
    int samplesA = 0;
    int samplesB = 0;
};

class GxSurfaceDistance {
public:
    static constexpr int kDefaultSampleCount = 100000;

    // Area samples per mesh (0 or more), in addition to the vertices.
    void setSampleCount(int count) { m_sampleCount = count < 0 ? 0 : count; }
    int sampleCount() const { return m_sampleCount; }
    void setSeed(std::uint32_t seed) { m_seed = seed; }
    std::uint32_t seed() const { return m_seed; }

    // Meshes as positions (3 floats per vertex) and index triples. Two empty meshes are 0
    // apart; one empty mesh against a non-empty one fails (code 1), as do indices outside
    // the vertex list. Allocation failures report code 20.
    unsigned evaluate(const float* positionsA, int numVerticesA, const int* indicesA,
                      int numTrianglesA, const float* positionsB, int numVerticesB,
                      const int* indicesB, int numTrianglesB,
                      GxSurfaceDistanceResult& result) const;
    // Meshes as triangle walks (walked from their start). Corners with the same vertex index
    // are one vertex.
    unsigned evaluate(GxTriIter& a, GxTriIter& b, GxSurfaceDistanceResult& result) const;

private:
    int m_sampleCount = kDefaultSampleCount;
    std::uint32_t m_seed = 1;
};
