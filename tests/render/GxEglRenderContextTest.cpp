// The renderer draws exactly what it is given: known triangles cover exactly the pixels
// whose centres they contain, in their exact colour bytes; depth, lighting, background and
// cameras behave as a viewer expects; and a context that cannot be made is an error.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/GxTestShapes.h"
#include "toolkit/GxBasicView.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxOrthographicPinholeCamera.h"
#include "toolkit/GxPerspectivePinholeCamera.h"
#include "toolkit/GxVertexShape.h"
#include "toolkit/render/GxEglRenderContext.h"

namespace {

constexpr int kSize = 64;

// An orthographic camera looking down -z at the centre of a kSize x kSize image, one world
// unit per pixel, world (0, 0) at the lower-left image corner; the eye stands at z = 10.
GxAutoPtr<GxOrthographicPinholeCamera> pixelCamera() {
    GxAutoPtr<GxOrthographicPinholeCamera> cam(new GxOrthographicPinholeCamera());
    cam->viewpoint()->setPosition(GxVec3f(kSize / 2.0f, kSize / 2.0f, 10.0f));
    cam->viewpoint()->setLookAt(GxVec3f(kSize / 2.0f, kSize / 2.0f, 0.0f));
    cam->setHeight(float(kSize));
    cam->setClipping(1.0f, 20.0f);
    cam->update();
    return cam;
}

// A triangle (counter-clockwise) with one colour per vertex, all equal.
GxAutoPtr<GxTriStripSet> coloredTriangle(const GxVec3f (&v)[3], const GxVec3f& rgb) {
    GxAutoPtr<GxTriStripSet> s(
        new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::NoBind, GxVertexShape::PerVertex));
    const GxVec3f colors[3] = {rgb, rgb, rgb};
    s->addPrimitive(GxStrideIter(&v[0][0], 3, 3), GxStrideIter(), GxStrideIter(&colors[0][0], 3, 3),
                    GxStrideIter());
    return s;
}

// Whether (px, py) is strictly inside the counter-clockwise triangle (no centre used here
// lies on an edge).
bool inside(const GxVec3f (&v)[3], float px, float py) {
    for (int k = 0; k < 3; ++k) {
        const GxVec3f& a = v[k];
        const GxVec3f& b = v[(k + 1) % 3];
        if ((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]) <= 0.0f) return false;
    }
    return true;
}

class GxEglRenderContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        GxEglRenderContext* raw = nullptr;
        ASSERT_TRUE(GxEglRenderContext::create(kSize, kSize, raw))
            << GxErrorState::last().toString();
        m_context = GxAutoPtr<GxEglRenderContext>::adopt(raw);
        m_view.reset(new GxBasicView());
        m_view->setRenderContext(m_context.get());
    }
    std::vector<std::uint8_t> drawAndRead(GxNode* scene, GxViewingPlatform* camera) {
        m_view->setScene(scene);
        m_view->setCamera(camera);
        EXPECT_TRUE(m_view->redraw()) << GxErrorState::last().toString();
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        EXPECT_TRUE(m_context->readPixels(0, 0, kSize, kSize, rgba.data()));
        return rgba;
    }
    static const std::uint8_t* pixel(const std::vector<std::uint8_t>& img, int x, int y) {
        return &img[4 * (y * kSize + x)];
    }
    GxAutoPtr<GxEglRenderContext> m_context;
    GxAutoPtr<GxBasicView> m_view;
};

TEST_F(GxEglRenderContextTest, FlatTriangleCoversExactlyThePixelsWhoseCentresItContains) {
    // The hypotenuse 0.8 x + y = 39.2 passes through no pixel centre.
    const GxVec3f v[3] = {{4, 4, 0}, {44, 4, 0}, {4, 36, 0}};
    GxAutoPtr<GxTriStripSet> tri =
        coloredTriangle(v, GxVec3f(10 / 255.0f, 20 / 255.0f, 30 / 255.0f));
    GxAutoPtr<GxOrthographicPinholeCamera> cam = pixelCamera();
    const std::vector<std::uint8_t> img = drawAndRead(tri.get(), cam.get());

    int covered = 0, wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool in = inside(v, x + 0.5f, y + 0.5f);
            const std::uint8_t* p = pixel(img, x, y);
            const std::uint8_t want[3] = {std::uint8_t(in ? 10 : 0), std::uint8_t(in ? 20 : 0),
                                          std::uint8_t(in ? 30 : 0)};
            covered += in;
            wrong += p[0] != want[0] || p[1] != want[1] || p[2] != want[2];
        }
    EXPECT_GT(covered, 500);
    EXPECT_EQ(wrong, 0);
}

TEST_F(GxEglRenderContextTest, NearerSurfaceHidesFartherOneAndDepthReadsBack) {
    // Red quad at z = 0 over the left half, green one at z = 2 (nearer) over the middle.
    GxAutoPtr<GxGroup> root(new GxGroup());
    GxAutoPtr<GxTriStripSet> red = gxtest::makeQuad(0, 0, 40, 64, 0.0f);
    GxAutoPtr<GxTriStripSet> green = gxtest::makeQuad(24, 0, 64, 64, 2.0f);
    red->appendAttribute(gxtest::makeMaterial(1, 0, 0).get());
    green->appendAttribute(gxtest::makeMaterial(0, 1, 0).get());
    root->addChild(green.get());  // drawn first: the depth test must still keep it in front
    root->addChild(red.get());
    GxAutoPtr<GxOrthographicPinholeCamera> cam = pixelCamera();
    const std::vector<std::uint8_t> img = drawAndRead(root.get(), cam.get());

    EXPECT_EQ(pixel(img, 10, 30)[0], 255);
    EXPECT_EQ(pixel(img, 30, 30)[1], 255);
    EXPECT_EQ(pixel(img, 30, 30)[0], 0);

    std::vector<float> depth(kSize * kSize);
    ASSERT_TRUE(m_context->readDepth(0, 0, kSize, kSize, depth.data()));
    // Orthographic depth is linear: (distance - near) / (far - near).
    EXPECT_NEAR(depth[30 * kSize + 10], (10.0f - 1.0f) / 19.0f, 1e-5f);
    EXPECT_NEAR(depth[30 * kSize + 30], (8.0f - 1.0f) / 19.0f, 1e-5f);
}

TEST_F(GxEglRenderContextTest, BackgroundColourAndRamp) {
    GxAutoPtr<GxGroup> empty(new GxGroup());
    GxAutoPtr<GxOrthographicPinholeCamera> cam = pixelCamera();
    m_context->setBackgroundColor(GxVec4f(0.2f, 0.4f, 0.6f, 1.0f));
    std::vector<std::uint8_t> img = drawAndRead(empty.get(), cam.get());
    EXPECT_EQ(pixel(img, 5, 5)[0], 51);
    EXPECT_EQ(pixel(img, 5, 5)[1], 102);
    EXPECT_EQ(pixel(img, 5, 5)[2], 153);

    m_context->setBackgroundRamp(true);
    m_context->setBackgroundRampColors(GxVec4f(0, 0, 0, 1), GxVec4f(1, 1, 1, 1));
    img = drawAndRead(empty.get(), cam.get());
    EXPECT_LT(pixel(img, 5, 0)[0], 8);
    EXPECT_GT(pixel(img, 5, kSize - 1)[0], 247);
    EXPECT_LT(pixel(img, 5, 20)[0], pixel(img, 5, 40)[0]);
}

TEST_F(GxEglRenderContextTest, LightingShadesByAngleAndTheLockHoldsIt) {
    // Two grey quads side by side: one facing the camera, one turned 60 degrees away.
    GxAutoPtr<GxGroup> root(new GxGroup());
    root->appendAttribute(gxtest::makeMaterial(0.5f, 0.5f, 0.5f).get());
    GxAutoPtr<GxTriStripSet> facing = gxtest::makeQuad(0, 0, 30, 64, 0.0f);
    GxAutoPtr<GxTriStripSet> turned = gxtest::makeQuad(-10, -30, 10, 30, 0.0f);
    GxAutoPtr<GxGroup> turnedGroup(new GxGroup());
    GxAutoPtr<GxXform> rot(new GxXform());
    rot->setMatrix(GxMatrix4f::rotation(GxVec3f(0, 1, 0), 60.0f * 3.14159265f / 180.0f) *
                   GxMatrix4f::translation(48, 32, 0));
    turnedGroup->appendAttribute(rot.get());
    turnedGroup->addChild(turned.get());
    root->addChild(facing.get());
    root->addChild(turnedGroup.get());
    GxAutoPtr<GxOrthographicPinholeCamera> cam = pixelCamera();

    std::vector<std::uint8_t> flat = drawAndRead(root.get(), cam.get());
    EXPECT_EQ(pixel(flat, 15, 32)[0], 128);
    EXPECT_EQ(pixel(flat, 48, 32)[0], 128);

    ASSERT_TRUE(m_context->setLighting(true));
    std::vector<std::uint8_t> lit = drawAndRead(root.get(), cam.get());
    const int front = pixel(lit, 15, 32)[0], side = pixel(lit, 48, 32)[0];
    EXPECT_GT(front, 128);  // ambient and a full head light on a surface facing it
    EXPECT_LT(side, front);
    EXPECT_GT(side, 0);

    m_context->lockLighting(1);
    EXPECT_FALSE(m_context->setLighting(false));
    EXPECT_EQ(GxErrorState::last().code, 1u);
    EXPECT_TRUE(m_context->lighting());
    m_context->lockLighting(0);
    EXPECT_TRUE(m_context->setLighting(false));
}

TEST_F(GxEglRenderContextTest, PerspectiveCameraFittedToASphereSeesAllOfIt) {
    // A unit square at the origin; a camera fitted to its bounding sphere sees all four
    // corners inside the image and background around it.
    GxAutoPtr<GxTriStripSet> quad = gxtest::makeQuad(-1, -1, 1, 1, 0.0f);
    quad->appendAttribute(gxtest::makeMaterial(1, 1, 1).get());
    GxAutoPtr<GxPerspectivePinholeCamera> cam(new GxPerspectivePinholeCamera());
    cam->viewpoint()->setPosition(GxVec3f(0, 0, 5));
    ASSERT_TRUE(cam->setFieldOfView(28.0f));
    ASSERT_TRUE(cam->fitToSphere(GxSphere3f(GxVec3f(0, 0, 0), std::sqrt(2.0f))));
    const std::vector<std::uint8_t> img = drawAndRead(quad.get(), cam.get());

    int white = 0;
    for (int i = 0; i < kSize * kSize; ++i) white += img[4 * i] == 255;
    EXPECT_GT(white, kSize * kSize / 3);  // the square fills the view...
    EXPECT_EQ(pixel(img, 0, 0)[0], 0);  // ...but not its corners
    EXPECT_EQ(pixel(img, kSize - 1, kSize - 1)[0], 0);
    EXPECT_EQ(pixel(img, kSize / 2, kSize / 2)[0], 255);
}

TEST_F(GxEglRenderContextTest, ViewportLimitsDrawingAndReadsOutsideTheSurfaceFail) {
    const GxVec3f v[3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}};
    GxAutoPtr<GxTriStripSet> tri = coloredTriangle(v, GxVec3f(1, 1, 1));
    GxAutoPtr<GxOrthographicPinholeCamera> cam = pixelCamera();
    drawAndRead(tri.get(), cam.get());  // fill the lower-left half everywhere
    ASSERT_TRUE(m_context->setViewport(0, 0, 32, 32));
    GxAutoPtr<GxGroup> empty(new GxGroup());
    const std::vector<std::uint8_t> img = drawAndRead(empty.get(), cam.get());
    EXPECT_EQ(pixel(img, 2, 2)[0], 0);  // cleared inside the viewport
    EXPECT_EQ(pixel(img, 40, 2)[0], 255);  // untouched outside

    int x, y, w, h;
    ASSERT_TRUE(m_context->getViewport(x, y, w, h));
    EXPECT_EQ(w, 32);
    EXPECT_FALSE(m_context->setViewport(0, 0, kSize + 1, kSize));
    std::uint8_t buf[4];
    EXPECT_FALSE(m_context->readPixels(kSize, 0, 1, 1, buf));
    EXPECT_FALSE(m_context->readPixels(0, 0, 1, 1, nullptr));
}

TEST(GxEglRenderContextCreate, ImpossibleContextsAreErrorsNotCrashes) {
    GxEglRenderContext* context = nullptr;
    EXPECT_FALSE(GxEglRenderContext::create(0, 10, context));
    EXPECT_EQ(GxErrorState::last().code, 1u);
    EXPECT_EQ(context, nullptr);
    // Far beyond any driver's largest surface.
    EXPECT_FALSE(GxEglRenderContext::create(1 << 20, 1 << 20, context));
    EXPECT_EQ(GxErrorState::last().code, 5u);
    EXPECT_EQ(context, nullptr);
}

TEST(GxBasicViewRedraw, MissingPartsAreReportedNotDrawn) {
    GxAutoPtr<GxBasicView> view(new GxBasicView());
    EXPECT_FALSE(view->redraw());
    EXPECT_EQ(GxErrorState::last().message, "renderContext() != NULL");
}

}  // namespace
