// collocate_bench: welding the unwelded triangle soup of a large model. The exact weld
// (eps = 0) of our collocation runs next to meshoptimizer's meshopt_generateVertexRemap
// on the same positions in the same process; the eps weld (a fraction of the model
// diagonal) runs through the same entry points. Both numberings go by first occurrence,
// so the exact remaps must agree entry for entry (checked).
//
// Usage: collocate_bench [model.ply] [repeats] [epsFraction]
//   model.ply    default: the full dragon from scripts/fetch-bench-data.sh
//   repeats      runs per variant, the best time is reported (default 5)
//   epsFraction  merge distance as a fraction of the model diagonal (default 1e-4)
// Exit status 0 when every check passed.
#include "GxBenchCheck.h"
#include "GxBenchMesh.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/GxOctNode.h"
#include "toolkit/GxOctTreeData.h"
#include "toolkit/GxTriSet.h"

namespace {

// A weld's figures and the number of distinct vertices its last run found.
struct Figures {
    GxBenchFigures time;
    int distinct = 0;
};

// Times `run` (after the untimed `setup`), which returns the distinct vertex count.
Figures timeWeld(int repeats, const std::function<void()>& setup, const std::function<int()>& run) {
    Figures f;
    f.time = gxBenchMeasure(
        repeats,
        [&] {
            f.distinct = run();
            return true;
        },
        setup);
    return f;
}

void report(const char* what, const Figures& f, double reference) {
    std::printf("| %-44s | %9d | %8.3f | %8.1f | %6.2fx |\n", what, f.distinct, f.time.bestSeconds,
                f.time.peakMiB(), f.time.bestSeconds / reference);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 && argv[1][0] ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply.gz");
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const float epsFraction = argc > 3 ? float(std::atof(argv[3])) : 1e-4f;

    GxBenchMesh mesh;
    std::string error;
    if (!mesh.load(path, &error)) {
        std::printf("%s\n", error.c_str());
        return 2;
    }
    const GxBenchMesh soup = mesh.soup();
    const int n = static_cast<int>(soup.vertexCount());
    const GxVec3f* points = reinterpret_cast<const GxVec3f*>(soup.positions.data());
    const float eps = epsFraction * mesh.diagonal();
    std::printf(
        "%s: %zu triangles, %zu vertices; soup of %d corners; eps = %g (%g of the diagonal)\n",
        path.c_str(), mesh.triangleCount(), mesh.vertexCount(), n, double(eps),
        double(epsFraction));

    // The soup as a triangle set, for the whole collocate operation (index remap and
    // vertex compaction included); each run welds a fresh copy.
    GxTriSet soupSet;
    soupSet.vertexList().setLength(n);
    std::copy(points, points + n, soupSet.vertexList().data());
    soupSet.indexList().setLength(n);
    for (int i = 0; i < n; ++i) soupSet.indexList()[i] = i;
    GxTriSet work;
    auto freshCopy = [&] { work.copyFrom(soupSet); };
    auto nothing = [] {};

    std::vector<unsigned int> meshoptRemap(static_cast<std::size_t>(n));
    GxVec<int> ours;
    const Figures meshopt = timeWeld(repeats, nothing, [&] {
        return int(meshopt_generateVertexRemap(meshoptRemap.data(), nullptr, std::size_t(n),
                                               soup.positions.data(), std::size_t(n),
                                               3 * sizeof(float)));
    });
    const Figures exactWeld = timeWeld(repeats, nothing, [&] {
        int distinct = 0;
        GxBenchCheck::check(GxOctTreeData::collocate(n, points, 0.0f, 8, ours, distinct),
                            "exact weld succeeds");
        return distinct;
    });
    GxBenchCheck::check(exactWeld.distinct == meshopt.distinct,
                        "exact weld finds meshoptimizer's vertex count");
    bool sameRemap = ours.length() == n;
    for (int i = 0; sameRemap && i < n; ++i)
        sameRemap = unsigned(ours[i]) == meshoptRemap[static_cast<std::size_t>(i)];
    GxBenchCheck::check(sameRemap, "exact weld remap equals meshoptimizer's");

    const Figures exactSet = timeWeld(repeats, freshCopy, [&] {
        GxBenchCheck::check(work.collocate(0.0f, 8), "GxTriSet::collocate(0) succeeds");
        return work.vertexList().length();
    });
    GxBenchCheck::check(exactSet.distinct == meshopt.distinct,
                        "GxTriSet::collocate(0) vertex count");

    const Figures epsWeld = timeWeld(repeats, nothing, [&] {
        int distinct = 0;
        GxBenchCheck::check(GxOctTreeData::collocate(n, points, eps, 8, ours, distinct),
                            "eps weld succeeds");
        return distinct;
    });
    const Figures epsSet = timeWeld(repeats, freshCopy, [&] {
        GxBenchCheck::check(work.collocate(eps, 8), "GxTriSet::collocate(eps) succeeds");
        return work.vertexList().length();
    });
    GxBenchCheck::check(epsSet.distinct == epsWeld.distinct,
                        "GxTriSet::collocate(eps) vertex count");
    const Figures epsTree = timeWeld(std::min(repeats, 3), nothing, [&] {
        GxOctTreeData data(n, points, eps, 8);
        GxOctNode root(&data, 0, n);
        int distinct = 0;
        GxBenchCheck::check(root.OctNodeSubdivide() && root.OctNodeRenumber(ours, distinct),
                            "octree over all corners succeeds");
        return distinct;
    });
    GxBenchCheck::check(epsTree.distinct == epsWeld.distinct,
                        "octree over all corners finds the same clusters");
    const int collapsed = work.numTriangles() - work.numValidAtoms();

    std::printf("\nbest of %d runs\n\n", repeats);
    std::printf("| %-44s | %9s | %8s | %8s | %7s |\n", "weld", "vertices", "best s", "peak MiB",
                "/ meshopt");
    std::printf("|---|---|---|---|---|\n");
    report("meshopt_generateVertexRemap (exact)", meshopt, meshopt.time.bestSeconds);
    report("GxOctTreeData::collocate, eps 0", exactWeld, meshopt.time.bestSeconds);
    report("GxTriSet::collocate, eps 0", exactSet, meshopt.time.bestSeconds);
    report("GxOctTreeData::collocate, eps", epsWeld, meshopt.time.bestSeconds);
    report("GxTriSet::collocate, eps", epsSet, meshopt.time.bestSeconds);
    report("GxOctNode subdivide + renumber, eps", epsTree, meshopt.time.bestSeconds);
    std::printf("\ntriangles collapsed by the eps weld: %d\n", collapsed);
    std::printf("%s\n", GxBenchCheck::failures() ? "SOME CHECKS FAILED" : "all checks held");
    return GxBenchCheck::failures() ? 1 : 0;
}
