/*
 * Equality compares both end vertices, both side triangles and featureMark; the stream operator
 * returns the stream without writing anything.
 */
#include "mesh/GxWTMEdge.h"

#include <algorithm>
#include <ostream>

bool GxWTMEdge::operator==(const GxWTMEdge& o) const {
    return aVertexIndex[0] == o.aVertexIndex[0] && aVertexIndex[1] == o.aVertexIndex[1] &&
           aLeftTriangleIndex[0] == o.aLeftTriangleIndex[0] &&
           aLeftTriangleIndex[1] == o.aLeftTriangleIndex[1] && featureMark == o.featureMark;
}

std::ostream& operator<<(std::ostream& os, const GxWTMEdge&) { return os; }
