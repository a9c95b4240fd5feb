#pragma once
// GxWTMEdgeAttr: the attribute indices the two sides of one GxWTMEdge use for one
// attribute type: [side][j] indexes the list of the point where the side's walk starts
// (j = 0) or ends (j = 1); see GxWTMEdge for sides and ends. -1 marks no value; per side
// the two indices are both set or both -1.
//
// The mesh keeps one of these per edge only for the attribute types it stores
// (GxWingedTriangleMesh::edgeAttr), beside the edge records.
//
// A plain value record: the initial state is all -1, == compares the four indices.
//
// Related: GxWTMEdge, GxWTMPoint, GxWingedTriangleMesh.
#include <cstdint>

// An index into a point's values of one attribute type.
using GxWTMAttrIndex = std::int16_t;

struct GxWTMEdgeAttr {
    GxWTMAttrIndex index[2][2] = {{-1, -1}, {-1, -1}};

    GxWTMAttrIndex (&operator[](int side))[2] { return index[side]; }
    const GxWTMAttrIndex (&operator[](int side) const)[2] { return index[side]; }
    bool operator==(const GxWTMEdgeAttr& o) const {
        return index[0][0] == o.index[0][0] && index[0][1] == o.index[0][1] &&
               index[1][0] == o.index[1][0] && index[1][1] == o.index[1][1];
    }
    bool operator!=(const GxWTMEdgeAttr& o) const { return !(*this == o); }
};
