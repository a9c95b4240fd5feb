// io_bench: how long reading a large model into the scene graph takes next to the bare
// assimp import it starts with, and how long writing it back takes per format.
//
// Rows: "assimp import" is Importer::ReadFile with the reader's own post-processing
// (validation, triangulation) and nothing else, the floor of the importer's path; for a
// .ply model, "GxPlyReader::read" is our own PLY parser, which GxModelReader uses for PLY
// files instead of the importer; "GxModelReader::read" is the whole read (the file read,
// plus the conversion: triangle set, exact weld, strips, materials, hierarchy); the write rows time
// GxModelWriter::write into a temporary folder (scene building, export, the move into
// place). Best of `repeats` runs each, with the largest peak resident memory of the runs.
//
// Usage: io_bench [model] [repeats]
//   model    default: the full dragon PLY from scripts/fetch-bench-data.sh
//   repeats  default 3
// Exit status 0 when every step succeeded.
#include "GxBenchMesh.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stdlib.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "io/GxPlyReader.h"
#include "toolkit/GxErrorState.h"

namespace {

void printRow(const char* what, const GxBenchFigures& f) {
    std::printf("%-28s %10.1f ms %10.1f MiB\n", what, f.bestMilliseconds(), f.peakMiB());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string model = argc > 1 ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("io_bench: %s, best of %d\n\n", model.c_str(), repeats);
    std::printf("%-28s %13s %14s\n", "step", "time", "peak memory");

    const GxBenchFigures importBest = gxBenchMeasure(repeats, [&] {
        Assimp::Importer importer;
        return importer.ReadFile(model, aiProcess_ValidateDataStructure | aiProcess_Triangulate) !=
               nullptr;
    });
    if (!importBest.ok) {
        std::printf("assimp cannot read %s\n", model.c_str());
        return 1;
    }
    printRow("assimp import", importBest);

    if (std::filesystem::path(model).extension() == ".ply") {
        const GxBenchFigures plyBest = gxBenchMeasure(repeats, [&] {
            GxPlyMesh mesh;
            return GxPlyReader::read(model, mesh) != 0;
        });
        if (!plyBest.ok) {
            std::printf("%s\n", GxErrorState::last().toString().c_str());
            return 1;
        }
        printRow("GxPlyReader::read", plyBest);
    }

    GxAutoPtr<GxGroup> graph;
    const GxBenchFigures readBest = gxBenchMeasure(repeats, [&] {
        GxGroup* root = nullptr;
        if (!GxModelReader().read(model, root)) return false;
        graph = GxAutoPtr<GxGroup>::adopt(root);
        return true;
    });
    if (!readBest.ok) {
        std::printf("%s\n", GxErrorState::last().toString().c_str());
        return 1;
    }
    printRow("GxModelReader::read", readBest);
    int nodes = 0, triangles = 0;
    graph->statistics(nodes, triangles);

    std::string folder = (std::filesystem::temp_directory_path() / "io-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    int status = 0;
    for (const char* name : {"out.glb", "out.gltf", "out.obj", "out.ply", "out.stl"}) {
        const std::string path = folder + "/" + name;
        const GxBenchFigures writeBest =
            gxBenchMeasure(repeats, [&] { return GxModelWriter().write(*graph, path) != 0; });
        if (!writeBest.ok) {
            std::printf("%s\n", GxErrorState::last().toString().c_str());
            status = 1;
            continue;
        }
        printRow(("GxModelWriter::write " + std::string(name)).c_str(), writeBest);
    }
    std::filesystem::remove_all(folder);
    std::printf("\n%d triangles in %d nodes\n", triangles, nodes);
    return status;
}
