// The convex hull simplifier and the plane-clipped hull simplifier: results, stamps,
// attributes, parameters and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "frame/GxSimpLib.h"
#include "hull/GxConvexHullSimplifier.h"
#include "hull/GxHullSimplifier.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxStringPropAtom.h"

using namespace gxtest;

namespace {

class HullSimplifiersTest : public ::testing::Test {
protected:
    void SetUp() override { GxSimpLib::init(); }
    void TearDown() override {
        GxErrorState::clear();
        GxSimpLib::fini();
    }

    static std::string prop(const GxNode& n, const char* key) {
        GxPropAtom* atom = nullptr;
        if (!n.propValue(key, atom) || !atom) return "";
        return static_cast<GxStringPropAtom*>(atom)->value().c_str();
    }

    // Two boxes of equal area, each with its own material; the second one moved.
    GxAutoPtr<GxGroup> twoBoxes() {
        GxAutoPtr<GxGroup> root(new GxGroup);
        auto a = makeBoxShape(GxBox3f(0, 0, 0, 1, 2, 3));
        a->appendAttribute(makeMaterial(1, 0, 0).get());
        auto b = makeBoxShape(GxBox3f(0, 0, 0, 1, 2, 3));
        b->appendAttribute(makeMaterial(0, 1, 0).get());
        b->appendAttribute(makeTranslation(10, 0, 0).get());
        root->addChild(a.get());
        root->addChild(b.get());
        return root;
    }
};

TEST_F(HullSimplifiersTest, ConvexHullSimplifierNeedsItsEngine) {
    GxConvexHullSimplifier s;
    GxAutoPtr<GxGroup> in = twoBoxes();
    GxNode* out = nullptr;
    EXPECT_FALSE(s.apply(*in, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GxErrorState::last().message, "_engine != NULL");
    EXPECT_EQ(GxErrorState::last().code, 5u);
    GxErrorState::clear();
    EXPECT_FALSE(s.setSpatialGridCells(4));
    EXPECT_EQ(GxErrorState::last().method, "setSpatialGridCells");
    EXPECT_EQ(s.vertexColoring(), 0u);
    EXPECT_EQ(GxErrorState::last().method, "vertexColoring");

    ASSERT_TRUE(s.initialize());
    EXPECT_EQ(s.preserveTextures(), 1u);
    EXPECT_FLOAT_EQ(s.collocateEps(), 1.0e-8f);
    EXPECT_EQ(s.collocateMaxPts(), 8);
    EXPECT_EQ(s.spatialGridCells(), 10);
    GxBase* copy = nullptr;
    ASSERT_TRUE(s._clone(copy));
    GxAutoPtr<GxConvexHullSimplifier> clone(static_cast<GxConvexHullSimplifier*>(copy));
    copy->_unrefNoDelete();
    EXPECT_EQ(clone->engine(), nullptr);
}

TEST_F(HullSimplifiersTest, ConvexHullOfTwoBoxesIsStampedAndDressedByTheFirstLargest) {
    GxConvexHullSimplifier s;
    ASSERT_TRUE(s.initialize());
    GxAutoPtr<GxGroup> in = twoBoxes();
    GxNode* raw = nullptr;
    ASSERT_TRUE(s.apply(*in, raw)) << GxErrorState::last().toString();
    GxAutoPtr<GxNode> out = GxAutoPtr<GxNode>::adopt(raw);
    ASSERT_TRUE(out->isOfType(GxTriStripSet::classTypeID()));
    EXPECT_EQ(prop(*out, gxPropSimpName), "GxConvexHullSimplifier");
    // The boxes carry no texture coordinates, so the engine turned textures off.
    EXPECT_EQ(prop(*out, gxPropSimpParams),
              "LOD selection ratio=1.000000:vertex coloring=f:preserve textures=f");
    // World coordinates, no transform; the first box's material, copied.
    EXPECT_EQ(out->bBox(1), GxBox3f(0, 0, 0, 11, 2, 3));
    ASSERT_EQ(out->numAttributes(), 1);
    const auto* m = static_cast<const GxMaterial*>(out->attribute(0));
    ASSERT_TRUE(m->isOfType(GxMaterial::classTypeID()));
    EXPECT_EQ(m->diffuse(), GxVec4f(1, 0, 0, 1));
    EXPECT_NE(m, in->child(0)->attribute(0));
    // Corners of the inner box sides lie on hull faces and may stay as vertices there.
    EXPECT_GE(static_cast<GxTriStripSet*>(out.get())->numPrimitives(), 12);
}

TEST_F(HullSimplifiersTest, ConvexHullSimplifierEdgeInputs) {
    GxConvexHullSimplifier s;
    ASSERT_TRUE(s.initialize());
    GxAutoPtr<GxGroup> empty(new GxGroup);
    GxNode* out = nullptr;
    EXPECT_FALSE(s.apply(*empty, out));
    EXPECT_EQ(GxErrorState::last().message,
              "shapeList.length() > 0 && shapeList.length() == pathList.length()");
    EXPECT_EQ(GxErrorState::last().className, "GxConvexHullEngine");

    // A shape without a material (alpha -1) switches requested colouring off.
    GxErrorState::clear();
    s.setVertexColoring(1);
    auto box = makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    ASSERT_TRUE(s.apply(*box, out)) << GxErrorState::last().toString();
    GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
    EXPECT_EQ(prop(*out, gxPropSimpParams),
              "LOD selection ratio=1.000000:vertex coloring=f:preserve textures=f");
}

TEST_F(HullSimplifiersTest, EveryFailedAllocationOfAConvexHullRunIsReported) {
    // Each allocation of a run fails in turn: the run reports it and hands out nothing
    // (the sanitizer's leak check covers the rest), until one run gets through.
    GxAutoPtr<GxGroup> in = twoBoxes();
    bool succeeded = false;
    for (long n = 1; n < 2000 && !succeeded; ++n) {
        GxErrorState::clear();
        GxConvexHullSimplifier s;
        ASSERT_TRUE(s.initialize());
        GxNode* out = nullptr;
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = s.apply(*in, out);
        GxPlatform::failAllocationAfter(0);
        if (ok) {
            succeeded = true;
            GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
            EXPECT_EQ(out->bBox(1), GxBox3f(0, 0, 0, 11, 2, 3));
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_TRUE(GxErrorState::hasError());
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(GxSimpLib::vertexPool()->blocksInUse(), 0u);
}

TEST_F(HullSimplifiersTest, CubeFacePlanesGiveTheWorldBoxFaceByFace) {
    GxHullSimplifier s;
    s.AddCubeFacePlanes();
    GxAutoPtr<GxGroup> in = twoBoxes();
    GxNode* raw = nullptr;
    ASSERT_TRUE(s.apply(*in, raw)) << GxErrorState::last().toString();
    GxAutoPtr<GxNode> out = GxAutoPtr<GxNode>::adopt(raw);
    auto* hull = static_cast<GxTriStripSet*>(out.get());
    ASSERT_EQ(hull->numPrimitives(), 12);
    EXPECT_EQ(hull->bBox(1), GxBox3f(0, 0, 0, 11, 2, 3));
    const GxVec3f faceNormals[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                    {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(hull->normalList()[k], faceNormals[k / 2]) << "triangle " << k;
        const GxVec3f* v = &hull->vertexList()[3 * k];
        EXPECT_GT((v[1] - v[0]).cross(v[2] - v[0]).dot(faceNormals[k / 2]), 0.0f);
    }
    EXPECT_EQ(prop(*out, gxPropSimpName), "GxHullSimplifier");
    EXPECT_EQ(prop(*out, gxPropSimpParams), "LOD selection ratio=1.000000");
    // The first box's material, shared; the transform of the second box is not carried.
    ASSERT_EQ(out->numAttributes(), 1);
    EXPECT_EQ(out->attribute(0), in->child(0)->attribute(0));
}

TEST_F(HullSimplifiersTest, AllPlaneFamiliesBoundEveryVertex) {
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0, 1);
    std::vector<GxVec3f> pts;
    for (int i = 0; i < 300; ++i) pts.push_back({g(rng), g(rng) * 2, g(rng) * 0.5f});
    GxAutoPtr<GxTriStripSet> soup(new GxTriStripSet);
    for (int i = 0; i + 2 < 300; i += 3)
        soup->addPrimitive(GxStrideIter(pts[i].v, 3), GxStrideIter(), GxStrideIter(),
                           GxStrideIter());
    GxHullSimplifier s;
    s.AddCubeFacePlanes();
    s.AddCubeEdgePlanes();
    s.AddCubeVertexPlanes();
    ASSERT_EQ(s.GetNumberOfPlanes(), 26);
    GxNode* raw = nullptr;
    ASSERT_TRUE(s.apply(*soup, raw));
    GxAutoPtr<GxNode> out = GxAutoPtr<GxNode>::adopt(raw);
    auto* hull = static_cast<GxTriStripSet*>(out.get());
    EXPECT_GT(hull->numPrimitives(), 26);
    for (int k = 0; k < 26; ++k) {
        const float* p = s.GetPlane(k);
        float least = 1e30f;
        for (const GxVec3f& v : pts)
            least = std::min(least, p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3]);
        EXPECT_NEAR(least, 0.0f, 1e-5f);  // touching from outside
        for (const GxVec3f& v : hull->vertexList())
            EXPECT_GE(p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3], -1e-4f);
    }
}

TEST_F(HullSimplifiersTest, PlaneListRules) {
    GxHullSimplifier s;
    GxNode* out = nullptr;
    auto box = makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    EXPECT_FALSE(s.apply(*box, out));
    EXPECT_EQ(GxErrorState::last().message, "this->NumberOfPlanes > 0");

    EXPECT_EQ(s.AddPlane(0, 0, 0), 0);
    EXPECT_EQ(GxErrorState::last().message, "Zero length vector not allowed for plane normal.");
    EXPECT_EQ(GxErrorState::last().code, 3u);
    EXPECT_EQ(s.GetNumberOfPlanes(), 0);

    for (int i = 0; i < 21; ++i) EXPECT_EQ(s.AddPlane(1.0f, float(i), 0.0f), i);
    EXPECT_EQ(s.GetPlanesStorageSize(), 40);
    for (int i = 0; i < 21; ++i) {
        const float len = std::sqrt(1.0f + float(i) * float(i));
        EXPECT_FLOAT_EQ(s.GetPlane(i)[1], float(i) / len);
    }
    s.SetPlane(21, 0, 0, 1);  // out of range: ignored
    s.SetPlane(0, 0, 0, 0);  // zero: ignored
    EXPECT_FLOAT_EQ(s.GetPlane(0)[0], 1.0f);
    s.RemoveAllPlanes();
    EXPECT_EQ(s.GetNumberOfPlanes(), 0);
    EXPECT_EQ(s.GetPlanesStorageSize(), 0);

    // One plane (or only parallel ones) spans no face: an empty hull, no failure.
    s.AddPlane(0, 0, 1);
    s.AddPlane(0, 0, -1);
    ASSERT_TRUE(s.apply(*box, out));
    GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
    EXPECT_EQ(static_cast<GxTriStripSet*>(out)->numPrimitives(), 0);

    // No shapes: an empty hull, stamped.
    GxAutoPtr<GxGroup> empty(new GxGroup);
    ASSERT_TRUE(s.apply(*empty, out));
    GxAutoPtr<GxNode> emptyHull = GxAutoPtr<GxNode>::adopt(out);
    EXPECT_EQ(static_cast<GxTriStripSet*>(out)->numPrimitives(), 0);
    EXPECT_EQ(prop(*out, gxPropSimpName), "GxHullSimplifier");
}

}  // namespace
