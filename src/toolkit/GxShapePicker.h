#pragma once
// GxShapePicker: ray picking of shapes: the nearest point where a ray meets a shape's
// triangles, with the distance from the ray's origin, the primitive (strip) and triangle
// hit, the triangle's unit face normal, and the colours the shape binds to that triangle.
//
// The first pick of a shape builds a bounding hierarchy (GxBBHier) over its triangles;
// later picks of the same shape reuse it, so a pick costs a logarithmic walk and allocates
// nothing once the colour list has grown. The picker holds a reference to every shape it has
// indexed until clear() or its destruction.
//
// Colours of a hit: with per-vertex colours, the three corner colours of the triangle;
// with per-primitive colours, the primitive's colour; with none, an empty list. Colours are
// RGBA with alpha 1.
//
// @warning The hierarchies copy the geometry: clear() the picker after editing a shape.
// @sa GxBBHier, GxBBHierRayIntersect
#include <memory>
#include <unordered_map>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBBHier.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxVec4.h"

struct GxPickPoint {
    GxVec3f point;
    float distance = 0.0f;
    int primitive = -1;
    int triangle = -1;
    GxVec3f normal;
    GxVec<GxVec4f> colors;
};

class GxShapePicker {
public:
    GxShapePicker() = default;
    GxShapePicker(const GxShapePicker&) = delete;
    GxShapePicker& operator=(const GxShapePicker&) = delete;

    // Picks `shape` with a ray given in the shape's own frame, over the whole forward ray
    // (parameters t >= 0). `hit` tells whether it met a triangle; `pick` is filled only then.
    // Fails only when building the shape's hierarchy or growing the colour list fails.
    unsigned pick(const GxShape& shape, const GxRay3f& ray, bool& hit, GxPickPoint& pick);
    // Forgets every indexed shape.
    void clear() { m_index.clear(); }
    int numIndexedShapes() const { return static_cast<int>(m_index.size()); }

private:
    // A shape's hierarchy and, per triangle in walk order, its primitive, corner vertex
    // indices and face normal.
    struct ShapeIndex {
        GxAutoPtr<GxShape> shape;
        GxBBHier hierarchy;
        GxVec<int> primitive;
        GxVec<int> corners;
        GxVec<GxVec3f> normals;
    };
    unsigned _index(const GxShape& shape, ShapeIndex*& out);
    static unsigned _colorsOf(const GxShape& shape, const ShapeIndex& index, int triangle,
                              GxVec<GxVec4f>& colors);

    std::unordered_map<const GxShape*, std::unique_ptr<ShapeIndex>> m_index;
};
