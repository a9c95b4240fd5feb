#pragma once
// GxWTMEdge: an edge of a GxWingedTriangleMesh with the triangle on each of its sides
// and the attribute indices those triangles use at its two ends.
//
// Sides. Side 0 is the triangle on the left when the edge is walked from aVertexIndex[0]
// to aVertexIndex[1] (its counter-clockwise corner order runs start to end); side 1 the
// triangle on the left when it is walked the other way. A side without a triangle holds
// -1; an edge with an empty side is a border edge. A deleted edge has both vertex indices
// -1 (never only one).
//
// Attributes live beside the record, one GxWTMEdgeAttr per edge and attribute type, and
// only for the types the mesh stores (GxWingedTriangleMesh::edgeAttr), so that a mesh
// without attributes pays nothing for them and one with normals pays four indices per
// edge. GxWTMEdgeAttr[side][j] indexes the list of the point at one end: the value the
// side's triangle uses at the corner where the side's walk starts (j = 0) or ends
// (j = 1). For side 0, j = 0 is at aVertexIndex[0]; for side 1, j = 0 is at
// aVertexIndex[1]. attrEnd(side, v) gives j for end vertex v. Per side the two indices are
// both set or both -1. The indices are 16-bit (a point holds at most kMaxAttrValues values
// of one type).
//
// featureMark set makes the edge a feature edge whatever its attributes say (seams melted
// by the mesh's border merge carry it).
//
// A plain value record of 20 bytes: clear() gives the initial state (everything -1, mark 0),
// == compares every field, and the stream operator writes nothing.
//
// Related: GxWingedTriangleMesh, GxWTMPoint, GxWTMTriangle, GxWTMEdgeAttr.
#include <cstdint>
#include <iosfwd>

#include "mesh/GxWTMEdgeAttr.h"
#include "mesh/GxWTMPoint.h"

struct GxWTMEdge {
    static constexpr int kMaxAttrValues = 32767;

    int aVertexIndex[2] = {-1, -1};
    int aLeftTriangleIndex[2] = {-1, -1};
    int featureMark = 0;

    void clear() { *this = GxWTMEdge(); }
    bool isLive() const { return aVertexIndex[0] != -1; }
    // The j of GxWTMEdgeAttr[side][j] that belongs to the corner at end vertex v.
    int attrEnd(int side, int v) const { return v == aVertexIndex[0] ? side : 1 - side; }
    // The other end of the edge when v is one end.
    int otherVertex(int v) const {
        return v == aVertexIndex[0] ? aVertexIndex[1] : aVertexIndex[0];
    }
    bool hasTriangle(int t) const {
        return aLeftTriangleIndex[0] == t || aLeftTriangleIndex[1] == t;
    }

    bool operator==(const GxWTMEdge& o) const;
    bool operator!=(const GxWTMEdge& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const GxWTMEdge&);
