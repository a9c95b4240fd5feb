// decimate_bench: edge-collapse decimation of a large model to 50 %, 10 % and 1 % of its
// triangles with GxDecimator and, in the same program, with meshoptimizer's
// meshopt_simplify, OpenMesh's decimater with the quadric module and VTK's
// vtkQuadricDecimation.
//
// Each run starts from the same indexed triangles in memory and ends with the simplified
// indexed (or, for ours, exported) triangles: the time covers building each library's
// structure, the decimation and getting the triangles out. Each run happens in a child
// process of its own (fork), so its peak resident memory above the start (GxBenchMemory)
// is not hidden by heap that an earlier run left with the allocator. Quality is the
// sampled symmetric Hausdorff and RMS distance between the model and the result
// (GxSurfaceDistance, the same for every library), relative to the model's bounding-box
// diagonal.
//
// Usage: decimate_bench [model.ply] [repeats] [samples]
//   model.ply  default: the full dragon from scripts/fetch-bench-data.sh
//   repeats    runs per library and target, best time reported (default 1)
//   samples    area samples per mesh for the distances (default 100000)
// Environment: GXSIMP_BENCH_LIBS, a comma-separated subset of "ours,meshopt,openmesh,vtk"
// (default all); GXSIMP_BENCH_FRACTIONS, comma-separated targets (default "0.5,0.1,0.01");
// GXSIMP_BENCH_WEIGHTS, "length,feature,planarity" weights of ours (default its own), and
// GXSIMP_BENCH_QUADRIC, the weight of its quadric term (GxBenchDecimator).
// Exit status 0 when every run produced a result.
#include "GxBenchDecimator.h"
#include "GxBenchMesh.h"

// OpenMesh's property vectors trip a false -Wmaybe-uninitialized in g++ 12 at -O2.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <meshoptimizer.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmartPointer.h>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriSet.h"

namespace {

using OmMesh = OpenMesh::TriMesh_ArrayKernelT<>;

// What one run hands back to the parent.
struct RunResult {
    int ok = 0;
    double seconds = 0.0;
    double peakBytes = 0.0;
    long triangles = 0;
    float hausdorff = 0.0f;
    float rms = 0.0f;
};

// The simplified triangles of a run, in the form the library hands them out: ours as the
// exported GxTriSet, meshoptimizer's as indices into the model's positions, OpenMesh's and
// VTK's copied out of their meshes.
struct Output {
    std::vector<float> ownPositions;
    std::vector<int> ownIndices;
    GxAutoPtr<GxTriSet> set;
    const float* positions = nullptr;
    int vertexCount = 0;
    const int* indices = nullptr;
    int triangleCount = 0;

    void useOwnLists() {
        positions = ownPositions.data();
        vertexCount = static_cast<int>(ownPositions.size() / 3);
        indices = ownIndices.data();
        triangleCount = static_cast<int>(ownIndices.size() / 3);
    }
};

Output runOurs(const GxBenchMesh& model, float fraction) {
    Output out;
    out.set = GxBenchDecimator().decimate(model, fraction);
    if (!out.set) return out;
    out.positions = GxBenchDecimator::positionsOf(*out.set);
    out.vertexCount = out.set->vertexList().length();
    out.indices = out.set->indexList().data();
    out.triangleCount = out.set->numTriangles();
    return out;
}

Output runMeshopt(const GxBenchMesh& model, float fraction) {
    std::vector<unsigned> indices(model.indices.begin(), model.indices.end());
    std::vector<unsigned> dest(indices.size());
    const std::size_t target =
        static_cast<std::size_t>(double(model.triangleCount()) * fraction) * 3;
    const std::size_t n =
        meshopt_simplify(dest.data(), indices.data(), indices.size(), model.positions.data(),
                         model.vertexCount(), 3 * sizeof(float), target, 1.0f, 0, nullptr);
    Output out;
    out.ownIndices.assign(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(n));
    out.useOwnLists();
    out.positions = model.positions.data();
    out.vertexCount = static_cast<int>(model.vertexCount());
    return out;
}

Output runOpenMesh(const GxBenchMesh& model, float fraction) {
    OmMesh mesh;
    mesh.reserve(model.vertexCount(), 3 * model.triangleCount() / 2, model.triangleCount());
    std::vector<OmMesh::VertexHandle> vh(model.vertexCount());
    for (std::size_t v = 0; v < model.vertexCount(); ++v)
        vh[v] = mesh.add_vertex(OmMesh::Point(model.positions[3 * v], model.positions[3 * v + 1],
                                              model.positions[3 * v + 2]));
    for (std::size_t t = 0; t < model.triangleCount(); ++t) {
        const int* c = &model.indices[3 * t];
        mesh.add_face(vh[static_cast<std::size_t>(c[0])], vh[static_cast<std::size_t>(c[1])],
                      vh[static_cast<std::size_t>(c[2])]);
    }
    // The status flags must outlive the decimater (which releases the ones it requested),
    // or garbage_collection cannot tell the deleted faces.
    mesh.request_vertex_status();
    mesh.request_edge_status();
    mesh.request_face_status();
    {
        OpenMesh::Decimater::DecimaterT<OmMesh> decimater(mesh);
        OpenMesh::Decimater::ModQuadricT<OmMesh>::Handle quadric;
        decimater.add(quadric);
        decimater.module(quadric).unset_max_err();
        decimater.initialize();
        decimater.decimate_to_faces(0, static_cast<std::size_t>(double(mesh.n_faces()) * fraction));
    }
    mesh.garbage_collection();
    Output out;
    out.ownPositions.reserve(3 * mesh.n_vertices());
    for (auto v : mesh.vertices()) {
        const OmMesh::Point& p = mesh.point(v);
        out.ownPositions.insert(out.ownPositions.end(), {p[0], p[1], p[2]});
    }
    out.ownIndices.reserve(3 * mesh.n_faces());
    for (auto f : mesh.faces())
        for (auto v : mesh.fv_range(f)) out.ownIndices.push_back(v.idx());
    out.useOwnLists();
    return out;
}

Output runVtk(const GxBenchMesh& model, float fraction) {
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
    vtkNew<vtkQuadricDecimation> filter;
    filter->SetInputData(poly);
    filter->SetTargetReduction(1.0 - double(fraction));
    filter->Update();
    vtkPolyData* result = filter->GetOutput();
    Output out;
    out.ownPositions.resize(3 * static_cast<std::size_t>(result->GetNumberOfPoints()));
    for (vtkIdType v = 0; v < result->GetNumberOfPoints(); ++v) {
        double p[3];
        result->GetPoint(v, p);
        for (int k = 0; k < 3; ++k)
            out.ownPositions[3 * static_cast<std::size_t>(v) + k] = static_cast<float>(p[k]);
    }
    vtkCellArray* polys = result->GetPolys();
    polys->InitTraversal();
    vtkNew<vtkIdList> ids;
    while (polys->GetNextCell(ids)) {
        if (ids->GetNumberOfIds() != 3) continue;
        for (int k = 0; k < 3; ++k) out.ownIndices.push_back(static_cast<int>(ids->GetId(k)));
    }
    out.useOwnLists();
    return out;
}

// Runs one library in a child process and returns its figures.
RunResult runInChild(const std::function<Output()>& run, const GxBenchMesh& model, int samples,
                     bool measureDistance) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunResult r;
        GxBenchMemory memory;
        memory.beginPhase();
        GxBenchTimer timer;
        Output out = run();
        r.seconds = timer.seconds();
        r.peakBytes = double(memory.phasePeakBytes());
        r.triangles = out.triangleCount;
        if (!measureDistance) {
            r.ok = r.triangles > 0;
            const ssize_t written = write(fds[1], &r, sizeof r);
            _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
        }
        GxSurfaceDistance distance;
        distance.setSampleCount(samples);
        GxSurfaceDistanceResult d;
        if (r.triangles > 0 &&
            distance.evaluate(model.positions.data(), static_cast<int>(model.vertexCount()),
                              model.indices.data(), static_cast<int>(model.triangleCount()),
                              out.positions, out.vertexCount, out.indices, out.triangleCount, d)) {
            r.ok = 1;
            r.hausdorff = d.hausdorffRelative;
            r.rms = d.rmsRelative;
        }
        const ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    RunResult r;
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = RunResult();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 && argv[1][0] ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply.gz");
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int samples =
        argc > 3 ? std::max(0, std::atoi(argv[3])) : GxSurfaceDistance::kDefaultSampleCount;

    GxBenchMesh model;
    std::string error;
    if (!model.load(path, &error)) {
        std::printf("%s\n", error.c_str());
        return 2;
    }
    std::printf(
        "model %s: %zu vertices, %zu triangles; best of %d runs; %d area samples per mesh\n\n",
        path.c_str(), model.vertexCount(), model.triangleCount(), repeats, samples);
    std::printf(
        "| target | library | s | triangles | Hausdorff / diag | RMS / diag | peak MiB | s / "
        "meshopt |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");

    struct Library {
        const char* key;
        const char* name;
        Output (*run)(const GxBenchMesh&, float);
    };
    const Library all[] = {{"ours", "GxDecimator", runOurs},
                           {"meshopt", "meshopt_simplify", runMeshopt},
                           {"openmesh", "OpenMesh quadric", runOpenMesh},
                           {"vtk", "vtkQuadricDecimation", runVtk}};
    const std::vector<std::string> chosen =
        GxBenchDecimator::splitList(std::getenv("GXSIMP_BENCH_LIBS"), "ours,meshopt,openmesh,vtk");
    std::vector<Library> libraries;
    for (const Library& lib : all)
        if (std::find(chosen.begin(), chosen.end(), lib.key) != chosen.end())
            libraries.push_back(lib);
    std::vector<float> fractions;
    for (const std::string& f :
         GxBenchDecimator::splitList(std::getenv("GXSIMP_BENCH_FRACTIONS"), "0.5,0.1,0.01"))
        fractions.push_back(std::strtof(f.c_str(), nullptr));
    int failures = 0;
    for (float fraction : fractions) {
        double meshoptSeconds = 0.0;
        std::vector<RunResult> results;
        for (const Library& lib : libraries) {
            RunResult best;
            for (int r = 0; r < repeats; ++r) {
                const RunResult one =
                    runInChild([&] { return lib.run(model, fraction); }, model, samples, r == 0);
                if (r == 0) {
                    best = one;
                } else if (one.ok && one.seconds < best.seconds) {
                    best.seconds = one.seconds;
                }
                best.peakBytes = std::max(best.peakBytes, one.peakBytes);
            }
            if (!best.ok) ++failures;
            if (lib.run == runMeshopt) meshoptSeconds = best.seconds;
            results.push_back(best);
        }
        for (std::size_t k = 0; k < results.size(); ++k) {
            const RunResult& r = results[k];
            std::printf("| %4.0f %% | %s | %.3f | %ld | %.5f | %.6f | %.1f | %.2fx |%s\n",
                        fraction * 100.0f, libraries[k].name, r.seconds, r.triangles, r.hausdorff,
                        r.rms, r.peakBytes / (1024.0 * 1024.0),
                        meshoptSeconds > 0.0 ? r.seconds / meshoptSeconds : 0.0,
                        r.ok ? "" : " FAILED");
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
