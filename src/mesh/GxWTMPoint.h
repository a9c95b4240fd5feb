#pragma once
// GxWTMPoint: one vertex position of a GxWingedTriangleMesh and the attribute values the
// triangles around it use there.
//
// avAttr holds one small list per attribute type (ATTR_NORMAL, ATTR_TEXCOORD,
// ATTR_COLOR); texture coordinates are stored as (u, v, 0). The mesh adds a value only
// when no value within its tolerance is present, so the corners of a smooth vertex share
// one entry and a vertex on a crease holds one entry per side. Edges refer to entries by
// index (GxWTMEdge::aLeftAttrIndex).
//
// A plain value record: clear() gives the initial state (position 0, lists empty), copies
// are deep, == compares the position and every list element exactly, and the stream
// operator writes nothing (records are not printed).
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
    AttrList avAttr[kAttrTypes];

    void clear();
    bool operator==(const GxWTMPoint& o) const;
    bool operator!=(const GxWTMPoint& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const GxWTMPoint&);
