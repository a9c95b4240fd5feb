#include "mesh/GxWTMEdge.h"

#include <algorithm>
#include <ostream>

bool GxWTMEdge::operator==(const GxWTMEdge& o) const {
    const GxWTMAttrIndex* a = &aLeftAttrIndex[0][0][0];
    const GxWTMAttrIndex* b = &o.aLeftAttrIndex[0][0][0];
    return aVertexIndex[0] == o.aVertexIndex[0] && aVertexIndex[1] == o.aVertexIndex[1] &&
           aLeftTriangleIndex[0] == o.aLeftTriangleIndex[0] &&
           aLeftTriangleIndex[1] == o.aLeftTriangleIndex[1] && featureMark == o.featureMark &&
           std::equal(a, a + GxWTMPoint::kAttrTypes * 4, b);
}

std::ostream& operator<<(std::ostream& os, const GxWTMEdge&) { return os; }
