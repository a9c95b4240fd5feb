#pragma once
// GxTargetCollocateSimplifier: vertex collocation that aims at a triangle count instead of a
// merge distance.
//
// apply(in, out) runs a private GxCollocateSimplifier on `in` again and again, searching
// over its collocation ratio until the result's complexity (its triangle count, the second
// count of GxNode::statistics) divided by the input's lies within 10 % of the complexity
// target (|c - T| < 0.1 T), for at most 15 attempts. The search keeps the closest ratios
// below and above the target; the first ratio is (1 - T^(1/4)) x 0.1, an attempt that
// collapses everything halves the distance to the lower ratio, and otherwise the next ratio
// interpolates between the two bounds: linearly close to the band, by the fourth-root
// estimate from 0.15 T away on. The first attempt inside the band is returned; after 15
// attempts the closest result seen (null when every attempt collapsed everything). A
// target of exactly 1.0 returns a deep copy of the input without collocating.
//
// The result carries the inner simplifier's stamp (gxPropSimpName "GxCollocateSimplifier",
// its parameter string with the ratio of the attempt that made it).
//
// Settings handed to the inner simplifier: the crease angle (default 15 here, where the
// collocate simplifier's own default is 30), the LOD selection ratio and both callbacks with
// their data, so that they act as a user who sets them here expects.
//
// Caveats: the default target, 50.0, is outside the range apply accepts: set a target
// before the first apply. A target of 0 can only be met within a band of width 0, so it
// always takes all 15 attempts. The type is not registered by GxSimpLib::init; call
// constructType() to register it. Errors report under "GxTargetCollocateSimplifier".
//
// Related: GxCollocateSimplifier.
#include "toolkit/GxSimplifier.h"

class GxTargetCollocateSimplifier : public GxTypeDef<GxTargetCollocateSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxTargetCollocateSimplifier";
    static constexpr const char* kTypeGUID = "{10DD10F7-2AC8-11D1-9B6B-0080C7BB5997}";
    static constexpr bool kHasFactory = true;

    // Most collocations one apply runs.
    static constexpr int kMaxAttempts = 15;

    GxTargetCollocateSimplifier() = default;
    // Copies the parameters (not the base's callbacks).
    GxTargetCollocateSimplifier(const GxTargetCollocateSimplifier& o)
        : GxTypeDef(o), _fCreaseAngle(o._fCreaseAngle), _fComplexityTarget(o._fComplexityTarget) {}

    unsigned apply(const GxNode& in, GxNode*& out) override;
    // Transforms along the paths are consumed: element 0 is the GxXform type.
    unsigned attrTypes(GxPtrVec<const GxType>& types) const override;

    // Degrees, 0 to 360 inclusive (default 15).
    unsigned setCreaseAngle(float angle);
    float creaseAngle() const { return _fCreaseAngle; }
    // Fraction of the input's triangles to keep, 0 to 1 inclusive (default 50.0, which
    // apply refuses).
    unsigned setComplexityTarget(float target);
    float complexityTarget() const { return _fComplexityTarget; }

private:
    float _fCreaseAngle = 15.0f;
    float _fComplexityTarget = 50.0f;
};
