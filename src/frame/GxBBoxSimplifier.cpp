/*
 * Replaces a model by its axis-aligned box: makeBox fills a triangle-strip set from the fixed face
 * table, one four-vertex strip and one normal per face, through addBoxFace. apply() then copies
 * the non-transform attributes found on the path to the largest-area shape onto the box and stamps
 * two string properties through stamp(). The box stays in an auto pointer until every step has
 * succeeded, so any failure frees it and leaves `out` as it was.
 */
#include "frame/GxBBoxSimplifier.h"

#include <cstdio>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxXform.h"

namespace {
const char* const kClass = "GxBBoxSimplifier";

// The six faces: outward normal and four strip vertices, each vertex a corner index
// (bit 0 maximum x, bit 1 maximum y, bit 2 maximum z).
struct BoxFace {
    float normal[3];
    int corners[4];
};
// Each strip lists its four corners so that they form two triangles; for y = min, 4,0,5 and 0,5,1
// are the corners max z, origin, max x and z, and max x.
constexpr BoxFace kFaces[6] = {
    {{0, -1, 0}, {4, 0, 5, 1}},  // y = min
    {{1, 0, 0}, {5, 1, 7, 3}},  // x = max
    {{0, 1, 0}, {7, 3, 6, 2}},  // y = max
    {{-1, 0, 0}, {6, 2, 4, 0}},  // x = min
    {{0, 0, 1}, {6, 4, 7, 5}},  // z = max
    {{0, 0, -1}, {3, 1, 2, 0}},  // z = min
};

// Index of the shape with the largest area; the first one wins ties. -1 when none.
int largestShape(const GxAutoPtrVec<GxShape>& shapes) {
    // Starting at -1 with the `best < 0` test makes the first shape win even when its area is
    // zero; the strict `>` keeps the earlier shape on ties.
    int best = -1;
    float bestArea = 0.0f;
    for (int i = 0; i < shapes.length(); ++i) {
        const float a = shapes[i]->area();
        if (best < 0 || a > bestArea) {
            best = i;
            bestArea = a;
        }
    }
    return best;
}

unsigned stamp(GxNode& node, float ratio) {
    auto* nameProp = new GxStringPropAtom("GxBBoxSimplifier");
    if (!nameProp)
        return GxErrorState::fail(
            kClass, "apply",
            "Allocation failed: nameProp = new GxStringPropKey( \"GxBBoxSimplifier\" )", 20);
    if (!node.addProp(gxPropSimpName, nameProp)) return GxErrorState::passOn();
    // "LOD selection ratio=" is 20 characters and 1.0 prints as "1.000000", so the usual text is
    // 28 characters; snprintf truncates anything past 63.
    char paramsString[64];
    std::snprintf(paramsString, sizeof paramsString, "%s%f",
                  "LOD selection ratio=", static_cast<double>(ratio));
    auto* paramsProp = new GxStringPropAtom(paramsString);
    if (!paramsProp)
        return GxErrorState::fail(
            kClass, "apply", "Allocation failed: paramsProp = new GxStringPropKey( paramsString )",
            20);
    if (!node.addProp(gxPropSimpParams, paramsProp)) return GxErrorState::passOn();
    return 1;
}
}  // namespace

unsigned GxBBoxSimplifier::apply(const GxNode& in, GxNode*& out) {
    GxTriStripSet* rawBox = nullptr;
    // An invalid box fails here, before the LOD ratio is touched or any shape is searched.
    if (!makeBox(rawBox, in.bBox(1))) return GxErrorState::passOn();
    // Adopts the reference makeBox handed out instead of adding another one.
    GxAutoPtr<GxTriStripSet> box = GxAutoPtr<GxTriStripSet>::adopt(rawBox);

    // Set before findShapes so that LOD nodes give their finest level; the ratio stays 1.0 on this
    // object afterwards.
    setLODSelectionRatio(1.0f);
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!findShapes(&in, shapes, paths)) return GxErrorState::passOn();

    const int best = largestShape(shapes);
    if (best >= 0) {
        GxPtrVec<GxAttribute> attributes;
        // paths and shapes are filled in step, so paths[best] leads to shapes[best].
        if (!paths[best].collectAttributes(attributes)) return GxErrorState::passOn();
        for (GxAttribute* a : attributes) {
            // Transforms are not copied: the box is already built in the frame bBox(1) gives, and
            // the attributes only dress it.
            if (a->isOfType(GxXform::classTypeID())) continue;
            if (!box->appendAttribute(a)) return GxErrorState::passOn();
        }
    }

    // On failure the box is freed by its auto pointer and `out` is left unset.
    if (!stamp(*box, LODSelectionRatio())) return 0;
    out = box.release();
    return 1;
}

unsigned GxBBoxSimplifier::makeBox(GxTriStripSet*& box, const GxBox3f& bBox) {
    // An empty box (no geometry under the node) fails with code 1 and leaves `box` unset.
    if (!bBox.isValid()) return GxErrorState::fail(kClass, "makeBox", "bBox.isValid()", 1);
    auto* pBox =
        new GxTriStripSet(GxVertexShape::PerPrim, GxVertexShape::NoBind, GxVertexShape::NoBind);
    if (!pBox)
        return GxErrorState::fail(
            kClass, "makeBox",
            "Allocation failed: pBox = new GxTriStripSet(GxVertexShape::PerPrim, "
            "GxVertexShape::NoBind, GxVertexShape::NoBind)",
            20);
    GxAutoPtr<GxTriStripSet> held(pBox);
    GxAVec<GxVec3f> vertices;
    GxAVec<GxVec3f> normals;
    // Both arrays are sized once and refilled for every face.
    if (!vertices.setLength(4) || !normals.setLength(1)) return GxErrorState::passOn();
    for (const BoxFace& face : kFaces) {
        // corner() decodes the index bits: 5 (binary 101) is maximum x, minimum y, maximum z.
        for (int i = 0; i < 4; ++i) vertices[i] = bBox.corner(face.corners[i]);
        normals[0] = GxVec3f(face.normal);
        if (!addBoxFace(pBox, vertices, normals)) return GxErrorState::passOn();
    }
    box = held.release();  // handed out with the reference the handle held
    return 1;
}

unsigned GxBBoxSimplifier::addBoxFace(GxTriStripSet* box, const GxAVec<GxVec3f>& vertices,
                                      const GxAVec<GxVec3f>& normals) {
    // An empty array gives a null start pointer; each vector is read as three consecutive floats.
    const GxStrideIter vertexIter(vertices.length() ? vertices[0].v : nullptr, vertices.length(),
                                  3);
    const GxStrideIter normalIter(normals.length() ? normals[0].v : nullptr, normals.length(), 3);
    return box->addPrimitive(vertexIter, normalIter, GxStrideIter(), GxStrideIter());
}
