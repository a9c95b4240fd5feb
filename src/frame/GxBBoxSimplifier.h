#pragma once
// GxBBoxSimplifier: replaces a whole model by its axis-aligned bounding box.
//
// apply() takes the box of the input node (bBox(1): the node's own transforms applied),
// builds it as a GxTriStripSet of six faces, each a strip of four vertices with one
// outward normal (normals per primitive), and dresses it with the non-transform
// attributes (materials and the like) found along the path to the largest shape of the
// model (largest by area; ties keep the shape found first). The LOD selection ratio is
// forced to 1.0 for the walk, so LOD nodes contribute their finest level. The result is
// the shape itself, stamped with gxPropSimpName "GxBBoxSimplifier" and gxPropSimpParams
// "LOD selection ratio=1.000000".
//
// An input with an empty box (no geometry) fails with "bBox.isValid()".
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxTriStripSet.h"

class GxBBoxSimplifier : public GxTypeDef<GxBBoxSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxBBoxSimplifier";
    static constexpr const char* kTypeGUID = "{10DD1003-2AC8-11D1-9B6B-0080C7BB5997}";
    static constexpr bool kHasFactory = true;

    GxBBoxSimplifier() = default;
    GxBBoxSimplifier(const GxBBoxSimplifier& o) : GxTypeDef(o) {}

    unsigned apply(const GxNode& in, GxNode*& out) override;

protected:
    unsigned makeBox(GxTriStripSet*& box, const GxBox3f& bBox);
    unsigned addBoxFace(GxTriStripSet* box, const GxAVec<GxVec3f>& vertices,
                        const GxAVec<GxVec3f>& normals);
};
