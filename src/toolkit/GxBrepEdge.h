#pragma once
// GxBrepEdge: a bounded piece of a space curve where faces meet (or the free border of a
// sheet). Its curve (xyzCurveIndex) is trimmed to the edge and runs from the start vertex
// to the end vertex; its coedges are the loops' uses of it (fewer than two: a border edge).
// A degenerate edge (a pole of a sphere, a cone's apex) has a curve reduced to its single
// point; it bounds faces in parameter space only.
// @sa GxBrep, GxBrepCoedge, GxBrepXYZCurve, GxBrepVertex
#include "toolkit/GxVec.h"

class GxBrepEdge {
public:
    int xyzCurveIndex() const { return m_curve; }
    int startVertex() const { return m_start; }
    int endVertex() const { return m_end; }
    bool isDegenerate() const { return m_degenerate; }
    int numCoedges() const { return m_coedges.length(); }
    int coedgeIndex(int k) const { return m_coedges[k]; }

private:
    friend class GxBrep;
    int m_curve = -1;
    int m_start = -1;
    int m_end = -1;
    bool m_degenerate = false;
    GxVec<int> m_coedges;
};
