// relief_bench: the relief simplifier on real and generated models.
//  - the full dragon and a generated assembly (a base plate with bolts, brackets, a shaft
//    and bearing blocks, all as cylinders and boxes);
//  - for each: time of the six views and the relief, the relief's triangle count, and the
//    ray-cast evaluator's quality of the relief against the original;
//  - peer: meshoptimizer's meshopt_simplify to the same triangle count, scored by the same
//    evaluator, and the bounding box (12 triangles) as the floor.
//
// The evaluator compares the colours that picking returns (materials and vertex colours);
// the relief's colours live in its textures, so the models here are uncoloured and the
// quality measures where the relief's surface agrees with the original's.
//
// Usage: relief_bench [model.ply] [view size]
//   model.ply   default: the full dragon from scripts/fetch-bench-data.sh
//   view size   pixels per side of each view (default 512)
// Self-check: every relief has triangles and scores above the bounding box. Exit status 0
// when every check held.
#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GxBenchCheck.h"
#include "GxBenchMesh.h"
#include "frame/GxBBoxSimplifier.h"
#include "render/GxRaySimpEvaluator.h"
#include "render/GxReliefSimplifier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/render/GxEglRenderContext.h"

namespace {

GxAutoPtr<GxTriStripSet> toShape(const std::vector<float>& positions,
                                 const std::vector<unsigned>& indices) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet());
    float v[9];
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) v[3 * k + c] = positions[3 * indices[t + k] + c];
        s->addPrimitive(GxStrideIter(v, 3, 3), GxStrideIter(), GxStrideIter(), GxStrideIter());
    }
    return s;
}

std::vector<unsigned> unsignedIndices(const GxBenchMesh& mesh) {
    return std::vector<unsigned>(mesh.indices.begin(), mesh.indices.end());
}

// Appends a closed box.
void addBox(GxBenchMesh& m, GxVec3f lo, GxVec3f hi) {
    const int base = int(m.vertexCount());
    for (int i = 0; i < 8; ++i)
        m.positions.insert(m.positions.end(),
                           {i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : q)
        m.indices.insert(m.indices.end(), {base + f[0], base + f[1], base + f[2], base + f[0],
                                           base + f[2], base + f[3]});
}

// Appends a closed cylinder along `axis` (0 x, 1 y, 2 z) from `base` with radius r, length h.
void addCylinder(GxBenchMesh& m, GxVec3f base, int axis, float r, float h, int segments = 32) {
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    const int first = int(m.vertexCount());
    for (int end = 0; end < 2; ++end)
        for (int s = 0; s < segments; ++s) {
            const float a = 6.2831853f * float(s) / float(segments);
            GxVec3f p = base;
            p[u] += r * std::cos(a);
            p[w] += r * std::sin(a);
            p[axis] += end * h;
            m.positions.insert(m.positions.end(), {p[0], p[1], p[2]});
        }
    for (int end = 0; end < 2; ++end) {
        GxVec3f c = base;
        c[axis] += end * h;
        m.positions.insert(m.positions.end(), {c[0], c[1], c[2]});
    }
    const int c0 = first + 2 * segments, c1 = c0 + 1;
    for (int s = 0; s < segments; ++s) {
        const int a = first + s, b = first + (s + 1) % segments;
        m.indices.insert(m.indices.end(), {a, b, b + segments, a, b + segments, a + segments});
        m.indices.insert(m.indices.end(), {c0, b, a, c1, a + segments, b + segments});
    }
}

// A plate with a grid of bolts, two brackets, bearing blocks and a shaft through them.
GxBenchMesh makeAssembly() {
    GxBenchMesh m;
    addBox(m, GxVec3f(0, 0, 0), GxVec3f(40, 24, 2));
    // 12 x 4 bolts round the edge of the plate: a head and a thread each.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 4; ++j) {
            if (j == 1 || j == 2) {
                if (i != 0 && i != 11) continue;
            }
            const GxVec3f at(1.8f + 3.3f * i, 1.8f + 6.8f * j, 2.0f);
            addCylinder(m, at, 2, 0.8f, 1.2f, 64);
            addCylinder(m, at + GxVec3f(0, 0, 1.2f), 2, 0.5f, 0.8f, 24);
        }
    for (float x : {6.0f, 30.0f}) {
        addBox(m, GxVec3f(x, 6, 2), GxVec3f(x + 4, 18, 4));  // foot
        addBox(m, GxVec3f(x + 1, 9, 4), GxVec3f(x + 3, 15, 14));  // upright
        addCylinder(m, GxVec3f(x, 12, 12), 0, 3.0f, 4.0f, 96);  // bearing housing
    }
    addCylinder(m, GxVec3f(-4, 12, 12), 0, 1.5f, 48.0f, 96);  // shaft
    for (int k = 0; k < 6; ++k)  // a stack of pulleys and spacers
        addCylinder(m, GxVec3f(14.0f + 2.0f * k, 12, 12), 0, k % 2 ? 3.0f : 5.0f, 2.0f, 256);
    return m;
}

float quality(const GxNode& original, const GxNode& simplified) {
    GxRaySimpEvaluator eval;
    float q = -1.0f;
    if (!eval.apply(&original, &simplified, q))
        std::fprintf(stderr, "evaluator: %s\n", GxErrorState::last().toString().c_str());
    return q;
}

int countTriangles(const GxNode& n) {
    int nodes = 0, tris = 0;
    n.statistics(nodes, tris);
    return tris;
}

void run(const char* name, const GxBenchMesh& mesh, GxEglRenderContext& context) {
    const std::vector<unsigned> indices = unsignedIndices(mesh);
    GxAutoPtr<GxTriStripSet> original = toShape(mesh.positions, indices);
    GxAutoPtr<GxGroup> root(new GxGroup());
    root->addChild(original.get());
    int width = 0, height = 0, x, y;
    context.getViewport(x, y, width, height);

    GxBenchTimer timer;
    GxAutoPtr<GxReliefSimplifier> simp(new GxReliefSimplifier());
    simp->setRenderContext(&context);
    GxNode* out = nullptr;
    const bool ok = simp->addDefaultImagingCameras(root.get(), &context) && simp->apply(*root, out);
    const double ms = timer.milliseconds();
    GxAutoPtr<GxNode> relief = GxAutoPtr<GxNode>::adopt(out);
    GxBenchCheck::check(ok, std::string(name) + ": relief made");
    if (!ok) {
        std::fprintf(stderr, "%s\n", GxErrorState::last().toString().c_str());
        return;
    }
    GxNode* exported = nullptr;
    static_cast<GxRTMShape&>(*relief).exportShape(exported);
    GxAutoPtr<GxNode> plain = GxAutoPtr<GxNode>::adopt(exported);
    const int reliefTriangles = countTriangles(*plain);

    GxBenchTimer evalTimer;
    const float reliefQ = quality(*root, *plain);
    const double evalMs = evalTimer.milliseconds();

    GxBBoxSimplifier bbox;
    GxNode* boxOut = nullptr;
    bbox.apply(*root, boxOut);
    GxAutoPtr<GxNode> box = GxAutoPtr<GxNode>::adopt(boxOut);
    const float boxQ = box ? quality(*root, *box) : -1.0f;
    std::printf(
        "%s: %zu triangles; relief at %dx%d (texture %d): %.0f ms, %d triangles, quality %.3f "
        "(evaluated in %.0f ms); bounding box: quality %.3f\n",
        name, mesh.triangleCount(), width, height, simp->textureSize(), ms, reliefTriangles,
        reliefQ, evalMs, boxQ);

    // meshoptimizer to the same triangle count (when that is fewer than the original's).
    if (std::size_t(reliefTriangles) < mesh.triangleCount()) {
        std::vector<unsigned> dest(indices.size());
        GxBenchTimer peerTimer;
        const std::size_t n = meshopt_simplify(
            dest.data(), indices.data(), indices.size(), mesh.positions.data(), mesh.vertexCount(),
            3 * sizeof(float), std::size_t(reliefTriangles) * 3, 1.0f, 0, nullptr);
        const double peerMs = peerTimer.milliseconds();
        dest.resize(n);
        GxAutoPtr<GxTriStripSet> peer = toShape(mesh.positions, dest);
        std::printf("  meshopt_simplify to %zu triangles: %.0f ms, quality %.3f\n", n / 3, peerMs,
                    quality(*root, *peer));
    } else {
        std::printf(
            "  (the relief has more triangles than the original: no decimation to compare)\n");
    }
    std::fflush(stdout);
    GxBenchCheck::check(reliefTriangles > 0, std::string(name) + ": relief has triangles");
    GxBenchCheck::check(reliefQ > boxQ, std::string(name) + ": relief beats the bounding box");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    const int size = argc > 2 ? std::atoi(argv[2]) : 512;
    GxBenchMesh dragon;
    std::string error;
    if (!dragon.load(path, &error)) {
        std::fprintf(stderr, "relief_bench: %s\n", error.c_str());
        return 2;
    }
    GxEglRenderContext* raw = nullptr;
    if (!GxEglRenderContext::create(size, size, raw)) {
        std::fprintf(stderr, "relief_bench: %s\n", GxErrorState::last().toString().c_str());
        return 2;
    }
    GxAutoPtr<GxEglRenderContext> context = GxAutoPtr<GxEglRenderContext>::adopt(raw);
    context->setLighting(true);
    std::printf("renderer: %s\n", context->rendererName());
    run(path.c_str(), dragon, *context);
    run("generated assembly", makeAssembly(), *context);
    return GxBenchCheck::failures() == 0 ? 0 : 1;
}
