#pragma once
// GxAttribute: something a node carries that applies to it and its subtree: a transform
// (GxXform), a material (GxMaterial), and the like. Attributes are shared freely between
// nodes; GxPath::collectAttributes gathers those that apply along a path.
#include "toolkit/GxTypeDef.h"

class GxAttribute : public GxTypeDef<GxAttribute, GxBase> {
public:
    static constexpr const char* kTypeName = "GxAttribute";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A20}";
    static constexpr bool kHasFactory = false;

protected:
    GxAttribute() = default;
    GxAttribute(const GxAttribute&) = default;
};
