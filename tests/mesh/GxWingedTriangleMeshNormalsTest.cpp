// GxWingedTriangleMesh: attribute storage, feature and straightness tests, flat and
// smooth normals, triangle shape check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "GxWtmTestMesh.h"

namespace {

using Attr = GxWTMPoint::AttrType;

GxVec3f faceNormal(const GxVec3f& a, const GxVec3f& b, const GxVec3f& c) {
    return (b - a).cross(c - a).normalized();
}

float angleDeg(const GxVec3f& a, const GxVec3f& b) {
    const float c = std::max(-1.0f, std::min(1.0f, a.normalized().dot(b.normalized())));
    return std::acos(c) * 57.29578f;
}

GxAutoPtr<GxTriSet> exportAll(GxWtmTestMesh& mesh) {
    GxAutoPtr<GxTriSet> out(new GxTriSet());
    EXPECT_TRUE(mesh.doexport(*out));
    return out;
}

// Two triangles on the edge (1, 2) folded along it by `foldDeg` degrees.
GxTestMesh roof(float foldDeg) {
    const float a = foldDeg * 0.017453292f;
    GxTestMesh m;
    m.positions = {{0, -1, 0}, {0, 0, 0}, {0, 0, 1}, {std::sin(a), std::cos(a), 0}};
    // Triangle 0 lies in the plane x = 0; triangle 1 is turned about the z axis by the fold.
    m.indices = {0, 1, 2, 1, 3, 2};
    return m;
}

TEST(WtmNormalsTest, FlatNormalsAreTheFaceNormals) {
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setBindings(1, 0, 0));
    auto in = gxWtmMakeSet(gxTestSphere(5, 6));  // no normals: every corner starts at (0, 0, 1)
    ASSERT_TRUE(mesh.import(in.get()));
    ASSERT_TRUE(mesh.setFlatNormals());
    mesh.expectConsistent();
    auto out = exportAll(mesh);
    for (int k = 0; k < out->indexList().length(); ++k) {
        const int t0 = 3 * (k / 3);
        const GxVec3f n =
            faceNormal(out->vertexList()[t0], out->vertexList()[t0 + 1], out->vertexList()[t0 + 2]);
        EXPECT_LT(angleDeg(out->normalVecList()[k], n), 0.01f) << "corner " << k;
    }
}

TEST(WtmNormalsTest, FlatAndSmoothNormalsDoNotDependOnTheModelsUnit) {
    // The same fine sphere at unit size and 0.1 mm across in metres. In the small unit the
    // triangles' cross products (areas) lie far below the mesh epsilon (a length), yet the
    // triangles are anything but degenerate: flat normals must be the face normals and
    // smooth normals point outward in both units.
    for (float scale : {1.0f, 1e-4f}) {
        GxTestMesh m = gxTestSphere(40, 80);
        for (GxVec3f& p : m.positions) p = p * scale;
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 0, 0));
        auto in = gxWtmMakeSet(m);
        ASSERT_TRUE(mesh.import(in.get()));
        ASSERT_TRUE(mesh.setFlatNormals());
        auto flat = exportAll(mesh);
        int checked = 0;
        for (int k = 0; k < flat->indexList().length(); ++k) {
            const int t0 = 3 * (k / 3);
            const GxVec3f n = faceNormal(flat->vertexList()[t0], flat->vertexList()[t0 + 1],
                                         flat->vertexList()[t0 + 2]);
            // Values within the point tolerance share one entry, hence the small allowance.
            ASSERT_LT(angleDeg(flat->normalVecList()[k], n), 0.05f)
                << "scale " << scale << " corner " << k;
            ++checked;
        }
        EXPECT_EQ(checked, 3 * m.numTriangles());
        ASSERT_TRUE(mesh.setCreaseAngle(30.0f));
        ASSERT_TRUE(mesh.setGouraudNormals());
        auto smooth = exportAll(mesh);
        for (int k = 0; k < smooth->indexList().length(); ++k)
            ASSERT_LT(angleDeg(smooth->normalVecList()[k], smooth->vertexList()[k]), 3.0f)
                << "scale " << scale << " corner " << k;
    }
}

TEST(WtmNormalsTest, SmoothNormalsKeepCubeEdgesHard) {
    for (float crease : {2.0f, 30.0f, 180.0f}) {
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 0, 0));
        auto in = gxWtmMakeSet(gxTestCube());
        ASSERT_TRUE(mesh.import(in.get()));
        ASSERT_TRUE(mesh.setFlatNormals());
        ASSERT_TRUE(mesh.setCreaseAngle(crease));
        ASSERT_TRUE(mesh.setGouraudNormals());
        mesh.expectConsistent();
        auto out = exportAll(mesh);
        ASSERT_EQ(out->normalVecList().length(), 36);
        for (int k = 0; k < 36; ++k) {
            const int t0 = 3 * (k / 3);
            const GxVec3f n = faceNormal(out->vertexList()[t0], out->vertexList()[t0 + 1],
                                         out->vertexList()[t0 + 2]);
            EXPECT_LT(angleDeg(out->normalVecList()[k], n), 0.01f)
                << "crease " << crease << " corner " << k;
        }
        // Each cube corner carries the normals of its three faces.
        for (int p = 0; p < mesh.points().length(); ++p)
            EXPECT_EQ(mesh.pointAttrs(p, Attr::ATTR_NORMAL).length(), 3);
    }
}

TEST(WtmNormalsTest, SphereBecomesSmoothAboveTheCreaseAngle) {
    struct Case {
        float crease;
        bool smooth;
    };
    for (const Case c : {Case{2.0f, false}, Case{30.0f, true}}) {
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 0, 0));
        auto in = gxWtmMakeSet(gxTestSphere(8, 16));
        ASSERT_TRUE(mesh.import(in.get()));
        ASSERT_TRUE(mesh.setFlatNormals());
        ASSERT_TRUE(mesh.setCreaseAngle(c.crease));
        ASSERT_TRUE(mesh.setGouraudNormals());
        mesh.expectConsistent();
        auto out = exportAll(mesh);
        for (int k = 0; k < out->indexList().length(); ++k) {
            const GxVec3f& p = out->vertexList()[k];
            const int t0 = 3 * (k / 3);
            const GxVec3f flat = faceNormal(out->vertexList()[t0], out->vertexList()[t0 + 1],
                                            out->vertexList()[t0 + 2]);
            if (c.smooth) {
                EXPECT_LT(angleDeg(out->normalVecList()[k], p), 3.0f) << "corner " << k;
            } else {
                // Coplanar neighbours (the two halves of a quad) share one value within the
                // point tolerance, hence the small allowance.
                EXPECT_LT(angleDeg(out->normalVecList()[k], flat), 0.05f) << "corner " << k;
            }
        }
        if (c.smooth) {
            for (int p = 0; p < mesh.points().length(); ++p)
                EXPECT_EQ(mesh.pointAttrs(p, Attr::ATTR_NORMAL).length(), 1);
        }
    }
}

TEST(WtmNormalsTest, CreaseAngleDecidesWhetherAFoldIsSmoothed) {
    struct Case {
        float fold;
        float crease;
        bool smooth;
    };
    const Case cases[] = {
        {20.0f, 2.0f, false}, {20.0f, 30.0f, true}, {50.0f, 60.0f, false} /* beyond 40 degrees */};
    for (const Case& c : cases) {
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 0, 0));
        auto in = gxWtmMakeSet(roof(c.fold));
        ASSERT_TRUE(mesh.import(in.get()));
        ASSERT_TRUE(mesh.setFlatNormals());
        ASSERT_TRUE(mesh.setCreaseAngle(c.crease));
        ASSERT_TRUE(mesh.setGouraudNormals());
        // Points 1 and 2 sit on the fold.
        for (int v : {1, 2})
            EXPECT_EQ(mesh.pointAttrs(v, Attr::ATTR_NORMAL).length(), c.smooth ? 1 : 2)
                << "fold " << c.fold << " crease " << c.crease;
        if (c.smooth) {
            const GxVec3f n = mesh.pointAttrs(1, Attr::ATTR_NORMAL)[0];
            const GxVec3f n0 = faceNormal(mesh.points()[0].position, mesh.points()[1].position,
                                          mesh.points()[2].position);
            EXPECT_NEAR(angleDeg(n, n0), c.fold / 2, 0.01f);
        }
    }
}

TEST(WtmNormalsTest, SmoothingAllCornersAgreesWithThePerTriangleOperation) {
    // A faceted sphere, a roof whose fold edge carries a third triangle, and an open grid.
    GxTestMesh extra = roof(25.0f);
    extra.positions.push_back({-0.5f, 0.3f, 0.5f});
    extra.indices.insert(extra.indices.end(), {1, 4, 2});
    for (float crease : {2.0f, 30.0f}) {
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 0, 0));
        auto a = gxWtmMakeSet(gxTestSphere(6, 9));
        auto b = gxWtmMakeSet(extra);
        auto c = gxWtmMakeSet(gxTestGrid(2));
        GxTriSet* sets[3] = {a.get(), b.get(), c.get()};
        ASSERT_TRUE(mesh.import(sets, 3));
        ASSERT_TRUE(mesh.setFlatNormals());
        ASSERT_TRUE(mesh.setCreaseAngle(crease));
        std::vector<std::array<GxVec3f, 3>> expected(static_cast<std::size_t>(mesh.numTriangles()));
        const GxIVec<int> onTheFly;
        for (int t = 0; t < mesh.numTriangles(); ++t)
            ASSERT_TRUE(mesh.triangleGouraudNormalsCC(
                t, onTheFly, expected[static_cast<std::size_t>(t)].data()));
        ASSERT_TRUE(mesh.setGouraudNormals());
        mesh.expectConsistent();
        for (int t = 0; t < mesh.numTriangles(); ++t) {
            GxVec3f attrs[3][3];
            ASSERT_TRUE(mesh.triangleAllAttrCC(t, attrs));
            for (int k = 0; k < 3; ++k) {
                const GxVec3f d =
                    attrs[Attr::ATTR_NORMAL][k] -
                    expected[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
                EXPECT_LT(d.length(), 2e-4f)
                    << "crease " << crease << " triangle " << t << " corner " << k;
            }
        }
    }
}

// Two coplanar triangles sharing the edge (1, 2); the attribute values of one type are
// set per triangle.
class TwoTriangles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mesh.setBindings(1, 1, 1));
        auto in = gxWtmMakeSet({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2});
        ASSERT_TRUE(mesh.import(in.get()));
        shared = mesh.edgesBetween(1, 2).at(0);
    }
    void setSides(Attr a, const GxVec3f& first, const GxVec3f& second) {
        const GxVec3f v0[3] = {first, first, first};
        const GxVec3f v1[3] = {second, second, second};
        ASSERT_TRUE(mesh.triangleSetAttr(0, a, v0));
        ASSERT_TRUE(mesh.triangleSetAttr(1, a, v1));
    }
    GxWtmTestMesh mesh;
    int shared = -1;
};

TEST_F(TwoTriangles, FeatureEdgesByAttributeType) {
    const GxVec3f up(0, 0, 1);
    const GxVec3f tilt1(std::sin(0.01745f), 0, std::cos(0.01745f));  // 1 degree
    const GxVec3f tilt5(std::sin(0.0873f), 0, std::cos(0.0873f));  // 5 degrees
    struct Case {
        Attr type;
        GxVec3f a, b;
        int feature;
    };
    const Case cases[] = {
        {Attr::ATTR_NORMAL, up, tilt1, 0},
        {Attr::ATTR_NORMAL, up, tilt5, 1},
        {Attr::ATTR_TEXCOORD, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 0},
        {Attr::ATTR_TEXCOORD, {0.5f, 0.5f, 0}, {0.5f, 0.501f, 0}, 1},
        {Attr::ATTR_COLOR, {1, 0, 0}, {1, 0, 0}, 0},
        {Attr::ATTR_COLOR, {1, 0, 0}, {1, 0.002f, 0}, 1},
    };
    for (const Case& c : cases) {
        setSides(c.type, c.a, c.b);
        int feature = -1;
        ASSERT_TRUE(mesh.edgeFeature(shared, c.type, feature));
        EXPECT_EQ(feature, c.feature) << "type " << c.type;
        ASSERT_TRUE(mesh.edgeFeature(shared, feature));
        EXPECT_EQ(feature, c.feature) << "type " << c.type;
        setSides(c.type, c.a, c.a);
    }
    // Borders and marked edges are features whatever the attributes say.
    int feature = 0;
    ASSERT_TRUE(mesh.edgeFeature(mesh.edgesBetween(0, 1).at(0), Attr::ATTR_COLOR, feature));
    EXPECT_EQ(feature, 1);
    mesh.edges()[shared].featureMark = 1;
    ASSERT_TRUE(mesh.edgeFeature(shared, feature));
    EXPECT_EQ(feature, 1);
}

TEST_F(TwoTriangles, AttributeValuesAreSharedWithinTheTolerance) {
    struct Case {
        float delta;
        bool shared;
    };
    for (const Case c : {Case{0.00005f, true}, Case{0.00009f, true}, Case{0.0003f, false}}) {
        GxWtmTestMesh m;
        ASSERT_TRUE(m.setBindings(0, 0, 1));
        auto in = gxWtmMakeSet({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        ASSERT_TRUE(m.import(in.get()));
        const GxVec3f base(0.25f, 0.5f, 0.75f), near(0.25f, 0.5f + c.delta, 0.75f);
        int i0 = -1, i1 = -1;
        ASSERT_TRUE(m.pointAddAttr(0, Attr::ATTR_COLOR, &base, i0));
        ASSERT_TRUE(m.pointAddAttr(0, Attr::ATTR_COLOR, &near, i1));
        EXPECT_EQ(i0 == i1, c.shared) << "delta " << c.delta;
    }
    int index = 0;
    EXPECT_FALSE(mesh.pointAddAttr(0, Attr::ATTR_COLOR, nullptr, index));
    EXPECT_EQ(GxErrorState::last().message, "pvAttr != NULL");
    GxErrorState::clear();
}

TEST_F(TwoTriangles, APointHoldsAtMostTheValuesAnEdgeCanIndex) {
    // Edges keep 16-bit attribute indices: the value past the last one they can hold is
    // refused and the point keeps what it had; a value already held is still found.
    // The list is filled directly up to one short of the limit (adding through the tolerance
    // search would take quadratic time), then the last value goes through pointAddAttr.
    ASSERT_TRUE(mesh.storeAttrType(Attr::ATTR_COLOR));
    GxWTMPoint::AttrList& colors = mesh.mutablePointAttrs(0, Attr::ATTR_COLOR);
    for (int i = colors.length(); i < GxWTMEdge::kMaxAttrValues - 1; ++i)
        ASSERT_TRUE(colors.append(GxVec3f(static_cast<float>(i), 0.0f, 0.0f)));
    const GxVec3f last(-2.0f, 0.0f, 0.0f);
    int index = -1;
    ASSERT_TRUE(mesh.pointAddAttr(0, Attr::ATTR_COLOR, &last, index));
    EXPECT_EQ(index, GxWTMEdge::kMaxAttrValues - 1);
    const GxVec3f extra(-1.0f, -1.0f, -1.0f);
    EXPECT_FALSE(mesh.pointAddAttr(0, Attr::ATTR_COLOR, &extra, index));
    EXPECT_EQ(GxErrorState::last().code, 5u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(mesh.pointAttrs(0, Attr::ATTR_COLOR).length(), GxWTMEdge::kMaxAttrValues);
    const GxVec3f held(100.0f, 0.0f, 0.0f);
    EXPECT_TRUE(mesh.pointAddAttr(0, Attr::ATTR_COLOR, &held, index));
    EXPECT_EQ(index, 100);
    GxErrorState::clear();
}

TEST_F(TwoTriangles, CornerNormalsFromTwoEdgesAreAveraged) {
    // Give corner 0 of triangle 0 a second normal on one of its two edges.
    struct Case {
        GxVec3f second;
        GxVec3f expected;
    };
    const GxVec3f up(0, 0, 1);
    const Case cases[] = {
        {GxVec3f(1, 0, 0), GxVec3f(1, 0, 1).normalized()},
        // Opposite normals cancel: the corner falls back to the centroid-to-corner direction.
        {GxVec3f(0, 0, -1), GxVec3f(-1, -1, 0).normalized()},
    };
    for (const Case& c : cases) {
        setSides(Attr::ATTR_NORMAL, up, up);
        int index = -1;
        ASSERT_TRUE(mesh.pointAddAttr(0, Attr::ATTR_NORMAL, &c.second, index));
        const int e = mesh.edgesBetween(0, 1).at(0);
        const GxWTMEdge& edge = mesh.edges()[e];
        const int side = edge.aLeftTriangleIndex[0] == 0 ? 0 : 1;
        mesh.mutableEdgeAttr(e, Attr::ATTR_NORMAL)[side][edge.attrEnd(side, 0)] =
            static_cast<GxWTMAttrIndex>(index);
        GxVec3f attrs[3][3];
        ASSERT_TRUE(mesh.triangleAllAttrCC(0, attrs));
        int v[3];
        ASSERT_TRUE(mesh.triangleAllVerticesCC(0, v));
        for (int k = 0; k < 3; ++k) {
            const GxVec3f expected = v[k] == 0 ? c.expected : up;
            EXPECT_LT((attrs[Attr::ATTR_NORMAL][k] - expected).length(), 1e-6f) << "corner " << k;
        }
    }
}

TEST(WtmNormalsTest, StraightBorderEdges) {
    GxWtmTestMesh mesh;
    auto in = gxWtmMakeSet(gxTestGrid(3));
    ASSERT_TRUE(mesh.import(in.get()));
    struct Case {
        int a, b;
        int straight;
    };
    // Grid vertex (i, j) has index 4 j + i. The bottom row runs 0-1-2-3.
    const Case cases[] = {
        {1, 2, 1}, {0, 1, 0} /* turns 90 degrees at the grid corner */, {5, 6, 0} /* interior */};
    for (const Case& c : cases) {
        const int e = mesh.edgesBetween(c.a, c.b).at(0);
        int straight = -1;
        ASSERT_TRUE(mesh.edgeStraight(e, straight, 0));
        EXPECT_EQ(straight, c.straight) << c.a << "-" << c.b;
        ASSERT_TRUE(mesh.edgeStraight(e, straight, 1));  // borders are features too
        EXPECT_EQ(straight, c.straight) << c.a << "-" << c.b;
    }
    int straight = 0;
    EXPECT_FALSE(mesh.edgeStraight(0, straight, 2));
    EXPECT_EQ(GxErrorState::last().message, "(edgeTestFctId == 0) || (edgeTestFctId == 1)");
    EXPECT_EQ(GxErrorState::last().code, 1u);
    // Allowing no bend at all (180 degrees) makes no edge straight.
    ASSERT_TRUE(mesh.setMaxStraightAngle(180.0f));
    ASSERT_TRUE(mesh.edgeStraight(mesh.edgesBetween(1, 2).at(0), straight, 0));
    EXPECT_EQ(straight, 0);
    GxErrorState::clear();

    GxIVec<int> connected[2];
    ASSERT_TRUE(mesh.edgeConnectedFeatureEdges(mesh.edgesBetween(1, 2).at(0), connected));
    EXPECT_EQ(connected[0].length(), 1);
    EXPECT_EQ(connected[1].length(), 1);
}

TEST(WtmNormalsTest, ShapeCheckRejectsThinTriangles) {
    struct Case {
        GxVec3f c;  // third corner; the others are (0, 0, 0) and (10, 0, 0)
        float minAngle;
        int ok;
    };
    const Case cases[] = {
        {{5, 8.66f, 0}, 50.0f, 1},  // equilateral
        {{0, 1, 0}, 0.01f, 1},  // smallest angle 5.7 degrees
        {{0, 1, 0}, 10.0f, 0},     {{5, 0.01f, 0}, 0.01f, 1},  // smallest angle 0.11 degrees
        {{5, 0.01f, 0}, 1.0f, 0},
    };
    for (const Case& c : cases) {
        GxWtmTestMesh mesh;
        auto in = gxWtmMakeSet({{0, 0, 0}, {10, 0, 0}, c.c}, {0, 1, 2});
        ASSERT_TRUE(mesh.import(in.get()));
        ASSERT_TRUE(mesh.setMinTriangleAngle(c.minAngle));
        int ok = -1;
        ASSERT_TRUE(mesh.triangleShapeCheck(0, ok));
        EXPECT_EQ(ok, c.ok) << "min angle " << c.minAngle;
    }
}

TEST(WtmNormalsTest, ShapeCheckResolvesNearlyCollinearCorners) {
    // Slivers whose smallest angle lies close to the minimum. A needle has one thin corner
    // (at the origin, between sides of length 1); a cap has a corner near 180 degrees and
    // two thin ones at the ends of a base of length 2. Each is checked at several sizes and
    // turned out of the coordinate planes, so the sides are not exact in float.
    enum Shape { Needle, Cap };
    struct Case {
        Shape shape;
        double thinDeg;  // the smallest angle
        float minAngle;
        int ok;
    };
    const Case cases[] = {
        {Needle, 5.1e-6, 0.01f, 0},  // the default limit: cos rounds to 1.0f below ~0.02 degrees
        {Needle, 0.005, 0.01f, 0},  {Needle, 0.0099, 0.01f, 0}, {Needle, 0.0101, 0.01f, 1},
        {Needle, 0.02, 0.01f, 1},   {Cap, 5.1e-6, 0.01f, 0},    {Cap, 0.0099, 0.01f, 0},
        {Cap, 0.0101, 0.01f, 1},    {Needle, 0.99, 1.0f, 0},    {Needle, 1.01, 1.0f, 1},
        {Cap, 29.9, 30.0f, 0},      {Cap, 30.1, 30.0f, 1},      {Needle, 1e-4, 0.0f, 1},
        {Cap, 1e-4, 0.0f, 1},
    };
    const double rad = 3.14159265358979323846 / 180.0;
    // A fixed turn about the axis (1, 2, 3) / |(1, 2, 3)| by 0.7 radians (Rodrigues).
    const double axis[3] = {1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
    auto turn = [&](const double p[3]) {
        const double c = std::cos(0.7), s = std::sin(0.7);
        const double k_dot_p = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
        const double kxp[3] = {axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2],
                               axis[0] * p[1] - axis[1] * p[0]};
        double out[3];
        for (int k = 0; k < 3; ++k) out[k] = p[k] * c + kxp[k] * s + axis[k] * k_dot_p * (1 - c);
        return std::array<double, 3>{out[0], out[1], out[2]};
    };
    for (const Case& c : cases) {
        const double t = c.thinDeg * rad;
        double corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {std::cos(t), std::sin(t), 0}};
        if (c.shape == Cap) {
            const double cap[3][3] = {{0, 0, 0}, {2, 0, 0}, {1, std::tan(t), 0}};
            std::copy(&cap[0][0], &cap[0][0] + 9, &corners[0][0]);
        }
        for (double size : {1.0, 1e-3, 1e3}) {
            for (bool turned : {false, true}) {
                std::vector<GxVec3f> p;
                for (const double(&q)[3] : corners) {
                    const double scaled[3] = {q[0] * size, q[1] * size, q[2] * size};
                    const std::array<double, 3> r =
                        turned ? turn(scaled)
                               : std::array<double, 3>{scaled[0], scaled[1], scaled[2]};
                    p.emplace_back(float(r[0]), float(r[1]), float(r[2]));
                }
                GxWtmTestMesh mesh;
                ASSERT_TRUE(mesh.import(gxWtmMakeSet(p, {0, 1, 2}).get()));
                ASSERT_EQ(mesh.numTriangles(), 1);
                ASSERT_TRUE(mesh.setMinTriangleAngle(c.minAngle));
                int ok = -1;
                ASSERT_TRUE(mesh.triangleShapeCheck(0, ok));
                EXPECT_EQ(ok, c.ok)
                    << (c.shape == Needle ? "needle " : "cap ") << c.thinDeg << " degrees, min "
                    << c.minAngle << ", size " << size << (turned ? ", turned" : "");
            }
        }
    }
    // An exactly collinear triangle fails even at a minimum of 0.
    GxWtmTestMesh line;
    ASSERT_TRUE(line.import(gxWtmMakeSet({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}).get()));
    ASSERT_TRUE(line.setMinTriangleAngle(0.0f));
    int ok = -1;
    ASSERT_TRUE(line.triangleShapeCheck(0, ok));
    EXPECT_EQ(ok, 0);
}

}  // namespace
