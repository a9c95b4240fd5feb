// gxsimp: the command-line face of the library.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "GxModelSummary.h"
#include "GxProgressDisplay.h"
#include "GxSampleModel.h"
#include "frame/GxBBoxSimplifier.h"
#include "frame/GxSimpLib.h"
#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "toolkit/GxErrorState.h"

namespace {

// Keeps the library initialised for the lifetime of the tool.
struct LibraryScope {
    LibraryScope() { GxSimpLib::init(); }
    ~LibraryScope() { GxSimpLib::fini(); }
};

struct Counts {
    int nodes = 0;
    int triangles = 0;
};

Counts countsOf(const GxNode& node) {
    Counts c;
    node.statistics(c.nodes, c.triangles);
    return c;
}

int reportError(const char* what) {
    std::fprintf(stderr, "gxsimp: %s failed: %s\n", what, GxErrorState::last().toString().c_str());
    return 1;
}

// File problems are the user's to fix: their messages stand alone.
int reportFileError() {
    const GxError& e = GxErrorState::last();
    const bool fileError = e.className == "GxModelReader" || e.className == "GxModelWriter";
    std::fprintf(stderr, "gxsimp: error: %s\n", fileError && e.code != 20 ? e.message.c_str() : e.toString().c_str());
    return 1;
}

// Refuses an output name the writer cannot use, before any work is done.
bool checkOutput(const std::string& output) {
    if (output.empty() || GxModelWriter::checkTarget(output)) return true;
    reportFileError();
    return false;
}

GxAutoPtr<GxGroup> readModel(const std::string& input) {
    GxModelReader reader;
    GxGroup* root = nullptr;
    {
        GxProgressDisplay progress(input);
        reader.setProgressCB(&GxProgressDisplay::update, &progress);
        if (!reader.read(input, root)) return {};
    }
    if (reader.droppedTriangles() > 0)
        std::fprintf(stderr, "gxsimp: warning: left out %d triangle(s) with non-finite coordinates\n",
                     reader.droppedTriangles());
    if (reader.skippedPrimitives() > 0)
        std::fprintf(stderr, "gxsimp: warning: skipped %d point or line primitive(s)\n", reader.skippedPrimitives());
    return GxAutoPtr<GxGroup>::adopt(root);
}

unsigned writeModel(const GxNode& node, const std::string& output) {
    GxModelWriter writer;
    if (!writer.write(node, output)) return 0;
    std::printf("wrote %s: %d triangles in %d mesh(es)\n", output.c_str(), writer.writtenTriangles(),
                writer.writtenMeshes());
    return 1;
}

int runInfo(const std::string& input) {
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    std::printf("%s\n", input.c_str());
    GxModelSummary(*model).print(stdout);
    return 0;
}

int runBBox(const std::string& input, const std::string& output) {
    if (!checkOutput(output)) return 1;
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    GxBBoxSimplifier bbox;
    GxNode* out = nullptr;
    if (!bbox.apply(*model, out)) return reportError("the bounding-box simplifier");
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    const GxBox3f box = result->bBox(1);
    std::printf("%s: %d triangles -> %d\n", input.c_str(), countsOf(*model).triangles, countsOf(*result).triangles);
    std::printf("box (%g, %g, %g) - (%g, %g, %g)\n", box.min()[0], box.min()[1], box.min()[2], box.max()[0],
                box.max()[1], box.max()[2]);
    if (!output.empty() && !writeModel(*result, output)) return reportFileError();
    return 0;
}

int runConvert(const std::string& input, const std::string& output) {
    if (!checkOutput(output)) return 1;
    GxAutoPtr<GxGroup> model = readModel(input);
    if (!model) return reportFileError();
    if (!writeModel(*model, output)) return reportFileError();
    return 0;
}

int runDemo() {
    GxAutoPtr<GxGroup> model = makeSampleModel();
    const Counts in = countsOf(*model);
    std::printf("Sample model \"%s\": %d nodes, %d triangles\n\n", model->name().c_str(), in.nodes, in.triangles);
    std::printf("%-18s %12s %12s %12s\n", "simplifier", "input tris", "output tris", "time (ms)");

    GxBBoxSimplifier bbox;
    GxNode* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const unsigned ok = bbox.apply(*model, out);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) return reportError("the bounding-box simplifier");
    GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
    std::printf("%-18s %12d %12d %12.3f\n", "bounding box", in.triangles, countsOf(*result).triangles, ms);

    GxString params;
    result->stringProp(gxPropSimpParams, params);
    const GxBox3f box = result->bBox(0);
    std::printf("\nbox (%.2f, %.2f, %.2f) - (%.2f, %.2f, %.2f), %d attribute(s), \"%s\"\n", box.min()[0],
                box.min()[1], box.min()[2], box.max()[0], box.max()[1], box.max()[2], result->numAttributes(),
                params.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"gxsimp: geometry simplification and scene-graph optimization"};
    app.set_version_flag("--version", std::string("gxsimp ") + GxSimpLib::version() + " (build " + GxSimpLib::build() + ")");
    app.require_subcommand(1);
    // Usage mistakes get one line too, like every other error.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("gxsimp: error: ") + e.what() + " (see gxsimp --help)\n";
    });
    CLI::App* demo = app.add_subcommand("demo", "Simplify the built-in sample model and print a table");

    std::string input, output;
    CLI::App* info = app.add_subcommand("info", "Read a model and print its summary: counts, box, materials, tree");
    info->add_option("INPUT", input, "Model file (any format the importer reads: glTF, OBJ, PLY, STL, OFF, FBX, ...)")
        ->required();
    CLI::App* bbox = app.add_subcommand("bbox", "Replace a model by its bounding box");
    bbox->add_option("INPUT", input, "Model file")->required();
    bbox->add_option("-o,--output", output, "Write the box to this file (.gltf, .glb, .obj, .ply, .stl)");
    CLI::App* convert = app.add_subcommand("convert", "Read a model and write it in another format");
    convert->add_option("INPUT", input, "Model file")->required();
    convert->add_option("-o,--output", output, "Output file (.gltf, .glb, .obj, .ply, .stl)")->required();
    CLI11_PARSE(app, argc, argv);

    LibraryScope library;
    if (*demo) return runDemo();
    if (*info) return runInfo(input);
    if (*bbox) return runBBox(input, output);
    if (*convert) return runConvert(input, output);
    return 0;
}
