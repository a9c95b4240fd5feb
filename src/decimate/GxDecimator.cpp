#include "decimate/GxDecimator.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolkit/GxErrorState.h"
#include "toolkit/GxPrefetch.h"
#include "toolkit/GxTriGeom.h"

namespace {

constexpr float kFloatMax = 3.4028235e38f;
constexpr float kTopologyStep = 0.25f;
// The quadric term reaches 1 at a distance of this fraction of the bounding-box diagonal
// (measured on the CAD corpus: 1 % left too many pinches tied at the clamp at 10 %).
constexpr double kQuadricTermSpan = 0.05;
// The planes the removed vertex holds count at this fraction of their distance beside the
// root-mean-square error (see heldPlaneDistance).
constexpr double kHeldPlaneFactor = 0.3;

}  // namespace

// ---------------------------------------------------------------------------------------
// Cost

unsigned GxDecimator::edgePinchValueLength2(int e, int, float& value) {
    value = 0.0f;
    float length2 = 0.0f;
    if (!edgeLength2(e, length2)) return GxErrorState::passOn();
    value = lengthTerm(length2);
    return 1;
}

float GxDecimator::lengthTerm(float length2) const {
    // A zero-length edge costs nothing even when the normaliser is infinite; a NaN length
    // ranks as the longest.
    return length2 == 0.0f ? 0.0f : std::min(1.0f, length2 * lengthNormalizer);
}

unsigned GxDecimator::collectFanCorners(int removed) {
    m_fanLeave.clear();
    m_fanEnter.clear();
    const int sides = 2 * vertexEdges(removed).length();
    if (!m_fanLeave.preallocate(sides) || !m_fanEnter.preallocate(sides))
        return GxErrorState::passOn();
    for (int d : vertexEdges(removed)) {
        const GxWTMEdge& edge = edgeRecord(d);
        for (int s = 0; s < 2; ++s) {
            const int t = edge.aLeftTriangleIndex[s];
            if (t == -1) continue;
            // Side s is walked from aVertexIndex[s] to aVertexIndex[1 - s]: the triangle
            // leaves the removed vertex towards its next corner, or enters it from its
            // previous corner.
            const bool leaves = edge.aVertexIndex[s] == removed;
            FanCorner& corner = (leaves ? m_fanLeave : m_fanEnter).stl().emplace_back();
            corner.t = t;
            corner.next = edge.aVertexIndex[leaves ? 1 - s : s];
        }
    }
    // Pair each leaving side with the entering side of the same triangle (there is one).
    if (m_fanEnter.length() > kKeptCosinesWidth) return pairLargeFan() ? 1 : GxErrorState::passOn();
    pairBySearch();
    return 1;
}

unsigned GxDecimator::pairLargeFan() {
    // Each fan triangle has one entering side: find it through a table by triangle, which
    // costs one step per triangle whatever order the two lists are in.
    const int records = numTriangleRecords();
    const int known = m_enteringSide.length();
    if (known < records) {
        if (!m_enteringSide.setLength(records)) return GxErrorState::passOn();
        std::fill(m_enteringSide.begin() + known, m_enteringSide.end(), -1);
    }
    bool once = true;
    for (int i = 0; i < m_fanEnter.length(); ++i) {
        int& side = m_enteringSide[m_fanEnter[i].t];
        once = once && side == -1;
        side = i;
    }
    for (FanCorner& out : m_fanLeave) {
        const int side = m_enteringSide[out.t];
        if (side != -1) out.previous = m_fanEnter[side].next;
    }
    for (const FanCorner& in : m_fanEnter) m_enteringSide[in.t] = -1;
    if (!once) pairBySearch();  // a triangle with two sides at the vertex: the first match
    return 1;
}

void GxDecimator::pairBySearch() {
    for (FanCorner& out : m_fanLeave) {
        out.previous = -1;
        for (const FanCorner& in : m_fanEnter) {
            if (in.t == out.t) {
                out.previous = in.next;
                break;
            }
        }
    }
}

unsigned GxDecimator::gatherFan(int removed) {
    m_fanVertex = removed;
    m_fanEdgeNext = 0;
    if (!collectFanCorners(removed)) return GxErrorState::passOn();
    const int edges = vertexEdges(removed).length();
    if (!m_fanEdgeFeature.setLength(edges)) return GxErrorState::passOn();
    m_fanFeatureCount = 0;
    int* feature = m_fanEdgeFeature.data();
    const bool keptMarks = m_inRun && m_edgeFeatureMark.length() > 0;
    for (int d : vertexEdges(removed)) {
        if (!(keptMarks ? keptEdgeFeature(d, *feature) : edgeFeature(d, *feature)))
            return GxErrorState::passOn();
        m_fanFeatureCount += *feature++;
    }
    // A corner without a reference normal takes no part in the normal-change term.
    for (FanCorner& out : m_fanLeave)
        if (out.t >= vTriangleNormal.length()) out.previous = -1;
    if (!packFanLanes()) return GxErrorState::passOn();
    if (m_fanLaneWidth < kKeptCosinesWidth) return 1;
    return keepLargeFanCosines(removed, edges) ? 1 : GxErrorState::passOn();
}

unsigned GxDecimator::keptEdgeFeature(int e, int& feature) {
    if (e >= m_edgeFeatureMark.length()) return edgeFeature(e, feature);
    signed char& mark = m_edgeFeatureMark[e];
    if (mark < 0) {
        if (!edgeFeature(e, feature)) return GxErrorState::passOn();
        mark = static_cast<signed char>(feature);
    }
    feature = mark;
    return 1;
}

void GxDecimator::forgetEdgeFeatures(int kept) {
    if (m_edgeFeatureMark.length() == 0) return;
    for (int d : vertexEdges(kept))
        if (d < m_edgeFeatureMark.length()) m_edgeFeatureMark[d] = -1;
}

unsigned GxDecimator::keepLargeFanCosines(int removed, int edges) {
    // Outside a run a point may have moved since the last gathering.
    if (!m_inRun) m_largeFans.clear();
    if (!m_largeFans.beginFan(removed, m_fanLeave.length(), edges, numTriangleRecords()))
        return GxErrorState::passOn();
    for (int i = 0; i < m_fanLeave.length(); ++i)
        if (m_fanLaneTriangle[i] != -1)
            m_largeFans.addLane(i, m_fanLeave[i].t, m_fanLeave[i].next, m_fanLeave[i].previous);
    m_largeFans.endFan();
    for (GxLargeFanCosines::Kept& kept : m_largeFans.entries()) {
        if (!kept.known) continue;
        const GxVec3f& p = positionOf(kept.vertex);
        for (int i : m_largeFans.offered()) offerLane(kept, i, p);
    }
    return 1;
}

unsigned GxDecimator::topologyFromFan(int e, float& value) {
    // 0.25 for every feature edge beyond the first, besides e itself, at most 1: nothing
    // while the fan holds at most one.
    value = 0.0f;
    if (m_fanFeatureCount <= 1) return 1;
    // e's own feature mark was read when the fan was gathered, unless e is not the fan's.
    const GxLinkedList<int>& edges = vertexEdges(m_fanVertex);
    // The fan's edges are mostly asked for in the order of the list: look after the last
    // one first, so that a vertex of valence n costs n steps, not n^2.
    const int* first = edges.begin();
    const int* at = first + m_fanEdgeNext;
    if (m_fanEdgeNext >= edges.length() || *at != e) at = std::find(first, edges.end(), e);
    int feature = -1;
    if (at != edges.end()) {
        m_fanEdgeNext = static_cast<int>(at - first) + 1;
        feature = m_fanEdgeFeature[m_fanEdgeNext - 1];
    }
    if (feature < 0 && !edgeFeature(e, feature)) return GxErrorState::passOn();
    const int others = m_fanFeatureCount - feature;
    value = std::clamp(kTopologyStep * static_cast<float>(others - 1), 0.0f, 1.0f);
    return 1;
}

unsigned GxDecimator::packFanLanes() {
    // Lanes in the order of m_fanLeave. A corner without both far corners, and the padding up
    // to a whole block, is a lane of triangle -1: every reader masks such lanes, so their rows
    // keep whatever they held (the buffers only grow, and nothing is cleared per fan).
    const int n = m_fanLeave.length();
    const int width = (n + kFanLaneBlock - 1) / kFanLaneBlock * kFanLaneBlock;
    if ((m_fanLanes.length() < kFanLaneRows * width &&
         !m_fanLanes.setLength(kFanLaneRows * width)) ||
        (m_fanLaneTriangle.length() < width && !m_fanLaneTriangle.setLength(width)))
        return GxErrorState::passOn();
    m_fanLaneWidth = width;
    float* rows = m_fanLanes.data();
    int* triangle = m_fanLaneTriangle.data();
    for (int i = 0; i < n; ++i) {
        const FanCorner& corner = m_fanLeave[i];
        if (corner.previous == -1) {
            triangle[i] = -1;
            continue;
        }
        triangle[i] = corner.t;
        const GxVec3f& next = positionOf(corner.next);
        const GxVec3f& previous = positionOf(corner.previous);
        const GxVec3f& normal = vTriangleNormal[corner.t];
        for (int k = 0; k < 3; ++k) {
            rows[k * width + i] = next[k];
            rows[(3 + k) * width + i] = previous[k];
            rows[(6 + k) * width + i] = normal[k];
        }
    }
    for (int i = n; i < width; ++i) triangle[i] = -1;
    return 1;
}

#if defined(__SSE2__)
namespace {

// One block of kFanLaneBlock lanes of the normal-change term: per lane, the cosine of the
// moved normal (removed corner at p) to the reference normal, and whether that normal is
// usable (not flat within epsilon, GxTriGeom::flatWithin).
struct FanBlock {
    __m128 cosine;
    __m128 usable;
};

inline FanBlock fanBlock(const float* rows, int width, int i, __m128 px, __m128 py, __m128 pz,
                         __m128 eps2) {
    auto row = [&](int r) { return _mm_loadu_ps(rows + r * width + i); };
    auto dot3 = [](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
    };
    const __m128 ax = _mm_sub_ps(row(0), px), ay = _mm_sub_ps(row(1), py),
                 az = _mm_sub_ps(row(2), pz);
    const __m128 bx = _mm_sub_ps(row(3), px), by = _mm_sub_ps(row(4), py),
                 bz = _mm_sub_ps(row(5), pz);
    const __m128 nx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
    const __m128 nz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
    const __m128 dx = _mm_sub_ps(bx, ax), dy = _mm_sub_ps(by, ay), dz = _mm_sub_ps(bz, az);
    // std::max({a, b, c}) keeps a unless b is greater, then the larger of that and c.
    __m128 longest = dot3(ax, ay, az, ax, ay, az);
    longest = _mm_max_ps(dot3(bx, by, bz, bx, by, bz), longest);
    longest = _mm_max_ps(dot3(dx, dy, dz, dx, dy, dz), longest);
    const __m128 n2 = dot3(nx, ny, nz, nx, ny, nz);
    FanBlock block;
    block.usable = _mm_cmpgt_ps(n2, _mm_mul_ps(eps2, longest));
    block.cosine = _mm_div_ps(dot3(nx, ny, nz, row(6), row(7), row(8)), _mm_sqrt_ps(n2));
    return block;
}

}  // namespace
#endif

float GxDecimator::smallestFanCosine(const GxVec3f& p, int t0, int t1) const {
    // Per lane: the triangle with the removed corner at p, in its own corner order; its
    // normal is usable when it is not flat within epsilon (GxTriGeom::flatWithin), and the
    // lane gives that normal's cosine to the reference normal. Both paths below do the same
    // float operations in the same order, so they agree to the bit.
    const float* rows = m_fanLanes.data();
    const int width = m_fanLaneWidth;
    float smallest = 2.0f;
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(p[0]), py = _mm_set1_ps(p[1]), pz = _mm_set1_ps(p[2]);
    const __m128 eps2 = _mm_set1_ps(m_epsilon * m_epsilon);
    const __m128i none = _mm_set1_epi32(-1), side0 = _mm_set1_epi32(t0), side1 = _mm_set1_epi32(t1);
    __m128 least = _mm_set1_ps(smallest);
    for (int i = 0; i < width; i += kFanLaneBlock) {
        const FanBlock block = fanBlock(rows, width, i, px, py, pz, eps2);
        const __m128i tri =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_fanLaneTriangle[i]));
        const __m128i skipped =
            _mm_or_si128(_mm_cmpeq_epi32(tri, none),
                         _mm_or_si128(_mm_cmpeq_epi32(tri, side0), _mm_cmpeq_epi32(tri, side1)));
        const __m128 use = _mm_andnot_ps(_mm_castsi128_ps(skipped), block.usable);
        // A NaN cosine leaves the smallest as it is, as std::min does.
        least =
            _mm_min_ps(_mm_or_ps(_mm_and_ps(use, block.cosine), _mm_andnot_ps(use, least)), least);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, least);
    for (float v : lanes) smallest = std::min(smallest, v);
#else
    for (int i = 0; i < width; ++i) {
        const int t = m_fanLaneTriangle[i];
        if (t == -1 || t == t0 || t == t1) continue;
        float cosine = 0.0f;
        if (laneCosine(rows, width, i, p, cosine)) smallest = std::min(smallest, cosine);
    }
#endif
    return smallest;
}

#if !defined(__SSE2__)
bool GxDecimator::laneCosine(const float* rows, int width, int i, const GxVec3f& p,
                             float& cosine) const {
    const GxVec3f toNext = GxVec3f(rows[i], rows[width + i], rows[2 * width + i]) - p;
    const GxVec3f toPrevious =
        GxVec3f(rows[3 * width + i], rows[4 * width + i], rows[5 * width + i]) - p;
    const GxVec3f n = toNext.cross(toPrevious);
    if (GxTriGeom::flatWithin(n, toNext, toPrevious, m_epsilon)) return false;
    const GxVec3f normal(rows[6 * width + i], rows[7 * width + i], rows[8 * width + i]);
    cosine = n.dot(normal) / n.length();
    return true;
}
#endif

void GxDecimator::offerLane(GxLargeFanCosines::Kept& kept, int i, const GxVec3f& p) const {
    const int t = m_fanLaneTriangle[i];
#if defined(__SSE2__)
    // The lane's block as the whole pass works it out: the same operations on the same lane.
    const int block = i - i % kFanLaneBlock;
    const FanBlock lanes =
        fanBlock(m_fanLanes.data(), m_fanLaneWidth, block, _mm_set1_ps(p[0]), _mm_set1_ps(p[1]),
                 _mm_set1_ps(p[2]), _mm_set1_ps(m_epsilon * m_epsilon));
    alignas(16) float cosine[4];
    _mm_store_ps(cosine, lanes.cosine);
    if (_mm_movemask_ps(lanes.usable) >> (i - block) & 1) kept.offer(cosine[i - block], t);
#else
    float cosine = 0.0f;
    if (laneCosine(m_fanLanes.data(), m_fanLaneWidth, i, p, cosine)) kept.offer(cosine, t);
#endif
}

void GxDecimator::workOutKept(GxLargeFanCosines::Kept& kept) const {
    kept.count = 0;
    kept.known = true;
    const GxVec3f& p = positionOf(kept.vertex);
    const float* rows = m_fanLanes.data();
    const int width = m_fanLaneWidth;
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(p[0]), py = _mm_set1_ps(p[1]), pz = _mm_set1_ps(p[2]);
    const __m128 eps2 = _mm_set1_ps(m_epsilon * m_epsilon);
    for (int i = 0; i < width; i += kFanLaneBlock) {
        const FanBlock block = fanBlock(rows, width, i, px, py, pz, eps2);
        int offered = _mm_movemask_ps(block.usable);
        // Once three are kept, only a smaller cosine changes them (a NaN one never does).
        if (kept.count == 3)
            offered &= _mm_movemask_ps(_mm_cmplt_ps(block.cosine, _mm_set1_ps(kept.value[2])));
        if (offered == 0) continue;
        alignas(16) float cosine[4];
        _mm_store_ps(cosine, block.cosine);
        for (int k = 0; k < kFanLaneBlock; ++k) {
            const int t = m_fanLaneTriangle[i + k];
            if (t != -1 && (offered >> k & 1)) kept.offer(cosine[k], t);
        }
    }
#else
    for (int i = 0; i < width; ++i) {
        float cosine = 0.0f;
        const int t = m_fanLaneTriangle[i];
        if (t != -1 && laneCosine(rows, width, i, p, cosine)) kept.offer(cosine, t);
    }
#endif
}

float GxDecimator::smallestFanCosineTo(int kept, int t0, int t1) const {
    // A large fan: each far vertex's three smallest cosines, enough to leave out the two
    // triangles of any edge to it, are worked out once and then kept up to date.
    GxLargeFanCosines::Kept& entry = m_largeFans.entryFor(kept);
    if (!entry.known) workOutKept(entry);
    return entry.smallestWithout(t0, t1);
}

float GxDecimator::normalChangeFromFan(int e, int kept) const {
    const GxWTMEdge& edge = edgeRecord(e);
    const int t0 = edge.aLeftTriangleIndex[0], t1 = edge.aLeftTriangleIndex[1];
    if (t0 == -1 && t1 == -1) return 0.0f;
    const float smallest = m_fanLaneWidth < kKeptCosinesWidth
                               ? smallestFanCosine(positionOf(kept), t0, t1)
                               : smallestFanCosineTo(kept, t0, t1);
    if (smallest > 1.5f) return 0.0f;  // no usable normal
    return std::clamp((1.0f - smallest) * 0.5f, 0.0f, 1.0f);
}

unsigned GxDecimator::pinchValueFromFan(int e, int forward, float& value) {
    value = 0.0f;
    float topology = 0.0f;
    if (!topologyFromFan(e, topology)) return GxErrorState::passOn();
    const GxWTMEdge& edge = edgeRecord(e);
    // edgeLength2's arithmetic on the packed positions.
    const float length =
        lengthTerm((positionOf(edge.aVertexIndex[1]) - positionOf(edge.aVertexIndex[0])).length2());
    const float normal = normalChangeFromFan(e, edgeRecord(e).aVertexIndex[forward ? 1 : 0]);
    float weighted =
        topology * m_featureEdgeWeight + length * m_edgeLengthWeight + normal * m_planarityWeight;
    if (m_quadricWeight != 0.0f && errorTracked())
        weighted += quadricTerm(e, forward) * m_quadricWeight;
    // All weights 0 make the normaliser infinite: every pinch then costs the same, 0.
    value = weighted == 0.0f ? 0.0f : weighted * weightNormalizer;
    if (std::isnan(value)) value = 1.0f;
    return 1;
}

void GxDecimator::Quadric::add(const Quadric& o) {
    a00 += o.a00, a01 += o.a01, a02 += o.a02, a11 += o.a11, a12 += o.a12, a22 += o.a22;
    b0 += o.b0, b1 += o.b1, b2 += o.b2, c += o.c;
}

double GxDecimator::Quadric::error(double x, double y, double z) const {
    return x * (a00 * x + 2.0 * (a01 * y + a02 * z + b0)) + y * (a11 * y + 2.0 * (a12 * z + b1)) +
           z * (a22 * z + 2.0 * b2) + c;
}

double GxDecimator::pinchError(int e, int forward) const {
    const int removed = edgeRecord(e).aVertexIndex[forward ? 0 : 1];
    const int kept = edgeRecord(e).aVertexIndex[forward ? 1 : 0];
    Quadric q = m_quadric[kept];
    q.add(m_quadric[removed]);
    const double w = q.weight();
    if (!(w > 0.0) || !(m_diagonal > 0.0)) return 0.0;
    const GxVec3f& p = positionOf(kept);
    const double err =
        q.error(p[0] - m_quadricOrigin[0], p[1] - m_quadricOrigin[1], p[2] - m_quadricOrigin[2]);
    // Rounding can leave a flat region slightly below 0; NaN positions rank as the worst.
    if (std::isnan(err)) return 1.0;
    return err > 0.0 ? std::sqrt(err / w) / m_diagonal : 0.0;
}

unsigned GxDecimator::gatherFanOf(int e, int forward) {
    if (e < 0 || e >= numEdgeRecords() || !edgeRecord(e).isLive())
        return GxErrorState::fail("GxDec", "edgePinchValue", "vEdge[e].aVertexIndex[0] != -1", 1);
    return gatherFan(edgeRecord(e).aVertexIndex[forward ? 0 : 1]) ? 1 : GxErrorState::passOn();
}

unsigned GxDecimator::edgePinchValueTopology(int e, int forward, float& value) {
    value = 0.0f;
    return gatherFanOf(e, forward) && topologyFromFan(e, value) ? 1 : GxErrorState::passOn();
}

unsigned GxDecimator::edgePinchValueNormalChange(int e, int forward, float& value) {
    value = 0.0f;
    if (!gatherFanOf(e, forward)) return GxErrorState::passOn();
    value = normalChangeFromFan(e, edgeRecord(e).aVertexIndex[forward ? 1 : 0]);
    return 1;
}

unsigned GxDecimator::edgePinchValue(int e, int forward, float& value) {
    value = 0.0f;
    return gatherFanOf(e, forward) && pinchValueFromFan(e, forward, value) ? 1
                                                                           : GxErrorState::passOn();
}

// ---------------------------------------------------------------------------------------
// Heap

unsigned GxDecimator::copyPositions() {
    if (!m_position.setLength(numPointRecords())) return GxErrorState::passOn();
    for (int p = 0; p < numPointRecords(); ++p) m_position[p] = pointPosition(p);
    return 1;
}

unsigned GxDecimator::initTriangleDecInfo() {
    if (!vTriangleNormal.setLength(numTriangleRecords())) return GxErrorState::passOn();
    for (int t = 0; t < numTriangleRecords(); ++t) {
        vTriangleNormal[t] = GxVec3f();
        if (!triangleLive(t)) continue;
        int v[3];
        if (!triangleAllVerticesCC(t, v)) return GxErrorState::passOn();
        const GxVec3f& a = pointPosition(v[0]);
        vTriangleNormal[t] = (pointPosition(v[1]) - a).cross(pointPosition(v[2]) - a).normalized();
    }
    return 1;
}

unsigned GxDecimator::heapInit() {
    const int len = numEdgeRecords();
    if (len == 0) return GxErrorState::fail("GxDec", "heapInit", "len != 0", 5);
    float longest2 = -kFloatMax;
    for (int e = 0; e < len; ++e) {
        const GxWTMEdge& edge = edgeRecord(e);
        if ((edge.aVertexIndex[0] == -1) != (edge.aVertexIndex[1] == -1))
            return GxErrorState::fail(
                "GxDec", "heapInit",
                "(aEdge[e].aVertexIndex[0] == -1) == (aEdge[e].aVertexIndex[1] == -1)", 5);
        if (!edge.isLive()) continue;
        float length2 = 0.0f;
        if (!edgeLength2(e, length2)) return GxErrorState::passOn();
        if (length2 > longest2) longest2 = length2;
    }
    lengthNormalizer = 1.0f / longest2;

    // Every key gets its record in key order (edge by edge, backward before forward), the
    // costs written in place and worked out per removed vertex (its fan gathered once); the
    // heap is then ordered as inserting them one by one would. Deleted edges rank last.
    auto unpinchable = [](int key) {
        PinchRecord record;
        record.id = pinchId(key / 2, key % 2);
        record.value = kFloatMax;
        return record;
    };
    if (!pinchHeap.init(2 * len) || !pinchHeap.fillKeyOrder(2 * len, unpinchable) ||
        !m_raised.setLength((2 * len + 63) / 64)) {
        pinchHeap.clear();
        return GxErrorState::passOn();
    }
    std::fill(m_raised.begin(), m_raised.end(), std::uint64_t{0});
    for (int v = 0; v < numVertexRecords(); ++v) {
        if (vertexEdges(v).isEmpty()) continue;
        if (!gatherFan(v)) {
            pinchHeap.clear();
            return GxErrorState::passOn();
        }
        for (int d : vertexEdges(v)) {
            const int forward = edgeRecord(d).aVertexIndex[0] == v ? 1 : 0;
            if (!pinchValueFromFan(d, forward,
                                   pinchHeap.unorderedRecord(pinchKey(d, forward)).value)) {
                pinchHeap.clear();
                return GxErrorState::passOn();
            }
        }
    }
    for (int key = 0; key < 2 * len; ++key) keyValue(key) = pinchHeap.unorderedRecord(key).value;
    pinchHeap.settle();
    return 1;
}

unsigned GxDecimator::pinchable(int e, bool& ok) {
    ok = false;
    if (e < 0 || e >= numEdgeRecords()) return 1;
    const GxWTMEdge& edge = edgeRecord(e);
    if ((edge.aVertexIndex[0] == -1) != (edge.aVertexIndex[1] == -1))
        return GxErrorState::fail("GxDec", "heapNextPinchEdgeIndex",
                                  "(vEdge[searchEdgeIndex].aVertexIndex[0] == -1) == "
                                  "(vEdge[searchEdgeIndex].aVertexIndex[1] == -1)",
                                  5);
    // A dead edge, or one that no triangle uses any more, has nothing to collapse.
    if (!edge.isLive() || (edge.aLeftTriangleIndex[0] == -1 && edge.aLeftTriangleIndex[1] == -1))
        return 1;
    int multiplicity = 0;
    if (!edgeMultiplicity(e, multiplicity, 2)) return GxErrorState::passOn();
    if (multiplicity != 1) return 1;
    int border = 0;
    if (!edgeBorder(e, border)) return GxErrorState::passOn();
    if (!border) {
        ok = true;
        return 1;
    }
    if (!m_borderPinch) return 1;
    int straight = 0;
    if (!edgeStraightBorder(e, straight)) return GxErrorState::passOn();
    ok = straight != 0;
    return 1;
}

bool GxDecimator::vertexOnBorder(int v) const {
    for (int d : vertexEdges(v)) {
        const GxWTMEdge& edge = edgeRecord(d);
        if ((edge.aLeftTriangleIndex[0] == -1) != (edge.aLeftTriangleIndex[1] == -1)) return true;
    }
    return false;
}

unsigned GxDecimator::heapNextPinchEdgeIndex(int& e, int& forward, float& value) {
    e = -1;
    forward = 0;
    value = 0.0f;
    while (!pinchHeap.isEmpty()) {
        const PinchRecord& top = pinchHeap.top();
        const int id = top.id;
        const int candidate = id >= 1 ? id - 1 : -id - 1;
        bool ok = false;
        if (!pinchable(candidate, ok)) return GxErrorState::passOn();
        if (ok && m_borderLock)
            ok = !vertexOnBorder(edgeRecord(candidate).aVertexIndex[id >= 1 ? 0 : 1]);
        if (!ok) {
            pinchHeap.pop();
            continue;
        }
        e = candidate;
        forward = id >= 1 ? 1 : 0;
        value = top.value;
        return 1;
    }
    return 1;
}

void GxDecimator::prefetchRunnersUp(int stage) const {
    for (int position = 1; position <= 2 && position < pinchHeap.count(); ++position) {
        const int id = pinchHeap.at(position).id;
        const int e = id >= 1 ? id - 1 : -id - 1;
        const GxWTMEdge& edge = edgeRecord(e);
        if (stage == 0) {
            gxPrefetch(&edge);
            continue;
        }
        if (!edge.isLive()) continue;
        for (int v : edge.aVertexIndex) {
            if (stage == 1) {
                gxPrefetch(&vVertex[v]);
                continue;
            }
            for (int d : vertexEdges(v)) gxPrefetch(&edgeRecord(d));
        }
    }
}

unsigned GxDecimator::noteDeadCorners(int e, int kept, int removed) {
    const GxWTMEdge& edge = edgeRecord(e);
    for (int s = 0; s < 2; ++s) {
        m_deadCorner[s] = -1;
        const int t = edge.aLeftTriangleIndex[s];
        if (t == -1) continue;
        int v[3];
        if (!triangleAllVerticesCC(t, v)) return GxErrorState::passOn();
        for (int c : v)
            if (c != kept && c != removed) m_deadCorner[s] = c;
    }
    return 1;
}

unsigned GxDecimator::heapUpdate(int keptVertex, const GxIVec<int>& triangles) {
    unsigned stamp = 0;
    if (!newVertexStamp(stamp)) return GxErrorState::passOn();
    // The kept vertex and the corners of the triangles that changed.
    m_updateVertices.clear();
    auto addVertex = [&](int v) {
        if (m_vertexStamp[v] == stamp) return 1u;
        m_vertexStamp[v] = stamp;
        gxPrefetch(&vVertex[v]);
        return m_updateVertices.append(v);
    };
    if (!addVertex(keptVertex)) return GxErrorState::passOn();
    // Every live triangle of the list now has the kept vertex as a corner; its two other
    // corners are the far ends of its two edges there.
    for (int d : vertexEdges(keptVertex)) {
        const GxWTMEdge& edge = edgeRecord(d);
        for (int t : edge.aLeftTriangleIndex) {
            if (t == -1 || triangles.find(t) < 0) continue;
            if (!addVertex(edge.otherVertex(keptVertex))) return GxErrorState::passOn();
            break;
        }
    }
    // The far corners of the triangles that died lost one: their fans and edges changed even
    // where none of their triangles was re-pointed (a border vertex beside a removed one
    // whose only triangles were the two on the pinched edge).
    for (int& c : m_deadCorner) {
        if (c != -1 && !addVertex(c)) return GxErrorState::passOn();
        c = -1;
    }
    // The edges about to be refreshed and their per-key state sit in large arrays that a
    // pinch elsewhere left cold: ask for them all now, so that the misses overlap instead of
    // queueing one by one as the fans are gathered.
    for (int v : m_updateVertices) {
        for (int d : vertexEdges(v)) {
            gxPrefetch(&edgeRecord(d));
            pinchHeap.prefetchKey(pinchKey(d, 0));
        }
    }
    // Once the edges are on their way, the costs' other cold reads follow from them: the
    // far ends' positions, the fan triangles' reference normals and, with the error tracked,
    // the quadrics of both ends (80 bytes each).
    const bool tracked = errorTracked();
    for (int v : m_updateVertices) {
        if (tracked) prefetchQuadric(v);
        for (int d : vertexEdges(v)) {
            const GxWTMEdge& edge = edgeRecord(d);
            const int far = edge.otherVertex(v);
            gxPrefetch(&positionOf(far));
            gxPrefetch(&m_vertexStamp[far]);
            for (int t : edge.aLeftTriangleIndex)
                if (t != -1 && t < vTriangleNormal.length()) gxPrefetch(&vTriangleNormal[t]);
            if (tracked) prefetchQuadric(far);
        }
    }
    // Every pinch along an edge of these vertices is refreshed. The costs are worked out per
    // vertex of the set, for the pinches that remove it, from its fan gathered once. The
    // records that change are queued and re-ranked at the end, in the order they were found.
    // The dead edges' records leave the heap right after: their slots are asked for now.
    for (int d : m_deletedEdges)
        for (int f = 0; f < 2; ++f) pinchHeap.prefetchNeighbourhood(pinchKey(d, f));
    m_pendingSets.clear();
    int asked = 0;
    for (int v : m_updateVertices) {
        // The heap slots of the records queued for the vertices before this one: their keys'
        // map entries, asked for at the start, have had time to arrive.
        for (; asked < m_pendingSets.length(); ++asked)
            pinchHeap.prefetchNeighbourhood(PinchKeyOf()(m_pendingSets[asked].record));
        if (!gatherFan(v)) return GxErrorState::passOn();
        for (int d : vertexEdges(v)) {
            const int forward = edgeRecord(d).aVertexIndex[0] == v ? 1 : 0;
            if (!refreshPinch(d, forward)) return GxErrorState::passOn();
        }
    }
    // A pinch that removes a vertex outside the set comes out at the cost it had: its fan, its
    // edges and its kept end did not change, and no vertex moved. Only where that cost was
    // raised by a refusal does the refresh change the record.
    for (int v : m_updateVertices) {
        for (int d : vertexEdges(v)) {
            const int far = edgeRecord(d).otherVertex(v);
            const int forward = edgeRecord(d).aVertexIndex[0] == far ? 1 : 0;
            if (m_vertexStamp[far] == stamp) continue;
            const int key = pinchKey(d, forward);
            if (isRaised(key)) {
                if (!gatherFan(far) || !refreshPinch(d, forward)) return GxErrorState::passOn();
            } else if (v == keptVertex && m_quadricWeight != 0.0f && errorTracked()) {
                // Only the quadric term of a pinch into the kept vertex changed (its quadric
                // grew): shift the cost by the change instead of gathering the fan again.
                if (!shiftQuadricTerm(d, forward)) return GxErrorState::passOn();
            }
        }
    }
    applyPendingSets();
    return 1;
}

void GxDecimator::applyPendingSets() {
    // Nothing in the refresh reads the heap's order, and every key is refreshed at most once,
    // so re-ranking the changed records afterwards, in the order they were found, gives the
    // heap the same operations it would have had one by one. The records' slots and their
    // neighbours are asked for together first, so that their misses overlap.
    const PinchKeyOf keyOf;
    for (const PendingSet& pending : m_pendingSets) pinchHeap.prefetchKey(keyOf(pending.record));
    for (const PendingSet& pending : m_pendingSets)
        pinchHeap.prefetchNeighbourhood(keyOf(pending.record));
    for (const PendingSet& pending : m_pendingSets) {
        const int key = keyOf(pending.record);
        if (!pending.refresh) {
            setPinch(key, pending.record);
            continue;
        }
        // A key the heap no longer holds has nothing to refresh.
        if (!pinchHeap.contains(key)) continue;
        setRaised(key, false);
        if (keyValue(key) != pending.record.value) setPinch(key, pending.record);
    }
    m_pendingSets.clear();
}

void GxDecimator::prefetchQuadric(int v) const { gxPrefetchRange(&m_quadric[v], sizeof(Quadric)); }

double GxDecimator::heldPlaneDistance(int removed, int kept) const {
    if (!(m_diagonal > 0.0) || removed >= m_heldPlaneCount.length()) return 0.0;
    const GxVec3f& p = positionOf(kept);
    const GxVec3f at(float(double(p[0]) - m_quadricOrigin[0]),
                     float(double(p[1]) - m_quadricOrigin[1]),
                     float(double(p[2]) - m_quadricOrigin[2]));
    const HeldPlane* planes = &m_heldPlane[kHeldPlanes * removed];
    float largest = 0.0f;
    for (int i = 0; i < m_heldPlaneCount[removed]; ++i)
        largest = std::max(largest, std::fabs(planes[i].normal.dot(at) + planes[i].offset));
    if (std::isnan(largest)) return 1.0;
    return double(largest) / m_diagonal;
}

void GxDecimator::holdPlane(int v, const HeldPlane& plane) {
    constexpr float kSameNormal = 0.99985f;  // cos 1 degree
    const float sameOffset = float(1e-5 * m_diagonal);
    HeldPlane* planes = &m_heldPlane[kHeldPlanes * v];
    const int count = m_heldPlaneCount[v];
    for (int i = 0; i < count; ++i)
        if (planes[i].normal.dot(plane.normal) > kSameNormal &&
            std::fabs(planes[i].offset - plane.offset) <= sameOffset)
            return;
    if (count == kHeldPlanes) return;
    planes[count] = plane;
    m_heldPlaneCount[v] = static_cast<unsigned char>(count + 1);
}

void GxDecimator::holdPlanesOf(int removed, int kept) {
    for (int i = 0; i < m_heldPlaneCount[removed]; ++i)
        holdPlane(kept, m_heldPlane[kHeldPlanes * removed + i]);
}

float GxDecimator::quadricTerm(int e, int forward) const {
    const int removed = edgeRecord(e).aVertexIndex[forward ? 0 : 1];
    const int kept = edgeRecord(e).aVertexIndex[forward ? 1 : 0];
    return quadricTermFrom(pinchError(e, forward),
                           kHeldPlaneFactor * heldPlaneDistance(removed, kept));
}

float GxDecimator::quadricTermFrom(double meanError, double heldPlaneError) {
    return static_cast<float>(
        std::min(1.0, std::max(meanError, heldPlaneError) / kQuadricTermSpan));
}

unsigned GxDecimator::shiftQuadricTerm(int e, int forward) {
    const int key = pinchKey(e, forward);
    if (!pinchHeap.contains(key) || !std::isfinite(keyValue(key))) return 1;
    const int removed = edgeRecord(e).aVertexIndex[forward ? 0 : 1];
    const int kept = edgeRecord(e).aVertexIndex[forward ? 1 : 0];
    // The removed vertex's own planes did not change: their distance serves both terms.
    const double own = kHeldPlaneFactor * heldPlaneDistance(removed, kept);
    std::swap(m_quadric[kept], m_keptQuadricBefore);
    const float before = quadricTermFrom(pinchError(e, forward), own);
    std::swap(m_quadric[kept], m_keptQuadricBefore);
    const float shift = (quadricTermFrom(pinchError(e, forward), own) - before) * m_quadricWeight *
                        weightNormalizer;
    if (shift == 0.0f) return 1;
    PendingSet pending;
    pending.record.id = pinchId(e, forward);
    pending.record.value = std::max(0.0f, keyValue(key) + shift);
    pending.refresh = false;
    return m_pendingSets.append(pending) ? 1 : GxErrorState::passOn();
}

void GxDecimator::setPinch(int key, const PinchRecord& record) {
    keyValue(key) = record.value;
    pinchHeap.set(key, record);
}

unsigned GxDecimator::refreshPinch(int e, int forward) {
    const int key = pinchKey(e, forward);
    PinchRecord record;
    record.id = pinchId(e, forward);
    if (!pinchValueFromFan(e, forward, record.value)) return GxErrorState::passOn();
    // Most costs come out as they were: the copy of the held value beside the key tells so
    // without a visit to the heap. The others wait for applyPendingSets.
    if (keyValue(key) == record.value && !isRaised(key)) return 1;
    PendingSet pending;
    pending.record = record;
    pending.refresh = true;
    return m_pendingSets.append(pending) ? 1 : GxErrorState::passOn();
}

// ---------------------------------------------------------------------------------------
// Pinch

unsigned GxDecimator::edgePinch(int e, int forward, GxIVec<int>& movedEdges,
                                GxIVec<int>& deletedEdges, bool undoable) {
    CornerMergeRule rule;
    rule.normalCos = normalMergeCos;
    rule.attrTolerance = attrMergeTolerance;
    return edgeCollapse(e, forward, rule, movedEdges, deletedEdges, undoable)
               ? 1
               : GxErrorState::passOn();
}

bool GxDecimator::fanCornersKnown(const GxIVec<int>& fan) const {
    if (m_fanLeave.length() != fan.length()) return false;
    for (const FanCorner& corner : m_fanLeave)
        if (corner.previous == -1) return false;
    return true;
}

bool GxDecimator::cornerKeepsShape(int kept, int removed, const FanCorner& corner) const {
    // The pinch only puts the kept vertex where the removed one was.
    const GxVec3f p[3] = {positionOf(kept), positionOf(corner.next), positionOf(corner.previous)};
    if (!cornersKeepShape(p)) return false;
    // Error-driven decimation also refuses a pinch that turns a triangle over.
    if (m_quadricWeight == 0.0f) return true;
    const GxVec3f& r = positionOf(removed);
    const GxVec3f before = (p[1] - r).cross(p[2] - r), after = (p[1] - p[0]).cross(p[2] - p[0]);
    return !(after.dot(before) < 0.0f);
}

bool GxDecimator::fanKeepsShape(int e, int kept, int removed) const {
    // The triangles on e die with the pinch; every other one of the fan gets kept as a corner.
    const GxWTMEdge& edge = edgeRecord(e);
    for (const FanCorner& corner : m_fanLeave) {
        if (corner.t == edge.aLeftTriangleIndex[0] || corner.t == edge.aLeftTriangleIndex[1])
            continue;
        if (!cornerKeepsShape(kept, removed, corner)) return false;
    }
    return true;
}

unsigned GxDecimator::pinchAcceptable(int kept, int removed, const GxIVec<int>& fan, bool& ok) {
    ok = true;
    // The corners of the fan were collected before the pinch, so the shapes are checked from
    // them and the packed positions. Should the collection not cover the fan, the mesh's own
    // check decides.
    const bool cornersKnown = fanCornersKnown(fan);
    for (int i = 0; i < fan.length(); ++i) {
        const int t = cornersKnown ? m_fanLeave[i].t : fan[i];
        if (!triangleLive(t)) continue;
        int shapeOk = 1;
        if (cornersKnown) {
            shapeOk = cornerKeepsShape(kept, removed, m_fanLeave[i]) ? 1 : 0;
        } else if (!triangleShapeCheck(t, shapeOk)) {
            return GxErrorState::passOn();
        }
        if (!shapeOk) {
            ok = false;
            return 1;
        }
    }
    if (!m_selfIntersectCheck || !m_geoInfoActive) return 1;
    for (int t : fan)
        if (triangleLive(t) && !triangleUpdateBBox(t)) return GxErrorState::passOn();
    for (int t : fan) {
        if (!triangleLive(t)) continue;
        int intersects = 0;
        if (!triangleIntersectionCheck(t, intersects)) return GxErrorState::passOn();
        if (intersects) {
            ok = false;
            return 1;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Drivers

unsigned GxDecimator::decimate(float targetTrianglePercentage, float& achieved) {
    static const char* const kMethod = "decimate";
    if (!((targetTrianglePercentage >= 0.0) && (targetTrianglePercentage <= 1.0)))
        return GxErrorState::fail(
            "GxDec", kMethod,
            "(targetTrianglePercentage >= 0.0) && (targetTrianglePercentage <= 1.0)", 5);
    if (currExportedPartIndex != -1)
        return GxErrorState::fail("GxDec", kMethod, "currExportedPartIndex == -1", 5);
    m_stoppedOnErrorBound = 0;
    if (nExistingTriangle == 0) return 1;
    const int live = nExistingTriangle;
    const int target =
        static_cast<int>(static_cast<float>(nImportedTriangle) * targetTrianglePercentage);
    if (target >= live) {
        achieved = static_cast<float>(live) / static_cast<float>(nImportedTriangle);
        return 1;
    }
    if (target > 0) {
        int result = 0;
        if (!decimateAbsolute(target, result, live == nImportedTriangle ? 1u : 0u))
            return GxErrorState::passOn(kMethod);
        achieved = static_cast<float>(result) / static_cast<float>(nImportedTriangle);
        return 1;
    }
    removeAllTriangles();
    pinchHeap.clear();
    achieved = 0.0f;
    return 1;
}

unsigned GxDecimator::decimateAbsolute(int nTargetTriangle, int& nResultTriangle,
                                       unsigned firstRun) {
    static const char* const kMethod = "decimateAbsolute";
    nResultTriangle = nExistingTriangle;
    if (!((nTargetTriangle > 0) && (nTargetTriangle < nExistingTriangle)))
        return GxErrorState::fail(
            "GxDec", kMethod, "(nTargetTriangle > 0 ) && (nTargetTriangle < nExistingTriangle)", 5);
    if (firstRun && vPartTrianglesStartIndex.length() > 2 && !mergeBorderEdges())
        return GxErrorState::passOn(kMethod);
    // Pinches never move a point: the costs read positions from a packed copy made per run.
    // Without attributes a feature mark is read off the edge record itself: nothing to keep.
    if (!copyPositions() || (anyBound() && !m_edgeFeatureMark.setLength(numEdgeRecords()))) {
        m_position.freeAll();
        return GxErrorState::passOn(kMethod);
    }
    std::fill(m_edgeFeatureMark.begin(), m_edgeFeatureMark.end(), static_cast<signed char>(-1));
    m_largeFans.clear();
    m_inRun = true;
    const unsigned done = pinchToTarget(nTargetTriangle, firstRun);
    m_inRun = false;
    m_position.freeAll();
    m_edgeFeatureMark.freeAll();
    m_largeFans.freeAll();
    m_enteringSide.freeAll();
    nResultTriangle = nExistingTriangle;
    return done ? 1 : GxErrorState::passOn(kMethod);
}

unsigned GxDecimator::pinchToTarget(int nTargetTriangle, unsigned firstRun) {
    static const char* const kMethod = "decimateAbsolute";
    const bool trackError = m_quadricWeight != 0.0f || m_maxError >= 0.0f;
    if (firstRun) {
        m_quadric.freeAll();
        m_heldPlane.freeAll();
        m_heldPlaneCount.freeAll();
        if (!initTriangleDecInfo() || (trackError && !buildQuadrics()) || !heapInit() ||
            !triangleGeoInfoInit())
            return GxErrorState::passOn();
    } else if (trackError && !errorTracked()) {
        // The error was switched on after the first run: track it from the mesh as it is.
        if (!buildQuadrics()) return GxErrorState::passOn();
    }
    int refusals = 0;
    while (nExistingTriangle > nTargetTriangle) {
        int e = -1, forward = 0;
        float value = 0.0f;
        if (!heapNextPinchEdgeIndex(e, forward, value)) return GxErrorState::passOn();
        if (e == -1) break;
        prefetchRunnersUp(0);
        if (!(value < m_edgeValueLimit)) break;
        if (m_edgeLengthLimit >= 0.0f) {
            float length2 = 0.0f;
            if (!edgeLength2(e, length2)) return GxErrorState::passOn();
            if (length2 > m_edgeLengthLimit * m_edgeLengthLimit) break;
        }

        const double error = errorTracked() ? pinchError(e, forward) : 0.0;
        if (m_maxError >= 0.0f && error > double(m_maxError)) {
            m_stoppedOnErrorBound = 1;
            break;
        }

        const int removed = edgeRecord(e).aVertexIndex[forward ? 0 : 1];
        const int kept = edgeRecord(e).aVertexIndex[forward ? 1 : 0];
        bool ok = false;
        if (!collapseKeepsEdgesSingle(e, ok)) return GxErrorState::passOn();
        if (ok) {
            saveInit();
            if (!vertexAllTriangles(removed, m_fan) || !collectFanCorners(removed))
                return GxErrorState::passOn();
            // The shape test follows from the fan's corners and the positions alone: a pinch
            // it refuses is not made (trying a vertex of valence n costs O(n) undo copies and,
            // with the self-intersection check, box updates). Without that check the shape
            // test is the whole verdict, and a pinch known to be kept needs no undo copies.
            const bool cornersKnown = fanCornersKnown(m_fan);
            if (cornersKnown) ok = fanKeepsShape(e, kept, removed);
            const bool verdictAhead = cornersKnown && !m_geoInfoActive;
            const bool trial = ok && !verdictAhead;
            if (ok && !noteDeadCorners(e, kept, removed)) return GxErrorState::passOn();
            if (ok && !edgePinch(e, forward, m_movedEdges, m_deletedEdges, trial))
                return GxErrorState::passOn();
            if (trial && !pinchAcceptable(kept, removed, m_fan, ok)) return GxErrorState::passOn();
            if (ok) {
                if (errorTracked()) {
                    m_keptQuadricBefore = m_quadric[kept];
                    m_quadric[kept].add(m_quadric[removed]);
                    holdPlanesOf(removed, kept);
                    m_achievedError = std::max(m_achievedError, static_cast<float>(error));
                }
                // The dead edges' keys leave the heap after the refresh: their map entries
                // are asked for now and their heap slots during the refresh.
                for (int d : m_deletedEdges) pinchHeap.prefetchKey(pinchKey(d, 0));
                prefetchRunnersUp(1);
                forgetEdgeFeatures(kept);
                if (!heapUpdate(kept, m_fan)) return GxErrorState::passOn();
                prefetchRunnersUp(2);
                for (int d : m_deletedEdges)
                    for (int f = 0; f < 2; ++f)
                        if (pinchHeap.contains(pinchKey(d, f))) pinchHeap.remove(pinchKey(d, f));
                refusals = 0;
                continue;
            }
            if (trial && !saveRestoration()) return GxErrorState::passOn();
        }

        if (!(e >= 0)) return GxErrorState::fail("GxDec", kMethod, "(edgeIndex >= 0 )", 1);
        if (!(forward == 1 || forward == 0))
            return GxErrorState::fail(
                "GxDec", kMethod, "((forwardPinch == GxTrue ) || (forwardPinch == GxFalse) )", 1);
        PinchRecord record;
        record.id = pinchId(e, forward);
        const double raised = static_cast<double>(value) * kRefusedCostFactor;
        record.value = raised < kFloatMax ? static_cast<float>(raised) : kFloatMax;
        setPinch(pinchKey(e, forward), record);
        setRaised(pinchKey(e, forward), true);
        if (++refusals > 3 * pinchHeap.count()) break;
    }
    return 1;
}
