/*
 * Implements the cross-section utility's node hook, which keeps every node and reports success.
 */
#include "optimize/GxCrossSectionUtil.h"

unsigned GxCrossSectionUtil::_optimizeNode(GxNode*, int, GxNode*& replacement) {
    replacement = nullptr;
    return 1;
}
