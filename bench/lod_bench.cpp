// lod_bench: the command-line tool's main job end to end on a large model: read the file,
// decimate progressively to several levels (one loaded mesh, falling targets, each level
// re-stripped), write one file per level. Reports the time of each stage and the peak
// memory, and beside it:
//  - one decimation straight to the lowest level (a fresh simplifier), to show what the
//    progressive chain costs on top of it;
//  - the same chain with meshoptimizer: exact weld (meshopt_generateVertexRemap), then
//    meshopt_simplify of each level from the previous one, each level stripped with
//    meshopt_stripify after meshopt_optimizeVertexCacheStrip (no file writing).
//
// Usage: lod_bench [model] [levels]   (default: the full dragon PLY, 0.5,0.25,0.1,0.01)
#include "GxBenchMesh.h"

#include <meshoptimizer.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "decimate/GxDecimationSimplifier.h"
#include "frame/GxSimpLib.h"
#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"

namespace {

// statistics fills both counters through references; only the triangle count is used.
int trianglesOf(const GxNode& node) {
    int nodes = 0, triangles = 0;
    node.statistics(nodes, triangles);
    return triangles;
}

double mib(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// Splits on commas, parses each piece with strtof and sorts the values descending, so "0.1,0.5"
// gives {0.5, 0.1}; an unparsable or empty piece becomes 0, and a trailing comma adds nothing
// because the loop ends at the string's end.
std::vector<float> parseLevels(const char* text) {
    std::vector<float> levels;
    std::string s = text;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // find returns npos after the last comma; clamping it to the size makes the last piece run
        // to the end of the text.
        const std::size_t comma = std::min(s.find(',', pos), s.size());
        levels.push_back(std::strtof(s.substr(pos, comma - pos).c_str(), nullptr));
        pos = comma + 1;
    }
    std::sort(levels.begin(), levels.end(), [](float a, float b) { return a > b; });
    return levels;
}

// Prints the library's last recorded error; callers write "return fail(...), 1" so the message is
// printed and main returns 1.
bool fail(const char* what) {
    std::fprintf(stderr, "lod_bench: %s failed: %s\n", what,
                 GxErrorState::last().toString().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // An empty first argument also selects the default model, so levels can be given without
    // naming a model.
    const std::string model =
        argc > 1 && argv[1][0] ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    const std::vector<float> levels = parseLevels(argc > 2 ? argv[2] : "0.5,0.25,0.1,0.01");
    // The library is initialised before any reader, simplifier or writer is created, and closed
    // with fini after both benchmark blocks.
    GxSimpLib::init();
    const std::filesystem::path outDir =
        std::filesystem::temp_directory_path() / "gxsimp_lod_bench";
    std::filesystem::create_directories(outDir);
    std::printf("lod_bench: %s, levels", model.c_str());
    for (float l : levels) std::printf(" %.3f", double(l));
    std::printf("\n\n%-34s %10s %10s %10s\n", "stage", "seconds", "triangles", "peak MiB");

    int status = 0;
    // Sums the read time, every write time and, after the loop, the decimation total, giving the
    // whole run that is later compared with meshoptimizer.
    double ours = 0.0;
    {
        GxBenchMemory memory;
        // The phase starts before the read, so each printed peak includes the loaded model.
        memory.beginPhase();
        GxBenchTimer timer;
        GxModelReader reader;
        GxGroup* raw = nullptr;
        // The reader hands back a raw group pointer, which adopt then places under the auto
        // pointer's ownership.
        if (!reader.read(model, raw)) return fail("read"), 1;
        GxAutoPtr<GxGroup> root = GxAutoPtr<GxGroup>::adopt(raw);
        double t = timer.seconds();
        ours += t;
        std::printf("%-34s %10.3f %10d %10.1f\n", "read (GxModelReader)", t, trianglesOf(*root),
                    mib(memory.phasePeakBytes()));

        GxDecimationSimplifier simplifier;
        double decimateTotal = 0.0;
        // The one simplifier receives each target in turn with the same root; the targets fall
        // because parseLevels sorted them descending.
        for (std::size_t i = 0; i < levels.size(); ++i) {
            timer.restart();
            GxNode* out = nullptr;
            if (!simplifier.setComplexityTarget(levels[i]) || !simplifier.apply(*root, out))
                return fail("apply"), 1;
            // Adopting the output means each level is released at the end of its iteration, after
            // it has been written.
            GxAutoPtr<GxNode> level = GxAutoPtr<GxNode>::adopt(out);
            t = timer.seconds();
            decimateTotal += t;
            char label[64];
            std::snprintf(label, sizeof label, "decimate + strip to %.3f", double(levels[i]));
            std::printf("%-34s %10.3f %10d %10.1f\n", label, t, trianglesOf(*level),
                        mib(memory.phasePeakBytes()));
            timer.restart();
            GxModelWriter writer;
            // Levels are written as lod0.glb, lod1.glb and so on, in the order of the falling
            // targets.
            const std::string file = (outDir / ("lod" + std::to_string(i) + ".glb")).string();
            if (!writer.write(*level, file)) return fail("write"), 1;
            t = timer.seconds();
            ours += t;
            std::snprintf(label, sizeof label, "write level %zu (.glb)", i);
            std::printf("%-34s %10.3f %10s %10.1f\n", label, t, "", mib(memory.phasePeakBytes()));
        }
        // Decimation time is added only here, since the write times were already added inside the
        // loop.
        ours += decimateTotal;
        std::printf("%-34s %10.3f\n", "progressive chain (decimate+strip)", decimateTotal);
        std::printf("%-34s %10.3f %10s %10.1f\n\n", "whole run (ours)", ours, "",
                    mib(memory.phasePeakBytes()));

        // One decimation straight to the lowest level.
        GxDecimationSimplifier single;
        timer.restart();
        GxNode* out = nullptr;
        if (!single.setComplexityTarget(levels.back()) || !single.apply(*root, out))
            return fail("single apply"), 1;
        // The temporary auto pointer frees the output at once, and this happens inside the timed
        // span.
        GxAutoPtr<GxNode>::adopt(out);
        t = timer.seconds();
        std::printf("%-34s %10.3f\n", "single decimation to lowest level", t);
        // With a chain of 1.2 s and a single decimation of 1.0 s the ratio printed is 1.20x.
        std::printf("%-34s %10.2fx (goal < 1.3x)\n\n", "progressive chain / single",
                    decimateTotal / t);
    }

    // The meshoptimizer chain.
    {
        GxBenchMesh mesh;
        std::string error;
        GxBenchMemory memory;
        // A separate memory phase keeps the peaks of the block above out of the meshoptimizer
        // figures.
        memory.beginPhase();
        GxBenchTimer timer;
        if (!mesh.load(model, &error)) {
            std::fprintf(stderr, "lod_bench: %s\n", error.c_str());
            return 1;
        }
        std::vector<unsigned> remap(mesh.indices.size());
        // The remap maps each original vertex to its welded slot, merging vertices with identical
        // positions; unique is the number of distinct vertices left.
        const std::size_t unique = meshopt_generateVertexRemap(
            remap.data(), reinterpret_cast<const unsigned*>(mesh.indices.data()),
            mesh.indices.size(), mesh.positions.data(), mesh.vertexCount(), 3 * sizeof(float));
        std::vector<unsigned> indices(mesh.indices.size());
        std::vector<float> positions(unique * 3);
        // After remapping, indices refer to the compacted vertex array of unique positions.
        meshopt_remapIndexBuffer(indices.data(),
                                 reinterpret_cast<const unsigned*>(mesh.indices.data()),
                                 mesh.indices.size(), remap.data());
        meshopt_remapVertexBuffer(positions.data(), mesh.positions.data(), mesh.vertexCount(),
                                  3 * sizeof(float), remap.data());
        // This time covers both the load and the weld.
        double meshopt = timer.seconds();
        std::printf("%-34s %10.3f %10zu\n", "meshopt: load + weld", meshopt, indices.size() / 3);
        // The input size is fixed before the loop so each target is a share of the welded input:
        // 3,000,000 indices at level 0.25 give 250,000 triangles, so 750,000 indices.
        const std::size_t inputIndices = indices.size();
        for (float level : levels) {
            timer.restart();
            std::vector<unsigned> next(indices.size());
            const std::size_t target = std::size_t(double(inputIndices) * level / 3.0) * 3;
            float err = 0.0f;
            // A target error of 1.0 lets meshopt_simplify reduce as far as the index target
            // requires; the returned count, at most the input size, shrinks the output buffer.
            next.resize(meshopt_simplify(next.data(), indices.data(), indices.size(),
                                         positions.data(), unique, 3 * sizeof(float), target, 1.0f,
                                         0, &err));
            std::vector<unsigned> ordered(next.size());
            // The cache-strip ordering prepares the triangle order for meshopt_stripify; the
            // vertex count passed stays the welded count throughout.
            meshopt_optimizeVertexCacheStrip(ordered.data(), next.data(), next.size(), unique);
            // meshopt_stripifyBound sizes the buffer for the worst case, and ~0u is passed as the
            // restart index value.
            std::vector<unsigned> strip(meshopt_stripifyBound(ordered.size()));
            strip.resize(
                meshopt_stripify(strip.data(), ordered.data(), ordered.size(), unique, ~0u));
            const double t = timer.seconds();
            meshopt += t;
            char label[64];
            std::snprintf(label, sizeof label, "meshopt: simplify + strip to %.3f", double(level));
            std::printf("%-34s %10.3f %10zu %10.1f\n", label, t, next.size() / 3,
                        mib(memory.phasePeakBytes()));
            // Swapping makes the next level simplify this level's result rather than the welded
            // input.
            indices.swap(next);
        }
        std::printf("%-34s %10.3f %10s %10.1f\n\n", "whole run (meshopt, no writing)", meshopt, "",
                    mib(memory.phasePeakBytes()));
        // Our total includes writing files while meshoptimizer's does not.
        std::printf("%-34s %10.2fx (goal within 3x)\n", "ours / meshopt", ours / meshopt);
    }
    std::filesystem::remove_all(outDir);
    GxSimpLib::fini();
    return status;
}
