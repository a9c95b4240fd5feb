#pragma once
// GxHullJob: the work of `gxsimp hull`: replaces a model by its convex hull
// (GxConvexHullSimplifier) or by a hull clipped from fixed plane directions
// (GxHullSimplifier), times it and prints the result with the hull pipeline's statistics.
//
// Plane sets: "cube" (6 axis planes, the bounding box), "cube+edges" (18),
// "cube+edges+corners" (26). With no plane set the convex hull is built; --colors asks the
// convex hull for one colour per hull vertex (materials or vertex colours of the input).
#include <cstdio>
#include <string>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxNode.h"

class GxHullJob {
public:
    void setPlaneSet(const std::string& planes) { m_planes = planes; }
    void setColors(bool on) { m_colors = on; }

    // Builds the hull of `model`; false with the error state set on failure.
    unsigned run(const GxNode& model);
    // The hull (null before a successful run or when the model gave no triangles).
    GxNode* result() const { return m_result.get(); }
    // Hull size, time and, for the convex hull, the pipeline statistics.
    void print(std::FILE* out, const GxNode& model) const;

private:
    unsigned runConvexHull(const GxNode& model);
    unsigned runPlaneHull(const GxNode& model);

    std::string m_planes;
    bool m_colors = false;
    GxAutoPtr<GxNode> m_result;
    double m_ms = 0.0;
    // Pipeline statistics of the convex hull.
    int m_shapesConsidered = 0, m_shapesRemainingCell = 0, m_shapesRemainingHull = 0;
    int m_verticesEliminatedCell = 0, m_verticesPreCollocate = 0, m_verticesPostCollocate = 0;
};
