#pragma once
// GxLimits: numeric limits used across the toolkit.
#include <limits>

struct GxLimits {
    static constexpr float floatMax = std::numeric_limits<float>::max();
    // The float machine epsilon (the gap between 1 and the next float).
    static constexpr float floatEpsilon = std::numeric_limits<float>::epsilon();
    // The bounds of an empty box: minimum at +3.4e38, maximum at -3.4e38.
    static constexpr float emptyBoxMin = 3.4e38f;
    static constexpr float emptyBoxMax = -3.4e38f;
    static constexpr double doubleMax = std::numeric_limits<double>::max();
    static constexpr int intMax = std::numeric_limits<int>::max();
};
