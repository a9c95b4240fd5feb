/*
 * Runs the three offscreen rendering commands. add registers evaluate, visibility and relief on
 * the CLI app and binds their options to this struct's fields; run then dispatches to whichever
 * one was parsed. Each runner receives the tool's read, write and report functions as plain
 * function pointers, reads its model or models, drives one library evaluator or simplifier, prints
 * a summary and writes any files that were asked for. Output names are checked before the model is
 * read, so a bad name fails before any long work.
 */
#include "GxRenderCommands.h"

#include <cctype>
#include <cstdio>

#include <chrono>
#include <filesystem>

#include "GxPreviewImage.h"
#include "io/GxPlyWriter.h"
#include "render/GxRaySimpEvaluator.h"
#include "render/GxReliefSimplifier.h"
#include "render/GxVisibilitySimplifier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPointSet.h"
#include "toolkit/render/GxEglRenderContext.h"

namespace {

// statistics fills both a node count and a triangle count; only the triangles are returned.
int triangleCount(const GxNode& n) {
    int nodes = 0, tris = 0;
    n.statistics(nodes, tris);
    return tris;
}

// A node flagged as a shape counts once and its children are not visited; null children are
// skipped. For example, a group holding two shapes and one empty group gives 2.
int shapeCount(const GxNode& n) {
    if (n.flags() & GxNode::ShapeFlag) return 1;
    int count = 0;
    for (int i = 0; i < n.numChildren(); ++i)
        if (n.child(i)) count += shapeCount(*n.child(i));
    return count;
}

// The annotation's points and their grey levels as a PLY point cloud.
unsigned writePoints(const GxPointSet& points, const std::string& path) {
    // Each point becomes one PLY vertex. Its colour gets an alpha of 1, so colours holds four
    // floats per point where positions holds three.
    GxPlyMesh mesh;
    for (int i = 0; i < points.numVertices(); ++i) {
        const GxVec3f& p = points.vertexList()[i];
        const GxVec3f& c = points.colorList()[i];
        mesh.positions.insert(mesh.positions.end(), {p[0], p[1], p[2]});
        mesh.colours.insert(mesh.colours.end(), {c[0], c[1], c[2], 1.0f});
    }
    return GxPlyWriter::write(mesh, path);
}

// True when tail is empty. For s "out.ply" and tail ".ply", it compares the last four characters.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void GxRenderCommands::add(CLI::App& app) {
    evaluate = app.add_subcommand("evaluate",
                                  "Score a simplified model against its original by casting rays");
    evaluate->add_option("ORIGINAL", original, "The full model")->required();
    evaluate->add_option("SIMPLIFIED", simplified, "The simplified model")->required();
    // The check rejects zero and negative counts at parse time.
    evaluate->add_option("--rays", rays, "Rays per unit of box surface (default 1000)")
        ->check(CLI::PositiveNumber);
    evaluate->add_option(
        "--annotate", annotate,
        "Write the ray start points as a PLY point cloud: white where the models agree, black "
        "where they differ");

    visibility =
        app.add_subcommand("visibility", "Remove what cameras around the model cannot see");
    visibility->add_option("INPUT", input, "Model file")->required();
    visibility
        ->add_option("--level", level,
                     "Camera ring: 0 gives 12 cameras, 1 gives 42, 2 gives 162 (default 1)")
        ->check(CLI::Range(0, 5));
    visibility
        ->add_option("--threshold", threshold,
                     "Remove what shows on this many pixels or fewer (default 0)")
        ->check(CLI::NonNegativeNumber);
    // Any value outside these three is refused here, so the final branch of the mode choice in
    // runVisibility only ever sees "tri".
    visibility
        ->add_option("--mode", mode,
                     "What is removed: whole shapes, primitives or triangles (default tri)")
        ->check(CLI::IsMember({"shape", "prim", "tri"}));
    visibility->add_option("--size", size, "Image size in pixels per camera (default 512)")
        ->check(CLI::Range(16, 8192));
    visibility->add_option("-o,--output", output,
                           "Write the result to this file (.gltf, .glb, .obj, .ply, .stl)");

    relief = app.add_subcommand(
        "relief", "Replace a model by a relief-textured box made from six views of it");
    relief->add_option("INPUT", input, "Model file")->required();
    relief->add_option("--size", reliefSize, "Image size in pixels of each view (default 512)")
        ->check(CLI::Range(16, 4096));
    relief->add_option("-o,--output", reliefOutput,
                       "Write the relief to this glTF file (.gltf or .glb, default "
                       "INPUT_relief.glb here); a picture of the model beside its relief "
                       "goes next to it as NAME_preview.png");
}

// Runs the first of the three commands that was parsed. The null checks let run be called even
// when add never was. A return of -1 tells the caller to try its other command groups.
int GxRenderCommands::run(ReadModel read, WriteModel write, Report report, ReportFile reportFile,
                          CheckOutput checkOutput) const {
    if (evaluate && *evaluate) return runEvaluate(read, report, reportFile);
    if (visibility && *visibility)
        return runVisibility(read, write, report, reportFile, checkOutput);
    if (relief && *relief) return runRelief(read, write, report, reportFile, checkOutput);
    return -1;
}

int GxRenderCommands::runEvaluate(ReadModel read, Report report, ReportFile reportFile) const {
    // The name is checked before either model is read, so a wrong extension costs no read time.
    // The test is case-sensitive, so "out.PLY" is refused.
    if (!annotate.empty() && !endsWith(annotate, ".ply")) {
        std::fprintf(stderr,
                     "gxsimp: error: --annotate writes a point cloud: give a .ply file name\n");
        return 1;
    }
    GxAutoPtr<GxGroup> orig = read(original);
    if (!orig) return reportFile();
    GxAutoPtr<GxGroup> simp = read(simplified);
    if (!simp) return reportFile();
    GxRaySimpEvaluator eval;
    eval.setNumRaysToShoot(rays);
    float quality = 0.0f;
    GxNode* annotation = nullptr;
    // Only the second overload receives the annotation pointer. It is adopted on the next line,
    // before ok is tested, so the early return on failure still goes through annot.
    const unsigned ok = annotate.empty() ? eval.apply(orig.get(), simp.get(), quality)
                                         : eval.apply(orig.get(), simp.get(), quality, annotation);
    GxAutoPtr<GxNode> annot = GxAutoPtr<GxNode>::adopt(annotation);
    if (!ok) return report("the evaluator");

    // Labels are indexed by direction number, so their order must follow the evaluator's direction
    // order. A direction with no rays prints "(flat)" instead of dividing by zero. Otherwise
    // quality is agreeing rays over rays: 950 agreeing out of 1000 prints 0.9500.
    static const char* const names[] = {"+Z", "-Z", "+X", "-X", "+Y", "-Y"};
    std::printf("%-9s %8s %8s %8s\n", "direction", "rays", "agree", "quality");
    for (int d = 0; d < GxRaySimpEvaluator::NumDirections; ++d) {
        const int n = eval.rayCount(d);
        if (n == 0) {
            std::printf("%-9s %8s %8s %8s\n", names[d], "-", "-", "(flat)");
            continue;
        }
        std::printf("%-9s %8d %8d %8.4f\n", names[d], n, int(eval.matchSum(d)),
                    eval.matchSum(d) / float(n));
    }
    std::printf("quality %.4f (the worst direction; 1 = no difference seen)\n", quality);
    if (annot) {
        // The annotation node is used as a GxPointSet: writePoints takes its positions and grey
        // levels as they are.
        if (!writePoints(*static_cast<GxPointSet*>(annot.get()), annotate)) return reportFile();
        std::printf("wrote %s: %d ray start points\n", annotate.c_str(),
                    static_cast<GxPointSet*>(annot.get())->numVertices());
    }
    return 0;
}

int GxRenderCommands::runVisibility(ReadModel read, WriteModel write, Report report,
                                    ReportFile reportFile, CheckOutput checkOutput) const {
    // The name is checked before the read. An empty name passes, and then nothing is written.
    if (!checkOutput(output)) return 1;
    GxAutoPtr<GxGroup> model = read(input);
    if (!model) return reportFile();
    // One size-by-size context serves every camera. It is adopted only after create has succeeded.
    GxEglRenderContext* raw = nullptr;
    if (!GxEglRenderContext::create(size, size, raw))
        return report("making an offscreen OpenGL context");
    GxAutoPtr<GxEglRenderContext> context = GxAutoPtr<GxEglRenderContext>::adopt(raw);

    GxAutoPtr<GxVisibilitySimplifier> simp(new GxVisibilitySimplifier());
    simp->setRenderContext(context.get());
    simp->setThreshold(threshold);
    // --mode is already limited to the three strings, so anything that is neither shape nor prim
    // is tri.
    simp->setCullMode(mode == "shape"  ? GxVisibilitySimplifier::CullShapes
                      : mode == "prim" ? GxVisibilitySimplifier::CullPrimitives
                                       : GxVisibilitySimplifier::CullTriangles);
    // The cameras are placed on a sphere around this box, so a model without geometry stops here
    // with its own message instead of failing in the simplifier.
    const GxBox3f box = model->bBox(1);
    if (!box.isValid()) {
        std::fprintf(stderr, "gxsimp: error: %s has no geometry to look at\n", input.c_str());
        return 1;
    }
    if (!simp->addDefaultCullingCameras(GxSphere3f(box), level))
        return report("placing the cameras");
    GxNode* out = nullptr;
    if (!simp->apply(*model, out)) return report("the visibility simplifier");
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);

    // Counts are taken on the model before and after. The percentage guards against trisIn of
    // zero: 1200 triangles in and 900 out prints "removed 300 of 1200 triangles (25.0%)".
    const int trisIn = triangleCount(*model), trisOut = triangleCount(*result);
    const int shapesIn = shapeCount(*model), shapesOut = shapeCount(*result);
    std::printf("%s: %d cameras at %dx%d (%s)\n", input.c_str(), simp->numCullingCameras(), size,
                size, context->rendererName());
    std::printf("removed %d of %d triangles (%.1f%%) and %d of %d shapes\n", trisIn - trisOut,
                trisIn, trisIn ? 100.0 * (trisIn - trisOut) / trisIn : 0.0, shapesIn - shapesOut,
                shapesIn);
    // An empty output only prints the summary.
    if (!output.empty() && !write(*result, output)) return reportFile();
    return 0;
}

int GxRenderCommands::runRelief(ReadModel read, WriteModel write, Report report,
                                ReportFile reportFile, CheckOutput checkOutput) const {
    namespace fs = std::filesystem;
    // Without -o, the relief goes to the working folder: an input of "models/lamp.obj" gives
    // "lamp_relief.glb".
    std::string target = reliefOutput;
    if (target.empty()) target = fs::path(input).stem().string() + "_relief.glb";
    std::string ext = fs::path(target).extension().string();
    // The extension is lowered first, so ".GLB" is accepted as well.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".glb" && ext != ".gltf") {
        std::fprintf(stderr,
                     "gxsimp: error: relief writes glTF (it carries the textures): give a .glb or "
                     ".gltf file name\n");
        return 1;
    }
    if (!checkOutput(target)) return 1;
    // The preview sits next to the target: "out/lamp.glb" gives "out/lamp_preview.png". This name
    // does not go through checkOutput.
    const fs::path previewPath =
        fs::path(target).parent_path() / (fs::path(target).stem().string() + "_preview.png");

    GxAutoPtr<GxGroup> model = read(input);
    if (!model) return reportFile();
    const GxBox3f box = model->bBox(1);
    // An invalid box and a model with zero triangles are both refused, since the relief views need
    // triangles to render.
    if (!box.isValid() || triangleCount(*model) == 0) {
        std::fprintf(stderr, "gxsimp: error: %s has no triangles to look at\n", input.c_str());
        return 1;
    }
    GxEglRenderContext* raw = nullptr;
    if (!GxEglRenderContext::create(reliefSize, reliefSize, raw))
        return report("making an offscreen OpenGL context");
    GxAutoPtr<GxEglRenderContext> context = GxAutoPtr<GxEglRenderContext>::adopt(raw);
    // Lit views: the textures keep the model's shading.
    context->setLighting(true);

    // The timing covers camera placement and apply, not the export or the writing.
    const auto start = std::chrono::steady_clock::now();
    GxAutoPtr<GxReliefSimplifier> simp(new GxReliefSimplifier());
    simp->setRenderContext(context.get());
    if (!simp->addDefaultImagingCameras(model.get(), context.get()))
        return report("placing the imaging cameras");
    GxNode* out = nullptr;
    if (!simp->apply(*model, out)) return report("the relief simplifier");
    GxAutoPtr<GxNode> shape = GxAutoPtr<GxNode>::adopt(out);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    GxNode* exported = nullptr;
    // The simplifier's node is cast to GxRTMShape and exported into a separate node. That exported
    // node is what gets counted and written.
    if (!static_cast<GxRTMShape&>(*shape).exportShape(exported))
        return report("exporting the relief");
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(exported);

    std::printf(
        "%s: %d triangles -> relief of %d triangles in %.0f ms (%d views at %dx%d, "
        "textures %dx%d, %s)\n",
        input.c_str(), triangleCount(*model), triangleCount(*result), ms, simp->numImagingCameras(),
        reliefSize, reliefSize, simp->textureSize(), simp->textureSize(), context->rendererName());
    // The relief file is written before the preview is drawn, so a failing preview still leaves
    // the relief on disk. Both panels are drawn with the original's box at 320 pixels, so the
    // relief appears at the original's scale.
    if (!write(*result, target)) return reportFile();
    std::printf("wrote %s\n", target.c_str());
    const std::vector<GxPreviewPanel> panels{
        {model.get(), GxPreviewImage::countLabel("original", *model)},
        {result.get(), GxPreviewImage::countLabel("relief", *result)}};
    if (!GxPreviewImage::write(panels, box, 320, previewPath.string()))
        return report("drawing the preview");
    std::printf("wrote %s: the original beside its relief\n", previewPath.string().c_str());
    return 0;
}
