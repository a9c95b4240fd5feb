#include "GxLodJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "GxProgressDisplay.h"
#include "io/GxModelWriter.h"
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
    const int children = node.isOfType(GxLOD::classTypeID()) ? std::min(1, node.numChildren()) : node.numChildren();
    for (int i = 0; i < children; ++i)
        if (const GxNode* c = node.child(i)) countTrianglesAndStrips(*c, triangles, strips);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool GxLodJob::parseLevels(const std::string& text, std::vector<float>& levels, std::string& error) {
    levels.clear();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        char* end = nullptr;
        const float value = std::strtof(item.c_str(), &end);
        if (item.empty() || end == item.c_str() || *end != '\0' || !(value >= 0.0f && value <= 1.0f)) {
            error = "level '" + item + "' is not a fraction between 0 and 1";
            return false;
        }
        levels.push_back(value);
        pos = comma + 1;
    }
    return !levels.empty();
}

void GxLodJob::setOutput(const std::string& directory, const std::string& stem, const std::string& extension) {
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

    GxProgressDisplay progress("decimating");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        GxProgressDisplay::update(float(i) / float(targets.size()), "decimating", &progress);
        GxLodLevel level;
        level.target = targets[i];
        if (!m_simplifier.setComplexityTarget(level.target)) return 0;
        const auto start = std::chrono::steady_clock::now();
        GxNode* out = nullptr;
        if (!m_simplifier.apply(model, out)) return 0;
        level.seconds = secondsSince(start);
        level.node = GxAutoPtr<GxNode>::adopt(out);
        if (level.node) countTrianglesAndStrips(*level.node, level.triangles, level.strips);

        if (m_measure && level.node && level.triangles > 0 && !input.indices.empty()) {
            WorldTriangles result;
            if (!collectWorldTriangles(m_simplifier, *level.node, result)) return 0;
            GxSurfaceDistance distance;
            GxSurfaceDistanceResult d;
            if (!distance.evaluate(input.positions.data(), int(input.positions.size() / 3), input.indices.data(),
                                   int(input.indices.size() / 3), result.positions.data(),
                                   int(result.positions.size() / 3), result.indices.data(),
                                   int(result.indices.size() / 3), d))
                return 0;
            level.measured = true;
            level.hausdorffRelative = d.hausdorffRelative;
            level.rmsRelative = d.rmsRelative;
        }
        if (!m_extension.empty() && level.node) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "_lod%zu.", i);
            level.file = (m_directory.empty() ? std::string() : m_directory + "/") + m_stem + suffix + m_extension;
            GxModelWriter writer;
            if (!writer.write(*level.node, level.file)) return 0;
        }
        m_levels.push_back(std::move(level));
    }
    return 1;
}

void GxLodJob::printTable(std::FILE* out) const {
    std::fprintf(out, "%-5s %7s %10s %8s %9s %10s %10s  %s\n", "level", "target", "triangles", "strips", "time (s)",
                 "hausdorff", "rms", "file");
    std::fprintf(out, "%-5s %7s %10d %8s %9s %10s %10s\n", "input", "1.000", m_inputTriangles, "", "", "", "");
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        const GxLodLevel& l = m_levels[i];
        char hd[16] = "-", rms[16] = "-";
        if (l.measured) {
            std::snprintf(hd, sizeof hd, "%.5f", double(l.hausdorffRelative));
            std::snprintf(rms, sizeof rms, "%.5f", double(l.rmsRelative));
        }
        std::fprintf(out, "%-5zu %7.3f %10d %8d %9.3f %10s %10s  %s\n", i, double(l.target), l.triangles, l.strips,
                     l.seconds, hd, rms, l.file.c_str());
    }
    std::fprintf(out, "(distances relative to the input's bounding-box diagonal)\n");
}
