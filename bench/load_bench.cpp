// load_bench: how fast GxBenchMesh loads a large PLY model next to VTK's vtkPLYReader on
// the same file, ascii and binary, with peak memory per load; and a self-check of the
// loader: counts against the file header, coordinates and connectivity against VTK,
// gzip and binary (both byte orders) round trips against the ascii load.
//
// Usage: load_bench [model.ply] [repeats]
//   model.ply  default: the full dragon from scripts/fetch-bench-data.sh; a model.ply.gz
//              beside it is loaded too
//   repeats    loads per variant, the best time is reported (default 3)
// Exit status 0 when every check passed.
#include "GxBenchCheck.h"
#include "GxBenchMesh.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPLYReader.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <zlib.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

// Vertex and face counts from the header lines, read apart from the loader under test.
struct HeaderCounts {
    // Both counts start at -1 and stay there when the file cannot be opened or has no matching
    // element line, so the header checks in main then fail instead of passing.
    long long vertices = -1;
    long long faces = -1;
};

// Reads header lines one at a time until end_header and keeps only the counts of the vertex and
// face elements, so a line such as "element face 12" sets faces to 12 and any other element line
// is ignored.
HeaderCounts readHeaderCounts(const std::string& path) {
    HeaderCounts counts;
    gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
    if (!f) return counts;
    char line[512];
    while (gzgets(f, line, sizeof line)) {
        std::istringstream words(line);
        std::string keyword, name;
        long long n = -1;
        words >> keyword;
        if (keyword == "end_header") break;
        // The count is stored only when both the element name and a number can be extracted, so a
        // malformed count leaves the field at -1.
        if (keyword == "element" && (words >> name >> n)) {
            if (name == "vertex")
                counts.vertices = n;
            else if (name == "face")
                counts.faces = n;
        }
    }
    gzclose(f);
    return counts;
}

// Times load(); what it returns is released after the timed part.
template <class Load>
GxBenchFigures timeLoad(int repeats, Load load) {
    // Declaring the result outside the timed lambda keeps the returned mesh alive past each timed
    // call, so its destruction happens in the release step; decltype lets the same helper hold a
    // GxBenchMesh or a vtkSmartPointer.
    decltype(load()) result{};
    return gxBenchMeasure(
        repeats,
        [&] {
            // The load lambda reports success unconditionally; a failed load of ours ends the
            // process inside loadOrDie instead.
            result = load();
            return true;
        },
        {}, [&] { result = {}; });
}

// Exit status 2 keeps a load failure apart from status 1, which main returns for failed checks.
GxBenchMesh loadOrDie(const std::string& path) {
    GxBenchMesh mesh;
    std::string error;
    if (!mesh.load(path, &error)) {
        std::fprintf(stderr, "load_bench: %s\n", error.c_str());
        std::exit(2);
    }
    return mesh;
}

// The returned smart pointer takes its own reference to the reader's output, so the poly data
// outlives the reader destroyed at return.
vtkSmartPointer<vtkPolyData> loadWithVtk(const std::string& path) {
    vtkNew<vtkPLYReader> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    return reader->GetOutput();
}

bool sameMesh(const GxBenchMesh& a, const GxBenchMesh& b) {
    // Compares whole vectors with no tolerance, so a round trip must reproduce every float and
    // index exactly.
    return a.positions == b.positions && a.indices == b.indices;
}

// Largest coordinate difference, or -1 when the point counts differ.
double maxCoordinateDifference(const GxBenchMesh& mesh, vtkPolyData* polyData) {
    // A null point set or a different point count yields -1, which the check in main rejects
    // because it requires a non-negative difference.
    vtkPoints* points = polyData->GetPoints();
    if (!points || static_cast<std::size_t>(points->GetNumberOfPoints()) != mesh.vertexCount())
        return -1;
    double worst = 0;
    for (vtkIdType v = 0; v < points->GetNumberOfPoints(); ++v) {
        double p[3];
        points->GetPoint(v, p);
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::fabs(p[k] - mesh.positions[3 * v + k]));
    }
    return worst;
}

bool sameTriangles(const GxBenchMesh& mesh, vtkPolyData* polyData) {
    vtkCellArray* polys = polyData->GetPolys();
    // Equal counts are required first; each cell must then be a triangle listing the same vertex
    // ids in the same order, so a rotated corner order counts as a mismatch.
    if (static_cast<std::size_t>(polys->GetNumberOfCells()) != mesh.triangleCount()) return false;
    vtkNew<vtkIdList> cell;
    for (vtkIdType t = 0; t < polys->GetNumberOfCells(); ++t) {
        // The one id list is refilled for each cell instead of allocating a new list per triangle.
        polys->GetCellAtId(t, cell);
        if (cell->GetNumberOfIds() != 3) return false;
        for (int k = 0; k < 3; ++k)
            if (cell->GetId(k) != mesh.indices[3 * t + k]) return false;
    }
    return true;
}

void printRow(const char* loader, std::size_t triangles, const GxBenchFigures& figures,
              double vtkSeconds) {
    // Column widths match the header line printed in main.
    std::printf("%-28s %10zu %10.3f %10.1f", loader, triangles, figures.bestSeconds,
                figures.peakMiB());
    // The last column is VTK's best time over ours, so 2.00x means ours took half as long; VTK's
    // own rows pass 0 and leave it empty.
    if (vtkSeconds > 0) std::printf(" %9.2fx", vtkSeconds / figures.bestSeconds);
    std::printf("\n");
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

int main(int argc, char** argv) {
    const std::string model = argc > 1 ? argv[1] : GxBenchMesh::dataPath("dragon/dragon_vrip.ply");
    // A non-numeric count gives 0 from atoi and is raised to 1.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!exists(model)) {
        std::fprintf(stderr, "load_bench: %s is missing; run scripts/fetch-bench-data.sh\n",
                     model.c_str());
        return 2;
    }
    const std::string gzModel = model + ".gz";
    const std::filesystem::path tmp =
        std::filesystem::temp_directory_path() / ("gx_load_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    const std::string littleEndian = (tmp / "model_le.ply").string();
    const std::string bigEndian = (tmp / "model_be.ply").string();

    const HeaderCounts header = readHeaderCounts(model);
    std::printf("model: %s (header: %lld vertices, %lld faces), best of %d\n", model.c_str(),
                header.vertices, header.faces, repeats);
    // When the high-water mark cannot be reset, each phase peak can include memory from earlier
    // phases, hence the note that they are upper bounds.
    std::printf("memory: peak resident above the phase start%s\n\n",
                GxBenchMemory::resetPeak() ? "" : " (high-water reset unavailable: upper bounds)");

    // The reference load, checked against the header and VTK.
    const GxBenchMesh mesh = loadOrDie(model);
    // The count is cast to signed because the header value can be -1.
    GxBenchCheck::check(static_cast<long long>(mesh.vertexCount()) == header.vertices,
                        "vertex count matches the header");
    GxBenchCheck::check(static_cast<long long>(mesh.triangleCount()) == header.faces,
                        "triangle count matches the header");
    vtkSmartPointer<vtkPolyData> vtkMesh = loadWithVtk(model);
    // VTK's face count is checked against the header on its own, so a disagreement shows which
    // reader differs from the file.
    GxBenchCheck::check(vtkMesh->GetNumberOfPolys() == header.faces,
                        "VTK reads the header's face count");
    const double coordinateDifference = maxCoordinateDifference(mesh, vtkMesh);
    // The tolerance scales with the model: a diagonal of 0.3 allows a difference of 3e-7; the
    // value -1 from a point count mismatch fails the first test.
    GxBenchCheck::check(coordinateDifference >= 0 && coordinateDifference <= 1e-6 * mesh.diagonal(),
                        "coordinates agree with VTK");
    GxBenchCheck::check(sameTriangles(mesh, vtkMesh), "triangles agree with VTK");
    // Releasing the VTK mesh here frees its memory before the binary files are written and the
    // timed loads begin.
    vtkMesh = nullptr;

    // The binary files are written from the reference mesh and reloaded below, so both byte orders
    // are compared against the ascii load.
    GxBenchCheck::check(mesh.savePly(littleEndian, GxBenchMesh::PlyBinaryLittleEndian),
                        "binary little-endian written");
    GxBenchCheck::check(mesh.savePly(bigEndian, GxBenchMesh::PlyBinaryBigEndian),
                        "binary big-endian written");
    GxBenchCheck::check(sameMesh(loadOrDie(littleEndian), mesh), "binary little-endian round trip");
    GxBenchCheck::check(sameMesh(loadOrDie(bigEndian), mesh), "binary big-endian round trip");
    // The gzip variant is checked only when the .gz file sits beside the model.
    if (exists(gzModel))
        GxBenchCheck::check(sameMesh(loadOrDie(gzModel), mesh), "gzip load equals the plain load");

    const GxBenchMesh soup = mesh.soup();
    // A soup stores one vertex per triangle corner, so it must have three times as many vertices
    // as triangles and the same triangle count.
    GxBenchCheck::check(soup.vertexCount() == 3 * mesh.triangleCount() &&
                            soup.triangleCount() == mesh.triangleCount(),
                        "soup has three vertices per triangle");
    bool cornersKept = true;
    // Soup vertex c is corner c of the index list, so its three floats must equal exactly those of
    // the mesh vertex that indices[c] names.
    for (std::size_t c = 0; c < mesh.indices.size(); ++c)
        cornersKept = cornersKept &&
                      std::equal(&soup.positions[3 * c], &soup.positions[3 * c] + 3,
                                 &mesh.positions[3 * static_cast<std::size_t>(mesh.indices[c])]);
    GxBenchCheck::check(cornersKept, "soup keeps every triangle's corners");

    std::printf("%-28s %10s %10s %10s %10s\n", "loader", "triangles", "best s", "peak MiB",
                "VTK/ours");
    // Each factory captures the path by value, giving a fresh closure that timeLoad can call once
    // per repeat.
    const auto ours = [](const std::string& path) { return [path] { return loadOrDie(path); }; };
    const auto theirs = [](const std::string& path) {
        return [path] { return loadWithVtk(path); };
    };
    const std::size_t triangles = mesh.triangleCount();

    // VTK's ascii load is timed first so its best time is ready as the denominator for our ascii
    // rows.
    const GxBenchFigures vtkAscii = timeLoad(repeats, theirs(model));
    printRow("GxBenchMesh ascii", triangles, timeLoad(repeats, ours(model)), vtkAscii.bestSeconds);
    if (exists(gzModel))
        printRow("GxBenchMesh ascii .gz", triangles, timeLoad(repeats, ours(gzModel)),
                 vtkAscii.bestSeconds);
    printRow("vtkPLYReader ascii", triangles, vtkAscii, 0);
    // VTK is timed only on the little-endian file, and both of our binary rows are compared
    // against that one time.
    const GxBenchFigures vtkBinary = timeLoad(repeats, theirs(littleEndian));
    printRow("GxBenchMesh binary LE", triangles, timeLoad(repeats, ours(littleEndian)),
             vtkBinary.bestSeconds);
    printRow("GxBenchMesh binary BE", triangles, timeLoad(repeats, ours(bigEndian)),
             vtkBinary.bestSeconds);
    printRow("vtkPLYReader binary LE", triangles, vtkBinary, 0);

    // The small models that other benchmarks use, when fetched.
    for (const char* name : {"bunny/bunny.js", "teapot/teapot.js"}) {
        const std::string path = GxBenchMesh::dataPath(name);
        if (!exists(path)) continue;
        const GxBenchMesh small = loadOrDie(path);
        GxBenchCheck::check(small.triangleCount() > 0, std::string(name) + " has triangles");
        std::printf("%-28s %10zu (%zu vertices, diagonal %.4g)\n", name, small.triangleCount(),
                    small.vertexCount(), small.diagonal());
    }

    // The temporary directory holds the two binary files written above.
    std::filesystem::remove_all(tmp);
    std::printf("\nself-check: %d of %d checks held (coordinate difference to VTK %.3g)\n",
                GxBenchCheck::checks() - GxBenchCheck::failures(), GxBenchCheck::checks(),
                coordinateDifference);
    // Status 1 means a check failed; load failures already ended the process with 2.
    return GxBenchCheck::failures() == 0 ? 0 : 1;
}
