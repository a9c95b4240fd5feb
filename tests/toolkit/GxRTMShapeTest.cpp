// The relief shape built from hand-made views: the height field's resolution, cuts at
// depth jumps and at uncovered pixels, textures, and what it hands out.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxRTMShape.h"

namespace {

constexpr int kMap = 16;
constexpr float kScale = 0.1f;

// One view of a 16 x 16 pixel map looking down -z at the square [0, 1.6]^2.
GxAutoPtr<GxRTMShape> oneView(float meshRes, float depthThres) {
    GxAutoPtr<GxRTMShape> shape(new GxRTMShape());
    GxVec<GxVec2<int>> sizes;
    sizes.append(GxVec2<int>(kMap, kMap));
    GxVec<GxVec3f> frame;
    frame.append(GxVec3f(0, 0, 1));
    frame.append(GxVec3f(1, 0, 0));
    frame.append(GxVec3f(0, 1, 0));
    GxVec<GxVec2f> range;
    range.append(GxVec2f(-10.0f, 10.0f));
    EXPECT_TRUE(shape->setTextureSize(kMap) && shape->setMapSize(sizes) && shape->iniImageData() &&
                shape->setMeshRes(meshRes) && shape->setDepthThres(depthThres) &&
                shape->setDepthRangeArray(range) && shape->setImagingFrame(frame) &&
                shape->setScale(kScale) && shape->createSupportMesh() &&
                shape->createInitialTexture())
        << GxErrorState::last().toString();
    return shape;
}

int triangles(const GxRTMShape& shape) { return shape.face(0)->numTriangles(); }

}  // namespace

TEST(GxRTMShape, HeightFieldFollowsMeshResDepthThresAndCoverage) {
    // Depth 0 on the left half and `step` on the right half; a 4 x 4 pixel hole at the
    // lower left when asked.
    struct Case {
        float meshRes, depthThres, step;
        bool hole;
        int triangles;
    };
    // Flat stretches of a row of cells become one cell: a flat view costs two triangles
    // per row.
    const Case cases[] = {
        {4.0f, 10.0f, 0.0f, false, 2 * 4},  // flat: 4 rows of cells
        {1.0f, 10.0f, 0.0f, false, 2 * 16},  // one row of cells per pixel row
        {4.0f, 10.0f, 0.5f, false, 6 * 4},  // a 5-pixel step is kept: 3 cells a row
        {4.0f, 10.0f, 1.5f, false, 4 * 4},  // a 15-pixel step cuts the middle cell
        {4.0f, 4.0f, 0.5f, false, 4 * 4},  // so does a 5-pixel step with threshold 4
        {4.0f, 10.0f, 0.0f, true, 2 * 4},  // the hole's cell is left out of the first row
    };
    for (const Case& c : cases) {
        GxAutoPtr<GxRTMShape> shape = oneView(c.meshRes, c.depthThres);
        std::vector<float> depth(kMap * kMap);
        std::vector<std::uint8_t> covered(kMap * kMap, 1);
        for (int j = 0; j < kMap; ++j)
            for (int i = 0; i < kMap; ++i) {
                depth[j * kMap + i] = i < kMap / 2 ? 0.0f : c.step;
                if (c.hole && i < 4 && j < 4) covered[j * kMap + i] = 0;
            }
        std::unique_ptr<bool[]> status(new bool[kMap * kMap]);
        for (int p = 0; p < kMap * kMap; ++p) status[p] = covered[p] != 0;
        ASSERT_TRUE(shape->setDepthValue(0, depth.data()));
        ASSERT_TRUE(shape->setPixelStatus(0, status.get()));
        EXPECT_EQ(triangles(*shape), c.triangles)
            << "meshRes " << c.meshRes << " depthThres " << c.depthThres << " step " << c.step;
        // The hole takes its cell's area; vertices stand at the depth seen there, inside the
        // view's square.
        if (c.step == 0.0f) {
            EXPECT_NEAR(shape->face(0)->area(), (c.hole ? 15.0f : 16.0f) * 0.4f * 0.4f, 1e-4f);
        }
        const GxBox3f box = shape->bBox(1);
        EXPECT_GE(box.min()[0], 0.0f);
        EXPECT_LE(box.max()[0], kMap * kScale + 1e-5f);
        EXPECT_GE(box.min()[2], 0.0f);
        EXPECT_LE(box.max()[2], c.step + 1e-5f);
    }
}

TEST(GxRTMShape, TextureTakesTheImageAndFillsUncoveredPixelsFromTheirRow) {
    GxAutoPtr<GxRTMShape> shape = oneView(4.0f, 10.0f);
    std::vector<std::uint8_t> image(kMap * kMap * 4, 0);
    std::unique_ptr<bool[]> status(new bool[kMap * kMap]);
    for (int p = 0; p < kMap * kMap; ++p) {
        const bool left = p % kMap < 8;
        image[4 * p] = left ? 200 : 0;  // red on the covered left half
        image[4 * p + 3] = 17;  // alpha carries depth, not transparency
        status[p] = left;
    }
    ASSERT_TRUE(shape->setReliefImage(0, image.data()));
    ASSERT_TRUE(shape->setPixelStatus(0, status.get()));
    const GxTexture* t = shape->texture(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), kMap);
    for (int p = 0; p < kMap * kMap; ++p) {
        EXPECT_EQ(t->pixels()[4 * p], 200) << p;  // the right half copies the left's edge
        EXPECT_EQ(t->pixels()[4 * p + 3], 255) << p;
    }
}

TEST(GxRTMShape, RefusesBadViewsAndScales) {
    GxAutoPtr<GxRTMShape> shape = oneView(4.0f, 10.0f);
    float depth[kMap * kMap] = {};
    EXPECT_FALSE(shape->setDepthValue(1, depth));
    EXPECT_FALSE(shape->setDepthValue(0, nullptr));
    EXPECT_FALSE(shape->setScale(0.0f));
    EXPECT_EQ(shape->scale(), kScale);
    GxVec<GxVec2<int>> tooLarge;
    tooLarge.append(GxVec2<int>(kMap + 1, 1));
    EXPECT_FALSE(shape->setMapSize(tooLarge));
    EXPECT_EQ(shape->numViews(), 1);
    // Before depths arrive the face is the flat frame rectangle.
    EXPECT_EQ(triangles(*shape), 2 * 4);
    EXPECT_NEAR(shape->face(0)->area(), (kMap * kScale) * (kMap * kScale), 1e-4f);
}

TEST(GxRTMShape, DeepCopyKeepsItsFacesAndTextures) {
    GxAutoPtr<GxRTMShape> shape = oneView(4.0f, 10.0f);
    GxNode* raw = nullptr;
    ASSERT_TRUE(shape->deepCopy(raw)) << GxErrorState::last().toString();
    GxAutoPtr<GxNode> copy = GxAutoPtr<GxNode>::adopt(raw);
    GxRTMShape& c = static_cast<GxRTMShape&>(*copy);
    ASSERT_EQ(c.numViews(), 1);
    ASSERT_NE(c.face(0), nullptr);
    EXPECT_NE(c.face(0), shape->face(0));
    EXPECT_EQ(c.face(0)->numTriangles(), shape->face(0)->numTriangles());
    EXPECT_EQ(c.texture(0), shape->texture(0));
    EXPECT_EQ(c.meshRes(), 4.0f);
}
