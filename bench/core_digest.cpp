// core_digest: prints a digest of what the mesh core hands out for one model, so that two
// builds (say, before and after a speed change) can be shown to give the same results
// without trusting a few counts.
//
// Rows (each digest is FNV-1a over the exact bits of the output, in output order):
// - decimation, defaults, positions only: one GxDecimator taken down to 50 %, 10 % and 1 %
//   in turn (each later target continues the same decimation), exported after each step;
// - decimation with smooth normals bound and the quadric term at weight 10 (the tool's
//   level-of-detail settings), taken down to 50 %, 25 %, 10 % and 1 % in turn;
// - import into a GxWingedTriangleMesh with normals bound, smooth normals, export;
// - each of the five strip builders (crease angle 1 degree, as strip_bench runs them):
//   strips, strip vertices and the digest of the strip set.
//
// Each row also gives the processor time of its step (decimate + export, import + smooth
// normals + export, import + strip), which a busy machine disturbs far less than wall time.
//
// Usage: core_digest [model] [--no-decimation]
//   model  default: the full dragon from scripts/fetch-bench-data.sh
// Exit status 0 when every step succeeded.
#include "GxBenchMesh.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "decimate/GxDecimator.h"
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

struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void list(const GxVec<T>& v) {
        const int n = v.length();
        bytes(&n, sizeof n);
        if (n > 0) bytes(v.data(), sizeof(T) * static_cast<std::size_t>(n));
    }
};

int failures = 0;

void fail(const std::string& what) {
    std::printf("FAILED %s: %s\n", what.c_str(), GxErrorState::last().toString().c_str());
    ++failures;
}

GxAutoPtr<GxTriSet> toTriSet(const GxBenchMesh& mesh) {
    GxAutoPtr<GxTriSet> ts(new GxTriSet);
    for (std::size_t i = 0; i < mesh.vertexCount(); ++i)
        ts->vertexList().append(GxVec3f(&mesh.positions[3 * i]));
    for (int i : mesh.indices) ts->indexList().append(i);
    return ts;
}

double cpuSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void printSet(const char* what, const GxTriSet& set, double cpu) {
    Digest d;
    d.list(set.vertexList());
    d.list(set.normalVecList());
    d.list(set.indexList());
    std::printf("%-44s triangles %8d  digest %016llx  cpu %.3f s\n", what, set.numTriangles(),
                static_cast<unsigned long long>(d.h), cpu);
}

void decimateInSteps(const GxBenchMesh& model, const char* name, bool lodSettings,
                     const float* fractions, int n) {
    GxAutoPtr<GxTriSet> input = toTriSet(model);
    GxDecimator dec;
    if (lodSettings && (!dec.setBindings(1, 0, 0) || !dec.setQuadricWeight(10.0f)))
        return fail(name);
    std::clock_t start = std::clock();
    if (!dec.import(input.get())) return fail(name);
    if (lodSettings && (!dec.setFlatNormals() || !dec.setGouraudNormals())) return fail(name);
    for (int i = 0; i < n; ++i) {
        float achieved = 0.0f;
        GxAutoPtr<GxTriSet> out(new GxTriSet);
        if (!dec.decimate(fractions[i], achieved) || !dec.doexport(*out)) return fail(name);
        const double cpu = cpuSince(start);
        char what[96];
        std::snprintf(what, sizeof what, "%s %g", name, double(fractions[i]));
        printSet(what, *out, cpu);
        start = std::clock();
    }
}

template <class Builder>
void strip(const GxTriSet& input, const char* name) {
    GxAutoPtr<GxTriSet> copy(new GxTriSet);
    copy->copyFrom(input);
    auto builder = std::make_unique<Builder>();
    builder->reset();
    builder->setCreaseAngle(1.0f);
    GxShape* out = nullptr;
    const std::clock_t start = std::clock();
    if (!builder->import(copy.get()) || !builder->doexport(out)) return fail(name);
    const double cpu = cpuSince(start);
    GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
    const auto* strips = static_cast<const GxTriStripSet*>(out);
    Digest d;
    d.list(strips->vertexList());
    d.list(strips->normalList());
    d.list(strips->primitiveLengths());
    std::printf("%-44s strips %8d  vertices %8d  digest %016llx  cpu %.3f s\n", name,
                strips->numPrimitives(), strips->numVertices(),
                static_cast<unsigned long long>(d.h), cpu);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    bool decimation = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-decimation") == 0)
            decimation = false;
        else
            path = argv[i];
    }
    GxBenchMesh model;
    std::string error;
    if (!model.load(path, &error)) {
        std::printf("%s\n", error.c_str());
        return 2;
    }
    std::printf("model %s: %zu vertices, %zu triangles\n", path.c_str(), model.vertexCount(),
                model.triangleCount());

    if (decimation) {
        const float plain[] = {0.5f, 0.1f, 0.01f};
        decimateInSteps(model, "decimation, defaults", false, plain, 3);
        const float lod[] = {0.5f, 0.25f, 0.1f, 0.01f};
        decimateInSteps(model, "decimation, normals + quadric 10", true, lod, 4);
    }

    {
        GxAutoPtr<GxTriSet> input = toTriSet(model);
        GxWingedTriangleMesh mesh;
        GxAutoPtr<GxTriSet> out(new GxTriSet);
        const std::clock_t start = std::clock();
        if (!mesh.setBindings(1, 0, 0) || !mesh.import(input.get()) || !mesh.setGouraudNormals() ||
            !mesh.doexport(*out))
            fail("winged mesh");
        else
            printSet("winged mesh, smooth normals", *out, cpuSince(start));
    }

    GxAutoPtr<GxTriSet> input = toTriSet(model);
    strip<GxWTSSimple>(*input, "GxWTSSimple (6)");
    strip<GxWTSHeapSmall>(*input, "GxWTSHeapSmall (4)");
    strip<GxWTSHeapLarge>(*input, "GxWTSHeapLarge (5)");
    strip<GxWTSLength>(*input, "GxWTSLength (1)");
    strip<GxWTSEdgeFirst>(*input, "GxWTSEdgeFirst (2)");
    return failures == 0 ? 0 : 1;
}
