// Slivers and the minimum triangle angle: pinches that would leave a nearly collinear
// triangle must be refused at the default minimum angle (0.01 degrees), both by the
// decimator on its own and through the decimation simplifier, whose exported normals go
// wrong on such triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "GxDecimatorTestMesh.h"
#include "decimate/GxDecimationSimplifier.h"
#include "frame/GxSimpLib.h"
#include "toolkit/GxTriIter.h"
#include "toolkit/GxTriStripSet.h"

namespace {

constexpr int kCubeCells = 6;  // 6 x 6 quads per face: 432 triangles
constexpr double kDegPerRad = 57.295779513082320876;

// The cube [-1, 1]^3 with 6 x 6 quads per face. Its grid coordinates (thirds) are not exact
// in float, so points along a grid line are only nearly collinear: pinches along a face can
// leave triangles whose smallest angle is a few millionths of a degree.
GxAutoPtr<GxTriSet> cube(bool faceNormals) {
    GxAutoPtr<GxTriSet> ts = gxDecSubdividedCube(kCubeCells, faceNormals);
    for (GxVec3f& v : ts->vertexList()) v = v * (2.0f / kCubeCells) - GxVec3f(1, 1, 1);
    return ts;
}

// The smallest corner angle of a triangle in degrees, in double precision from the atan2
// of |a x b| and a . b, which stays exact for angles near 0 and 180.
double smallestAngleDeg(const GxVec3f p[3]) {
    double smallest = 180.0;
    for (int i = 0; i < 3; ++i) {
        double a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = double(p[(i + 1) % 3][k]) - double(p[i][k]);
            b[k] = double(p[(i + 2) % 3][k]) - double(p[i][k]);
        }
        const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                     cz = a[0] * b[1] - a[1] * b[0];
        const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        smallest = std::min(smallest,
                            std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * kDegPerRad);
    }
    return smallest;
}

TEST(DecimatorSliverTest, NoTriangleBelowTheMinimumAngleSurvivesAPinch) {
    for (bool faceNormals : {false, true}) {
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setBindings(faceNormals ? 1 : 0, 0, 0));
        std::vector<GxAutoPtr<GxTriSet>> sets;
        sets.push_back(cube(faceNormals));
        gxDecImport(dec, sets);
        ASSERT_EQ(dec.numTriangles(), 432);
        const double minAngle = dec.minTriangleAngle();
        ASSERT_FLOAT_EQ(minAngle, 0.01f) << "the default";
        // Progressive, as a level-of-detail chain runs.
        for (float target : {0.4f, 0.3f, 0.2f}) {
            float achieved = 0.0f;
            ASSERT_TRUE(dec.decimate(target, achieved)) << GxErrorState::last().toString();
            dec.expectConsistent();
            EXPECT_LE(dec.numTriangles(), int(target * 432) + 1)
                << "the shape check must not stall the run";
            const std::vector<GxDecTri> tris = gxDecTriangles(dec.exportAll());
            ASSERT_FALSE(tris.empty());
            double smallest = 180.0;
            for (const GxDecTri& t : tris)
                smallest = std::min(smallest, smallestAngleDeg(t.data()));
            EXPECT_GE(smallest, minAngle)
                << "target " << target << (faceNormals ? " with" : " without") << " normals";
        }
    }
}

// The cube as a shape: one three-vertex strip per triangle, its face's normal per vertex.
GxAutoPtr<GxTriStripSet> cubeShape() {
    GxAutoPtr<GxTriSet> set = cube(true);
    GxAutoPtr<GxTriStripSet> shape(new GxTriStripSet(GxVertexShape::PerVertex));
    const GxVec<int>& idx = set->indexList();
    for (int k = 0; k + 2 < idx.length(); k += 3) {
        float v[9], n[9];
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 3; ++j) {
                v[3 * c + j] = set->vertexList()[idx[k + c]][j];
                n[3 * c + j] = set->normalVecList()[k + c][j];
            }
        shape->addPrimitive(GxStrideIter(v, 3), GxStrideIter(n, 3), {}, {});
    }
    return shape;
}

// The outward normal of the cube face that holds all three corners; a zero vector when no
// face or more than one face (a triangle along a cube edge) holds them.
GxVec3f cubeFaceNormal(const GxTriCorners& tri) {
    GxVec3f normal;
    int faces = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f}) {
            bool onFace = true;
            for (const GxVec3f& p : tri.vertex) onFace = onFace && p[axis] == side;
            if (!onFace) continue;
            ++faces;
            normal = GxVec3f();
            normal[axis] = side > 0.0f ? 1.0f : -1.0f;
        }
    return faces == 1 ? normal : GxVec3f();
}

TEST(DecimatorSliverTest, SimplifiedCubeKeepsItsFaceNormals) {
    GxSimpLib::init();
    {
        GxAutoPtr<GxTriStripSet> shape = cubeShape();
        ASSERT_EQ(shape->numTriangles(), 432);
        GxDecimationSimplifier s;
        ASSERT_TRUE(s.setComplexityTarget(0.3f));
        GxNode* out = nullptr;
        ASSERT_TRUE(s.apply(*shape, out)) << GxErrorState::last().toString();
        GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
        ASSERT_NE(result.get(), nullptr);
        GxAutoPtrVec<GxShape> shapes;
        GxVec<GxPath> paths;
        ASSERT_TRUE(s.findShapes(result.get(), shapes, paths));
        int triangles = 0;
        for (int i = 0; i < shapes.length(); ++i) {
            std::unique_ptr<GxTriIter> it(shapes[i]->triIter());
            GxTriCorners tri;
            while (it->next(tri)) {
                if (tri.vertex[0] == tri.vertex[1] || tri.vertex[1] == tri.vertex[2] ||
                    tri.vertex[0] == tri.vertex[2])
                    continue;  // a strip's turn
                ++triangles;
                const GxVec3f face = cubeFaceNormal(tri);
                ASSERT_EQ(face.length(), 1.0f)
                    << "triangle " << triangles << " does not lie on one face";
                for (int c = 0; c < 3; ++c)
                    EXPECT_LT((tri.normal[c] - face).length(), 1e-4f)
                        << "triangle " << triangles << " corner " << c << ": normal ("
                        << tri.normal[c][0] << ", " << tri.normal[c][1] << ", " << tri.normal[c][2]
                        << "), face (" << face[0] << ", " << face[1] << ", " << face[2] << ")";
            }
        }
        EXPECT_GT(triangles, 0);
        EXPECT_LT(triangles, 432);
    }
    GxErrorState::clear();
    GxSimpLib::fini();
}

}  // namespace
