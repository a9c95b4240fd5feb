#pragma once
// GxConvexHullBasis: one vector of the convex hull engine's Gram-Schmidt reduction.
//
// `raw` is the vector as an integer combination of lattice vectors (it may have been
// scaled up by 2^scale during its reduction), `reduced` the same vector with its
// projections on the earlier basis vectors of its simplex removed; sqa and sqb are their
// squared lengths. A facet normal is a basis too: its reduced vector is the normal.
#include "hull/GxConvexHullTriangulationNode.h"

class GxConvexHullBasis : public GxConvexHullTriangulationNode {
public:
    int scale = 0;
    double raw[3] = {0.0, 0.0, 0.0};
    double reduced[3] = {0.0, 0.0, 0.0};
    double sqa = 0.0;  // squared length of raw
    double sqb = 0.0;  // squared length of reduced
};
