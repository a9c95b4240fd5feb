// The bounding-box simplifier: box faces, appearance of the largest shape, stamping,
// errors, and allocation failure at every allocation of apply.
#include <gtest/gtest.h>

#include <memory>

#include "frame/GxBBoxSimplifier.h"
#include "frame/GxSimpLib.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxStringPropAtom.h"

using namespace gxtest;

namespace {

// Adds nothing of its own. run(), used below, comes from the shared base.
class BBoxSimplifierTest : public gxtest::SimpLibTest {
protected:
};

TEST_F(BBoxSimplifierTest, BuildsSixOutwardFacesOfTheBox) {
    const GxBox3f box(1, 2, 3, 4, 6, 9);
    auto shape = makeBoxShape(GxBox3f(1, 2, 3, 4, 6, 9));
    GxBBoxSimplifier s;
    GxAutoPtr<GxNode> out = run(s, *shape);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->isOfExactType(GxTriStripSet::classTypeID()))
        << "the result is the shape itself";
    auto* strips = static_cast<GxTriStripSet*>(out.get());
    // There is one normal per face, and no colours or texture coordinates.
    EXPECT_EQ(strips->normalBinding(), GxVertexShape::PerPrim);
    EXPECT_EQ(strips->colorBinding(), GxVertexShape::NoBind);
    EXPECT_EQ(strips->texCoordBinding(), GxVertexShape::NoBind);
    ASSERT_EQ(strips->numPrimitives(), 6);

    // Face table: normal, then the four vertices as (min|max) per axis.
    const struct {
        GxVec3f normal;
        const char* corners[4];
    } faces[6] = {
        {{0, -1, 0}, {"nnx", "nnn", "xnx", "xnn"}}, {{1, 0, 0}, {"xnx", "xnn", "xxx", "xxn"}},
        {{0, 1, 0}, {"xxx", "xxn", "nxx", "nxn"}},  {{-1, 0, 0}, {"nxx", "nxn", "nnx", "nnn"}},
        {{0, 0, 1}, {"nxx", "nnx", "xxx", "xnx"}},  {{0, 0, -1}, {"xxn", "xnn", "nxn", "nnn"}}};
    // The corner codes read per axis, with 'n' taking min and 'x' taking max. For example, "xnx"
    // on the -y face is (4, 2, 9).
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(strips->primitiveLength(f), 4);
        EXPECT_EQ(strips->normalList()[f], faces[f].normal) << "face " << f;
        for (int i = 0; i < 4; ++i) {
            GxVec3f expected;
            for (int k = 0; k < 3; ++k)
                expected[k] = faces[f].corners[i][k] == 'x' ? box.max()[k] : box.min()[k];
            EXPECT_EQ(strips->vertexList()[4 * f + i], expected) << "face " << f << " vertex " << i;
        }
    }
    // Every triangle faces the way of its face normal.
    std::unique_ptr<GxTriIter> it(strips->triIter());
    GxTriCorners tri;
    while (it->next(tri)) {
        // The cross product of two edges gives the triangle's winding normal. A positive dot with
        // the face normal means the triangle, as the iterator returns it, winds counter-clockwise
        // seen from outside.
        const GxVec3f n = (tri.vertex[1] - tri.vertex[0]).cross(tri.vertex[2] - tri.vertex[0]);
        EXPECT_GT(n.dot(tri.normal[0]), 0.0f);
    }
}

TEST_F(BBoxSimplifierTest, TakesTheAppearanceOfTheLargestShapeButNoTransform) {
    // root [material R] -> left [T, material G] -> small quad
    //                   -> right [T, material B] -> big quad   (wins)
    //                   -> tie [material Y] -> big quad copy    (same area: the earlier wins)
    GxAutoPtr<GxGroup> root(new GxGroup), left(new GxGroup), right(new GxGroup), tie(new GxGroup);
    auto red = makeMaterial(1, 0, 0), green = makeMaterial(0, 1, 0), blue = makeMaterial(0, 0, 1),
         yellow = makeMaterial(1, 1, 0);
    root->appendAttribute(red.get());
    left->appendAttribute(makeTranslation(5, 0, 0).get());
    left->appendAttribute(green.get());
    right->appendAttribute(makeTranslation(0, 5, 0).get());
    right->appendAttribute(blue.get());
    tie->appendAttribute(yellow.get());
    left->addChild(makeQuad(0, 0, 1, 1).get());
    right->addChild(makeQuad(0, 0, 2, 2).get());
    tie->addChild(makeQuad(10, 10, 12, 12).get());
    root->addChild(left.get());
    root->addChild(right.get());
    root->addChild(tie.get());

    GxBBoxSimplifier s;
    GxAutoPtr<GxNode> out = run(s, *root);
    ASSERT_TRUE(out);
    // Right's quad (2 x 2 = 4) beats left's (1), and tie's equal 4 comes later, so blue wins.
    // Root's material comes first and right's translation is dropped.
    ASSERT_EQ(out->numAttributes(), 2);
    EXPECT_EQ(out->attribute(0), red.get());
    EXPECT_EQ(out->attribute(1), blue.get());
    // The box covers the transformed input.
    EXPECT_EQ(out->bBox(0), GxBox3f(0, 0, 0, 12, 12, 0));
}

TEST_F(BBoxSimplifierTest, StampsAndForcesTheRatioToOne) {
    GxAutoPtr<GxLOD> lod(new GxLOD);
    auto fineMaterial = makeMaterial(1, 0, 0);
    auto fine = makeQuad(0, 0, 1, 1), coarse = makeQuad(0, 0, 5, 5);
    fine->appendAttribute(fineMaterial.get());
    lod->addChild(fine.get());
    lod->addChild(coarse.get());

    GxBBoxSimplifier s;
    // apply forces the simplifier's own ratio back to 1, so the first child, the finest, is
    // walked.
    s.setLODSelectionRatio(0.25f);
    GxAutoPtr<GxNode> out = run(s, *lod);
    ASSERT_TRUE(out);
    EXPECT_EQ(s.LODSelectionRatio(), 1.0f);
    ASSERT_EQ(out->numAttributes(), 1) << "the finest level was walked";
    EXPECT_EQ(out->attribute(0), fineMaterial.get());
    GxString name, params;
    ASSERT_TRUE(out->stringProp(gxPropSimpName, name));
    ASSERT_TRUE(out->stringProp(gxPropSimpParams, params));
    EXPECT_EQ(name, "GxBBoxSimplifier");
    // The parameters string prints the ratio with six decimals.
    EXPECT_EQ(params, "LOD selection ratio=1.000000");
}

TEST_F(BBoxSimplifierTest, BareBoxWithoutShapesAndErrorForAnEmptyModel) {
    // A transform-only subtree below an instance of nothing: no shapes, but an empty box.
    GxAutoPtr<GxGroup> empty(new GxGroup);
    GxBBoxSimplifier s;
    // A non-null address that no result could equal. It shows that a failed apply leaves out
    // untouched.
    GxNode* out = reinterpret_cast<GxNode*>(&s);
    EXPECT_FALSE(s.apply(*empty, out));
    EXPECT_EQ(out, reinterpret_cast<GxNode*>(&s)) << "out is left unchanged";
    const GxError& e = GxErrorState::last();
    EXPECT_EQ(e.className, "GxBBoxSimplifier");
    EXPECT_EQ(e.method, "makeBox");
    // The message is the text of the condition that failed.
    EXPECT_EQ(e.message, "bBox.isValid()");
    EXPECT_EQ(e.code, 1u);

    // A shape without attributes gives a bare box with the two properties.
    auto quad = makeQuad(0, 0, 1, 1);
    GxAutoPtr<GxNode> bare = run(s, *quad);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->numAttributes(), 0);
    // The two properties are the name and parameter stamps.
    EXPECT_EQ(bare->numProps(), 2);
}

TEST_F(BBoxSimplifierTest, EveryAllocationFailureIsReportedWithoutLeaks) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->appendAttribute(makeMaterial(1, 0, 0).get());
    root->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    GxBBoxSimplifier s;

    // Memory in use is taken before the first run and compared after each run, so any allocation
    // left behind shows up.
    const std::size_t memoryBefore = GxPlatform::memoryInUse();
    const long start = GxPlatform::allocationCount();
    GxNode* out = nullptr;
    ASSERT_TRUE(s.apply(*root, out));
    GxAutoPtr<GxNode>::adopt(out);
    const long allocations = GxPlatform::allocationCount() - start;
    ASSERT_GT(allocations, 3);
    EXPECT_EQ(GxPlatform::memoryInUse(), memoryBefore);

    for (long n = 1; n <= allocations; ++n) {
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        out = nullptr;
        const unsigned ok = s.apply(*root, out);
        GxPlatform::failAllocationAfter(0);
        GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
        // Here every failed allocation must fail apply; none may be absorbed, unlike in the
        // feature extractors' sweeps.
        EXPECT_FALSE(ok) << "allocation " << n;
        EXPECT_EQ(out, nullptr) << "allocation " << n;
        EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n;
        EXPECT_NE(GxErrorState::last().message.find("Allocation failed: "), std::string::npos);
        // The result is freed before the leak check, so only memory left behind by apply itself is
        // counted.
        result.reset();
        EXPECT_EQ(GxPlatform::memoryInUse(), memoryBefore) << "allocation " << n;
    }
    // The allocations of the box and the two stamps carry their own messages.
    GxPlatform::failAllocationAfter(1);
    EXPECT_FALSE(s.apply(*root, out));
    EXPECT_EQ(GxErrorState::last().message,
              "Allocation failed: pBox = new GxTriStripSet(GxVertexShape::PerPrim, "
              "GxVertexShape::NoBind, "
              "GxVertexShape::NoBind)");
}

}  // namespace
