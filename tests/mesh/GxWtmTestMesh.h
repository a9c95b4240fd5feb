/*
 * Opens the protected operations and storage of GxWingedTriangleMesh to tests, and builds GxTriSet
 * inputs from plain position and index lists. The subclass re-publishes protected methods with
 * using-declarations, exposes the point, vertex, edge, triangle and geometry arrays directly, and
 * adds helpers that report through gtest expectations. gxWtmMakeSet appends every position, then
 * walks the index list and appends one value per bound attribute for each index. Each attribute
 * list therefore runs parallel to the index list, one entry per corner.
 */
#pragma once
// Test access to GxWingedTriangleMesh: a subclass that opens the protected operations and
// members, and helpers that build triangle sets in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/GxWingedTriangleMesh.h"
#include "support/GxTestSoup.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriSet.h"

class GxWtmTestMesh : public GxWingedTriangleMesh {
public:
    using GxWingedTriangleMesh::clearNormals;
    using GxWingedTriangleMesh::edgeBorder;
    using GxWingedTriangleMesh::edgeConnectedFeatureEdges;
    using GxWingedTriangleMesh::edgeDelete;
    using GxWingedTriangleMesh::edgeFeature;
    using GxWingedTriangleMesh::edgeLeftIndex;
    using GxWingedTriangleMesh::edgeMultiplicity;
    using GxWingedTriangleMesh::edgeOtherTriangleIndex;
    using GxWingedTriangleMesh::edgeSave;
    using GxWingedTriangleMesh::edgeStraight;
    using GxWingedTriangleMesh::edgeTest;
    using GxWingedTriangleMesh::mergeBorderEdges;
    using GxWingedTriangleMesh::mutableEdgeAttr;
    using GxWingedTriangleMesh::mutablePointAttrs;
    using GxWingedTriangleMesh::pointAddAttr;
    using GxWingedTriangleMesh::pointSave;
    using GxWingedTriangleMesh::saveInit;
    using GxWingedTriangleMesh::saveRestoration;
    using GxWingedTriangleMesh::storeAttrType;
    using GxWingedTriangleMesh::triangleAllAttrCC;
    using GxWingedTriangleMesh::triangleAllDirectTriangles;
    using GxWingedTriangleMesh::triangleAllEdges;
    using GxWingedTriangleMesh::triangleAllVerticesCC;
    using GxWingedTriangleMesh::triangleCollinearIntersection;
    using GxWingedTriangleMesh::triangleDelete;
    using GxWingedTriangleMesh::triangleGeoInfoInit;
    using GxWingedTriangleMesh::triangleGouraudNormalsCC;
    using GxWingedTriangleMesh::triangleIntersection;
    using GxWingedTriangleMesh::triangleIntersectionCheck;
    using GxWingedTriangleMesh::triangleSave;
    using GxWingedTriangleMesh::triangleSetAttr;
    using GxWingedTriangleMesh::triangleShapeCheck;
    using GxWingedTriangleMesh::vertexAllTriangles;
    using GxWingedTriangleMesh::vertexAllVertices;
    using GxWingedTriangleMesh::vertexSave;

    // These return the mesh's own arrays by reference, so writes through edges() or
    // mutablePoints() change the mesh directly, bypassing any of its operations.
    const GxVec<GxWTMPoint>& points() const { return vPoint; }
    GxVec<GxWTMPoint>& mutablePoints() { return vPoint; }
    const GxVec<GxWTMVertex>& vertices() const { return vVertex; }
    GxVec<GxWTMEdge>& edges() { return vEdge; }
    const GxVec<GxWTMTriangle>& triangles() const { return vTriangle; }
    const GxVec<GxWTMTriangleGeoInfo>& geoInfo() const { return vTriangleGeoInfo; }
    int exportedPart() const { return currExportedPartIndex; }

    // Every edge joining a and b.
    std::vector<int> edgesBetween(int a, int b) {
        // A failed edgeTest is only recorded as a non-fatal failure; the list is still converted
        // and returned, so the caller receives whatever edgeTest left in it.
        GxIVec<int> list;
        EXPECT_TRUE(edgeTest(a, b, list));
        return std::vector<int>(list.begin(), list.end());
    }
    void expectConsistent() const {
        // checkConsistency fills why with its explanation, which becomes the failure message.
        std::string why;
        EXPECT_TRUE(checkConsistency(&why)) << why;
    }
};

// Per-corner attributes given to a set built by gxWtmMakeSet.
struct GxWtmCornerAttrs {
    // All false by default, so `{}` builds a set that binds no per-corner attributes.
    bool normals = false, texCoords = false, colors = false;
};

// A triangle set over `positions` with the given index list; bound attributes get values
// that differ per corner (normals: the triangle's own face normal; texture coordinates
// depend on the triangle index; colours on the position).
inline GxAutoPtr<GxTriSet> gxWtmMakeSet(const std::vector<GxVec3f>& positions,
                                        const std::vector<int>& indices,
                                        GxWtmCornerAttrs attrs = {}) {
    // The flags are passed in the order normals, texture coordinates, colours; appends below use
    // EXPECT, so one failed append does not stop the build.
    GxAutoPtr<GxTriSet> ts(new GxTriSet(attrs.normals, attrs.texCoords, attrs.colors));
    for (const GxVec3f& p : positions) EXPECT_TRUE(ts->vertexList().append(p));
    for (std::size_t k = 0; k < indices.size(); ++k) {
        EXPECT_TRUE(ts->indexList().append(indices[k]));
        // t is the triangle this index belongs to and base its first index; for k = 7, t = 2, base
        // = 6 and the corner is 1.
        const int t = static_cast<int>(k / 3);
        const int base = static_cast<int>(3 * (k / 3));
        auto at = [&](int c) {
            const int v = indices[static_cast<std::size_t>(base + c)];
            // An index outside positions yields a default vector instead of reading past the
            // array, so index lists with bad entries can still be built.
            return v >= 0 && v < static_cast<int>(positions.size())
                       ? positions[static_cast<std::size_t>(v)]
                       : GxVec3f();
        };
        const GxVec3f p = at(static_cast<int>(k % 3));
        if (attrs.normals) {
            GxVec3f n = (at(1) - at(0)).cross(at(2) - at(0));
            // A degenerate triangle has a zero-length cross product; normalize returning 0 then
            // selects +z, so every corner still gets a normal.
            if (n.normalize() == 0.0f) n.set(0.0f, 0.0f, 1.0f);
            EXPECT_TRUE(ts->normalVecList().append(n));
        }
        if (attrs.texCoords) {
            // The u offset shifts by 0.25 per triangle: position (1, 0) as a corner of triangle 2
            // gets (1.5, 0).
            EXPECT_TRUE(ts->texCoordList().append(GxVec2f(p[0] + 0.25f * t, p[1])));
        }
        if (attrs.colors) {
            // Colour depends only on position, so corners sharing a vertex share a colour.
            EXPECT_TRUE(ts->colorList().append(GxVec3f(p[0], p[1], 0.5f)));
        }
    }
    return ts;
}

inline GxAutoPtr<GxTriSet> gxWtmMakeSet(const GxTestMesh& m, GxWtmCornerAttrs attrs = {}) {
    return gxWtmMakeSet(m.positions, m.indices, attrs);
}
