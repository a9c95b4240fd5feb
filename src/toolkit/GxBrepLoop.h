#pragma once
// GxBrepLoop: a closed chain of coedges bounding a face, either its outer boundary or the
// rim of a hole. Its coedges sit together in the B-rep's coedge list, in the order they
// follow each other around the loop.
// @sa GxBrep, GxBrepFace, GxBrepCoedge
class GxBrepLoop {
public:
    int face() const { return m_face; }
    bool isOuter() const { return m_outer; }
    int numCoedges() const { return m_numCoedges; }
    int firstCoedge() const { return m_firstCoedge; }
    int coedgeIndex(int k) const { return m_firstCoedge + k; }

private:
    friend class GxBrep;
    int m_face = -1;
    bool m_outer = true;
    int m_firstCoedge = 0;
    int m_numCoedges = 0;
};
