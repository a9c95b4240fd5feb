// The hull pipeline: argument checks, the grid stages and their statistics, colour and
// texture switches, the output shape, the box shape and the classification of parts.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "frame/GxSimpLib.h"
#include "hull/GxHullTestCheck.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxLOD.h"

using namespace hulltest;
using namespace gxtest;

namespace {

// A shape whose triangles are consecutive triples of `points`, each a strip of three.
GxAutoPtr<GxTriStripSet> makeSoup(const std::vector<GxVec3f>& points,
                                  const std::vector<GxVec3f>* colours = nullptr,
                                  bool withTex = false) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(
        GxVertexShape::NoBind, withTex ? GxVertexShape::PerVertex : GxVertexShape::NoBind,
        colours ? GxVertexShape::PerVertex : GxVertexShape::NoBind));
    std::vector<float> tex(6, 0.5f);
    for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
        const GxStrideIter colourIter = colours ? GxStrideIter((*colours)[i].v, 3) : GxStrideIter();
        const GxStrideIter texIter = withTex ? GxStrideIter(tex.data(), 3, 2) : GxStrideIter();
        EXPECT_TRUE(
            s->addPrimitive(GxStrideIter(points[i].v, 3), GxStrideIter(), colourIter, texIter));
    }
    return s;
}

std::vector<GxVec3f> sphereCloud(int n, unsigned seed, float radius,
                                 const GxVec3f& centre = GxVec3f()) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<GxVec3f> pts;
    for (int i = 0; i < n; ++i) {
        GxVec3f p(g(rng), g(rng), g(rng));
        p.normalize();
        pts.push_back(centre + p * radius);
    }
    return pts;
}

struct Input {
    GxAutoPtr<GxShape> shape;
    GxMatrix4f xform;
    GxVec4f colour{0.0f, 0.0f, 0.0f, -1.0f};
};

class HullPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        GxSimpLib::init();
        engine.reset(new GxConvexHullEngine);
    }
    void TearDown() override {
        engine.reset();
        GxErrorState::clear();
        GxSimpLib::fini();
    }

    unsigned run(const std::vector<Input>& inputs, GxConvexHullSimplex*& root) {
        GxConvexHullEngine::TriIterList iters;
        GxAVec<GxVec4f> colours;
        GxVec<GxMatrix4f> xforms;
        GxVec<GxBox3f> boxes;
        for (const Input& in : inputs) {
            iters.emplace_back(in.shape->triIter());
            colours.append(in.colour);
            xforms.append(in.xform);
            boxes.append(in.shape->bBox(0).transform(in.xform));
        }
        return engine->convexHull(root, iters, colours, xforms, boxes);
    }

    GxAutoPtr<GxConvexHullEngine> engine;
};

TEST_F(HullPipelineTest, EmptyInputSucceedsWithoutHullAndUnequalListsFail) {
    GxConvexHullSimplex* root = reinterpret_cast<GxConvexHullSimplex*>(1);
    ASSERT_TRUE(run({}, root));
    EXPECT_EQ(root, nullptr);

    auto shape = makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    struct Case {
        int colours, xforms, boxes;
        const char* message;
    };
    const Case cases[] = {
        {0, 1, 1, "triIterList.length() == materialColorList.length()"},
        {1, 0, 0, "triIterList.length() == shapeXformList.length()"},
        {1, 1, 2, "triIterList.length() == shapeBBoxList.length()"},
    };
    for (const Case& c : cases) {
        GxConvexHullEngine::TriIterList iters;
        iters.emplace_back(shape->triIter());
        GxAVec<GxVec4f> colours;
        GxVec<GxMatrix4f> xforms;
        GxVec<GxBox3f> boxes;
        colours.setLength(c.colours);
        xforms.setLength(c.xforms);
        boxes.setLength(c.boxes);
        EXPECT_FALSE(engine->convexHull(root, iters, colours, xforms, boxes));
        EXPECT_EQ(GxErrorState::last().message, c.message);
        EXPECT_EQ(GxErrorState::last().code, 5u);
    }
}

TEST_F(HullPipelineTest, SeveralShapesGiveTheSoundHullOfAllTheirVertices) {
    // Two spheres apart and a box between them, one of them moved by its transform.
    std::vector<Input> inputs(3);
    const auto a = sphereCloud(900, 1, 1.0f);
    const auto b = sphereCloud(600, 2, 0.5f, GxVec3f(3, 1, 0));
    inputs[0].shape = makeSoup(a);
    inputs[1].shape = makeSoup(b);
    inputs[1].xform = GxMatrix4f::translation(0, 0, 2);
    inputs[2].shape = makeBoxShape(GxBox3f(0.5f, -0.2f, -0.2f, 2.5f, 0.2f, 0.2f));
    GxConvexHullSimplex* root = nullptr;
    ASSERT_TRUE(run(inputs, root)) << GxErrorState::last().toString();
    std::vector<GxVec3f> all = a;
    for (const GxVec3f& p : b) all.push_back(p + GxVec3f(0, 0, 2));
    expectSoundHull(*engine, root, all);
    EXPECT_EQ(engine->shapesConsidered(), 3);
    EXPECT_GT(engine->verticesPreCollocate(), 0);
    EXPECT_LE(engine->verticesPostCollocate(), engine->verticesPreCollocate());
}

TEST_F(HullPipelineTest, ShapeInsideTheInitialHullNeverReachesCollocation) {
    std::vector<Input> inputs(2);
    inputs[0].shape = makeBoxShape(GxBox3f(-5, -5, -5, 5, 5, 5));
    inputs[1].shape = makeSoup(sphereCloud(300, 3, 0.5f));
    GxConvexHullSimplex* root = nullptr;
    ASSERT_TRUE(run(inputs, root)) << GxErrorState::last().toString();
    EXPECT_EQ(engine->shapesConsidered(), 2);
    // Every cell corner is inside or on the initial hull (the box itself), so both
    // shapes are rejected by their cells.
    EXPECT_EQ(engine->shapesRemainingCell(), 0);
    EXPECT_EQ(engine->shapesRemainingHull(), 0);
    EXPECT_EQ(engine->verticesPreCollocate(), 0);
    EXPECT_EQ(hullVertexSet(*engine, root).size(), 8u);
}

TEST_F(HullPipelineTest, BadGeometryFailsCleanly) {
    struct Case {
        const char* name;
        std::vector<GxVec3f> points;
        const char* message;
    };
    const Case cases[] = {
        // Flat on one axis: the grid's inverse cell size there is the float maximum.
        {"flat",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 2, 0}, {2, 2, 0}},
         "Unable to simplify flat shapes"},
        {"coincident", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, nullptr},
        {"huge", {{0, 0, 0}, {1e30f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Input> inputs(1);
        inputs[0].shape = makeSoup(c.points);
        GxConvexHullSimplex* root = nullptr;
        EXPECT_FALSE(run(inputs, root));
        EXPECT_EQ(root, nullptr);
        if (c.message) {
            EXPECT_EQ(GxErrorState::last().message, c.message);
        }
    }
    // A vertex outside the box the caller gave for its shape has no grid cell.
    auto shape = makeSoup(sphereCloud(30, 4, 1.0f));
    GxConvexHullEngine::TriIterList iters;
    iters.emplace_back(shape->triIter());
    GxAVec<GxVec4f> colours;
    colours.append(GxVec4f());
    GxVec<GxMatrix4f> xforms;
    xforms.append(GxMatrix4f());
    GxVec<GxBox3f> boxes;
    boxes.append(GxBox3f(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
    GxConvexHullSimplex* root = nullptr;
    EXPECT_FALSE(engine->convexHull(root, iters, colours, xforms, boxes));
    EXPECT_EQ(GxErrorState::last().method, "computeCellID");
}

TEST_F(HullPipelineTest, ColourAndTextureSwitches) {
    const auto pts = sphereCloud(300, 5, 1.0f);
    std::vector<GxVec3f> vertexColours(pts.size(), GxVec3f(0.2f, 0.4f, 0.6f));
    struct Case {
        const char* name;
        bool shapeColours, shapeTex;
        float alpha;
        unsigned coloringIn, texturesIn;
        unsigned coloringOut, texturesOut;
    };
    const Case cases[] = {
        {"material without alpha 1 turns colouring off", false, false, -1.0f, 1, 0, 0, 0},
        {"opaque material keeps colouring", false, false, 1.0f, 1, 0, 1, 0},
        {"no texture coordinates turn textures off", true, false, 1.0f, 0, 1, 0, 0},
        {"textures win over colours in the output", true, true, 1.0f, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->setVertexColoring(c.coloringIn);
        engine->setPreserveTextures(c.texturesIn);
        std::vector<Input> inputs(1);
        inputs[0].shape = makeSoup(pts, c.shapeColours ? &vertexColours : nullptr, c.shapeTex);
        inputs[0].colour = GxVec4f(1.0f, 0.0f, 0.0f, c.alpha);
        GxConvexHullSimplex* root = nullptr;
        ASSERT_TRUE(run(inputs, root)) << GxErrorState::last().toString();
        GxTriStripSet* raw = nullptr;
        ASSERT_TRUE(engine->createTriStripSet(raw, root));
        GxAutoPtr<GxTriStripSet> hull = GxAutoPtr<GxTriStripSet>::adopt(raw);
        EXPECT_EQ(engine->vertexColoring(), c.coloringOut);
        EXPECT_EQ(engine->preserveTextures(), c.texturesOut);
        EXPECT_EQ(hull->colorBinding(),
                  c.coloringOut ? GxVertexShape::PerVertex : GxVertexShape::NoBind);
        EXPECT_EQ(hull->texCoordBinding(),
                  c.texturesOut ? GxVertexShape::PerVertex : GxVertexShape::NoBind);
        if (c.coloringOut) {
            const GxVec3f expected = c.shapeColours ? vertexColours[0] : GxVec3f(1, 0, 0);
            EXPECT_EQ(hull->colorList()[0], expected);
        }
    }
}

TEST_F(HullPipelineTest, OutputTrianglesFaceOutward) {
    const auto pts = sphereCloud(500, 6, 2.0f, GxVec3f(10, -3, 4));
    std::vector<Input> inputs(1);
    inputs[0].shape = makeSoup(pts);
    GxConvexHullSimplex* root = nullptr;
    ASSERT_TRUE(run(inputs, root));
    GxTriStripSet* raw = nullptr;
    ASSERT_TRUE(engine->createTriStripSet(raw, root));
    GxAutoPtr<GxTriStripSet> hull = GxAutoPtr<GxTriStripSet>::adopt(raw);
    const HullFacets facets = facetsOf(*engine, root);
    ASSERT_EQ(hull->numPrimitives(), static_cast<int>(facets.triangles.size()));
    const GxVec3f centre(10, -3, 4);
    for (int k = 0; k < hull->numPrimitives(); ++k) {
        const GxVec3f* v = &hull->vertexList()[3 * k];
        const GxVec3f& n = hull->normalList()[k];
        EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
        EXPECT_GT(n.dot(v[0] - centre), 0.0f);
        EXPECT_GT((v[1] - v[0]).cross(v[2] - v[0]).dot(n), 0.0f);
    }
    EXPECT_EQ(engine->hullShape(), hull.get());
}

TEST_F(HullPipelineTest, BoxShapeHasTwelveOutwardTrianglesInFaceOrder) {
    auto box = GxConvexHullEngine::createTriStripSetFromBBox(GxBox3f(0, 0, 0, 1, 1, 1));
    ASSERT_TRUE(box);
    ASSERT_EQ(box->numPrimitives(), 12);
    const GxVec3f faceNormals[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                    {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    for (int k = 0; k < 12; ++k) {
        const GxVec3f* v = &box->vertexList()[3 * k];
        const GxVec3f n = (v[1] - v[0]).cross(v[2] - v[0]);
        EXPECT_EQ(n, faceNormals[k / 2]) << "triangle " << k;
    }
    EXPECT_FALSE(GxConvexHullEngine::createTriStripSetFromBBox(GxBox3f()));
}

TEST_F(HullPipelineTest, IntersectPartClassifiesPartsAgainstTheHull) {
    std::vector<Input> inputs(1);
    inputs[0].shape = makeBoxShape(GxBox3f(-4, -4, -4, 4, 4, 4));
    GxConvexHullSimplex* root = nullptr;
    ASSERT_TRUE(run(inputs, root));
    GxTriStripSet* raw = nullptr;
    ASSERT_TRUE(engine->createTriStripSet(raw, root));
    GxAutoPtr<GxTriStripSet> hull = GxAutoPtr<GxTriStripSet>::adopt(raw);

    auto inside = makeBoxShape(GxBox3f(-1, -1, -1, 1, 1, 1));
    auto outside = makeBoxShape(GxBox3f(6, 6, 6, 7, 7, 7));
    auto crossing = makeBoxShape(GxBox3f(3, -1, -1, 5, 1, 1));
    auto encloser = makeBoxShape(GxBox3f(-10, -10, -10, 10, 10, 10));
    auto group = GxAutoPtr<GxGroup>(new GxGroup);
    group->addChild(inside.get());
    group->addChild(outside.get());
    const GxBox3f everywhere(-100, -100, -100, 100, 100, 100);
    struct Case {
        const char* name;
        GxNode* node;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"inside", inside.get(), GxConvexHullEngine::PartInside},
        {"outside", outside.get(), GxConvexHullEngine::PartOutside},
        {"crossing", crossing.get(), GxConvexHullEngine::PartCrossing},
        {"enclosing", encloser.get(), GxConvexHullEngine::PartEncloses},
        {"group", group.get(), GxConvexHullEngine::PartInside | GxConvexHullEngine::PartOutside},
    };
    for (auto criteria : {GxConvexHullEngine::FilterByBox, GxConvexHullEngine::FilterByVertices}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (criteria ? " by vertices" : " by box"));
            GxPath path;
            path.append(c.node);
            EXPECT_EQ(engine->intersectPart(criteria, path, everywhere, nullptr, root), c.expected);
            EXPECT_EQ(path.length(), 1);
        }
    }
    // A part apart from the query box is outside without further tests; an empty path
    // has no answer.
    GxPath path;
    path.append(crossing.get());
    EXPECT_EQ(engine->intersectPart(GxConvexHullEngine::FilterByBox, path,
                                    GxBox3f(50, 50, 50, 60, 60, 60), nullptr, root),
              GxConvexHullEngine::PartOutside);
    GxPath empty;
    EXPECT_EQ(
        engine->intersectPart(GxConvexHullEngine::FilterByBox, empty, everywhere, nullptr, root),
        0u);
}

}  // namespace
