// GxDecimator: construction, copies and settings, and the set-up of the error quadrics at
// the start of a decimation. See the class header for the rules.
#include <algorithm>
#include <cmath>

#include "decimate/GxDecimator.h"
#include "toolkit/GxErrorState.h"

namespace {

// Cosine of 5 degrees: normals closer than this keep the kept vertex's value.
const float kNormalMergeCos = static_cast<float>(std::cos(0.08726646));
constexpr float kAttrMergeTolerance = 0.001f;
// Weight of a border edge's constraint plane per edge length (a dimensionless factor, like a
// triangle's weight per square root of its area). The error is a weighted mean over the absorbed planes, so a
// very large factor would drown the surface planes at a border vertex. On three open curved
// sheets decimated to 10, 5 and 2 %, factors 1 to 30 gave alike Hausdorff distances (3 to 13
// times smaller than without border planes); 100 and 1000 gave worse ones on one sheet at 5 %.
constexpr double kBorderQuadricFactor = 10.0;

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, copies, settings

GxDecimator::GxDecimator() {
    normalMergeCos = kNormalMergeCos;
    attrMergeTolerance = kAttrMergeTolerance;
    updateWeightNormalizer();
}

GxDecimator::GxDecimator(const GxDecimator& o) : GxWingedTriangleMesh(o) {
    normalMergeCos = kNormalMergeCos;
    copyDecimatorState(o);
}

GxDecimator& GxDecimator::operator=(const GxDecimator& o) {
    copyFrom(o);
    return *this;
}

unsigned GxDecimator::copyFrom(const GxDecimator& o) {
    if (this == &o) return 1;
    if (!GxWingedTriangleMesh::copyFrom(o)) {
        clear();
        return GxErrorState::passOn();
    }
    return copyDecimatorState(o) ? 1 : GxErrorState::passOn();
}

GxDecimator::~GxDecimator() = default;

unsigned GxDecimator::copyDecimatorState(const GxDecimator& o) {
    nImportedTriangle = o.nImportedTriangle;
    lengthNormalizer = o.lengthNormalizer;
    m_edgeLengthWeight = o.m_edgeLengthWeight;
    m_featureEdgeWeight = o.m_featureEdgeWeight;
    m_planarityWeight = o.m_planarityWeight;
    weightNormalizer = o.weightNormalizer;
    normalMergeCos = o.normalMergeCos;
    attrMergeTolerance = o.attrMergeTolerance;
    m_borderPinch = o.m_borderPinch;
    m_edgeValueLimit = o.m_edgeValueLimit;
    m_edgeLengthLimit = o.m_edgeLengthLimit;
    m_borderLock = o.m_borderLock;
    m_quadricWeight = o.m_quadricWeight;
    m_maxError = o.m_maxError;
    m_achievedError = o.m_achievedError;
    m_stoppedOnErrorBound = o.m_stoppedOnErrorBound;
    m_quadricOrigin[0] = o.m_quadricOrigin[0];
    m_quadricOrigin[1] = o.m_quadricOrigin[1];
    m_quadricOrigin[2] = o.m_quadricOrigin[2];
    m_diagonal = o.m_diagonal;
    if (!vTriangleNormal.copyFrom(o.vTriangleNormal) || !pinchHeap.copyFrom(o.pinchHeap) ||
        !m_quadric.copyFrom(o.m_quadric) || !m_heldPlane.copyFrom(o.m_heldPlane) ||
        !m_heldPlaneCount.copyFrom(o.m_heldPlaneCount) || !m_raised.copyFrom(o.m_raised)) {
        clear();
        return GxErrorState::passOn("GxDecimator");
    }
    return 1;
}

void GxDecimator::clear() {
    nImportedTriangle = -1;
    m_achievedError = 0.0f;
    m_stoppedOnErrorBound = 0;
    vTriangleNormal.clear();
    m_quadric.freeAll();
    m_heldPlane.freeAll();
    m_heldPlaneCount.freeAll();
    pinchHeap.clear();
    m_raised.clear();
    GxWingedTriangleMesh::clear();
}

void GxDecimator::updateWeightNormalizer() {
    const double sum = double(m_edgeLengthWeight) + double(m_featureEdgeWeight) +
                       double(m_planarityWeight) + double(m_quadricWeight);
    weightNormalizer = static_cast<float>(1.0 / sum);
}

unsigned GxDecimator::setEdgeLengthWeight(float w) {
    m_edgeLengthWeight = w;
    updateWeightNormalizer();
    return 1;
}

unsigned GxDecimator::setFeatureEdgeWeight(float w) {
    m_featureEdgeWeight = w;
    updateWeightNormalizer();
    return 1;
}

unsigned GxDecimator::setPlanarityWeight(float w) {
    m_planarityWeight = w;
    updateWeightNormalizer();
    return 1;
}

unsigned GxDecimator::setEdgeValueLimit(float limit) {
    if (!((limit >= 0.0f) && (limit <= 1.0f)))
        return GxErrorState::fail("GxDec", "setEdgeValueLimit",
                                  "(limit >= 0.0f) && (limit <= 1.0f)", 1);
    m_edgeValueLimit = limit;
    return 1;
}

unsigned GxDecimator::setEdgeLengthLimit(float limit) {
    m_edgeLengthLimit = limit;
    return 1;
}

unsigned GxDecimator::setBorderPinch(unsigned on) {
    m_borderPinch = on ? 1u : 0u;
    return 1;
}

unsigned GxDecimator::setBorderLock(unsigned on) {
    m_borderLock = on ? 1u : 0u;
    return 1;
}

unsigned GxDecimator::setQuadricWeight(float w) {
    if (!(w >= 0.0f && std::isfinite(w)))
        return GxErrorState::fail("GxDec", "setQuadricWeight", "(w >= 0.0f) && finite", 1);
    m_quadricWeight = w;
    updateWeightNormalizer();
    return 1;
}

unsigned GxDecimator::setMaxError(float e) {
    if (std::isnan(e)) return GxErrorState::fail("GxDec", "setMaxError", "!isnan(e)", 1);
    m_maxError = e < 0.0f ? -1.0f : e;
    return 1;
}

unsigned GxDecimator::importHook(GxTriSet** ppTS, int nTriSets) {
    if (ppTS == nullptr) return GxErrorState::fail("GxDec", "importHook", "ppTS != NULL", 1);
    if (nTriSets < 1) return GxErrorState::fail("GxDec", "importHook", "nTriSets > 0", 1);
    nImportedTriangle = nExistingTriangle;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Error quadrics

unsigned GxDecimator::buildQuadrics() {
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (int v = 0; v < numVertexRecords(); ++v) {
        if (vertexEdges(v).isEmpty()) continue;
        const GxVec3f& p = pointPosition(v);
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(p[k])) continue;
            lo[k] = any ? std::min(lo[k], double(p[k])) : double(p[k]);
            hi[k] = any ? std::max(hi[k], double(p[k])) : double(p[k]);
        }
        any = true;
    }
    for (int k = 0; k < 3; ++k) m_quadricOrigin[k] = 0.5 * (lo[k] + hi[k]);
    m_diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                           (hi[2] - lo[2]) * (hi[2] - lo[2]));
    if (!m_quadric.setLength(numVertexRecords())) return GxErrorState::passOn();
    std::fill(m_quadric.begin(), m_quadric.end(), Quadric());
    // The corners of triangle v relative to the origin, its unit normal and twice its area;
    // false for a degenerate triangle.
    auto trianglePlane = [this](const int v[3], double p[3][3], double n[3], double& twiceArea) {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                p[c][k] = double(pointPosition(v[c])[k]) - m_quadricOrigin[k];
        const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        n[0] = u[1] * w[2] - u[2] * w[1], n[1] = u[2] * w[0] - u[0] * w[2],
        n[2] = u[0] * w[1] - u[1] * w[0];
        twiceArea = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(twiceArea > 0.0) || !std::isfinite(twiceArea)) return false;
        for (int k = 0; k < 3; ++k) n[k] /= twiceArea;
        return true;
    };
    // Adds to vertex v's quadric the plane with unit normal n through `point`, weighted by a.
    auto addPlaneQuadric = [this](int v, const double n[3], const double point[3], double a) {
        const double d = -(n[0] * point[0] + n[1] * point[1] + n[2] * point[2]);
        Quadric q;
        q.a00 = a * n[0] * n[0], q.a01 = a * n[0] * n[1], q.a02 = a * n[0] * n[2];
        q.a11 = a * n[1] * n[1], q.a12 = a * n[1] * n[2], q.a22 = a * n[2] * n[2];
        q.b0 = a * n[0] * d, q.b1 = a * n[1] * d, q.b2 = a * n[2] * d, q.c = a * d * d;
        m_quadric[v].add(q);
    };
    double p[3][3], n[3], twiceArea = 0.0;
    // Each vertex holds the planes of its own input triangles to begin with.
    if (!m_heldPlane.setLength(kHeldPlanes * numVertexRecords()) ||
        !m_heldPlaneCount.setLength(numVertexRecords()))
        return GxErrorState::passOn();
    std::fill(m_heldPlaneCount.begin(), m_heldPlaneCount.end(), static_cast<unsigned char>(0));
    for (int t = 0; t < numTriangleRecords(); ++t) {
        if (!triangleLive(t)) continue;
        int v[3];
        if (!triangleAllVerticesCC(t, v)) return GxErrorState::passOn();
        if (!trianglePlane(v, p, n, twiceArea)) continue;
        // Weighted by the square root of the area: the error then scales linearly with the
        // size of a region, and small triangles (thin spikes, narrow strips, small caps) still
        // hold their planes against the large ones around them. Weighted by the area itself,
        // a needle on the dragon's scan was eaten from its tip at almost no error.
        const double weight = std::sqrt(0.5 * twiceArea);
        HeldPlane plane;
        plane.normal = GxVec3f(float(n[0]), float(n[1]), float(n[2]));
        plane.offset = float(-(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]));
        for (int c = 0; c < 3; ++c) {
            addPlaneQuadric(v[c], n, p[0], weight);
            holdPlane(v[c], plane);
        }
    }
    // Plane quadrics alone let a border vertex slide within its own plane for free (an open
    // sheet loses its corners). Each border edge adds to both ends the plane through the edge
    // perpendicular to its triangle, weighted by its length (a length, like the square root
    // of a triangle's area, so that the weighting means the same in every unit of length).
    for (int e = 0; e < numEdgeRecords(); ++e) {
        const GxWTMEdge& edge = edgeRecord(e);
        if (!edge.isLive() ||
            (edge.aLeftTriangleIndex[0] == -1) == (edge.aLeftTriangleIndex[1] == -1))
            continue;
        const int t = edge.aLeftTriangleIndex[0] != -1 ? edge.aLeftTriangleIndex[0]
                                                       : edge.aLeftTriangleIndex[1];
        int v[3];
        if (!triangleLive(t) || !triangleAllVerticesCC(t, v)) continue;
        if (!trianglePlane(v, p, n, twiceArea)) continue;
        double a[3], along[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = double(pointPosition(edge.aVertexIndex[0])[k]) - m_quadricOrigin[k];
            along[k] = double(pointPosition(edge.aVertexIndex[1])[k]) - m_quadricOrigin[k] - a[k];
        }
        double m[3] = {along[1] * n[2] - along[2] * n[1], along[2] * n[0] - along[0] * n[2],
                       along[0] * n[1] - along[1] * n[0]};
        // |m| is the edge's length: n is a unit vector perpendicular to the edge.
        const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if (!(length > 0.0) || !std::isfinite(length)) continue;
        for (double& x : m) x /= length;
        const double weight = kBorderQuadricFactor * length;
        addPlaneQuadric(edge.aVertexIndex[0], m, a, weight);
        addPlaneQuadric(edge.aVertexIndex[1], m, a, weight);
    }
    return 1;
}
