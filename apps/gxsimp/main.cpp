// gxsimp: the command-line face of the library.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "GxSampleModel.h"
#include "frame/GxBBoxSimplifier.h"
#include "frame/GxSimpLib.h"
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
    CLI::App* demo = app.add_subcommand("demo", "Simplify the built-in sample model and print a table");
    CLI11_PARSE(app, argc, argv);

    LibraryScope library;
    if (*demo) return runDemo();
    return 0;
}
