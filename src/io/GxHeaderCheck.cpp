#include "io/GxHeaderCheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "io/GxIoText.h"
#include "toolkit/GxErrorState.h"

namespace {

unsigned refuse(const std::string& path, const std::string& reason) {
    return GxErrorState::fail("GxHeaderCheck", "check", "cannot read '" + path + "': " + reason, 1);
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The first `n` bytes of the file (fewer when it is shorter).
std::string headOf(const std::string& path, std::size_t n) {
    std::string bytes(n, '\0');
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    bytes.resize(std::fread(bytes.data(), 1, n, f));
    std::fclose(f);
    return bytes;
}

// The whole file (empty when it cannot be read).
std::string wholeFile(const std::string& path, std::uint64_t size) {
    return headOf(path, static_cast<std::size_t>(size));
}

// Reads the words of an OFF header: skips white space and '#' comments.
class Words {
public:
    explicit Words(std::string_view text) : m_text(text) {}

    std::string_view next() {
        for (;;) {
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            if (m_pos < m_text.size() && m_text[m_pos] == '#') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
                continue;
            }
            break;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    std::size_t position() const { return m_pos; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool parseCount(std::string_view word, std::uint64_t& n) {
    const auto r = std::from_chars(word.data(), word.data() + word.size(), n);
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

bool endsWithOff(std::string_view word) {
    return word.size() >= 3 && word.substr(word.size() - 3) == "OFF";
}

// The lines of a text after `from`, blank lines and '#' comments left out.
class DataLines {
public:
    DataLines(std::string_view text, std::size_t from) : m_text(text), m_pos(from) {}

    bool next(std::string_view& line) {
        while (m_pos < m_text.size()) {
            std::size_t end = m_text.find('\n', m_pos);
            if (end == std::string_view::npos) end = m_text.size();
            line = m_text.substr(m_pos, end - m_pos);
            m_pos = end + 1;
            const std::size_t first = line.find_first_not_of(" \t\r");
            if (first != std::string_view::npos && line[first] != '#') return true;
        }
        return false;
    }

private:
    std::string_view m_text;
    std::size_t m_pos;
};

// After the counts: one line per vertex, then one per face, each face a vertex count and
// that many indices of declared vertices. The importer takes a face line on trust and
// reads out of bounds on one that breaks this.
unsigned checkOffFaces(const std::string& path, std::string_view text, std::size_t afterCounts,
                       std::uint64_t vertices, std::uint64_t faces) {
    std::size_t lineEnd = text.find('\n', afterCounts);
    DataLines lines(text, lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
    std::string_view line;
    for (std::uint64_t v = 0; v < vertices; ++v)
        if (!lines.next(line)) return 1;  // too few vertices: the importer says so
    for (std::uint64_t f = 1; f <= faces; ++f) {
        if (!lines.next(line))
            return refuse(path, "the file ends before face " + std::to_string(f) + " of " +
                                    std::to_string(faces) + " (truncated file)");
        Words words(line);
        std::uint64_t corners = 0, index = 0;
        bool sound = parseCount(words.next(), corners) && corners > 0;
        for (std::uint64_t c = 0; sound && c < corners; ++c)
            sound = parseCount(words.next(), index) && index < vertices;
        if (!sound)
            return refuse(path, "face " + std::to_string(f) +
                                    " is not a list of indices of its vertices (corrupt file)");
    }
    return 1;
}

unsigned checkOff(const std::string& path, std::uint64_t fileSize) {
    // The counts sit within the first lines; comments before them are short.
    const std::string head = headOf(path, 64 * 1024);
    Words words(head);
    std::string_view w = words.next();
    if (endsWithOff(w)) w = words.next();  // "OFF", "COFF", "NOFF", "STOFF", ...
    std::uint64_t vertices = 0, faces = 0;
    if (!parseCount(w, vertices) || !parseCount(words.next(), faces))
        return 1;  // the importer says what is wrong
    const std::uint64_t after = fileSize - std::min<std::uint64_t>(fileSize, words.position());
    // A vertex is three numbers (six bytes with their separators), a face at least two.
    const std::uint64_t room = after + 1;
    if (vertices > room / 6 || faces > room / 2 || 6 * vertices + 2 * faces > room)
        return refuse(path, "the header declares " + plural(vertices, "vertex", "vertices") +
                                " and " + plural(faces, "face", "faces") +
                                ", more than the file's " + plural(fileSize, "byte", "bytes") +
                                " can hold (truncated or corrupt file)");
    return checkOffFaces(path, wholeFile(path, fileSize), words.position(), vertices, faces);
}

bool looksLikeTextStl(const std::string& head) {
    std::size_t p = 0;
    while (p < head.size() && std::isspace(static_cast<unsigned char>(head[p]))) ++p;
    return head.compare(p, 5, "solid") == 0;
}

unsigned checkStl(const std::string& path, std::uint64_t fileSize) {
    const std::string head = headOf(path, 84);
    if (fileSize >= 84) {
        const auto* b = reinterpret_cast<const unsigned char*>(head.data() + 80);
        const std::uint64_t triangles = b[0] | b[1] << 8 | b[2] << 16 | std::uint64_t(b[3]) << 24;
        const std::uint64_t needed = 84 + 50 * triangles;
        if (needed == fileSize) return 1;
        if (looksLikeTextStl(head)) return 1;
        return refuse(path, "a binary STL file whose header declares " +
                                plural(triangles, "triangle", "triangles") + " (" +
                                plural(needed, "byte", "bytes") + ") but that holds " +
                                plural(fileSize, "byte", "bytes") + " (truncated or corrupt file)");
    }
    if (fileSize == 0 || looksLikeTextStl(head)) return 1;  // empty: the reader says so
    return refuse(path, "too short for an STL file (" + plural(fileSize, "byte", "bytes") +
                            "; a binary STL file has at least 84)");
}

// A count no file of `size` bytes can hold: every counted item takes a byte at least.
unsigned refuseCount(const std::string& path, std::uint64_t count, std::uint64_t size) {
    return refuse(path, "the file declares a count of " + std::to_string(count) +
                            ", more than its " + plural(size, "byte", "bytes") +
                            " can hold (truncated or corrupt file)");
}

// The digits at `p` as a number; false when there are none or too many.
bool digitsAt(std::string_view text, std::size_t p, std::uint64_t& n, std::size_t& end) {
    end = p;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && end - p < 19)
        ++end;
    if (end == p) return false;
    return parseCount(text.substr(p, end - p), n);
}

// COLLADA: every count="N" attribute (arrays, accessors, primitives).
unsigned checkCollada(const std::string& path, std::uint64_t size) {
    const std::string text = wholeFile(path, size);
    const std::string_view key = "count=\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        std::uint64_t n = 0;
        std::size_t end = 0;
        if (digitsAt(text, at + key.size(), n, end) && n > size) return refuseCount(path, n, size);
    }
    return 1;
}

// DirectX text: the counts that open a list, an integer ending in ';' right after '{' or
// after the ";;" that closes the list before it.
unsigned checkDirectX(const std::string& path, std::uint64_t size) {
    const std::string text = wholeFile(path, size);
    if (text.size() < 16 || text.compare(8, 4, "txt ") != 0)
        return 1;  // binary and compressed forms are not checked
    char last = 0, beforeLast = 0;
    for (std::size_t p = 16; p < text.size(); ++p) {
        const char c = text[p];
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        std::uint64_t n = 0;
        std::size_t end = 0;
        if ((last == '{' || (last == ';' && beforeLast == ';')) && digitsAt(text, p, n, end) &&
            end < text.size() && text[end] == ';' && n > size / 2)
            return refuseCount(path, n, size);
        beforeLast = last;
        last = c;
    }
    return 1;
}

}  // namespace

std::string GxHeaderCheck::effectiveExtension(const std::string& path) {
    const std::string head = headOf(path, 1024);
    if (head.compare(0, 4, "ply\n") == 0 || head.compare(0, 4, "ply\r") == 0) return ".ply";
    if (head.compare(0, 4, "xof ") == 0) return ".x";
    if (head.find("<COLLADA") != std::string::npos) return ".dae";
    const std::string_view first = Words(head).next();
    if (endsWithOff(first) && first.size() == head.find_first_of(" \t\r\n") &&
        std::all_of(first.begin(), first.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c)) ||
                   std::isdigit(static_cast<unsigned char>(c));
        }))
        return ".off";
    return gxLowerExtension(path);
}

unsigned GxHeaderCheck::check(const std::string& path) {
    const std::string ext = effectiveExtension(path);
    unsigned (*checkFormat)(const std::string&, std::uint64_t) = nullptr;
    if (ext == ".off") checkFormat = &checkOff;
    if (ext == ".stl") checkFormat = &checkStl;
    if (ext == ".dae") checkFormat = &checkCollada;
    if (ext == ".x") checkFormat = &checkDirectX;
    if (!checkFormat) return 1;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return 1;  // the reader reports what is wrong with the file
    return checkFormat(path, size);
}
