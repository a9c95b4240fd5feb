#pragma once
// GxSimplifier: base of every simplifier. A simplifier takes a constant input node and
// builds a new node from it (apply); the base holds what all of them share:
//
//  - the LOD-selection callback and its data: at each level-of-detail node met while
//    collecting shapes, the callback chooses the one child to descend into. The default
//    (LODSelectCB_default) reads a float ratio from its data, by default this object's
//    LOD selection ratio: 1.0 picks the finest level (child 0), lower ratios coarser ones,
//    index = floor((1 - ratio) * number of levels), clamped to the last level.
//  - the shape callback and its data: consulted for a shape that yields no triangle
//    iterator of its own; it may hand back an iterator (owned by the simplifier from then
//    on) and/or a node that takes the shape's place. The default does nothing.
//
// Every constructor, the copy constructor included, sets these to their defaults: copies
// never share callbacks or the ratio's address with their source.
//
// findShapes(node, shapes, paths) collects the shapes below `node` depth first with the
// path from `node` to each (both included), descending into every child of groups and
// instances and into the selected child of LOD nodes.
#include "toolkit/GxAutoPtrVec.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxPath.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxTriIter.h"
#include "toolkit/GxTypeDef.h"

class GxSimplifier : public GxTypeDef<GxSimplifier, GxBase> {
public:
    static constexpr const char* kTypeName = "GxSimplifier";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A60}";
    static constexpr bool kHasFactory = false;

    using LODSelectCB = unsigned (*)(GxSimplifier* simplifier, GxLOD* lod, void* data,
                                     int& childIndex);
    using ShapeCB = unsigned (*)(GxSimplifier* simplifier, GxShape* shape, void* data,
                                 GxTriIter*& iter, GxNode*& node);

    // Builds the simplified node; on success `out` carries one reference for the caller.
    virtual unsigned apply(const GxNode& in, GxNode*& out) = 0;
    // Adds the attribute types the simplifier consumes itself; the base adds none.
    virtual unsigned attrTypes(GxPtrVec<const GxType>& types) const;

    void setLODSelectCB(LODSelectCB cb, void* data) {
        m_lodSelectCB = cb;
        m_lodSelectData = data;
    }
    LODSelectCB lodSelectCB() const { return m_lodSelectCB; }
    void* lodSelectCBData() const { return m_lodSelectData; }
    void setLODSelectionRatio(float ratio) { m_lodSelectionRatio = ratio; }
    float LODSelectionRatio() const { return m_lodSelectionRatio; }
    void setShapeCB(ShapeCB cb, void* data) {
        m_shapeCB = cb;
        m_shapeCBData = data;
    }
    ShapeCB shapeCB() const { return m_shapeCB; }
    void* shapeCBData() const { return m_shapeCBData; }

    static unsigned LODSelectCB_default(GxSimplifier* simplifier, GxLOD* lod, void* data,
                                        int& childIndex);
    static unsigned shapeCB_default(GxSimplifier* simplifier, GxShape* shape, void* data,
                                    GxTriIter*& iter, GxNode*& node);

    unsigned findShapes(const GxNode* node, GxAutoPtrVec<GxShape>& shapes, GxVec<GxPath>& paths);

protected:
    GxSimplifier() { _setDefaults(); }
    GxSimplifier(const GxSimplifier& o) : GxTypeDef(o) { _setDefaults(); }
    GxSimplifier& operator=(const GxSimplifier&) { return *this; }

private:
    void _setDefaults();
    unsigned _collect(GxNode* node, GxPath& path, GxAutoPtrVec<GxShape>& shapes,
                      GxVec<GxPath>& paths);

    LODSelectCB m_lodSelectCB = nullptr;
    void* m_lodSelectData = nullptr;
    float m_lodSelectionRatio = 1.0f;
    ShapeCB m_shapeCB = nullptr;
    void* m_shapeCBData = nullptr;
};
