// Convex hull benchmark: GxConvexHullEngine (convexHull + createTriStripSet) beside qhull
// ("qhull Qt", reentrant libqhull_r) and CGAL's convex_hull_3 in the same run, on the
// Stanford dragon and on 1M random points in a ball and on a sphere; then the 26-plane
// clipped hull (GxHullSimplifier) of the dragon.
//
// Reports wall time (best of --repeat runs), facets, hull vertices and the peak resident
// memory of each phase, and compares our hull vertex set with qhull's.
//
// Usage: hull_bench [--repeat N] [--points N] [--skip-random]
// Data: bench/data/dragon/dragon_vrip.ply (scripts/fetch-bench-data.sh).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/convex_hull_3.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "GxBenchCheck.h"
#include "GxBenchMemory.h"
#include "GxBenchMesh.h"
#include "GxBenchTimer.h"
#include "frame/GxSimpLib.h"
#include "hull/GxConvexHullEngine.h"
#include "hull/GxHullSimplifier.h"
#include "toolkit/GxTriStripSet.h"

namespace {

using Point = std::tuple<float, float, float>;

// Triangles of an indexed mesh, as a host's shape would deliver them.
class IndexedTriIter : public GxTriIter {
public:
    // Keeps references to the positions and indices, so both vectors must outlive the iterator;
    // the engine reads them through next() without copying.
    IndexedTriIter(const std::vector<float>& positions, const std::vector<int>& indices)
        : m_positions(positions), m_indices(indices) {}
    // Sets all three outputs to zero, so next() fills only the corner positions, the vertex
    // indices and the primitive index.
    void bindings(unsigned& n, unsigned& t, unsigned& c) const override { n = t = c = 0; }
    // Integer division drops a trailing partial triple, as next() does: 10 indices give 3
    // triangles.
    int count() const override { return static_cast<int>(m_indices.size() / 3); }
    // Rewinds to the first index, so the same iterator can be walked more than once.
    void reset() override { m_next = 0; }
    bool next(GxTriCorners& tri) override {
        // Stops once fewer than three indices remain: with 7 indices, m_next is 6 after two
        // triangles and 6 + 3 > 7 ends the walk.
        if (m_next + 3 > m_indices.size()) return false;
        for (int k = 0; k < 3; ++k) {
            const int v = m_indices[m_next + static_cast<std::size_t>(k)];
            // Each index v must be below positions.size() / 3, since the three floats at 3 * v are
            // read as the corner.
            tri.vertex[k] = GxVec3f(&m_positions[3 * static_cast<std::size_t>(v)]);
            tri.vertexIndex[k] = v;
        }
        // The primitive index is the triangle's ordinal: m_next 6 gives triangle 2.
        tri.primitiveIndex = static_cast<int>(m_next / 3);
        m_next += 3;
        return true;
    }

private:
    const std::vector<float>& m_positions;
    const std::vector<int>& m_indices;
    std::size_t m_next = 0;
};

// A facet plane: outward unit normal and offset (n . p + d > 0 outside).
struct Plane {
    double n[3];
    double d;
    double distance(const Point& p) const {
        return n[0] * std::get<0>(p) + n[1] * std::get<1>(p) + n[2] * std::get<2>(p) + d;
    }
};

// Process CPU time adds up every thread of the process, so a parallel run can report more CPU
// milliseconds than wall milliseconds.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Result {
    double ms = 1e30;
    double cpuMs = 0;
    long facets = 0;
    long vertices = 0;
    double peakMB = 0;
    // Filled only when vertices are kept, and read only by compareVertexSets.
    std::set<Point> vertexSet;
    std::vector<Plane> planes;
};

template <class F>
Result timed(int repeat, F&& run) {
    // Of the runs, the one with the lowest CPU time is kept, not the one with the lowest wall
    // time.
    Result best;
    for (int r = 0; r < repeat; ++r) {
        // A fresh memory probe per run, with its phase begun before the timer starts, so each
        // run's peak is measured on its own.
        GxBenchMemory memory;
        memory.beginPhase();
        GxBenchTimer timer;
        const double cpu0 = processCpuSeconds();
        Result res = run();
        res.ms = timer.milliseconds();
        res.cpuMs = 1000.0 * (processCpuSeconds() - cpu0);
        res.peakMB = memory.phasePeakBytes() / (1024.0 * 1024.0);
        // best.cpuMs starts at 0, so no result is below it; r == 0 forces the first run in. The
        // peak kept is the largest among runs that were best in turn: CPU 10, 12, 9 ms with peaks
        // 50, 80, 60 MB report 60.
        if (res.cpuMs < best.cpuMs || r == 0) {
            const double peak = std::max(best.peakMB, res.peakMB);
            best = std::move(res);
            best.peakMB = peak;
        }
    }
    return best;
}

Result runOurs(const std::vector<float>& positions, const std::vector<int>& indices,
               const GxBox3f& box, bool keepVertices, GxConvexHullEngine* stats = nullptr) {
    Result res;
    GxAutoPtr<GxConvexHullEngine> engine(new GxConvexHullEngine);
    // Parallel lists with one entry each for the single shape: its triangle iterator, colour,
    // transform and bounding box.
    GxConvexHullEngine::TriIterList iters;
    iters.emplace_back(new IndexedTriIter(positions, indices));
    GxAVec<GxVec4f> colours;
    colours.append(GxVec4f(0, 0, 0, -1));
    GxVec<GxMatrix4f> xforms;
    xforms.append(GxMatrix4f());
    GxVec<GxBox3f> boxes;
    boxes.append(box);
    GxConvexHullSimplex* root = nullptr;
    // On failure the last error is printed and a failed check recorded; the empty Result has zero
    // facets, so the caller's facet check fails too.
    if (!engine->convexHull(root, iters, colours, xforms, boxes)) {
        std::printf("  ours failed: %s\n", GxErrorState::last().toString().c_str());
        GxBenchCheck::check(false, "GxConvexHullEngine::convexHull");
        return res;
    }
    GxTriStripSet* raw = nullptr;
    if (!engine->createTriStripSet(raw, root)) {
        GxBenchCheck::check(false, "GxConvexHullEngine::createTriStripSet");
        return res;
    }
    GxAutoPtr<GxTriStripSet> hull = GxAutoPtr<GxTriStripSet>::adopt(raw);
    res.facets = hull->numPrimitives();
    std::set<Point> vs;
    // The set merges repeated corners, so its size counts distinct hull vertices.
    for (const GxVec3f& v : hull->vertexList()) vs.insert(Point(v[0], v[1], v[2]));
    res.vertices = static_cast<long>(vs.size());
    if (keepVertices) {
        res.vertexSet = std::move(vs);
        for (int k = 0; k < hull->numPrimitives(); ++k) {
            // Reads the vertex list as three consecutive corners per primitive, with one entry of
            // the normal list per primitive.
            const GxVec3f* v = &hull->vertexList()[3 * k];
            // The facet's own normal: exact, where the cross product of a sliver's float
            // corners would point anywhere.
            const GxVec3d a(v[0]);
            const GxVec3d n(hull->normalList()[k]);
            // d = -n . a puts the plane through corner a, so distance(a) is 0.
            res.planes.push_back(Plane{{n[0], n[1], n[2]}, -n.dot(a)});
        }
    }
    // The caller's engine object only carries these counters; each run overwrites them, so the
    // last run's values are printed.
    if (stats) {
        stats->setShapesConsidered(engine->shapesConsidered());
        stats->setShapesRemainingCell(engine->shapesRemainingCell());
        stats->setShapesRemainingHull(engine->shapesRemainingHull());
        stats->setVerticesEliminatedCell(engine->verticesEliminatedCell());
        stats->setVerticesPreCollocate(engine->verticesPreCollocate());
        stats->setVerticesPostCollocate(engine->verticesPostCollocate());
    }
    return res;
}

Result runQhull(const std::vector<float>& positions, bool keepVertices) {
    Result res;
    const int n = static_cast<int>(positions.size() / 3);
    // qhull takes coordT coordinates, so the floats are copied into a new array.
    std::vector<coordT> pts(positions.begin(), positions.end());
    qhT qh_qh;
    qhT* qh = &qh_qh;
    QHULL_LIB_CHECK
    qh_zero(qh, stderr);
    char options[] = "qhull Qt";
    // Dimension 3 over n points; False tells qhull not to free pts. "Qt" triangulates the output,
    // so facets are triangles as in our hull.
    const int exitcode = qh_new_qhull(qh, 3, n, pts.data(), False, options, nullptr, stderr);
    if (exitcode == 0) {
        res.facets = qh->num_facets;
        res.vertices = qh->num_vertices;
        if (keepVertices) {
            facetT* facet;
            FORALLfacets res.planes.push_back(
                Plane{{facet->normal[0], facet->normal[1], facet->normal[2]}, facet->offset});
            vertexT* vertex;
            FORALLvertices {
                const int id = qh_pointid(qh, vertex->point);
                res.vertexSet.insert(
                    Point(positions[3 * id], positions[3 * id + 1], positions[3 * id + 2]));
            }
        }
    }
    // Checked after the result is read, so qhull's memory is freed on failure too.
    GxBenchCheck::check(exitcode == 0, "qhull exit code");
    int curlong = 0, totlong = 0;
    qh_freeqhull(qh, !qh_ALL);
    // Frees qhull's short memory; curlong and totlong receive what stays allocated and are not
    // read.
    qh_memfreeshort(qh, &curlong, &totlong);
    return res;
}

// Only facet and vertex counts are kept for CGAL, so it takes no part in the vertex set
// comparison.
Result runCgal(const std::vector<float>& positions) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    Result res;
    std::vector<K::Point_3> pts;
    pts.reserve(positions.size() / 3);
    for (std::size_t i = 0; i < positions.size(); i += 3)
        pts.emplace_back(positions[i], positions[i + 1], positions[i + 2]);
    CGAL::Surface_mesh<K::Point_3> mesh;
    CGAL::convex_hull_3(pts.begin(), pts.end(), mesh);
    res.facets = static_cast<long>(mesh.number_of_faces());
    res.vertices = static_cast<long>(mesh.number_of_vertices());
    return res;
}

void printRow(const char* who, const Result& r) {
    std::printf(
        "  %-20s %9.1f ms CPU (%8.1f ms wall) %8ld facets %8ld hull vertices %8.1f MB peak\n", who,
        r.cpuMs, r.ms, r.facets, r.vertices, r.peakMB);
}

// How far p lies outside the hull of `planes` (0 or less: inside or on it).
double outside(const Point& p, const std::vector<Plane>& planes) {
    // Starts very negative, so an empty plane list reports the point as inside.
    double worst = -1e30;
    for (const Plane& f : planes) worst = std::max(worst, f.distance(p));
    return worst;
}

void compareVertexSets(const Result& ours, const Result& qhull, double diagonal) {
    long onlyOurs = 0, onlyQhull = 0;
    // The maxima start at 0, so points inside or on the other hull add nothing.
    double oursOutsideQhull = 0, qhullOutsideOurs = 0;
    for (const Point& p : ours.vertexSet)
        if (!qhull.vertexSet.count(p)) {
            ++onlyOurs;
            oursOutsideQhull = std::max(oursOutsideQhull, outside(p, qhull.planes));
        }
    for (const Point& p : qhull.vertexSet)
        if (!ours.vertexSet.count(p)) {
            ++onlyQhull;
            qhullOutsideOurs = std::max(qhullOutsideOurs, outside(p, ours.planes));
        }
    // Common vertices are our set's size less those only in ours.
    std::printf("  hull vertex sets: %ld common, %ld only ours, %ld only qhull\n",
                static_cast<long>(ours.vertexSet.size()) - onlyOurs, onlyOurs, onlyQhull);
    std::printf(
        "  farthest of those outside the other hull: ours %.3g, qhull's %.3g (%.3g and %.3g of the "
        "diagonal)\n",
        oursOutsideQhull, qhullOutsideOurs, oursOutsideQhull / diagonal,
        qhullOutsideOurs / diagonal);
}

void compareAll(const char* title, const std::vector<float>& positions,
                const std::vector<int>& indices, int repeat, bool compareSets) {
    std::printf("%s: %zu points\n", title, positions.size() / 3);
    GxBox3f box;
    // The box covers every point; it feeds the engine and its diagonal scales the distances
    // printed by compareVertexSets.
    for (std::size_t i = 0; i < positions.size(); i += 3) box.extendBy(GxVec3f(&positions[i]));
    GxConvexHullEngine stats;
    const Result ours =
        timed(repeat, [&] { return runOurs(positions, indices, box, compareSets, &stats); });
    printRow("GxConvexHullEngine", ours);
    std::printf(
        "    (stage 2 kept %d of the corners, %d distinct after collocation; %d dropped in inner "
        "cells)\n",
        stats.verticesPreCollocate(), stats.verticesPostCollocate(),
        stats.verticesEliminatedCell());
    const Result qh = timed(repeat, [&] { return runQhull(positions, compareSets); });
    printRow("qhull Qt", qh);
    const Result cgal = timed(repeat, [&] { return runCgal(positions); });
    printRow("CGAL convex_hull_3", cgal);
    // A ratio below 1 means ours used less CPU time than the peer.
    std::printf("  CPU time ours / qhull: %.2fx, ours / CGAL: %.2fx\n", ours.cpuMs / qh.cpuMs,
                ours.cpuMs / cgal.cpuMs);
    if (compareSets) compareVertexSets(ours, qh, box.diagonal());
    GxBenchCheck::check(ours.facets > 0, std::string(title) + ": our hull has facets");
}

// Random points, every one its own triangle corner (triples of consecutive points).
void randomCloud(bool onSphere, int n, std::vector<float>& positions, std::vector<int>& indices) {
    // Fixed seeds make each cloud the same from run to run, with different clouds for the ball and
    // the sphere.
    std::mt19937 rng(onSphere ? 11 : 7);
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    positions.clear();
    indices.clear();
    for (int i = 0; i < n; ++i) {
        // Normalising a vector of three Gaussian samples gives a uniformly random direction; cbrt
        // of a uniform radius spreads points evenly through the ball's volume.
        double p[3] = {g(rng), g(rng), g(rng)};
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const double r = onSphere ? 1.0 : std::cbrt(u(rng));
        for (double c : p) positions.push_back(static_cast<float>(c / len * r));
    }
    // Only full triples are indexed: with n = 1000000, points 0 to 999998 form triangles and point
    // 999999 reaches qhull and CGAL through positions but not the engine through indices.
    for (int i = 0; i + 2 < n; i += 3)
        for (int k = 0; k < 3; ++k) indices.push_back(i + k);
}

void planeHull(const GxBenchMesh& mesh, int repeat) {
    // One strip per triangle: the plane hull reads the shape's vertex list.
    GxAutoPtr<GxTriStripSet> shape(new GxTriStripSet);
    // Each triangle's three corners are copied into a primitive of their own, with no other
    // attributes.
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        float v[9];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                v[3 * k + c] =
                    mesh.positions[3 * static_cast<std::size_t>(mesh.indices[t + k]) + c];
        shape->addPrimitive(GxStrideIter(v, 3), GxStrideIter(), GxStrideIter(), GxStrideIter());
    }
    Result best = timed(repeat, [&] {
        Result r;
        GxAutoPtr<GxHullSimplifier> s(new GxHullSimplifier);
        // 6 face, 12 edge and 8 vertex planes make the 26 planes of the printed row.
        s->AddCubeFacePlanes();
        s->AddCubeEdgePlanes();
        s->AddCubeVertexPlanes();
        GxNode* out = nullptr;
        GxBenchCheck::check(s->apply(*shape, out) != 0, "GxHullSimplifier::apply");
        GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
        if (out) r.facets = static_cast<GxTriStripSet*>(out)->numPrimitives();
        return r;
    });
    std::printf(
        "dragon, 26-plane clipped hull (GxHullSimplifier): %.1f ms CPU (%.1f ms wall), %ld "
        "triangles\n",
        best.cpuMs, best.ms, best.facets);
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    int points = 1000000;
    bool random = true;
    // Value options are read only when a value follows; unknown arguments are ignored.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--points") && i + 1 < argc)
            points = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--skip-random"))
            random = false;
    }
    GxSimpLib::init();
    GxBenchMesh dragon;
    std::string error;
    // Returns after fini, so the library is shut down on this path too.
    if (!dragon.load(GxBenchMesh::dataPath("dragon/dragon_vrip.ply"), &error)) {
        std::printf("cannot load the dragon: %s (run scripts/fetch-bench-data.sh)\n",
                    error.c_str());
        GxSimpLib::fini();
        return 1;
    }
    compareAll("dragon", dragon.positions, dragon.indices, repeat, true);
    planeHull(dragon, repeat);
    if (random) {
        std::vector<float> positions;
        std::vector<int> indices;
        // randomCloud clears both vectors, so the sphere cloud can reuse them after the ball.
        randomCloud(false, points, positions, indices);
        compareAll("random points in a ball", positions, indices, repeat, true);
        randomCloud(true, points, positions, indices);
        compareAll("random points on a sphere", positions, indices, repeat, true);
    }
    GxSimpLib::fini();
    std::printf("%d checks, %d failed\n", GxBenchCheck::checks(), GxBenchCheck::failures());
    // Nonzero when any check failed, including those inside the timed runs.
    return GxBenchCheck::failures() ? 1 : 0;
}
