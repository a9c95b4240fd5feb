#include "GxBenchMesh.h"

#include "io/GxPlyReader.h"
#include "io/GxPlyWriter.h"
#include "toolkit/GxErrorState.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#ifndef GXSIMP_BENCH_DATA_DIR
#define GXSIMP_BENCH_DATA_DIR "bench/data"
#endif

namespace {

unsigned fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

long long firstBadIndex(const std::vector<int>& indices, std::size_t vertexCount)
{
    for (int index : indices)
        if (index < 0 || static_cast<std::size_t>(index) >= vertexCount)
            return index;
    return -1;
}

// ---- JavaScript / JSON arrays --------------------------------------------------------

bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Position of the '[' opening the value of property `key` ("key: [", "key = [",
// "\"key\": ["), or npos.
std::size_t findArrayOf(std::string_view text, std::string_view key)
{
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        if (at > 0 && isIdentifierChar(text[at - 1]))
            continue;
        std::size_t p = at + key.size();
        if (p < text.size() && (text[p] == '"' || text[p] == '\''))
            ++p;
        while (p < text.size() && isSpace(text[p]))
            ++p;
        if (p >= text.size() || (text[p] != ':' && text[p] != '='))
            continue;
        ++p;
        while (p < text.size() && isSpace(text[p]))
            ++p;
        if (p < text.size() && text[p] == '[')
            return p;
    }
    return std::string_view::npos;
}

// Parses "[n, n, ...]" or "[[n, n, ...], ...]" starting at text[at] == '['. Values go to
// `values` in order; for the nested form, rowLengths gets each inner array's length.
template <class T>
bool parseNumberArray(std::string_view text, std::size_t at, std::vector<T>& values,
                      std::vector<int>& rowLengths, std::string& why)
{
    const char* p = text.data() + at + 1;
    const char* end = text.data() + text.size();
    bool nested = false, flat = false, inRow = false, closed = false;
    std::size_t rowStart = 0;
    while (p < end && !closed) {
        const char c = *p;
        if (isSpace(c) || c == ',') {
            ++p;
        } else if (c == '[') {
            if (inRow) {
                why = "arrays nested more than two deep";
                return false;
            }
            inRow = nested = true;
            rowStart = values.size();
            ++p;
        } else if (c == ']') {
            ++p;
            if (inRow)
                rowLengths.push_back(static_cast<int>(values.size() - rowStart));
            else
                closed = true;
            inRow = false;
        } else {
            T value;
            const auto result = std::from_chars(p, end, value);
            if (result.ec != std::errc()) {
                why = "bad number near offset " + std::to_string(p - text.data());
                return false;
            }
            flat = flat || !inRow;
            values.push_back(value);
            p = result.ptr;
        }
    }
    if (!closed) {
        why = "unterminated array";
        return false;
    }
    if (nested && flat) {
        why = "array mixes numbers and arrays";
        return false;
    }
    return true;
}

bool isGzip(const std::string& path)
{
    unsigned char magic[2] = {0, 0};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool gzip = std::fread(magic, 1, 2, f) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    std::fclose(f);
    return gzip;
}

// Welds the corners of an STL triangle soup: corners with bitwise equal coordinates (after
// mapping -0 to +0) become one vertex, in order of first use.
class StlWelder {
public:
    explicit StlWelder(GxBenchMesh& mesh) : m_mesh(mesh) {}
    void reserve(std::size_t triangles)
    {
        m_ids.reserve(triangles / 2 + 1);
        m_mesh.indices.reserve(3 * triangles);
    }
    void addCorner(const float p[3])
    {
        Key key;
        for (int k = 0; k < 3; ++k) {
            const float v = p[k] == 0.0f ? 0.0f : p[k];
            std::memcpy(&key.bits[k], &v, sizeof v);
        }
        const auto found = m_ids.emplace(key, static_cast<int>(m_mesh.vertexCount()));
        if (found.second)
            m_mesh.positions.insert(m_mesh.positions.end(), {p[0], p[1], p[2]});
        m_mesh.indices.push_back(found.first->second);
    }

private:
    struct Key {
        std::uint32_t bits[3];
        bool operator==(const Key& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            std::uint64_t h = 1469598103934665603ull;
            for (std::uint32_t b : k.bits)
                h = (h ^ b) * 1099511628211ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    GxBenchMesh& m_mesh;
    std::unordered_map<Key, int, KeyHash> m_ids;
};

bool isBinaryStl(const char* data, std::size_t size)
{
    if (size < 84)
        return false;
    std::uint32_t count;
    std::memcpy(&count, data + 80, sizeof count);
    return 84 + 50 * static_cast<std::uint64_t>(count) == size;
}

// Reads the "vertex x y z" lines of an ASCII STL file; facets must have three vertices.
bool parseAsciiStl(const char* data, std::size_t size, GxBenchMesh& mesh, std::string& why)
{
    const std::string text(data, size);
    StlWelder welder(mesh);
    float corner[3];
    std::size_t at = 0;
    for (;;) {
        at = text.find("vertex", at);
        if (at == std::string::npos)
            break;
        const char* cursor = text.c_str() + at + 6;
        for (int k = 0; k < 3; ++k) {
            char* next = nullptr;
            corner[k] = std::strtof(cursor, &next);
            if (next == cursor) {
                why = "bad vertex line at byte " + std::to_string(at);
                return false;
            }
            cursor = next;
        }
        welder.addCorner(corner);
        at = static_cast<std::size_t>(cursor - text.c_str());
    }
    if (mesh.indices.size() % 3 != 0) {
        why = "a facet without three vertices";
        return false;
    }
    return true;
}

} // namespace

// ---- GxBenchMesh ---------------------------------------------------------------------

void GxBenchMesh::clear()
{
    positions.clear();
    indices.clear();
}

unsigned GxBenchMesh::readFile(const std::string& path, std::string& bytes, std::string* error)
{
    bytes.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return fail(error, path + ": cannot open");
    unsigned char magic[2] = {0, 0};
    const std::size_t magicLength = std::fread(magic, 1, 2, f);
    const bool gzip = magicLength == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    if (!gzip) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        if (size < 0) {
            std::fclose(f);
            return fail(error, path + ": cannot read");
        }
        bytes.resize(static_cast<std::size_t>(size));
        const std::size_t got = size ? std::fread(&bytes[0], 1, bytes.size(), f) : 0;
        std::fclose(f);
        if (got != bytes.size())
            return fail(error, path + ": read error");
        return 1;
    }
    // The gzip trailer ends with the uncompressed size modulo 2^32: a good first guess
    // (deflate cannot expand data more than about 1032 times).
    std::fseek(f, 0, SEEK_END);
    const long compressedSize = std::ftell(f);
    unsigned char trailer[4] = {0, 0, 0, 0};
    std::size_t sizeHint = 0;
    if (compressedSize >= 18 && std::fseek(f, -4, SEEK_END) == 0 && std::fread(trailer, 1, 4, f) == 4)
        sizeHint = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::size_t>(trailer[3]) << 24;
    std::fclose(f);
    sizeHint = std::min(sizeHint, static_cast<std::size_t>(compressedSize) * 1032);

    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz)
        return fail(error, path + ": cannot open");
    gzbuffer(gz, 1u << 18);
    std::size_t used = 0;
    // One byte more than the hint, so a right hint ends the reading without growing.
    bytes.resize(std::max<std::size_t>(1u << 16, sizeHint + 1));
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
        const int got = gzread(gz, &bytes[used], chunk);
        int code = Z_OK;
        const char* message = gzerror(gz, &code);
        if (got < 0 || (code != Z_OK && code != Z_STREAM_END)) {
            // zlib's message names the file and lives in gz.
            const std::string why = message && *message ? message : path + ": inflate error";
            gzclose(gz);
            bytes.clear();
            return fail(error, why);
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    gzclose(gz);
    bytes.resize(used);
    return 1;
}

unsigned GxBenchMesh::load(const std::string& path, std::string* error)
{
    const auto endsWith = [&path](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (endsWith(".js") || endsWith(".json"))
        return loadJsArrays(path, error);
    if (endsWith(".stl") || endsWith(".STL"))
        return loadStl(path, error);
    return loadPly(path, error);
}

unsigned GxBenchMesh::loadStl(const std::string& path, std::string* error)
{
    clear();
    std::string bytes;
    if (!readFile(path, bytes, error))
        return 0;
    std::string why;
    if (!parseStl(bytes.data(), bytes.size(), &why))
        return fail(error, path + ": " + why);
    return 1;
}

unsigned GxBenchMesh::parseStl(const char* data, std::size_t size, std::string* error)
{
    clear();
    if (isBinaryStl(data, size)) {
        std::uint32_t count;
        std::memcpy(&count, data + 80, sizeof count);
        StlWelder welder(*this);
        welder.reserve(count);
        float corner[3];
        for (std::uint32_t t = 0; t < count; ++t) {
            // 12 bytes of facet normal, three corners of 12 bytes, 2 bytes of attributes.
            const char* facet = data + 84 + 50 * static_cast<std::size_t>(t);
            for (int c = 0; c < 3; ++c) {
                std::memcpy(corner, facet + 12 + 12 * c, sizeof corner);
                welder.addCorner(corner);
            }
        }
        return 1;
    }
    std::string why = "neither binary STL (size does not match the facet count) nor ASCII STL";
    if (size >= 5 && std::memcmp(data, "solid", 5) == 0 && parseAsciiStl(data, size, *this, why))
        return 1;
    clear();
    return fail(error, why);
}

unsigned GxBenchMesh::loadPly(const std::string& path, std::string* error)
{
    clear();
    if (!isGzip(path)) {
        // The reader maps a plain file instead of copying it.
        GxPlyMesh mesh;
        if (!GxPlyReader::read(path, mesh))
            return fail(error, path + ": " + GxErrorState::last().message);
        takePly(mesh);
        return 1;
    }
    std::string bytes;
    if (!readFile(path, bytes, error))
        return 0;
    GxPlyMesh mesh;
    if (!GxPlyReader::parse(bytes.data(), bytes.size(), mesh))
        return fail(error, path + ": " + GxErrorState::last().message);
    std::string().swap(bytes); // the inflated file goes before the indices are copied
    takePly(mesh);
    return 1;
}

unsigned GxBenchMesh::loadJsArrays(const std::string& path, std::string* error)
{
    clear();
    std::string bytes;
    if (!readFile(path, bytes, error))
        return 0;
    std::string why;
    if (!parseJsArrays(bytes.data(), bytes.size(), &why))
        return fail(error, path + ": " + why);
    return 1;
}

unsigned GxBenchMesh::parsePly(const char* data, std::size_t size, std::string* error)
{
    clear();
    GxPlyMesh mesh;
    if (!GxPlyReader::parse(data, size, mesh))
        return fail(error, GxErrorState::last().message);
    takePly(mesh);
    return 1;
}

void GxBenchMesh::takePly(GxPlyMesh& mesh)
{
    positions = std::move(mesh.positions);
    indices.assign(mesh.triangles.begin(), mesh.triangles.end());
}

unsigned GxBenchMesh::parseJsArrays(const char* text, std::size_t size, std::string* error)
{
    clear();
    const std::string_view view(text, size);
    const std::size_t positionsAt = findArrayOf(view, "positions");
    const std::size_t cellsAt = findArrayOf(view, "cells");
    if (positionsAt == std::string_view::npos || cellsAt == std::string_view::npos)
        return fail(error, "no 'positions' and 'cells' arrays");

    std::string why;
    std::vector<int> positionRows, cellRows, cells;
    bool ok = parseNumberArray(view, positionsAt, positions, positionRows, why) &&
              parseNumberArray(view, cellsAt, cells, cellRows, why);
    if (ok && (positions.size() % 3 != 0 ||
               std::any_of(positionRows.begin(), positionRows.end(), [](int n) { return n != 3; }))) {
        why = "positions are not triples";
        ok = false;
    }
    if (ok && cellRows.empty() && cells.size() % 3 != 0) {
        why = "flat cells are not triangles";
        ok = false;
    }
    if (ok && cellRows.empty()) {
        indices = std::move(cells);
    } else if (ok) {
        indices.reserve(cells.size());
        std::size_t start = 0;
        for (int n : cellRows) {
            for (int i = 1; i + 1 < n; ++i) {
                indices.push_back(cells[start]);
                indices.push_back(cells[start + i]);
                indices.push_back(cells[start + i + 1]);
            }
            start += static_cast<std::size_t>(n);
        }
    }
    if (ok) {
        const long long bad = firstBadIndex(indices, vertexCount());
        if (bad >= 0) {
            why = "cell refers to vertex " + std::to_string(bad) + " of " + std::to_string(vertexCount());
            ok = false;
        }
    }
    if (!ok) {
        clear();
        return fail(error, why);
    }
    return 1;
}

unsigned GxBenchMesh::savePly(const std::string& path, PlyFormat format, std::string* error) const
{
    static const GxPlyWriter::Encoding encodings[] = {GxPlyWriter::Ascii, GxPlyWriter::BinaryLittleEndian,
                                                      GxPlyWriter::BinaryBigEndian};
    GxPlyMesh mesh;
    mesh.positions = positions;
    mesh.triangles.assign(indices.begin(), indices.end());
    if (!GxPlyWriter::write(mesh, path, encodings[format]))
        return fail(error, GxErrorState::last().message);
    return 1;
}

GxBenchMesh GxBenchMesh::soup() const
{
    GxBenchMesh result;
    result.positions.resize(3 * indices.size());
    result.indices.resize(indices.size());
    for (std::size_t corner = 0; corner < indices.size(); ++corner) {
        std::copy_n(&positions[3 * static_cast<std::size_t>(indices[corner])], 3, &result.positions[3 * corner]);
        result.indices[corner] = static_cast<int>(corner);
    }
    return result;
}

GxBox3f GxBenchMesh::bounds() const
{
    GxBox3f box;
    for (std::size_t v = 0; v < vertexCount(); ++v)
        box.extendBy(GxVec3f(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]));
    return box;
}

float GxBenchMesh::diagonal() const { return bounds().diagonal(); }

std::string GxBenchMesh::dataPath(const std::string& relative)
{
    const char* fromEnvironment = std::getenv("GXSIMP_BENCH_DATA");
    std::string dir = fromEnvironment && *fromEnvironment ? fromEnvironment : GXSIMP_BENCH_DATA_DIR;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + relative;
}
