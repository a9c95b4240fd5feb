#pragma once
// GxBrepCoedge: one use of an edge by one loop, with its direction and its trim curve in the
// face's parameter space. An edge between two faces has two coedges; a seam edge (where a
// closed surface meets itself) has two coedges in the same loop, with different trims.
//
// isXYZReversed(): the loop runs along the edge against the direction of the edge's space
// curve (from its end to its start). The trim curve (uvCurveIndex, -1 when the face has
// none) shares the edge curve's parameter and direction whatever the coedge's direction.
// @sa GxBrep, GxBrepEdge, GxBrepLoop, GxBrepUVCurve
class GxBrepCoedge {
public:
    int loop() const { return m_loop; }
    int edgeIndex() const { return m_edge; }
    bool isXYZReversed() const { return m_reversed; }
    int uvCurveIndex() const { return m_uvCurve; }

private:
    friend class GxBrep;
    int m_loop = -1;
    int m_edge = -1;
    bool m_reversed = false;
    int m_uvCurve = -1;
};
