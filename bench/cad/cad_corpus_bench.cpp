// cad_corpus_bench: our decimator against meshoptimizer's meshopt_simplify on every model of
// the CAD corpus (scripts/cad-corpus.sh) plus reference scans from bench/data, at the same
// triangle count.
//
// For each model and target fraction: GxDecimator (GxBenchDecimator, so the weights come
// from the environment) decimates to the fraction; meshopt_simplify then gets exactly our
// resulting triangle count as its target (target error unbounded, no options); when it
// cannot reach it the table shows the count it stopped at. Both libraries start from the
// same position-welded mesh (meshopt_generateVertexRemap on positions only, triangles with a
// repeated corner dropped), so seams in the files do not give either a different topology.
// Quality is the sampled symmetric Hausdorff distance between that mesh and each result
// (GxSurfaceDistance), relative to the model's bounding-box diagonal; the ratio is ours over
// meshopt's, both floored at 1e-5 of the diagonal (below the sampling's resolution, so exact
// results on both sides read 1.0 and not 0/0). Times are CPU seconds of the process and
// cover building the library's structure, the decimation and getting the triangles out.
//
// After the rows comes one line per model with the ratio at each fraction. The summary gives, over all rows and per fraction and per group (the model's folder, or
// "reference"), the median, 90th percentile (nearest rank) and largest ratio, and how many
// rows are above 3x and 10x.
//
// Usage: cad_corpus_bench [folder ...]
//   folder   *.stl and *.ply files in it and its direct subfolders (default bench/data/cad)
// Environment:
//   GXSIMP_BENCH_FRACTIONS  comma-separated targets (default "0.5,0.25,0.1")
//   GXSIMP_BENCH_REFERENCE  models under the bench data folder to add, comma-separated
//                           (default "bunny/bunny.js,dragon/dragon_vrip.ply.gz"; "none": none)
//   GXSIMP_BENCH_MODELS     only models whose name contains one of these comma-separated words
//   GXSIMP_BENCH_SAMPLES    area samples per mesh for the distances (default 100000)
//   GXSIMP_BENCH_WEIGHTS, GXSIMP_BENCH_QUADRIC  our weights (see GxBenchDecimator.h)
//   GXSIMP_BENCH_DUMP       a folder: each run writes both results there as OBJ
//                           (NAME_PERCENT_ours.obj, NAME_PERCENT_meshopt.obj) for a look
// Exit status 0 when every run produced a result and a distance (a run where we leave no
// triangles at all is shown and left out of the summary); 2 when no model was found.
#include "GxBenchDecimator.h"
#include "GxBenchMesh.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/GxSurfaceDistance.h"

namespace {

namespace fs = std::filesystem;

constexpr float kDistanceFloor = 1e-5f;

// CPU seconds of this process: both libraries run on one thread, and on a shared machine the
// CPU time stays put where the elapsed time does not.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct ModelEntry {
    std::string name;  // e.g. "scad/twist_taper_rect" or "bunny"
    std::string group;  // the folder, or "reference"
    std::string path;
};

struct Row {
    std::string model;
    std::string group;
    float fraction = 0.0f;
    std::size_t inputTriangles = 0;
    long oursTriangles = 0;
    long meshoptTriangles = 0;
    float oursHausdorff = 0.0f;
    float meshoptHausdorff = 0.0f;
    float oursError = -1.0f;
    double oursSeconds = 0.0;
    double meshoptSeconds = 0.0;
    bool ok = false;
    bool empty = false;  // we left no triangles (a tiny model at a small fraction): not compared

    double ratio() const {
        return double(std::max(oursHausdorff, kDistanceFloor)) /
               double(std::max(meshoptHausdorff, kDistanceFloor));
    }
};

bool isModelFile(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".stl" || ext == ".ply";
}

// Model files in the folder and its direct subfolders, sorted by name.
std::vector<ModelEntry> listFolder(const std::string& folder) {
    std::vector<ModelEntry> models;
    std::error_code ec;
    for (const fs::directory_entry& top : fs::directory_iterator(folder, ec)) {
        if (top.is_regular_file() && isModelFile(top.path())) {
            models.push_back({top.path().stem().string(), fs::path(folder).filename().string(),
                              top.path().string()});
        } else if (top.is_directory()) {
            for (const fs::directory_entry& f : fs::directory_iterator(top.path(), ec))
                if (f.is_regular_file() && isModelFile(f.path())) {
                    const std::string group = top.path().filename().string();
                    models.push_back(
                        {group + "/" + f.path().stem().string(), group, f.path().string()});
                }
        }
    }
    std::sort(models.begin(), models.end(),
              [](const ModelEntry& a, const ModelEntry& b) { return a.name < b.name; });
    return models;
}

bool chosen(const std::string& name, const std::vector<std::string>& filters) {
    if (filters.empty()) return true;
    for (const std::string& f : filters)
        if (name.find(f) != std::string::npos) return true;
    return false;
}

// One vertex per distinct position and no triangle with a repeated corner.
GxBenchMesh weldPositions(const GxBenchMesh& model) {
    const std::vector<unsigned> indices(model.indices.begin(), model.indices.end());
    std::vector<unsigned> remap(model.vertexCount());
    const std::size_t count =
        meshopt_generateVertexRemap(remap.data(), indices.data(), indices.size(),
                                    model.positions.data(), model.vertexCount(), 3 * sizeof(float));
    GxBenchMesh welded;
    welded.positions.resize(3 * count);
    meshopt_remapVertexBuffer(welded.positions.data(), model.positions.data(), model.vertexCount(),
                              3 * sizeof(float), remap.data());
    welded.indices.reserve(indices.size());
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const int a = int(remap[indices[t]]), b = int(remap[indices[t + 1]]),
                  c = int(remap[indices[t + 2]]);
        if (a != b && b != c && a != c) welded.indices.insert(welded.indices.end(), {a, b, c});
    }
    return welded;
}

// Writes an indexed triangle mesh as OBJ into GXSIMP_BENCH_DUMP, when it is set.
void dumpObj(const std::string& model, float fraction, const char* who, const float* positions,
             int vertexCount, const int* indices, int triangleCount) {
    const char* folder = std::getenv("GXSIMP_BENCH_DUMP");
    if (folder == nullptr || !*folder) return;
    std::string name = model;
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = std::string(folder) + "/" + name + "_" +
                             std::to_string(int(std::lround(fraction * 100.0f))) + "_" + who +
                             ".obj";
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return;
    for (int v = 0; v < vertexCount; ++v)
        std::fprintf(out, "v %.9g %.9g %.9g\n", positions[3 * v], positions[3 * v + 1],
                     positions[3 * v + 2]);
    for (int t = 0; t < triangleCount; ++t)
        std::fprintf(out, "f %d %d %d\n", indices[3 * t] + 1, indices[3 * t + 1] + 1,
                     indices[3 * t + 2] + 1);
    std::fclose(out);
}

bool hausdorff(const GxSurfaceDistance& distance, const GxBenchMesh& model, const float* positions,
               int vertexCount, const int* indices, int triangleCount, float& relative) {
    GxSurfaceDistanceResult d;
    if (triangleCount <= 0 || !distance.evaluate(model.positions.data(), int(model.vertexCount()),
                                                 model.indices.data(), int(model.triangleCount()),
                                                 positions, vertexCount, indices, triangleCount, d))
        return false;
    relative = d.hausdorffRelative;
    if (std::getenv("GXSIMP_BENCH_DUMP") != nullptr && d.diagonal > 0.0f)
        std::fprintf(stderr, "  model -> result %.5f, result -> model %.5f (of the diagonal)\n",
                     d.maxAToB / d.diagonal, d.maxBToA / d.diagonal);
    return true;
}

Row runModel(const ModelEntry& entry, const GxBenchMesh& model, float fraction,
             const GxSurfaceDistance& distance) {
    Row row;
    row.model = entry.name;
    row.group = entry.group;
    row.fraction = fraction;
    row.inputTriangles = model.triangleCount();

    GxBenchDecimator ours;
    const double oursStart = cpuSeconds();
    GxAutoPtr<GxTriSet> result = ours.decimate(model, fraction);
    row.oursSeconds = cpuSeconds() - oursStart;
    if (!result) return row;
    row.oursTriangles = result->numTriangles();
    if (row.oursTriangles == 0) {
        row.empty = true;
        return row;
    }
    row.oursError = ours.achievedError();
    dumpObj(entry.name, fraction, "ours", GxBenchDecimator::positionsOf(*result),
            result->vertexList().length(), result->indexList().data(), result->numTriangles());
    const bool oursMeasured = hausdorff(distance, model, GxBenchDecimator::positionsOf(*result),
                                        result->vertexList().length(), result->indexList().data(),
                                        result->numTriangles(), row.oursHausdorff);
    result = GxAutoPtr<GxTriSet>();

    const std::vector<unsigned> indices(model.indices.begin(), model.indices.end());
    std::vector<unsigned> destination(indices.size());
    const double meshoptStart = cpuSeconds();
    const std::size_t kept =
        meshopt_simplify(destination.data(), indices.data(), indices.size(), model.positions.data(),
                         model.vertexCount(), 3 * sizeof(float), std::size_t(row.oursTriangles) * 3,
                         FLT_MAX, 0, nullptr);
    row.meshoptSeconds = cpuSeconds() - meshoptStart;
    row.meshoptTriangles = long(kept / 3);
    const std::vector<int> meshoptIndices(destination.begin(),
                                          destination.begin() + std::ptrdiff_t(kept));
    dumpObj(entry.name, fraction, "meshopt", model.positions.data(), int(model.vertexCount()),
            meshoptIndices.data(), int(kept / 3));
    const bool meshoptMeasured =
        hausdorff(distance, model, model.positions.data(), int(model.vertexCount()),
                  meshoptIndices.data(), int(kept / 3), row.meshoptHausdorff);
    row.ok = oursMeasured && meshoptMeasured;
    return row;
}

void printRow(const Row& r) {
    char error[32] = "-";
    if (r.oursError >= 0.0f) std::snprintf(error, sizeof error, "%.5f", r.oursError);
    std::printf(
        "| %s | %zu | %.0f %% | %ld (%.1f %%) | %ld%s | %.5f | %.5f | %.2fx | %s | %.3f | %.3f "
        "|%s\n",
        r.model.c_str(), r.inputTriangles, r.fraction * 100.0f, r.oursTriangles,
        r.inputTriangles ? 100.0 * double(r.oursTriangles) / double(r.inputTriangles) : 0.0,
        r.meshoptTriangles, r.meshoptTriangles > r.oursTriangles ? " (short)" : "", r.oursHausdorff,
        r.meshoptHausdorff, r.ratio(), error, r.oursSeconds, r.meshoptSeconds,
        r.ok      ? ""
        : r.empty ? " no triangles left"
                  : " FAILED");
    std::fflush(stdout);
}

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
    const std::size_t rank = std::size_t(std::ceil(p * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

void printSummary(const std::string& label, const std::vector<Row>& rows,
                  bool (*keep)(const Row&, const std::string&), const std::string& key) {
    std::vector<double> ratios;
    double oursSeconds = 0.0, meshoptSeconds = 0.0;
    for (const Row& r : rows)
        if (r.ok && keep(r, key)) {
            ratios.push_back(r.ratio());
            oursSeconds += r.oursSeconds;
            meshoptSeconds += r.meshoptSeconds;
        }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const auto above = [&ratios](double limit) {
        return long(
            std::count_if(ratios.begin(), ratios.end(), [limit](double x) { return x > limit; }));
    };
    const double median = ratios.size() % 2
                              ? ratios[ratios.size() / 2]
                              : 0.5 * (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]);
    std::printf("| %s | %zu | %.2fx | %.2fx | %.2fx | %ld | %ld | %.2f | %.2f |\n", label.c_str(),
                ratios.size(), median, percentile(ratios, 0.9), ratios.back(), above(3.0),
                above(10.0), oursSeconds, meshoptSeconds);
}

// One line per model: the ratio at each fraction, with both distances.
void printModelTable(const std::vector<Row>& rows, const std::vector<float>& fractions) {
    std::printf("\n| model | triangles |");
    for (float f : fractions) std::printf(" %.0f %%: ratio (H ours / H meshopt) |", f * 100.0f);
    std::printf("\n|---|---|");
    for (std::size_t k = 0; k < fractions.size(); ++k) std::printf("---|");
    std::printf("\n");
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t end = first;
        while (end < rows.size() && rows[end].model == rows[first].model) ++end;
        std::printf("| %s | %zu |", rows[first].model.c_str(), rows[first].inputTriangles);
        for (float f : fractions) {
            const auto at = std::find_if(rows.begin() + std::ptrdiff_t(first),
                                         rows.begin() + std::ptrdiff_t(end),
                                         [f](const Row& r) { return r.fraction == f; });
            if (at == rows.begin() + std::ptrdiff_t(end) || !at->ok)
                std::printf(" - |");
            else
                std::printf(" %.2fx (%.4f / %.4f) |", at->ratio(), at->oursHausdorff,
                            at->meshoptHausdorff);
        }
        std::printf("\n");
        first = end;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) folders.push_back(argv[i]);
    if (folders.empty()) folders.push_back(GxBenchMesh::dataPath("cad"));
    const std::vector<std::string> filters =
        GxBenchDecimator::splitList(std::getenv("GXSIMP_BENCH_MODELS"), "");
    std::vector<float> fractions;
    for (const std::string& f :
         GxBenchDecimator::splitList(std::getenv("GXSIMP_BENCH_FRACTIONS"), "0.5,0.25,0.1"))
        fractions.push_back(std::strtof(f.c_str(), nullptr));
    const char* samplesText = std::getenv("GXSIMP_BENCH_SAMPLES");
    GxSurfaceDistance distance;
    if (samplesText != nullptr && *samplesText) distance.setSampleCount(std::atoi(samplesText));

    std::vector<ModelEntry> models;
    for (const std::string& folder : folders) {
        const std::vector<ModelEntry> found = listFolder(folder);
        models.insert(models.end(), found.begin(), found.end());
    }
    for (const std::string& ref : GxBenchDecimator::splitList(
             std::getenv("GXSIMP_BENCH_REFERENCE"), "bunny/bunny.js,dragon/dragon_vrip.ply.gz")) {
        if (ref == "none") continue;
        std::string name = fs::path(ref).filename().string();
        name = name.substr(0, name.find('.'));
        models.push_back({name, "reference", GxBenchMesh::dataPath(ref)});
    }
    models.erase(std::remove_if(models.begin(), models.end(),
                                [&](const ModelEntry& m) { return !chosen(m.name, filters); }),
                 models.end());
    if (models.empty()) {
        std::printf("no models (run scripts/cad-corpus.sh, or name a folder)\n");
        return 2;
    }

    GxBenchDecimator settings;
    std::printf(
        "%zu models; ours: %s; %d area samples per mesh; Hausdorff relative to the diagonal\n\n",
        models.size(), settings.settings().c_str(), distance.sampleCount());
    std::printf(
        "| model | triangles | target | ours | meshopt | H ours | H meshopt | ratio | ours error | "
        "ours s | "
        "meshopt s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<Row> rows;
    int failures = 0;
    for (const ModelEntry& entry : models) {
        GxBenchMesh file;
        std::string error;
        if (!file.load(entry.path, &error)) {
            std::printf("| %s | load failed: %s |\n", entry.name.c_str(), error.c_str());
            ++failures;
            continue;
        }
        const GxBenchMesh model = weldPositions(file);
        for (float fraction : fractions) {
            rows.push_back(runModel(entry, model, fraction, distance));
            printRow(rows.back());
            if (!rows.back().ok && !rows.back().empty) ++failures;
        }
    }

    printModelTable(rows, fractions);

    std::printf("\n| rows | n | median ratio | p90 | max | > 3x | > 10x | ours s | meshopt s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    printSummary(
        "all", rows, [](const Row&, const std::string&) { return true; }, "");
    for (float fraction : fractions) {
        char label[32];
        std::snprintf(label, sizeof label, "%.0f %%", fraction * 100.0f);
        printSummary(
            label, rows,
            [](const Row& r, const std::string& k) { return std::to_string(r.fraction) == k; },
            std::to_string(fraction));
    }
    std::vector<std::string> groups;
    for (const Row& r : rows)
        if (std::find(groups.begin(), groups.end(), r.group) == groups.end())
            groups.push_back(r.group);
    for (const std::string& g : groups)
        printSummary(
            g, rows, [](const Row& r, const std::string& k) { return r.group == k; }, g);

    std::vector<Row> worst;
    for (const Row& r : rows)
        if (r.ok) worst.push_back(r);
    std::sort(worst.begin(), worst.end(),
              [](const Row& a, const Row& b) { return a.ratio() > b.ratio(); });
    std::printf("\nworst ratios:");
    for (std::size_t k = 0; k < std::min<std::size_t>(8, worst.size()); ++k)
        std::printf(" %s@%.0f%% %.1fx;", worst[k].model.c_str(), worst[k].fraction * 100.0f,
                    worst[k].ratio());
    std::printf("\n");
    return failures == 0 ? 0 : 1;
}
