/*
 * Searches the collocation ratio of a private GxCollocateSimplifier until the result's triangle
 * count, relative to the input's, lands near the complexity target. apply hands this object's
 * crease angle, LOD ratio and callbacks to the inner simplifier, then loops: set a ratio,
 * collocate, measure, narrow a Bracket of ratios known to keep too much or too little, and ask
 * Bracket::next for the following ratio.
 */
#include "collocate/GxTargetCollocateSimplifier.h"

#include <cmath>

#include "collocate/GxCollocateSimplifier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxXform.h"

namespace {

const char* const kClass = "GxTargetCollocateSimplifier";

// Relative width of the band a result must land in, and the distance from the target
// beyond which the next ratio follows the fourth-root estimate alone.
constexpr float kBand = 0.1f;
constexpr float kFarBand = 0.15f;

float clampUnit(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

float fourthRoot(float x) { return std::sqrt(std::sqrt(x)); }

// Only the triangle count matters; the node count from statistics is discarded.
int complexity(const GxNode& node) {
    int nodes = 0, triangles = 0;
    node.statistics(nodes, triangles);
    return triangles;
}

// The bracket of the ratio search: the largest ratio known to keep too much (rLow, with
// its relative complexity cLow) and the smallest known to keep too little (rHigh, cHigh).
struct Bracket {
    // The bracket starts out assuming that ratio 0 keeps everything and ratio 1 keeps nothing.
    float rLow = 0.0f, cLow = 1.0f;
    float rHigh = 1.0f, cHigh = 0.0f;

    // The ratio to try after an attempt that missed the target T by d.
    float next(float target, float d) const {
        // w1 is the linear position of the target between the two bounds. With cLow=1, cHigh=0 and
        // T=0.5, w1=w2=0.5 and 1-0.5^(1/4)≈0.159. So d≥0.075 gives t≈0.159, and d≤0.05 gives
        // t=0.5.
        const float w1 = (target - cLow) / (cHigh - cLow);
        const float w2 = clampUnit((target - cHigh) / (cLow - cHigh));
        const float s = clampUnit((d - kBand * target) / (kFarBand * target - kBand * target));
        const float t = clampUnit(((1.0f - fourthRoot(w2)) - w1) * s + w1);
        return rLow + t * (rHigh - rLow);
    }
};

}  // namespace

unsigned GxTargetCollocateSimplifier::attrTypes(GxPtrVec<const GxType>& types) const {
    if (types.length() < 1 && !types.setLength(1)) return GxErrorState::passOn();
    types[0] = &GxXform::classTypeID();
    return 1;
}

unsigned GxTargetCollocateSimplifier::setCreaseAngle(float angle) {
    if (!((angle >= 0.0f) && (angle <= 360.0f)))
        return GxErrorState::fail(kClass, "setCreaseAngle", "(angle >= 0.0f) && (angle <= 360.0f)",
                                  1);
    _fCreaseAngle = angle;
    return 1;
}

unsigned GxTargetCollocateSimplifier::setComplexityTarget(float target) {
    if (!((target >= 0.0f) && (target <= 1.0f)))
        return GxErrorState::fail(kClass, "setComplexityTarget",
                                  "(target >= 0.0f) && (target <= 1.0f)", 1);
    _fComplexityTarget = target;
    return 1;
}

unsigned GxTargetCollocateSimplifier::apply(const GxNode& in, GxNode*& out) {
    const float target = _fComplexityTarget;
    if (!((target >= 0.0f) && (target <= 1.0f)))
        return GxErrorState::fail(
            kClass, "apply", "(_fComplexityTarget >= 0.0f) && (_fComplexityTarget <= 1.0f)", 5);
    out = nullptr;

    auto* pSimplifier = new GxCollocateSimplifier;
    if (!pSimplifier)
        return GxErrorState::fail(kClass, "apply",
                                  "Allocation failed: pSimplifier = new GxCollocateSimplifier", 20);
    GxAutoPtr<GxCollocateSimplifier> inner(pSimplifier);
    if (!inner->setCreaseAngle(_fCreaseAngle)) return GxErrorState::passOn();
    inner->setLODSelectionRatio(LODSelectionRatio());
    inner->setLODSelectCB(lodSelectCB(), lodSelectCBData());
    inner->setShapeCB(shapeCB(), shapeCBData());

    // The inner simplifier is configured but never run for this target.
    if (target == 1.0f) {
        if (!in.deepCopy(out)) return GxErrorState::passOn();
        return 1;
    }

    const float inputCount = float(complexity(in));
    Bracket bracket;
    float bestDifference = 1.0f;
    GxAutoPtr<GxNode> best, attempt;
    // For T=0.5 the first ratio is about 0.0159; for T=0 it is 0.1.
    float r = (1.0f - fourthRoot(target)) * 0.1f;
    for (int k = 0; k < kMaxAttempts; ++k) {
        attempt.reset();
        if (!inner->setCollocationRatio(r)) return GxErrorState::passOn();
        GxNode* result = nullptr;
        if (!inner->apply(in, result)) return GxErrorState::passOn();
        attempt = GxAutoPtr<GxNode>::adopt(result);
        // The bracket is left unchanged, so with r=0.1 and rLow=0 the next try is 0.05.
        if (!attempt) {  // everything collapsed: back off towards the lower bound
            r = (r + bracket.rLow) * 0.5f;
            continue;
        }
        const float c = float(complexity(*attempt)) / inputCount;
        const bool above = c > target;
        const float d = above ? c - target : target - c;
        // The test is strict, so a target of 0 never returns here.
        if (d < kBand * target) {
            out = attempt.release();
            return 1;
        }
        // best keeps a reference to this result, so the reset at the top of the next attempt does
        // not drop it.
        if (d < bestDifference) {
            best = attempt;
            bestDifference = d;
        }
        // Too many triangles kept means the ratio was too small, so it becomes the lower bound.
        if (above) {
            bracket.rLow = r;
            bracket.cLow = c;
        } else {
            bracket.rHigh = r;
            bracket.cHigh = c;
        }
        r = bracket.next(target, d);
    }
    // Null when no attempt produced a result that beat the starting difference.
    out = best.release();
    return 1;
}
