#pragma once
// GxShape: a leaf of the scene graph that holds geometry. Every shape carries ShapeFlag.
// A shape that is made of triangles hands out a triangle iterator (triIter), which the
// caller owns and deletes; other shapes (lines, points) hand out none. area() is the total
// triangle area in the shape's own frame.
#include "toolkit/GxNode.h"
#include "toolkit/GxTriIter.h"

class GxShape : public GxTypeDef<GxShape, GxNode> {
public:
    static constexpr const char* kTypeName = "GxShape";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A40}";
    static constexpr bool kHasFactory = false;

    // A new iterator over the shape's triangles, or null when it has none (or allocation
    // failed: then an error is recorded).
    virtual GxTriIter* triIter() const { return nullptr; }
    virtual int numTriangles() const { return 0; }

    float area() const override;
    void statistics(int& nodes, int& triangles) const override {
        ++nodes;
        triangles += numTriangles();
    }

protected:
    GxShape() { setFlags(ShapeFlag); }
    // Sum of the areas of the triangles an iterator yields.
    static float areaOf(GxTriIter& it);
    GxShape(const GxShape& o) = default;
};
