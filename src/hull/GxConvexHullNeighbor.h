#pragma once
// GxConvexHullNeighbor: one record of a simplex of the convex hull triangulation: a
// vertex of the simplex, the simplex across from that vertex, and the lazily computed
// basis vector of the vertex.
//
// The record holds a reference on its vertex and on its basis; the simplex pointer is a
// plain link (the triangulation owns its simplices as a whole and frees them together).
// Copying a record takes new references. The records live inside their simplex, by value.
#include "hull/GxConvexHullBasis.h"
#include "hull/GxConvexHullVertex.h"

class GxConvexHullSimplex;

class GxConvexHullNeighbor {
public:
    GxConvexHullNeighbor() = default;
    GxConvexHullNeighbor(const GxConvexHullNeighbor& o) : simplex(o.simplex) {
        GxConvexHullTriangulationNode::assign(vertex, o.vertex);
        GxConvexHullTriangulationNode::assign(basis, o.basis);
    }
    GxConvexHullNeighbor& operator=(const GxConvexHullNeighbor& o) {
        GxConvexHullTriangulationNode::assign(vertex, o.vertex);
        GxConvexHullTriangulationNode::assign(basis, o.basis);
        simplex = o.simplex;
        return *this;
    }
    ~GxConvexHullNeighbor() { clear(); }

    void setVertex(GxConvexHullVertex* v) { GxConvexHullTriangulationNode::assign(vertex, v); }
    void setBasis(GxConvexHullBasis* b) { GxConvexHullTriangulationNode::assign(basis, b); }
    void clear() {
        setVertex(nullptr);
        setBasis(nullptr);
        simplex = nullptr;
    }

    GxConvexHullVertex* vertex = nullptr;
    GxConvexHullSimplex* simplex = nullptr;
    GxConvexHullBasis* basis = nullptr;
};
