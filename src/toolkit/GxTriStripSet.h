#pragma once
// GxTriStripSet: a shape made of triangle strips. A strip of n vertices holds n - 2
// triangles; triangle k has corners (k, k+1, k+2) for even k and (k+1, k, k+2) for odd k,
// so every triangle keeps the strip's counter-clockwise orientation. A strip may repeat a
// vertex to turn (a swap vertex); the resulting zero-area triangles are walked like the
// others and left to consumers to skip.
#include "toolkit/GxVertexShape.h"

class GxTriStripSet : public GxTypeDef<GxTriStripSet, GxVertexShape> {
public:
    static constexpr const char* kTypeName = "GxTriStripSet";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A42}";
    static constexpr bool kHasFactory = true;

    GxTriStripSet(Binding normals = NoBind, Binding texCoords = NoBind, Binding colors = NoBind)
        : GxTypeDef(normals, texCoords, colors) {}
    GxTriStripSet(const GxTriStripSet& o) = default;

    GxTriIter* triIter() const override;
    int numTriangles() const override;
    float area() const override;

protected:
    int _minPrimitiveLength() const override { return 3; }
};
