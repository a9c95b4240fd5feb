// assembly_lod_bench: levels of detail of assemblies, gxsimp next to gltfpack, end to end.
//
// For each model (the two-cylinder engine from assimp's test models, the Stanford dragon
// at 202,520 triangles written as GLB, and a generated assembly of 10,000 placed parts) and
// each ratio (0.5, 0.2, 0.05) it runs, as subprocesses, one after the other:
//   gxsimp lod IN --levels R --quantize      (assembly mode, quantized GLB)
//   gxsimp lod IN --levels R --quantize --stored-budget   (R of the stored triangles)
//   gxsimp lod IN --levels R --flat          (one shape per placement, float GLB)
//   gltfpack -i IN -o OUT -si R -kn          (meshoptimizer's tool, quantized by default)
// and reports wall and CPU time (user + system; under load the CPU time is the fairer
// comparison), peak resident memory (the child's maximum RSS), output size, the
// file's node and mesh counts, world triangles and the symmetric Hausdorff distance between
// the input and the output (sampled, relative to the input's box diagonal; every output is
// read back through GxModelReader, quantized ones through its float copy).
//
//   assembly_lod_bench [--tool PATH_TO_GXSIMP] [--models engine,dragon,grid] [--ratios 0.5,0.2]
//                      [--producers gxsimp,gx-stored,gx-flat,gltfpack] [--keep FOLDER]
//
// --producers runs only the named ones; --keep writes the inputs and outputs to FOLDER and
// leaves them there (by default they go to a temporary folder that is removed).
// The tool defaults to the gxsimp built with this benchmark.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GxBenchMesh.h"
#include "frame/GxSimpLib.h"
#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // user + system: what the run cost, whatever the machine's load
    double peakMiB = 0.0;
};

// Runs argv quietly. A spawned child's maximum resident set starts at this process's (the
// kernel keeps the high-water mark of the memory it replaced on exec), which would floor
// every figure at the size of the benchmark with its models loaded; so the child runs under
// /usr/bin/time where that exists, whose own child starts small, and its figure is taken.
ChildRun runChild(const std::vector<std::string>& childArgs, const fs::path& scratch) {
    std::vector<std::string> args = childArgs;
    const fs::path peakFile = scratch / "peak.txt";
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    if (timed) args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()});
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    if (timed) {
        long kib = -1;
        if (std::FILE* f = std::fopen(peakFile.c_str(), "r")) {
            if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
            std::fclose(f);
        }
        run.peakMiB = kib >= 0 ? double(kib) / 1024.0 : -1.0;
    }
    // User + system time of the child and of the children it waited for (the tool under time).
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

GxAutoPtr<GxGroup> readModel(const std::string& path) {
    GxGroup* root = nullptr;
    if (!GxModelReader().read(path, root)) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(),
                     GxErrorState::last().toString().c_str());
        return {};
    }
    return GxAutoPtr<GxGroup>::adopt(root);
}

struct World {
    std::vector<float> positions;
    std::vector<int> indices;
};

// Every triangle of every placement, in world coordinates.
class WorldWalker : public GxSimplifier {
public:
    unsigned apply(const GxNode&, GxNode*&) override { return 1; }
};

World worldOf(const GxNode& root) {
    World w;
    WorldWalker walker;
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!walker.findShapes(&root, shapes, paths)) return w;
    for (int i = 0; i < shapes.length(); ++i) {
        std::unique_ptr<GxTriIter> it(shapes[i]->triIter());
        if (!it) continue;
        GxMatrix4f m;
        paths[i].accumulateTransforms(m);
        GxTriCorners tri;
        while (it->next(tri))
            for (int c = 0; c < 3; ++c) {
                const GxVec3f p = m.transformPoint(tri.vertex[c]);
                w.indices.push_back(int(w.positions.size() / 3));
                w.positions.insert(w.positions.end(), {p[0], p[1], p[2]});
            }
    }
    return w;
}

struct FileCounts {
    int nodes = -1, meshes = -1;
};

FileCounts countsOf(const std::string& glb) {
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    FileCounts c;
    if (loader.LoadBinaryFromFile(&model, &err, &warn, glb)) {
        c.nodes = int(model.nodes.size());
        c.meshes = int(model.meshes.size());
    }
    return c;
}

// --- The generated assembly -----------------------------------------------------------------

// A closed surface of revolution: `profile` (radius, height) pairs from bottom to top, turned
// in `segments` steps about z, as one strip per profile step.
GxAutoPtr<GxTriStripSet> revolve(const std::vector<std::pair<float, float>>& profile,
                                 int segments) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet);
    const float pi = 3.14159265f;
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        std::vector<float> v;
        for (int i = 0; i <= segments; ++i) {
            const float a = 2 * pi * float(i % segments) / float(segments);
            for (std::size_t j : {k + 1, k}) {
                v.insert(v.end(), {profile[j].first * std::cos(a), profile[j].first * std::sin(a),
                                   profile[j].second});
            }
        }
        s->addPrimitive(GxStrideIter(v.data(), int(v.size() / 3)), {}, {}, {});
    }
    return s;
}

GxAutoPtr<GxTriStripSet> bolt(float radius, float length) {
    const float head = 1.8f * radius;
    return revolve({{0.0f, 0.0f},
                    {radius, 0.0f},
                    {radius, length},
                    {head, length},
                    {head, length + radius},
                    {0.0f, length + radius}},
                   12);
}

// A round plate of thickness t, in `cells` rings.
GxAutoPtr<GxTriStripSet> plate(float w, float t, int cells) {
    std::vector<std::pair<float, float>> profile;
    profile.push_back({0.0f, 0.0f});
    for (int i = 1; i <= cells; ++i) profile.push_back({w * float(i) / float(cells), 0.0f});
    for (int i = cells; i >= 1; --i) profile.push_back({w * float(i) / float(cells), t});
    profile.push_back({0.0f, t});
    return revolve(profile, 4 * cells);
}

GxAutoPtr<GxTriStripSet> housing(float radius, float height, int rings) {
    std::vector<std::pair<float, float>> profile;
    const float pi = 3.14159265f;
    for (int i = 0; i <= rings; ++i) {
        const float a = pi * float(i) / float(rings);
        profile.push_back({radius * (0.6f + 0.4f * std::sin(a)), -height * std::cos(a)});
    }
    return revolve(profile, 2 * rings);
}

// 10,000 placements of 24 distinct parts in a grid, each part used 10 to 1,000 times.
GxAutoPtr<GxGroup> makeGrid() {
    struct Part {
        GxAutoPtr<GxTriStripSet> shape;
        int uses;
        std::string name;
    };
    std::vector<Part> parts;
    const int boltUses[] = {1000, 1000, 1000, 800, 600, 400, 200, 100};
    const int plateUses[] = {800, 600, 500, 400, 300, 200, 100, 50};
    const int housingUses[] = {800, 500, 300, 200, 100, 40, 10, 10};
    for (int i = 0; i < 8; ++i) {
        parts.push_back({bolt(0.2f + 0.05f * float(i), 1.5f + 0.3f * float(i)), boltUses[i],
                         "bolt" + std::to_string(i)});
        parts.push_back({plate(1.0f + 0.2f * float(i), 0.1f, 3 + i / 2), plateUses[i],
                         "plate" + std::to_string(i)});
        parts.push_back({housing(1.5f + 0.3f * float(i), 1.0f + 0.2f * float(i), 8 + i),
                         housingUses[i], "housing" + std::to_string(i)});
    }
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("grid");
    int placed = 0;
    for (const Part& p : parts) {
        p.shape->setName(p.name);
        GxAutoPtr<GxGroup> family(new GxGroup);
        family->setName(p.name + "_all");
        for (int u = 0; u < p.uses; ++u, ++placed) {
            GxAutoPtr<GxGroup> slot(new GxGroup);
            slot->setName(p.name + "_" + std::to_string(u));
            const float x = 6.0f * float(placed % 100), y = 6.0f * float(placed / 100);
            slot->appendAttribute(
                GxAutoPtr<GxXform>(
                    new GxXform(GxMatrix4f::rotation(GxVec3f(0, 0, 1), 0.1f * float(u)) *
                                GxMatrix4f::translation(x, y, 0)))
                    .get());
            slot->addChild(p.shape.get());
            family->addChild(slot.get());
        }
        root->addChild(family.get());
    }
    return root;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tool = GXSIMP_TOOL;
    std::vector<std::string> models = {"engine", "dragon", "grid"};
    std::vector<std::string> ratios = {"0.5", "0.2", "0.05"};
    std::vector<std::string> producersWanted;  // empty: all
    std::string keep;  // a folder that keeps the inputs and outputs (default: removed)
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--tool") tool = argv[i + 1];
        if (key == "--models") models = split(argv[i + 1]);
        if (key == "--ratios") ratios = split(argv[i + 1]);
        if (key == "--producers") producersWanted = split(argv[i + 1]);
        if (key == "--keep") keep = argv[i + 1];
    }
    GxSimpLib::init();
    const fs::path work = !keep.empty() ? fs::path(keep)
                                        : fs::temp_directory_path() /
                                              ("assembly_lod_bench." + std::to_string(getpid()));
    fs::create_directories(work);

    std::printf("%-7s %5s %-9s %8s %8s %9s %10s %6s %6s %10s %10s\n", "model", "ratio", "producer",
                "wall(s)", "cpu(s)", "peak(MiB)", "size(B)", "nodes", "meshes", "triangles",
                "hausdorff");
    for (const std::string& name : models) {
        std::string input;
        if (name == "engine") {
            input =
                "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
        } else {
            input = (work / (name + ".glb")).string();
            GxAutoPtr<GxGroup> model =
                name == "grid" ? makeGrid()
                               : readModel(GxBenchMesh::dataPath("dragon/dragon_vrip_res2.ply"));
            if (!model || !GxModelWriter().write(*model, input)) {
                std::fprintf(stderr, "cannot prepare %s\n", name.c_str());
                continue;
            }
        }
        GxAutoPtr<GxGroup> in = readModel(input);
        if (!in) continue;
        const World inWorld = worldOf(*in);
        const FileCounts inCounts = countsOf(input);
        std::printf("%-7s %5s %-9s %8s %8s %9s %10ju %6d %6d %10zu %10s\n", name.c_str(), "1",
                    "input", "-", "-", "-", std::uintmax_t(fs::file_size(input)), inCounts.nodes,
                    inCounts.meshes, inWorld.indices.size() / 3, "-");
        for (const std::string& ratio : ratios) {
            const fs::path dir = work / (name + "_" + ratio);
            fs::create_directories(dir / "assembly");
            fs::create_directories(dir / "flat");
            fs::create_directories(dir / "stored");
            const std::string stem = fs::path(input).stem().string();
            struct Producer {
                const char* label;
                std::vector<std::string> args;
                std::string output;
            } producers[] = {
                {"gxsimp",
                 {tool, "lod", input, "--levels", ratio, "-o", (dir / "assembly").string(),
                  "--quantize", "--no-distance"},
                 (dir / "assembly" / (stem + "_lod0.glb")).string()},
                {"gx-stored",
                 {tool, "lod", input, "--levels", ratio, "-o", (dir / "stored").string(),
                  "--quantize", "--stored-budget", "--no-distance"},
                 (dir / "stored" / (stem + "_lod0.glb")).string()},
                {"gx-flat",
                 {tool, "lod", input, "--levels", ratio, "-o", (dir / "flat").string(), "--flat",
                  "--format", "glb", "--no-distance"},
                 (dir / "flat" / (stem + "_lod0.glb")).string()},
                {"gltfpack",
                 {"gltfpack", "-i", input, "-o", (dir / "gltfpack.glb").string(), "-si", ratio,
                  "-kn"},
                 (dir / "gltfpack.glb").string()},
            };
            for (const Producer& p : producers) {
                if (!producersWanted.empty() &&
                    std::find(producersWanted.begin(), producersWanted.end(), p.label) ==
                        producersWanted.end())
                    continue;
                const ChildRun run = runChild(p.args, dir);
                if (!run.ok) {
                    std::printf("%-7s %5s %-9s failed\n", name.c_str(), ratio.c_str(), p.label);
                    continue;
                }
                GxAutoPtr<GxGroup> out = readModel(p.output);
                const FileCounts counts = countsOf(p.output);
                double hausdorff = -1.0;
                std::size_t triangles = 0;
                if (out) {
                    const World w = worldOf(*out);
                    triangles = w.indices.size() / 3;
                    GxSurfaceDistance distance;
                    GxSurfaceDistanceResult d;
                    if (distance.evaluate(inWorld.positions.data(),
                                          int(inWorld.positions.size() / 3), inWorld.indices.data(),
                                          int(inWorld.indices.size() / 3), w.positions.data(),
                                          int(w.positions.size() / 3), w.indices.data(),
                                          int(w.indices.size() / 3), d))
                        hausdorff = d.hausdorffRelative;
                }
                std::printf("%-7s %5s %-9s %8.2f %8.2f %9.1f %10ju %6d %6d %10zu %10.5f\n",
                            name.c_str(), ratio.c_str(), p.label, run.seconds, run.cpuSeconds,
                            run.peakMiB, std::uintmax_t(fs::file_size(p.output)), counts.nodes,
                            counts.meshes, triangles, hausdorff);
                std::fflush(stdout);
            }
        }
    }
    std::error_code ec;
    if (keep.empty()) fs::remove_all(work, ec);
    GxSimpLib::fini();
    return 0;
}
