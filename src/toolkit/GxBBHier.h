#pragma once
// GxBBHier: a bounding-volume hierarchy of axis-aligned boxes over a set of triangles, for
// ray casts, nearest-surface-point queries and overlap tests.
//
// The hierarchy is built top down. Each node's triangles are split in two by their centre
// points, by one of three rules (the build type): the surface area heuristic, which tries 15
// planes per axis (16 bins) and takes the cheapest (the default, best for queries); the
// middle of the centres' extent along its longest axis; or the median centre along that axis
// (equal halves, the most balanced tree). A node becomes a leaf when it holds at most the
// leaf size, or at the depth limit. Nodes sit in one array in depth-first
// order (the left child follows its parent), and the leaves' triangles are copied, in leaf
// order, next to their original indices, so a query touches contiguous memory.
//
// Queries walk the tree iteratively with a fixed stack, nearest child first, and allocate
// nothing (trianglesInBox appends to the caller's list). Triangle indices reported are the
// input order: the number of the index triple, or the position in the iterator's walk. A
// triangle with a coordinate that is not finite is left out of the tree; a triangle
// without area is kept (it can be the nearest surface point and overlap a box, but no ray
// hits it).
//
// Build parameters are per thread: setBuildParams(type, leafSize, depth) governs every later
// build on the thread (leaf size 0 or less: 4 triangles; depth below 0 or above 64: 64).
// A caller that needs special parameters saves them with getBuildParams and restores them.
//
// @warning The hierarchy copies the geometry; it does not follow later changes of its
// source.
// @sa GxBBHierRayIntersect, GxBBHierShapeIntersect, GxTriGeom, GxSurfaceDistance
#include "toolkit/GxBase.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxRay3f.h"
#include "toolkit/GxVec.h"

class GxShape;
class GxTriIter;

// The nearest ray hit: the point, the ray parameter t (point = origin + t direction), the
// distance from the origin (t |direction|) and the triangle.
struct GxBBHierRayHit {
    GxVec3f point;
    float t = 0.0f;
    float distance = 0.0f;
    int triangle = -1;
};

// The surface point nearest to a query point, its distance and its triangle.
struct GxBBHierClosestPoint {
    GxVec3f point;
    float distance = 0.0f;
    int triangle = -1;
};

class GxBBHier : public GxBase {
public:
    enum BuildType { SurfaceAreaHeuristic = 0, SpatialMedian = 1, ObjectMedian = 2 };
    static constexpr int kMaxDepth = 64;
    static constexpr int kDefaultLeafSize = 4;

    // A node: its box, and either two children (count 0; the left child is the next node,
    // `index` the right one) or `count` leaf triangles from position `index`.
    struct Node {
        float lo[3];
        float hi[3];
        int index;
        int count;
        bool isLeaf() const { return count > 0; }
    };
    struct Triangle {
        GxVec3f v[3];
    };
    // One hit of a ray: its parameter and the triangle's input index.
    struct RayCrossing {
        float t;
        int triangle;
    };

    GxBBHier() = default;
    GxBBHier(const GxBBHier&) = delete;
    GxBBHier& operator=(const GxBBHier&) = delete;

    // The thread's build parameters (see the class comment).
    static void getBuildParams(int& buildType, int& maxLeafSize, int& maxDepth);
    // Fails (code 1) for an unknown build type; other values are clamped.
    static unsigned setBuildParams(int buildType, int maxLeafSize, int maxDepth);

    // Builds over numTriangles index triples into `positions` (3 floats per vertex). Every
    // index must lie in [0, numVertices), else the build fails (code 1) and the hierarchy is
    // empty. Allocation failures report code 20.
    unsigned build(const float* positions, int numVertices, const int* indices, int numTriangles);
    // Builds over the triangles an iterator yields (walked from its start).
    unsigned build(GxTriIter& triangles);
    // Builds over a shape's triangles in its own frame; a shape without triangles gives an
    // empty hierarchy.
    unsigned build(const GxShape& shape);
    void clear();

    bool isEmpty() const { return m_nodes.isEmpty(); }
    // Number of input triangles (also those left out of the tree).
    int numTriangles() const { return m_inputTriangles; }
    int numNodes() const { return m_nodes.length(); }
    int depth() const { return m_depth; }
    // Box of the triangles in the tree (empty when there are none).
    GxBox3f bBox() const;

    // Raw access for traversals: the nodes (root first), the leaf triangles in leaf order and
    // their input indices.
    const Node* nodes() const { return m_nodes.data(); }
    const Triangle* leafTriangles() const { return m_triangles.data(); }
    const int* leafTriangleIds() const { return m_triangleIds.data(); }

    // The nearest hit of the ray with a parameter in [tMin, tMax]; false when none.
    bool rayNearest(const GxRay3f& ray, float tMin, float tMax, GxBBHierRayHit& hit) const;
    // Appends every hit in [tMin, tMax] to `hits` (unsorted); `slack` widens each triangle's
    // barycentric bounds. Returns 0 when the list cannot grow.
    unsigned rayAllHits(const GxRay3f& ray, float tMin, float tMax, float slack,
                        GxVec<RayCrossing>& hits) const;

    // The surface point nearest to p within maxDistance; false when there is none.
    bool closestPoint(const GxVec3f& p, float maxDistance, GxBBHierClosestPoint& out) const;

    // Appends the input indices of the triangles that overlap the box, ascending. Returns 0
    // when the list cannot grow.
    unsigned trianglesInBox(const GxBox3f& box, GxVec<int>& out) const;
    bool anyTriangleInBox(const GxBox3f& box) const;

private:
    // Calls visit(slot) for every stored triangle slot that overlaps the box, until visit
    // returns false; returns false when it was stopped.
    template <class Visit>
    bool _visitTrianglesInBox(const GxBox3f& box, Visit&& visit) const;
    struct BuildParams {
        int buildType;
        int maxLeafSize;
        int maxDepth;
    };
    // A box without the checks of GxBox3f, for the build's inner loops.
    struct Bounds {
        GxVec3f lo{GxLimits::emptyBoxMin, GxLimits::emptyBoxMin, GxLimits::emptyBoxMin};
        GxVec3f hi{GxLimits::emptyBoxMax, GxLimits::emptyBoxMax, GxLimits::emptyBoxMax};
        void extendBy(const GxVec3f& p) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = p[k] < lo[k] ? p[k] : lo[k];
                hi[k] = p[k] > hi[k] ? p[k] : hi[k];
            }
        }
        void extendBy(const Bounds& b) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = b.lo[k] < lo[k] ? b.lo[k] : lo[k];
                hi[k] = b.hi[k] > hi[k] ? b.hi[k] : hi[k];
            }
        }
        GxVec3f centre() const { return (lo + hi) * 0.5f; }
        // Half the surface area; 0 for an empty box.
        float halfArea() const {
            const GxVec3f s = hi - lo;
            return s[0] < 0.0f ? 0.0f : s[0] * s[1] + s[1] * s[2] + s[2] * s[0];
        }
    };
    struct BuildRef;
    struct BuildInput;
    static BuildParams& threadParams();

    unsigned buildFromTriangles(const GxVec<Triangle>& input);
    int buildNode(BuildInput& in, int begin, int end, int depth);
    int chooseSplit(BuildInput& in, int begin, int end, const Bounds& centres) const;

    GxVec<Node> m_nodes;
    GxVec<Triangle> m_triangles;
    GxVec<int> m_triangleIds;
    int m_inputTriangles = 0;
    int m_depth = 0;
};
