// Fuzz harness "graph": a scene graph built from fuzzed triangle data (see gxFuzzGraph)
// through one of the simplifiers or optimizers, chosen and configured by the first bytes:
// both decimators (quadric term and self-intersection checks on or off), the stripper with
// every builder, both collocation simplifiers, both hull simplifiers, the quad flipper with
// a fuzzed set of passes and the graph optimizer with a fuzzed pass mask. Besides the
// sanitizers' findings, a failed apply must leave an error behind.
#include <cstdio>
#include <cstdlib>

#include "GxFuzzInput.h"
#include "collocate/GxCollocateSimplifier.h"
#include "collocate/GxTargetCollocateSimplifier.h"
#include "decimate/GxDecimationSimplifier.h"
#include "decimatepro/GxVtkDecimateProSimplifier.h"
#include "frame/GxSimpLib.h"
#include "hull/GxConvexHullSimplifier.h"
#include "hull/GxHullSimplifier.h"
#include "optimize/GxGraphOptimizer.h"
#include "optimize/GxQuadFlipper.h"
#include "strip/GxTriStripper.h"
#include "toolkit/GxErrorState.h"

namespace {

// Caps the number of triangles gxFuzzGraph builds, which bounds the work done in each run.
constexpr int kMaxTriangles = 2000;

// The two fuzzed settings that every operation reads: a set of bits and a level.
struct Settings {
    std::uint8_t flags;
    // Comes from in.fraction(0, 1).
    float level;  // 0..1
};

// The result produced by apply is adopted and released straight away, so only the return value and
// the error state matter to the harness.
unsigned runSimplifier(GxSimplifier& s, const GxNode& graph) {
    GxNode* out = nullptr;
    const unsigned ok = s.apply(graph, out);
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    return ok;
}

// Each low bit switches one decimator option, and bit 16 adds a maximum error of half the level.
// Bits 5 to 7 (values 0 to 7), taken modulo 5, pick the strip builder: for example, flags 0xE0
// gives 7 % 5 = 2, which selects builder 4.
unsigned decimate(const Settings& s, const GxNode& graph) {
    GxDecimationSimplifier d;
    d.setComplexityTarget(s.level);
    d.setQuadricWeight(s.flags & 1 ? 1.0f : 0.0f);
    d.setSelfIntersectCheck(s.flags & 2 ? 1 : 0);
    d.setBorderLock(s.flags & 4 ? 1 : 0);
    d.setBorderPinch(s.flags & 8 ? 1 : 0);
    if (s.flags & 16) d.setMaxError(s.level * 0.5f);
    // The builder ids are an explicit list, and 3 is not among them.
    const int builders[] = {1, 2, 4, 5, 6};
    d.setTriStripperAlgorithm(builders[(s.flags >> 5) % 5]);
    return runSimplifier(d, graph);
}

unsigned decimatePro(const Settings& s, const GxNode& graph) {
    GxVtkDecimateProSimplifier d;
    d.setComplexityTarget(s.level);
    // Bit 0 is passed on as is, so the value is 0 or 1.
    d.setPreserveTopology(s.flags & 1);
    d.setSplitting(s.flags & 2 ? 1 : 0);
    d.setPreSplitMesh(s.flags & 4 ? 1 : 0);
    d.setBoundaryVertexDeletion(s.flags & 8 ? 1 : 0);
    d.setAccumulateError(s.flags & 16 ? 1 : 0);
    if (s.flags & 32) d.setMaximumError(s.level * 0.1f);
    return runSimplifier(d, graph);
}

unsigned strip(const Settings& s, const GxNode& graph) {
    GxTriStripper t;
    const int builders[] = {1, 2, 4, 5, 6};
    // The low bits are taken modulo 5, so values 5 to 7 wrap around: flags 6 gives index 1, which
    // selects builder 2. The crease angle spans 0 to 180 from the level.
    t.setAlgorithm(builders[s.flags % 5]);
    t.setUseDegenerateTris(s.flags & 8 ? 1 : 0);
    t.setWalkAcrossFeatures(s.flags & 16 ? 1 : 0);
    t.setCreaseAngle(s.level * 180.0f);
    return runSimplifier(t, graph);
}

unsigned collocate(const Settings& s, const GxNode& graph) {
    // Bit 0 picks the target-driven simplifier; otherwise the collocation ratio runs from 0 to
    // 0.5.
    if (s.flags & 1) {
        GxTargetCollocateSimplifier c;
        c.setComplexityTarget(s.level);
        c.setCreaseAngle(s.flags & 2 ? 30.0f : 0.0f);
        return runSimplifier(c, graph);
    }
    GxCollocateSimplifier c;
    c.setCollocationRatio(s.level * 0.5f);
    c.setCreaseAngle(s.flags & 2 ? 30.0f : 0.0f);
    return runSimplifier(c, graph);
}

unsigned hull(const Settings& s, const GxNode& graph) {
    // Bit 0 picks the plane-based hull; otherwise the convex hull is used.
    if (s.flags & 1) {
        GxHullSimplifier h;
        h.AddCubeFacePlanes();
        if (s.flags & 2) h.AddCubeEdgePlanes();
        if (s.flags & 4) h.AddCubeVertexPlanes();
        return runSimplifier(h, graph);
    }
    GxConvexHullSimplifier h;
    // A failed initialize counts as a failed operation, so it too must have recorded an error.
    if (!h.initialize()) return 0;
    h.setVertexColoring(s.flags & 2 ? 1 : 0);
    h.setPreserveTextures(s.flags & 4 ? 1 : 0);
    return runSimplifier(h, graph);
}

unsigned flipQuads(const Settings& s, GxNode& graph) {
    GxQuadFlipper f;
    // The low eight bits are the flags, 0x100 is added when the level is above 0.5, and 0x200 is
    // added between 0.25 and 0.75. For example, a level of 0.6 sets both, 0.3 sets only 0x200, and
    // 0.9 sets only 0x100.
    f.setOperation(GxBitField<1>{static_cast<unsigned>(s.flags) | (s.level > 0.5f ? 0x100u : 0u) |
                                 (s.level > 0.25f && s.level < 0.75f ? 0x200u : 0u)});
    f.setCreaseAngle(s.level * 180.0f);
    GxNode* root = nullptr;
    return f.apply(graph, root);  // the root carries no reference of its own
}

unsigned optimizeGraph(const Settings& s, GxAutoPtr<GxGroup>& graph) {
    GxGraphOptimizer g;
    GxAutoPtr<GxNode> root(graph.get());
    // The low five flag bits form the pass mask.
    return g.optimize(s.flags & 31, root);
}

}  // namespace

// Library start-up runs once per process through a static initializer. The first byte picks the
// operation modulo 7 (6, 13 and so on all go to the graph optimizer), the next byte gives the
// flags, then comes the level, and the remaining bytes build the graph.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (GxSimpLib::init(), true);
    (void)started;
    GxFuzzBytes in(data, size);
    const std::uint8_t which = in.byte();
    Settings settings{in.byte(), in.fraction(0.0f, 1.0f)};
    GxAutoPtr<GxGroup> graph = gxFuzzGraph(in, kMaxTriangles);
    // Cleared after the graph is built, so that any error left by building it is not taken as the
    // operation's error.
    GxErrorState::clear();
    unsigned ok = 1;
    switch (which % 7) {
        case 0:
            ok = decimate(settings, *graph);
            break;
        case 1:
            ok = decimatePro(settings, *graph);
            break;
        case 2:
            ok = strip(settings, *graph);
            break;
        case 3:
            ok = collocate(settings, *graph);
            break;
        case 4:
            ok = hull(settings, *graph);
            break;
        case 5:
            ok = flipQuads(settings, *graph);
            break;
        default:
            ok = optimizeGraph(settings, graph);
            break;
    }
    // A failure must leave an error in the error state; otherwise the run aborts so the fuzzer
    // records it.
    if (!ok && !GxErrorState::hasError()) {
        std::fprintf(stderr, "operation %d failed without recording an error\n", which % 7);
        std::abort();
    }
    GxErrorState::clear();
    return 0;
}
