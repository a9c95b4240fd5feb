/*
 * Copying a simplex takes fresh references on its peak, its three records and its normal;
 * destruction releases the normal.
 */
#include "hull/GxConvexHullSimplex.h"

GxConvexHullSimplex::GxConvexHullSimplex(const GxConvexHullSimplex& o)
    : GxConvexHullTriangulationNode(o),
      peak(o.peak),
      neighbors{o.neighbors[0], o.neighbors[1], o.neighbors[2]} {
    setNormal(o.normal);
}

GxConvexHullSimplex::~GxConvexHullSimplex() { setNormal(nullptr); }
