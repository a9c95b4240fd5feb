#pragma once
// GxBrepSimplifier: the B-rep defeaturing simplifier's registered type. The type is known
// to the type system (it cannot be created by type); this build has no defeaturing
// algorithm, so apply() refuses every input with an error instead of pretending to work.
#include "toolkit/GxSimplifier.h"

class GxBrepSimplifier : public GxTypeDef<GxBrepSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxBrepSimplifier";
    static constexpr const char* kTypeGUID = "{A3AD6180-733B-11D2-805C-006008C66148}";
    static constexpr bool kHasFactory = false;

    GxBrepSimplifier() = default;
    GxBrepSimplifier(const GxBrepSimplifier& o) : GxTypeDef(o) {}

    unsigned apply(const GxNode& in, GxNode*& out) override;
};
