/*
 * Implements the optimize command. add registers it and its options with CLI11, and run validates
 * the masks, reads the model, passes it to optimize and writes the result. optimize runs the quad
 * flipper, the graph tidier and the spatial regrouper in that fixed order, each only when its mask
 * or flag is set, and prints each step's counters and time. Helpers in the anonymous namespace
 * measure the tree before and after, and collect the smallest triangle angles around the quad-flip
 * step so its effect on triangle shape can be compared.
 */
#include "GxOptimizeJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "optimize/GxGraphOptimizer.h"
#include "optimize/GxQuadFlipper.h"
#include "optimize/GxSpatialHier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxShape.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Parses a decimal or 0x-prefixed mask; -1 when it is not one.
int parseMask(const std::string& text) {
    if (text.empty()) return -1;
    char* end = nullptr;
    // Base 0 lets strtol read decimal, 0x hex and, with a leading zero, octal: "0x1ff" gives 511,
    // "010" gives 8; trailing text such as "12a" or a value outside 0..0xffff gives -1.
    const long v = std::strtol(text.c_str(), &end, 0);
    return (*end || v < 0 || v > 0xffff) ? -1 : static_cast<int>(v);
}

struct Shape {
    int nodes = 0, groups = 0, shapes = 0, depth = 0;
};

// Counts every visit, so a node shared by two parents counts twice, and follows all children
// including every LOD level; the root is at depth 1.
void measure(const GxNode& n, int depth, Shape& s) {
    ++s.nodes;
    s.depth = std::max(s.depth, depth);
    // The two type tests are independent, so groups plus shapes need not equal nodes.
    if (n.isOfType(GxShape::classTypeID())) ++s.shapes;
    if (n.isOfType(GxGroup::classTypeID())) ++s.groups;
    for (int i = 0; i < n.numChildren(); ++i)
        if (const GxNode* c = n.child(i)) measure(*c, depth + 1, s);
}

Shape shapeOf(const GxNode& n) {
    Shape s;
    measure(n, 1, s);
    return s;
}

// The smallest angle of every non-degenerate triangle, in degrees.
void minAngles(const GxNode& n, std::vector<float>& out) {
    if (n.isOfType(GxShape::classTypeID())) {
        // The iterator is owned here; a null iterator skips this shape's triangles but not its
        // children.
        std::unique_ptr<GxTriIter> it(static_cast<const GxShape&>(n).triIter());
        GxTriCorners c;
        while (it && it->next(c)) {
            float best = 180.0f;
            for (int k = 0; k < 3; ++k) {
                const GxVec3f a = c.vertex[(k + 1) % 3] - c.vertex[k];
                const GxVec3f b = c.vertex[(k + 2) % 3] - c.vertex[k];
                const float la = a.length(), lb = b.length();
                // A zero-length edge marks the triangle degenerate: best becomes -1 and the test
                // before the push leaves it out.
                if (la <= 0.0f || lb <= 0.0f) {
                    best = -1.0f;
                    break;
                }
                // Clamped because rounding can put the quotient slightly outside [-1, 1], where
                // acos returns NaN; acos gives radians and the factor turns them into degrees, so
                // an equilateral triangle gives 60.
                const float cosine = std::max(-1.0f, std::min(1.0f, a.dot(b) / (la * lb)));
                best = std::min(best, std::acos(cosine) * 57.2957795f);
            }
            if (best > 0.0f) out.push_back(best);
        }
    }
    for (int i = 0; i < n.numChildren(); ++i)
        if (const GxNode* c = n.child(i)) minAngles(*c, out);
}

void printAngles(std::FILE* out, const char* label, const GxNode& model) {
    std::vector<float> a;
    minAngles(model, a);
    if (a.empty()) return;
    std::sort(a.begin(), a.end());
    int below10 = 0;
    for (float x : a) below10 += x < 10.0f;
    std::fprintf(out, "  %s min angle: smallest %.2f, median %.2f deg, %.1f%% below 10 deg\n",
                 label, a.front(), a[a.size() / 2], 100.0 * below10 / a.size());
}

}  // namespace

void GxOptimizeJob::add(CLI::App& app) {
    // The options are stored as raw strings so that run can parse them itself and accept hex.
    m_command = app.add_subcommand(
        "optimize", "Rewrite a model in place: flip quad diagonals, tidy the graph, regroup it");
    m_command->add_option("INPUT", m_input, "Model file")->required();
    m_command->add_option("--quadflip", m_quadflip,
                          "Quad flipper operation bits (2 flip, 1 orientation, 4 creases, "
                          "8 duplicates, 16 degenerates, 32 T-edges, 64 small pieces, "
                          "128 fold-overs, 256 holes, 512 normals)");
    m_command->add_flag("--spatial", spatial, "Regroup the parts into a spatial hierarchy");
    m_command->add_option("--tidy", m_tidy,
                          "Graph tidying passes (1 empty branches, 2 single-child groups, "
                          "4 instances, 8 transforms, 16 equal materials; 31 all; the default "
                          "when no step is given)");
    m_command->add_option("-o,--output", m_output,
                          "Write the result to this file (.gltf, .glb, .obj, .ply, .stl)");
}

int GxOptimizeJob::run(ReadModel read, WriteModel write, Report report, ReportFile reportFile,
                       CheckOutput checkOutput) {
    // Returns -1 when optimize was not the command given, so the caller can try other commands.
    if (!m_command || !*m_command) return -1;
    quadflipMask = m_quadflip.empty() ? -1 : parseMask(m_quadflip);
    tidyMask = m_tidy.empty() ? -1 : parseMask(m_tidy);
    if ((!m_quadflip.empty() && quadflipMask < 0) || (!m_tidy.empty() && tidyMask < 0)) {
        std::fprintf(stderr, "gxsimp: error: a mask is a number such as 2, 31 or 0x1ff\n");
        return 1;
    }
    // With no step chosen, all tidy passes run.
    if (quadflipMask < 0 && tidyMask < 0 && !spatial) tidyMask = GxGraphOptimizer::AllPasses;
    // The output path is checked before the model is read, so a bad path fails before the read.
    if (!checkOutput(m_output)) return 1;
    GxAutoPtr<GxGroup> model = read(m_input);
    if (!model) return reportFile();
    std::printf("%s\n", m_input.c_str());
    const char* failed = "";
    // A zero result means a step failed, and failed then names that step for the report.
    if (!optimize(*model, stdout, failed)) return report(failed);
    if (!m_output.empty() && !write(*model, m_output)) return reportFile();
    return 0;
}

unsigned GxOptimizeJob::optimize(GxGroup& model, std::FILE* out, const char*& failedStep) {
    const Shape before = shapeOf(model);
    if (quadflipMask >= 0) {
        // Each step sets failedStep before it starts, so a failure returns with that step's name.
        failedStep = "the quad flipper";
        printAngles(out, "before:", model);
        GxQuadFlipper flipper;
        flipper.setOperation(GxBitField<1>(static_cast<unsigned>(quadflipMask)));
        GxNode* result = nullptr;
        const auto start = Clock::now();
        // A failing step returns at once; the later steps and the before/after line are skipped.
        if (!flipper.apply(model, result)) return GxErrorState::passOn();
        const GxQuadFlipper::Stats& s = flipper.stats();
        std::fprintf(out,
                     "quadflip (mask %d): %d shape(s) rebuilt, %d flip(s), %d crease flip(s), "
                     "%.1f ms\n",
                     quadflipMask, s.shapes, s.flips, s.creaseFlips, msSince(start));
        std::fprintf(out,
                     "  turned over %d, duplicates %d, degenerates %d, small pieces %d, "
                     "T-edge splits %d, holes closed %d, fold-overs %d\n",
                     s.reversed, s.duplicates, s.degenerates, s.segmentTris, s.tEdgeSplits,
                     s.holesClosed, s.foldovers);
        printAngles(out, "after: ", model);
    }
    if (tidyMask >= 0) {
        failedStep = "graph tidying";
        GxGraphOptimizer go;
        // GxGraphOptimizer::optimize takes the root as a GxAutoPtr, so the model is wrapped here.
        GxAutoPtr<GxNode> root(&model);
        const auto start = Clock::now();
        if (!go.optimize(tidyMask, root)) return GxErrorState::passOn();
        std::fprintf(out,
                     "tidy (mask %d): %d empty node(s) removed, %d group(s) collapsed, %d "
                     "instance(s) made, %d transform(s) merged, %d shape(s) merged, %.1f ms\n",
                     tidyMask, GxGraphOptimizer::pathsRemoved(), GxGraphOptimizer::groupsRemoved(),
                     GxGraphOptimizer::groupsInstanced(), GxGraphOptimizer::xformsMerged(),
                     GxGraphOptimizer::shapesMerged(), msSince(start));
    }
    if (spatial) {
        failedStep = "spatial regrouping";
        GxSpatialHier hier;
        GxNode* result = nullptr;
        const auto start = Clock::now();
        if (!hier.apply(model, result)) return GxErrorState::passOn();
        std::fprintf(out, "spatial: %d node(s) regrouped under %d new group(s), %.1f ms\n",
                     hier.lastSubjectCount(), hier.lastGroupCount(), msSince(start));
    }
    // Measured again after all steps for the nodes, groups, shapes and depth comparison line.
    const Shape after = shapeOf(model);
    std::fprintf(out, "nodes %d -> %d (groups %d -> %d, shapes %d -> %d), depth %d -> %d\n",
                 before.nodes, after.nodes, before.groups, after.groups, before.shapes,
                 after.shapes, before.depth, after.depth);
    // 1 is the success value that run tests for.
    return 1;
}
