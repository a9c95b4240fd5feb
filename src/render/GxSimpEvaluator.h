#pragma once
// GxSimpEvaluator: measures how faithfully a simplified model stands in for the full model
// it was made from. apply(orig, simp, quality) sets quality in [0, 1], 1 meaning that no
// difference was found. GxRaySimpEvaluator is the implementation the library provides.
// @sa GxRaySimpEvaluator
#include "toolkit/GxNode.h"
#include "toolkit/GxRefCounted.h"

class GxSimpEvaluator : public GxRefCounted {
public:
    ~GxSimpEvaluator() override = default;
    virtual unsigned apply(const GxNode* orig, const GxNode* simp, float& quality) = 0;

protected:
    GxSimpEvaluator() = default;
    GxSimpEvaluator(const GxSimpEvaluator& o) = default;
    GxSimpEvaluator& operator=(const GxSimpEvaluator&) { return *this; }
};
