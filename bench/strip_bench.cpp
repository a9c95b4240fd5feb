// strip_bench: triangle stripping of large models with each of our five strip builders,
// next to meshoptimizer's meshopt_stripify (with a restart index, so strips stay separate;
// plain, and after meshopt_optimizeVertexCacheStrip) and VTK's vtkStripper, in one run.
//
// Ours: the indexed triangles are put into a GxTriSet (untimed); the timed part is what a
// caller of a builder pays: import (vertex weld of the set, winged-mesh build, adjacency
// tables) and doexport (the strips, as a GxTriStripSet). Checked: the strips hold every
// imported triangle once (non-zero-area triangles of the strip set against the mesh's
// count). Peers get the same indexed triangles (vtkPolyData built untimed).
//
// Reported per row: best wall time of the runs (for ours also its import part), time per
// triangle, number of strips and
// strip vertices per triangle (swap and restart vertices not counted for meshoptimizer,
// whose restart entries only separate strips; our swap vertices are counted).
//
// Usage: strip_bench [--filter=TEXT] [repeats] [model ...]
//   TEXT     run only the rows whose method name contains it (or one of its comma-separated parts)
//   repeats  runs per row, the best time is reported (default 3)
//   model    default: dragon_vrip_res3, dragon_vrip_res2 and dragon_vrip from the data folder
// Exit status 0 when every check passed.
#include "GxBenchCheck.h"
#include "GxBenchMesh.h"

#include <meshoptimizer.h>
#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStripper.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "strip/GxWTSEdgeFirst.h"
#include "strip/GxWTSHeapLarge.h"
#include "strip/GxWTSHeapSmall.h"
#include "strip/GxWTSLength.h"
#include "strip/GxWTSSimple.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"

namespace {

struct Row {
    std::string model;
    std::string method;
    long triangles = 0;
    double seconds = 1e300;
    double importSeconds = -1.0;  // ours: the import part of the best run
    long strips = 0;
    long stripVertices = 0;
};

void printRow(const Row& r) {
    char importText[32] = "";
    if (r.importSeconds >= 0.0)
        std::snprintf(importText, sizeof importText, "%.3f", r.importSeconds);
    std::printf("| %s | %s | %ld | %.3f | %s | %.3f | %ld | %.3f |\n", r.model.c_str(),
                r.method.c_str(), r.triangles, r.seconds, importText,
                1e6 * r.seconds / double(r.triangles), r.strips,
                double(r.stripVertices) / double(r.triangles));
    std::fflush(stdout);
}

GxAutoPtr<GxTriSet> toTriSet(const GxBenchMesh& mesh) {
    GxAutoPtr<GxTriSet> ts(new GxTriSet);
    auto& v = ts->vertexList();
    v.preallocate(int(mesh.vertexCount()));
    for (std::size_t i = 0; i < mesh.vertexCount(); ++i)
        v.append(
            GxVec3f(mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]));
    auto& idx = ts->indexList();
    idx.preallocate(int(mesh.indices.size()));
    for (int i : mesh.indices) idx.append(i);
    return ts;
}

long nonZeroTriangles(const GxTriStripSet& s) {
    std::unique_ptr<GxTriIter> it(s.triIter());
    GxTriCorners tc;
    long n = 0;
    while (it->next(tc))
        if ((tc.vertex[1] - tc.vertex[0]).cross(tc.vertex[2] - tc.vertex[0]).length2() > 0.0f) ++n;
    return n;
}

template <class Builder>
Row runOurs(const std::string& model, const char* name, const GxTriSet& input, int repeats) {
    Row row;
    row.model = model;
    row.method = name;
    row.triangles = input.numTriangles();
    for (int r = 0; r < repeats; ++r) {
        GxAutoPtr<GxTriSet> copy(new GxTriSet);
        copy->copyFrom(input);
        auto builder = std::make_unique<Builder>();
        builder->reset();
        builder->setCreaseAngle(1.0f);
        GxShape* out = nullptr;
        GxBenchTimer timer;
        const bool ok = builder->import(copy.get());
        const double importSeconds = timer.seconds();
        const int imported = builder->numTriangles();
        const bool exported = ok && builder->doexport(out);
        const double s = timer.seconds();
        GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
        if (!exported) {
            GxBenchCheck::check(false, model + " " + name + ": " + GxErrorState::last().toString());
            return row;
        }
        if (s < row.seconds) {
            row.seconds = s;
            row.importSeconds = importSeconds;
        }
        const auto* strips = static_cast<const GxTriStripSet*>(out);
        row.strips = strips->numPrimitives();
        row.stripVertices = strips->numVertices();
        if (r == 0)
            GxBenchCheck::check(nonZeroTriangles(*strips) == imported,
                                model + " " + name + ": every triangle once");
    }
    return row;
}

Row runMeshopt(const std::string& model, const GxBenchMesh& mesh, bool optimize, int repeats) {
    Row row;
    row.model = model;
    row.method =
        optimize ? "meshopt_optimizeVertexCacheStrip + meshopt_stripify" : "meshopt_stripify";
    row.triangles = long(mesh.triangleCount());
    const std::vector<unsigned> indices(mesh.indices.begin(), mesh.indices.end());
    const unsigned restart = ~0u;
    for (int r = 0; r < repeats; ++r) {
        std::vector<unsigned> optimized(indices.size());
        std::vector<unsigned> strip(meshopt_stripifyBound(indices.size()));
        GxBenchTimer timer;
        const unsigned* source = indices.data();
        if (optimize) {
            meshopt_optimizeVertexCacheStrip(optimized.data(), indices.data(), indices.size(),
                                             mesh.vertexCount());
            source = optimized.data();
        }
        const std::size_t size =
            meshopt_stripify(strip.data(), source, indices.size(), mesh.vertexCount(), restart);
        row.seconds = std::min(row.seconds, timer.seconds());
        const long restarts = long(std::count(strip.begin(), strip.begin() + long(size), restart));
        row.strips = restarts + (size > 0 ? 1 : 0);
        row.stripVertices = long(size) - restarts;
    }
    return row;
}

Row runVtk(const std::string& model, const GxBenchMesh& mesh, int repeats) {
    Row row;
    row.model = model;
    row.method = "vtkStripper";
    row.triangles = long(mesh.triangleCount());
    vtkNew<vtkPoints> points;
    points->SetNumberOfPoints(vtkIdType(mesh.vertexCount()));
    for (std::size_t i = 0; i < mesh.vertexCount(); ++i)
        points->SetPoint(vtkIdType(i), mesh.positions[3 * i], mesh.positions[3 * i + 1],
                         mesh.positions[3 * i + 2]);
    vtkNew<vtkCellArray> polys;
    polys->AllocateExact(vtkIdType(mesh.triangleCount()), vtkIdType(mesh.indices.size()));
    for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
        const vtkIdType ids[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                  mesh.indices[3 * t + 2]};
        polys->InsertNextCell(3, ids);
    }
    vtkNew<vtkPolyData> input;
    input->SetPoints(points);
    input->SetPolys(polys);
    for (int r = 0; r < repeats; ++r) {
        vtkNew<vtkStripper> stripper;
        stripper->SetInputData(input);
        GxBenchTimer timer;
        stripper->Update();
        row.seconds = std::min(row.seconds, timer.seconds());
        vtkPolyData* out = stripper->GetOutput();
        // Triangles left out of every strip stay polygons; count them as strips of three.
        row.strips = long(out->GetNumberOfStrips() + out->GetNumberOfPolys());
        row.stripVertices = long(out->GetStrips()->GetNumberOfConnectivityIds() +
                                 out->GetPolys()->GetNumberOfConnectivityIds());
    }
    return row;
}

std::string baseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

}  // namespace

std::string g_filter;

// Whether a method name contains one of the comma-separated parts of the filter.
bool wanted(const std::string& method) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = g_filter.find(',', from);
        const std::string part =
            g_filter.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (method.find(part) != std::string::npos) return true;
        if (comma == std::string::npos) return false;
        from = comma + 1;
    }
}

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::string(argv[1]).rfind("--filter=", 0) == 0) {
        g_filter = std::string(argv[1]).substr(9);
        first = 2;
    }
    const int repeats = argc > first ? std::max(1, std::atoi(argv[first])) : 3;
    std::vector<std::string> models;
    for (int i = first + 1; i < argc; ++i) models.push_back(argv[i]);
    if (models.empty())
        for (const char* m : {"dragon/dragon_vrip_res3.ply.gz", "dragon/dragon_vrip_res2.ply.gz",
                              "dragon/dragon_vrip.ply.gz"})
            models.push_back(GxBenchMesh::dataPath(m));

    std::printf(
        "| model | method | triangles | best s | of which import s | us / triangle | strips | "
        "strip vertices / triangle |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const std::string& path : models) {
        GxBenchMesh mesh;
        std::string error;
        if (!mesh.load(path, &error)) {
            std::printf("cannot load %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        const std::string model = baseName(path);
        GxAutoPtr<GxTriSet> input = toTriSet(mesh);
        if (wanted("GxWTSSimple (6)"))
            printRow(runOurs<GxWTSSimple>(model, "GxWTSSimple (6)", *input, repeats));
        if (wanted("GxWTSHeapSmall (4)"))
            printRow(runOurs<GxWTSHeapSmall>(model, "GxWTSHeapSmall (4)", *input, repeats));
        if (wanted("GxWTSHeapLarge (5)"))
            printRow(runOurs<GxWTSHeapLarge>(model, "GxWTSHeapLarge (5)", *input, repeats));
        if (wanted("GxWTSLength (1)"))
            printRow(runOurs<GxWTSLength>(model, "GxWTSLength (1)", *input, repeats));
        if (wanted("GxWTSEdgeFirst (2)"))
            printRow(runOurs<GxWTSEdgeFirst>(model, "GxWTSEdgeFirst (2)", *input, repeats));
        if (wanted("meshopt_stripify")) printRow(runMeshopt(model, mesh, false, repeats));
        if (wanted("meshopt_optimizeVertexCacheStrip + meshopt_stripify"))
            printRow(runMeshopt(model, mesh, true, repeats));
        if (wanted("vtkStripper")) printRow(runVtk(model, mesh, repeats));
    }
    std::printf("%s\n", GxBenchCheck::failures() ? "SOME CHECKS FAILED" : "all checks held");
    return GxBenchCheck::failures() ? 1 : 0;
}
