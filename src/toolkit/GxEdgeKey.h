#pragma once
// gxEdgeKey: one 64-bit key for the edge between vertices a and b (indices >= 0), the same
// whichever way the edge is walked: the lower index in the high half, so keys sort by their
// lower vertex first.
#include <algorithm>
#include <cstdint>

inline std::uint64_t gxEdgeKey(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}
