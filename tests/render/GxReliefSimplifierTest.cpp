// The relief simplifier with a real offscreen context: the default views and their sizes,
// the errors, coverage from the depth buffer, and the impostor of a box matching the box.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "render/GxReliefSimplifier.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxBasicView.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/render/GxEglRenderContext.h"

namespace {

GxAutoPtr<GxEglRenderContext> makeContext(int width, int height) {
    GxEglRenderContext* raw = nullptr;
    EXPECT_TRUE(GxEglRenderContext::create(width, height, raw)) << GxErrorState::last().toString();
    return GxAutoPtr<GxEglRenderContext>::adopt(raw);
}

GxAutoPtr<GxNode> boxModel(const GxBox3f& box) {
    GxAutoPtr<GxGroup> root(new GxGroup());
    root->addChild(gxtest::makeBoxShape(box).get());
    return GxAutoPtr<GxNode>(root.get());
}

// Which pixels of the context's viewport something covers, drawn by `camera`.
std::vector<bool> coverage(GxRenderContext& context, GxNode& scene, GxViewingPlatform& camera) {
    GxBasicView view;
    view.setRenderContext(&context);
    view.setScene(&scene);
    view.setCamera(&camera);
    int x, y, w, h;
    context.getViewport(x, y, w, h);
    std::vector<float> depth(std::size_t(w) * h);
    EXPECT_TRUE(view.redraw() && context.readDepth(x, y, w, h, depth.data()))
        << GxErrorState::last().toString();
    std::vector<bool> covered(depth.size());
    for (std::size_t p = 0; p < depth.size(); ++p)
        covered[p] = GxReliefSimplifier::isCovered(depth[p]);
    return covered;
}

}  // namespace

TEST(GxReliefSimplifier, DefaultViewsTakeTheirSizesFromTheViewportAndTheBox) {
    GxAutoPtr<GxEglRenderContext> context = makeContext(300, 200);
    // Extents 3 x 2 x 1 (x the largest): 200 pixels span 3 units.
    GxAutoPtr<GxNode> model = boxModel(GxBox3f(1, 2, 3, 4, 4, 4));
    GxReliefSimplifier simp;
    ASSERT_TRUE(simp.addDefaultImagingCameras(model.get(), context.get()))
        << GxErrorState::last().toString();
    EXPECT_EQ(simp.viewportWidth(), 300);
    EXPECT_EQ(simp.viewportHeight(), 200);
    EXPECT_EQ(simp.textureSize(), 256);
    EXPECT_FLOAT_EQ(simp.scale(), 3.0f / 200.0f);
    ASSERT_EQ(simp.numImagingCameras(), 6);
    ASSERT_EQ(simp.mapSizes().length(), 6);
    ASSERT_EQ(simp.imagingFrames().length(), 18);
    // Map sizes in face order -z, +z, +x, -x, -y, +y: (ex, ey), (ey, ez), (ez, ex).
    const float s = simp.scale();
    const int ex = int(3.0f / s), ey = int(2.0f / s), ez = int(1.0f / s);
    const int expected[6][2] = {{ex, ey}, {ex, ey}, {ey, ez}, {ey, ez}, {ez, ex}, {ez, ex}};
    // Each frame's corner is a box corner on its face, and its right and up directions
    // span the face with the viewing direction pointing into the box.
    const GxVec3f center(2.5f, 3.0f, 3.5f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(simp.mapSizes()[i][0], expected[i][0]) << i;
        EXPECT_EQ(simp.mapSizes()[i][1], expected[i][1]) << i;
        const GxVec3f corner = simp.imagingFrames()[3 * i];
        const GxVec3f right = simp.imagingFrames()[3 * i + 1], up = simp.imagingFrames()[3 * i + 2];
        const GxVec3f far = corner + right * (expected[i][0] * s) + up * (expected[i][1] * s);
        // The opposite corner of the map (within a pixel) is the face's opposite corner.
        EXPECT_NEAR(((corner + far) * 0.5f - center).length(),
                    0.5f * (i < 2   ? 1.0f
                            : i < 4 ? 3.0f
                                    : 2.0f),
                    2 * s)
            << i;
        const GxViewpoint* eye = simp.imagingCamera(i)->viewpoint();
        EXPECT_LT((eye->lookAt() - center).length(), 1e-5f) << i;
        EXPECT_NEAR(right.cross(up).dot(eye->direction()), -1.0f, 1e-5f) << i;
    }
    // A second call appends a second set.
    ASSERT_TRUE(simp.addDefaultImagingCameras(model.get(), context.get()));
    EXPECT_EQ(simp.numImagingCameras(), 12);
    EXPECT_EQ(simp.mapSizes().length(), 12);
    EXPECT_EQ(simp.imagingFrames().length(), 36);
    ASSERT_TRUE(simp.removeAllImagingCameras());
    EXPECT_EQ(simp.numImagingCameras(), 0);
}

TEST(GxReliefSimplifier, BadArgumentsAndMissingSetUpFail) {
    GxAutoPtr<GxEglRenderContext> context = makeContext(64, 64);
    GxAutoPtr<GxNode> model = boxModel(GxBox3f(0, 0, 0, 1, 1, 1));
    GxReliefSimplifier simp;
    GxNode* out = nullptr;
    ASSERT_TRUE(simp.setRenderContext(context.get()));
    struct Case {
        const char* what;
        std::function<unsigned()> call;
        const char* message;
    };
    const Case cases[] = {
        {"apply without cameras", [&] { return simp.apply(*model, out); },
         "_vpImagingCameras.length()"},
        {"null model", [&] { return simp.addDefaultImagingCameras(nullptr, context.get()); },
         "\nNo part is loaded\n"},
        {"null context", [&] { return simp.setRenderContext(nullptr); }, "pCntxt != NULL"},
        {"null camera", [&] { return simp.addImagingCamera(nullptr); }, "pImagingCamera != NULL"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GxErrorState::last().message, c.message) << c.what;
        EXPECT_EQ(GxErrorState::last().code, 5) << c.what;
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(simp.renderContext(), context.get());  // the null context was refused

    ASSERT_TRUE(simp.setScale(0.25f));
    for (float bad : {0.0f, -1.0f}) {
        EXPECT_FALSE(simp.setScale(bad));
        EXPECT_EQ(GxErrorState::last().message, "scale > 0");
        EXPECT_EQ(simp.scale(), 0.25f);
    }
}

TEST(GxReliefSimplifier, CoverageComesFromTheDepthBuffer) {
    struct Case {
        float depth;
        bool covered;
    };
    for (const Case& c :
         {Case{1.0f, false}, Case{0.0f, false}, Case{0.5f, true}, Case{0.999f, true}})
        EXPECT_EQ(GxReliefSimplifier::isCovered(c.depth), c.covered) << c.depth;

    // An L of two cubes: seen along z, one quarter of the box's face shows background,
    // and the relief leaves that quarter without triangles.
    GxAutoPtr<GxEglRenderContext> context = makeContext(64, 64);
    GxAutoPtr<GxGroup> model(new GxGroup());
    model->addChild(gxtest::makeBoxShape(GxBox3f(0, 0, 0, 2, 1, 1)).get());
    model->addChild(gxtest::makeBoxShape(GxBox3f(0, 1, 0, 1, 2, 1)).get());
    GxReliefSimplifier simp;
    ASSERT_TRUE(simp.setRenderContext(context.get()));
    ASSERT_TRUE(simp.addDefaultImagingCameras(model.get(), context.get()));
    ASSERT_TRUE(simp.setMeshRes(1.0f));
    GxNode* out = nullptr;
    ASSERT_TRUE(simp.apply(*model, out)) << GxErrorState::last().toString();
    GxAutoPtr<GxNode> relief = GxAutoPtr<GxNode>::adopt(out);
    GxRTMShape& shape = static_cast<GxRTMShape&>(*relief);
    ASSERT_EQ(shape.numViews(), 6);
    // The -z face's map is 64 x 64 pixels over 2 x 2 units; 3 of its 4 quarters are covered
    // (give or take a pixel along the 2 units of inner edge).
    const GxTriStripSet* front = shape.face(0);
    ASSERT_NE(front, nullptr);
    EXPECT_NEAR(front->area(), 3.0f, 2.0f * 2.0f / 64.0f);
    // Every vertex of the -z face lies on the cubes' -z side.
    for (int v = 0; v < front->numVertices(); ++v)
        ASSERT_NEAR(front->vertexList()[v][2], 0.0f, 1e-3f) << v;

    GxPropAtom* name = nullptr;
    ASSERT_TRUE(relief->propValue(gxPropSimpName, name));
    EXPECT_EQ(static_cast<GxStringPropAtom*>(name)->value(), "GxReliefSimplifier");
}

TEST(GxReliefSimplifier, ImpostorOfABoxCoversTheBoxsPixelsFromEachAxis) {
    // Extents 2 x 1 x 0.5 on a 128-pixel viewport: a pixel is 1/64 unit, every map whole.
    GxAutoPtr<GxEglRenderContext> context = makeContext(128, 128);
    const GxBox3f box(-1.0f, 0.0f, 0.25f, 1.0f, 1.0f, 0.75f);
    GxAutoPtr<GxNode> model = boxModel(box);
    GxReliefSimplifier simp;
    ASSERT_TRUE(simp.setRenderContext(context.get()));
    ASSERT_TRUE(simp.addDefaultImagingCameras(model.get(), context.get()));
    GxNode* out = nullptr;
    ASSERT_TRUE(simp.apply(*model, out)) << GxErrorState::last().toString();
    GxAutoPtr<GxNode> relief = GxAutoPtr<GxNode>::adopt(out);
    GxNode* exported = nullptr;
    ASSERT_TRUE(static_cast<GxRTMShape&>(*relief).exportShape(exported));
    GxAutoPtr<GxNode> plain = GxAutoPtr<GxNode>::adopt(exported);

    for (int i = 0; i < simp.numImagingCameras(); ++i) {
        GxViewingPlatform& camera = *simp.imagingCamera(i);
        const std::vector<bool> boxPixels = coverage(*context, *model, camera);
        int covered = 0, differing = 0;
        for (GxNode* impostor : {relief.get(), plain.get()}) {
            const std::vector<bool> reliefPixels = coverage(*context, *impostor, camera);
            for (std::size_t p = 0; p < boxPixels.size(); ++p) {
                covered += boxPixels[p];
                differing += boxPixels[p] != reliefPixels[p];
            }
        }
        EXPECT_GT(covered, 0) << "view " << i;
        EXPECT_EQ(differing, 0) << "view " << i;
    }
    // The impostor is the box again: six faces, each a textured rectangle.
    EXPECT_LT((relief->bBox(1).min() - box.min()).length(), 2e-3f);
    EXPECT_LT((relief->bBox(1).max() - box.max()).length(), 2e-3f);
    ASSERT_EQ(plain->numChildren(), 6);
    for (int i = 0; i < 6; ++i) {
        const GxTriStripSet* face = static_cast<const GxTriStripSet*>(plain->child(i));
        EXPECT_EQ(face->texCoordBinding(), GxVertexShape::PerVertex);
        EXPECT_GT(face->numTriangles(), 0);
    }
}
