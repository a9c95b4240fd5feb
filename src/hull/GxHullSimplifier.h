#pragma once
// GxHullSimplifier: replaces a subtree by a convex polyhedron bounded by planes of fixed
// directions, each pushed against the model's vertices.
//
// The host adds plane normals (AddPlane, or the preset families: AddCubeFacePlanes for the
// 6 axis directions, AddCubeEdgePlanes for the 12 edge diagonals, AddCubeVertexPlanes for
// the 8 corner diagonals). apply() sets each plane's offset so that it touches the model
// from outside (every vertex v satisfies n . v + D >= 0), then cuts every face out of a
// large square on its plane by clipping against all the other planes, and returns the
// faces as triangle fans in one GxTriStripSet with a normal per triangle (-n, out of the
// solid). With the 6 axis planes the result is the world-aligned box of the vertices; with
// all 26 planes a bevelled box. Cost grows with the number of planes, not with the model.
//
// Polyline sets take part only when they make up more than a tenth of the total area.
// The result carries the non-transform attributes of the largest shape (shared, not
// copied) and is stamped "GxHullSimplifier" / "LOD selection ratio=1.000000"; apply sets
// the LOD selection ratio to 1.0 and leaves it so.
//
// @warning A plane without a second plane at least about 26 degrees away from parallel
// (|n_i . n_j| <= 0.9) has no face: a single plane, or planes that are all parallel, give
// an empty hull. Planes need not bound a finite solid; faces are cut from squares as large
// as the sum of the model's box sides.
// @sa GxConvexHullSimplifier, GxBBoxSimplifier
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxTriStripSet.h"

class GxHullSimplifier : public GxTypeDef<GxHullSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxHullSimplifier";
    static constexpr const char* kTypeGUID = "{492E020D-250E-11D2-98AE-0060B0A4AC6C}";
    static constexpr bool kHasFactory = true;

    GxHullSimplifier() = default;
    // A copy has the base defaults and no planes.
    GxHullSimplifier(const GxHullSimplifier& o) : GxTypeDef(o) {}
    GxHullSimplifier& operator=(const GxHullSimplifier&) = delete;
    ~GxHullSimplifier() override;

    unsigned apply(const GxNode& in, GxNode*& out) override;

    // Appends the normalised direction; returns the new plane's index (0 for a zero vector,
    // code 3, or a failed allocation, code 20: check the error state to tell index 0 apart).
    int AddPlane(float a, float b, float c);
    int AddPlane(float* const v) { return AddPlane(v[0], v[1], v[2]); }
    // Replaces plane i's direction; an index out of range or a zero vector is ignored.
    void SetPlane(int i, float a, float b, float c);
    void SetPlane(int i, float* const v) { SetPlane(i, v[0], v[1], v[2]); }
    int GetNumberOfPlanes() const { return NumberOfPlanes; }
    // Plane i as (nx, ny, nz, D); D is set by apply.
    const float* GetPlane(int i) const { return Planes + 4 * i; }
    int GetPlanesStorageSize() const { return PlanesStorageSize; }
    void RemoveAllPlanes();
    void AddCubeFacePlanes();
    void AddCubeEdgePlanes();
    void AddCubeVertexPlanes();

protected:
    unsigned makeHull(GxTriStripSet*& hull, const GxNode& in);
    unsigned ComputePlaneDistances(GxAutoPtrVec<GxShape>& shapes, GxVec<GxPath>& paths);
    unsigned ClipPolygonsFromPlanes(GxTriStripSet* hull, const GxNode& in);
    // Writes the 4 corners of the initial square of plane i; false when no second plane
    // spans it.
    bool CreateInitialPolygon(float* verts, int plane, const GxNode& in);
    unsigned addHullFace(GxTriStripSet* hull, const GxVec3f* verts, int n, const GxVec3f* normal);

private:
    unsigned _stamp(GxNode& hull);

    // The input's box while ClipPolygonsFromPlanes runs (computed once, not per plane).
    const GxBox3f* m_clipBox = nullptr;
    float* Planes = nullptr;
    int NumberOfPlanes = 0;
    int PlanesStorageSize = 0;
};
