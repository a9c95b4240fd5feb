// Scene-graph semantics the simplifiers rely on: transforms along paths, boxes, attribute
// collection, shape collection through LOD nodes, iterators, copies and ownership.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/GxTestShapes.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxLib.h"
#include "toolkit/GxPath.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxStackNodeIter.h"
#include "toolkit/GxStringPropAtom.h"

using namespace gxtest;

namespace {

// A simplifier that only collects shapes, to exercise the base.
class Collector : public GxTypeDef<Collector, GxSimplifier> {
public:
    // These type constants are used through GxTypeDef. TearDown destroys this type and then its
    // base, before the library shuts down.
    static constexpr const char* kTypeName = "TestCollector";
    static constexpr const char* kTypeGUID = "{22222222-2222-3333-4444-555555555555}";
    static constexpr bool kHasFactory = true;
    // Does nothing, so only the base's shape search is tested.
    unsigned apply(const GxNode&, GxNode*&) override { return 0; }
};

class SceneGraphTest : public ::testing::Test {
protected:
    void SetUp() override { GxLib::init(); }
    void TearDown() override {
        Collector::destructType();
        GxSimplifier::destructType();
        GxLib::fini();
    }
};

// Compares each component to within 1e-4.
void expectNear(const GxVec3f& a, const GxVec3f& b) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-4f) << "component " << k;
}

TEST_F(SceneGraphTest, TransformsComposeAlongThePathRootOutermost) {
    // root --T(10,0,0)--> mid --[S(2), T(0,1,0)]--> quad
    GxAutoPtr<GxGroup> root(new GxGroup), mid(new GxGroup);
    auto quad = makeQuad(0, 0, 1, 1);
    root->appendAttribute(makeTranslation(10, 0, 0).get());
    // Two transforms on one node: the first is outermost, so p -> (p + (0,1,0)) * 2.
    mid->appendAttribute(GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::scaling(2, 2, 2))).get());
    mid->appendAttribute(makeTranslation(0, 1, 0).get());
    root->addChild(mid.get());
    mid->addChild(quad.get());

    GxPath path;
    path.append(root.get());
    path.append(mid.get());
    path.append(quad.get());
    GxMatrix4f world;
    path.accumulateTransforms(world);
    expectNear(world.transformPoint(GxVec3f(1, 1, 0)), GxVec3f(12, 4, 0));

    GxMatrix4f midOnly;
    // The range 1 to 1 takes only mid's transforms, giving (2,4,0). Out-of-range bounds are
    // clamped to the whole path, so clamped equals world.
    path.accumulateTransforms(midOnly, 1, 1);
    expectNear(midOnly.transformPoint(GxVec3f(1, 1, 0)), GxVec3f(2, 4, 0));
    GxMatrix4f clamped;
    path.accumulateTransforms(clamped, -5, 99);
    EXPECT_EQ(clamped, world);

    // Boxes: bBox(0) in the node's own frame, bBox(1) with its own transforms.
    const GxBox3f own = mid->bBox(0), placed = mid->bBox(1), rootPlaced = root->bBox(1);
    // The quad spans 0 to 1 in mid's own frame. Mid's transforms move it to 0..2 by 2..4, and root
    // then adds 10 in x.
    expectNear(own.min(), GxVec3f(0, 0, 0));
    expectNear(placed.min(), GxVec3f(0, 2, 0));
    expectNear(placed.max(), GxVec3f(2, 4, 0));
    expectNear(rootPlaced.min(), GxVec3f(10, 2, 0));
    EXPECT_FALSE(GxGroup().bBox(1).isValid()) << "an empty subtree has an empty box";
}

TEST_F(SceneGraphTest, CollectAttributesRootFirstAndHonoursQualifiers) {
    GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup), b(new GxGroup);
    auto quad = makeQuad(0, 0, 1, 1);
    auto m1 = makeMaterial(1, 0, 0), m2 = makeMaterial(0, 1, 0), m3 = makeMaterial(0, 0, 1);
    auto x = makeTranslation(1, 2, 3);
    root->appendAttribute(m1.get());
    root->addChild(a.get());
    root->addChild(b.get());
    a->appendAttribute(x.get());
    a->addChild(quad.get());
    b->addChild(quad.get());
    // Attributes are collected root first, then down the path. The qualified m3 counts only on a
    // path through b, and x is only on a's branch.
    quad->appendAttribute(m2.get());
    quad->appendAttribute(m3.get(), b.get());  // only when reached through b

    GxPath viaA, viaB;
    for (GxNode* n : {static_cast<GxNode*>(root.get()), static_cast<GxNode*>(a.get()),
                      static_cast<GxNode*>(quad.get())})
        viaA.append(n);
    for (GxNode* n : {static_cast<GxNode*>(root.get()), static_cast<GxNode*>(b.get()),
                      static_cast<GxNode*>(quad.get())})
        viaB.append(n);
    GxPtrVec<GxAttribute> list;
    ASSERT_TRUE(viaA.collectAttributes(list));
    EXPECT_EQ(std::vector<GxAttribute*>(list.begin(), list.end()),
              (std::vector<GxAttribute*>{m1.get(), x.get(), m2.get()}));
    // The list now holds exactly three entries, so each call refills it rather than appending to
    // the first result.
    ASSERT_TRUE(viaB.collectAttributes(list));
    EXPECT_EQ(std::vector<GxAttribute*>(list.begin(), list.end()),
              (std::vector<GxAttribute*>{m1.get(), m2.get(), m3.get()}));
}

// Counts its calls through data, picks child 1 and returns 1.
unsigned pickSecondLevel(GxSimplifier*, GxLOD*, void* data, int& childIndex) {
    ++*static_cast<int*>(data);
    childIndex = 1;
    return 1;
}

TEST_F(SceneGraphTest, FindShapesDescendsIntoTheSelectedLevel) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxLOD> lod(new GxLOD);
    auto fine = makeQuad(0, 0, 1, 1), medium = makeQuad(0, 0, 2, 2), coarse = makeQuad(0, 0, 3, 3);
    auto loose = makeQuad(5, 5, 6, 6);
    lod->addChild(fine.get());
    lod->addChild(medium.get());
    lod->addChild(coarse.get());
    root->addChild(lod.get());
    root->addChild(loose.get());
    EXPECT_TRUE(lod->flags() & GxNode::LODFlag);

    Collector c;
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    // By default the finest child 0 is picked. The quad outside the LOD node is found as well, and
    // its path is root, lod, shape.
    ASSERT_TRUE(c.findShapes(root.get(), shapes, paths));
    ASSERT_EQ(shapes.length(), 2);
    EXPECT_EQ(shapes[0], fine.get()) << "ratio 1.0 picks the finest level";
    EXPECT_EQ(shapes[1], loose.get());
    ASSERT_EQ(paths[0].length(), 3);
    EXPECT_EQ(paths[0][0], root.get());
    EXPECT_EQ(paths[0].tail(), fine.get());

    c.setLODSelectionRatio(0.0f);
    // shapes[0] changing shows that each search refills the output from the start.
    ASSERT_TRUE(c.findShapes(root.get(), shapes, paths));
    EXPECT_EQ(shapes[0], coarse.get()) << "ratio 0 picks the coarsest level";

    int calls = 0;
    c.setLODSelectCB(&pickSecondLevel, &calls);
    // The callback overrides the ratio and runs once, for the single LOD node.
    ASSERT_TRUE(c.findShapes(root.get(), shapes, paths));
    EXPECT_EQ(shapes[0], medium.get());
    EXPECT_EQ(calls, 1);

    EXPECT_FALSE(c.findShapes(nullptr, shapes, paths));
    EXPECT_EQ(GxErrorState::last().message, "node != NULL");
}

TEST_F(SceneGraphTest, StripTrianglesKeepTheStripOrientation) {
    // A strip of five vertices along x; every triangle must face +z.
    GxTriStripSet strip(GxVertexShape::PerVertex);
    const float v[15] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0};
    const float n[15] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // With per-vertex binding, one normal for five vertices is refused.
    ASSERT_FALSE(strip.addPrimitive(GxStrideIter(v, 5), GxStrideIter(n, 1), {}, {}))
        << "normals per vertex";
    EXPECT_EQ(strip.numPrimitives(), 0) << "a refused primitive leaves nothing behind";
    ASSERT_TRUE(strip.addPrimitive(GxStrideIter(v, 5), GxStrideIter(n, 5), {}, {}));
    // Five strip vertices give three triangles, each of area 0.5, so 1.5 in total.
    EXPECT_EQ(strip.numTriangles(), 3);
    std::unique_ptr<GxTriIter> it(strip.triIter());
    GxTriCorners tri;
    int count = 0;
    while (it->next(tri)) {
        // For the first triangle, (0,1,0) cross (1,0,0) is (0,0,-1).
        const GxVec3f faceNormal =
            (tri.vertex[1] - tri.vertex[0]).cross(tri.vertex[2] - tri.vertex[0]);
        EXPECT_LT(faceNormal[2], 0.0f + 1e-6f) << "strip wound clockwise in this fixture";
        EXPECT_EQ(tri.normal[0], GxVec3f(0, 0, 1));
        ++count;
    }
    EXPECT_EQ(count, 3);
    EXPECT_FLOAT_EQ(strip.area(), 1.5f);
    unsigned nb, tb, cb;
    it->bindings(nb, tb, cb);
    EXPECT_EQ(nb, 1u);
    EXPECT_EQ(tb + cb, 0u);
}

unsigned recordPre(GxNodeIter* iter, GxNodeIter::ActionTime, int, GxNode* node, unsigned,
                   GxRefCountedHandle<GxRefCountedBody>& data, float);
unsigned recordPost(GxNodeIter*, GxNodeIter::ActionTime, int, GxNode* node, unsigned,
                    GxRefCountedHandle<GxRefCountedBody>& data, float);

// Shared by both actions through the ref-counted handle. skipChildrenOf names the node whose
// children must not be visited.
struct Trace : GxRefCountedBody {
    std::vector<std::string> events;
    const GxNode* skipChildrenOf = nullptr;
};

unsigned recordPre(GxNodeIter* iter, GxNodeIter::ActionTime, int, GxNode* node, unsigned,
                   GxRefCountedHandle<GxRefCountedBody>& data, float) {
    auto* t = static_cast<Trace*>(data.get());
    t->events.push_back("+" + node->name());
    // The expected traces show that defaultChildValue stops the descent into this node's children,
    // while defaultVecChildValue visits all of them.
    iter->setChildValue(node == t->skipChildrenOf ? GxNodeIter::defaultChildValue
                                                  : GxNodeIter::defaultVecChildValue);
    return 1;
}
unsigned recordPost(GxNodeIter*, GxNodeIter::ActionTime, int, GxNode* node, unsigned,
                    GxRefCountedHandle<GxRefCountedBody>& data, float) {
    static_cast<Trace*>(data.get())->events.push_back("-" + node->name());
    return 1;
}

TEST_F(SceneGraphTest, NodeIteratorRunsPreAndPostActionsDepthFirst) {
    GxAutoPtr<GxGroup> r(new GxGroup), a(new GxGroup), b(new GxGroup);
    auto s = makeQuad(0, 0, 1, 1);
    r->setName("r");
    a->setName("a");
    b->setName("b");
    s->setName("s");
    r->addChild(a.get());
    r->addChild(b.get());
    a->addChild(s.get());
    // s has two parents, so a traversal reaches it once along each path.
    b->addChild(s.get());

    auto trace = GxRefCountedHandle<GxRefCountedBody>(new Trace);
    auto* t = static_cast<Trace*>(trace.get());
    GxAutoPtr<GxStackNodeIter> iter(new GxStackNodeIter);
    iter->setPreAction(&recordPre, trace);
    iter->setPostAction(&recordPost, trace);
    ASSERT_TRUE(iter->traverse(r.get(), GxNodeIter::defaultChildValue));
    EXPECT_EQ(t->events, (std::vector<std::string>{"+r", "+a", "+s", "-s", "-a", "+b", "+s", "-s",
                                                   "-b", "-r"}));

    t->events.clear();
    t->skipChildrenOf = a.get();
    ASSERT_TRUE(iter->traverse(r.get(), GxNodeIter::defaultChildValue));
    EXPECT_EQ(t->events,
              (std::vector<std::string>{"+r", "+a", "-a", "+b", "+s", "-s", "-b", "-r"}));

    // A cycle fails instead of running forever.
    b->addChild(r.get());
    // After the cycle is reported, the extra link is removed so the graph is acyclic again before
    // the auto pointers release it.
    EXPECT_FALSE(iter->traverse(r.get()));
    EXPECT_EQ(GxErrorState::last().message, "!cycle");
    b->removeChild(r.get());
}

TEST_F(SceneGraphTest, DeepCopyKeepsSharingAndOwnershipBalances) {
    // Memory in use is sampled outside the scope, so everything built inside must be freed by the
    // closing brace.
    const std::size_t before = GxPlatform::memoryInUse();
    {
        GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup);
        auto shared = makeQuad(0, 0, 1, 1);
        a->addChild(shared.get());
        root->addChild(a.get());
        root->addChild(GxAutoPtr<GxInstance>(new GxInstance(shared.get())).get());
        root->addChild(shared.get());
        root->addProp(gxPropName, new GxStringPropAtom("assembly"));
        // The three parents are a, the instance and root.
        EXPECT_EQ(shared->numParents(), 3);

        GxNode* out = nullptr;
        ASSERT_TRUE(root->deepCopy(out));
        GxAutoPtr<GxNode> copy = GxAutoPtr<GxNode>::adopt(out);
        EXPECT_EQ(copy->refCount(), 1);
        ASSERT_EQ(copy->numChildren(), 3);
        // The copy keeps the sharing: one copied quad sits under all three copied parents.
        GxNode* sharedCopy = copy->child(2);
        EXPECT_NE(sharedCopy, shared.get());
        EXPECT_EQ(copy->child(0)->child(0), sharedCopy);
        EXPECT_EQ(copy->child(1)->child(0), sharedCopy);
        EXPECT_EQ(sharedCopy->numParents(), 3);
        GxString name;
        EXPECT_TRUE(copy->stringProp(gxPropName, name));
        EXPECT_EQ(name, "assembly");

        // Replacing a node in every parent.
        auto other = makeQuad(0, 0, 2, 2);
        // The instance's child is swapped too. The copy is built from separate nodes, so it does
        // not change.
        ASSERT_TRUE(shared->replaceInParents(other.get()));
        EXPECT_EQ(shared->numParents(), 0);
        EXPECT_EQ(root->child(2), other.get());
        EXPECT_EQ(a->child(0), other.get());
        EXPECT_EQ(root->child(1)->child(0), other.get());
    }
    EXPECT_EQ(GxPlatform::memoryInUse(), before) << "every node released";
}

TEST_F(SceneGraphTest, DeepCopyFailsCleanlyAtEveryAllocation) {
    GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup);
    auto shared = makeBoxShape(GxBox3f(0, 0, 0, 1, 2, 3));
    a->addChild(shared.get());
    a->appendAttribute(makeMaterial(1, 0, 0).get());
    root->addChild(a.get());
    root->addChild(shared.get());
    root->addProp(gxPropName, new GxStringPropAtom("assembly"));

    const std::size_t before = GxPlatform::memoryInUse();
    const long start = GxPlatform::allocationCount();
    GxNode* out = nullptr;
    ASSERT_TRUE(root->deepCopy(out));
    // The adopted copy is released at the end of this statement, so memory returns to before.
    GxAutoPtr<GxNode>::adopt(out);
    const long allocations = GxPlatform::allocationCount() - start;
    ASSERT_GT(allocations, 5);
    for (long n = 1; n <= allocations; ++n) {
        GxPlatform::failAllocationAfter(n);
        out = nullptr;
        const unsigned ok = root->deepCopy(out);
        GxPlatform::failAllocationAfter(0);
        EXPECT_FALSE(ok) << "allocation " << n;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n;
        // Releases out if a copy was handed back anyway, so a failed null check does not also
        // throw off the memory comparison.
        GxAutoPtr<GxNode>::adopt(out);
        EXPECT_EQ(GxPlatform::memoryInUse(), before) << "allocation " << n;
    }
    // The original keeps its two parents, a and root.
    EXPECT_EQ(shared->numParents(), 2) << "the original is untouched";
}

TEST(MatrixTest, InverseReportsSingularMatrices) {
    const GxMatrix4f m = GxMatrix4f::rotation(GxVec3f(1, 2, 3), 0.7f) *
                         GxMatrix4f::scaling(0.01f, 2, 3) * GxMatrix4f::translation(4, 5, 6);
    GxMatrix4f inv;
    ASSERT_TRUE(m.invert(inv));
    const GxVec3f p(0.3f, -2, 7);
    expectNear(inv.transformPoint(m.transformPoint(p)), p);
    GxMatrix4f flat = GxMatrix4f::scaling(1, 1, 0);
    EXPECT_FALSE(flat.invert(inv));
    GxMatrix4f rowsAlike = GxMatrix4f::identity();
    // Row 1 becomes (2,0,0,0), a multiple of row 0 (1,0,0,0), so the matrix is singular.
    for (int c = 0; c < 3; ++c) rowsAlike(1, c) = 2 * rowsAlike(0, c);
    EXPECT_FALSE(rowsAlike.invert(inv));
}

TEST(BoxTest, CornersTransformAndEpsilon) {
    const GxBox3f b(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(b.corner(0), GxVec3f(1, 2, 3));
    // Bit 0 of the index selects max x, bit 1 max y and bit 2 max z. So 6 gives (1,5,6).
    EXPECT_EQ(b.corner(1), GxVec3f(4, 2, 3));
    EXPECT_EQ(b.corner(6), GxVec3f(1, 5, 6));
    // A quarter turn about z maps (x,y) to (-y,x). With x in 1..4 and y in 2..5, the new minimum
    // is (-5,1,3).
    const GxBox3f moved = b.transform(GxMatrix4f::rotation(GxVec3f(0, 0, 1), 1.5707963f));
    expectNear(moved.min(), GxVec3f(-5, 1, 3));
    EXPECT_FALSE(GxBox3f().isValid());
    EXPECT_FALSE(GxBox3f().transform(GxMatrix4f()).isValid());
    float eps = -1;
    ASSERT_TRUE(GxBox3f::calculateEpsilon(b, eps));
    EXPECT_GT(eps, 0.0f);
    EXPECT_LT(eps, 1e-4f);
    float farEps = 0;
    // The return value is ignored here; only the size of farEps is compared.
    GxBox3f::calculateEpsilon(GxBox3f(1e6f, 0, 0, 1e6f + 1, 1, 1), farEps);
    EXPECT_GT(farEps, eps) << "coordinates far from the origin need a larger epsilon";
}

}  // namespace
