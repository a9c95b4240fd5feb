// The decimation simplifier: loading in world space, progressive reuse of the loaded mesh,
// callbacks, unloading into re-stripped shapes in their own frames, stamping and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "decimate/GxDecimationSimplifier.h"
#include "frame/GxSimpLib.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriStripSet.h"

using namespace gxtest;

namespace {

// A strip set that counts how often its triangles are asked for (each load asks once).
class CountingStrips : public GxTriStripSet {
public:
    using GxTriStripSet::GxTriStripSet;
    // Each call counts as one load of the shape; the counter is mutable because triIter is const.
    GxTriIter* triIter() const override {
        ++loads;
        return GxTriStripSet::triIter();
    }
    mutable int loads = 0;
};

// A UV sphere as one strip per latitude band, normals per vertex.
template <class Shape = GxTriStripSet>
GxAutoPtr<Shape> makeSphere(float radius, int bands, int segments) {
    // Each band is one strip that zigzags between latitudes b and b+1, giving 2*(segments+1)
    // vertices and 2*segments triangles. For example, 16 bands of 32 segments give 66 vertices and
    // 64 triangles per band, 1024 in all. In the two pole bands every other triangle has zero
    // area, because all the pole corners coincide.
    GxAutoPtr<Shape> s(new Shape(GxVertexShape::PerVertex));
    const float pi = 3.14159265f;
    for (int b = 0; b < bands; ++b) {
        std::vector<float> v, n;
        for (int i = 0; i <= segments; ++i) {
            // At i == segments, phi reaches 2*pi and repeats the first column, which closes the
            // band.
            const float phi = 2 * pi * i / segments;
            for (int k = 0; k < 2; ++k) {
                const float theta = pi * (b + k) / bands;
                const float x = std::sin(theta) * std::cos(phi),
                            y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
                v.insert(v.end(), {radius * x, radius * y, radius * z});
                // On a sphere around the origin, the unit normal is the position divided by the
                // radius.
                n.insert(n.end(), {x, y, z});
            }
        }
        s->addPrimitive(GxStrideIter(v.data(), int(v.size() / 3)),
                        GxStrideIter(n.data(), int(n.size() / 3)), {}, {});
    }
    return s;
}

// Both counters start at zero and only the triangle count is returned.
int trianglesIn(const GxNode& node) {
    int nodes = 0, triangles = 0;
    node.statistics(nodes, triangles);
    return triangles;
}

// Triangles of a shape with real area as corner triples (rounded), for comparing
// geometry regardless of strip layout.
std::vector<std::vector<long>> triangleKeys(const GxShape& shape,
                                            const GxMatrix4f& m = GxMatrix4f()) {
    std::vector<std::vector<long>> keys;
    // The unique_ptr owns the iterator that triIter returns and deletes it when the function
    // returns.
    std::unique_ptr<GxTriIter> it(shape.triIter());
    GxTriCorners tri;
    while (it->next(tri)) {
        const GxVec3f e = (tri.vertex[1] - tri.vertex[0]).cross(tri.vertex[2] - tri.vertex[0]);
        if (e.length() < 1e-5f) continue;  // zero-area, or a sliver the weld collapses
        std::vector<long> key;
        for (int c = 0; c < 3; ++c) {
            const GxVec3f p = m.transformPoint(tri.vertex[c]);
            // Coordinates are rounded to thousandths, so small float differences between input and
            // output vanish. For example, 1.2344 becomes 1234.
            for (int k = 0; k < 3; ++k) key.push_back(std::lround(p[k] * 1000.0f));
        }
        // Rotate so the smallest corner comes first (keeps orientation).
        std::vector<long> best = key;
        // Only cyclic rotations are tried (ABC, BCA, CAB), never a swap, so a triangle with
        // flipped winding produces a different key.
        for (int r = 1; r < 3; ++r) {
            std::vector<long> rot(key.begin() + 3 * r, key.end());
            rot.insert(rot.end(), key.begin(), key.begin() + 3 * r);
            best = std::min(best, rot);
        }
        keys.push_back(best);
    }
    // Sorting makes the result independent of triangle and strip order, so equal vectors mean the
    // same set of triangles.
    std::sort(keys.begin(), keys.end());
    return keys;
}

class DecimationSimplifierTest : public ::testing::Test {
protected:
    void SetUp() override { GxSimpLib::init(); }
    // The error state is cleared so that one test's last error cannot show up in the next test's
    // GxErrorState::last().
    void TearDown() override {
        GxErrorState::clear();
        GxSimpLib::fini();
    }
    // Expects apply to succeed and prints the last error if it does not. A null pointer is
    // returned when apply produced no node.
    GxAutoPtr<GxNode> run(GxDecimationSimplifier& s, const GxNode& in) {
        GxNode* out = nullptr;
        EXPECT_TRUE(s.apply(in, out)) << GxErrorState::last().toString();
        return GxAutoPtr<GxNode>::adopt(out);
    }
};

TEST_F(DecimationSimplifierTest, NodeWithoutShapesGivesNoResult) {
    GxAutoPtr<GxGroup> empty(new GxGroup);
    GxDecimationSimplifier s;
    // out is preset to a non-null address, so the check below shows that apply actively writes
    // nullptr.
    GxNode* out = reinterpret_cast<GxNode*>(&s);
    EXPECT_TRUE(s.apply(*empty, out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(DecimationSimplifierTest, ProgressiveCallsReuseTheLoadedMesh) {
    auto sphere = makeSphere<CountingStrips>(1.0f, 16, 32);
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->addChild(sphere.get());
    const int input = trianglesIn(*root);

    GxDecimationSimplifier s;
    ASSERT_TRUE(s.setComplexityTarget(0.5f));
    GxAutoPtr<GxNode> half = run(s, *root);
    ASSERT_TRUE(half);
    EXPECT_EQ(sphere->loads, 1);
    ASSERT_TRUE(s.setComplexityTarget(0.25f));
    GxAutoPtr<GxNode> quarter = run(s, *root);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(sphere->loads, 1) << "a lower target continues on the loaded mesh";
    EXPECT_LT(trianglesIn(*quarter), trianglesIn(*half));
    // This allows a slack of 8 over a quarter of the input. With 1024 input triangles, at most 264
    // may remain.
    EXPECT_LE(trianglesIn(*quarter), input / 4 + 8);

    ASSERT_TRUE(s.setComplexityTarget(0.5f));
    GxAutoPtr<GxNode> again = run(s, *root);
    EXPECT_EQ(sphere->loads, 2) << "a higher target reloads";
    // The tolerance is input / 50 + 2, which is 20 + 2 = 22 triangles for 1024 input triangles.
    EXPECT_NEAR(trianglesIn(*again), trianglesIn(*half), input / 50 + 2);

    ASSERT_TRUE(s.setPlanarityWeight(0.3f));  // a changed setting reloads too
    ASSERT_TRUE(s.setComplexityTarget(0.25f));
    run(s, *root);
    EXPECT_EQ(sphere->loads, 3);
}

// Vetoes the run by setting doDecimate to 0 while still returning 1; apply then succeeds with no
// result.
unsigned stopDecimation(void* data, GxDecimationSimplifier&, unsigned& doDecimate) {
    ++*static_cast<int*>(data);
    doDecimate = 0;
    return 1;
}
// Only counts the call and leaves doDecimate as it is.
unsigned countCall(void* data, GxDecimationSimplifier&, unsigned&) {
    ++*static_cast<int*>(data);
    return 1;
}

TEST_F(DecimationSimplifierTest, PreDecimationCallbacksCanVetoTheRun) {
    auto sphere = makeSphere(1.0f, 8, 16);
    GxDecimationSimplifier s;
    int stops = 0, later = 0;
    // A null callback is rejected, and the failed precondition appears as the error message.
    EXPECT_FALSE(s.appendPreDecimationCB(nullptr, nullptr));
    EXPECT_EQ(GxErrorState::last().message, "cb != NULL");
    ASSERT_TRUE(s.appendPreDecimationCB(&stopDecimation, &stops));
    ASSERT_TRUE(s.appendPreDecimationCB(&countCall, &later));

    GxNode* out = nullptr;
    ASSERT_TRUE(s.apply(*sphere, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(later, 0) << "callbacks after a veto are not called";

    GxDecimationSimplifier::PreDecimationCB cb = nullptr;
    void* data = nullptr;
    // stopDecimation sits at index 0 and countCall at index 1. After removal at index 0, countCall
    // is the only callback left, so the next run decimates.
    ASSERT_TRUE(s.getPreDecimationCB(1, cb, data));
    EXPECT_EQ(cb, &countCall);
    EXPECT_FALSE(s.getPreDecimationCB(2, cb, data));
    // With two callbacks, index 2 is out of range.
    EXPECT_EQ(GxErrorState::last().message, "(index>=0) && (index<_preDecimationCBList.length())");
    ASSERT_TRUE(s.removePreDecimationCB(0));
    GxAutoPtr<GxNode> result = run(s, *sphere);
    EXPECT_TRUE(result);
    EXPECT_EQ(later, 1);
}

TEST_F(DecimationSimplifierTest, ShapesComeBackInTheirOwnFramesWithTheirAttributes) {
    // root [T1] -> a [rotation, material] -> sphere ; root -> b [mirror] -> quad ; root -> lines
    GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup), b(new GxGroup);
    auto sphere = makeSphere(2.0f, 6, 12);
    auto quad = makeQuad(0, 0, 3, 1);
    GxAutoPtr<GxPolylineSet> lines(new GxPolylineSet);
    const float lv[6] = {0, 0, 0, 1, 1, 1};
    lines->addPrimitive(GxStrideIter(lv, 2), {}, {}, {});
    auto material = makeMaterial(1, 0, 0);
    root->appendAttribute(makeTranslation(10, 0, 0).get());
    a->appendAttribute(
        GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::rotation(GxVec3f(0, 0, 1), 0.5f))).get());
    a->appendAttribute(material.get());
    // Scaling x by -1 mirrors the path and flips handedness, so winding must be restored when the
    // quad is mapped back into its own frame.
    b->appendAttribute(GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::scaling(-1, 1, 1))).get());
    a->addChild(sphere.get());
    b->addChild(quad.get());
    root->addChild(a.get());
    root->addChild(b.get());
    root->addChild(lines.get());

    GxDecimationSimplifier s;
    ASSERT_TRUE(s.setComplexityTarget(1.0f));
    GxAutoPtr<GxNode> out = run(s, *root);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->numChildren(), 3);
    // The output keeps the lines node itself, compared by pointer, not a copy.
    EXPECT_EQ(out->child(2), lines.get()) << "a shape without triangles is shared unchanged";

    // The output children are the shapes themselves, not copies of groups a and b. Each shape
    // carries the attributes of its path instead.
    const GxShape* sphereOut = static_cast<const GxShape*>(out->child(0));
    const GxShape* quadOut = static_cast<const GxShape*>(out->child(1));
    EXPECT_EQ(triangleKeys(*sphereOut), triangleKeys(*sphere))
        << "same triangles in the sphere's own frame";
    EXPECT_EQ(triangleKeys(*quadOut), triangleKeys(*quad))
        << "mirrored path: same triangles and winding";
    // Every attribute along the path, root first.
    ASSERT_EQ(sphereOut->numAttributes(), 3);
    // The attributes are the root's translation, then a's rotation, then a's material.
    EXPECT_EQ(sphereOut->attribute(0), root->attribute(0));
    EXPECT_EQ(sphereOut->attribute(1), a->attribute(0));
    EXPECT_EQ(sphereOut->attribute(2), material.get());
    GxPtrVec<const GxType> types;
    ASSERT_TRUE(s.attrTypes(types));
    EXPECT_EQ(types[0], &GxXform::classTypeID());
}

TEST_F(DecimationSimplifierTest, LevelWithoutTrianglesIsAnEmptyStampedGroup) {
    auto sphere =
        makeSphere(1.0f, 8, 16);  // normals bound: the export goes through the normal pass too
    GxDecimationSimplifier s;
    // Target 0 still yields a result: an empty group carrying the stamp, unlike a node with no
    // shapes, which yields none.
    ASSERT_TRUE(s.setComplexityTarget(0.0f));
    GxAutoPtr<GxNode> out = run(s, *sphere);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->isOfType(GxGroup::classTypeID()));
    EXPECT_EQ(static_cast<GxGroup&>(*out).numChildren(), 0);
    EXPECT_EQ(trianglesIn(*out), 0);
    GxString name;
    EXPECT_TRUE(out->stringProp(gxPropSimpName, name));
    // The mesh is reloaded for a higher target afterwards.
    ASSERT_TRUE(s.setComplexityTarget(0.5f));
    // Raising the target from 0 to 0.5 reloads the mesh, so triangles come back.
    GxAutoPtr<GxNode> half = run(s, *sphere);
    ASSERT_TRUE(half);
    EXPECT_GT(trianglesIn(*half), 0);
}

TEST_F(DecimationSimplifierTest, ErrorSettingsAndBorderLockReloadAndStampOnlyWhenSet) {
    auto sphere = makeSphere<CountingStrips>(1.0f, 8, 16);
    GxDecimationSimplifier s;
    ASSERT_TRUE(s.setComplexityTarget(0.5f));
    // The default target is 0.5. Settings left at their defaults (weight 0, max error -1, lock
    // off) are omitted from the parameter stamp.
    GxAutoPtr<GxNode> plain = run(s, *sphere);
    GxString params;
    ASSERT_TRUE(plain->stringProp(gxPropSimpParams, params));
    EXPECT_EQ(params.find("quadric"), std::string::npos);
    EXPECT_EQ(params.find("max error"), std::string::npos);
    EXPECT_EQ(params.find("border lock"), std::string::npos);
    EXPECT_EQ(s.quadricWeight(), 0.0f);
    EXPECT_EQ(s.maxError(), -1.0f);
    EXPECT_EQ(s.borderLock(), 0u);

    // Setting a value that is already in place keeps the loaded mesh; a change reloads.
    ASSERT_TRUE(s.setQuadricWeight(0.0f));
    // A negative max error is accepted, and the load count staying at 1 shows it is taken as the
    // value already in place.
    ASSERT_TRUE(s.setMaxError(-5.0f));
    ASSERT_TRUE(s.setBorderLock(0));
    run(s, *sphere);
    EXPECT_EQ(sphere->loads, 1);
    ASSERT_TRUE(s.setQuadricWeight(2.5f));
    ASSERT_TRUE(s.setMaxError(0.125f));
    // Any nonzero border lock reads back as 1.
    ASSERT_TRUE(s.setBorderLock(7));
    EXPECT_EQ(s.quadricWeight(), 2.5f);
    EXPECT_EQ(s.maxError(), 0.125f);
    EXPECT_EQ(s.borderLock(), 1u);
    GxAutoPtr<GxNode> out = run(s, *sphere);
    EXPECT_EQ(sphere->loads, 2);
    ASSERT_TRUE(out->stringProp(gxPropSimpParams, params));
    EXPECT_NE(params.find(":quadric weight=2.500000"), std::string::npos) << params;
    EXPECT_NE(params.find(":max error=0.125"), std::string::npos) << params;
    EXPECT_NE(params.find(":border lock=t"), std::string::npos) << params;

    // Rejected values leave the previous weight of 2.5 in place.
    EXPECT_FALSE(s.setQuadricWeight(-1.0f));
    EXPECT_FALSE(s.setQuadricWeight(NAN));
    EXPECT_FALSE(s.setMaxError(NAN));
    EXPECT_EQ(s.quadricWeight(), 2.5f);
}

TEST_F(DecimationSimplifierTest, StampsTheSettingsAndReportsSingularTransforms) {
    auto sphere = makeSphere(1.0f, 8, 16);
    GxDecimationSimplifier s;
    GxAutoPtr<GxNode> out = run(s, *sphere);
    ASSERT_TRUE(out);
    GxString name, params;
    ASSERT_TRUE(out->stringProp(gxPropSimpName, name));
    ASSERT_TRUE(out->stringProp(gxPropSimpParams, params));
    EXPECT_EQ(name, "GxDecimationSimplifier");
    // Keys appear in alphabetical order, joined by colons, with floats at six decimals as
    // std::to_string prints them and booleans as t or f. The weights are read from the getters
    // because the test does not fix their defaults.
    EXPECT_EQ(
        params,
        "border pinch=t:complexity target=0.500000:crease angle=40.000000:edge length weight=" +
            std::to_string(s.edgeLengthWeight()) +
            ":feature edge weight=" + std::to_string(s.featureEdgeWeight()) +
            ":LOD selection ratio=1.000000:max straight angle=110.000000:min triangle "
            "angle=0.010000:planarity "
            "weight=" +
            std::to_string(s.planarityWeight()) + ":self-intersect check=f");

    // Targets outside [0, 1] and NaN are rejected.
    for (float bad : {-0.1f, 1.5f, NAN}) EXPECT_FALSE(s.setComplexityTarget(bad)) << bad;
    EXPECT_FALSE(s.setTriStripperAlgorithm(-1));
    EXPECT_EQ(GxErrorState::last().message, "algorithm >= 0");

    GxAutoPtr<GxGroup> flat(new GxGroup);
    // A zero z scale makes the transform singular, so shapes cannot be mapped back into their own
    // frames. apply fails with code 5 and leaves the output null.
    flat->appendAttribute(GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::scaling(1, 1, 0))).get());
    flat->addChild(makeSphere(1.0f, 8, 16).get());
    GxNode* none = nullptr;
    EXPECT_FALSE(s.apply(*flat, none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(GxErrorState::last().message, "!bSingular");
    EXPECT_EQ(GxErrorState::last().code, 5u);
}

}  // namespace

namespace {

// Counts the allocations of one clean run, then makes allocations fail from the n-th onward for
// every n. Each time, the run must either succeed or fail with code 20 and a null result, the same
// simplifier must succeed afterwards, and memory must return to the baseline.
void sweepAllocationFailures(GxAutoPtr<GxTriStripSet> sphere) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->appendAttribute(makeTranslation(1, 2, 3).get());
    root->addChild(sphere.get());
    long allocations = 0;
    std::size_t before = 0;
    {
        GxDecimationSimplifier s;  // a first run warms up class-wide scratch space
        GxNode* out = nullptr;
        ASSERT_TRUE(s.apply(*root, out));
        GxAutoPtr<GxNode>::adopt(out);
    }
    // The baseline is taken after the warm-up, so class-wide scratch space kept from the first run
    // is not counted as a leak.
    before = GxPlatform::memoryInUse();
    {
        GxDecimationSimplifier s;
        const long start = GxPlatform::allocationCount();
        GxNode* out = nullptr;
        ASSERT_TRUE(s.apply(*root, out));
        allocations = GxPlatform::allocationCount() - start;
        GxAutoPtr<GxNode>::adopt(out);
    }
    // This ensures the sweep actually covers a meaningful number of failure points.
    ASSERT_GT(allocations, 10);
    for (long n = 1; n <= allocations; ++n) {
        std::string failure;
        {
            GxDecimationSimplifier s;
            GxErrorState::clear();
            GxPlatform::failAllocationAfter(n);
            GxNode* out = nullptr;
            const unsigned ok = s.apply(*root, out);
            // Failures are disarmed at once, so the cleanup and the retry below allocate normally.
            GxPlatform::failAllocationAfter(0);
            GxAutoPtr<GxNode> result = GxAutoPtr<GxNode>::adopt(out);
            failure = GxErrorState::last().toString();
            if (!ok) {
                EXPECT_EQ(out, nullptr) << "allocation " << n;
                EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n << ": " << failure;
            }
            // Whatever happened, the simplifier can go on.
            ASSERT_TRUE(s.setComplexityTarget(0.4f));
            GxNode* again = nullptr;
            // The retry must succeed whatever state the failed run left behind.
            EXPECT_TRUE(s.apply(*root, again)) << "allocation " << n;
            GxAutoPtr<GxNode>::adopt(again);
        }
        // Memory is checked after the scope closes, once the simplifier and the result have been
        // destroyed.
        EXPECT_EQ(GxPlatform::memoryInUse(), before) << "allocation " << n << ": " << failure;
    }
    EXPECT_EQ(GxPlatform::memoryInUse(), before);
}

TEST_F(DecimationSimplifierTest, EveryAllocationFailureFailsCleanly) {
    // A small sphere, and one whose poles hold 64 triangles each (fans large enough for the
    // decimator to keep their cosines between gatherings).
    for (int segments : {8, 64}) {
        SCOPED_TRACE(segments);
        // 4 bands of 8 segments give 4 * 16 = 64 triangles; 2 bands of 64 segments give 2 * 128 =
        // 256, all of them in the two pole bands.
        sweepAllocationFailures(segments == 8 ? makeSphere(1.0f, 4, 8) : makeSphere(1.0f, 2, 64));
    }
}

}  // namespace
