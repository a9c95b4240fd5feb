/*
 * Loads benchmark meshes into two flat arrays, float positions and int triangle indices, from PLY,
 * STL or JavaScript/JSON array files, and writes them back as PLY. load() picks a loader by file
 * suffix. Each loader clears the mesh and either lets GxPlyReader read a plain PLY path itself or
 * gets the bytes through readFile(), which inflates gzip data recognised by its first two bytes,
 * then hands them to a parser that fills positions and indices in place. A failed parse leaves the
 * mesh empty and reports one line through fail(). soup(), bounds() and diagonal() derive data from
 * the loaded arrays, and dataPath() resolves benchmark data files.
 */
#include "GxBenchMesh.h"

#include "GxBenchJsArrays.h"
#include "GxBenchStl.h"
#include "io/GxPlyReader.h"
#include "io/GxPlyWriter.h"
#include "toolkit/GxErrorState.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifndef GXSIMP_BENCH_DATA_DIR
#define GXSIMP_BENCH_DATA_DIR "bench/data"
#endif

namespace {

// Stores the message in *error only when a pointer is given and always returns 0, so callers can
// write return fail(...) as their failure result.
unsigned fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return 0;
}

// Returns the first index outside [0, vertexCount), or -1 when all fit; the wider long long return
// keeps -1 apart from every int index. For indices {0, 5, 2} and 4 vertices it returns 5.
long long firstBadIndex(const std::vector<int>& indices, std::size_t vertexCount) {
    for (int index : indices)
        if (index < 0 || static_cast<std::size_t>(index) >= vertexCount) return index;
    return -1;
}

// Peeks at the first two bytes for the gzip magic 0x1f 0x8b. A file that cannot be opened, or is
// shorter than two bytes, counts as not gzip, so the reader that follows reports the problem.
bool isGzip(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool gzip = std::fread(magic, 1, 2, f) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    std::fclose(f);
    return gzip;
}

}  // namespace

// ---- GxBenchMesh ---------------------------------------------------------------------

void GxBenchMesh::clear() {
    positions.clear();
    indices.clear();
}

// Plain files are read whole after measuring their size by seeking to the end. Gzip files are
// inflated through zlib into a buffer sized from the gzip trailer. bytes is emptied on entry.
unsigned GxBenchMesh::readFile(const std::string& path, std::string& bytes, std::string* error) {
    bytes.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(error, path + ": cannot open");
    unsigned char magic[2] = {0, 0};
    // The two bytes are read only to test for gzip; the plain path seeks back to the start and
    // reads them again with the rest.
    const std::size_t magicLength = std::fread(magic, 1, 2, f);
    const bool gzip = magicLength == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    if (!gzip) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        // ftell gives -1 on failure, which is caught here before it would turn into a huge size_t.
        if (size < 0) {
            std::fclose(f);
            return fail(error, path + ": cannot read");
        }
        bytes.resize(static_cast<std::size_t>(size));
        // An empty file skips fread and succeeds with zero bytes.
        const std::size_t got = size ? std::fread(&bytes[0], 1, bytes.size(), f) : 0;
        std::fclose(f);
        if (got != bytes.size()) return fail(error, path + ": read error");
        return 1;
    }
    // The gzip trailer ends with the uncompressed size modulo 2^32: a good first guess
    // (deflate cannot expand data more than about 1032 times).
    std::fseek(f, 0, SEEK_END);
    const long compressedSize = std::ftell(f);
    unsigned char trailer[4] = {0, 0, 0, 0};
    std::size_t sizeHint = 0;
    // The trailer is read only when the file has at least 18 bytes, a 10-byte header plus an
    // 8-byte trailer; otherwise the hint stays 0. The bytes are little endian, so a trailer {0x10,
    // 0x27, 0, 0} gives 10000.
    if (compressedSize >= 18 && std::fseek(f, -4, SEEK_END) == 0 &&
        std::fread(trailer, 1, 4, f) == 4)
        sizeHint = trailer[0] | trailer[1] << 8 | trailer[2] << 16 |
                   static_cast<std::size_t>(trailer[3]) << 24;
    std::fclose(f);
    // Caps a hint from a corrupt trailer at the deflate limit: a 1000-byte compressed file can
    // claim at most 1032000 bytes.
    sizeHint = std::min(sizeHint, static_cast<std::size_t>(compressedSize) * 1032);

    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return fail(error, path + ": cannot open");
    // Gives zlib a 256 KiB internal buffer, so large models need fewer file reads.
    gzbuffer(gz, 1u << 18);
    std::size_t used = 0;
    // One byte more than the hint, so a right hint ends the reading without growing.
    bytes.resize(std::max<std::size_t>(1u << 16, sizeHint + 1));
    for (;;) {
        // Grows only when full and doubles each time, so a wrong hint costs a few doublings rather
        // than one per read.
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const unsigned chunk =
            static_cast<unsigned>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
        const int got = gzread(gz, &bytes[used], chunk);
        int code = Z_OK;
        // The stream state is checked after every read. A code other than Z_OK or Z_STREAM_END,
        // such as a corrupt stream, fails the load even when some bytes came back.
        const char* message = gzerror(gz, &code);
        if (got < 0 || (code != Z_OK && code != Z_STREAM_END)) {
            // zlib's message names the file and lives in gz.
            const std::string why = message && *message ? message : path + ": inflate error";
            gzclose(gz);
            bytes.clear();
            return fail(error, why);
        }
        // gzread returns 0 at the end of the data.
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    gzclose(gz);
    // Trims the length to the bytes actually inflated.
    bytes.resize(used);
    return 1;
}

// Chooses by suffix only, case-sensitively except for .STL. Every other name, .ply.gz included,
// goes to the PLY loader, which detects gzip by content.
unsigned GxBenchMesh::load(const std::string& path, std::string* error) {
    const auto endsWith = [&path](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (endsWith(".js") || endsWith(".json")) return loadJsArrays(path, error);
    if (endsWith(".stl") || endsWith(".STL")) return loadStl(path, error);
    return loadPly(path, error);
}

// Parse errors get the path put in front; readFile's own messages already carry it.
unsigned GxBenchMesh::loadStl(const std::string& path, std::string* error) {
    clear();
    std::string bytes;
    if (!readFile(path, bytes, error)) return 0;
    std::string why;
    if (!parseStl(bytes.data(), bytes.size(), &why)) return fail(error, path + ": " + why);
    return 1;
}

// On failure the partly filled arrays are cleared, so the mesh is left empty.
unsigned GxBenchMesh::parseStl(const char* data, std::size_t size, std::string* error) {
    std::string why;
    if (!GxBenchStl::parse(data, size, positions, indices, why)) {
        clear();
        return fail(error, why);
    }
    return 1;
}

unsigned GxBenchMesh::loadPly(const std::string& path, std::string* error) {
    clear();
    // Plain files go to GxPlyReader::read by path; only gzip data needs an inflated copy in
    // memory.
    if (!isGzip(path)) {
        // The reader maps a plain file instead of copying it.
        GxPlyMesh mesh;
        if (!GxPlyReader::read(path, mesh))
            return fail(error, path + ": " + GxErrorState::last().message);
        takePly(mesh);
        return 1;
    }
    std::string bytes;
    if (!readFile(path, bytes, error)) return 0;
    GxPlyMesh mesh;
    if (!GxPlyReader::parse(bytes.data(), bytes.size(), mesh))
        return fail(error, path + ": " + GxErrorState::last().message);
    // Swapping with a temporary releases the string's storage, not just its length.
    std::string().swap(bytes);  // the inflated file goes before the indices are copied
    takePly(mesh);
    return 1;
}

unsigned GxBenchMesh::loadJsArrays(const std::string& path, std::string* error) {
    clear();
    std::string bytes;
    if (!readFile(path, bytes, error)) return 0;
    std::string why;
    if (!parseJsArrays(bytes.data(), bytes.size(), &why)) return fail(error, path + ": " + why);
    return 1;
}

// There is no path here, so unlike loadPly the error text is the reader's message alone.
unsigned GxBenchMesh::parsePly(const char* data, std::size_t size, std::string* error) {
    clear();
    GxPlyMesh mesh;
    if (!GxPlyReader::parse(data, size, mesh)) return fail(error, GxErrorState::last().message);
    takePly(mesh);
    return 1;
}

// Positions are moved out of the reader's mesh. The triangle list is converted element by element
// into the int index array.
void GxBenchMesh::takePly(GxPlyMesh& mesh) {
    positions = std::move(mesh.positions);
    indices.assign(mesh.triangles.begin(), mesh.triangles.end());
}

// Indices are range-checked after parsing. On any failure both arrays are cleared.
unsigned GxBenchMesh::parseJsArrays(const char* text, std::size_t size, std::string* error) {
    std::string why;
    bool ok = GxBenchJsArrays::parse(std::string_view(text, size), positions, indices, why);
    if (ok) {
        const long long bad = firstBadIndex(indices, vertexCount());
        if (bad >= 0) {
            // With 4 vertices and a cell index of 7, the text reads "cell refers to vertex 7 of
            // 4".
            why = "cell refers to vertex " + std::to_string(bad) + " of " +
                  std::to_string(vertexCount());
            ok = false;
        }
    }
    if (!ok) {
        clear();
        return fail(error, why);
    }
    return 1;
}

// The arrays are copied into a GxPlyMesh for the writer, so this const mesh is untouched.
unsigned GxBenchMesh::savePly(const std::string& path, PlyFormat format, std::string* error) const {
    // Indexed by PlyFormat, whose three values are in the same order.
    static const GxPlyWriter::Encoding encodings[] = {
        GxPlyWriter::Ascii, GxPlyWriter::BinaryLittleEndian, GxPlyWriter::BinaryBigEndian};
    GxPlyMesh mesh;
    mesh.positions = positions;
    mesh.triangles.assign(indices.begin(), indices.end());
    if (!GxPlyWriter::write(mesh, path, encodings[format]))
        return fail(error, GxErrorState::last().message);
    return 1;
}

// Each corner gets its own vertex: corner c copies the position of vertex indices[c] into slot c,
// and the indices become 0, 1, 2, and so on. Triangles {0,1,2} and {2,1,3} give 6 vertices and
// indices 0 to 5.
GxBenchMesh GxBenchMesh::soup() const {
    GxBenchMesh result;
    result.positions.resize(3 * indices.size());
    result.indices.resize(indices.size());
    for (std::size_t corner = 0; corner < indices.size(); ++corner) {
        std::copy_n(&positions[3 * static_cast<std::size_t>(indices[corner])], 3,
                    &result.positions[3 * corner]);
        result.indices[corner] = static_cast<int>(corner);
    }
    return result;
}

// Extends a default-constructed box by each vertex, so with no vertices the default box is
// returned.
GxBox3f GxBenchMesh::bounds() const {
    GxBox3f box;
    for (std::size_t v = 0; v < vertexCount(); ++v)
        box.extendBy(GxVec3f(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]));
    return box;
}

float GxBenchMesh::diagonal() const { return bounds().diagonal(); }

// A non-empty GXSIMP_BENCH_DATA overrides the compiled-in folder. A slash is added unless the
// folder already ends in one, so both "data" and "data/" give "data/dragon.ply".
std::string GxBenchMesh::dataPath(const std::string& relative) {
    const char* fromEnvironment = std::getenv("GXSIMP_BENCH_DATA");
    std::string dir = fromEnvironment && *fromEnvironment ? fromEnvironment : GXSIMP_BENCH_DATA_DIR;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + relative;
}
