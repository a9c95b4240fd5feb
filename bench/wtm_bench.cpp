// wtm_bench: the winged triangle mesh on a large model. Imports the indexed triangles as
// one part (normals bound, so every corner gets an attribute entry), recomputes smooth
// normals, exports the part again; next to it, in the same process, OpenMesh builds its
// TriMesh from the same indexed faces and computes its vertex normals.
//
// Reported per phase: best wall time of the runs, peak resident memory above the phase's
// start (GxBenchMemory), and for our mesh the heap its containers hold afterwards
// (GxPlatform's exact count of requested bytes).
//
// Usage: wtm_bench [model.ply] [repeats]
//   model.ply  default: the full dragon from scripts/fetch-bench-data.sh
//   repeats    runs per phase, the best time is reported (default 3)
// Exit status 0 when every check passed.
#include "GxBenchCheck.h"
#include "GxBenchMesh.h"

// OpenMesh's property vectors trip a false -Wmaybe-uninitialized in g++ 12 at -O2.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Core/System/omstream.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriSet.h"

namespace {

using OmMesh = OpenMesh::TriMesh_ArrayKernelT<>;

double mib(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

void report(const char* what, const GxBenchFigures& f, std::size_t triangles) {
    std::printf("| %-40s | %8.3f | %8.1f | %7.1f |\n", what, f.bestSeconds, mib(f.peakBytes),
                double(f.peakBytes) / double(triangles));
}

// Opens the border count to the benchmark.
class BenchMesh : public GxWingedTriangleMesh {
public:
    unsigned countBorderEdges() const {
        int n = 0;
        numBorderEdges(n);
        return static_cast<unsigned>(n);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 && argv[1][0] ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply.gz");
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    GxBenchMesh model;
    std::string error;
    if (!model.load(path, &error)) {
        std::printf("%s\n", error.c_str());
        return 2;
    }
    const std::size_t nTri = model.triangleCount();
    const std::size_t nVert = model.vertexCount();
    std::printf("model %s: %zu vertices, %zu triangles, best of %d runs\n", path.c_str(), nVert,
                nTri, repeats);

    // Triangles the import keeps: three distinct indices at three distinct positions.
    std::size_t nKept = 0;
    for (std::size_t t = 0; t < nTri; ++t) {
        const int* c = &model.indices[3 * t];
        auto at = [&](int k) {
            return GxVec3f(&model.positions[3 * static_cast<std::size_t>(c[k])]);
        };
        if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2] && at(0) != at(1) && at(1) != at(2) &&
            at(0) != at(2))
            ++nKept;
    }
    std::printf("%zu triangles have two corners at one position and are skipped by the import\n\n",
                nTri - nKept);

    GxAutoPtr<GxTriSet> input(new GxTriSet());
    for (std::size_t v = 0; v < nVert; ++v)
        input->vertexList().append(GxVec3f(&model.positions[3 * v]));
    for (int i : model.indices) input->indexList().append(i);

    std::printf("| %-40s | %8s | %8s | %7s |\n", "phase", "best s", "peak MiB", "B/tri");
    std::printf("|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(9, '-').c_str());

    // Our mesh: import, smooth normals, export.
    std::unique_ptr<BenchMesh> mesh;
    std::size_t heapBytes = 0;
    const GxBenchFigures importFig = gxBenchMeasure(
        repeats,
        [&] {
            const std::size_t before = GxPlatform::memoryInUse();
            GxBenchCheck::check(mesh->import(input.get()) != 0, "import");
            heapBytes = GxPlatform::memoryInUse() - before;
            return true;
        },
        [&] {
            mesh.reset();
            mesh = std::make_unique<BenchMesh>();
            mesh->setBindings(1, 0, 0);
        });
    report("GxWingedTriangleMesh import", importFig, nTri);
    std::string why;
    GxBenchCheck::check(mesh->checkConsistency(&why) != 0, why.c_str());
    GxBenchCheck::check(mesh->numTriangles() == static_cast<int>(nKept),
                        "every sound triangle imported");

    const GxBenchFigures gouraudFig = gxBenchMeasure(repeats, [&] {
        GxBenchCheck::check(mesh->setGouraudNormals() != 0, "smooth normals");
        return true;
    });
    report("GxWingedTriangleMesh setGouraudNormals", gouraudFig, nTri);

    GxAutoPtr<GxTriSet> output(new GxTriSet());
    const GxBenchFigures exportFig = gxBenchMeasure(
        repeats,
        [&] {
            GxBenchCheck::check(mesh->doexport(*output) != 0, "export");
            return true;
        },
        [&] { output->clear(); });
    report("GxWingedTriangleMesh doexport", exportFig, nTri);
    GxBenchCheck::check(output->numTriangles() == static_cast<int>(nKept),
                        "every imported triangle exported");
    GxBenchCheck::check(output->normalVecList().length() == 3 * static_cast<int>(nKept),
                        "a normal per corner");
    const unsigned borders = mesh->countBorderEdges();
    mesh.reset();
    output = GxAutoPtr<GxTriSet>();

    // OpenMesh: the same indexed faces into a TriMesh, then vertex normals.
    std::unique_ptr<OmMesh> om;
    std::size_t omFaces = 0;
    omerr().disable();  // complex (non-manifold) faces are refused with a message each
    const GxBenchFigures omBuild = gxBenchMeasure(
        repeats,
        [&] {
            om = std::make_unique<OmMesh>();
            om->reserve(nVert, 3 * nVert, nTri);
            std::vector<OmMesh::VertexHandle> handles(nVert);
            for (std::size_t v = 0; v < nVert; ++v)
                handles[v] =
                    om->add_vertex(OmMesh::Point(model.positions[3 * v], model.positions[3 * v + 1],
                                                 model.positions[3 * v + 2]));
            for (std::size_t t = 0; t < nTri; ++t)
                om->add_face(handles[model.indices[3 * t]], handles[model.indices[3 * t + 1]],
                             handles[model.indices[3 * t + 2]]);
            return true;
        },
        [&] { om.reset(); }, [&] { omFaces = om->n_faces(); });
    report("OpenMesh TriMesh from indexed faces", omBuild, nTri);
    const GxBenchFigures omNormals = gxBenchMeasure(
        repeats,
        [&] {
            om->request_face_normals();
            om->request_vertex_normals();
            om->update_normals();
            return true;
        },
        [&] {
            om->release_vertex_normals();
            om->release_face_normals();
        });
    report("OpenMesh update_normals (face + vertex)", omNormals, nTri);
    om.reset();

    std::printf(
        "\nour mesh holds %.1f MiB of container heap after import (%.1f bytes per triangle)\n",
        mib(heapBytes), double(heapBytes) / double(nTri));
    std::printf("border edges %u; OpenMesh kept %zu of %zu faces\n", borders, omFaces, nTri);
    std::printf("import / OpenMesh build: time %.2fx, peak memory %.2fx\n",
                importFig.bestSeconds / omBuild.bestSeconds,
                double(importFig.peakBytes) / double(omBuild.peakBytes));
    std::printf("%s\n", GxBenchCheck::failures() ? "SOME CHECKS FAILED" : "all checks held");
    return GxBenchCheck::failures() ? 1 : 0;
}
