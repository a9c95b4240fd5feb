// The visibility simplifier on small scenes drawn into a real offscreen context: pixel
// thresholds, cull modes, cameras that see nothing, the default camera ring, the colour
// codes, stopping early, and the render context left as it was found.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "render/GxVisibilitySimplifier.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxOrthographicPinholeCamera.h"
#include "toolkit/render/GxEglRenderContext.h"

namespace {

constexpr int kSize = 64;

// Looks down -z from z = 10 at a kSize-unit square with its lower-left corner at the
// origin: one world unit per pixel. `away` turns it round to look up +z instead.
GxAutoPtr<GxViewingPlatform> pixelCamera(bool away = false) {
    GxAutoPtr<GxOrthographicPinholeCamera> cam(new GxOrthographicPinholeCamera());
    cam->viewpoint()->setPosition(GxVec3f(kSize / 2.0f, kSize / 2.0f, 10.0f));
    cam->viewpoint()->setLookAt(GxVec3f(kSize / 2.0f, kSize / 2.0f, away ? 20.0f : 0.0f));
    cam->setHeight(float(kSize));
    cam->setClipping(1.0f, 20.0f);
    cam->update();
    return GxAutoPtr<GxViewingPlatform>(cam.get());
}

// One strip per vertex triple list entry (3 or more vertices each) at height z.
GxAutoPtr<GxTriStripSet> strips(const std::vector<std::vector<float>>& xyStrips, float z = 0.0f) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet());
    for (const auto& xy : xyStrips) {
        std::vector<float> v;
        for (size_t i = 0; i < xy.size(); i += 2) v.insert(v.end(), {xy[i], xy[i + 1], z});
        s->addPrimitive(GxStrideIter(v.data(), int(v.size() / 3), 3), GxStrideIter(),
                        GxStrideIter(), GxStrideIter());
    }
    return s;
}

// A triangle at z = 5 over the whole half-plane x + y > 39.8 of the view.
GxAutoPtr<GxTriStripSet> diagonalOccluder() {
    return strips({{-100, 139.8f, 139.8f, -100, 139.8f, 139.8f}}, 5.0f);
}

int triangleCount(const GxNode* node) {
    int nodes = 0, tris = 0;
    if (node) node->statistics(nodes, tris);
    return tris;
}

// Whether any node under `node` still carries a copy/original link.
bool hasLinks(const GxNode* node) {
    GxPropAtom* atom = nullptr;
    if (node->propValue("GX_CLONE", atom) || node->propValue("GX_ORIG", atom)) return true;
    for (int i = 0; i < node->numChildren(); ++i)
        if (hasLinks(node->child(i))) return true;
    return false;
}

class GxVisibilitySimplifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        GxEglRenderContext* raw = nullptr;
        ASSERT_TRUE(GxEglRenderContext::create(kSize, kSize, raw))
            << GxErrorState::last().toString();
        m_context = GxAutoPtr<GxEglRenderContext>::adopt(raw);
        m_simp.reset(new GxVisibilitySimplifier());
        ASSERT_TRUE(m_simp->setRenderContext(m_context.get()));
    }
    // Runs the simplifier; the result is held for the test.
    GxAutoPtr<GxNode> run(const GxNode& in) {
        GxNode* out = nullptr;
        EXPECT_TRUE(m_simp->apply(in, out)) << GxErrorState::last().toString();
        return GxAutoPtr<GxNode>::adopt(out);
    }
    GxAutoPtr<GxEglRenderContext> m_context;
    GxAutoPtr<GxVisibilitySimplifier> m_simp;
};

TEST_F(GxVisibilitySimplifierTest, TriangleAtExactlyTheThresholdIsRemovedAndOnePixelMoreKeepsIt) {
    // The triangle of the renderer's own test: its pixel count follows from the centre rule.
    GxAutoPtr<GxTriStripSet> tri = strips({{4, 4, 44, 4, 4, 36}});
    int covered = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            covered += x + 0.5f > 4 && y + 0.5f > 4 && 0.8f * (x + 0.5f) + (y + 0.5f) < 39.2f;
    // Seen by two cameras: the counts add up.
    ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera().get()));
    ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera().get()));

    ASSERT_TRUE(m_simp->setThreshold(2 * covered));
    EXPECT_EQ(triangleCount(run(*tri).get()), 0);
    ASSERT_TRUE(m_simp->setThreshold(2 * covered - 1));
    EXPECT_EQ(triangleCount(run(*tri).get()), 1);
}

TEST_F(GxVisibilitySimplifierTest, EachCullModeKeepsItsOwnUnit) {
    // A nearer occluder hides everything with x + y > 39.8. Shape A has two one-triangle
    // strips, one in the open and one hidden; shape B one strip of two triangles on either
    // side of the diagonal x + y = 40, the first in the open, the second hidden.
    GxAutoPtr<GxTriStripSet> a = strips({{2, 2, 12, 2, 2, 12}, {40, 40, 50, 40, 40, 50}});
    GxAutoPtr<GxTriStripSet> b = strips({{10, 10, 30, 10, 10, 30, 30, 30}});
    GxAutoPtr<GxGroup> root(new GxGroup());
    root->addChild(a.get());
    root->addChild(b.get());
    root->addChild(diagonalOccluder().get());
    ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera().get()));

    struct Case {
        GxVisibilitySimplifier::CullMode mode;
        int trianglesOfA, trianglesOfB;
    };
    const Case cases[] = {{GxVisibilitySimplifier::CullShapes, 2, 2},
                          {GxVisibilitySimplifier::CullPrimitives, 1, 2},
                          {GxVisibilitySimplifier::CullTriangles, 1, 1}};
    for (const Case& c : cases) {
        m_simp->setCullMode(c.mode);
        GxAutoPtr<GxNode> out = run(*root);
        ASSERT_EQ(out->numChildren(), 3) << c.mode;
        EXPECT_EQ(triangleCount(out->child(0)), c.trianglesOfA) << c.mode;
        EXPECT_EQ(triangleCount(out->child(1)), c.trianglesOfB) << c.mode;
        EXPECT_EQ(triangleCount(out->child(2)), 1) << c.mode;
        EXPECT_FALSE(hasLinks(out.get()));
    }
    EXPECT_FALSE(hasLinks(root.get()));
    EXPECT_EQ(triangleCount(root.get()), 5);  // the input is untouched
}

TEST_F(GxVisibilitySimplifierTest, SurvivingTrianglesKeepTheirDataAndOrientation) {
    // A strip of three triangles with per-vertex colours; the first is hidden, so the run
    // left over starts on an odd triangle.
    GxAutoPtr<GxTriStripSet> s(
        new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::NoBind, GxVertexShape::PerVertex));
    const float v[15] = {40, 30, 0, 30, 40, 0, 20, 20, 0, 10, 20, 0, 10, 10, 0};
    float c[15];
    for (int i = 0; i < 15; ++i) c[i] = float(i) / 15.0f;
    ASSERT_TRUE(s->addPrimitive(GxStrideIter(v, 5, 3), GxStrideIter(), GxStrideIter(c, 5, 3),
                                GxStrideIter()));
    GxAutoPtr<GxGroup> root(new GxGroup());
    root->addChild(s.get());
    root->addChild(diagonalOccluder().get());
    ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera().get()));
    GxAutoPtr<GxNode> out = run(*root);
    auto* kept = dynamic_cast<GxTriStripSet*>(out->child(0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->numTriangles(), 2);
    EXPECT_EQ(kept->colorBinding(), GxVertexShape::PerVertex);

    // Compare each kept triangle (corners and colours, as the iterator gives them) with the
    // source's triangles 1 and 2.
    std::unique_ptr<GxTriIter> src(s->triIter()), got(kept->triIter());
    GxTriCorners ts, tg;
    src->next(ts);  // the hidden one
    for (int t = 0; t < 2; ++t) {
        ASSERT_TRUE(src->next(ts));
        ASSERT_TRUE(got->next(tg));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tg.vertex[k], ts.vertex[k]) << t << k;
            EXPECT_EQ(tg.color[k], ts.color[k]) << t << k;
        }
    }
}

TEST_F(GxVisibilitySimplifierTest, CamerasLookingAwayRemoveEverything) {
    GxAutoPtr<GxTriStripSet> a = gxtest::makeQuad(0, 0, 64, 64, 0.0f);
    GxAutoPtr<GxTriStripSet> b = gxtest::makeQuad(10, 10, 20, 20, 2.0f);
    GxAutoPtr<GxGroup> root(new GxGroup());
    root->addChild(a.get());
    root->addChild(b.get());
    ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera(true).get()));
    for (auto mode : {GxVisibilitySimplifier::CullShapes, GxVisibilitySimplifier::CullTriangles}) {
        m_simp->setCullMode(mode);
        GxAutoPtr<GxNode> out = run(*root);
        EXPECT_EQ(triangleCount(out.get()), 0) << mode;
        EXPECT_EQ(out->numChildren(), 0) << mode;
    }
}

TEST_F(GxVisibilitySimplifierTest, DefaultCamerasCircleTheSphereAndLookAtItsCentre) {
    const GxSphere3f sphere(GxVec3f(1, 2, 3), 2.0f);
    ASSERT_TRUE(m_simp->addDefaultCullingCameras(sphere, 0));
    EXPECT_EQ(m_simp->numCullingCameras(), 12);
    ASSERT_TRUE(m_simp->removeAllCullingCameras());
    ASSERT_TRUE(m_simp->addDefaultCullingCameras(sphere, 1));
    ASSERT_EQ(m_simp->numCullingCameras(), 42);  // 12 vertices and 30 edge midpoints

    int alongZ = 0;
    for (int i = 0; i < m_simp->numCullingCameras(); ++i) {
        const GxViewpoint* vp = m_simp->cullingCamera(i)->viewpoint();
        EXPECT_EQ(vp->lookAt(), sphere.center);
        const GxVec3f d = vp->direction();
        const bool zAxis = std::fabs(d[2]) >= 0.99939f;
        alongZ += zAxis;
        EXPECT_EQ(vp->up(), zAxis ? GxVec3f(0, 1, 0) : GxVec3f(0, 0, 1)) << i;
    }
    EXPECT_EQ(alongZ, 2);

    GxAutoPtr<GxVisibilitySimplifier> noContext(new GxVisibilitySimplifier());
    EXPECT_FALSE(noContext->addDefaultCullingCameras(sphere, 0));
    EXPECT_EQ(GxErrorState::last().code, 5u);
}

// Test access to the histogram.
class HistogramProbe : public GxVisibilitySimplifier {
public:
    using GxVisibilitySimplifier::_histogramColors;
};

TEST_F(GxVisibilitySimplifierTest, FirstCodeIsTenAndIsEntryZeroOfTheHitTable) {
    EXPECT_EQ(g_atomColorOffset, 10);
    const std::uint8_t pixels[] = {10, 0,   0,  255, 10, 0,   0, 0, 9, 0,   0,  255, 11, 0,
                                   0,  255, 12, 0,   0,  255, 0, 0, 0, 255, 10, 1,   0,  255};
    GxVec<int> hits;
    hits.setLength(2);
    hits[0] = hits[1] = 0;
    HistogramProbe probe;
    probe._histogramColors(pixels, sizeof pixels, hits);
    EXPECT_EQ(hits[0], 2);  // alpha is ignored
    EXPECT_EQ(hits[1], 1);  // 9 and 0 are below the first code, 12 and 266 past the table

    // And the first shape is drawn in code 10: read the image after the first camera.
    GxAutoPtr<GxTriStripSet> quad = gxtest::makeQuad(0, 0, 64, 64, 0.0f);
    ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera().get()));
    m_simp->setCullMode(GxVisibilitySimplifier::CullShapes);
    struct Seen {
        GxRenderContext* context;
        std::uint8_t rgba[4];
    } seen{m_context.get(), {0, 0, 0, 0}};
    m_simp->setGxZadSimpProgressCB(
        [](float, void* data, unsigned&) -> unsigned {
            auto* s = static_cast<Seen*>(data);
            return s->context->readPixels(kSize / 2, kSize / 2, 1, 1, s->rgba);
        },
        &seen);
    run(*quad);
    EXPECT_EQ(seen.rgba[0], 10);
    EXPECT_EQ(seen.rgba[1], 0);
    EXPECT_EQ(seen.rgba[2], 0);
}

TEST_F(GxVisibilitySimplifierTest, ProgressStopAfterTheFirstCameraCullsNothing) {
    GxAutoPtr<GxTriStripSet> hidden = gxtest::makeQuad(40, 40, 50, 50, 0.0f);
    GxAutoPtr<GxTriStripSet> occluder = gxtest::makeQuad(32, 32, 64, 64, 5.0f);
    GxAutoPtr<GxGroup> root(new GxGroup());
    root->addChild(hidden.get());
    root->addChild(occluder.get());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera().get()));
    struct Calls {
        int n = 0;
        float last = 0;
    } calls;
    m_simp->setGxZadSimpProgressCB(
        [](float progress, void* data, unsigned& keepGoing) -> unsigned {
            auto* c = static_cast<Calls*>(data);
            ++c->n;
            c->last = progress;
            keepGoing = 0;
            return 1;
        },
        &calls);
    GxAutoPtr<GxNode> out = run(*root);
    EXPECT_EQ(calls.n, 1);
    EXPECT_FLOAT_EQ(calls.last, 1.0f / 3.0f);
    EXPECT_EQ(triangleCount(out.get()), 4);
    ASSERT_EQ(out->numChildren(), 2);
    auto* first = dynamic_cast<GxVertexShape*>(out->child(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->colorBinding(), GxVertexShape::NoBind);  // the source, not its coded copy
    EXPECT_FALSE(hasLinks(out.get()));

    m_simp->setGxZadSimpProgressCB(nullptr, nullptr);
    EXPECT_EQ(triangleCount(run(*root).get()), 2);  // without the stop, the hidden quad goes
}

TEST_F(GxVisibilitySimplifierTest, RenderContextStateIsRestoredAfterSuccessAndFailure) {
    GxAutoPtr<GxTriStripSet> quad = gxtest::makeQuad(0, 0, 32, 32, 0.0f);
    const GxVec4f background(0.1f, 0.2f, 0.3f, 1.0f);
    ASSERT_TRUE(m_context->setLighting(true));
    m_context->setBackgroundRamp(true);
    m_context->setBackgroundColor(background);
    auto expectRestored = [&](const char* when) {
        EXPECT_TRUE(m_context->lighting()) << when;
        EXPECT_FALSE(m_context->lightingLocked()) << when;
        EXPECT_TRUE(m_context->backgroundRamp()) << when;
        EXPECT_EQ(m_context->backgroundColor(), background) << when;
    };

    GxNode* out = nullptr;
    EXPECT_FALSE(m_simp->apply(*quad, out));  // no culling camera
    EXPECT_EQ(GxErrorState::last().message, "_vpCullingCameras.length()");
    EXPECT_EQ(out, nullptr);
    expectRestored("after a failure");

    ASSERT_TRUE(m_simp->addCullingCamera(pixelCamera().get()));
    EXPECT_EQ(triangleCount(run(*quad).get()), 2);  // drawn unlit although lighting was on
    expectRestored("after a run");
}

TEST(GxVisibilitySimplifierSetup, MissingOrBadArgumentsAreReported) {
    GxAutoPtr<GxVisibilitySimplifier> simp(new GxVisibilitySimplifier());
    struct Case {
        std::function<unsigned()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { return simp->setRenderContext(nullptr); }, "pCntxt != NULL"},
        {[&] { return simp->setSeedCamera(nullptr); }, "pSeedCamera != NULL"},
        {[&] { return simp->addCullingCamera(nullptr); }, "pCullCamera != NULL"},
        {[&] { return simp->setThreshold(-1); }, "nHits >= 0"},
        {[&] {
             GxAutoPtr<GxGroup> g(new GxGroup());
             GxNode* out = nullptr;
             return simp->apply(*g, out);
         },
         "_renderContext != NULL"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GxErrorState::last().message, c.message);
        EXPECT_EQ(GxErrorState::last().code, 5u);
    }
    EXPECT_EQ(simp->threshold(), 0);
}

}  // namespace
