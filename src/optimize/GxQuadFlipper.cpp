/*
 * Cleans and re-triangulates triangle meshes. As the GxOptimizer hook, it imports each vertex
 * shape into a GxMappedTriSet, collocates it, runs the selected passes and exports a GxTriStripSet
 * that replaces the shape; apply(GxMappedTriSet*) runs the passes on a given set. _quadFlipMTS
 * runs the passes in a fixed order, and the operation bits turn each one on. All passes share raw
 * views into the set's lists (indices, positions and per-corner normals, colors and texture
 * coordinates) and the per-vertex triangle lists m_vertTris; every edit keeps those lists in step,
 * and _accessMTS must refresh the views whenever the lists may have grown or been rebuilt. A
 * removed triangle keeps its slot with all three indices set to -1.
 */
#include "optimize/GxQuadFlipper.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxEdgeKey.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxVertexShape.h"

namespace {
const char* const kClass = "GxQuadFlipper";
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
// Normals of a fold point against each other by more than 150 degrees.
const float kFoldCos = std::cos(150.0f * kDegToRad);

// Index-list positions of the edges of triangle t in the order the sweeps use:
// (corner 2, corner 0), (corner 0, corner 1), (corner 1, corner 2).
inline int edgeStart(int t, int k) { return 3 * t + (k + 2) % 3; }
// For t = 2 and k = 0 the edge runs from position 8 to position 6; the triangle's third corner
// sits at 3 * t + (k + 1) % 3.
inline int edgeEnd(int t, int k) { return 3 * t + k; }

// A linear ramp from 0 at low to 1 at high: with low 10 and high 30 degrees (held in radians), 20
// degrees scores 0.5.
float angleQuality(float a, float low, float high) {
    if (a <= low) return 0.0f;
    if (a >= high) return 1.0f;
    return (a - low) / (high - low);
}

// The reverse ramp, because a small aspect is good: with low 2 and high 6, an aspect of 5 scores
// 0.25.
float aspectQuality(float r, float low, float high) {
    if (r <= low) return 1.0f;
    if (r >= high) return 0.0f;
    return (high - r) / (high - low);
}

// Scores the ratio of the larger area of a triangle pair to the smaller: up to 4 scores 1, from 8
// on scores 0, and 6 scores 0.5.
float areaQuality(float q) {
    if (q < 4.0f) return 1.0f;
    if (q > 8.0f) return 0.0f;
    return (8.0f - q) * 0.25f;
}

// passes counts the hard tests (angle, aspect, area ratio) a triangle pair meets, from 0 to 3;
// mean averages the three ramp scores.
struct Score {
    int passes = 0;
    float mean = 0.0f;
};
}  // namespace

// The base is copied and then assigned again by operator=, which fills every member listed there.
GxQuadFlipper::GxQuadFlipper(const GxQuadFlipper& o) : GxTypeDef(o) { *this = o; }

GxQuadFlipper& GxQuadFlipper::operator=(const GxQuadFlipper& o) {
    if (this == &o) return *this;
    GxOptimizer::operator=(o);
    _pMts = o._pMts;
    m_coincidenceTolerance = o.m_coincidenceTolerance;
    m_maxPlaneDistance = o.m_maxPlaneDistance;
    m_absPlaneDistance = o.m_absPlaneDistance;
    m_angleLow = o.m_angleLow;
    m_angleHigh = o.m_angleHigh;
    m_aspectLow = o.m_aspectLow;
    m_aspectHigh = o.m_aspectHigh;
    m_creaseAngle = o.m_creaseAngle;
    m_operation = o.m_operation;
    // The list views belong to the set being worked on; they are refreshed before use.
    m_numTriangles = 0;
    m_indices = nullptr;
    m_vertices = m_normals = m_colors = nullptr;
    m_texCoords = nullptr;
    m_vertTris = nullptr;
    return *this;
}

// ---- parameters -------------------------------------------------------------------------

unsigned GxQuadFlipper::setMaxPlaneDistance(float d) {
    // The negated test also refuses NaN. The value is a fraction: _optimizeNode scales it by the
    // bounding-box diagonal into m_absPlaneDistance, and the quad edge lock compares it directly
    // with a distance-to-diagonal ratio.
    if (!(d >= 0.0f)) return GxErrorState::passOn();
    m_maxPlaneDistance = d;
    return 1;
}

unsigned GxQuadFlipper::setAngleThresh(float lowDeg, float highDeg) {
    if (!(lowDeg >= 0.0f && highDeg >= 0.0f && lowDeg <= highDeg)) return GxErrorState::passOn();
    // Stored in radians, the unit that _evaluateTriangle's acos yields; getAngleThresh converts
    // back.
    m_angleLow = lowDeg * kDegToRad;
    m_angleHigh = highDeg * kDegToRad;
    return 1;
}

void GxQuadFlipper::getAngleThresh(float& lowDeg, float& highDeg) const {
    lowDeg = m_angleLow / kDegToRad;
    highDeg = m_angleHigh / kDegToRad;
}

unsigned GxQuadFlipper::setAspectThresh(float low, float high) {
    if (!(low >= 0.0f && high >= 0.0f && low <= high)) return GxErrorState::passOn();
    m_aspectLow = low;
    m_aspectHigh = high;
    return 1;
}

void GxQuadFlipper::getAspectThresh(float& low, float& high) const {
    low = m_aspectLow;
    high = m_aspectHigh;
}

unsigned GxQuadFlipper::setCreaseAngle(float deg) {
    if (!(deg >= 0.0f && deg <= 360.0f)) return GxErrorState::passOn();
    // Kept in degrees; _quadFlipCreases turns it into a cosine.
    m_creaseAngle = deg;
    return 1;
}

// ---- entry points -----------------------------------------------------------------------

unsigned GxQuadFlipper::apply(GxNode& graph, GxNode*& result) {
    // Statistics are reset once per graph, so they add up over all the shapes the walk replaces.
    m_stats = Stats();
    return GxOptimizer::apply(graph, result);
}

unsigned GxQuadFlipper::apply(GxMappedTriSet* mts) {
    m_stats = Stats();
    // This path does no import or collocate, so m_coincidenceTolerance and m_absPlaneDistance keep
    // whatever values they already hold.
    if (!mts) return GxErrorState::fail(kClass, "apply", "mts != NULL", 1);
    _pMts.reset(mts);
    if (!_quadFlipMTS()) return GxErrorState::passOn();
    _pMts.reset();
    return 1;
}

unsigned GxQuadFlipper::_optimizeNode(GxNode* node, int, GxNode*& replacement) {
    // Starting with the node itself means every early return keeps the node.
    replacement = node;
    if (!node || !node->isOfType(GxVertexShape::classTypeID())) return 1;
    auto* shape = static_cast<GxVertexShape*>(node);
    const float diag = node->bBox(1).diagonal();
    // With a diagonal of 10 and a ratio of 0.01, the absolute distance is 0.1.
    m_absPlaneDistance = diag * m_maxPlaneDistance;

    // Each binding is reduced to 0 or 1 before it is given to the GxMappedTriSet constructor.
    const unsigned nb = shape->normalBinding() != GxVertexShape::NoBind;
    const unsigned tb = shape->texCoordBinding() != GxVertexShape::NoBind;
    const unsigned cb = shape->colorBinding() != GxVertexShape::NoBind;
    _pMts.reset(new GxMappedTriSet(nb, tb, cb));
    if (!_pMts)
        return GxErrorState::fail(kClass, "_optimizeNode",
                                  "Allocation failed: _pMts = new GxMappedTriSet( nb != "
                                  "GxVertexShape::NoBind, tb != GxVertexShape::NoBind, cb != "
                                  "GxVertexShape::NoBind )",
                                  20);
    std::unique_ptr<GxTriIter> iter(shape->triIter());
    if (!iter) {
        // No iterator from a shape that has triangles means its allocation failed.
        _pMts.reset();
        return shape->numTriangles() > 0 ? GxErrorState::passOn() : 1;
    }
    if (!_pMts->import(*iter)) return GxErrorState::passOn();
    // Points closer than a ten-thousandth of the diagonal count as one; with a diagonal of 10 that
    // is 0.001.
    m_coincidenceTolerance = diag * 0.0001f;
    if (!_pMts->collocate(m_coincidenceTolerance, 8)) return GxErrorState::passOn();
    if (!_quadFlipMTS()) return GxErrorState::passOn();

    GxTriStripSet* exported = nullptr;
    if (!_pMts->doexport(exported)) return GxErrorState::passOn();
    GxAutoPtr<GxTriStripSet> strips = GxAutoPtr<GxTriStripSet>::adopt(exported);
    _pMts.reset();
    // The new shape stands for the old one: same name, flags, attributes and properties.
    strips->setName(shape->name());
    strips->setFlags(shape->flags());
    for (int i = 0; i < shape->numAttributes(); ++i)
        if (!strips->appendAttribute(shape->attribute(i), shape->attributeQualifier(i)))
            return GxErrorState::passOn();
    // Copies only the GxPropBase part of the shape onto the strips.
    static_cast<GxPropBase&>(*strips) = *shape;
    if (!strips->propsCopyComplete()) return GxErrorState::passOn();
    // Counted only when a shape has actually been rebuilt.
    ++m_stats.shapes;
    replacement = strips.release();
    replacement->_unrefNoDelete();  // handed over without a reference
    return 1;
}

// ---- pass driver ------------------------------------------------------------------------

unsigned GxQuadFlipper::_accessMTS() {
    // Must run again after anything that can move or rebuild the lists, because the pointers are
    // raw views. m_numTriangles also counts removed triangles, since their slots stay in the index
    // list.
    GxMappedTriSet& s = *_pMts;
    m_numTriangles = s.indexList().length() / 3;
    m_indices = s.indexList().data();
    m_vertices = s.vertexList().data();
    m_normals = s.hasNormals() ? s.normalVecList().data() : nullptr;
    m_colors = s.hasColors() ? s.colorList().data() : nullptr;
    m_texCoords = s.hasTexCoords() ? s.texCoordList().data() : nullptr;
    if (!s.getVertPrimsList(m_vertTris)) return GxErrorState::passOn();
    return 1;
}

unsigned GxQuadFlipper::_quadFlipMTS() {
    GxMappedTriSet& s = *_pMts;
    // Degenerate and invalid triangles are dropped before the vertex lists are built, so every
    // pass starts from compact triangle numbers.
    if (!s.invalidateDegenerateAtoms() || !s.removeInvalidAtoms() || !s.buildVertPrims() ||
        !_accessMTS())
        return GxErrorState::passOn();
    const GxBitField<1> op = m_operation;
    struct Pass {
        GxBitField<1> bits;
        unsigned (GxQuadFlipper::*run)();
    };
    // Order matters. Orientation is fixed first, and it also runs for opQuadflip because
    // _defineQuadrangle only pairs triangles that walk their shared edge in opposite directions.
    // Normals come last, after every change of shape.
    const Pass passes[] = {
        {opFixTriOrientation | opQuadflip, &GxQuadFlipper::_fixOrientation},
        {opRemoveDuplicateTris, &GxQuadFlipper::_removeDuplicateTris},
        {opRemoveDegenerateTris, &GxQuadFlipper::_removeDegenerateTris},
        {opRemoveManifoldSegments, &GxQuadFlipper::_removeSmallManifolds},
        {opRemoveTEdges, &GxQuadFlipper::_removeTEdges},
        {opRemoveSingleTriHoles, &GxQuadFlipper::_removeSingleTriHoles},
        {opRemoveFoldovers, &GxQuadFlipper::_removeFoldovers},
        {opQuadflip, &GxQuadFlipper::_quadFlip},
        {opQuadflipCreases, &GxQuadFlipper::_quadFlipCreases},
        {opComputeNormals, &GxQuadFlipper::_computeNormals},
    };
    // A pass runs when any of its bits is set; the first pass that fails stops the rest.
    for (const Pass& p : passes)
        if (op.any(p.bits) && !(this->*p.run)()) return GxErrorState::passOn();
    return 1;
}

// ---- shared editing steps ---------------------------------------------------------------

unsigned GxQuadFlipper::_soleNeighbor(int t, int va, int vb, int& n) {
    // m_scratch is shared scratch that every lookup overwrites. With a limit of 2, a count of 0
    // means a boundary edge and a count of 2 means two or more neighbours; both leave n at -1.
    n = -1;
    // Two found are enough to tell a manifold edge from a crowded one.
    if (!_pMts->findNeighbors(t, va, vb, m_scratch, 2)) return GxErrorState::passOn();
    if (m_scratch.length() == 1) n = m_scratch[0];
    return 1;
}

// Negative corners are skipped, so invalidating a triangle twice does no harm.
unsigned GxQuadFlipper::_invalidateTriangle(int t) {
    int* c = m_indices + 3 * t;
    for (int k = 0; k < 3; ++k) {
        const int v = c[k];
        if (v < 0) continue;
        GxOrderedVec<int>& list = (*m_vertTris)[v];
        if (list.contains(t) && !list.remove(t)) return GxErrorState::passOn();
    }
    c[0] = c[1] = c[2] = -1;
    return 1;
}

unsigned GxQuadFlipper::_moveVertexToVertex(int from, int to, GxVec<int>& triangles) {
    // triangles receives every triangle that used from, including those that collapse; callers
    // test _valid to tell the two apart.
    triangles.clear();
    if (from == to) return 1;
    GxVec<int>& uses = m_moveScratch;  // the list changes while it is walked
    GxOrderedVec<int>& fromList = (*m_vertTris)[from];
    uses.clear();
    if (!uses.preallocate(fromList.length())) return GxErrorState::passOn();
    for (int t : fromList) uses.append(t);
    for (int t : uses) {
        if (!_valid(t)) continue;
        int* c = m_indices + 3 * t;
        for (int k = 0; k < 3; ++k)
            if (c[k] == from) c[k] = to;
        if (!triangles.append(t)) return GxErrorState::passOn();
        // Moving 7 onto 3 turns (3, 7, 9) into (3, 3, 9), which is removed. A triangle that
        // already held to always collapses this way, so insert never sees the same triangle twice.
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) {
            if (!_invalidateTriangle(t)) return GxErrorState::passOn();
        } else if (!(*m_vertTris)[to].insert(t)) {
            return GxErrorState::passOn();
        }
    }
    // Every use has moved, so from is left with no triangles; _removeTEdges skips such vertices.
    fromList.clear();
    return 1;
}

void GxQuadFlipper::_reverseTriangle(int t) {
    // Corner 0 stays and corners 1 and 2 swap, which reverses the winding; the attributes swap
    // too, so each stays with its vertex.
    const int a = 3 * t + 1, b = 3 * t + 2;
    std::swap(m_indices[a], m_indices[b]);
    if (m_normals) std::swap(m_normals[a], m_normals[b]);
    if (m_colors) std::swap(m_colors[a], m_colors[b]);
    if (m_texCoords) std::swap(m_texCoords[a], m_texCoords[b]);
}

GxQuadFlipper::Corner GxQuadFlipper::_corner(int pos) const {
    // Lists the set does not carry leave the Corner's defaults, and _setCorner ignores them again.
    Corner c;
    if (m_normals) c.normal = m_normals[pos];
    if (m_colors) c.color = m_colors[pos];
    if (m_texCoords) c.texCoord = m_texCoords[pos];
    return c;
}

void GxQuadFlipper::_setCorner(int pos, const Corner& c) {
    if (m_normals) m_normals[pos] = c.normal;
    if (m_colors) m_colors[pos] = c.color;
    if (m_texCoords) m_texCoords[pos] = c.texCoord;
}

unsigned GxQuadFlipper::_newTriangle(const int corners[3], const Corner attrs[3], int& t) {
    GxMappedTriSet& s = *_pMts;
    // The new triangle goes at the end, so its number is the current count.
    t = m_numTriangles;
    const int n = 3 * (t + 1);
    // All lists are reserved before the first append so they grow together to 3 * (t + 1) entries,
    // and the appends below need no checks.
    if (!s.indexList().preallocate(n) || (m_normals && !s.normalVecList().preallocate(n)) ||
        (m_colors && !s.colorList().preallocate(n)) ||
        (m_texCoords && !s.texCoordList().preallocate(n)))
        return GxErrorState::passOn();
    for (int k = 0; k < 3; ++k) {
        s.indexList().append(corners[k]);
        if (m_normals) s.normalVecList().append(attrs[k].normal);
        if (m_colors) s.colorList().append(attrs[k].color);
        if (m_texCoords) s.texCoordList().append(attrs[k].texCoord);
    }
    // Appending can move the lists' storage, so the views and m_numTriangles are refreshed before
    // the vertex lists use t.
    if (!_accessMTS()) return GxErrorState::passOn();
    for (int k = 0; k < 3; ++k)
        if (!(*m_vertTris)[corners[k]].insert(t)) return GxErrorState::passOn();
    return 1;
}

GxVec3f GxQuadFlipper::_computeTriNormal(int t) const {
    const int* c = m_indices + 3 * t;
    const GxVec3f& p0 = m_vertices[c[0]];
    return (m_vertices[c[1]] - p0).cross(m_vertices[c[2]] - p0).normalized();
}

// ---- orientation --------------------------------------------------------------------------

unsigned GxQuadFlipper::_fixOrientation() {
    // Breadth-first over manifold edges, one connected piece at a time from each unvisited seed:
    // every neighbour is made to agree with the triangle it was reached from.
    GxVec<char> visited, turned;
    GxVec<int> queue;
    if (!visited.setLength(m_numTriangles) || !turned.setLength(m_numTriangles) ||
        !queue.preallocate(64))
        return GxErrorState::passOn();
    for (int seed = 0; seed < m_numTriangles; ++seed) {
        if (visited[seed] || !_valid(seed)) continue;
        queue.clear();
        visited[seed] = 1;
        if (!queue.append(seed)) return GxErrorState::passOn();
        int flipped = 0;
        // queue grows while it is read; head walks through it, and afterwards it holds the whole
        // piece.
        for (int head = 0; head < queue.length(); ++head) {
            const int t = queue[head];
            for (int k = 0; k < 3; ++k) {
                const int a = m_indices[edgeStart(t, k)], b = m_indices[edgeEnd(t, k)];
                int n = -1;
                if (!_soleNeighbor(t, a, b, n)) return GxErrorState::passOn();
                // Boundary and crowded edges (n = -1) do not connect pieces.
                if (n < 0 || visited[n]) continue;
                visited[n] = 1;
                // n agrees when it walks the shared edge from b to a.
                const int* c = m_indices + 3 * n;
                const bool agrees = (c[0] == b && c[1] == a) || (c[1] == b && c[2] == a) ||
                                    (c[2] == b && c[0] == a);
                if (!agrees) {
                    _reverseTriangle(n);
                    turned[n] = 1;
                    ++flipped;
                }
                if (!queue.append(n)) return GxErrorState::passOn();
            }
        }
        // The winding most triangles of the piece had wins.
        if (2 * flipped > queue.length()) {
            for (int t : queue) _reverseTriangle(t);
            flipped = queue.length() - flipped;
        }
        m_stats.reversed += flipped;
    }
    return 1;
}

// ---- duplicates and degenerates -----------------------------------------------------------

unsigned GxQuadFlipper::_removeDuplicateTris() {
    GxVec<int> candidates;
    for (int t = 0; t < m_numTriangles; ++t) {
        if (!_valid(t)) continue;
        int key[3] = {m_indices[3 * t], m_indices[3 * t + 1], m_indices[3 * t + 2]};
        // Sorting makes the key independent of winding and starting corner, so (4, 9, 2) and (2,
        // 9, 4) match.
        std::sort(key, key + 3);
        // A duplicate uses all three corners: look through the shortest of their lists (the
        // centre of a fan of n triangles would cost n steps for each of them).
        int shortest = key[0];
        // For key (2, 5, 9) with list lengths 12, 3 and 40, vertex 5's list is scanned.
        for (int k = 1; k < 3; ++k)
            if ((*m_vertTris)[key[k]].length() < (*m_vertTris)[shortest].length())
                shortest = key[k];
        // The candidates are copied out because _invalidateTriangle removes u from the very list
        // being scanned.
        candidates.clear();
        for (int u : (*m_vertTris)[shortest])
            if (u > t && !candidates.append(u)) return GxErrorState::passOn();
        for (int u : candidates) {
            if (!_valid(u)) continue;
            int other[3] = {m_indices[3 * u], m_indices[3 * u + 1], m_indices[3 * u + 2]};
            std::sort(other, other + 3);
            if (std::equal(key, key + 3, other)) {
                if (!_invalidateTriangle(u)) return GxErrorState::passOn();
                ++m_stats.duplicates;
            }
        }
    }
    return 1;
}

unsigned GxQuadFlipper::_removeDegenerateTris() {
    // Squared lengths are compared, which avoids a square root per edge.
    const float tol2 = m_coincidenceTolerance * m_coincidenceTolerance;
    GxVec<int> moved;
    for (int t = 0; t < m_numTriangles; ++t) {
        // The _valid test stops the edge loop once t itself has collapsed.
        for (int k = 0; k < 3 && _valid(t); ++k) {
            const int a = m_indices[edgeStart(t, k)], b = m_indices[edgeEnd(t, k)];
            if ((m_vertices[a] - m_vertices[b]).length2() > tol2) continue;
            // The higher vertex number moves onto the lower, for example 12 onto 5.
            if (!_moveVertexToVertex(std::max(a, b), std::min(a, b), moved))
                return GxErrorState::passOn();
            // Only the triangles that collapsed count as removed degenerates.
            for (int m : moved) m_stats.degenerates += !_valid(m);
        }
    }
    return 1;
}

// ---- small manifold segments --------------------------------------------------------------

unsigned GxQuadFlipper::_markManifoldSegment(int seed, int id, GxVec<int>& segment, int& size) {
    GxVec<int> queue;
    segment[seed] = id;
    if (!queue.append(seed)) return GxErrorState::passOn();
    for (int head = 0; head < queue.length(); ++head) {
        const int t = queue[head];
        for (int k = 0; k < 3; ++k) {
            int n = -1;
            if (!_soleNeighbor(t, m_indices[edgeStart(t, k)], m_indices[edgeEnd(t, k)], n))
                return GxErrorState::passOn();
            if (n < 0 || segment[n] >= 0) continue;
            segment[n] = id;
            if (!queue.append(n)) return GxErrorState::passOn();
        }
    }
    size = queue.length();
    return 1;
}

unsigned GxQuadFlipper::_findManifoldSegments(GxVec<int>& segment, GxVec<int>& sizes) {
    if (!segment.setLength(m_numTriangles)) return GxErrorState::passOn();
    // -1 marks a triangle that is not yet in a segment. Ids are handed out as 0, 1, 2, so
    // sizes[id] is that segment's size.
    std::fill(segment.begin(), segment.end(), -1);
    sizes.clear();
    for (int t = 0; t < m_numTriangles; ++t) {
        if (!_valid(t) || segment[t] >= 0) continue;
        int size = 0;
        if (!_markManifoldSegment(t, sizes.length(), segment, size) || !sizes.append(size))
            return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxQuadFlipper::_removeSmallManifolds() {
    // Segments of one or two triangles are candidates for removal.
    constexpr int kSmallSegment = 2;
    GxVec<int> segment, sizes;
    if (!_findManifoldSegments(segment, sizes)) return GxErrorState::passOn();
    // A small segment goes when it hangs on a non-manifold edge of a larger segment.
    GxVec<char> drop;
    if (!drop.setLength(sizes.length())) return GxErrorState::passOn();
    // An edge shared by many triangles is looked at once: its two largest segments (with a
    // triangle of each) answer for every triangle on it.
    constexpr int kCrowdedEdge = 16;
    struct CrowdedEdge {
        std::uint64_t key;
        int size[2];
        int triangle[2];
    };
    GxVec<CrowdedEdge> crowded;  // by key
    for (int t = 0; t < m_numTriangles; ++t) {
        if (!_valid(t)) continue;
        const int id = segment[t];
        // Large segments are never dropped, and a segment already dropped needs no more checks.
        if (sizes[id] > kSmallSegment || drop[id]) continue;
        for (int k = 0; k < 3; ++k) {
            const int a = m_indices[edgeStart(t, k)], b = m_indices[edgeEnd(t, k)];
            const std::uint64_t key = gxEdgeKey(a, b);
            const int index = static_cast<int>(
                std::lower_bound(crowded.begin(), crowded.end(), key,
                                 [](const CrowdedEdge& c, std::uint64_t x) { return c.key < x; }) -
                crowded.begin());
            if (index == crowded.length() || crowded[index].key != key) {
                if (!_pMts->findNeighbors(t, a, b, m_scratch)) return GxErrorState::passOn();
                // An edge with 0 or 1 neighbour is a boundary or a manifold edge, not a junction
                // with another segment.
                if (m_scratch.length() < 2) continue;
                if (m_scratch.length() <= kCrowdedEdge) {
                    for (int n : m_scratch)
                        if (sizes[segment[n]] > sizes[id]) drop[id] = 1;
                    continue;
                }
                // size starts at -1 so that any real size replaces it; t is added so that the
                // edge's top two cover every triangle on it.
                CrowdedEdge c{key, {-1, -1}, {-1, -1}};
                if (!m_scratch.append(t)) return GxErrorState::passOn();
                for (int n : m_scratch) {
                    const int size = sizes[segment[n]];
                    if (size > c.size[0]) {
                        c.size[1] = c.size[0], c.triangle[1] = c.triangle[0];
                        c.size[0] = size, c.triangle[0] = n;
                    } else if (size > c.size[1]) {
                        c.size[1] = size, c.triangle[1] = n;
                    }
                }
                // Inserting at the lower_bound position keeps crowded sorted by key for later
                // searches.
                if (!crowded.insert(index, c)) return GxErrorState::passOn();
            }
            const CrowdedEdge& c = crowded[index];
            // t is compared with the largest segment unless t is that segment's recorded triangle,
            // in which case it is compared with the second. With sizes 50, 2 and 1 on the edge, a
            // segment of size 2 is dropped.
            if ((c.triangle[0] != t ? c.size[0] : c.size[1]) > sizes[id]) drop[id] = 1;
        }
    }
    // Triangles are removed only after every segment is decided, so the scan above sees the mesh
    // unchanged.
    for (int t = 0; t < m_numTriangles; ++t) {
        if (!_valid(t) || !drop[segment[t]]) continue;
        if (!_invalidateTriangle(t)) return GxErrorState::passOn();
        ++m_stats.segmentTris;
    }
    return 1;
}

// ---- T-junctions --------------------------------------------------------------------------

unsigned GxQuadFlipper::_removeTEdges() {
    const float tol = m_coincidenceTolerance;
    // Boundary edges (triangle, edge number) and the boundary vertices sorted by x.
    GxVec<int> work, boundaryVerts;
    GxVec<char> isBoundary;
    if (!isBoundary.setLength(_pMts->vertexList().length())) return GxErrorState::passOn();
    for (int t = 0; t < m_numTriangles; ++t) {
        if (!_valid(t)) continue;
        for (int k = 0; k < 3; ++k) {
            const int a = m_indices[edgeStart(t, k)], b = m_indices[edgeEnd(t, k)];
            if (!_pMts->findNeighbors(t, a, b, m_scratch, 1)) return GxErrorState::passOn();
            // One neighbour is enough: any neighbour means the edge is not a boundary.
            if (!m_scratch.isEmpty()) continue;
            // Each boundary edge is stored as 3 * t + k, so 14 stands for triangle 4 with k = 2.
            if (!work.append(3 * t + k)) return GxErrorState::passOn();
            isBoundary[a] = isBoundary[b] = 1;
        }
    }
    if (work.isEmpty()) return 1;
    // A vertex off the finite space lies on no edge (and would break the sort's order).
    for (int v = 0; v < isBoundary.length(); ++v)
        if (isBoundary[v] && m_vertices[v].isFinite() && !boundaryVerts.append(v))
            return GxErrorState::passOn();
    // Sorting by x lets each edge search only the boundary vertices inside its x range, widened by
    // the tolerance.
    std::sort(boundaryVerts.begin(), boundaryVerts.end(),
              [&](int p, int q) { return m_vertices[p][0] < m_vertices[q][0]; });
    GxVec<int> moved;
    // work is a stack; edges pushed back by a split or a merge are searched again until no vertex
    // lies on them.
    while (!work.isEmpty()) {
        const int code = work.last();
        work.removeLast();
        const int t = code / 3, k = code % 3;
        if (!_valid(t)) continue;
        // pa and pb hold the edge's ends, and po holds the triangle's third corner.
        const int pa = edgeStart(t, k), pb = edgeEnd(t, k), po = 3 * t + (k + 1) % 3;
        const int a = m_indices[pa], b = m_indices[pb];
        if (!_pMts->findNeighbors(t, a, b, m_scratch, 1)) return GxErrorState::passOn();
        if (!m_scratch.isEmpty()) continue;  // closed meanwhile
        const GxVec3f pA = m_vertices[a], pB = m_vertices[b];
        const GxVec3f ab = pB - pA;
        const float len2 = ab.length2();
        // A zero, NaN or infinite length leaves no projection to compute.
        if (!(len2 > 0.0f) || !std::isfinite(len2)) continue;
        const float x0 = std::min(pA[0], pB[0]) - tol, x1 = std::max(pA[0], pB[0]) + tol;
        auto lo = std::lower_bound(boundaryVerts.begin(), boundaryVerts.end(), x0,
                                   [&](int v, float x) { return m_vertices[v][0] < x; });
        int onEdge = -1;
        float sOnEdge = 0.0f;
        for (auto it = lo; it != boundaryVerts.end() && m_vertices[*it][0] <= x1; ++it) {
            const int c = *it;
            // Skips the edge's own ends, the third corner and vertices with no triangles left,
            // such as ones merged away earlier.
            if (c == a || c == b || m_indices[po] == c || (*m_vertTris)[c].isEmpty()) continue;
            const GxVec3f pc = m_vertices[c];
            // s is c's projection onto the edge as a fraction measured from a, so 0.25 is a
            // quarter of the way to b. Only strictly inner points count, and the first match in x
            // order is taken.
            const float s = (pc - pA).dot(ab) / len2;
            if (!(s > 0.0f && s < 1.0f)) continue;
            if (!((pA + ab * s - pc).length() <= tol)) continue;
            onEdge = c;
            sOnEdge = s;
            break;
        }
        if (onEdge < 0) continue;
        const int c = onEdge;
        if ((m_vertices[c] - pA).length() <= tol || (m_vertices[c] - pB).length() <= tol) {
            // Next to an end: the vertex joins that end.
            const int to = (m_vertices[c] - pA).length() <= tol ? a : b;
            if (!_moveVertexToVertex(c, to, moved)) return GxErrorState::passOn();
            ++m_stats.tEdgeSplits;
            // The same edge goes back on the stack, because further vertices may lie on it.
            if (!work.append(code)) return GxErrorState::passOn();
            continue;
        }
        // Split t at c: t keeps (a, c, o), the new triangle is (c, b, o).
        Corner mid = _corner(pa), cb = _corner(pb);
        mid.normal = (mid.normal * (1.0f - sOnEdge) + cb.normal * sOnEdge).normalized();
        mid.color = mid.color * (1.0f - sOnEdge) + cb.color * sOnEdge;
        mid.texCoord = mid.texCoord * (1.0f - sOnEdge) + cb.texCoord * sOnEdge;
        const int o = m_indices[po];
        const Corner attrs[3] = {mid, cb, _corner(po)};
        // (c, b, o) runs the same way round as t's (a, b, o), so both halves keep t's orientation.
        const int corners[3] = {c, b, o};
        // t keeps its winding with c in b's slot and becomes (a, c, o); b's list loses t and c's
        // list gains it.
        m_indices[pb] = c;
        _setCorner(pb, mid);
        if (!(*m_vertTris)[b].remove(t) || !(*m_vertTris)[c].insert(t))
            return GxErrorState::passOn();
        int u = -1;
        // 3 * u + 1 will name the new triangle's edge from c to b, since k = 1 runs from corner 0
        // to corner 1.
        if (!_newTriangle(corners, attrs, u)) return GxErrorState::passOn();
        ++m_stats.tEdgeSplits;
        // Both halves may meet further vertices.
        if (!work.append(3 * t + k) || !work.append(3 * u + 1)) return GxErrorState::passOn();
    }
    return 1;
}

// ---- single-triangle holes ----------------------------------------------------------------

unsigned GxQuadFlipper::_followSpecialEdge(int v, int& next, int& pos) {
    next = pos = -1;
    int found = 0;
    for (int t : (*m_vertTris)[v]) {
        if (!_valid(t)) continue;
        for (int k = 0; k < 3; ++k) {
            if (m_indices[3 * t + k] != v) continue;
            const int w = m_indices[3 * t + (k + 1) % 3];
            if (!_pMts->findNeighbors(t, v, w, m_scratch, 1)) return GxErrorState::passOn();
            if (!m_scratch.isEmpty()) continue;
            if (++found > 1) {
                next = pos = -1;  // more than one boundary leaves v: no single path
                return 1;
            }
            next = w;
            pos = 3 * t + k;
        }
    }
    return 1;
}

unsigned GxQuadFlipper::_removeSingleTriHoles() {
    GxVec<int> moved;
    // The count is taken once, so patches appended by _newTriangle are not scanned in this pass.
    const int count = m_numTriangles;
    for (int t = 0; t < count; ++t) {
        for (int k = 0; k < 3 && _valid(t); ++k) {
            const int pa = 3 * t + k;
            const int a = m_indices[pa], b = m_indices[3 * t + (k + 1) % 3];
            if (!_pMts->findNeighbors(t, a, b, m_scratch, 1)) return GxErrorState::passOn();
            if (!m_scratch.isEmpty()) continue;
            // From boundary edge a -> b, the boundary is followed b -> c and c -> d. d == a closes
            // a loop of three edges, a hole one triangle in size; c == a would be a loop of two.
            int c = -1, pb = -1, d = -1, pc = -1;
            if (!_followSpecialEdge(b, c, pb)) return GxErrorState::passOn();
            if (c < 0 || c == a) continue;
            if (!_followSpecialEdge(c, d, pc)) return GxErrorState::passOn();
            if (d != a) continue;
            const int t2 = pb / 3, t3 = pc / 3;
            if (t2 == t || t3 == t || t2 == t3) continue;  // a lone triangle, not a hole
            const GxVec3f &pA = m_vertices[a], &pB = m_vertices[b], &pC = m_vertices[c];
            // twiceArea / longest is the height over the longest side. A twice-area of 0.0002 over
            // a side of 2 gives 0.0001, which is flat for a tolerance of 0.0001 or more.
            const float twiceArea = (pB - pA).cross(pC - pA).length();
            float longest = std::max({(pB - pA).length(), (pC - pB).length(), (pA - pC).length()});
            if (longest <= 0.0f) continue;
            if (twiceArea / longest <= m_coincidenceTolerance) {
                // A flat hole: join the ends of its shortest side when that side is short.
                int s0 = a, s1 = b;
                float shortest = (pB - pA).length();
                if ((pC - pB).length() < shortest) s0 = b, s1 = c, shortest = (pC - pB).length();
                if ((pA - pC).length() < shortest) s0 = c, s1 = a, shortest = (pA - pC).length();
                // The shortest side must be no longer than m_absPlaneDistance; a flat hole with a
                // longer shortest side is left open.
                if (shortest > m_absPlaneDistance) continue;
                if (!_moveVertexToVertex(std::max(s0, s1), std::min(s0, s1), moved))
                    return GxErrorState::passOn();
                ++m_stats.holesClosed;
                continue;
            }
            // The hole is walked a -> b -> c by its neighbours; the patch runs a, c, b.
            const int corners[3] = {a, c, b};
            // Each patch corner copies the attributes of the same vertex in a neighbour: a from t,
            // c from t3 and b from t2.
            const Corner attrs[3] = {_corner(pa), _corner(pc), _corner(pb)};
            int u = -1;
            if (!_newTriangle(corners, attrs, u)) return GxErrorState::passOn();
            ++m_stats.holesClosed;
        }
    }
    return 1;
}

// ---- fold-overs ---------------------------------------------------------------------------

unsigned GxQuadFlipper::_findFoldoverNeighbor(int t, int& neighbor, int& apex) {
    // Takes the first manifold edge whose neighbour faces away by more than 150 degrees (a dot
    // below about -0.866) and whose far vertex lies within m_absPlaneDistance of t's plane. A zero
    // normal never qualifies.
    neighbor = apex = -1;
    const GxVec3f nt = _computeTriNormal(t);
    const GxVec3f& p0 = m_vertices[m_indices[3 * t]];
    for (int k = 0; k < 3; ++k) {
        const int a = m_indices[edgeStart(t, k)], b = m_indices[edgeEnd(t, k)];
        int n = -1;
        if (!_soleNeighbor(t, a, b, n)) return GxErrorState::passOn();
        if (n < 0) continue;
        const GxVec3f nn = _computeTriNormal(n);
        if (nt.length2() == 0.0f || nn.length2() == 0.0f || nt.dot(nn) >= kFoldCos) continue;
        const int* c = m_indices + 3 * n;
        // x is n's corner that is not on the shared edge.
        const int x = (c[0] != a && c[0] != b) ? c[0] : (c[1] != a && c[1] != b) ? c[1] : c[2];
        if (std::fabs((m_vertices[x] - p0).dot(nt)) > m_absPlaneDistance) continue;
        neighbor = n;
        apex = x;
        return 1;
    }
    return 1;
}

unsigned GxQuadFlipper::_findFoldoverTris(GxVec<int>& pairs) {
    pairs.clear();
    for (int t = 0; t < m_numTriangles; ++t) {
        if (!_valid(t)) continue;
        int n = -1, apex = -1;
        if (!_findFoldoverNeighbor(t, n, apex)) return GxErrorState::passOn();
        // Pairs are stored flat as t, n. The same pair can appear from both sides, and its second
        // entry is skipped once the fold has collapsed.
        if (n >= 0 && (!pairs.append(t) || !pairs.append(n))) return GxErrorState::passOn();
    }
    return 1;
}

// Counts, as a float, the triangles of v's fan whose normal would point against reference after v
// moves onto to. Triangles that already hold to would collapse, so they are left out.
float GxQuadFlipper::_evaluateFoldoverFan(int v, int to, const GxVec3f& reference) const {
    // Triangles of v's fan that would face against the reference after the move.
    int against = 0;
    for (int t : (*m_vertTris)[v]) {
        if (!_valid(t)) continue;
        int c[3] = {m_indices[3 * t], m_indices[3 * t + 1], m_indices[3 * t + 2]};
        if (c[0] == to || c[1] == to || c[2] == to) continue;  // collapses with the move
        for (int& x : c)
            if (x == v) x = to;
        const GxVec3f n =
            (m_vertices[c[1]] - m_vertices[c[0]]).cross(m_vertices[c[2]] - m_vertices[c[0]]);
        if (n.dot(reference) < 0.0f) ++against;
    }
    return static_cast<float>(against);
}

float GxQuadFlipper::_fanAgainst(int v, const GxVec3f& reference) const {
    int against = 0;
    for (int t : (*m_vertTris)[v])
        if (_valid(t) && _computeTriNormal(t).dot(reference) < 0.0f) ++against;
    return static_cast<float>(against);
}

unsigned GxQuadFlipper::_removeFoldover(int v, int to) {
    GxVec<int> moved;
    return _moveVertexToVertex(v, to, moved) ? 1 : GxErrorState::passOn();
}

unsigned GxQuadFlipper::_removeFoldovers() {
    GxVec<int> pairs;
    if (!_findFoldoverTris(pairs)) return GxErrorState::passOn();
    for (int i = 0; i + 1 < pairs.length(); i += 2) {
        int t = pairs[i], n = pairs[i + 1];
        if (!_valid(t) || !_valid(n)) continue;
        // The smaller triangle is the fold; the larger one shows the surface.
        const auto area = [&](int x) {
            const int* c = m_indices + 3 * x;
            return (m_vertices[c[1]] - m_vertices[c[0]])
                .cross(m_vertices[c[2]] - m_vertices[c[0]])
                .length();
        };
        if (area(t) < area(n)) std::swap(t, n);
        const int* ct = m_indices + 3 * t;
        const int* cn = m_indices + 3 * n;
        int shared[2], s = 0, apex = -1;
        // shared receives the two vertices n has in common with t, and apex receives n's third
        // vertex.
        for (int k = 0; k < 3; ++k) {
            const bool inT = cn[k] == ct[0] || cn[k] == ct[1] || cn[k] == ct[2];
            if (inT && s < 2)
                shared[s++] = cn[k];
            else if (!inT)
                apex = cn[k];
        }
        if (s != 2 || apex < 0) continue;
        const GxVec3f reference = _computeTriNormal(t);
        const float before = _fanAgainst(apex, reference);
        const float score0 = _evaluateFoldoverFan(apex, shared[0], reference);
        const float score1 = _evaluateFoldoverFan(apex, shared[1], reference);
        // A tie goes to shared[0].
        const int to = score0 <= score1 ? shared[0] : shared[1];
        // With 2 triangles against before and scores of 1 and 3, apex moves onto shared[0]; scores
        // of 2 and 3 leave it where it is.
        if (std::min(score0, score1) >= before) continue;  // every choice would be worse
        // n holds both apex and to, so the move collapses the fold itself.
        if (!_removeFoldover(apex, to)) return GxErrorState::passOn();
        ++m_stats.foldovers;
    }
    return 1;
}

// ---- quadrangles --------------------------------------------------------------------------

bool GxQuadFlipper::_defineQuadrangle(int t1, int a, int b, int t2, int quad[4], int pos[6]) const {
    // For t1 = 5 and k = 1, the edge runs 15 -> 16 and o1 is 17, t1's third corner. quad runs q0,
    // q1, q2, q3 round the pair, with the current diagonal q1-q3.
    const int o1 = 3 * t1 + (a - 3 * t1 + 2) % 3;  // the corner before a in t1
    quad[0] = m_indices[o1];
    quad[1] = m_indices[a];
    quad[3] = m_indices[b];
    int jb = -1;
    for (int k = 0; k < 3; ++k)
        if (m_indices[3 * t2 + k] == quad[3]) jb = 3 * t2 + k;
    if (jb < 0) return false;
    const int before = 3 * t2 + (jb - 3 * t2 + 2) % 3;  // the corner before b in t2
    const int after = 3 * t2 + (jb - 3 * t2 + 1) % 3;
    if (m_indices[after] != quad[1]) return false;  // t2 does not walk the edge from b to a
    quad[2] = m_indices[before];
    // pos records where each quad vertex sits: q0 and q1 in t1, then q1, q2 and q3 in t2, then q3
    // in t1. _flipQuad reads the corner attributes from these positions.
    pos[0] = o1;
    pos[1] = a;
    pos[2] = after;
    pos[3] = before;
    pos[4] = jb;
    pos[5] = b;
    return true;
}

// True when both pairs of opposite sides are nearly parallel (|cos| above 0.999), a parallelogram
// such as a grid square; _quadFlip then locks both triangles for the pass. A zero-length side
// gives false.
bool GxQuadFlipper::_checkQuadrangleTriLock(const int quad[4]) const {
    const GxVec3f &p0 = m_vertices[quad[0]], &p1 = m_vertices[quad[1]];
    const GxVec3f &p2 = m_vertices[quad[2]], &p3 = m_vertices[quad[3]];
    const GxVec3f u = p1 - p0, v = p3 - p0, w = p2 - p1, s = p3 - p2;
    const float su = s.length() * u.length(), wv = w.length() * v.length();
    if (su <= 0.0f || wv <= 0.0f) return false;
    return std::fabs(s.dot(u)) / su > 0.999f && std::fabs(w.dot(v)) / wv > 0.999f;
}

bool GxQuadFlipper::_checkQuadrangleEdgeLock(const int quad[4]) const {
    const GxVec3f &p0 = m_vertices[quad[0]], &p1 = m_vertices[quad[1]];
    const GxVec3f &p2 = m_vertices[quad[2]], &p3 = m_vertices[quad[3]];
    const GxVec3f d = p2 - p0;
    // p1 and p3 on the same side of the diagonal q0-q2 means the quad is not convex, and the new
    // diagonal would leave it.
    if (d.cross(p1 - p0).dot(d.cross(p3 - p0)) > 0.0f) return true;  // not convex
    const GxVec3f e = p3 - p1;
    const GxVec3f m = d.cross(e);
    const float mLen = m.length();
    const float shorter = std::min(e.length(), d.length());
    if (mLen <= 0.0f || shorter <= 0.0f) return true;
    // The distance between the lines of the two diagonals, divided by the shorter diagonal,
    // measures how far the quad bends. A distance of 0.05 with a shorter diagonal of 1 locks it at
    // a ratio of 0.01.
    const float distance = std::fabs(m.dot(p1 - p0)) / mLen;
    return distance / shorter > m_maxPlaneDistance;
}

void GxQuadFlipper::_evaluateTriangle(const int tri[3], float& minAngle, float& aspect,
                                      float& area) const {
    const GxVec3f &p0 = m_vertices[tri[0]], &p1 = m_vertices[tri[1]], &p2 = m_vertices[tri[2]];
    const GxVec3f e01 = p1 - p0, e12 = p2 - p1, e20 = p0 - p2;
    const float l01 = e01.length(), l12 = e12.length(), l20 = e20.length();
    // c is twice the area.
    const float c = e01.cross(p2 - p0).length();
    area = c * 0.5f;
    const float longest = std::max({l01, l12, l20}), shortest = std::min({l01, l12, l20});
    if (c <= 0.0f || shortest <= 0.0f) {
        minAngle = 0.0f;
        aspect = FLT_MAX;
        return;
    }
    // Cosines of the corner angles at p0, p1, p2.
    const float cos0 = e01.dot(p2 - p0) / (l01 * l20);
    const float cos1 = (p0 - p1).dot(e12) / (l01 * l12);
    const float cos2 = e20.dot(p1 - p2) / (l20 * l12);
    // The largest cosine belongs to the smallest angle; the clamp keeps acos defined when rounding
    // pushes the value past 1.
    const float largest = std::min(1.0f, std::max({cos0, cos1, cos2}));
    minAngle = std::acos(largest);
    // Both an overlong side and a very short side raise the aspect. For an equilateral triangle of
    // side 1, c is about 0.866 and the aspect about 1.155.
    aspect = std::max(longest * longest / c, c / (shortest * shortest));
}

bool GxQuadFlipper::_evaluateQuadrangle(const int quad[4]) const {
    const auto score = [&](const int ta[3], const int tb[3]) {
        float angA, aspA, areaA, angB, aspB, areaB;
        _evaluateTriangle(ta, angA, aspA, areaA);
        _evaluateTriangle(tb, angB, aspB, areaB);
        const float minAngle = std::min(angA, angB), maxAspect = std::max(aspA, aspB);
        const float small = std::min(areaA, areaB), large = std::max(areaA, areaB);
        const float ratio = small > 0.0f ? large / small : FLT_MAX;
        Score s;
        s.passes = (minAngle > m_angleLow) + (maxAspect < m_aspectHigh) + (ratio < 8.0f);
        const float angleQ = (angleQuality(angA, m_angleLow, m_angleHigh) +
                              angleQuality(angB, m_angleLow, m_angleHigh)) /
                             2.0f;
        const float aspectQ = (aspectQuality(aspA, m_aspectLow, m_aspectHigh) +
                               aspectQuality(aspB, m_aspectLow, m_aspectHigh)) /
                              2.0f;
        s.mean = (angleQ + aspectQ + areaQuality(ratio)) / 3.0f;
        return s;
    };
    const int c1[3] = {quad[0], quad[1], quad[3]}, c2[3] = {quad[1], quad[2], quad[3]};
    const int f1[3] = {quad[0], quad[1], quad[2]}, f2[3] = {quad[0], quad[2], quad[3]};
    const Score current = score(c1, c2), flipped = score(f1, f2);
    // The hard tests decide first, in both directions: a split that passes all three tests beats
    // one that does not, and 2 passes beat 0. Other counts, such as 1 against 2, are decided by
    // the mean.
    if (current.passes == 3 && flipped.passes < 3) return false;
    if (current.passes == 2 && flipped.passes == 0) return false;
    if (flipped.passes == 3 && current.passes < 3) return true;
    if (flipped.passes == 2 && current.passes == 0) return true;
    return flipped.mean > current.mean;
}

// All six corners are read first, since the writes below reuse the same positions.
unsigned GxQuadFlipper::_flipQuad(int t1, int t2, const int quad[4], const int pos[6]) {
    const Corner c[6] = {_corner(pos[0]), _corner(pos[1]), _corner(pos[2]),
                         _corner(pos[3]), _corner(pos[4]), _corner(pos[5])};
    const auto mean = [](const Corner& x, const Corner& y, const GxVec3f& normal) {
        Corner m;
        m.normal = normal;
        m.color = (x.color + y.color) * 0.5f;
        m.texCoord = (x.texCoord + y.texCoord) * 0.5f;
        return m;
    };
    int* i1 = m_indices + 3 * t1;
    int* i2 = m_indices + 3 * t2;
    // t1 becomes (q0, q1, q2) and t2 becomes (q2, q3, q0), both with the pair's winding, so the
    // diagonal is now q0-q2.
    i1[0] = quad[0], i1[1] = quad[1], i1[2] = quad[2];
    i2[0] = quad[2], i2[1] = quad[3], i2[2] = quad[0];
    _setCorner(3 * t1, c[0]);
    // q1 and q3 each had a corner in both triangles. The kept corner averages their color and
    // texture coordinate and takes its normal from t1 or t2.
    _setCorner(3 * t1 + 1, mean(c[1], c[2], c[1].normal));
    _setCorner(3 * t1 + 2, c[3]);
    _setCorner(3 * t2, c[3]);
    _setCorner(3 * t2 + 1, mean(c[4], c[5], c[4].normal));
    _setCorner(3 * t2 + 2, c[0]);
    GxMappedTriSet::VertPrimsList& lists = *m_vertTris;
    // q0 now also lies in t2 and q2 in t1, while q1 has left t2 and q3 has left t1.
    if (!lists[quad[0]].insert(t2) || !lists[quad[1]].remove(t2) || !lists[quad[2]].insert(t1) ||
        !lists[quad[3]].remove(t1))
        return GxErrorState::passOn();
    return 1;
}

unsigned GxQuadFlipper::_quadFlip() {
    GxVec<char> locked;
    int quad[4], pos[6];
    m_stats.flipPasses = 0;
    // At most kMaxFlipPasses passes, each with a lock phase and a flip phase; the loop stops after
    // a pass that flips nothing. lastPassFlips above 0 afterwards means the limit ended it.
    for (int pass = 0; pass < kMaxFlipPasses; ++pass) {
        ++m_stats.flipPasses;
        if (!locked.setLength(m_numTriangles)) return GxErrorState::passOn();
        std::fill(locked.begin(), locked.end(), 0);
        for (int t = 0; t < m_numTriangles; ++t) {
            const int* c = m_indices + 3 * t;
            // Removed triangles are locked.
            if (c[0] < 0 || c[1] < 0 || c[2] < 0) {
                locked[t] = 1;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const int a = edgeStart(t, k), b = edgeEnd(t, k);
                if (!_pMts->findNeighbors(t, m_indices[a], m_indices[b], m_scratch, 2))
                    return GxErrorState::passOn();
                // A boundary or crowded edge locks t.
                if (m_scratch.length() != 1) {
                    locked[t] = 1;
                    continue;
                }
                const int n = m_scratch[0];
                // Each shared edge is looked at once, from its lower-numbered triangle.
                if (n < t) continue;
                if (!_defineQuadrangle(t, a, b, n, quad, pos) || _checkQuadrangleTriLock(quad))
                    locked[t] = locked[n] = 1;
            }
        }
        bool flipped = false;
        m_stats.lastPassFlips = 0;
        for (int t = 0; t < m_numTriangles; ++t) {
            if (locked[t]) continue;
            for (int k = 0; k < 3; ++k) {
                const int a = edgeStart(t, k), b = edgeEnd(t, k);
                int n = -1;
                if (!_soleNeighbor(t, m_indices[a], m_indices[b], n)) return GxErrorState::passOn();
                // n = -1 (a boundary or crowded edge) falls out here too, as does an edge already
                // seen from the lower triangle.
                if (n < t) continue;
                if (!_defineQuadrangle(t, a, b, n, quad, pos) || _checkQuadrangleEdgeLock(quad) ||
                    !_evaluateQuadrangle(quad))
                    continue;
                if (!_flipQuad(t, n, quad, pos)) return GxErrorState::passOn();
                ++m_stats.flips;
                ++m_stats.lastPassFlips;
                flipped = true;
                // A triangle starts at most one flip per pass; its edges have changed and are read
                // again in the next pass.
                break;
            }
        }
        if (!flipped) break;
    }
    return 1;
}

unsigned GxQuadFlipper::_quadFlipCreases() {
    // Unlike _quadFlip, this uses no locks and no quality scores. With a crease angle of 30
    // degrees, c is about 0.866, so a pair whose normals meet at 20 degrees (dot 0.94) is skipped.
    const float c = std::cos(m_creaseAngle * kDegToRad);
    int quad[4], pos[6];
    for (int pass = 0; pass < kMaxFlipPasses; ++pass) {
        bool flipped = false;
        for (int t = 0; t < m_numTriangles; ++t) {
            if (!_valid(t)) continue;
            for (int k = 0; k < 3; ++k) {
                const int a = edgeStart(t, k), b = edgeEnd(t, k);
                int n = -1;
                if (!_soleNeighbor(t, m_indices[a], m_indices[b], n)) return GxErrorState::passOn();
                if (n < t || !_defineQuadrangle(t, a, b, n, quad, pos)) continue;
                const GxVec3f &p0 = m_vertices[quad[0]], &p1 = m_vertices[quad[1]];
                const GxVec3f &p2 = m_vertices[quad[2]], &p3 = m_vertices[quad[3]];
                // n1 and n2 are the normals of the current triangles (q0, q1, q3) and (q1, q2,
                // q3).
                const GxVec3f n1 = (p1 - p0).cross(p3 - p0).normalized();
                const GxVec3f n2 = (p3 - p2).cross(p1 - p2).normalized();
                const float current = n1.dot(n2);
                if (current >= c) continue;
                const GxVec3f m1 = (p2 - p1).cross(p1 - p0).normalized();
                const GxVec3f m2 = (p0 - p3).cross(p2 - p3).normalized();
                if (m1.dot(m2) >= current) continue;
                if (!_flipQuad(t, n, quad, pos)) return GxErrorState::passOn();
                ++m_stats.creaseFlips;
                flipped = true;
                break;
            }
        }
        if (!flipped) break;
    }
    return 1;
}

// ---- normals ------------------------------------------------------------------------------

unsigned GxQuadFlipper::_computeNormals() {
    GxMappedTriSet& s = *_pMts;
    unsigned nb = 0, tb = 0, cb = 0;
    // The bindings are read before normals are forced on, so tb and cb keep the set's texture and
    // color state.
    s.bindings(nb, tb, cb);
    // removeInvalidAtoms renumbers the triangles, so the vertex lists and views are stale until
    // they are rebuilt below.
    if (!s.removeInvalidAtoms()) return GxErrorState::passOn();
    // An empty set only gets its lists and views rebuilt; the && result becomes 1 or 0 without an
    // error of its own.
    if (s.numTriangles() == 0) return _pMts->buildVertPrims() && _accessMTS();
    // Normals are what this pass makes, so the set binds them from here on.
    if (!nb && !s.setBindings(1, tb, cb)) return GxErrorState::passOn();
    GxWingedTriangleMesh mesh;
    // Flat normals come first, then smooth normals split at a fixed 30-degree crease rather than
    // m_creaseAngle; the result is written back into s.
    if (!mesh.setBindings(1, tb, cb) || !mesh.import(&s) || !mesh.setFlatNormals() ||
        !mesh.setCreaseAngle(30.0f) || !mesh.setGouraudNormals() || !mesh.doexport(s))
        return GxErrorState::passOn();
    // The mesh hands out one vertex per corner; shared positions are joined again.
    if (!s.collocate(0.0f, 8) || !s.buildVertPrims() || !_accessMTS())
        return GxErrorState::passOn();
    return 1;
}
