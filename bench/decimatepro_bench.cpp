// decimatepro_bench: progressive vertex-removal decimation of the Stanford dragon (all four
// resolutions) to 50 %, 10 % and 1 % of its triangles with GxVtkDecimatePro and, in the same
// program and with the same settings, with VTK's vtkDecimatePro.
//
// Both runs start from the same indexed triangles in memory and end with indexed triangles:
// the time covers building each library's structure, the decimation and getting the
// triangles out. Settings shared by both: feature angle 25, split angle 75, splitting on,
// pre-split off, preserve topology off, boundary vertex deletion on, degree 25, maximum error
// 10000 (times the largest box side), errors not accumulated. Quality is the sampled
// symmetric Hausdorff and RMS distance between the model and the result (GxSurfaceDistance,
// the same for both), relative to the model's box diagonal. Where VTK stops above the
// target, a third row runs ours to VTK's triangle count, to compare errors at equal size.
//
// Usage: decimatepro_bench [model.ply ...] [--repeats N] [--samples N]
//   models     default: the four dragon resolutions from scripts/fetch-bench-data.sh
//   repeats    runs per library and target, best time reported (default 1)
//   samples    area samples per mesh for the distances (default GxSurfaceDistance's)
// Environment: GXSIMP_BENCH_FRACTIONS, comma-separated targets (default "0.5,0.1,0.01").
// Exit status 0 when every run produced a result.
#include <vtkCellArray.h>
#include <vtkDecimatePro.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GxBenchDecimator.h"
#include "GxBenchMesh.h"
#include "decimatepro/GxVtkDecimatePro.h"
#include "frame/GxSimpLib.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxSurfaceDistance.h"
#include "toolkit/GxTriSet.h"

namespace {

constexpr float kFeatureAngle = 25.0f;
constexpr float kSplitAngle = 75.0f;
constexpr int kDegree = 25;
constexpr float kMaximumError = 10000.0f;

struct Output {
    std::vector<float> positions;
    std::vector<int> indices;
    bool ok = false;
};

Output runOurs(const GxBenchMesh& model, float fraction) {
    Output out;
    GxAutoPtr<GxTriSet> in(new GxTriSet);
    for (std::size_t v = 0; v < model.vertexCount(); ++v)
        in->vertexList().append(GxVec3f(&model.positions[3 * v]));
    if (!in->indexList().preallocate(int(model.indices.size()))) return out;
    for (int i : model.indices) in->indexList().append(i);

    GxVtkDecimatePro mesh;
    mesh.setFeatureAngle(kFeatureAngle);
    mesh.setSplitAngle(kSplitAngle);
    mesh.setSplitting(1);
    mesh.setPreSplitMesh(0);
    mesh.setPreserveTopology(0);
    mesh.setBoundaryVertexDeletion(1);
    mesh.setDegree(kDegree);
    mesh.setMaximumError(kMaximumError);
    mesh.setAccumulateError(0);
    float achieved = 0.0f;
    GxTriSet result;
    if (!mesh.import(in.get()) || !mesh.decimate(fraction, achieved) || !mesh.doexport(result))
        return out;
    out.positions.reserve(3 * std::size_t(result.vertexList().length()));
    for (const GxVec3f& p : result.vertexList())
        out.positions.insert(out.positions.end(), {p[0], p[1], p[2]});
    out.indices.assign(result.indexList().begin(), result.indexList().end());
    out.ok = true;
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
    vtkNew<vtkDecimatePro> filter;
    filter->SetInputData(poly);
    filter->SetTargetReduction(1.0 - double(fraction));
    filter->SetFeatureAngle(kFeatureAngle);
    filter->SetSplitAngle(kSplitAngle);
    filter->SplittingOn();
    filter->PreSplitMeshOff();
    filter->PreserveTopologyOff();
    filter->BoundaryVertexDeletionOn();
    filter->SetDegree(kDegree);
    filter->SetMaximumError(kMaximumError);
    filter->AccumulateErrorOff();
    filter->Update();
    vtkPolyData* result = filter->GetOutput();
    Output out;
    out.positions.resize(3 * static_cast<std::size_t>(result->GetNumberOfPoints()));
    for (vtkIdType v = 0; v < result->GetNumberOfPoints(); ++v) {
        double p[3];
        result->GetPoint(v, p);
        for (int k = 0; k < 3; ++k)
            out.positions[3 * static_cast<std::size_t>(v) + k] = static_cast<float>(p[k]);
    }
    vtkCellArray* polys = result->GetPolys();
    polys->InitTraversal();
    vtkNew<vtkIdList> ids;
    while (polys->GetNextCell(ids)) {
        if (ids->GetNumberOfIds() != 3) continue;
        for (int k = 0; k < 3; ++k) out.indices.push_back(static_cast<int>(ids->GetId(k)));
    }
    out.ok = true;
    return out;
}

struct Figures {
    bool ok = false;
    double seconds = 0.0;
    long triangles = 0;
    float hausdorff = 0.0f, rms = 0.0f;
};

Figures measure(Output (*run)(const GxBenchMesh&, float), const GxBenchMesh& model, float fraction,
                int repeats, int samples) {
    Figures f;
    for (int r = 0; r < repeats; ++r) {
        GxBenchTimer timer;
        Output out = run(model, fraction);
        const double seconds = timer.seconds();
        if (r == 0 || seconds < f.seconds) f.seconds = seconds;
        if (r > 0) continue;
        f.triangles = long(out.indices.size() / 3);
        GxSurfaceDistance distance;
        distance.setSampleCount(samples);
        GxSurfaceDistanceResult d;
        f.ok = out.ok && f.triangles > 0 &&
               distance.evaluate(model.positions.data(), int(model.vertexCount()),
                                 model.indices.data(), int(model.triangleCount()),
                                 out.positions.data(), int(out.positions.size() / 3),
                                 out.indices.data(), int(f.triangles), d);
        f.hausdorff = d.hausdorffRelative;
        f.rms = d.rmsRelative;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    int repeats = 1, samples = GxSurfaceDistance::kDefaultSampleCount;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--samples") && i + 1 < argc)
            samples = std::max(0, std::atoi(argv[++i]));
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty())
        for (const char* name : {"dragon/dragon_vrip_res4.ply.gz", "dragon/dragon_vrip_res3.ply.gz",
                                 "dragon/dragon_vrip_res2.ply.gz", "dragon/dragon_vrip.ply.gz"})
            paths.push_back(GxBenchMesh::dataPath(name));
    std::vector<float> fractions;
    for (const std::string& f :
         GxBenchDecimator::splitList(std::getenv("GXSIMP_BENCH_FRACTIONS"), "0.5,0.1,0.01"))
        fractions.push_back(std::strtof(f.c_str(), nullptr));

    GxSimpLib::init();
    int failures = 0;
    std::printf("best of %d runs; %d area samples per mesh\n\n", repeats, samples);
    std::printf(
        "| model | triangles | target | library | s | triangles reached | Hausdorff / diag "
        "| RMS / diag | s / VTK | Hausdorff / VTK | RMS / VTK |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string& path : paths) {
        GxBenchMesh model;
        std::string error;
        if (!model.load(path, &error)) {
            std::printf("%s\n", error.c_str());
            ++failures;
            continue;
        }
        const std::string name = path.substr(path.find_last_of('/') + 1);
        for (float fraction : fractions) {
            const Figures vtk = measure(runVtk, model, fraction, repeats, samples);
            const Figures ours = measure(runOurs, model, fraction, repeats, samples);
            // Where VTK stops short of the target, ours is also run to VTK's count, so that
            // the errors compare at equal size.
            const long targetTriangles = long(float(model.triangleCount()) * fraction);
            Figures oursAtVtk;
            if (vtk.triangles > targetTriangles && vtk.triangles > 0)
                oursAtVtk = measure(runOurs, model,
                                    (float(vtk.triangles) + 0.5f) / float(model.triangleCount()),
                                    repeats, samples);
            struct Row {
                const char* library;
                const Figures& f;
            } rows[] = {{"GxVtkDecimatePro", ours},
                        {"vtkDecimatePro", vtk},
                        {"GxVtkDecimatePro at VTK's count", oursAtVtk}};
            for (const Row& row : rows) {
                if (&row.f == &oursAtVtk && oursAtVtk.triangles == 0) continue;
                if (!row.f.ok) ++failures;
                auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
                std::printf(
                    "| %s | %zu | %.0f %% | %s | %.3f | %ld | %.5f | %.6f | %.2fx | %.2fx | "
                    "%.2fx |%s\n",
                    name.c_str(), model.triangleCount(), fraction * 100.0f, row.library,
                    row.f.seconds, row.f.triangles, row.f.hausdorff, row.f.rms,
                    ratio(row.f.seconds, vtk.seconds), ratio(row.f.hausdorff, vtk.hausdorff),
                    ratio(row.f.rms, vtk.rms), row.f.ok ? "" : " FAILED");
                std::fflush(stdout);
            }
        }
    }
    GxSimpLib::fini();
    return failures == 0 ? 0 : 1;
}
