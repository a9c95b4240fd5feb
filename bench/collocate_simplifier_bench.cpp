// collocate_simplifier_bench: the collocation simplifiers on a large scan and on a generated
// assembly.
//
// Scan. The model becomes one triangle-strip shape under a group (untimed). For each target
// (50 %, 10 % and 1 % of the triangles) GxTargetCollocateSimplifier searches the merge
// ratio; GxCollocateSimplifier then runs alone at the ratio the search ended with, and
// meshoptimizer's meshopt_simplifySloppy and VTK's vtkQuadricClustering run in the same
// program to the triangle count the collocate simplifier reached (for VTK the grid is
// searched first, untimed, up to 8 million cells, and the run closest to the count is
// timed; beyond that grid its quadric records would take gigabytes). Times (wall clock and
// this process's CPU time, the steadier figure on a shared machine) cover
// building each library's input from the indexed triangles in memory (our scene graph is
// built once, untimed: it is the library's input), the simplification and, for ours, the
// result shapes; a peer's time includes its structure. Quality: the sampled symmetric
// Hausdorff and RMS distances of each result to the model (GxSurfaceDistance), relative to
// the model's box diagonal.
//
// Assembly. 1,000 parts, each a group with a transform (rotation, translation; every
// fourth mirrored, every third scaled unevenly) over one of eight shared shapes with normals
// (spheres of several resolutions and sizes; some parts through a GxInstance), a few of them
// tiny. Collocated at a ratio and at a target: time, shapes and triangles kept; the check
// that every kept shape's normals have unit length and agree with its triangles' winding.
//
// Usage: collocate_simplifier_bench [model.ply] [repeats] [samples]
//   model.ply  default: the full dragon (bench/data/dragon/dragon_vrip.ply)
//   repeats    runs of each timed step, the best time is reported (default 1)
//   samples    area samples per mesh for the distances (default 100000)
// Environment: GXSIMP_BENCH_FRACTIONS, comma-separated targets (default "0.5,0.1,0.01").
// Exit status 0 when every check held.
#include "GxBenchCheck.h"
#include "GxBenchMesh.h"

#include <meshoptimizer.h>
#include <time.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkQuadricClustering.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "collocate/GxCollocateSimplifier.h"
#include "collocate/GxTargetCollocateSimplifier.h"
#include "frame/GxSimpLib.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripIter.h"
#include "toolkit/GxXform.h"

namespace {

// Indexed triangles of a result, as the distance measure takes them.
struct Mesh {
    std::vector<float> positions;
    std::vector<int> indices;
    int triangles() const { return static_cast<int>(indices.size() / 3); }
};

struct Row {
    std::string what;
    double seconds = 0.0;  // wall clock
    double cpuSeconds = 0.0;  // this process's CPU time: steadier on a shared machine
    Mesh mesh;
    std::string note;
};

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Best times of `repeats` runs of `run`; the last run's result stays in `row`.
void timeBest(int repeats, Row& row, const std::function<void(Row&)>& run) {
    double bestWall = 1e300, bestCpu = 1e300;
    for (int r = 0; r < repeats; ++r) {
        Row attempt;
        attempt.what = row.what;
        attempt.note = row.note;
        const double cpu0 = cpuNow();
        GxBenchTimer timer;
        run(attempt);
        bestWall = std::min(bestWall, timer.seconds());
        bestCpu = std::min(bestCpu, cpuNow() - cpu0);
        row = std::move(attempt);
    }
    row.seconds = bestWall;
    row.cpuSeconds = bestCpu;
}

// The triangles of every strip set under `node`, in the node's frame, welded exactly.
Mesh meshOf(const GxNode* node) {
    Mesh mesh;
    if (!node) return mesh;
    GxTriSet set;
    std::function<void(const GxNode*, const GxMatrix4f&)> walk = [&](const GxNode* n,
                                                                     const GxMatrix4f& parent) {
        const GxMatrix4f m = n->localMatrix() * parent;
        if (n->isOfType(GxTriStripSet::classTypeID())) {
            GxTriSet part;
            part.import(static_cast<const GxTriStripSet&>(*n));
            if (!m.isIdentity()) part.transform(m);
            set.import(part);
        }
        for (int i = 0; i < n->numChildren(); ++i) walk(n->child(i), m);
    };
    walk(node, GxMatrix4f());
    set.collocate(0.0f, 8);
    set.removeInvalidAtoms();
    for (const GxVec3f& p : set.vertexList())
        mesh.positions.insert(mesh.positions.end(), {p[0], p[1], p[2]});
    mesh.indices.assign(set.indexList().begin(), set.indexList().end());
    return mesh;
}

float stampedRatio(const GxNode& node) {
    GxString params;
    const std::string key = "collocation ratio=";
    if (!node.stringProp(gxPropSimpParams, params) || params.rfind(key, 0) != 0) return -1.0f;
    return std::strtof(params.c_str() + key.size(), nullptr);
}

// The model as the library meets it: one strip set (greedy strips) under a group.
GxAutoPtr<GxGroup> sceneOf(const GxBenchMesh& model) {
    GxTriSet set;
    set.vertexList().setLength(static_cast<int>(model.vertexCount()));
    for (std::size_t v = 0; v < model.vertexCount(); ++v)
        set.vertexList()[static_cast<int>(v)] = GxVec3f(&model.positions[3 * v]);
    set.indexList().setLength(static_cast<int>(model.indices.size()));
    std::copy(model.indices.begin(), model.indices.end(), set.indexList().begin());
    GxTriStripSet* strips = nullptr;
    GxAutoPtr<GxGroup> root(new GxGroup);
    if (!set.doexport(strips)) return {};
    GxAutoPtr<GxTriStripSet> shape = GxAutoPtr<GxTriStripSet>::adopt(strips);
    root->addChild(shape.get());
    return root;
}

void runMeshoptSloppy(const GxBenchMesh& model, int targetTriangles, Row& row) {
    std::vector<unsigned> indices(model.indices.begin(), model.indices.end());
    std::vector<unsigned> dest(indices.size());
    const std::size_t n = meshopt_simplifySloppy(
        dest.data(), indices.data(), indices.size(), model.positions.data(), model.vertexCount(),
        3 * sizeof(float), static_cast<std::size_t>(targetTriangles) * 3, 1.0f, nullptr);
    row.mesh.positions = model.positions;
    row.mesh.indices.assign(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(n));
}

// Grid of the clustering: `n` cells along the model's longest side, the others in proportion.
struct Grid {
    int x = 1, y = 1, z = 1;
    double bins() const { return double(x) * y * z; }
};
Grid gridFor(const GxBenchMesh& model, int n) {
    const GxBox3f box = model.bounds();
    const GxVec3f size = box.max() - box.min();
    const float longest = std::max({size[0], size[1], size[2]});
    auto cells = [&](float side) {
        return std::max(1, int(std::lround(double(n) * side / longest)));
    };
    return {cells(size[0]), cells(size[1]), cells(size[2])};
}
// Largest grid tried: the filter keeps one quadric record (about 90 bytes) per cell.
constexpr double kMaxVtkBins = 8.0e6;

void runVtkClustering(const GxBenchMesh& model, const Grid& grid, Row& row) {
    vtkNew<vtkPoints> points;
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(static_cast<vtkIdType>(model.vertexCount()));
    for (std::size_t v = 0; v < model.vertexCount(); ++v)
        points->SetPoint(static_cast<vtkIdType>(v), model.positions[3 * v],
                         model.positions[3 * v + 1], model.positions[3 * v + 2]);
    vtkNew<vtkCellArray> cells;
    cells->AllocateExact(static_cast<vtkIdType>(model.triangleCount()),
                         static_cast<vtkIdType>(model.indices.size()));
    for (std::size_t t = 0; t < model.triangleCount(); ++t) {
        const vtkIdType ids[3] = {model.indices[3 * t], model.indices[3 * t + 1],
                                  model.indices[3 * t + 2]};
        cells->InsertNextCell(3, ids);
    }
    vtkNew<vtkPolyData> poly;
    poly->SetPoints(points);
    poly->SetPolys(cells);
    vtkNew<vtkQuadricClustering> filter;
    filter->SetInputData(poly);
    filter->AutoAdjustNumberOfDivisionsOff();
    filter->SetNumberOfDivisions(grid.x, grid.y, grid.z);
    filter->Update();
    vtkPolyData* result = filter->GetOutput();
    row.mesh.positions.resize(3 * static_cast<std::size_t>(result->GetNumberOfPoints()));
    for (vtkIdType v = 0; v < result->GetNumberOfPoints(); ++v) {
        double p[3];
        result->GetPoint(v, p);
        for (int k = 0; k < 3; ++k)
            row.mesh.positions[3 * static_cast<std::size_t>(v) + k] = static_cast<float>(p[k]);
    }
    vtkCellArray* polys = result->GetPolys();
    polys->InitTraversal();
    vtkNew<vtkIdList> ids;
    while (polys->GetNextCell(ids))
        if (ids->GetNumberOfIds() == 3)
            for (int k = 0; k < 3; ++k) row.mesh.indices.push_back(static_cast<int>(ids->GetId(k)));
}

// The grid whose clustering lands closest to `targetTriangles` (bisection; the triangle
// count grows with the grid), within kMaxVtkBins cells.
Grid vtkGridFor(const GxBenchMesh& model, int targetTriangles) {
    int lo = 2, hi = 2;
    while (gridFor(model, hi + 1).bins() <= kMaxVtkBins) ++hi;
    int best = lo;
    long bestMiss = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        Row probe;
        runVtkClustering(model, gridFor(model, mid), probe);
        const long miss = std::labs(long(probe.mesh.triangles()) - targetTriangles);
        if (bestMiss < 0 || miss < bestMiss) {
            bestMiss = miss;
            best = mid;
        }
        if (probe.mesh.triangles() < targetTriangles)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return gridFor(model, best);
}

void printRow(const Row& row, const GxBenchMesh& model, int samples, const Row& reference) {
    GxSurfaceDistanceResult d;
    GxSurfaceDistance distance;
    distance.setSampleCount(samples);
    const bool measured =
        row.mesh.triangles() > 0 &&
        distance.evaluate(model.positions.data(), static_cast<int>(model.vertexCount()),
                          model.indices.data(), static_cast<int>(model.triangleCount()),
                          row.mesh.positions.data(),
                          static_cast<int>(row.mesh.positions.size() / 3), row.mesh.indices.data(),
                          row.mesh.triangles(), d);
    char rms[16] = "-", hausdorff[16] = "-";
    if (measured) {
        std::snprintf(rms, sizeof rms, "%.2e", double(d.rmsRelative));
        std::snprintf(hausdorff, sizeof hausdorff, "%.2e", double(d.hausdorffRelative));
    }
    std::printf("| %-34s | %7d | %6.2f %% | %6.3f | %6.3f | %5.2fx | %s | %s | %s |\n",
                row.what.c_str(), row.mesh.triangles(),
                100.0 * row.mesh.triangles() / double(model.triangleCount()), row.seconds,
                row.cpuSeconds, row.cpuSeconds / std::max(reference.cpuSeconds, 1e-9), rms,
                hausdorff, row.note.c_str());
}

void runScan(const GxBenchMesh& model, const std::vector<float>& fractions, int repeats,
             int samples) {
    GxAutoPtr<GxGroup> scene = sceneOf(model);
    GxBenchCheck::check(bool(scene), "the model becomes a scene");
    if (!scene) return;
    std::printf(
        "| run | triangles | of input | wall s | CPU s | CPU / vtk | RMS | Hausdorff | note |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (float fraction : fractions) {
        Row target;
        target.what = "GxTargetCollocateSimplifier " + std::to_string(fraction).substr(0, 4);
        float ratio = -1.0f;
        timeBest(repeats, target, [&](Row& row) {
            GxTargetCollocateSimplifier s;
            s.setComplexityTarget(fraction);
            GxNode* out = nullptr;
            GxBenchCheck::check(s.apply(*scene, out), "target apply");
            GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
            ratio = result ? stampedRatio(*result) : -1.0f;
            row.mesh = meshOf(result.get());
        });
        const double reached = target.mesh.triangles() / double(model.triangleCount());
        const bool inBand = std::fabs(reached - fraction) < 0.1 * fraction;
        target.note =
            "ratio " + std::to_string(ratio) + (inBand ? ", in band" : ", OUTSIDE the 10 % band");
        GxBenchCheck::check(inBand, target.what + " lands within 10 % of its target");

        Row ours;
        ours.what = "GxCollocateSimplifier";
        ours.note = "ratio " + std::to_string(ratio) + " (as stamped)";
        timeBest(repeats, ours, [&](Row& row) {
            GxCollocateSimplifier s;
            s.setCollocationRatio(std::max(ratio, 0.0f));
            GxNode* out = nullptr;
            GxBenchCheck::check(s.apply(*scene, out), "collocate apply");
            GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
            row.mesh = meshOf(result.get());
        });
        const int count = std::max(ours.mesh.triangles(), 1);

        Row sloppy;
        sloppy.what = "meshopt_simplifySloppy";
        timeBest(repeats, sloppy, [&](Row& row) { runMeshoptSloppy(model, count, row); });

        const Grid grid = vtkGridFor(model, count);
        Row vtk;
        vtk.what = "vtkQuadricClustering";
        vtk.note = std::to_string(grid.x) + " x " + std::to_string(grid.y) + " x " +
                   std::to_string(grid.z) + " grid";
        timeBest(repeats, vtk, [&](Row& row) { runVtkClustering(model, grid, row); });

        printRow(target, model, samples, vtk);
        printRow(ours, model, samples, vtk);
        printRow(sloppy, model, samples, vtk);
        printRow(vtk, model, samples, vtk);
        std::fflush(stdout);
    }
}

// ------------------------------------------------------------------------------------------
// Assembly

// A UV sphere of radius 1 with smooth normals, as strips.
GxAutoPtr<GxTriStripSet> makeSphere(int rings, int segments) {
    GxTriSet set;
    const float pi = 3.14159265f;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const float theta = pi * float(r) / float(rings),
                        phi = 2.0f * pi * float(s) / float(segments);
            // The poles exactly, so that welding them leaves no slivers (sin(pi) is not 0 in float).
            const float ring = (r == 0 || r == rings) ? 0.0f : std::sin(theta);
            set.vertexList().append(GxVec3f(ring * std::cos(phi), ring * std::sin(phi),
                                            r == rings ? -1.0f : std::cos(theta)));
        }
    auto at = [&](int r, int s) { return r * segments + (s % segments); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // Counter-clockwise seen from outside.
            for (int c : {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1),
                          at(r, s + 1)})
                set.indexList().append(c);
        }
    set.collocate(0.0f, 8);  // the poles
    set.removeInvalidAtoms();
    set.computeGouraudNormalVecs(60.0f);
    GxTriStripSet* strips = nullptr;
    set.doexport(strips);
    return GxAutoPtr<GxTriStripSet>::adopt(strips);
}

GxAutoPtr<GxGroup> makeAssembly(int parts) {
    std::vector<GxAutoPtr<GxTriStripSet>> shapes;
    for (int k = 0; k < 8; ++k) shapes.push_back(makeSphere(6 + 4 * k, 8 + 6 * k));
    GxAutoPtr<GxGroup> root(new GxGroup);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < parts; ++i) {
        GxAutoPtr<GxGroup> part(new GxGroup);
        const float size = i % 50 == 0 ? 0.002f : 0.5f + unit(random);  // a few tiny parts
        GxMatrix4f m = GxMatrix4f::scaling(size, size, size);
        if (i % 3 == 0) m = m * GxMatrix4f::scaling(1.0f, 0.5f + unit(random), 1.5f);
        if (i % 4 == 0) m = m * GxMatrix4f::scaling(-1.0f, 1.0f, 1.0f);
        m = m *
            GxMatrix4f::rotation(GxVec3f(unit(random), unit(random), 1.0f), 6.28f * unit(random));
        m = m * GxMatrix4f::translation(100.0f * unit(random), 100.0f * unit(random),
                                        20.0f * unit(random));
        GxAutoPtr<GxXform> xform(new GxXform(m));
        part->appendAttribute(xform.get());
        GxTriStripSet* shape = shapes[static_cast<std::size_t>(i) % shapes.size()].get();
        if (i % 5 == 0) {
            GxAutoPtr<GxInstance> instance(new GxInstance(shape));
            part->addChild(instance.get());
        } else {
            part->addChild(shape);
        }
        root->addChild(part.get());
    }
    return root;
}

// Counts the strip sets under `node` and checks each one's normals against its winding.
// Tiny parts (scaled below 1 %) are counted apart: their positions went through world
// coordinates a hundred times their size, so float rounding can turn their thinnest
// triangles.
int countAndCheckShapes(const GxNode* node, int& badNormals, int& badTinyNormals) {
    if (!node) return 0;
    int shapes = 0;
    if (node->isOfType(GxTriStripSet::classTypeID())) {
        ++shapes;
        const GxMatrix4f m = node->localMatrix();
        const bool tiny = std::cbrt(std::fabs(double(m.determinant()))) < 0.01;
        int& bad = tiny ? badTinyNormals : badNormals;
        GxTriStripIter it(static_cast<const GxTriStripSet&>(*node));
        GxTriCorners tri;
        while (it.next(tri)) {
            GxVec3f face = (tri.vertex[1] - tri.vertex[0]).cross(tri.vertex[2] - tri.vertex[0]);
            if (face.length2() == 0.0f) continue;
            face.normalize();
            for (int k = 0; k < 3; ++k)
                if (std::fabs(tri.normal[k].length() - 1.0f) > 1e-4f ||
                    face.dot(tri.normal[k]) <= 0.0f)
                    ++bad;
        }
    }
    for (int i = 0; i < node->numChildren(); ++i)
        shapes += countAndCheckShapes(node->child(i), badNormals, badTinyNormals);
    return shapes;
}

void runAssembly(int repeats) {
    GxAutoPtr<GxGroup> assembly = makeAssembly(1000);
    int nodes = 0, triangles = 0;
    assembly->statistics(nodes, triangles);
    std::printf(
        "\nAssembly: 1000 parts over 8 shared spheres (every 4th mirrored, every 3rd scaled "
        "unevenly, "
        "every 5th through an instance, every 50th tiny), %d triangles\n\n",
        triangles);
    std::printf(
        "| run | wall s | CPU s | shapes kept | triangles | corner normals off (parts, tiny parts) "
        "|\n"
        "|---|---|---|---|---|---|\n");
    struct Case {
        const char* what;
        float ratio;
        float target;
    } cases[] = {{"GxCollocateSimplifier ratio 0", 0.0f, -1.0f},
                 {"GxCollocateSimplifier ratio 1e-4", 1e-4f, -1.0f},
                 {"GxTargetCollocateSimplifier 0.5", 0.0f, 0.5f}};
    for (const Case& c : cases) {
        double best = 1e300, bestCpu = 1e300;
        GxAutoPtr<GxNode> result;
        for (int r = 0; r < repeats; ++r) {
            GxNode* out = nullptr;
            const double cpu0 = cpuNow();
            GxBenchTimer timer;
            unsigned ok = 0;
            if (c.target >= 0.0f) {
                GxTargetCollocateSimplifier s;
                s.setComplexityTarget(c.target);
                ok = s.apply(*assembly, out);
            } else {
                GxCollocateSimplifier s;
                s.setCollocationRatio(c.ratio);
                ok = s.apply(*assembly, out);
            }
            best = std::min(best, timer.seconds());
            bestCpu = std::min(bestCpu, cpuNow() - cpu0);
            GxBenchCheck::check(ok != 0, std::string(c.what) + " succeeds");
            result = GxAutoPtr<GxNode>::adopt(out);
        }
        int bad = 0, badTiny = 0, partsLeft = 0, left = 0;
        const int kept = countAndCheckShapes(result.get(), bad, badTiny);
        if (result) result->statistics(partsLeft, left);
        std::printf("| %s | %.3f | %.3f | %d of 1000 | %d | %d, %d |\n", c.what, best, bestCpu,
                    kept, left, bad, badTiny);
        GxBenchCheck::check(bad == 0,
                            std::string(c.what) + ": unit normals that agree with the winding");
    }
}

std::vector<float> fractionsFromEnvironment() {
    std::vector<float> fractions;
    const char* text = std::getenv("GXSIMP_BENCH_FRACTIONS");
    std::stringstream in(text && *text ? text : "0.5,0.1,0.01");
    std::string item;
    while (std::getline(in, item, ',')) fractions.push_back(std::strtof(item.c_str(), nullptr));
    return fractions;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 && argv[1][0] ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int samples =
        argc > 3 ? std::max(0, std::atoi(argv[3])) : GxSurfaceDistance::kDefaultSampleCount;
    GxSimpLib::init();
    GxTargetCollocateSimplifier::constructType();
    {
        GxBenchMesh model;
        std::string error;
        if (!model.load(path, &error)) {
            std::printf("%s\n", error.c_str());
            return 2;
        }
        std::printf("%s: %zu triangles, %zu vertices; best of %d run(s)\n\n", path.c_str(),
                    model.triangleCount(), model.vertexCount(), repeats);
        runScan(model, fractionsFromEnvironment(), repeats, samples);
        runAssembly(repeats);
    }
    GxTargetCollocateSimplifier::destructType();
    GxSimpLib::fini();
    std::printf("\n%d checks, %d failed\n", GxBenchCheck::checks(), GxBenchCheck::failures());
    return GxBenchCheck::failures() == 0 ? 0 : 1;
}
