#pragma once
// GxLOD: a level-of-detail node. Its children are the levels, finest first; a traversal
// that draws or simplifies the model descends into one of them (by default the first).
// The preferred-children mask lets a host mark levels it prefers (bit i: child i); it is
// empty by default.
#include "toolkit/GxGroup.h"

class GxLOD : public GxTypeDef<GxLOD, GxGroup> {
public:
    static constexpr const char* kTypeName = "GxLOD";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A32}";
    static constexpr bool kHasFactory = true;

    GxLOD() { setFlags(LODFlag); }
    GxLOD(const GxLOD& o) = default;

    unsigned preferredChildren() const { return m_preferredChildren; }
    void setPreferredChildren(unsigned mask) { m_preferredChildren = mask; }

    // A LOD node stands for one of its levels: counts and area are those of the finest.
    void statistics(int& nodes, int& triangles) const override {
        ++nodes;
        if (numChildren() > 0) child(0)->statistics(nodes, triangles);
    }
    float area() const override { return numChildren() > 0 ? child(0)->area() : 0.0f; }

protected:
    // The model's extent is that of its finest level.
    GxBox3f _localBBox() const override { return numChildren() ? child(0)->bBox(1) : GxBox3f(); }

private:
    unsigned m_preferredChildren = 0;  // no preference
};
