#pragma once
// GxTriIter: walks the triangles of a shape (or of any triangle source), one call per
// triangle, with the attributes of each corner.
//
// next() fills a GxTriCorners with the triangle's three corners in counter-clockwise
// order: positions, and the normals, colours and texture coordinates when the source binds
// them (bindings() tells which; unbound attributes are left zero). vertexIndex gives each
// corner's index in the source's own vertex list, so that corners shared by neighbouring
// triangles can be recognised without comparing positions; primitiveIndex is the source
// primitive (strip) the triangle came from. An iterator is owned by whoever asked for it.
#include "toolkit/GxVec2.h"
#include "toolkit/GxVec3.h"

struct GxTriCorners {
    GxVec3f vertex[3];
    GxVec3f normal[3];
    GxVec3f color[3];  // RGB
    GxVec2f texCoord[3];
    int vertexIndex[3] = {-1, -1, -1};
    int primitiveIndex = -1;
};

class GxTriIter {
public:
    virtual ~GxTriIter() = default;

    // Non-zero for each attribute kind the triangles carry.
    virtual void bindings(unsigned& normals, unsigned& texCoords, unsigned& colors) const = 0;
    // Number of triangles the walk yields.
    virtual int count() const = 0;
    // Restarts the walk before the first triangle.
    virtual void reset() = 0;
    // Advances to the next triangle and fills `tri`; false when there is none left.
    virtual bool next(GxTriCorners& tri) = 0;
};
