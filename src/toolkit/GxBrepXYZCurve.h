#pragma once
// GxBrepXYZCurve: a curve in model space, as the B-rep's edges use it. An edge's curve is
// trimmed to the edge: its domain [t0, t1] runs from the edge's start to its end, and the
// parameter starts at 0 at the edge's start (t0 = 0). Subclasses give the representation;
// the B-rep services hand out GxBrepNURBSXYZCurve.
// @sa GxBrepNURBSXYZCurve, GxBrepEdge, GxBrepTessellator
#include "toolkit/GxBase.h"
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec3.h"

class GxBrepXYZCurve : public GxTypeDef<GxBrepXYZCurve, GxBase> {
public:
    static constexpr const char* kTypeName = "GxBrepXYZCurve";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B01}";
    static constexpr bool kHasFactory = false;

    virtual void domain(double& t0, double& t1) const = 0;
    // The point at t (clamped to the domain).
    virtual void evaluate(double t, GxVec3d& point) const = 0;
    // The point and the first derivative at t.
    virtual void evaluate(double t, GxVec3d& point, GxVec3d& derivative) const = 0;

protected:
    GxBrepXYZCurve() = default;
    GxBrepXYZCurve(const GxBrepXYZCurve&) = default;
};
