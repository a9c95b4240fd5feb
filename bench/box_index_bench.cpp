// box_index_bench: all overlapping pairs among the boxes of a model's triangles, found by
// GxBBoxSorter3f and GxBoxTree3f (each: one block build, then one query per box) and by
// CGAL's box_self_intersection_d on the same boxes in the same run; times, pairs found, and
// a check that all found the same pairs.
//
// Usage: box_index_bench [model.ply] [repeats]
//   model.ply  default: the full dragon from scripts/fetch-bench-data.sh
//   repeats    runs per engine, the best time is reported (default 1)
// Exit status 0 when every engine reports the same pairs.
//
// Every box is padded by the model's epsilon (GxBox3f::calculateEpsilon of its bounds) on
// each side, as callers of the index pad boxes that are flat along an axis; both engines
// get the padded boxes. Both treat boxes as closed, so touching boxes overlap.
#include "GxBenchMesh.h"

#include "mesh/GxBBoxSorter3f.h"
#include "toolkit/GxBoxTree3f.h"
#include "toolkit/GxErrorState.h"

#include <CGAL/Box_intersection_d/Box_with_info_d.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Box = std::array<float, 6>;  // min x, y, z, max x, y, z

// Order-free fingerprint of a set of unordered pairs.
struct PairSet {
    std::uint64_t count = 0;
    std::uint64_t checksum = 0;
    void add(int a, int b) {
        if (a > b) std::swap(a, b);
        std::uint64_t h =
            static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ull ^
            (static_cast<std::uint64_t>(b) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        ++count;
        checksum += h;
    }
    bool operator==(const PairSet& o) const { return count == o.count && checksum == o.checksum; }
};

struct Run {
    double buildSeconds = 1e300;
    double querySeconds = 1e300;
    double totalSeconds = 1e300;
    std::size_t peakBytes = 0;
    PairSet pairs;
    bool ok = true;
};

std::vector<Box> triangleBoxes(const GxBenchMesh& mesh, float pad, int& flatBoxes) {
    std::vector<Box> boxes(mesh.triangleCount());
    flatBoxes = 0;
    for (std::size_t t = 0; t < boxes.size(); ++t) {
        Box b = {3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f};
        for (int c = 0; c < 3; ++c) {
            const float* p = &mesh.positions[3 * static_cast<std::size_t>(mesh.indices[3 * t + c])];
            for (int k = 0; k < 3; ++k) {
                b[k] = std::min(b[k], p[k]);
                b[k + 3] = std::max(b[k + 3], p[k]);
            }
        }
        bool flat = false;
        for (int k = 0; k < 3; ++k) {
            flat = flat || !(b[k] < b[k + 3]);
            b[k] -= pad;
            b[k + 3] += pad;
        }
        flatBoxes += flat;
        boxes[t] = b;
    }
    return boxes;
}

template <class Index>
Run runOurs(const std::vector<Box>& boxes, const char* name) {
    Run run;
    GxBenchMemory memory;
    memory.beginPhase();
    GxBenchTimer total;
    Index index;
    const int n = static_cast<int>(boxes.size());
    bool ok = index.setExpectedNoOfBBoxes(n) && index.blockAddStart();
    for (int t = 0; ok && t < n; ++t) {
        int id = -1;
        ok = index.blockAdd(boxes[t].data(), t, id) != 0;
    }
    ok = ok && index.blockAddEnd();
    run.buildSeconds = total.seconds();

    GxBenchTimer query;
    GxVec<int> found;
    for (int t = 0; ok && t < n; ++t) {
        ok = index.getIntersections(t, found) != 0;  // box id t was registered as triangle t
        for (int other : found)
            if (t < other) run.pairs.add(t, other);
    }
    run.querySeconds = query.seconds();
    run.totalSeconds = total.seconds();
    run.peakBytes = memory.phasePeakBytes();
    if (!ok) {
        std::printf("%s failed: %s\n", name, GxErrorState::last().toString().c_str());
        run.ok = false;
    }
    return run;
}

Run runCgal(const std::vector<Box>& boxes) {
    using CgalBox = CGAL::Box_intersection_d::Box_with_info_d<float, 3, int>;
    Run run;
    GxBenchMemory memory;
    memory.beginPhase();
    GxBenchTimer total;
    std::vector<CgalBox> cgalBoxes;
    cgalBoxes.reserve(boxes.size());
    for (std::size_t t = 0; t < boxes.size(); ++t) {
        float lo[3] = {boxes[t][0], boxes[t][1], boxes[t][2]};
        float hi[3] = {boxes[t][3], boxes[t][4], boxes[t][5]};
        cgalBoxes.emplace_back(lo, hi, static_cast<int>(t));
    }
    run.buildSeconds = total.seconds();
    GxBenchTimer query;
    CGAL::box_self_intersection_d(
        cgalBoxes.begin(), cgalBoxes.end(),
        [&](const CgalBox& a, const CgalBox& b) { run.pairs.add(a.info(), b.info()); });
    run.querySeconds = query.seconds();
    run.totalSeconds = total.seconds();
    run.peakBytes = memory.phasePeakBytes();
    return run;
}

// Mean number of boxes overlapping a box along each axis (the box itself not counted):
// what each of the index's three interval queries hands to the hash-set intersection.
std::array<double, 3> meanAxisAnswers(const std::vector<Box>& boxes) {
    std::array<double, 3> mean{};
    const std::size_t n = boxes.size();
    std::vector<float> lefts(n), rights(n);
    for (int k = 0; k < 3; ++k) {
        for (std::size_t t = 0; t < n; ++t) {
            lefts[t] = boxes[t][k];
            rights[t] = boxes[t][k + 3];
        }
        std::sort(lefts.begin(), lefts.end());
        std::sort(rights.begin(), rights.end());
        double sum = 0;
        for (const Box& b : boxes) {
            const auto startAfter =
                lefts.end() - std::upper_bound(lefts.begin(), lefts.end(), b[k + 3]);
            const auto endBefore =
                std::lower_bound(rights.begin(), rights.end(), b[k]) - rights.begin();
            sum += static_cast<double>(n - startAfter - endBefore - 1);
        }
        mean[k] = sum / static_cast<double>(n);
    }
    return mean;
}

void keepBest(Run& best, const Run& r) {
    if (r.totalSeconds < best.totalSeconds) {
        const std::size_t peak = std::max(best.peakBytes, r.peakBytes);
        best = r;
        best.peakBytes = peak;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    GxBenchMesh mesh;
    std::string error;
    if (!mesh.load(path, &error)) {
        std::printf("box_index_bench: %s\n", error.c_str());
        return 2;
    }
    float pad = 0.0f;
    GxBox3f::calculateEpsilon(mesh.bounds(), pad);
    int flatBoxes = 0;
    const std::vector<Box> boxes = triangleBoxes(mesh, pad, flatBoxes);
    std::printf(
        "model %s: %zu triangles, %d boxes flat along an axis before padding, pad %.3g (diagonal "
        "%.4g)\n",
        path.c_str(), boxes.size(), flatBoxes, pad, mesh.diagonal());

    const std::array<double, 3> axis = meanAxisAnswers(boxes);
    std::printf("boxes overlapping a box along x, y, z: %.0f, %.0f, %.0f on average\n", axis[0],
                axis[1], axis[2]);

    Run sorter, tree, cgal;
    for (int r = 0; r < repeats; ++r) {
        keepBest(sorter, runOurs<GxBBoxSorter3f>(boxes, "GxBBoxSorter3f"));
        keepBest(tree, runOurs<GxBoxTree3f>(boxes, "GxBoxTree3f"));
        keepBest(cgal, runCgal(boxes));
        std::printf("run %d: GxBBoxSorter3f %.3f s, GxBoxTree3f %.3f s, CGAL %.3f s\n", r + 1,
                    sorter.totalSeconds, tree.totalSeconds, cgal.totalSeconds);
    }

    std::printf(
        "\n| engine | build s | queries s | total s | pairs | peak MiB "
        "|\n|---|---|---|---|---|---|\n");
    const Run* runs[3] = {&sorter, &tree, &cgal};
    const char* names[3] = {"GxBBoxSorter3f (block build + one query per box)",
                            "GxBoxTree3f (block build + one query per box)",
                            "CGAL box_self_intersection_d"};
    for (int i = 0; i < 3; ++i)
        std::printf("| %s | %.3f | %.3f | %.3f | %llu | %.1f |\n", names[i], runs[i]->buildSeconds,
                    runs[i]->querySeconds, runs[i]->totalSeconds,
                    static_cast<unsigned long long>(runs[i]->pairs.count),
                    runs[i]->peakBytes / 1048576.0);
    std::printf("\nboxes overlapping a box in 3D: %.1f on average\n",
                2.0 * double(cgal.pairs.count) / double(boxes.size()));
    std::printf("GxBBoxSorter3f / CGAL total time: %.2fx, GxBoxTree3f / CGAL: %.2fx (best of %d)\n",
                sorter.totalSeconds / cgal.totalSeconds, tree.totalSeconds / cgal.totalSeconds,
                repeats);
    const bool same =
        sorter.ok && tree.ok && sorter.pairs == cgal.pairs && tree.pairs == cgal.pairs;
    std::printf("same pairs: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
