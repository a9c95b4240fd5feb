#pragma once
// GxWTMVertex: the topological vertex of a GxWingedTriangleMesh (same index as its
// GxWTMPoint): the edges incident on it, in order of creation.
//
// New edges are appended at the tail; removing one keeps the order of the others. Every
// adjacency query of the mesh walks this list, so it costs the vertex degree. The list
// keeps up to 8 entries inside the record and takes a heap block only for vertices of
// higher degree.
//
// A plain value record: clear() empties the list, copies are deep, == compares the lists
// element by element, and the stream operator writes nothing.
//
// Related: GxWingedTriangleMesh, GxWTMEdge, GxLinkedList.
#include <iosfwd>

#include "toolkit/GxLinkedList.h"

struct GxWTMVertex {
    GxLinkedList<int> edgeList;

    void clear() { edgeList.freeAll(); }
    bool operator==(const GxWTMVertex& o) const { return edgeList == o.edgeList; }
    bool operator!=(const GxWTMVertex& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const GxWTMVertex&);
