#pragma once
// GxBrepMesh: the triangles of one face as the tessellator and kernels hand them on:
// points, their unit normals (the face's outward side) and parameter-space points in
// parallel lists, and three point indices per triangle, counter-clockwise seen from outside.
// @sa GxBrepKernel, GxBrepTessellator
#include "toolkit/GxVec.h"
#include "toolkit/GxVec2.h"
#include "toolkit/GxVec3.h"

class GxBrepMesh {
public:
    GxVec<GxVec3f> points;
    GxVec<GxVec3f> normals;
    GxVec<GxVec2f> uvs;
    GxVec<int> triangles;

    int numTriangles() const { return triangles.length() / 3; }
    bool isEmpty() const { return triangles.isEmpty(); }
    void clear() {
        points.clear();
        normals.clear();
        uvs.clear();
        triangles.clear();
    }
};
