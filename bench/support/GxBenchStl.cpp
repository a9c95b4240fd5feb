/*
 * Turns STL bytes into an indexed mesh. parse() decides between binary and ASCII, extracts the
 * three corners of each triangle and passes them to StlWelder, which appends new vertices and
 * indices straight into the caller's arrays. The data is read as binary when its size is exactly
 * 84 bytes plus 50 per facet. Otherwise it must start with "solid", and each "vertex" keyword must
 * be followed by three numbers.
 */
#include "GxBenchStl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// Welds the corners of an STL triangle soup: corners with bitwise equal coordinates (after
// mapping -0 to +0) become one vertex, in order of first use.
class StlWelder {
public:
    StlWelder(std::vector<float>& positions, std::vector<int>& indices)
        : m_positions(positions), m_indices(indices) {}
    // Sizes the map for about one vertex per two triangles, a common ratio for closed meshes, and
    // reserves the indices exactly.
    void reserve(std::size_t triangles) {
        m_ids.reserve(triangles / 2 + 1);
        m_indices.reserve(3 * triangles);
    }
    void addCorner(const float p[3]) {
        Key key;
        for (int k = 0; k < 3; ++k) {
            // -0.0f compares equal to 0.0f, so both become +0 and share one bit pattern. Every
            // other value, NaN included, keeps its bits.
            const float v = p[k] == 0.0f ? 0.0f : p[k];
            std::memcpy(&key.bits[k], &v, sizeof v);
        }
        // emplace inserts only an unseen key, numbering it with the next vertex. For a known key
        // it returns the stored id with found.second false. Corners (1,0,0), (0,1,0), (1,0,0) give
        // indices 0, 1, 0 and two vertices.
        const auto found = m_ids.emplace(key, static_cast<int>(m_positions.size() / 3));
        if (found.second) m_positions.insert(m_positions.end(), {p[0], p[1], p[2]});
        m_indices.push_back(found.first->second);
    }

private:
    struct Key {
        std::uint32_t bits[3];
        bool operator==(const Key& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
    };
    // Mixes the three words by xor and multiply, then folds the high bits down so the low bits
    // used for buckets depend on all of them.
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = 1469598103934665603ull;
            for (std::uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    // The caller's arrays, written in place; the welder must not outlive them.
    std::vector<float>& m_positions;
    std::vector<int>& m_indices;
    std::unordered_map<Key, int, KeyHash> m_ids;
};

bool isBinaryStl(const char* data, std::size_t size) {
    // 84 is the 80-byte header plus the 4-byte facet count. The product is taken in 64 bits so a
    // large count cannot wrap: 2 facets need exactly 184 bytes.
    if (size < 84) return false;
    std::uint32_t count;
    std::memcpy(&count, data + 80, sizeof count);
    return 84 + 50 * static_cast<std::uint64_t>(count) == size;
}

// Reads the "vertex x y z" lines of an ASCII STL file; facets must have three vertices.
bool parseAsciiStl(const char* data, std::size_t size, StlWelder& welder, std::string& why) {
    // Copied into a std::string so find and strtof run on null-terminated text.
    const std::string text(data, size);
    float corner[3];
    std::size_t at = 0;
    for (;;) {
        // Each search starts just after the last number parsed.
        at = text.find("vertex", at);
        if (at == std::string::npos) break;
        const char* cursor = text.c_str() + at + 6;
        for (int k = 0; k < 3; ++k) {
            char* next = nullptr;
            corner[k] = std::strtof(cursor, &next);
            // strtof leaves next at cursor when no number follows, so a missing coordinate fails
            // with the byte offset of its keyword.
            if (next == cursor) {
                why = "bad vertex line at byte " + std::to_string(at);
                return false;
            }
            cursor = next;
        }
        welder.addCorner(corner);
        at = static_cast<std::size_t>(cursor - text.c_str());
    }
    return true;
}

}  // namespace

bool GxBenchStl::parse(const char* data, std::size_t size, std::vector<float>& positions,
                       std::vector<int>& indices, std::string& why) {
    positions.clear();
    indices.clear();
    StlWelder welder(positions, indices);
    // Binary wins: a file that starts with "solid" but whose size matches its facet count is read
    // as binary.
    if (isBinaryStl(data, size)) {
        std::uint32_t count;
        std::memcpy(&count, data + 80, sizeof count);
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
        return true;
    }
    why = "neither binary STL (size does not match the facet count) nor ASCII STL";
    // The message set above stays unless parseAsciiStl replaces it with a line error.
    if (size < 5 || std::memcmp(data, "solid", 5) != 0 || !parseAsciiStl(data, size, welder, why))
        return false;
    // Only the total number of corners is checked: 7 corners fail, 6 pass.
    if (indices.size() % 3 != 0) {
        why = "a facet without three vertices";
        return false;
    }
    return true;
}
