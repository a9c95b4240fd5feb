// self_intersect_bench: the winged mesh's whole self-intersection check (every live
// triangle's box into the box index, then each triangle asked for the triangles it
// intersects) beside CGAL doing the same work in the same run: box_self_intersection_d on
// the same padded boxes, then CGAL::do_intersect on each candidate pair of triangles that
// share no corner.
//
// Usage: self_intersect_bench [model.ply]   (default: the full dragon)
//
// The two triangle tests are not the same predicate: ours counts triangles within the
// mesh epsilon as touching and judges triangles that share corners, CGAL's is exact on the
// float positions and skips pairs that share a corner here. The intersecting-pair counts
// are therefore printed side by side, not required to match; the candidate boxes are the
// same (box_index_bench checks that the indexes find the same box pairs).
#include "GxBenchMesh.h"

#include <CGAL/Box_intersection_d/Box_with_info_d.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/box_intersection_d.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriSet.h"

namespace {

// Opens the whole check to the benchmark.
class CheckedMesh : public GxWingedTriangleMesh {
public:
    unsigned checkAll() { return triangleGeoInfoInit(); }
    long intersectingPairs() const {
        long n = 0;
        for (int t = 0; t < vTriangleGeoInfo.length(); ++t)
            n += vTriangleGeoInfo[t].vIntersectTriangle.length();
        return n / 2;
    }
};

struct Outcome {
    double seconds = 0;
    long pairs = 0;
};

Outcome runOurs(const GxBenchMesh& model, bool& ok) {
    GxAutoPtr<GxTriSet> input(new GxTriSet());
    for (std::size_t v = 0; v < model.vertexCount(); ++v)
        input->vertexList().append(GxVec3f(&model.positions[3 * v]));
    for (int i : model.indices) input->indexList().append(i);
    CheckedMesh mesh;
    ok = mesh.setSelfIntersectCheck(1) && mesh.import(input.get());
    GxBenchTimer timer;
    ok = ok && mesh.checkAll();
    Outcome out{timer.seconds(), mesh.intersectingPairs()};
    if (!ok) std::printf("our check failed: %s\n", GxErrorState::last().toString().c_str());
    return out;
}

Outcome runCgal(const GxBenchMesh& model, float pad, long& candidates) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Box = CGAL::Box_intersection_d::Box_with_info_d<float, 3, int>;
    GxBenchTimer timer;
    const std::size_t n = model.triangleCount();
    std::vector<K::Triangle_3> triangles;
    std::vector<Box> boxes;
    triangles.reserve(n);
    boxes.reserve(n);
    for (std::size_t t = 0; t < n; ++t) {
        float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
        K::Point_3 p[3];
        for (int c = 0; c < 3; ++c) {
            const float* q =
                &model.positions[3 * static_cast<std::size_t>(model.indices[3 * t + c])];
            p[c] = K::Point_3(q[0], q[1], q[2]);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], q[k] - pad);
                hi[k] = std::max(hi[k], q[k] + pad);
            }
        }
        triangles.emplace_back(p[0], p[1], p[2]);
        boxes.emplace_back(lo, hi, static_cast<int>(t));
    }
    Outcome out;
    candidates = 0;
    auto sharesCorner = [&](int a, int b) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (model.indices[3 * a + i] == model.indices[3 * b + j]) return true;
        return false;
    };
    CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), [&](const Box& a, const Box& b) {
        ++candidates;
        const int ta = a.info(), tb = b.info();
        if (sharesCorner(ta, tb) || triangles[ta].is_degenerate() || triangles[tb].is_degenerate())
            return;
        if (CGAL::do_intersect(triangles[ta], triangles[tb])) ++out.pairs;
    });
    out.seconds = timer.seconds();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    GxBenchMesh model;
    std::string error;
    if (!model.load(path, &error)) {
        std::printf("self_intersect_bench: %s\n", error.c_str());
        return 2;
    }
    float pad = 0.0f;
    GxBox3f::calculateEpsilon(model.bounds(), pad);
    std::printf("model %s: %zu triangles, boxes padded by %.3g\n", path.c_str(),
                model.triangleCount(), pad);

    bool ok = true;
    const Outcome ours = runOurs(model, ok);
    long candidates = 0;
    const Outcome cgal = runCgal(model, pad, candidates);
    std::printf("\n| engine | seconds | intersecting pairs |\n|---|---|---|\n");
    std::printf("| GxWingedTriangleMesh whole check (GxBoxTree3f + own test) | %.3f | %ld |\n",
                ours.seconds, ours.pairs);
    std::printf("| CGAL box_self_intersection_d + do_intersect (Epick) | %.3f | %ld |\n",
                cgal.seconds, cgal.pairs);
    std::printf("\ncandidate box pairs: %ld; ours / CGAL time: %.2fx\n", candidates,
                ours.seconds / cgal.seconds);
    return ok ? 0 : 1;
}
