#pragma once
// GxBrepVertex: a point where edges end.
// @sa GxBrep, GxBrepEdge
#include "toolkit/GxVec3.h"

class GxBrepVertex {
public:
    const GxVec3d& point() const { return m_point; }

private:
    friend class GxBrep;
    GxVec3d m_point;
};
