#pragma once
// GxStackNodeIter: the node iterator that traversals with per-visit state use: it walks
// like GxNodeIter, and its callbacks typically keep the current path in their data body,
// appending in the pre-action and popping in the post-action.
#include "toolkit/GxNodeIter.h"

class GxStackNodeIter : public GxTypeDef<GxStackNodeIter, GxNodeIter> {
public:
    static constexpr const char* kTypeName = "GxStackNodeIter";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A51}";
    static constexpr bool kHasFactory = true;

    GxStackNodeIter() = default;
    GxStackNodeIter(const GxStackNodeIter& o) = default;
};
