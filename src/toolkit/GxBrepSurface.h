#pragma once
// GxBrepSurface: the surface under a B-rep face, a map from the parameter rectangle
// [u0, u1] x [v0, v1] (the part of the surface the face uses) into model space. The normal is
// the surface's own (du x dv, unit length); a face may be reversed against it
// (GxBrepFace::isReversed). The B-rep services hand out GxBrepNURBSSurface.
// @sa GxBrepNURBSSurface, GxBrepFace
#include "toolkit/GxBase.h"
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec3.h"

class GxBrepSurface : public GxTypeDef<GxBrepSurface, GxBase> {
public:
    static constexpr const char* kTypeName = "GxBrepSurface";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B03}";
    static constexpr bool kHasFactory = false;

    virtual void domain(double& u0, double& u1, double& v0, double& v1) const = 0;
    // The point at (u, v), clamped to the domain.
    virtual void evaluate(double u, double v, GxVec3d& point) const = 0;
    // The point and the partial derivatives along u and v.
    virtual void evaluate(double u, double v, GxVec3d& point, GxVec3d& du, GxVec3d& dv) const = 0;
    // The unit normal du x dv at (u, v); 0 (normal left zero) where the surface is
    // degenerate (a pole) and no neighbouring point gives one.
    unsigned normal(double u, double v, GxVec3d& n) const;

protected:
    GxBrepSurface() = default;
    GxBrepSurface(const GxBrepSurface&) = default;
};
