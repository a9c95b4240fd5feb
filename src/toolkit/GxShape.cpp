/*
 * Totals a shape's triangle area in double precision, half the edge cross-product length per
 * triangle.
 */
#include "toolkit/GxShape.h"

#include <memory>

float GxShape::area() const {
    std::unique_ptr<GxTriIter> it(triIter());
    return it ? areaOf(*it) : 0.0f;
}

float GxShape::areaOf(GxTriIter& it) {
    double sum = 0.0;
    GxTriCorners tri;
    it.reset();
    while (it.next(tri))
        sum += 0.5 * (tri.vertex[1] - tri.vertex[0]).cross(tri.vertex[2] - tri.vertex[0]).length();
    return static_cast<float>(sum);
}
