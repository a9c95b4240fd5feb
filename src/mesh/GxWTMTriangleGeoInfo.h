#pragma once
// GxWTMTriangleGeoInfo: what the self-intersection check of a GxWingedTriangleMesh keeps
// per triangle: the id of the triangle's box in the mesh's GxBBoxSorter3f (-1 when it has
// none) and the triangles last found to intersect it.
//
// A plain value record: clear() gives the initial state, copies are deep, == compares
// both fields, and the stream operator writes nothing.
//
// Related: GxWingedTriangleMesh, GxBBoxSorter3f.
#include <iosfwd>

#include "toolkit/GxVec.h"

struct GxWTMTriangleGeoInfo {
    int bboxId = -1;
    GxIVec<int> vIntersectTriangle;

    void clear() {
        bboxId = -1;
        vIntersectTriangle.clear();
    }
    bool operator==(const GxWTMTriangleGeoInfo& o) const {
        return bboxId == o.bboxId && vIntersectTriangle == o.vIntersectTriangle;
    }
    bool operator!=(const GxWTMTriangleGeoInfo& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const GxWTMTriangleGeoInfo&);
