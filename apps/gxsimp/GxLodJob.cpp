#include "GxLodJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "GxProgressDisplay.h"
#include "io/GxModelWriter.h"
#include "render/GxRaySimpEvaluator.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriStripSet.h"

namespace {

// The triangles of a graph in the frame of its root, as arrays for the distance measure.
struct WorldTriangles {
    std::vector<float> positions;
    std::vector<int> indices;
};

unsigned collectWorldTriangles(GxSimplifier& walker, const GxNode& root, WorldTriangles& out) {
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!walker.findShapes(&root, shapes, paths)) return 0;
    for (int i = 0; i < shapes.length(); ++i) {
        std::unique_ptr<GxTriIter> it(shapes[i]->triIter());
        if (!it) continue;
        GxMatrix4f m;
        paths[i].accumulateTransforms(m);
        GxTriCorners tri;
        while (it->next(tri)) {
            for (int c = 0; c < 3; ++c) {
                const GxVec3f p = m.transformPoint(tri.vertex[c]);
                out.indices.push_back(static_cast<int>(out.positions.size() / 3));
                out.positions.insert(out.positions.end(), {p[0], p[1], p[2]});
            }
        }
    }
    return 1;
}

void countTrianglesAndStrips(const GxNode& node, int& triangles, int& strips) {
    if (node.isOfType(GxTriStripSet::classTypeID())) {
        const auto& s = static_cast<const GxTriStripSet&>(node);
        triangles += s.numTriangles();
        strips += s.numPrimitives();
        return;
    }
    if (node.isOfType(GxShape::classTypeID())) {
        triangles += static_cast<const GxShape&>(node).numTriangles();
        return;
    }
    // A LOD node stands for its finest level.
    const int children =
        node.isOfType(GxLOD::classTypeID()) ? std::min(1, node.numChildren()) : node.numChildren();
    for (int i = 0; i < children; ++i)
        if (const GxNode* c = node.child(i)) countTrianglesAndStrips(*c, triangles, strips);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool GxLodJob::parseLevels(const std::string& text, std::vector<float>& levels,
                           std::string& error) {
    levels.clear();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        char* end = nullptr;
        const float value = std::strtof(item.c_str(), &end);
        if (item.empty() || end == item.c_str() || *end != '\0' ||
            !(value >= 0.0f && value <= 1.0f)) {
            error = "level '" + item + "' is not a fraction between 0 and 1";
            return false;
        }
        levels.push_back(value);
        pos = comma + 1;
    }
    return !levels.empty();
}

void GxLodJob::setOutput(const std::string& directory, const std::string& stem,
                         const std::string& extension) {
    m_directory = directory;
    m_stem = stem;
    m_extension = extension;
}

unsigned GxLodJob::run(const GxNode& model, const std::vector<float>& requested) {
    std::vector<float> targets = requested;
    std::sort(targets.begin(), targets.end(), std::greater<float>());
    m_levels.clear();

    int strips = 0;
    m_inputTriangles = 0;
    countTrianglesAndStrips(model, m_inputTriangles, strips);
    WorldTriangles input;
    if (m_measure && !collectWorldTriangles(m_simplifier, model, input)) return 0;
    m_inputPositions = std::move(input.positions);
    m_inputIndices = std::move(input.indices);

    GxProgressDisplay progress("decimating");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        GxProgressDisplay::update(float(i) / float(targets.size()), "decimating", &progress);
        GxLodLevel level;
        const auto start = std::chrono::steady_clock::now();
        if (!decimate(model, targets[i], level)) return 0;
        if (level.node && level.triangles == 0 && m_inputTriangles > 0) {
            // Once a level has stood in for an empty one, every coarser level gets the same.
            if (!m_levels.empty() && m_levels.back().coarsestKept) {
                const GxLodLevel& floor = m_levels.back();
                level.node = floor.node;
                level.triangles = floor.triangles;
                level.strips = floor.strips;
                level.error = floor.error;
                level.coarsestKept = true;
            } else {
                const int imported = importedTriangles();
                const int emptyBelow = static_cast<int>(float(imported) * targets[i]);
                if (!findCoarsestNonEmpty(model, emptyBelow, level)) return 0;
            }
        }
        level.target = targets[i];
        level.seconds = secondsSince(start);
        if (!measure(model, level) || !write(i, level)) return 0;
        m_levels.push_back(std::move(level));
    }
    return 1;
}

// One decimation to `target`, progressive when the simplifier can continue its last run.
unsigned GxLodJob::decimate(const GxNode& model, float target, GxLodLevel& level) {
    GxNode* out = nullptr;
    if (m_method == Method::Pro) {
        if (!m_pro.setComplexityTarget(target) || !m_pro.apply(model, out)) return 0;
        level.node = GxAutoPtr<GxNode>::adopt(out);
        level.triangles = level.strips = 0;
        if (level.node) countTrianglesAndStrips(*level.node, level.triangles, level.strips);
        level.error = -1.0f;  // vertex removal keeps no error of its own
        level.stoppedOnBound = false;
        return 1;
    }
    if (!m_simplifier.setComplexityTarget(target)) return 0;
    if (!m_simplifier.apply(model, out)) return 0;
    level.node = GxAutoPtr<GxNode>::adopt(out);
    level.triangles = level.strips = 0;
    if (level.node) countTrianglesAndStrips(*level.node, level.triangles, level.strips);
    const bool errorTracked =
        m_simplifier.quadricWeight() > 0.0f || m_simplifier.maxError() >= 0.0f;
    level.error = errorTracked ? m_simplifier.achievedError() : -1.0f;
    level.stoppedOnBound = m_simplifier.stoppedOnErrorBound() != 0;
    return 1;
}

// Decimation removes triangles in the same order whatever the target, so the result's size
// grows with the target: bisect the triangle target between `emptyBelow` (known to leave
// nothing) and the finest level so far (or the whole model) for the smallest one that
// leaves something.
int GxLodJob::importedTriangles() const {
    return m_method == Method::Pro ? m_pro.mesh().numInitialTriangles()
                                   : m_simplifier.decimator().numImportedTriangles();
}

unsigned GxLodJob::findCoarsestNonEmpty(const GxNode& model, int emptyBelow, GxLodLevel& level) {
    const int imported = importedTriangles();
    if (imported <= 0) return 1;
    auto fractionFor = [imported](int triangles) {
        // Above the integer so that the decimator's truncation lands on it.
        return std::min(1.0f, (float(triangles) + 0.5f) / float(imported));
    };
    int empty = std::max(0, emptyBelow);
    int nonEmpty = m_levels.empty() ? imported : std::min(imported, m_levels.back().triangles);
    GxLodLevel best;
    if (!m_levels.empty()) {
        best.node = m_levels.back().node;
        best.triangles = m_levels.back().triangles;
        best.strips = m_levels.back().strips;
        best.error = m_levels.back().error;
    }
    while (nonEmpty - empty > 1) {
        const int middle = empty + (nonEmpty - empty) / 2;
        GxLodLevel trial;
        if (!decimate(model, fractionFor(middle), trial)) return 0;
        if (trial.triangles > 0) {
            nonEmpty = middle;
            best = std::move(trial);
        } else {
            empty = middle;
        }
    }
    if (!best.node && !decimate(model, fractionFor(nonEmpty), best)) return 0;
    if (best.triangles == 0) return 1;  // nothing to stand in: left empty
    level.node = best.node;
    level.triangles = best.triangles;
    level.strips = best.strips;
    level.error = best.error;
    level.coarsestKept = true;
    return 1;
}

unsigned GxLodJob::measure(const GxNode& model, GxLodLevel& level) {
    if (!m_measure || !level.node || level.triangles == 0 || m_inputIndices.empty()) return 1;
    WorldTriangles result;
    if (!collectWorldTriangles(m_simplifier, *level.node, result)) return 0;
    GxSurfaceDistance distance;
    GxSurfaceDistanceResult d;
    if (!distance.evaluate(m_inputPositions.data(), int(m_inputPositions.size() / 3),
                           m_inputIndices.data(), int(m_inputIndices.size() / 3),
                           result.positions.data(), int(result.positions.size() / 3),
                           result.indices.data(), int(result.indices.size() / 3), d))
        return 0;
    level.measured = true;
    level.hausdorffRelative = d.hausdorffRelative;
    level.rmsRelative = d.rmsRelative;
    // A model the evaluator cannot sample (no box surface) leaves the column empty rather
    // than failing the run.
    GxRaySimpEvaluator evaluator;
    if (!evaluator.apply(&model, level.node.get(), level.quality)) {
        level.quality = -1.0f;
        GxErrorState::clear();
    }
    return 1;
}

unsigned GxLodJob::write(std::size_t index, GxLodLevel& level) {
    if (m_extension.empty() || !level.node) return 1;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_lod%zu.", index);
    level.file =
        (m_directory.empty() ? std::string() : m_directory + "/") + m_stem + suffix + m_extension;
    GxModelWriter writer;
    return writer.write(*level.node, level.file);
}

void GxLodJob::printTable(std::FILE* out) const {
    std::fprintf(out, "%-5s %7s %10s %8s %9s %10s %10s %10s %8s  %-9s %s\n", "level", "target",
                 "triangles", "strips", "time (s)", "error", "hausdorff", "rms", "quality", "note",
                 "file");
    std::fprintf(out, "%-5s %7s %10d\n", "input", "1.000", m_inputTriangles);
    bool anyCoarsest = false, anyBound = false;
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        const GxLodLevel& l = m_levels[i];
        char error[16] = "-", hd[16] = "-", rms[16] = "-", quality[16] = "-";
        if (l.error >= 0.0f) std::snprintf(error, sizeof error, "%.5f", double(l.error));
        if (l.measured) {
            std::snprintf(hd, sizeof hd, "%.5f", double(l.hausdorffRelative));
            std::snprintf(rms, sizeof rms, "%.5f", double(l.rmsRelative));
        }
        if (l.quality >= 0.0f) std::snprintf(quality, sizeof quality, "%.4f", double(l.quality));
        const char* note = l.coarsestKept ? "coarsest" : l.stoppedOnBound ? "bound" : "";
        anyCoarsest = anyCoarsest || l.coarsestKept;
        anyBound = anyBound || l.stoppedOnBound;
        std::fprintf(out, "%-5zu %7.3f %10d %8d %9.3f %10s %10s %10s %8s  %-9s %s\n", i,
                     double(l.target), l.triangles, l.strips, l.seconds, error, hd, rms, quality,
                     note, l.file.c_str());
    }
    std::fprintf(
        out,
        "(error: the largest geometric error of the level's collapses; it and the distances are\n"
        " relative to the input's bounding-box diagonal; quality: the share of rays along the\n"
        " worst axis direction on which the level shows the input's colour)\n");
    if (anyBound) std::fprintf(out, "(bound: stopped above the target by the error bound)\n");
    if (anyCoarsest)
        std::fprintf(out,
                     "(coarsest: the target leaves no triangles; the coarsest non-empty result "
                     "stands in)\n");
}
