/*
 * Reads a PLY file, in text or in binary of either byte order, into a GxPlyMesh. read() maps the
 * file into memory, or reads it into a buffer when it cannot be mapped, and hands the bytes to
 * parse(). parse() clears the mesh and runs parseBody() under a catch for allocation failure.
 * parseBody() parses the header, checks the declared counts against the body size, and then runs
 * readBody() with a cursor type chosen by the encoding. readBody() walks the elements in header
 * order: the first vertex element fills the arrays, the first face element after it becomes fan
 * triangles, and every other element is skipped. Every failure goes through GxErrorState::fail
 * (code 1, or 20 for memory), and the mesh is left empty after any failure.
 */
#include "io/GxPlyReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "io/GxIoText.h"
#include "toolkit/GxErrorState.h"

namespace {

// The class name given with every failure report from this file.
constexpr const char* kClass = "GxPlyReader";

enum class Encoding { Ascii, LittleEndian, BigEndian };
// Invalid stands for a type name the table does not know; sizeOf gives 0 for it.
enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64, Invalid };

// The value a table of (name, value) pairs gives `name`, or `otherwise`.
template <class T, std::size_t N>
T valueNamed(const std::pair<const char*, T> (&table)[N], std::string_view name, T otherwise) {
    // A linear scan in which the first matching entry wins; the tables hold a few dozen entries at
    // most.
    for (const auto& entry : table)
        if (name == entry.first) return entry.second;
    return otherwise;
}

Type typeNamed(std::string_view name) {
    // Both the classic names (uchar, float) and the sized names (uint8, float32) map to the same
    // type.
    static const std::pair<const char*, Type> names[] = {
        {"char", Type::Int8},      {"int8", Type::Int8},       {"uchar", Type::UInt8},
        {"uint8", Type::UInt8},    {"short", Type::Int16},     {"int16", Type::Int16},
        {"ushort", Type::UInt16},  {"uint16", Type::UInt16},   {"int", Type::Int32},
        {"int32", Type::Int32},    {"uint", Type::UInt32},     {"uint32", Type::UInt32},
        {"float", Type::Float32},  {"float32", Type::Float32}, {"double", Type::Float64},
        {"float64", Type::Float64}};
    return valueNamed(names, name, Type::Invalid);
}

// The byte width of one value in a binary body.
std::size_t sizeOf(Type t) {
    switch (t) {
        case Type::Int8:
        case Type::UInt8:
            return 1;
        case Type::Int16:
        case Type::UInt16:
            return 2;
        case Type::Int32:
        case Type::UInt32:
        case Type::Float32:
            return 4;
        case Type::Float64:
            return 8;
        default:
            return 0;
    }
}

// List length types must pass this test; parseProperty refuses a list whose count type is a float
// or unknown.
bool isInteger(Type t) { return t != Type::Float32 && t != Type::Float64 && t != Type::Invalid; }

// The value an integer colour channel has at full intensity.
double fullScale(Type t) {
    // Integer colour channels are divided by this value, so uchar 255 becomes 1.0. A float channel
    // gets 1 and is taken as already being in 0..1.
    switch (t) {
        case Type::Int8:
            return 127.0;
        case Type::UInt8:
            return 255.0;
        case Type::Int16:
            return 32767.0;
        case Type::UInt16:
            return 65535.0;
        case Type::Int32:
            return 2147483647.0;
        case Type::UInt32:
            return 4294967295.0;
        default:
            return 1.0;
    }
}

// What a vertex property means to the mesh.
enum class Role { None, X, Y, Z, NX, NY, NZ, Red, Green, Blue, Alpha, U, V };

Role roleNamed(std::string_view n) {
    // Several spellings map to one role. If a file declares two of them (red and diffuse_red),
    // both write the same slot, and the later one in property order wins.
    static const std::pair<const char*, Role> names[] = {{"x", Role::X},
                                                         {"y", Role::Y},
                                                         {"z", Role::Z},
                                                         {"nx", Role::NX},
                                                         {"ny", Role::NY},
                                                         {"nz", Role::NZ},
                                                         {"normal_x", Role::NX},
                                                         {"normal_y", Role::NY},
                                                         {"normal_z", Role::NZ},
                                                         {"red", Role::Red},
                                                         {"green", Role::Green},
                                                         {"blue", Role::Blue},
                                                         {"alpha", Role::Alpha},
                                                         {"r", Role::Red},
                                                         {"g", Role::Green},
                                                         {"b", Role::Blue},
                                                         {"a", Role::Alpha},
                                                         {"diffuse_red", Role::Red},
                                                         {"diffuse_green", Role::Green},
                                                         {"diffuse_blue", Role::Blue},
                                                         {"u", Role::U},
                                                         {"v", Role::V},
                                                         {"s", Role::U},
                                                         {"t", Role::V},
                                                         {"texture_u", Role::U},
                                                         {"texture_v", Role::V},
                                                         {"texture_s", Role::U},
                                                         {"texture_t", Role::V}};
    return valueNamed(names, n, Role::None);
}

// For a scalar, `type` is its type and `countType` stays Invalid; for a list, `countType` is the
// type of the length written before the items.
struct Property {
    std::string name;
    Type type = Type::Invalid;  // the item type of a list
    bool isList = false;
    Type countType = Type::Invalid;
};

struct Element {
    std::string name;
    // The row count from the element line; properties are kept in header order, which is also
    // their order within each body row.
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

struct Header {
    Encoding encoding = Encoding::Ascii;
    std::vector<Element> elements;
    // The byte just past the newline that ends the end_header line.
    std::size_t bodyOffset = 0;
};

// Lines are counted from 1, including the 'ply' line and the comment lines.
std::string lineText(int line) { return "header line " + std::to_string(line); }

// Splits a header line into words.
std::vector<std::string_view> wordsOf(std::string_view line) {
    // Splits on spaces, tabs and carriage returns, so header lines ending in CRLF read like lines
    // ending in LF, and runs of separators give no empty words.
    std::vector<std::string_view> words;
    std::size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
        const std::size_t start = p;
        while (p < line.size() && line[p] != ' ' && line[p] != '\t' && line[p] != '\r') ++p;
        if (p > start) words.push_back(line.substr(start, p - start));
    }
    return words;
}

bool parseCount(std::string_view word, std::uint64_t& count) {
    // Takes decimal digits only and must use up the whole word, so "-1", "12a" and values beyond
    // 64 bits are refused.
    const auto result = std::from_chars(word.data(), word.data() + word.size(), count);
    return result.ec == std::errc() && result.ptr == word.data() + word.size();
}

// Handles "property TYPE NAME" (three words) and "property list COUNT ITEM NAME" (five words),
// attaching the property to the element declared last; any other word count is refused.
unsigned parseProperty(const std::vector<std::string_view>& w, int line, Header& header) {
    if (header.elements.empty())
        return GxErrorState::fail(kClass, "read",
                                  "property before any element on " + lineText(line), 1);
    Property p;
    if (w.size() == 5 && w[1] == "list") {
        p.isList = true;
        p.countType = typeNamed(w[2]);
        p.type = typeNamed(w[3]);
        p.name = std::string(w[4]);
        if (!isInteger(p.countType) || p.type == Type::Invalid)
            return GxErrorState::fail(kClass, "read", "bad list property on " + lineText(line), 1);
    } else if (w.size() == 3) {
        p.type = typeNamed(w[1]);
        p.name = std::string(w[2]);
        if (p.type == Type::Invalid)
            return GxErrorState::fail(
                kClass, "read",
                "unknown property type '" + std::string(w[1]) + "' on " + lineText(line), 1);
    } else {
        return GxErrorState::fail(kClass, "read", "bad property on " + lineText(line), 1);
    }
    header.elements.back().properties.push_back(std::move(p));
    // Returns 1 on success; the caller treats zero as failure.
    return 1;
}

// Parses the header up to the line "end_header"; the body starts on the next byte.
unsigned parseHeader(const char* data, std::size_t size, Header& header) {
    // Walks the header one newline-terminated line at a time, using memchr to find each line's
    // end.
    std::size_t pos = 0;
    bool sawFormat = false;
    for (int line = 1;; ++line) {
        if (pos >= size)
            return GxErrorState::fail(
                kClass, "read",
                line == 1 ? std::string("the file is empty") : "the header has no end_header line",
                1);
        const char* start = data + pos;
        const void* newline = std::memchr(start, '\n', size - pos);
        const std::size_t length =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start)
                    : size - pos;
        // Steps past the newline. A last line without a newline takes the rest of the data.
        pos += length + (newline ? 1 : 0);
        const std::vector<std::string_view> w = wordsOf(std::string_view(start, length));
        if (line == 1) {
            // The first line must be exactly the single word ply; a trailing carriage return is
            // tolerated through wordsOf.
            if (w.size() != 1 || w[0] != "ply")
                return GxErrorState::fail(
                    kClass, "read", "not a PLY file (it does not start with the line 'ply')", 1);
            continue;
        }
        // Blank, comment and obj_info lines are skipped wherever they appear, even before the
        // format line.
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "end_header") {
            if (!sawFormat)
                return GxErrorState::fail(kClass, "read", "the header has no format line", 1);
            // If end_header is the last line and has no newline, pos equals size and the body is
            // empty.
            header.bodyOffset = pos;
            return 1;
        }
        // A later format line overrides an earlier one; only its presence is tracked.
        if (w[0] == "format") {
            if (w.size() < 2)
                return GxErrorState::fail(kClass, "read", "bad format on " + lineText(line), 1);
            if (w[1] == "ascii")
                header.encoding = Encoding::Ascii;
            else if (w[1] == "binary_little_endian")
                header.encoding = Encoding::LittleEndian;
            else if (w[1] == "binary_big_endian")
                header.encoding = Encoding::BigEndian;
            else
                return GxErrorState::fail(kClass, "read",
                                          "unknown format '" + std::string(w[1]) + "'", 1);
            sawFormat = true;
        } else if (w[0] == "element") {
            Element e;
            if (w.size() != 3 || !parseCount(w[2], e.count))
                return GxErrorState::fail(kClass, "read", "bad element on " + lineText(line), 1);
            e.name = std::string(w[1]);
            // Duplicate element names are kept here; readBody decides which element of a name is
            // used.
            header.elements.push_back(std::move(e));
        } else if (w[0] == "property") {
            if (!parseProperty(w, line, header)) return 0;
        }
        // Other lines are read past: some writers put free text into the header.
    }
}

// The fewest bytes one row of `e` takes: its size in a binary body (lists empty), or a
// character and a separator per value in a text body.
std::uint64_t minimumRowBytes(const Element& e, Encoding encoding) {
    // For example, a binary row of float x, y, z plus a list of uchar count and int items takes
    // 4*3+1 = 13 bytes, and the same row in text takes 2*4 = 8 bytes.
    std::uint64_t bytes = 0;
    for (const Property& p : e.properties)
        bytes += encoding == Encoding::Ascii ? 2 : sizeOf(p.isList ? p.countType : p.type);
    return bytes;
}

std::string plural(std::uint64_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Refuses counts the body cannot hold, before anything is allocated for them.
unsigned checkCounts(const Header& header, std::size_t bodySize) {
    // A text body may end without its last separator.
    const std::uint64_t available = bodySize + (header.encoding == Encoding::Ascii ? 1 : 0);
    // Example: a binary body of 100 bytes with a vertex row of 12 bytes allows 8 vertices (96
    // bytes); the remaining 4 bytes then allow no face of 13 bytes.
    std::uint64_t needed = 0;
    for (const Element& e : header.elements) {
        const std::uint64_t row = minimumRowBytes(e, header.encoding);
        // An element without properties costs no bytes, so its count is not checked.
        if (row == 0) continue;
        // min(needed, available) keeps the subtraction from wrapping, and dividing instead of
        // multiplying keeps count*row from overflowing.
        if (e.count > (available - std::min(needed, available)) / row)
            return GxErrorState::fail(kClass, "read",
                                      "the header declares " +
                                          plural(e.count, "'" + e.name + "' element") +
                                          ", more than the " + plural(bodySize, "byte") +
                                          " after it can hold (truncated or corrupt file)",
                                      1);
        // This stays within `available` because the test above held.
        needed += e.count * row;
    }
    // Every element named vertex is held to this limit, so that any vertex index fits the unsigned
    // triangle array.
    for (const Element& e : header.elements)
        if (e.name == "vertex" && e.count > std::numeric_limits<unsigned>::max())
            return GxErrorState::fail(
                kClass, "read",
                "the header declares " + plural(e.count, "vertex") + ", more than can be indexed",
                1);
    return 1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads the values of a text body, one token at a time.
class AsciiCursor {
public:
    AsciiCursor(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    // Integer types first try the fast whole-number path. Anything else, or an integer written as
    // "3.0", goes through from_chars for a double.
    bool read(Type t, double& value) {
        if (!startToken()) return false;
        long long whole;
        if (isInteger(t) && readWhole(whole)) {  // "3.0" takes the general path
            value = static_cast<double>(whole);
            return true;
        }
        const auto result = std::from_chars(m_p, m_end, value);
        // Out of range still sets result.ptr past the number. strtod is used on a copy because the
        // mapped data is not null-terminated, and it gives an infinity or zero with the right
        // sign.
        if (result.ec == std::errc::result_out_of_range) {
            value = std::strtod(std::string(m_p, result.ptr).c_str(),
                                nullptr);  // over- or underflow: inf or 0
        } else if (result.ec != std::errc()) {
            return false;
        }
        // A token must end at whitespace or at the end of the data, so "1.5x" is refused.
        if (result.ptr < m_end && !isSpace(*result.ptr)) return false;
        m_p = result.ptr;
        return true;
    }

    // A whole number, however the file writes it ("3" or "3.0").
    bool readInteger(Type t, long long& value) {
        // readWhole leaves the cursor in place when it fails, so read() starts again at the same
        // token.
        if (!startToken()) return false;
        if (readWhole(value)) return true;
        double d;
        // The value must be whole and smaller than 9e18 in size, so the cast below stays within
        // long long.
        if (!read(t, d) || d != std::floor(d) || !(std::fabs(d) < 9e18)) return false;
        value = static_cast<long long>(d);
        return true;
    }

    // Steps over one token without checking its content against the type.
    bool skip(Type) {
        if (!startToken()) return false;
        while (m_p < m_end && !isSpace(*m_p)) ++m_p;
        return true;
    }

    // Whether `n` more values can still follow (each takes a character at least).
    bool canHold(std::uint64_t n, Type) const {
        // A lower bound, since each value takes at least one byte. It lets a list length larger
        // than the remaining bytes fail before the loop over its items.
        return n <= static_cast<std::uint64_t>(m_end - m_p);
    }

private:
    // A whole number of at most 18 digits, the common case of indices and counts.
    bool readWhole(long long& value) {
        // Eighteen digits keep n below 10^18, well inside long long. A 19-digit token stops on a
        // digit, fails the whitespace test, and falls back to the general path.
        const char* p = m_p;
        const bool negative = p < m_end && *p == '-';
        if (negative) ++p;
        const char* digits = p;
        long long n = 0;
        while (p < m_end && p - digits < 18 && *p >= '0' && *p <= '9') n = 10 * n + (*p++ - '0');
        // A token of no digits, such as "-" or "abc", also fails here and leaves m_p unchanged.
        if (p == digits || (p < m_end && !isSpace(*p))) return false;
        value = negative ? -n : n;
        m_p = p;
        return true;
    }

    bool startToken() {
        while (m_p < m_end && isSpace(*m_p)) ++m_p;
        // from_chars does not accept a leading '+', so one is stepped over here.
        if (m_p < m_end && *m_p == '+') ++m_p;
        return m_p < m_end;
    }

    const char* m_p;
    const char* m_end;
};

// Copies the bytes through an unsigned integer of the same width, which avoids unaligned reads and
// type punning; single bytes are never swapped.
template <class T, bool Swap>
T load(const unsigned char* p) {
    using Bits = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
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

// Reads the values of a binary body; `Swap` when its byte order is not the machine's.
template <bool Swap>
class BinaryCursor {
public:
    BinaryCursor(const char* begin, const char* end)
        : m_p(reinterpret_cast<const unsigned char*>(begin)),
          m_end(reinterpret_cast<const unsigned char*>(end)) {}

    // Every value of 32 bits or fewer, and every float and double, converts to double exactly. The
    // cursor moves only when enough bytes remain.
    bool read(Type t, double& value) {
        const std::size_t n = sizeOf(t);
        if (static_cast<std::size_t>(m_end - m_p) < n) return false;
        switch (t) {
            case Type::Int8:
                value = load<std::int8_t, Swap>(m_p);
                break;
            case Type::UInt8:
                value = load<std::uint8_t, Swap>(m_p);
                break;
            case Type::Int16:
                value = load<std::int16_t, Swap>(m_p);
                break;
            case Type::UInt16:
                value = load<std::uint16_t, Swap>(m_p);
                break;
            case Type::Int32:
                value = load<std::int32_t, Swap>(m_p);
                break;
            case Type::UInt32:
                value = load<std::uint32_t, Swap>(m_p);
                break;
            case Type::Float32:
                value = load<float, Swap>(m_p);
                break;
            case Type::Float64:
                value = load<double, Swap>(m_p);
                break;
            default:
                return false;
        }
        m_p += n;
        return true;
    }

    // Integer types (32 bits at most) pass through double exactly; a float counts when it
    // holds a whole number.
    bool readInteger(Type t, long long& value) {
        // NaN fails the whole-number test and an infinity fails the size test, so neither becomes
        // an index or a length.
        double d;
        if (!read(t, d) || d != std::floor(d) || !(std::fabs(d) < 9e18)) return false;
        value = static_cast<long long>(d);
        return true;
    }

    bool skip(Type t) {
        const std::size_t n = sizeOf(t);
        if (static_cast<std::size_t>(m_end - m_p) < n) return false;
        m_p += n;
        return true;
    }

    bool canHold(std::uint64_t n, Type t) const {
        // parseProperty refuses Invalid item types, so the divisor is at least 1.
        return n <= static_cast<std::uint64_t>(m_end - m_p) / sizeOf(t);
    }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
};

// A list's length: a whole, non-negative number the rest of the body can hold.
template <class Cursor>
bool readListLength(Cursor& cursor, const Property& p, std::uint64_t& n) {
    long long value;
    // A negative, fractional or over-32-bit length is refused. canHold then rejects a length the
    // rest of the body cannot hold before any item is read.
    if (!cursor.readInteger(p.countType, value) || value < 0 || value > 4294967295LL) return false;
    n = static_cast<std::uint64_t>(value);
    return cursor.canHold(n, p.type);
}

template <class Cursor>
bool skipProperty(Cursor& cursor, const Property& p) {
    // Lists are skipped item by item, because their byte length is known only from their length
    // field.
    if (!p.isList) return cursor.skip(p.type);
    std::uint64_t n;
    if (!readListLength(cursor, p, n)) return false;
    for (std::uint64_t i = 0; i < n; ++i)
        if (!cursor.skip(p.type)) return false;
    return true;
}

std::string rowFailure(const Element& e, std::uint64_t row, const char* what) {
    // `row` is the zero-based row index within the element.
    return "'" + e.name + "' element " + std::to_string(row) + ": " + what;
}

// Where each vertex property goes: an array and a slot in its per-vertex group.
struct Target {
    // A null base means the property is read past. The stride is the number of floats per vertex
    // and the slot is the offset within them; ny, for example, goes to normals with stride 3 and
    // slot 1.
    float* base = nullptr;
    unsigned stride = 0, slot = 0;
    double scale = 1.0;  // integer colours are divided by their full-scale value
};

template <class Cursor>
unsigned readVertices(Cursor& cursor, const Element& e, GxPlyMesh& mesh) {
    std::vector<Role> roles;
    // Indexed by Role, whose 13 values run in the order X..Z, NX..NZ, Red..Alpha, U..V; the range
    // tests below rely on that order.
    bool has[13] = {};
    for (const Property& p : e.properties) {
        // A list property gets no role even when it has a name such as x.
        roles.push_back(p.isList ? Role::None : roleNamed(p.name));
        has[static_cast<int>(roles.back())] = true;
    }
    if (!has[int(Role::X)] || !has[int(Role::Y)] || !has[int(Role::Z)])
        return GxErrorState::fail(kClass, "read", "the vertex element has no x, y and z properties",
                                  1);
    const std::size_t n = static_cast<std::size_t>(e.count);
    // Any one component is enough to create the array; missing components stay zero.
    const bool normals = has[int(Role::NX)] || has[int(Role::NY)] || has[int(Role::NZ)];
    const bool colours = has[int(Role::Red)] || has[int(Role::Green)] || has[int(Role::Blue)];
    const bool texCoords = has[int(Role::U)] || has[int(Role::V)];
    mesh.positions.assign(3 * n, 0.0f);
    if (normals) mesh.normals.assign(3 * n, 0.0f);
    // Every missing colour channel, not only alpha, stays at full, so a file with only red gives
    // green and blue of 1.
    if (colours) mesh.colours.assign(4 * n, 1.0f);  // a missing channel (alpha) is full
    if (texCoords) mesh.texCoords.assign(2 * n, 0.0f);
    std::vector<Target> targets(roles.size());
    for (std::size_t i = 0; i < roles.size(); ++i) {
        Target& t = targets[i];
        const int r = static_cast<int>(roles[i]);
        if (roles[i] == Role::None) continue;
        // The role's distance from the first role of its group gives the slot, for example Z - X =
        // 2.
        if (r <= int(Role::Z))
            t = {mesh.positions.data(), 3, unsigned(r - int(Role::X))};
        else if (r <= int(Role::NZ))
            t = {mesh.normals.data(), 3, unsigned(r - int(Role::NX))};
        else if (r <= int(Role::Alpha)) {
            if (!colours) continue;  // an alpha alone is no colour
            // A uchar channel of 128, for example, becomes 128/255, about 0.502.
            t = {mesh.colours.data(), 4, unsigned(r - int(Role::Red)),
                 1.0 / fullScale(e.properties[i].type)};
        } else
            t = {mesh.texCoords.data(), 2, unsigned(r - int(Role::U))};
    }
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const Target& t = targets[i];
            const Property& p = e.properties[i];
            double value;
            // Lists, properties with no role and a lone alpha are read past, so that the cursor
            // stays aligned with the row.
            if (!t.base) {
                if (!skipProperty(cursor, p))
                    return GxErrorState::fail(kClass, "read",
                                              rowFailure(e, row, "truncated or malformed data"), 1);
            } else if (cursor.read(p.type, value)) {
                t.base[row * t.stride + t.slot] = static_cast<float>(value * t.scale);
            } else {
                return GxErrorState::fail(kClass, "read",
                                          rowFailure(e, row, "truncated or malformed data"), 1);
            }
        }
    }
    return 1;
}

// The list holding a face's corners.
int cornerListOf(const Element& e) {
    int first = -1;
    for (std::size_t i = 0; i < e.properties.size(); ++i) {
        const Property& p = e.properties[i];
        if (!p.isList) continue;
        if (p.name == "vertex_indices" || p.name == "vertex_index") return static_cast<int>(i);
        if (first < 0) first = static_cast<int>(i);
    }
    return first;
}

template <class Cursor>
unsigned readFaces(Cursor& cursor, const Element& e, std::size_t bodySize, GxPlyMesh& mesh) {
    const int list = cornerListOf(e);
    if (list < 0)
        return GxErrorState::fail(kClass, "read", "the face element has no list of vertex indices",
                                  1);
    const Property& corners = e.properties[static_cast<std::size_t>(list)];
    // Most faces are triangles; the reservation stays within what the body can hold.
    const std::size_t rowBytes =
        std::max<std::size_t>(1, sizeOf(corners.countType) + 3 * sizeOf(corners.type));
    // A face count larger than the body can hold cannot reserve more than one triangle per
    // rowBytes of body.
    mesh.triangles.reserve(
        3 * std::min<std::size_t>(static_cast<std::size_t>(e.count), bodySize / rowBytes + 1));
    // This is the count of the vertex element already read, which readBody guarantees comes before
    // the faces.
    const std::uint64_t vertexCount = mesh.vertexCount();
    std::vector<unsigned> face;
    for (std::uint64_t row = 0; row < e.count; ++row) {
        for (std::size_t i = 0; i < e.properties.size(); ++i) {
            const Property& p = e.properties[i];
            if (static_cast<int>(i) != list) {
                if (!skipProperty(cursor, p))
                    return GxErrorState::fail(kClass, "read",
                                              rowFailure(e, row, "truncated or malformed data"), 1);
                continue;
            }
            std::uint64_t n;
            if (!readListLength(cursor, p, n))
                return GxErrorState::fail(kClass, "read",
                                          rowFailure(e, row, "truncated or malformed data"), 1);
            face.clear();
            for (std::uint64_t k = 0; k < n; ++k) {
                long long index;
                if (!cursor.readInteger(p.type, index))
                    return GxErrorState::fail(kClass, "read",
                                              rowFailure(e, row, "truncated or malformed data"), 1);
                // An index must name a vertex of the array just filled.
                if (index < 0 || static_cast<std::uint64_t>(index) >= vertexCount)
                    return GxErrorState::fail(kClass, "read",
                                              rowFailure(e, row, "refers to vertex ") +
                                                  std::to_string(index) + " of " +
                                                  std::to_string(vertexCount),
                                              1);
                face.push_back(static_cast<unsigned>(index));
            }
            // Points and lines are counted and give no triangles; an empty face gives neither a
            // triangle nor a count.
            if (n == 1 || n == 2) ++mesh.pointAndLineFaces;
            // A fan from the first corner: a quad a, b, c, d becomes (a, b, c) and (a, c, d).
            // Repeated corners are kept as written.
            for (std::size_t k = 1; k + 1 < face.size(); ++k)
                mesh.triangles.insert(mesh.triangles.end(), {face[0], face[k], face[k + 1]});
        }
    }
    return 1;
}

template <class Cursor>
unsigned readBody(Cursor cursor, const Header& header, std::size_t bodySize, GxPlyMesh& mesh) {
    bool sawVertices = false, sawFaces = false;
    for (const Element& e : header.elements) {
        if (e.name == "vertex" && !sawVertices) {
            if (!readVertices(cursor, e, mesh)) return 0;
            sawVertices = true;
        } else if (e.name == "face" && sawVertices && !sawFaces) {
            if (!readFaces(cursor, e, bodySize, mesh)) return 0;
            sawFaces = true;
        } else if (e.name == "face" && !sawVertices) {
            return GxErrorState::fail(kClass, "read",
                                      "the face element comes before the vertex element", 1);
        } else if (!e.properties.empty()) {
            for (std::uint64_t row = 0; row < e.count; ++row)
                for (const Property& p : e.properties)
                    if (!skipProperty(cursor, p))
                        return GxErrorState::fail(
                            kClass, "read", rowFailure(e, row, "truncated or malformed data"), 1);
        }
    }
    // A file without a face element is accepted and gives vertices without triangles.
    if (!sawVertices)
        return GxErrorState::fail(kClass, "read", "the file has no vertex element", 1);
    return 1;
}

// bodyOffset never exceeds size, so bodySize cannot wrap.
unsigned parseBody(const char* data, std::size_t size, GxPlyMesh& mesh) {
    Header header;
    if (!parseHeader(data, size, header)) return 0;
    const std::size_t bodySize = size - header.bodyOffset;
    if (!checkCounts(header, bodySize)) return 0;
    const char* body = data + header.bodyOffset;
    const char* end = data + size;
    if (header.encoding == Encoding::Ascii)
        return readBody(AsciiCursor(body, end), header, bodySize, mesh);
    // The swapping cursor is chosen only when the file's byte order differs from the machine's.
    if ((header.encoding == Encoding::LittleEndian) == gxHostIsLittleEndian())
        return readBody(BinaryCursor<false>(body, end), header, bodySize, mesh);
    return readBody(BinaryCursor<true>(body, end), header, bodySize, mesh);
}

}  // namespace

unsigned GxPlyReader::parse(const char* data, std::size_t size, GxPlyMesh& mesh) {
    // The mesh is cleared both before and after a failed parse, so a caller never sees a partly
    // filled mesh.
    mesh.clear();
    unsigned ok = 0;
    try {
        ok = parseBody(data, size, mesh);
    } catch (const std::bad_alloc&) {
        // Allocation failure anywhere in the parse gets code 20; all other failures use code 1.
        ok = GxErrorState::fail(kClass, "read", "Allocation failed: PLY mesh arrays", 20);
    }
    if (!ok) mesh.clear();
    return ok;
}

unsigned GxPlyReader::read(const std::string& path, GxPlyMesh& mesh) {
    mesh.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return GxErrorState::fail(kClass, "read", std::strerror(errno), 1);
    struct stat status {};
    // When fstat fails or the path is not a regular file (a pipe, for example), size stays 0 and
    // the read loop below takes over.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const std::size_t size = regular ? static_cast<std::size_t>(status.st_size) : 0;
    // A regular file is mapped, not copied: both copying and filling a buffer first
    // would cost as much as the parse.
    void* mapped =
        size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
    if (mapped != MAP_FAILED) {
        ::close(fd);
        const unsigned ok = parse(static_cast<const char*>(mapped), size, mesh);
        ::munmap(mapped, size);
        return ok;
    }
    // The fallback reads 64 KiB at a time; it is also taken when mmap fails.
    std::vector<char> bytes;
    char chunk[1 << 16];
    ssize_t got;
    try {
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return GxErrorState::fail(kClass, "read", "Allocation failed: file contents", 20);
    }
    // errno is saved before close(), which may change it.
    const int readErrno = errno;
    ::close(fd);
    // A negative count is a read error; zero is the end of the file.
    if (got < 0) return GxErrorState::fail(kClass, "read", std::strerror(readErrno), 1);
    return parse(bytes.data(), bytes.size(), mesh);
}
