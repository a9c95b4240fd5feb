#pragma once
// GxBenchDecimator: our decimator as the benchmarks run it: a GxBenchMesh imported into a
// GxDecimator with the weights the environment asks for, decimated to a fraction of its
// triangles and exported as a GxTriSet, ready for GxSurfaceDistance.
//
// Environment (read by the constructor):
// - GXSIMP_BENCH_WEIGHTS  "length,feature,planarity" cost weights (default the decimator's own)
// - GXSIMP_BENCH_QUADRIC  weight of the quadric error term (default the decimator's own, 0)
//
// Also splitList(), the comma-separated lists of the GXSIMP_BENCH_* variables.
#include "GxBenchMesh.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxTriSet.h"

#include <string>
#include <vector>

class GxBenchDecimator {
public:
    GxBenchDecimator();

    // Decimates a copy of the model to the fraction of its triangles; the exported triangles,
    // or null when import, decimation or export failed. Records achieved().
    GxAutoPtr<GxTriSet> decimate(const GxBenchMesh& model, float fraction);
    // The fraction the last decimate() reached, as the decimator reports it.
    float achieved() const { return m_achieved; }
    // The largest quadric error (relative to the diagonal) of the last decimate(), or -1 when
    // it failed.
    float achievedError() const { return m_achievedError; }

    // The weights in use, e.g. "length 0.4, feature 0.2, planarity 0.4, quadric 0".
    std::string settings() const;

    // Items of a comma-separated list; the fallback when text is null or empty.
    static std::vector<std::string> splitList(const char* text, const char* fallback);

    // Positions and indices of an exported set, in the form GxSurfaceDistance reads them.
    static const float* positionsOf(const GxTriSet& set);

private:
    float m_length = -1.0f, m_feature = -1.0f, m_planarity = -1.0f;  // < 0: the decimator's default
    float m_quadric = -1.0f;
    float m_achieved = 0.0f;
    float m_achievedError = -1.0f;
};
