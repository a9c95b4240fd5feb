#pragma once
// GxWTMTriangle: a triangle of a GxWingedTriangleMesh, known by one of its edges.
//
// anEdgeIndex is the edge of the triangle's third side (from corner 2 to corner 0 in the
// order given at creation); the other two edges and the corners are found by walking the
// edge lists of that edge's end vertices. -1 marks a deleted triangle.
//
// A plain value record: clear() marks it deleted, == compares the field, and the stream
// operator writes nothing.
//
// Related: GxWingedTriangleMesh, GxWTMEdge, GxWTMTriangleGeoInfo.
#include <iosfwd>

struct GxWTMTriangle {
    int anEdgeIndex = -1;

    void clear() { anEdgeIndex = -1; }
    bool isLive() const { return anEdgeIndex != -1; }
    bool operator==(const GxWTMTriangle& o) const { return anEdgeIndex == o.anEdgeIndex; }
    bool operator!=(const GxWTMTriangle& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const GxWTMTriangle&);
