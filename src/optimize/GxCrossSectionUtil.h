#pragma once
// GxCrossSectionUtil: the cross-section utility's place among the optimizers. Walking a
// graph with it changes nothing: its node hook keeps every node. The type system cannot
// create it by type (no factory).
//
// Related: GxOptimizer.
#include "optimize/GxOptimizer.h"

class GxCrossSectionUtil : public GxTypeDef<GxCrossSectionUtil, GxOptimizer> {
public:
    static constexpr const char* kTypeName = "GxCrossSectionUtil";
    static constexpr const char* kTypeGUID = "{82EE39B3-EF6A-48C4-9A7F-6458E55F527D}";
    static constexpr bool kHasFactory = false;

    GxCrossSectionUtil() = default;
    GxCrossSectionUtil(const GxCrossSectionUtil& o) = default;

protected:
    // Keeps the node (replacement null) and succeeds.
    unsigned _optimizeNode(GxNode* node, int depth, GxNode*& replacement) override;
};
