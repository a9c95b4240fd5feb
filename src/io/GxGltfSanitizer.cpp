/*
 * Implements the clamps and the normal repair declared in the header. The scalar and colour clamps
 * use `v > 0` tests, which a NaN fails, so NaN goes to 0. repairNormals makes two passes: it first
 * scales every usable normal to unit length, then rebuilds the broken ones from the cross products
 * of the triangles that touch them.
 */
#include "io/GxGltfSanitizer.h"

#include <algorithm>
#include <cmath>

namespace {

// A normal is usable when its squared length is finite and above zero. A tiny float whose square
// underflows to 0 is therefore unusable, and so is a normal with a NaN or infinite component.
bool usable(const aiVector3D& n) {
    const float len2 = n.SquareLength();
    return std::isfinite(len2) && len2 > 0.0f;
}

}  // namespace

// +infinity clamps to 1, and a negative value clamps to 0.
float GxGltfSanitizer::unitRange(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

float GxGltfSanitizer::shininess(float exponent) {
    return exponent > 0.0f ? std::min(exponent, kMaxShininess) : 0.0f;
}

void GxGltfSanitizer::clampColours(std::vector<aiColor4D>& colours) {
    for (aiColor4D& c : colours)
        c = aiColor4D(unitRange(c.r), unitRange(c.g), unitRange(c.b), unitRange(c.a));
}

bool GxGltfSanitizer::repairNormals(const std::vector<aiVector3D>& positions,
                                    const std::vector<unsigned>& corners,
                                    std::vector<aiVector3D>& normals) {
    // This check comes before any change, so that a false return leaves `normals` exactly as it
    // was.
    const bool anyUsable = std::any_of(normals.begin(), normals.end(), usable);
    if (!anyUsable) return false;
    std::vector<unsigned> broken;
    for (unsigned v = 0; v < normals.size(); ++v) {
        if (usable(normals[v])) {
            // In double: a float's square can overflow or vanish where its length does not.
            const double x = normals[v].x, y = normals[v].y, z = normals[v].z;
            const double len = std::sqrt(x * x + y * y + z * z);
            // For example, (3, 4, 0) has a length of 5 and becomes (0.6, 0.8, 0).
            normals[v] = aiVector3D(float(x / len), float(y / len), float(z / len));
        } else {
            broken.push_back(v);
        }
    }
    if (broken.empty()) return true;
    std::vector<aiVector3D> sum(normals.size(), aiVector3D(0, 0, 0));
    std::vector<bool> wanted(normals.size(), false);
    for (unsigned v : broken) wanted[v] = true;
    // A trailing partial triangle (fewer than three corners) is ignored.
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        const unsigned a = corners[t], b = corners[t + 1], c = corners[t + 2];
        // Only triangles with at least one broken corner matter.
        if (!wanted[a] && !wanted[b] && !wanted[c]) continue;
        const aiVector3D area =
            (positions[b] - positions[a]) ^ (positions[c] - positions[a]);  // twice the area
        for (unsigned v : {a, b, c})
            if (wanted[v]) sum[v] += area;
    }
    for (unsigned v : broken)
        normals[v] = usable(sum[v]) ? sum[v].Normalize() : aiVector3D(0, 0, 1);
    return true;
}
