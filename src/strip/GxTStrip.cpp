/*
 * Implements the out-of-line GxTStrip operations: appending with growth, dropping and reversing
 * vertices, copying, merging two strips that share three vertices, and testing and flipping the
 * last quad. The triangle and vertex index arrays are kept the same length, one entry per vertex.
 * The position and attribute arrays may stay empty for a triangles-only strip or an unused
 * attribute, so each operation handles them separately. Failures are reported to GxErrorState
 * under the module name; merge reserves room before it appends anything.
 */
#include "strip/GxTStrip.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"

namespace {
constexpr const char* kModule = "GxWTS";

template <class T>
void reverseVec(GxVec<T>& v) {
    std::reverse(v.begin(), v.end());
}

template <class T>
void dropLast(GxVec<T>& v) {
    if (!v.isEmpty()) v.removeLast();
}

// Appends other's elements from index 3 on, into room the caller reserved.
template <class T>
void appendTail(GxVec<T>& mine, const GxVec<T>& other) {
    // Index 3 skips the three seed vertices that already end `mine`; for example, mine of length 5
    // and other of length 6 gain other[3..5] and reach length 8.
    for (int i = 3; i < other.length(); ++i) mine.append(other[i]);
}

// Checks that the last three of `mine` equal the first three of `other` (as merge, with the
// message of the first position that differs); lists that are not kept (both empty) agree.
unsigned checkSameSeed(const GxVec<GxVec3f>& mine, const GxVec<GxVec3f>& other,
                       const char* const messages[3]) {
    // Both lists are empty when neither strip records that attribute, or when both are
    // triangles-only.
    if (mine.isEmpty() && other.isEmpty()) return 1;
    const int n = mine.length();
    // Too few stored elements are reported with the first position's message.
    if (n < 3 || other.length() < 3) return GxErrorState::fail(kModule, "merge", messages[0], 5);
    for (int k = 0; k < 3; ++k)
        if (!(mine[n - 3 + k] == other[k]))
            return GxErrorState::fail(kModule, "merge", messages[k], 5);
    return 1;
}

const char* const kVertexChecks[3] = {"pVertex[stripLength-3] == pNewVertex[0]",
                                      "pVertex[stripLength-2] == pNewVertex[1]",
                                      "pVertex[stripLength-1] == pNewVertex[2]"};
const char* const kNormalChecks[3] = {"pNormal[stripLength-3] == pNewNormal[0]",
                                      "pNormal[stripLength-2] == pNewNormal[1]",
                                      "pNormal[stripLength-1] == pNewNormal[2]"};
const char* const kTexCoordChecks[3] = {"pTexCoord[stripLength-3] == pNewTexCoord[0]",
                                        "pTexCoord[stripLength-2] == pNewTexCoord[1]",
                                        "pTexCoord[stripLength-1] == pNewTexCoord[2]"};
const char* const kColorChecks[3] = {"pColor[stripLength-3] == pNewColor[0]",
                                     "pColor[stripLength-2] == pNewColor[1]",
                                     "pColor[stripLength-1] == pNewColor[2]"};
}  // namespace

void GxTStrip::reset() {
    m_ccw = 1;
    m_triangles.clear();
    m_vertexIndices.clear();
    m_vertices.clear();
    m_normals.clear();
    m_texCoords.clear();
    m_colors.clear();
}

unsigned GxTStrip::addVertexGrowing(int t, int v, const GxVec3f& position) {
    // If the index append fails after the triangle append succeeded, the triangle array is one
    // longer; removing that entry restores equal lengths.
    if (!m_triangles.append(t) || !m_vertexIndices.append(v)) {
        if (m_vertexIndices.length() < m_triangles.length()) m_triangles.removeLast();
        return GxErrorState::passOn();
    }
    // A failed position append undoes both earlier appends, so the strip is left unchanged.
    if (!m_trianglesOnly && !m_vertices.append(position)) {
        m_triangles.removeLast();
        m_vertexIndices.removeLast();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxTStrip::getLastTriangle(int& t) const {
    t = -1;
    // On an empty strip, t stays -1.
    if (!(length() >= 1))
        return GxErrorState::fail(kModule, "getLastTriangle", "stripLength >= 1", 5);
    t = m_triangles.last();
    return 1;
}

void GxTStrip::dropLastTriangle() {
    // dropLast skips empty arrays, so unused attribute arrays stay empty rather than failing.
    dropLast(m_triangles);
    dropLast(m_vertexIndices);
    dropLast(m_vertices);
    dropLast(m_normals);
    dropLast(m_texCoords);
    dropLast(m_colors);
}

void GxTStrip::reverse() {
    reverseVec(m_triangles);
    reverseVec(m_vertexIndices);
    reverseVec(m_vertices);
    reverseVec(m_normals);
    reverseVec(m_texCoords);
    reverseVec(m_colors);
    // The flag is flipped whatever the length; for even lengths the caller must correct it.
    m_ccw = 1 - m_ccw;
}

unsigned GxTStrip::copy(const GxTStrip& o) {
    if (this == &o) return 1;
    if (!m_triangles.copyFrom(o.m_triangles) || !m_vertexIndices.copyFrom(o.m_vertexIndices) ||
        !m_vertices.copyFrom(o.m_vertices) || !m_normals.copyFrom(o.m_normals) ||
        !m_texCoords.copyFrom(o.m_texCoords) || !m_colors.copyFrom(o.m_colors))
        return GxErrorState::passOn();
    m_ccw = o.m_ccw;
    // The triangles-only switch is copied too, whereas reset leaves it alone.
    m_trianglesOnly = o.m_trianglesOnly;
    return 1;
}

unsigned GxTStrip::merge(const GxTStrip& o) {
    if (!(length() >= 3)) return GxErrorState::fail(kModule, "merge", "stripLength >= 3", 5);
    if (!(o.length() >= 3)) return GxErrorState::fail(kModule, "merge", "newLength >= 3", 5);
    if (!(m_ccw == o.m_ccw)) return GxErrorState::fail(kModule, "merge", "ccw == newCCW", 5);
    const int n = length();
    // Mesh vertex indices of the shared seed are compared first; the positions and attributes are
    // checked after them.
    for (int k = 0; k < 3; ++k)
        if (m_vertexIndices[n - 3 + k] != o.m_vertexIndices[k])
            return GxErrorState::fail(kModule, "merge", kVertexChecks[k], 5);
    if (!checkSameSeed(m_vertices, o.m_vertices, kVertexChecks) ||
        !checkSameSeed(m_normals, o.m_normals, kNormalChecks) ||
        !checkSameSeed(m_texCoords, o.m_texCoords, kTexCoordChecks) ||
        !checkSameSeed(m_colors, o.m_colors, kColorChecks))
        return GxErrorState::passOn();
    // Reserve everything first so that a failure leaves this strip as it was.
    const int extra = o.length() - 3;
    // Each array is reserved from its own length because attribute arrays may be empty. Example: 5
    // plus 6 vertices gives extra 3 and 8 vertices, so 6 triangles, because other's first triangle
    // equals this strip's last.
    if (!m_triangles.preallocate(n + extra) || !m_vertexIndices.preallocate(n + extra) ||
        !m_vertices.preallocate(m_vertices.length() + extra) ||
        !m_normals.preallocate(m_normals.length() + extra) ||
        !m_texCoords.preallocate(m_texCoords.length() + extra) ||
        !m_colors.preallocate(m_colors.length() + extra))
        return GxErrorState::passOn();
    appendTail(m_triangles, o.m_triangles);
    appendTail(m_vertexIndices, o.m_vertexIndices);
    appendTail(m_vertices, o.m_vertices);
    appendTail(m_normals, o.m_normals);
    appendTail(m_texCoords, o.m_texCoords);
    appendTail(m_colors, o.m_colors);
    return 1;
}

namespace {
// Side of p relative to the line a-b within the plane with normal n.
float sideOf(const GxVec3f& a, const GxVec3f& b, const GxVec3f& p, const GxVec3f& n) {
    // The sign of the cross product projected on n says which side of a-b the point p lies on;
    // opposite signs mean opposite sides.
    return (b - a).cross(p - a).dot(n);
}
}  // namespace

unsigned GxTStrip::convexFlatLastQuad(float maxAngle, unsigned& convex) const {
    convex = 0;
    const int n = length();
    // A strip with too few vertices or no positions is reported as success with convex 0.
    if (n < 4 || m_trianglesOnly) return 1;
    // Only the last two entries are tested: a swap vertex there makes one of the two last
    // triangles degenerate.
    for (int k = n - 4; k < n; ++k)
        if (m_triangles[k] == -1 && k >= n - 2) return 1;
    const GxVec3f& a = m_vertices[n - 4];
    const GxVec3f& b = m_vertices[n - 3];
    const GxVec3f& c = m_vertices[n - 2];
    const GxVec3f& d = m_vertices[n - 1];
    // Normals of (a, b, c) and (b, c, d) in the same winding sense.
    GxVec3f n1 = (b - a).cross(c - a);
    // Triangle (b, c, d) is the odd one in the strip, so its corners are swapped to give the same
    // winding sense as (a, b, c).
    GxVec3f n2 = (b - c).cross(d - c);
    // A zero-area triangle has no normal, so it cannot form a flat quad.
    if (n1.length2() == 0.0f || n2.length2() == 0.0f) return 1;
    n1.normalize();
    n2.normalize();
    // Degrees are converted to radians; for example, maxAngle 10 gives cosMax of about 0.985.
    const double cosMax = std::cos(static_cast<double>(maxAngle) * 0.017453292519943295);
    if (n1.dot(n2) < cosMax) return 1;
    GxVec3f nm = n1 + n2;
    // Convex: a and d on opposite sides of b-c, and b and c on opposite sides of a-d.
    const bool acrossBC = sideOf(b, c, a, nm) * sideOf(b, c, d, nm) < 0.0f;
    const bool acrossAD = sideOf(a, d, b, nm) * sideOf(a, d, c, nm) < 0.0f;
    convex = (acrossBC && acrossAD) ? 1 : 0;
    return 1;
}

unsigned GxTStrip::flipLastQuad() {
    // The permutation below assumes exactly one quad.
    if (length() != 4) return GxErrorState::fail(kModule, "flipLastQuad", "stripLength == 4", 5);
    // (a, b, c, d) -> (b, d, a, c): positions 0..3 take the old 1, 3, 0, 2.
    auto permute = [](auto& v) {
        // Arrays not holding four entries, such as unused attributes or positions of a
        // triangles-only strip, are left as they are.
        if (v.length() != 4) return;
        // A copy is needed because every assignment reads the old order.
        auto old = v;
        v[0] = old[1];
        v[1] = old[3];
        v[2] = old[0];
        v[3] = old[2];
    };
    const int t2 = m_triangles[2], t3 = m_triangles[3];
    permute(m_vertexIndices);
    permute(m_vertices);
    permute(m_normals);
    permute(m_texCoords);
    permute(m_colors);
    // The two new triangles take the old labels t2 and t3; the first two entries complete no
    // triangle and repeat t2.
    m_triangles[0] = m_triangles[1] = m_triangles[2] = t2;
    m_triangles[3] = t3;
    return 1;
}
