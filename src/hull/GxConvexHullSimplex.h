#pragma once
// GxConvexHullSimplex: one simplex of the convex hull engine's triangulation.
//
// The triangulation covers the hull's interior with simplices, each a base facet (the
// vertices of its neighbor records) joined to a peak vertex, and closes it with one hull
// facet per face of the hull: a simplex whose peak vertex is empty. neighbors[i] holds
// base vertex i and the simplex across from it; `peak` holds the peak vertex and the
// simplex on the other side of the base. The facet normal is computed lazily and points
// into the hull; a hull facet sees a point on the other side of it. A hull facet's outside
// set holds the input vertices it sees that are not yet in the hull.
//
// Simplices are not reference counted by their links: the engine that made them keeps
// them all on its own list (ownedPrev / ownedNext) and frees a triangulation as a whole
// (GxConvexHullEngine::freeTriangulation), linked or not. A copy takes new references on
// the records' vertices and bases and on the normal, and starts with an empty outside set
// and off any list.
#include "hull/GxConvexHullNeighbor.h"
#include "hull/GxConvexHullVertexSet.h"

class GxConvexHullSimplex : public GxConvexHullTriangulationNode {
public:
    GxConvexHullSimplex() = default;
    GxConvexHullSimplex(const GxConvexHullSimplex& o);
    GxConvexHullSimplex& operator=(const GxConvexHullSimplex&) = delete;
    ~GxConvexHullSimplex() override;

    bool isHullFacet() const { return peak.vertex == nullptr; }
    void setNormal(GxConvexHullBasis* n) { assign(normal, n); }
    // Index of the record holding vertex v, or -1.
    int recordOf(const GxConvexHullVertex* v, int dim) const {
        for (int i = 0; i < dim; ++i)
            if (neighbors[i].vertex == v) return i;
        return -1;
    }
    // Index of the record whose simplex is s, or -1.
    int recordAcross(const GxConvexHullSimplex* s, int dim) const {
        for (int i = 0; i < dim; ++i)
            if (neighbors[i].simplex == s) return i;
        return -1;
    }

    int visit = 0;
    int mark = 0;
    GxConvexHullBasis* normal = nullptr;
    GxConvexHullNeighbor peak;
    GxConvexHullNeighbor neighbors[3];
    GxConvexHullVertexSet outside;
    // The owning engine's list; set by the engine only.
    GxConvexHullSimplex* ownedPrev = nullptr;
    GxConvexHullSimplex* ownedNext = nullptr;
};
