// Ray picks of shapes: nearest hit, its primitive and triangle, the face normal and the
// colours the shape binds there; misses; and one hierarchy per shape reused across picks.
#include <gtest/gtest.h>

#include <memory>

#include "support/GxTestShapes.h"
#include "toolkit/GxShapePicker.h"

namespace {

// Two one-triangle strips at z = 0 and z = 1 over the same square corner, coloured as asked.
GxAutoPtr<GxTriStripSet> twoLayers(GxVertexShape::Binding colors) {
    GxAutoPtr<GxTriStripSet> s(
        new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::NoBind, colors));
    const float lower[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    const float upper[9] = {0, 0, 1, 4, 0, 1, 0, 4, 1};
    const float perVertex[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float perPrim[2][3] = {{0.25f, 0.5f, 0.75f}, {0.5f, 0.5f, 0.5f}};
    auto colorView = [&](int prim) {
        if (colors == GxVertexShape::PerVertex) return GxStrideIter(perVertex, 3, 3);
        if (colors == GxVertexShape::PerPrim) return GxStrideIter(perPrim[prim], 1, 3);
        return GxStrideIter();
    };
    s->addPrimitive(GxStrideIter(lower, 3, 3), GxStrideIter(), colorView(0), GxStrideIter());
    s->addPrimitive(GxStrideIter(upper, 3, 3), GxStrideIter(), colorView(1), GxStrideIter());
    return s;
}

TEST(GxShapePicker, NearestHitAlongTheRayWithItsPrimitiveNormalAndColours) {
    struct Case {
        GxVertexShape::Binding binding;
        GxVec3f origin, direction;
        int primitive;
        int numColors;
        GxVec4f firstColor;
    };
    const Case cases[] = {
        // From above the upper layer is hit first; from below the lower one.
        {GxVertexShape::NoBind, {1, 1, 5}, {0, 0, -1}, 1, 0, {}},
        {GxVertexShape::PerPrim, {1, 1, 5}, {0, 0, -2}, 1, 1, {0.5f, 0.5f, 0.5f, 1}},
        {GxVertexShape::PerPrim, {1, 1, -5}, {0, 0, 1}, 0, 1, {0.25f, 0.5f, 0.75f, 1}},
        {GxVertexShape::PerVertex, {1, 1, -5}, {0, 0, 1}, 0, 3, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        GxAutoPtr<GxTriStripSet> shape = twoLayers(c.binding);
        GxShapePicker picker;
        bool hit = false;
        GxPickPoint pick;
        ASSERT_TRUE(picker.pick(*shape, GxRay3f(c.origin, c.direction), hit, pick));
        ASSERT_TRUE(hit);
        EXPECT_EQ(pick.primitive, c.primitive);
        EXPECT_EQ(pick.triangle, c.primitive);
        EXPECT_NEAR(pick.point[2], float(c.primitive), 1e-6f);
        EXPECT_NEAR(pick.distance, std::fabs(c.origin[2] - float(c.primitive)), 1e-5f);
        EXPECT_NEAR(std::fabs(pick.normal[2]), 1.0f, 1e-6f);
        ASSERT_EQ(pick.colors.length(), c.numColors);
        if (c.numColors > 0) {
            EXPECT_EQ(pick.colors[0], c.firstColor);
        }
    }
}

TEST(GxShapePicker, MissesAndShapesWithoutTrianglesAreNotHits) {
    GxAutoPtr<GxTriStripSet> shape = twoLayers(GxVertexShape::NoBind);
    GxAutoPtr<GxTriStripSet> empty(new GxTriStripSet());
    GxShapePicker picker;
    bool hit = true;
    GxPickPoint pick;
    ASSERT_TRUE(picker.pick(*shape, GxRay3f(GxVec3f(3, 3, 5), GxVec3f(0, 0, -1)), hit,
                            pick));  // beside the triangles
    EXPECT_FALSE(hit);
    ASSERT_TRUE(picker.pick(*shape, GxRay3f(GxVec3f(1, 1, 5), GxVec3f(0, 0, 1)), hit,
                            pick));  // pointing away
    EXPECT_FALSE(hit);
    ASSERT_TRUE(picker.pick(*empty, GxRay3f(GxVec3f(1, 1, 5), GxVec3f(0, 0, -1)), hit, pick));
    EXPECT_FALSE(hit);
    EXPECT_EQ(picker.numIndexedShapes(), 2);  // each indexed once, however often picked
    picker.clear();
    EXPECT_EQ(picker.numIndexedShapes(), 0);
}

}  // namespace
