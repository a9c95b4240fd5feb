/*
 * Gives triangle strip sets their triangle iterator, their triangle count and their surface area.
 */
#include "toolkit/GxTriStripSet.h"

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripIter.h"

GxTriIter* GxTriStripSet::triIter() const {
    GxTriIter* it = gxNew<GxTriStripIter>(*this);
    if (!it)
        GxErrorState::throwStdError("GxTriStripSet", "triIter",
                                    "Allocation failed: iter = new GxTriStripIter(*this)", 20);
    return it;
}

int GxTriStripSet::numTriangles() const {
    int n = 0;
    // Each strip of n vertices adds n-2 triangles, so strip lengths 4 and 3 give 3.
    for (int len : primitiveLengths()) n += len - 2;
    return n;
}

float GxTriStripSet::area() const {
    // Walks the triangles with an iterator on the stack, so no heap allocation is needed.
    GxTriStripIter it(*this);  // on the stack: area never fails for want of memory
    return GxShape::areaOf(it);
}
