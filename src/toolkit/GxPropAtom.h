#pragma once
// GxPropAtom: a value held in a node's property table (see GxPropBase). Atoms are
// reference counted toolkit objects; a table owns the atoms added to it. copyAtom() makes
// an independent copy for a copied node.
#include "toolkit/GxTypeDef.h"

class GxPropAtom : public GxTypeDef<GxPropAtom, GxBase> {
public:
    static constexpr const char* kTypeName = "GxPropAtom";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A10}";
    static constexpr bool kHasFactory = false;

    // A copy carrying one reference, or null when allocation fails.
    GxPropAtom* copyAtom() const {
        GxBase* out = nullptr;
        return _clone(out) ? static_cast<GxPropAtom*>(out) : nullptr;
    }

protected:
    GxPropAtom() = default;
    GxPropAtom(const GxPropAtom&) = default;
};
