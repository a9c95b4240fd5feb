#pragma once
// GxBrepFace: a bounded piece of a surface. Its loops (the outer boundary first, then the
// holes) sit together in the B-rep's loop list. The face's outward normal is the surface
// normal, or its opposite when the face is reversed.
// @sa GxBrep, GxBrepLoop, GxBrepSurface
class GxBrepFace {
public:
    int shell() const { return m_shell; }
    int surfaceIndex() const { return m_surface; }
    bool isReversed() const { return m_reversed; }
    int numLoops() const { return m_numLoops; }
    int firstLoop() const { return m_firstLoop; }
    int loopIndex(int k) const { return m_firstLoop + k; }

private:
    friend class GxBrep;
    int m_shell = -1;
    int m_surface = -1;
    bool m_reversed = false;
    int m_firstLoop = 0;
    int m_numLoops = 0;
};
