// bbhier_bench: the triangle bounding hierarchy on the full dragon. Build time, size and
// depth per build rule; nearest ray hits and nearest surface points per second; the same
// queries through VTK's vtkStaticCellLocator and CGAL's AABB_tree; and the sampled surface
// distance from the dragon to its coarser versions.
//
// Usage: bbhier_bench [model.ply] [queries]
//   model.ply  default: the full dragon from scripts/fetch-bench-data.sh
//   queries    rays and closest-point queries per run (default 1000000); the peers answer
//              a tenth of them (their per-query time is what is compared)
// Self-check: our answers against each peer's on the queries both ran (hit or miss, hit
// distance, nearest distance). Exit status 0 when every check held.
#include "GxBenchCheck.h"
#include "GxBenchMesh.h"

#include "toolkit/GxBBHier.h"
#include "toolkit/GxSurfaceDistance.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <vtkCellArray.h>
#include <vtkGenericCell.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticCellLocator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

double mib(std::size_t bytes) { return bytes / (1024.0 * 1024.0); }

// Rays from a sphere around the model (radius 0.75 of the box diagonal) towards random
// points of the box; and query points for the nearest surface point, either anywhere in
// the box grown by a tenth or close to the surface (a vertex moved by up to 0.5% of the
// diagonal), as surface distance sampling asks.
struct Queries {
    std::vector<GxRay3f> rays;
    std::vector<GxVec3f> boxPoints;
    std::vector<GxVec3f> nearPoints;
};

Queries makeQueries(const GxBenchMesh& mesh, int count) {
    const GxBox3f box = mesh.bounds();
    const GxVec3f centre = box.center(), size = box.size();
    const float diagonal = box.diagonal();
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), symmetric(-1.0f, 1.0f);
    auto inBox = [&](float grow) {
        GxVec3f p;
        for (int k = 0; k < 3; ++k) p[k] = centre[k] + (unit(rng) - 0.5f) * size[k] * (1.0f + grow);
        return p;
    };
    Queries q;
    for (int i = 0; i < count; ++i) {
        GxVec3f onSphere(symmetric(rng), symmetric(rng), symmetric(rng));
        if (onSphere.normalize() == 0.0f) onSphere = GxVec3f(1.0f, 0.0f, 0.0f);
        const GxVec3f origin = centre + onSphere * (0.75f * diagonal);
        q.rays.emplace_back(origin, inBox(0.0f) - origin);
        q.boxPoints.push_back(inBox(0.1f));
        const int v = static_cast<int>(rng() % mesh.vertexCount());
        const GxVec3f jitter(symmetric(rng), symmetric(rng), symmetric(rng));
        q.nearPoints.push_back(GxVec3f(&mesh.positions[3 * v]) +
                               jitter * (0.005f * diagonal / std::sqrt(3.0f)));
    }
    return q;
}

// Per query: whether a ray hit and at what distance; the nearest surface distance.
struct Answers {
    std::vector<float> rayDistance;  // -1 for a miss
    std::vector<float> boxDistance;
    std::vector<float> nearDistance;
};

struct Timings {
    double raySeconds = 0, boxSeconds = 0, nearSeconds = 0;
    int queries = 0;
    int hits = 0;
};

void printTimings(const char* name, const Timings& t) {
    auto us = [&](double s) { return 1e6 * s / t.queries; };
    std::printf("%-28s %9d %8.1f%% %9.3f %9.3f %9.3f\n", name, t.queries,
                100.0 * t.hits / t.queries, us(t.raySeconds), us(t.boxSeconds), us(t.nearSeconds));
}

Timings runOurs(const GxBBHier& h, const Queries& q, int count, Answers& a) {
    Timings t;
    t.queries = count;
    a.rayDistance.assign(count, -1.0f);
    a.boxDistance.assign(count, 0.0f);
    a.nearDistance.assign(count, 0.0f);
    GxBenchTimer timer;
    for (int i = 0; i < count; ++i) {
        GxBBHierRayHit hit;
        if (h.rayNearest(q.rays[i], 0.0f, GxLimits::floatMax, hit)) {
            a.rayDistance[i] = hit.distance;
            ++t.hits;
        }
    }
    t.raySeconds = timer.seconds();
    timer.restart();
    for (int i = 0; i < count; ++i) {
        GxBBHierClosestPoint cp;
        h.closestPoint(q.boxPoints[i], GxLimits::floatMax, cp);
        a.boxDistance[i] = cp.distance;
    }
    t.boxSeconds = timer.seconds();
    timer.restart();
    for (int i = 0; i < count; ++i) {
        GxBBHierClosestPoint cp;
        h.closestPoint(q.nearPoints[i], GxLimits::floatMax, cp);
        a.nearDistance[i] = cp.distance;
    }
    t.nearSeconds = timer.seconds();
    return t;
}

// A peer's query functions: ray (origin, direction) -> distance or -1; point -> distance.
template <class RayFn, class PointFn>
Timings runPeer(const Queries& q, int count, Answers& a, RayFn rayDistance, PointFn pointDistance) {
    Timings t;
    t.queries = count;
    a.rayDistance.assign(count, -1.0f);
    a.boxDistance.assign(count, 0.0f);
    a.nearDistance.assign(count, 0.0f);
    GxBenchTimer timer;
    for (int i = 0; i < count; ++i) {
        a.rayDistance[i] = rayDistance(q.rays[i]);
        t.hits += a.rayDistance[i] >= 0.0f;
    }
    t.raySeconds = timer.seconds();
    timer.restart();
    for (int i = 0; i < count; ++i) a.boxDistance[i] = pointDistance(q.boxPoints[i]);
    t.boxSeconds = timer.seconds();
    timer.restart();
    for (int i = 0; i < count; ++i) a.nearDistance[i] = pointDistance(q.nearPoints[i]);
    t.nearSeconds = timer.seconds();
    return t;
}

// Compares a peer's answers with ours on its queries: hits agree (up to rays that only
// graze, within `tolerance` of an edge) and distances agree within `tolerance`.
void compare(const char* peer, const Answers& ours, const Answers& theirs, int count,
             float tolerance) {
    int hitMismatch = 0, rayMismatch = 0, pointMismatch = 0;
    float worst = 0.0f;
    for (int i = 0; i < count; ++i) {
        const bool a = ours.rayDistance[i] >= 0.0f, b = theirs.rayDistance[i] >= 0.0f;
        if (a != b)
            ++hitMismatch;
        else if (a && std::fabs(ours.rayDistance[i] - theirs.rayDistance[i]) > tolerance &&
                 ++rayMismatch <= 3)
            std::printf("  %s: ray %d hits at %.7g, ours at %.7g\n", peer, i, theirs.rayDistance[i],
                        ours.rayDistance[i]);
        for (const auto* d : {&ours.boxDistance, &ours.nearDistance}) {
            const auto& other = d == &ours.boxDistance ? theirs.boxDistance : theirs.nearDistance;
            const float diff = std::fabs((*d)[i] - other[i]);
            worst = std::max(worst, diff);
            pointMismatch += diff > tolerance;
        }
    }
    std::printf(
        "  %s agreement: %d hit/miss differences, %d hit distances and %d nearest distances off by "
        "more than %.2g (largest nearest-distance difference %.3g)\n",
        peer, hitMismatch, rayMismatch, pointMismatch, tolerance, worst);
    GxBenchCheck::check(hitMismatch <= count / 10000 && rayMismatch <= count / 10000,
                        std::string(peer) + " ray answers agree");
    GxBenchCheck::check(pointMismatch == 0, std::string(peer) + " nearest distances agree");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string model = argc > 1 ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    const int queries = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 1000000;
    if (!std::filesystem::exists(model)) {
        std::fprintf(stderr, "bbhier_bench: %s is missing; run scripts/fetch-bench-data.sh\n",
                     model.c_str());
        return 2;
    }
    std::string error;
    GxBenchMesh mesh;
    if (!mesh.load(model, &error)) {
        std::fprintf(stderr, "bbhier_bench: %s\n", error.c_str());
        return 2;
    }
    const int nv = static_cast<int>(mesh.vertexCount()),
              nt = static_cast<int>(mesh.triangleCount());
    std::printf("model: %s (%d vertices, %d triangles, diagonal %.4g)\n\n", model.c_str(), nv, nt,
                mesh.diagonal());
    const Queries q = makeQueries(mesh, queries);
    const int peerQueries = std::max(1000, queries / 10);
    const float tolerance = 1e-5f * mesh.diagonal();

    // Build rules: time (best of 3), memory, shape of the tree; queries on each tree.
    std::printf("%-28s %9s %9s %9s %7s\n", "build", "best s", "peak MiB", "nodes", "depth");
    const struct {
        const char* name;
        int type;
    } rules[] = {{"area heuristic (default)", GxBBHier::SurfaceAreaHeuristic},
                 {"spatial median", GxBBHier::SpatialMedian},
                 {"object median", GxBBHier::ObjectMedian}};
    std::vector<Timings> ruleTimings;
    Answers ours;
    for (const auto& rule : rules) {
        GxBBHier::setBuildParams(rule.type, 0, -1);
        double best = 1e30;
        std::size_t peak = 0;
        GxBBHier h;
        for (int r = 0; r < 3; ++r) {
            h.clear();
            GxBenchMemory memory;
            memory.beginPhase();
            GxBenchTimer timer;
            GxBenchCheck::check(h.build(mesh.positions.data(), nv, mesh.indices.data(), nt) != 0,
                                "build succeeds");
            best = std::min(best, timer.seconds());
            peak = std::max(peak, memory.phasePeakBytes());
        }
        std::printf("%-28s %9.3f %9.1f %9d %7d\n", rule.name, best, mib(peak), h.numNodes(),
                    h.depth());
        Answers answers;
        ruleTimings.push_back(runOurs(h, q, queries, answers));
        if (rule.type == GxBBHier::SurfaceAreaHeuristic) ours = answers;
    }
    GxBBHier::setBuildParams(GxBBHier::SurfaceAreaHeuristic, 0, -1);

    // VTK: a static cell locator over the same triangles, lines as long as any hit can be.
    vtkNew<vtkPoints> points;
    points->SetNumberOfPoints(nv);
    for (int v = 0; v < nv; ++v)
        points->SetPoint(v, mesh.positions[3 * v], mesh.positions[3 * v + 1],
                         mesh.positions[3 * v + 2]);
    vtkNew<vtkCellArray> cells;
    for (int t = 0; t < nt; ++t) {
        const vtkIdType ids[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                  mesh.indices[3 * t + 2]};
        cells->InsertNextCell(3, ids);
    }
    vtkNew<vtkPolyData> poly;
    poly->SetPoints(points);
    poly->SetPolys(cells);
    vtkNew<vtkStaticCellLocator> locator;
    locator->SetDataSet(poly);
    GxBenchTimer vtkTimer;
    locator->BuildLocator();
    const double vtkBuild = vtkTimer.seconds();
    vtkNew<vtkGenericCell> cell;
    Answers vtkAnswers;
    const Timings vtkTimings = runPeer(
        q, peerQueries, vtkAnswers,
        [&](const GxRay3f& ray) {
            const float reach = 10.0f;  // every point of the box lies within 10 direction lengths
            double p1[3], p2[3], x[3], pcoords[3], t;
            for (int k = 0; k < 3; ++k) {
                p1[k] = ray.origin()[k];
                p2[k] = ray.origin()[k] + reach * ray.direction()[k];
            }
            int subId;
            vtkIdType cellId;
            if (!locator->IntersectWithLine(p1, p2, 0.0, t, x, pcoords, subId, cellId, cell))
                return -1.0f;
            return static_cast<float>(t * reach * ray.direction().length());
        },
        [&](const GxVec3f& p) {
            const double x[3] = {p[0], p[1], p[2]};
            double closest[3], dist2;
            vtkIdType cellId;
            int subId;
            locator->FindClosestPoint(x, closest, cell, cellId, subId, dist2);
            return static_cast<float>(std::sqrt(dist2));
        });

    // CGAL: an AABB tree of double triangles with its distance acceleration.
    using K = CGAL::Simple_cartesian<double>;
    using Triangles = std::vector<K::Triangle_3>;
    using Primitive = CGAL::AABB_triangle_primitive<K, Triangles::const_iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>>;
    Triangles triangles;
    auto point = [&](int v) {
        return K::Point_3(mesh.positions[3 * v], mesh.positions[3 * v + 1],
                          mesh.positions[3 * v + 2]);
    };
    for (int t = 0; t < nt; ++t)
        triangles.emplace_back(point(mesh.indices[3 * t]), point(mesh.indices[3 * t + 1]),
                               point(mesh.indices[3 * t + 2]));
    GxBenchTimer cgalTimer;
    Tree tree(triangles.cbegin(), triangles.cend());
    tree.build();
    tree.accelerate_distance_queries();
    const double cgalBuild = cgalTimer.seconds();
    Answers cgalAnswers;
    int cgalSegmentHits = 0;
    const Timings cgalTimings = runPeer(
        q, peerQueries, cgalAnswers,
        [&](const GxRay3f& ray) {
            const K::Point_3 o(ray.origin()[0], ray.origin()[1], ray.origin()[2]);
            const K::Vector_3 d(ray.direction()[0], ray.direction()[1], ray.direction()[2]);
            const auto hit = tree.first_intersection(K::Ray_3(o, d));
            if (!hit) return -1.0f;
            if (const K::Point_3* p = boost::get<K::Point_3>(&hit->first))
                return static_cast<float>(std::sqrt(CGAL::squared_distance(o, *p)));
            // A segment: the ray runs in the plane of a triangle (or along a zero-area one).
            ++cgalSegmentHits;
            const K::Segment_3& seg = boost::get<K::Segment_3>(hit->first);
            return static_cast<float>(std::sqrt(std::min(CGAL::squared_distance(o, seg.source()),
                                                         CGAL::squared_distance(o, seg.target()))));
        },
        [&](const GxVec3f& p) {
            return static_cast<float>(
                std::sqrt(tree.squared_distance(K::Point_3(p[0], p[1], p[2]))));
        });

    std::printf("\n%-28s %9s %9s %9s %9s %9s\n", "queries (us per query)", "queries", "ray hits",
                "ray", "nearest", "near surf");
    for (std::size_t r = 0; r < ruleTimings.size(); ++r)
        printTimings(rules[r].name, ruleTimings[r]);
    printTimings("VTK vtkStaticCellLocator", vtkTimings);
    printTimings("CGAL AABB_tree", cgalTimings);
    std::printf("peer builds: VTK %.3f s, CGAL %.3f s (tree and distance acceleration)\n", vtkBuild,
                cgalBuild);
    compare("VTK", ours, vtkAnswers, peerQueries, tolerance);
    compare("CGAL", ours, cgalAnswers, peerQueries, tolerance);
    std::printf(
        "  CGAL found %d of its nearest hits as segments (ray in a triangle's plane); no ray hits "
        "such a "
        "triangle in ours\n",
        cgalSegmentHits);

    // The quality measure: the dragon against its coarser versions.
    std::printf("\n%-28s %9s %9s %11s %11s\n", "surface distance to", "triangles", "seconds",
                "Hausdorff/d", "RMS/d");
    for (const char* coarse : {"dragon/dragon_vrip_res2.ply", "dragon/dragon_vrip_res4.ply"}) {
        GxBenchMesh other;
        if (!other.load(GxBenchMesh::dataPath(coarse), &error)) continue;
        GxSurfaceDistance distance;
        GxSurfaceDistanceResult result;
        GxBenchTimer timer;
        GxBenchCheck::check(
            distance.evaluate(mesh.positions.data(), nv, mesh.indices.data(), nt,
                              other.positions.data(), static_cast<int>(other.vertexCount()),
                              other.indices.data(), static_cast<int>(other.triangleCount()),
                              result) != 0,
            "surface distance succeeds");
        std::printf("%-28s %9zu %9.3f %11.5f %11.6f\n", coarse, other.triangleCount(),
                    timer.seconds(), result.hausdorffRelative, result.rmsRelative);
    }

    std::printf("\nself-check: %d of %d checks held\n",
                GxBenchCheck::checks() - GxBenchCheck::failures(), GxBenchCheck::checks());
    return GxBenchCheck::failures() == 0 ? 0 : 1;
}
