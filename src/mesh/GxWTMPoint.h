#pragma once
// GxWTMPoint: one vertex position of a GxWingedTriangleMesh, and the types that describe
// the attribute values the triangles around it use there.
//
// The values live beside the point records, one AttrList per point and attribute type
// (ATTR_NORMAL, ATTR_TEXCOORD, ATTR_COLOR), and only for the types the mesh stores
// (GxWingedTriangleMesh::pointAttrs); texture coordinates are stored as (u, v, 0). The
// mesh adds a value only when no value within its tolerance is present, so the corners of
// a smooth vertex share one entry and a vertex on a crease holds one entry per side.
// Edges refer to entries by index (GxWTMEdgeAttr).
//
// A plain value record: clear() gives the initial state (position 0), == compares the
// position exactly, and the stream operator writes nothing (records are not printed).
//
// Related: GxWingedTriangleMesh, GxWTMVertex, GxWTMEdge.
#include <iosfwd>

#include "toolkit/GxSmallVec.h"
#include "toolkit/GxVec3.h"

struct GxWTMPoint {
    enum AttrType { ATTR_NORMAL = 0, ATTR_TEXCOORD = 1, ATTR_COLOR = 2 };
    static constexpr int kAttrTypes = 3;
    // The values of one attribute type at a point; most points hold a single value.
    using AttrList = GxSmallVec<GxVec3f, 1>;

    GxVec3f position;

    void clear();
    bool operator==(const GxWTMPoint& o) const;
    bool operator!=(const GxWTMPoint& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const GxWTMPoint&);
