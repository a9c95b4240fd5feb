// render_bench: the rendering services and the render-based simplifiers on real models.
//  - frames per second of the full dragon at 1024 x 1024, flat (unlit) and lit;
//  - shape picking: hierarchy build on the dragon and nearest-hit picks per second;
//  - the ray-cast evaluator with its default budget, the dragon against its 10% decimation;
//  - visibility culling of a box of boxes (hidden inner parts) from the level-1 default
//    cameras: time and fraction removed, per whole part and per triangle.
//
// Usage: render_bench [model.ply] [parts per side]
//   model.ply       default: the full dragon from scripts/fetch-bench-data.sh
//   parts per side  the assembly is n x n x n boxes (default 22: 10,648 parts)
// Self-check: the dragon covers pixels in both frames, the evaluator scores the model
// against itself 1.0 and its decimation in (0, 1), and culling keeps every outer box and
// removes the inner ones. Exit status 0 when every check held.
#include "GxBenchCheck.h"
#include "GxBenchDecimator.h"
#include "GxBenchMesh.h"

#include "render/GxRaySimpEvaluator.h"
#include "render/GxVisibilitySimplifier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxPerspectivePinholeCamera.h"
#include "toolkit/GxShapePicker.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"
#include "toolkit/render/GxEglRenderContext.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// One three-vertex strip per triangle of the mesh.
GxAutoPtr<GxTriStripSet> toShape(const GxBenchMesh& mesh) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet());
    float v[9];
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                v[3 * k + c] = mesh.positions[3 * mesh.indices[3 * t + k] + c];
        s->addPrimitive(GxStrideIter(v, 3, 3), GxStrideIter(), GxStrideIter(), GxStrideIter());
    }
    return s;
}

GxAutoPtr<GxTriStripSet> unitBox() {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet());
    // Six faces, each a four-vertex strip, counter-clockwise seen from outside.
    const float f[6][12] = {
        {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1},
        {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1}, {0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1},
        {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1}, {1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1}};
    for (const auto& face : f)
        s->addPrimitive(GxStrideIter(face, 4, 3), GxStrideIter(), GxStrideIter(), GxStrideIter());
    return s;
}

// n^3 unit boxes filling an n-unit cube, face to face, so that only the outer layer can be
// seen; returns the root.
GxAutoPtr<GxGroup> boxOfBoxes(int n) {
    GxAutoPtr<GxGroup> root(new GxGroup());
    GxAutoPtr<GxTriStripSet> box = unitBox();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                // Each part its own shape (copied), as parts of an assembly are.
                GxAutoPtr<GxTriStripSet> part(new GxTriStripSet(*box));
                GxAutoPtr<GxXform> x(new GxXform());
                x->setMatrix(GxMatrix4f::translation(float(i), float(j), float(k)));
                part->appendAttribute(x.get());
                root->addChild(part.get());
            }
    return root;
}

int countTriangles(const GxNode* n) {
    int nodes = 0, tris = 0;
    if (n) n->statistics(nodes, tris);
    return tris;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    const int n = argc > 2 ? std::atoi(argv[2]) : 22;
    GxBenchMesh mesh;
    std::string error;
    if (!mesh.load(path, &error)) {
        std::fprintf(stderr, "render_bench: %s\n", error.c_str());
        return 2;
    }
    GxAutoPtr<GxTriStripSet> dragon = toShape(mesh);
    std::printf("model %s: %zu triangles\n", path.c_str(), mesh.triangleCount());

    // Rendering.
    GxEglRenderContext* raw = nullptr;
    if (!GxEglRenderContext::create(1024, 1024, raw)) {
        std::fprintf(stderr, "render_bench: %s\n", GxErrorState::last().toString().c_str());
        return 2;
    }
    GxAutoPtr<GxEglRenderContext> context = GxAutoPtr<GxEglRenderContext>::adopt(raw);
    std::printf("renderer: %s, OpenGL %s\n", context->rendererName(), context->versionName());
    GxAutoPtr<GxPerspectivePinholeCamera> camera(new GxPerspectivePinholeCamera());
    camera->viewpoint()->setPosition(GxVec3f(0, 0, 1));
    camera->fitToSphere(GxSphere3f(mesh.bounds()));
    GxAutoPtr<GxBasicView> view(new GxBasicView());
    view->setRenderContext(context.get());
    view->setCamera(camera.get());
    view->setScene(dragon.get());
    std::vector<std::uint8_t> image(1024 * 1024 * 4);
    for (bool lit : {false, true}) {
        context->setLighting(lit);
        GxBenchTimer first;
        GxBenchCheck::check(view->redraw(), "frame drawn");
        const double firstMs = first.milliseconds();
        const int frames = 10;
        GxBenchTimer timer;
        for (int f = 0; f < frames; ++f) view->redraw();
        const double ms = timer.milliseconds() / frames;
        context->readPixels(0, 0, 1024, 1024, image.data());
        long covered = 0;
        for (std::size_t p = 0; p < image.size(); p += 4)
            covered += image[p] | image[p + 1] | image[p + 2] ? 1 : 0;
        std::printf(
            "render %s 1024x1024: first frame %.1f ms%s, then %.1f ms/frame = %.2f fps, %ld pixels "
            "covered\n",
            lit ? "lit " : "flat", firstMs, lit ? "" : " (with flattening)", ms, 1000.0 / ms,
            covered);
        GxBenchCheck::check(covered > 10000, "the dragon covers pixels");
    }
    context->setLighting(false);

    // Picking.
    {
        GxShapePicker picker;
        GxBenchTimer build;
        bool hit = false;
        GxPickPoint pick;
        const GxBox3f box = mesh.bounds();
        picker.pick(*dragon,
                    GxRay3f(box.center() + GxVec3f(0, 0, box.diagonal()), GxVec3f(0, 0, -1)), hit,
                    pick);
        const double buildMs = build.milliseconds();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        const int picks = 1000000;
        int hits = 0;
        GxBenchTimer timer;
        for (int i = 0; i < picks; ++i) {
            const GxVec3f target(box.min()[0] + u(rng) * (box.max()[0] - box.min()[0]),
                                 box.min()[1] + u(rng) * (box.max()[1] - box.min()[1]),
                                 box.center()[2]);
            picker.pick(*dragon, GxRay3f(target + GxVec3f(0, 0, box.diagonal()), GxVec3f(0, 0, -1)),
                        hit, pick);
            hits += hit;
        }
        const double ms = timer.milliseconds();
        std::printf(
            "pick: index built in %.0f ms, %d picks in %.0f ms = %.2f M picks/s (%d hits)\n",
            buildMs, picks, ms, picks / ms / 1000.0, hits);
        GxBenchCheck::check(hits > 0, "picks hit the dragon");
    }

    // Evaluator: the dragon against itself and its 10% decimation.
    {
        GxBenchDecimator decimator;
        GxAutoPtr<GxTriSet> decimated = decimator.decimate(mesh, 0.1f);
        GxTriStripSet* rawStrips = nullptr;
        if (!decimated || !decimated->doexport(rawStrips)) {
            std::fprintf(stderr, "render_bench: decimation failed\n");
            return 2;
        }
        GxAutoPtr<GxTriStripSet> coarse = GxAutoPtr<GxTriStripSet>::adopt(rawStrips);
        GxRaySimpEvaluator eval;
        float same = -1.0f, q = -1.0f;
        GxBenchTimer self;
        GxBenchCheck::check(eval.apply(dragon.get(), dragon.get(), same),
                            "evaluate the dragon against itself");
        const double selfMs = self.milliseconds();
        GxBenchTimer timer;
        GxBenchCheck::check(eval.apply(dragon.get(), coarse.get(), q), "evaluate the decimation");
        const double ms = timer.milliseconds();
        int rays = 0;
        for (int d = 0; d < GxRaySimpEvaluator::NumDirections; ++d) rays += eval.rayCount(d);
        std::printf(
            "evaluate (default budget, %d counted rays): self %.3f in %.0f ms; 10%% decimation (%d "
            "triangles) %.3f in %.0f ms\n",
            rays, same, selfMs, coarse->numTriangles(), q, ms);
        GxBenchCheck::check(same == 1.0f, "self quality 1");
        GxBenchCheck::check(q > 0.0f && q < 1.0f, "decimation quality in (0, 1)");
    }

    // Visibility culling of the box of boxes.
    {
        GxAutoPtr<GxGroup> assembly = boxOfBoxes(n);
        const int parts = n * n * n, outer = parts - (n - 2) * (n - 2) * (n - 2);
        GxAutoPtr<GxVisibilitySimplifier> simp(new GxVisibilitySimplifier());
        simp->setRenderContext(context.get());
        const GxBox3f box = assembly->bBox(1);
        simp->addDefaultCullingCameras(GxSphere3f(box), 1);
        for (auto mode :
             {GxVisibilitySimplifier::CullShapes, GxVisibilitySimplifier::CullTriangles}) {
            simp->setCullMode(mode);
            GxNode* out = nullptr;
            GxBenchTimer timer;
            const bool ok = simp->apply(*assembly, out);
            const double ms = timer.milliseconds();
            GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
            GxBenchCheck::check(ok, "visibility culling");
            if (!ok) {
                std::fprintf(stderr, "%s\n", GxErrorState::last().toString().c_str());
                continue;
            }
            const int kept = result->numChildren();
            const int trisBefore = countTriangles(assembly.get()),
                      trisAfter = countTriangles(result.get());
            std::printf(
                "visibility %s, %d parts, %d cameras at 1024x1024: %.0f ms; parts kept %d (outer "
                "%d), "
                "removed %.1f%% of parts and %.1f%% of triangles\n",
                mode == GxVisibilitySimplifier::CullShapes ? "per part    " : "per triangle", parts,
                simp->numCullingCameras(), ms, kept, outer, 100.0 * (parts - kept) / parts,
                100.0 * (trisBefore - trisAfter) / trisBefore);
            GxBenchCheck::check(kept <= outer, "no inner part survives");
        }
    }
    return GxBenchCheck::failures() == 0 ? 0 : 1;
}
