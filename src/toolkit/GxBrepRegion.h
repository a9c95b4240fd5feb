#pragma once
// GxBrepRegion: a connected piece of a B-rep's volume (a solid), bounded by one or more
// shells: the outer one first, then the walls of inner voids. The shells of a region sit
// together in the B-rep's shell list (firstShell .. firstShell + numShells - 1).
// A B-rep made of faces without a solid has one region holding its open shells.
// @sa GxBrep, GxBrepShell
class GxBrepRegion {
public:
    int numShells() const { return m_numShells; }
    // Index in the B-rep's shell list of the k-th shell of this region.
    int shellIndex(int k) const { return m_firstShell + k; }
    int firstShell() const { return m_firstShell; }

private:
    friend class GxBrep;
    int m_firstShell = 0;
    int m_numShells = 0;
};
