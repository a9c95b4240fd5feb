#include "GxBenchMesh.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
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

// ---- PLY header ----------------------------------------------------------------------

enum class PlyType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64, Invalid };

PlyType plyTypeNamed(const std::string& name)
{
    static const struct { const char* name; PlyType type; } names[] = {
        {"char", PlyType::Int8},     {"int8", PlyType::Int8},      {"uchar", PlyType::UInt8},
        {"uint8", PlyType::UInt8},   {"short", PlyType::Int16},    {"int16", PlyType::Int16},
        {"ushort", PlyType::UInt16}, {"uint16", PlyType::UInt16},  {"int", PlyType::Int32},
        {"int32", PlyType::Int32},   {"uint", PlyType::UInt32},    {"uint32", PlyType::UInt32},
        {"float", PlyType::Float32}, {"float32", PlyType::Float32}, {"double", PlyType::Float64},
        {"float64", PlyType::Float64}};
    for (const auto& entry : names)
        if (name == entry.name)
            return entry.type;
    return PlyType::Invalid;
}

bool isIntegerType(PlyType t) { return t != PlyType::Float32 && t != PlyType::Float64; }

struct PlyProperty {
    std::string name;
    PlyType type = PlyType::Invalid; // the item type for a list
    bool isList = false;
    PlyType countType = PlyType::Invalid;
};

struct PlyElement {
    std::string name;
    std::size_t count = 0;
    std::vector<PlyProperty> properties;

    int propertyIndex(const char* wanted) const
    {
        for (std::size_t i = 0; i < properties.size(); ++i)
            if (properties[i].name == wanted)
                return static_cast<int>(i);
        return -1;
    }
};

struct PlyHeader {
    GxBenchMesh::PlyFormat format = GxBenchMesh::PlyAscii;
    std::vector<PlyElement> elements;
    std::size_t bodyOffset = 0;
};

// Parses the header lines up to "end_header"; on failure `why` says what was wrong.
bool parsePlyHeader(const char* data, std::size_t size, PlyHeader& header, std::string& why)
{
    std::size_t pos = 0;
    bool sawFormat = false;
    for (int lineNumber = 1;; ++lineNumber) {
        if (pos >= size) {
            why = "header has no end_header line";
            return false;
        }
        const char* lineStart = data + pos;
        const void* newline = std::memchr(lineStart, '\n', size - pos);
        const std::size_t lineLength =
            newline ? static_cast<const char*>(newline) - lineStart : size - pos;
        pos += lineLength + (newline ? 1 : 0);

        std::istringstream line(std::string(lineStart, lineLength));
        std::string keyword;
        line >> keyword;
        if (lineNumber == 1) {
            if (keyword != "ply") {
                why = "not a PLY file (no 'ply' magic line)";
                return false;
            }
            continue;
        }
        if (keyword.empty() || keyword == "comment" || keyword == "obj_info")
            continue;
        if (keyword == "end_header") {
            header.bodyOffset = pos;
            if (!sawFormat) {
                why = "header has no format line";
                return false;
            }
            return true;
        }
        if (keyword == "format") {
            std::string name;
            line >> name;
            if (name == "ascii")
                header.format = GxBenchMesh::PlyAscii;
            else if (name == "binary_little_endian")
                header.format = GxBenchMesh::PlyBinaryLittleEndian;
            else if (name == "binary_big_endian")
                header.format = GxBenchMesh::PlyBinaryBigEndian;
            else {
                why = "unknown format '" + name + "'";
                return false;
            }
            sawFormat = true;
        } else if (keyword == "element") {
            PlyElement element;
            long long count = -1;
            line >> element.name >> count;
            if (element.name.empty() || count < 0) {
                why = "bad element line " + std::to_string(lineNumber);
                return false;
            }
            element.count = static_cast<std::size_t>(count);
            header.elements.push_back(std::move(element));
        } else if (keyword == "property") {
            if (header.elements.empty()) {
                why = "property before any element on line " + std::to_string(lineNumber);
                return false;
            }
            PlyProperty property;
            std::string typeName;
            line >> typeName;
            if (typeName == "list") {
                std::string countName;
                line >> countName >> typeName;
                property.isList = true;
                property.countType = plyTypeNamed(countName);
                if (!isIntegerType(property.countType)) {
                    why = "bad list count type on line " + std::to_string(lineNumber);
                    return false;
                }
            }
            property.type = plyTypeNamed(typeName);
            line >> property.name;
            if (property.type == PlyType::Invalid || property.name.empty()) {
                why = "bad property line " + std::to_string(lineNumber);
                return false;
            }
            header.elements.back().properties.push_back(std::move(property));
        } else {
            why = "unknown header keyword '" + keyword + "' on line " + std::to_string(lineNumber);
            return false;
        }
    }
}

// ---- PLY body cursors ----------------------------------------------------------------
// Both cursors read one value of a given PLY type, as float (coordinates) or as integer
// (list counts and indices), or skip it. They return false at the end of the data or on
// a malformed value.

class AsciiCursor {
public:
    AsciiCursor(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    bool readFloat(PlyType, float& value)
    {
        if (!startToken())
            return false;
        const auto result = std::from_chars(m_p, m_end, value);
        return finishToken(result);
    }

    bool readInt(PlyType, long long& value)
    {
        if (!startToken())
            return false;
        const auto result = std::from_chars(m_p, m_end, value);
        return finishToken(result);
    }

    bool skip(PlyType)
    {
        if (!startToken())
            return false;
        while (m_p < m_end && !isSpace(*m_p))
            ++m_p;
        return true;
    }

private:
    bool startToken()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        if (m_p < m_end && *m_p == '+')
            ++m_p;
        return m_p < m_end;
    }

    bool finishToken(const std::from_chars_result& result)
    {
        if (result.ec != std::errc() || (result.ptr < m_end && !isSpace(*result.ptr)))
            return false;
        m_p = result.ptr;
        return true;
    }

    const char* m_p;
    const char* m_end;
};

template <class T, bool Swap>
T loadValue(const unsigned char* p)
{
    using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                 std::conditional_t<sizeof(T) == 2, std::uint16_t,
                 std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    Bits bits;
    std::memcpy(&bits, p, sizeof bits);
    if constexpr (Swap && sizeof(T) == 2)
        bits = __builtin_bswap16(bits);
    else if constexpr (Swap && sizeof(T) == 4)
        bits = __builtin_bswap32(bits);
    else if constexpr (Swap && sizeof(T) == 8)
        bits = __builtin_bswap64(bits);
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::size_t plyTypeSize(PlyType t)
{
    switch (t) {
    case PlyType::Int8: case PlyType::UInt8: return 1;
    case PlyType::Int16: case PlyType::UInt16: return 2;
    case PlyType::Int32: case PlyType::UInt32: case PlyType::Float32: return 4;
    case PlyType::Float64: return 8;
    default: return 0;
    }
}

template <bool Swap>
class BinaryCursor {
public:
    BinaryCursor(const char* begin, const char* end)
        : m_p(reinterpret_cast<const unsigned char*>(begin)),
          m_end(reinterpret_cast<const unsigned char*>(end)) {}

    bool readFloat(PlyType t, float& value)
    {
        double d;
        if (!read(t, d))
            return false;
        value = static_cast<float>(d);
        return true;
    }

    bool readInt(PlyType t, long long& value)
    {
        double d;
        if (!read(t, d))
            return false;
        value = static_cast<long long>(d);
        return static_cast<double>(value) == d;
    }

    bool skip(PlyType t)
    {
        const std::size_t n = plyTypeSize(t);
        if (static_cast<std::size_t>(m_end - m_p) < n)
            return false;
        m_p += n;
        return true;
    }

private:
    // Every PLY type converts to double exactly.
    bool read(PlyType t, double& value)
    {
        const std::size_t n = plyTypeSize(t);
        if (static_cast<std::size_t>(m_end - m_p) < n)
            return false;
        switch (t) {
        case PlyType::Int8: value = loadValue<std::int8_t, Swap>(m_p); break;
        case PlyType::UInt8: value = loadValue<std::uint8_t, Swap>(m_p); break;
        case PlyType::Int16: value = loadValue<std::int16_t, Swap>(m_p); break;
        case PlyType::UInt16: value = loadValue<std::uint16_t, Swap>(m_p); break;
        case PlyType::Int32: value = loadValue<std::int32_t, Swap>(m_p); break;
        case PlyType::UInt32: value = loadValue<std::uint32_t, Swap>(m_p); break;
        case PlyType::Float32: value = loadValue<float, Swap>(m_p); break;
        case PlyType::Float64: value = loadValue<double, Swap>(m_p); break;
        default: return false;
        }
        m_p += n;
        return true;
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
};

// ---- PLY body ------------------------------------------------------------------------

// Reserve no more than the data could hold, so a lying header cannot demand huge memory.
std::size_t plausibleCount(std::size_t count, std::size_t bodySize) { return std::min(count, bodySize); }

template <class Cursor>
bool skipList(Cursor& cursor, const PlyProperty& property)
{
    long long n;
    if (!cursor.readInt(property.countType, n) || n < 0)
        return false;
    for (long long i = 0; i < n; ++i)
        if (!cursor.skip(property.type))
            return false;
    return true;
}

template <class Cursor>
bool readVertices(Cursor& cursor, const PlyElement& element, std::size_t bodySize,
                  std::vector<float>& positions, std::string& why)
{
    const int axis[3] = {element.propertyIndex("x"), element.propertyIndex("y"), element.propertyIndex("z")};
    for (int a : axis) {
        if (a < 0 || element.properties[a].isList) {
            why = "vertex element has no scalar x, y and z properties";
            return false;
        }
    }
    positions.clear();
    positions.reserve(3 * plausibleCount(element.count, bodySize));
    const std::size_t propertyCount = element.properties.size();
    for (std::size_t row = 0; row < element.count; ++row) {
        float xyz[3] = {0, 0, 0};
        for (std::size_t k = 0; k < propertyCount; ++k) {
            const PlyProperty& property = element.properties[k];
            bool ok;
            if (property.isList)
                ok = skipList(cursor, property);
            else if (static_cast<int>(k) == axis[0])
                ok = cursor.readFloat(property.type, xyz[0]);
            else if (static_cast<int>(k) == axis[1])
                ok = cursor.readFloat(property.type, xyz[1]);
            else if (static_cast<int>(k) == axis[2])
                ok = cursor.readFloat(property.type, xyz[2]);
            else
                ok = cursor.skip(property.type);
            if (!ok) {
                why = "vertex " + std::to_string(row) + ": truncated or malformed data";
                return false;
            }
        }
        positions.insert(positions.end(), xyz, xyz + 3);
    }
    return true;
}

int faceListIndex(const PlyElement& element)
{
    int index = element.propertyIndex("vertex_indices");
    if (index < 0)
        index = element.propertyIndex("vertex_index");
    if (index >= 0 && element.properties[index].isList)
        return index;
    for (std::size_t k = 0; k < element.properties.size(); ++k)
        if (element.properties[k].isList)
            return static_cast<int>(k);
    return -1;
}

template <class Cursor>
bool readFaces(Cursor& cursor, const PlyElement& element, std::size_t bodySize,
               std::vector<int>& indices, std::string& why)
{
    const int listIndex = faceListIndex(element);
    if (listIndex < 0 || !isIntegerType(element.properties[listIndex].type)) {
        why = "face element has no integer list of vertex indices";
        return false;
    }
    indices.clear();
    indices.reserve(3 * plausibleCount(element.count, bodySize));
    const std::size_t propertyCount = element.properties.size();
    std::vector<int> corners;
    for (std::size_t row = 0; row < element.count; ++row) {
        for (std::size_t k = 0; k < propertyCount; ++k) {
            const PlyProperty& property = element.properties[k];
            bool ok = true;
            if (static_cast<int>(k) == listIndex) {
                long long n;
                ok = cursor.readInt(property.countType, n) && n >= 0;
                corners.clear();
                for (long long i = 0; ok && i < n; ++i) {
                    long long v = -1;
                    ok = cursor.readInt(property.type, v) && v >= 0 && v <= INT_MAX;
                    if (ok)
                        corners.push_back(static_cast<int>(v));
                }
                for (std::size_t i = 1; ok && i + 1 < corners.size(); ++i) {
                    indices.push_back(corners[0]);
                    indices.push_back(corners[i]);
                    indices.push_back(corners[i + 1]);
                }
            } else if (property.isList) {
                ok = skipList(cursor, property);
            } else {
                ok = cursor.skip(property.type);
            }
            if (!ok) {
                why = "face " + std::to_string(row) + ": truncated or malformed data";
                return false;
            }
        }
    }
    return true;
}

template <class Cursor>
bool skipElement(Cursor& cursor, const PlyElement& element, std::string& why)
{
    for (std::size_t row = 0; row < element.count; ++row) {
        for (const PlyProperty& property : element.properties) {
            if (!(property.isList ? skipList(cursor, property) : cursor.skip(property.type))) {
                why = element.name + " " + std::to_string(row) + ": truncated or malformed data";
                return false;
            }
        }
    }
    return true;
}

template <class Cursor>
bool readPlyBody(Cursor cursor, const PlyHeader& header, std::size_t bodySize, GxBenchMesh& mesh,
                 std::string& why)
{
    bool sawVertices = false;
    for (const PlyElement& element : header.elements) {
        bool ok;
        if (element.name == "vertex" && !sawVertices) {
            ok = readVertices(cursor, element, bodySize, mesh.positions, why);
            sawVertices = true;
        } else if (element.name == "face" && mesh.indices.empty()) {
            ok = readFaces(cursor, element, bodySize, mesh.indices, why);
        } else {
            ok = skipElement(cursor, element, why);
        }
        if (!ok)
            return false;
    }
    if (!sawVertices) {
        why = "no vertex element";
        return false;
    }
    return true;
}

bool hostIsLittleEndian()
{
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// First index that is not a vertex of the mesh, or -1.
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
    std::string bytes;
    if (!readFile(path, bytes, error))
        return 0;
    std::string why;
    if (!parsePly(bytes.data(), bytes.size(), &why))
        return fail(error, path + ": " + why);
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
    PlyHeader header;
    std::string why;
    if (!parsePlyHeader(data, size, header, why))
        return fail(error, why);
    const char* body = data + header.bodyOffset;
    const char* end = data + size;
    const std::size_t bodySize = size - header.bodyOffset;
    const bool swap = (header.format == PlyBinaryLittleEndian) != hostIsLittleEndian();
    bool ok;
    if (header.format == PlyAscii)
        ok = readPlyBody(AsciiCursor(body, end), header, bodySize, *this, why);
    else if (swap)
        ok = readPlyBody(BinaryCursor<true>(body, end), header, bodySize, *this, why);
    else
        ok = readPlyBody(BinaryCursor<false>(body, end), header, bodySize, *this, why);
    if (ok) {
        const long long bad = firstBadIndex(indices, vertexCount());
        if (bad >= 0) {
            why = "face refers to vertex " + std::to_string(bad) + " of " + std::to_string(vertexCount());
            ok = false;
        }
    }
    if (!ok) {
        clear();
        return fail(error, why);
    }
    return 1;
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
    static const char* formatNames[] = {"ascii", "binary_little_endian", "binary_big_endian"};
    std::string out = std::string("ply\nformat ") + formatNames[format] + " 1.0\n" +
                      "element vertex " + std::to_string(vertexCount()) + "\n" +
                      "property float x\nproperty float y\nproperty float z\n" +
                      "element face " + std::to_string(triangleCount()) + "\n" +
                      "property list uchar int vertex_indices\nend_header\n";
    if (format == PlyAscii) {
        char line[96];
        for (std::size_t v = 0; v < vertexCount(); ++v) {
            const float* p = &positions[3 * v];
            out.append(line, std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", p[0], p[1], p[2]));
        }
        for (std::size_t t = 0; t < triangleCount(); ++t) {
            const int* c = &indices[3 * t];
            out.append(line, std::snprintf(line, sizeof line, "3 %d %d %d\n", c[0], c[1], c[2]));
        }
    } else {
        const bool swap = (format == PlyBinaryLittleEndian) != hostIsLittleEndian();
        const auto append32 = [&out, swap](const void* value) {
            std::uint32_t bits;
            std::memcpy(&bits, value, 4);
            if (swap)
                bits = __builtin_bswap32(bits);
            out.append(reinterpret_cast<const char*>(&bits), 4);
        };
        out.reserve(out.size() + 12 * vertexCount() + 13 * triangleCount());
        for (float coordinate : positions)
            append32(&coordinate);
        for (std::size_t t = 0; t < triangleCount(); ++t) {
            out.push_back(3);
            for (int k = 0; k < 3; ++k)
                append32(&indices[3 * t + k]);
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return fail(error, path + ": cannot create");
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !written)
        return fail(error, path + ": write error");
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
