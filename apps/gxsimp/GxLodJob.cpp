/*
 * Produces a chain of levels of detail of one model, then reports and writes them. run() sorts the
 * targets from finest to coarsest. For each target it decimates with the chosen simplifier and
 * replaces an empty result by the coarsest non-empty one it finds by bisection. It then measures
 * distances and ray-cast quality against the input, writes the level's file and appends the level
 * to m_levels. The input's world-space triangles are collected once per run and kept for every
 * measure() call. writeLodFile() and printTable() read m_levels, so they need run() first.
 */
#include "GxLodJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "GxProgressDisplay.h"
#include "io/GxGltfCompactWriter.h"
#include "io/GxModelWriter.h"
#include "render/GxRaySimpEvaluator.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriStripSet.h"

namespace {

// The triangles of a graph in the frame of its root, as arrays for the distance measure.
struct WorldTriangles {
    // Three floats per corner; every triangle has three corners of its own, so positions are never
    // shared.
    std::vector<float> positions;
    std::vector<int> indices;
};

// Finds the shapes under root with their paths and walks each shape's triangles, transforming
// every corner by the path's accumulated matrix. Indices simply count corners, so triangle t uses
// 3t, 3t+1 and 3t+2. A shape without a triangle iterator is skipped; a failed shape search returns
// 0.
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
                // The new corner's index is the number of corners stored so far, read before the
                // insert.
                out.indices.push_back(static_cast<int>(out.positions.size() / 3));
                out.positions.insert(out.positions.end(), {p[0], p[1], p[2]});
            }
        }
    }
    return 1;
}

// Adds to both counts: strip sets add their strips and triangles, other shapes only triangles, and
// any other node recurses into its children.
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

// Copies the result only. The target, timing, distances, quality, file and flags stay those of the
// level being filled.
void GxLodLevel::takeResultOf(const GxLodLevel& other) {
    node = other.node;
    triangles = other.triangles;
    strips = other.strips;
    error = other.error;
    parts = other.parts;
}

// Splits on commas, and the loop runs while pos <= size so the item after the last comma is parsed
// too. Example: "1,0.5,0.1" gives three levels; "0.5," fails on its empty last item, "2" fails the
// range, and "nan" fails because both comparisons are false.
bool GxLodJob::parseLevels(const std::string& text, std::vector<float>& levels,
                           std::string& error) {
    levels.clear();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // Without a comma, find returns npos, and min clamps it to the end of the text.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        char* end = nullptr;
        const float value = std::strtof(item.c_str(), &end);
        // end must reach the end of the item, so trailing text such as "0.5x" is rejected.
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
    // Sorted from the largest fraction down, so level indices, and the file names built from them,
    // follow finest to coarsest rather than the order given.
    std::sort(targets.begin(), targets.end(), std::greater<float>());
    m_levels.clear();

    int strips = 0;
    m_inputTriangles = 0;
    countTrianglesAndStrips(model, m_inputTriangles, strips);
    WorldTriangles input;
    // Input triangles are collected only when distances are measured; otherwise the members end up
    // empty, which measure() checks.
    if (m_measure && !collectWorldTriangles(m_simplifier, model, input)) return 0;
    m_inputPositions = std::move(input.positions);
    m_inputIndices = std::move(input.indices);

    GxProgressDisplay progress("decimating");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        GxProgressDisplay::update(float(i) / float(targets.size()), "decimating", &progress);
        GxLodLevel level;
        const auto start = std::chrono::steady_clock::now();
        if (!decimate(model, targets[i], level)) return 0;
        // A level counts as empty only when the simplifier returned a node with no triangles from
        // an input that has some.
        if (level.node && level.triangles == 0 && m_inputTriangles > 0) {
            // Once a level has stood in for an empty one, every coarser level gets the same.
            if (!m_levels.empty() && m_levels.back().coarsestKept) {
                level.takeResultOf(m_levels.back());
                level.coarsestKept = true;
            } else {
                const long long imported = loadedTriangles();
                // The triangle count the target would leave, truncated: a target of 0.1 on 12
                // loaded triangles gives 1, a count known to leave nothing, which becomes the
                // bisection's lower end.
                const int emptyBelow = static_cast<int>(float(imported) * targets[i]);
                if (!findCoarsestNonEmpty(model, emptyBelow, level)) return 0;
            }
        }
        level.target = targets[i];
        level.seconds = secondsSince(start);
        // Measuring and writing come before the level is stored; a failure stops the run and keeps
        // the levels stored so far.
        if (!measure(model, level) || !write(i, level)) return 0;
        m_levels.push_back(std::move(level));
    }
    return 1;
}

// One decimation to `target`, progressive when the simplifier can continue its last run.
namespace {

// Serves both the flat and the assembly simplifier. The error is reported only when the simplifier
// tracks it, through a quadric weight above 0 or an error bound of 0 or more; otherwise -1 marks
// it as not tracked.
template <class Simplifier>
unsigned decimateWith(Simplifier& s, const GxNode& model, float target, GxLodLevel& level) {
    if (!s.setComplexityTarget(target)) return 0;
    GxNode* out = nullptr;
    if (!s.apply(model, out)) return 0;
    level.node = GxAutoPtr<GxNode>::adopt(out);
    level.triangles = level.strips = 0;
    if (level.node) countTrianglesAndStrips(*level.node, level.triangles, level.strips);
    const bool errorTracked = s.quadricWeight() > 0.0f || s.maxError() >= 0.0f;
    level.error = errorTracked ? s.achievedError() : -1.0f;
    level.stoppedOnBound = s.stoppedOnErrorBound() != 0;
    return 1;
}

}  // namespace

// Pro gives one flat node; flat mode uses the plain simplifier. Otherwise the assembly simplifier
// runs, and its per-part results are copied into level.parts, one slot per distinct shape indexed
// by part.
unsigned GxLodJob::decimate(const GxNode& model, float target, GxLodLevel& level) {
    if (m_method == Method::Pro) {
        GxNode* out = nullptr;
        if (!m_pro.setComplexityTarget(target) || !m_pro.apply(model, out)) return 0;
        level.node = GxAutoPtr<GxNode>::adopt(out);
        level.triangles = level.strips = 0;
        if (level.node) countTrianglesAndStrips(*level.node, level.triangles, level.strips);
        level.error = -1.0f;  // vertex removal keeps no error of its own
        level.stoppedOnBound = false;
        return 1;
    }
    if (m_flat) return decimateWith(m_simplifier, model, target, level);
    if (!decimateWith(m_assembly, model, target, level)) return 0;
    level.parts.assign(static_cast<std::size_t>(m_assembly.distinctShapes()), {});
    for (std::size_t k = 0; k < level.parts.size(); ++k)
        level.parts[k].reset(m_assembly.partResult(static_cast<int>(k)));
    return 1;
}

long long GxLodJob::loadedTriangles() const {
    if (m_method == Method::Pro) return m_pro.mesh().numInitialTriangles();
    if (m_flat) return m_simplifier.decimator().numImportedTriangles();
    // In assembly mode the count is world triangles when instances are counted per placement and
    // stored triangles otherwise, matching what the target is a fraction of.
    return m_assembly.countInstances() ? m_assembly.worldTrianglesLoaded()
                                       : m_assembly.storedTrianglesLoaded();
}

// Decimation removes triangles in the same order whatever the target, so the result's size
// grows with the target: bisect the triangle target between `emptyBelow` (known to leave
// nothing) and the finest level so far (or the whole model) for the smallest one that
// leaves something.
unsigned GxLodJob::findCoarsestNonEmpty(const GxNode& model, int emptyBelow, GxLodLevel& level) {
    // Example: with 12 triangles loaded, emptyBelow 1 and a previous level of 6 triangles, it
    // tries 3, then 2 or 4, until empty and nonEmpty are adjacent. nonEmpty is then the smallest
    // count found to leave something.
    const int imported = static_cast<int>(loadedTriangles());
    // With nothing loaded the level stays empty and the run goes on.
    if (imported <= 0) return 1;
    // For 12 triangles and a count of 3 the fraction is 3.5 / 12, about 0.29, which truncates back
    // to 3.
    auto fractionFor = [imported](int triangles) {
        // Above the integer so that the decimator's truncation lands on it.
        return std::min(1.0f, (float(triangles) + 0.5f) / float(imported));
    };
    int empty = std::max(0, emptyBelow);
    // The upper end is the previous level's count when there is one, since it left something;
    // before any level it is the whole loaded mesh.
    int nonEmpty = m_levels.empty() ? imported : std::min(imported, m_levels.back().triangles);
    GxLodLevel best;
    // best starts as the previous level, so if no trial leaves anything the previous result stands
    // in.
    if (!m_levels.empty()) best.takeResultOf(m_levels.back());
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
    // Only before the first level, and with no non-empty trial, is the upper end itself decimated.
    if (!best.node && !decimate(model, fractionFor(nonEmpty), best)) return 0;
    if (best.triangles == 0) return 1;  // nothing to stand in: left empty
    level.takeResultOf(best);
    level.coarsestKept = true;
    return 1;
}

unsigned GxLodJob::measure(const GxNode& model, GxLodLevel& level) {
    // Skips quietly when measuring is off, the level is empty or no input triangles were
    // collected; measured stays false and the table shows dashes.
    if (!m_measure || !level.node || level.triangles == 0 || m_inputIndices.empty()) return 1;
    WorldTriangles result;
    if (!collectWorldTriangles(m_simplifier, *level.node, result)) return 0;
    GxSurfaceDistance distance;
    GxSurfaceDistanceResult d;
    // The counts passed are vertices (floats / 3) and triangles (indices / 3).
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
        // The evaluator's error is cleared so that it is not picked up later as the run's error.
        GxErrorState::clear();
    }
    return 1;
}

unsigned GxLodJob::write(std::size_t index, GxLodLevel& level) {
    // No extension means no output was set; a level without a node writes nothing.
    if (m_extension.empty() || !level.node) return 1;
    char suffix[32];
    // Example: index 2, directory "out", stem "part" and extension "glb" give out/part_lod2.glb,
    // where 0 is the finest level.
    std::snprintf(suffix, sizeof suffix, "_lod%zu.", index);
    level.file =
        (m_directory.empty() ? std::string() : m_directory + "/") + m_stem + suffix + m_extension;
    return writeFile(*level.node, level.file);
}

unsigned GxLodJob::writeFile(const GxNode& node, const std::string& file) const {
    // Quantized output always goes through the compact glTF writer, whatever the extension.
    if (m_quantize) {
        GxGltfCompactWriter writer;
        writer.setQuantize(true);
        return writer.write(node, file);
    }
    return GxModelWriter().write(node, file);
}

// The part's shape in a level; a part that left the level gets
// an empty group of the shape's name there: the switch then draws nothing at that level,
// as the level's own file shows nothing.
GxAutoPtr<GxNode> GxLodJob::levelShape(const GxLodLevel& level, int part, const GxShape& shape) {
    // An out-of-range part index and a null entry both fall back to the empty group.
    if (part >= 0 && static_cast<std::size_t>(part) < level.parts.size() &&
        level.parts[static_cast<std::size_t>(part)])
        return level.parts[static_cast<std::size_t>(part)];
    GxAutoPtr<GxNode> empty(new GxGroup);
    empty->setName(shape.name());
    return empty;
}

// A level whose distance to the input is e (relative to the box diagonal) differs from it by
// under a pixel while the model covers less than 1 / (e * kScreenPixels) of the screen
// height: each level is drawn down to the coverage at which the next coarser one is good
// enough. The coarsest is drawn at any size.
namespace {
constexpr float kScreenPixels = 1000.0f;
}

unsigned GxLodJob::writeLodFile(const GxNode& model, const std::string& directory,
                                const std::string& stem, const std::string& extension) {
    m_lodFile.clear();
    // Flat levels have no per-part results to put under switches, so the call fails through the
    // error state.
    if (m_flat)
        return GxErrorState::fail("GxLodJob", "writeLodFile",
                                  "LOD nodes need the assembly mode (leave out --flat)", 1);
    GxNode* copied = nullptr;
    // The switches are built on a deep copy, so the caller's model is left as it was.
    if (!model.deepCopy(copied)) return 0;
    GxAutoPtr<GxNode> root = GxAutoPtr<GxNode>::adopt(copied);
    // The copy meets its shapes in the order of the model's paths, which the levels' parts
    // are indexed by.
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!m_assembly.findShapes(root.get(), shapes, paths)) return 0;
    std::map<const GxShape*, GxAutoPtr<GxLOD>> switches;
    for (int i = 0; i < shapes.length(); ++i) {
        GxShape* shape = shapes[i];
        const int part = m_assembly.partOfPath(i);
        // A shape reached by several paths gets one switch; paths that belong to no part are
        // skipped.
        if (switches.count(shape) || part < 0) continue;
        GxAutoPtr<GxLOD> lod(new GxLOD);
        lod->setName(shape->name());
        switches.emplace(shape, lod);
        // keep holds the shape while it is unhooked from its parents and added again under the
        // switch.
        GxAutoPtr<GxShape> keep(shape);
        // When the whole model is one shape it has no parent to replace in, so the switch becomes
        // the root.
        if (root.get() == shape)
            root.reset(lod.get());
        else if (!shape->replaceInParents(lod.get()))
            return 0;
        // Child 0 is the input shape, followed by one child per level from finest to coarsest, the
        // order the coverage hints follow.
        if (!lod->addChild(shape)) return 0;
        for (const GxLodLevel& level : m_levels)
            if (!lod->addChild(levelShape(level, part, *shape).get())) return 0;
    }
    std::vector<float> coverage;
    for (std::size_t k = 0; k < m_levels.size(); ++k) {
        const GxLodLevel& next = m_levels[k];
        // The sampled Hausdorff distance is used when it was measured, the decimator's own error
        // otherwise; a negative value from either drops every hint.
        const float e = next.measured ? next.hausdorffRelative : next.error;
        if (e < 0.0f) {
            coverage.clear();  // no distances: the writer's default hints
            break;
        }
        // Example: e = 0.004 gives 1 / 4 = 0.25 of the screen height, and e = 0.0005 gives 2,
        // clamped to 1. The running minimum keeps the thresholds non-increasing.
        const float c = e > 0.0f ? std::min(1.0f, 1.0f / (e * kScreenPixels)) : 1.0f;
        coverage.push_back(coverage.empty() ? c : std::min(coverage.back(), c));
    }
    // The trailing 0 gives one hint per switch child, levels plus one for the input.
    if (!coverage.empty()) coverage.push_back(0.0f);
    // Any extension other than gltf gets a .glb file.
    m_lodFile = (directory.empty() ? std::string() : directory + "/") + stem + "_lods." +
                (extension == "gltf" ? "gltf" : "glb");
    GxGltfCompactWriter writer;
    writer.setQuantize(m_quantize);
    writer.setScreenCoverage(coverage);
    return writer.write(*root, m_lodFile);
}

// Levels print in stored order, finest first; a dash marks a value that was not tracked or
// measured.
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
    if (!m_flat)
        std::fprintf(out,
                     "(assembly: the model's tree kept, %d distinct shape(s) decimated once; "
                     "triangles counted once per placement)\n",
                     m_assembly.distinctShapes());
    if (anyBound) std::fprintf(out, "(bound: stopped above the target by the error bound)\n");
    if (anyCoarsest)
        std::fprintf(out,
                     "(coarsest: the target leaves no triangles; the coarsest non-empty result "
                     "stands in)\n");
}
