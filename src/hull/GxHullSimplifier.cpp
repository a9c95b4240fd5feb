/*
 * Fits fixed-direction planes tightly around the world-space vertices of a subtree and builds the
 * polyhedron they bound. Planes live in one growable float array, four floats each: the unit
 * normal, then the offset D. apply() runs makeHull, which sets each plane's D in
 * ComputePlaneDistances. ClipPolygonsFromPlanes then cuts each plane's face out of a square from
 * CreateInitialPolygon and emits it through addHullFace. apply then copies attributes from the
 * largest shape and stamps the result.
 */
#include "hull/GxHullSimplifier.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxXform.h"

namespace {
const char* const kClass = "GxHullSimplifier";
// Storage grows in fixed steps: the first AddPlane allocates 20 planes (80 floats), and the 21st
// grows it to 40.
constexpr int kGrowth = 20;  // planes added to the storage when it is full

// Unit vector of (a, b, c) (length in double, taken as float); false for a zero vector.
bool normalised(float a, float b, float c, float n[3]) {
    // The squares are summed in double and only the length is rounded to float; the vector is
    // rejected when that length comes out as zero.
    const float len = static_cast<float>(std::sqrt(double(a) * a + double(b) * b + double(c) * c));
    if (len == 0.0f) return false;
    n[0] = a / len;
    n[1] = b / len;
    n[2] = c / len;
    return true;
}

GxVec3f normalize(GxVec3f v) {
    v.normalize();
    return v;
}
}  // namespace

GxHullSimplifier::~GxHullSimplifier() { delete[] Planes; }

int GxHullSimplifier::AddPlane(float a, float b, float c) {
    float n[3];
    if (!normalised(a, b, c, n)) {
        GxErrorState::throwStdError(kClass, "AddPlane",
                                    "Zero length vector not allowed for plane normal.", 3);
        return 0;
    }
    // Grows only when every slot is used; the copy takes just the NumberOfPlanes used entries and
    // is skipped while no storage exists yet.
    if (NumberOfPlanes == PlanesStorageSize) {
        const int size = PlanesStorageSize + kGrowth;
        float* grown = gxNewArray<float>(static_cast<std::size_t>(size) * 4);
        if (!grown) {
            GxErrorState::throwStdError(
                kClass, "AddPlane",
                "Allocation failed: this->Planes = new GxFloat32 [this->PlanesStorageSize * 4]",
                20);
            return 0;
        }
        if (Planes)
            std::memcpy(grown, Planes,
                        sizeof(float) * 4 * static_cast<std::size_t>(NumberOfPlanes));
        delete[] Planes;
        Planes = grown;
        PlanesStorageSize = size;
    }
    float* p = Planes + 4 * NumberOfPlanes;
    p[0] = n[0];
    p[1] = n[1];
    p[2] = n[2];
    p[3] = 0.0f;
    // Post-increment returns the index the new plane took: 0 for the first, 1 for the second.
    return NumberOfPlanes++;
}

void GxHullSimplifier::SetPlane(int i, float a, float b, float c) {
    if (i < 0 || i >= NumberOfPlanes) return;
    float n[3];
    if (!normalised(a, b, c, n)) return;
    // Only the normal is copied; the plane keeps its offset D until the next apply().
    std::memcpy(Planes + 4 * i, n, sizeof n);
}

void GxHullSimplifier::RemoveAllPlanes() {
    delete[] Planes;
    Planes = nullptr;
    NumberOfPlanes = PlanesStorageSize = 0;
}

void GxHullSimplifier::AddCubeFacePlanes() {
    AddPlane(1, 0, 0);
    AddPlane(-1, 0, 0);
    AddPlane(0, 1, 0);
    AddPlane(0, -1, 0);
    AddPlane(0, 0, 1);
    AddPlane(0, 0, -1);
}

void GxHullSimplifier::AddCubeEdgePlanes() {
    // AddPlane normalises these, so (1, 1, 0) is stored as about (0.707, 0.707, 0).
    AddPlane(1, 1, 0);
    AddPlane(1, -1, 0);
    AddPlane(-1, 1, 0);
    AddPlane(-1, -1, 0);
    AddPlane(1, 0, 1);
    AddPlane(1, 0, -1);
    AddPlane(-1, 0, 1);
    AddPlane(-1, 0, -1);
    AddPlane(0, 1, 1);
    AddPlane(0, 1, -1);
    AddPlane(0, -1, 1);
    AddPlane(0, -1, -1);
}

void GxHullSimplifier::AddCubeVertexPlanes() {
    AddPlane(1, 1, 1);
    AddPlane(1, 1, -1);
    AddPlane(1, -1, 1);
    AddPlane(1, -1, -1);
    AddPlane(-1, 1, 1);
    AddPlane(-1, 1, -1);
    AddPlane(-1, -1, 1);
    AddPlane(-1, -1, -1);
}

unsigned GxHullSimplifier::apply(const GxNode& in, GxNode*& out) {
    // Without planes there is nothing to clip against, so the call fails with code 5 before any
    // work.
    if (!(NumberOfPlanes > 0))
        return GxErrorState::fail(kClass, "apply", "this->NumberOfPlanes > 0", 5);
    GxTriStripSet* rawHull = nullptr;
    if (!makeHull(rawHull, in)) return GxErrorState::passOn();
    // From here the hull is held by the auto pointer, so each early return below releases it.
    GxAutoPtr<GxTriStripSet> hull = GxAutoPtr<GxTriStripSet>::adopt(rawHull);

    setLODSelectionRatio(1.0f);
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    // Shapes and paths are gathered again here, apart from makeHull's, to choose whose attributes
    // the hull inherits.
    if (!findShapes(&in, shapes, paths)) return GxErrorState::passOn();
    int largest = -1;
    float largestArea = 0.0f;
    for (int i = 0; i < shapes.length(); ++i) {
        const float area = shapes[i]->area();
        // The strict comparison keeps the first shape on ties, and the largest < 0 test lets the
        // first shape win even when every area is zero.
        if (largest < 0 || area > largestArea) {
            largest = i;
            largestArea = area;
        }
    }
    if (largest >= 0) {
        GxPtrVec<GxAttribute> attributes;
        if (!paths[largest].collectAttributes(attributes)) return GxErrorState::passOn();
        for (GxAttribute* a : attributes) {
            // Transforms are left out because ComputePlaneDistances already put the hull in world
            // space, so a transform would move it a second time.
            if (a->isOfExactType(GxXform::classTypeID())) continue;
            if (!hull->appendAttribute(a)) return GxErrorState::passOn();
        }
    }
    if (!_stamp(*hull)) return GxErrorState::passOn();
    out = hull.release();
    return 1;
}

unsigned GxHullSimplifier::_stamp(GxNode& hull) {
    auto* nameProp = new GxStringPropAtom(GxString("GxHullSimplifier"));
    if (!nameProp)
        return GxErrorState::fail(
            kClass, "apply",
            "Allocation failed: nameProp = new GxStringPropKey( \"GxHullSimplifier\" )", 20);
    if (!hull.addProp(gxPropSimpName, nameProp)) return GxErrorState::passOn();
    char paramsString[64];
    // %f prints six decimals, so the ratio 1.0 set in apply gives "LOD selection ratio=1.000000",
    // well inside 64 bytes.
    std::snprintf(paramsString, sizeof paramsString, "%s%f",
                  "LOD selection ratio=", static_cast<double>(LODSelectionRatio()));
    auto* paramsProp = new GxStringPropAtom(GxString(paramsString));
    if (!paramsProp)
        return GxErrorState::fail(
            kClass, "apply", "Allocation failed: paramsProp = new GxStringPropKey( paramsString )",
            20);
    if (!hull.addProp(gxPropSimpParams, paramsProp)) return GxErrorState::passOn();
    return 1;
}

unsigned GxHullSimplifier::makeHull(GxTriStripSet*& hull, const GxNode& in) {
    hull = nullptr;
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!findShapes(&in, shapes, paths)) return GxErrorState::passOn();
    auto* pHull =
        new GxTriStripSet(GxVertexShape::PerPrim, GxVertexShape::NoBind, GxVertexShape::NoBind);
    if (!pHull)
        return GxErrorState::fail(
            kClass, "makeHull",
            "Allocation failed: pHull = new GxTriStripSet(GxVertexShape::PerPrim, "
            "GxVertexShape::NoBind, GxVertexShape::NoBind)",
            20);
    GxAutoPtr<GxTriStripSet> held(pHull);
    // With no shapes the planes keep their old offsets and nothing is clipped, so the result is an
    // empty strip set.
    if (shapes.length() > 0) {
        if (!ComputePlaneDistances(shapes, paths)) return GxErrorState::passOn();
        if (!ClipPolygonsFromPlanes(pHull, in)) return GxErrorState::passOn();
    }
    hull = held.release();
    return 1;
}

unsigned GxHullSimplifier::ComputePlaneDistances(GxAutoPtrVec<GxShape>& shapes,
                                                 GxVec<GxPath>& paths) {
    float totalArea = 0.0f;
    float polylineArea = 0.0f;
    for (int i = 0; i < shapes.length(); ++i) {
        const float a = shapes[i]->area();
        totalArea += a;
        if (shapes[i]->isOfType(GxPolylineSet::classTypeID())) polylineArea += a;
    }
    // Polylines count only above a tenth of the area: with a total of 100, a polyline area of 8
    // leaves them out and 20 takes them in.
    const bool withPolylines = polylineArea > 0.1f * totalArea;
    bool first = true;
    for (int i = 0; i < shapes.length(); ++i) {
        GxShape* shape = shapes[i];
        if (!withPolylines && shape->isOfType(GxPolylineSet::classTypeID())) continue;
        GxMatrix4f m;
        // The accumulated path transform takes each local vertex to world space.
        paths[i].accumulateTransforms(m);
        if (!shape->isOfType(GxVertexShape::classTypeID())) continue;
        const auto* vs = static_cast<const GxVertexShape*>(shape);
        for (const GxVec3f& local : vs->vertexList()) {
            const GxVec3f p = m.transformPoint(local);
            for (int k = 0; k < NumberOfPlanes; ++k) {
                float* plane = Planes + 4 * k;
                const float d = -(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2]);
                // D becomes the largest -(n . p) over all vertices, so n . p + D >= 0 everywhere,
                // with equality at the extreme vertex. Example: plane (1, 0, 0) with vertex x from
                // 2 to 5 gives D = -2, the plane x = 2. The first vertex seeds every plane's D.
                if (first || d > plane[3]) plane[3] = d;
            }
            first = false;
        }
    }
    return 1;
}

bool GxHullSimplifier::CreateInitialPolygon(float* verts, int i, const GxNode& in) {
    // Called on its own, with m_clipBox null, it computes the input's box itself.
    const GxBox3f box = m_clipBox ? *m_clipBox : in.bBox(1);
    const GxVec3f lo = box.min();
    const GxVec3f hi = box.max();
    const GxVec3f c = (lo + hi) * 0.5f;
    const float* pi = Planes + 4 * i;
    const GxVec3f ni(pi[0], pi[1], pi[2]);
    // q is the box centre projected onto plane i: n . q = -D, so n . q + D = 0.
    const GxVec3f q = c - ni * (ni.dot(c) + pi[3]);
    // A second plane far enough from parallel spans the square; without one the plane
    // gets no face.
    int j = -1;
    // Candidates are tried cyclically from i + 1, so the first plane after i that is not near
    // parallel spans the square; 0.9 is the cosine of about 25.8 degrees.
    for (int step = 1; step < NumberOfPlanes && j < 0; ++step) {
        const int k = (i + step) % NumberOfPlanes;
        const float* pk = Planes + 4 * k;
        if (std::fabs(pk[0] * ni[0] + pk[1] * ni[1] + pk[2] * ni[2]) <= 0.9f) j = k;
    }
    if (j < 0) return false;
    const float* pj = Planes + 4 * j;
    const GxVec3f nj(pj[0], pj[1], pj[2]);
    const GxVec3f a = normalize(nj.cross(ni));
    // a and b are unit vectors orthogonal to n_i and to each other, so together they span plane i.
    const GxVec3f b = normalize(a.cross(ni));
    // s is the sum of the box sides and the half-width of the square: a 2 x 3 x 4 box gives s = 9,
    // so the square is 18 units wide.
    const float s = (hi[1] - lo[1]) + (hi[0] - lo[0]) + (hi[2] - lo[2]);
    const GxVec3f corners[4] = {q - a * s - b * s, q + a * s - b * s, q + a * s + b * s,
                                q - a * s + b * s};
    for (int k = 0; k < 4; ++k)
        for (int c3 = 0; c3 < 3; ++c3) verts[3 * k + c3] = corners[k][c3];
    return true;
}

unsigned GxHullSimplifier::ClipPolygonsFromPlanes(GxTriStripSet* hull, const GxNode& in) {
    // The polygon starts with 4 corners, and each of the other NumberOfPlanes - 1 cuts adds at
    // most one, so it never exceeds NumberOfPlanes + 3 corners; the extra slot is slack. Both
    // buffers are reused for every plane.
    const std::size_t capacity = static_cast<std::size_t>(NumberOfPlanes) + 3;
    std::vector<GxVec3f> buffers[2] = {std::vector<GxVec3f>(capacity + 1),
                                       std::vector<GxVec3f>(capacity + 1)};
    const GxBox3f box = in.bBox(1);
    m_clipBox = &box;
    struct Forget {
        const GxBox3f*& box;
        ~Forget() { box = nullptr; }
    } forget{m_clipBox};
    for (int i = 0; i < NumberOfPlanes; ++i) {
        std::vector<GxVec3f>* poly = &buffers[0];
        std::vector<GxVec3f>* next = &buffers[1];
        if (!CreateInitialPolygon((*poly)[0].v, i, in)) continue;
        int n = 4;
        for (int j = 0; j < NumberOfPlanes && n > 0; ++j) {
            if (j == i) continue;
            const float* pj = Planes + 4 * j;
            auto value = [pj](const GxVec3f& p) {
                return pj[0] * p[0] + pj[1] * p[1] + pj[2] * p[2] + pj[3];
            };
            int m = 0;
            GxVec3f prev = (*poly)[static_cast<std::size_t>(n - 1)];
            float vPrev = value(prev);
            for (int k = 0; k < n; ++k) {
                const GxVec3f cur = (*poly)[static_cast<std::size_t>(k)];
                const float vCur = value(cur);
                // A convex polygon cut by a plane gains at most one corner.
                if ((vPrev > 0) != (vCur > 0) && static_cast<std::size_t>(m) < next->size()) {
                    // t is where the value reaches zero along the edge: vPrev = -1 and vCur = 3
                    // give t = 0.25.
                    const float t = -vPrev / (vCur - vPrev);
                    (*next)[static_cast<std::size_t>(m++)] = prev + (cur - prev) * t;
                }
                if (vCur > 0 && static_cast<std::size_t>(m) < next->size())
                    (*next)[static_cast<std::size_t>(m++)] = cur;
                prev = cur;
                vPrev = vCur;
            }
            std::swap(poly, next);
            n = m;
        }
        // Fewer than three corners left means this plane has no face.
        if (n < 3) continue;
        const float* pi = Planes + 4 * i;
        const GxVec3f normal(-pi[0], -pi[1], -pi[2]);
        // Fans out from corner 0: five corners give triangles (0,1,2), (0,2,3) and (0,3,4).
        for (int k = 1; k + 1 < n; ++k) {
            const GxVec3f tri[3] = {(*poly)[0], (*poly)[static_cast<std::size_t>(k)],
                                    (*poly)[static_cast<std::size_t>(k + 1)]};
            // Each triangle is added as its own primitive with the plane's single normal.
            if (!addHullFace(hull, tri, 3, &normal)) return GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxHullSimplifier::addHullFace(GxTriStripSet* hull, const GxVec3f* verts, int n,
                                       const GxVec3f* normal) {
    if (!hull->addPrimitive(GxStrideIter(verts[0].v, n), GxStrideIter(normal->v, 1), GxStrideIter(),
                            GxStrideIter()))
        return GxErrorState::passOn();
    return 1;
}
