#pragma once
// GxBrepUVCurve: a curve in a face's parameter space (u, v), the trim of a coedge on its
// face's surface. Its parameter is the one of the edge's space curve (same domain, same
// point at the same t). The B-rep services hand out GxBrepNURBSUVCurve.
// @sa GxBrepNURBSUVCurve, GxBrepCoedge, GxBrepSurface
#include "toolkit/GxBase.h"
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec2.h"

class GxBrepUVCurve : public GxTypeDef<GxBrepUVCurve, GxBase> {
public:
    static constexpr const char* kTypeName = "GxBrepUVCurve";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B02}";
    static constexpr bool kHasFactory = false;

    virtual void domain(double& t0, double& t1) const = 0;
    virtual void evaluate(double t, GxVec2d& uv) const = 0;
    virtual void evaluate(double t, GxVec2d& uv, GxVec2d& derivative) const = 0;

protected:
    GxBrepUVCurve() = default;
    GxBrepUVCurve(const GxBrepUVCurve&) = default;
};
