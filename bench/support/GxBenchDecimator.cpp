/*
 * Turns environment settings into one decimation run. The constructor reads optional cost weights.
 * decimate() copies a GxBenchMesh into a GxTriSet, imports it into a GxDecimator with those
 * weights, decimates and exports it, and records the achieved fraction and error. settings() names
 * the weights in use and reads the defaults from a freshly made GxDecimator.
 */
#include "GxBenchDecimator.h"

#include "decimate/GxDecimator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

GxBenchDecimator::GxBenchDecimator() {
    // Only exactly three items take effect, and strtof gives 0 for an item that is not a number.
    // Any other non-zero count is reported and ignored, so all three weights stay at -1.
    const std::vector<std::string> weights = splitList(std::getenv("GXSIMP_BENCH_WEIGHTS"), "");
    if (weights.size() == 3) {
        m_length = std::strtof(weights[0].c_str(), nullptr);
        m_feature = std::strtof(weights[1].c_str(), nullptr);
        m_planarity = std::strtof(weights[2].c_str(), nullptr);
    } else if (!weights.empty()) {
        std::fprintf(
            stderr,
            "GXSIMP_BENCH_WEIGHTS needs three weights (length,feature,planarity); ignored\n");
    }
    const char* quadric = std::getenv("GXSIMP_BENCH_QUADRIC");
    // An unset or empty variable, or a negative value, leaves m_quadric below zero, which means
    // the decimator's own weight is used.
    if (quadric != nullptr && *quadric) m_quadric = std::strtof(quadric, nullptr);
}

GxAutoPtr<GxTriSet> GxBenchDecimator::decimate(const GxBenchMesh& model, float fraction) {
    // These are reset first, so a run that fails at any step reads as achieved 0 and error -1.
    m_achieved = 0.0f;
    m_achievedError = -1.0f;
    GxAutoPtr<GxTriSet> input(new GxTriSet());
    input->vertexList().preallocate(static_cast<int>(model.vertexCount()));
    input->indexList().preallocate(static_cast<int>(model.indices.size()));
    for (std::size_t v = 0; v < model.vertexCount(); ++v)
        input->vertexList().append(GxVec3f(&model.positions[3 * v]));
    for (int i : model.indices) input->indexList().append(i);
    GxDecimator dec;
    // m_length alone decides whether all three weights are applied.
    if (m_length >= 0.0f) {
        dec.setEdgeLengthWeight(m_length);
        dec.setFeatureEdgeWeight(m_feature);
        dec.setPlanarityWeight(m_planarity);
    }
    if (m_quadric >= 0.0f && !dec.setQuadricWeight(m_quadric)) return GxAutoPtr<GxTriSet>();
    if (!dec.import(input.get())) return GxAutoPtr<GxTriSet>();
    // This function lets go of the input set once the import has succeeded.
    input = GxAutoPtr<GxTriSet>();
    if (!dec.decimate(fraction, m_achieved)) return GxAutoPtr<GxTriSet>();
    GxAutoPtr<GxTriSet> out(new GxTriSet());
    if (!dec.doexport(*out)) return GxAutoPtr<GxTriSet>();
    m_achievedError = dec.achievedError();
    return out;
}

std::string GxBenchDecimator::settings() const {
    GxDecimator dec;
    std::ostringstream text;
    // Each weight below zero is shown as the value a default GxDecimator reports.
    text << "length " << (m_length >= 0.0f ? m_length : dec.edgeLengthWeight()) << ", feature "
         << (m_length >= 0.0f ? m_feature : dec.featureEdgeWeight()) << ", planarity "
         << (m_length >= 0.0f ? m_planarity : dec.planarityWeight());
    text << ", quadric " << (m_quadric >= 0.0f ? m_quadric : dec.quadricWeight());
    return text.str();
}

std::vector<std::string> GxBenchDecimator::splitList(const char* text, const char* fallback) {
    std::vector<std::string> items;
    std::string rest = text != nullptr && *text ? text : fallback;
    // Empty items are dropped, and the last item needs no trailing comma. For "a,,b", the comma at
    // 1 gives "a", the comma at 2 gives nothing, and then find fails, so the comma becomes the
    // size 4 and "b" is taken.
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t comma = std::min(rest.find(',', start), rest.size());
        if (comma > start) items.push_back(rest.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// GxVec3f is three packed floats.
const float* GxBenchDecimator::positionsOf(const GxTriSet& set) {
    return &set.vertexList().data()->v[0];
}
