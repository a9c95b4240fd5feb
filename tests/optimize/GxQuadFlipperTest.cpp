// The quad flipper: flip decisions on small quadrangles, the clean-up passes, and shapes
// in a graph.
#include <cmath>

#include "optimize/GxOptimizeTestGraph.h"
#include "optimize/GxQuadFlipper.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxTriStripSet.h"

namespace {

using gxtest::makeSet;
using gxtest::triangleKeys;
using gxtest::vertexListsConsistent;
using Keys = std::vector<std::array<int, 3>>;

// A shape that is not a vertex shape (its triangles come from elsewhere).
class BareShape : public GxTypeDef<BareShape, GxShape> {
public:
    // Derives straight from GxShape, so it has no vertex data; the graph test checks that the
    // flipper leaves it where it is.
    static constexpr const char* kTypeName = "BareShape";
    static constexpr const char* kTypeGUID = "{3C6B1F0E-9A51-4E44-8F1B-2B7E5B0F0A02}";
    static constexpr bool kHasFactory = false;
    BareShape() = default;
};

class QuadFlipperTest : public gxtest::SimpLibTest {
protected:
    // Runs the given passes on `set`, expecting success.
    GxQuadFlipper::Stats run(GxMappedTriSet& set, GxBitField<1> op, float maxPlane = 0.01f) {
        GxQuadFlipper flipper;
        flipper.setOperation(op);
        flipper.setMaxPlaneDistance(maxPlane);
        EXPECT_TRUE(flipper.apply(&set)) << GxErrorState::last().toString();
        EXPECT_TRUE(vertexListsConsistent(set));
        return flipper.stats();
    }
};

// Quadrangle q0 q1 q2 q3 split along q1-q3 into t0 = (q0, q1, q3) and t1 = (q1, q2, q3),
// with two more triangles standing up out of the plane on t0's other edges, so that t0 is
// on no boundary and only the t0-t1 quadrangle can flip. Vertex v carries the normal
// (v, 0, 1) at every corner.
GxAutoPtr<GxMappedTriSet> quadrangle(const float q[4][3]) {
    // Vertices 0-3 are the corners q0-q3; 4 and 5 are the raised points a and b, at z = 1 and 0.5
    // below the middles of edges q0-q3 and q0-q1.
    std::vector<float> xyz;
    for (int i = 0; i < 4; ++i) xyz.insert(xyz.end(), q[i], q[i] + 3);
    const float a[3] = {(q[0][0] + q[3][0]) / 2, (q[0][1] + q[3][1]) / 2 - 0.5f, 1.0f};
    const float b[3] = {(q[0][0] + q[1][0]) / 2, (q[0][1] + q[1][1]) / 2 - 0.5f, 1.0f};
    xyz.insert(xyz.end(), a, a + 3);
    xyz.insert(xyz.end(), b, b + 3);
    // Triangles (0,1,3) and (1,2,3) form the quadrangle; (0,3,4) and (1,0,5) are the raised ones
    // on t0's other two edges.
    GxAutoPtr<GxMappedTriSet> s = makeSet(xyz, {0, 1, 3, 1, 2, 3, 0, 3, 4, 1, 0, 5});
    s->setBindings(1, 0, 0);
    // One normal per index entry, with the vertex index stored in x, so after a flip each corner's
    // normal can be checked against its new vertex.
    for (int k = 0; k < s->indexList().length(); ++k)
        s->normalVecList()[k] = GxVec3f(float(s->indexList()[k]), 0.0f, 1.0f);
    return s;
}

TEST_F(QuadFlipperTest, FlipDecisionsOnSingleQuadrangles) {
    const struct {
        const char* what;
        float q[4][3];
        float maxPlane;
        bool flips;
    } cases[] = {
        // Long thin pair: the flipped pair passes all three tests, the current one fails two.
        {"thin kite", {{0, -0.1f, 0}, {1, 0, 0}, {0.5f, 0.3f, 0}, {-1, 0, 0}}, 0.01f, true},
        {"thin rhombus (parallelogram)",
         {{0, -0.1f, 0}, {1, 0, 0}, {0, 0.1f, 0}, {-1, 0, 0}},
         0.01f,
         false},
        {"rectangle", {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {0, 1, 0}}, 0.01f, false},
        {"non-convex dart", {{0, -1, 0}, {-0.5f, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, 0.01f, false},
        {"non-planar kite",
         {{0, -0.1f, 0}, {1, 0, 0}, {0.5f, 0.3f, 0.05f}, {-1, 0, 0}},
         0.01f,
         false},
        {"non-planar kite, loose limit",
         {{0, -0.1f, 0}, {1, 0, 0}, {0.5f, 0.3f, 0.05f}, {-1, 0, 0}},
         1.0f,
         true},
    };
    // Thin kite: the current diagonal q1-q3 is 2 long, the flipped q0-q2 about 0.64. Non-planar
    // kite: q2 is lifted 0.05 off the plane of the others, over the 0.01 limit but under 1.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GxAutoPtr<GxMappedTriSet> s = quadrangle(c.q);
        const Keys before = triangleKeys(*s);
        const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opQuadflip, c.maxPlane);
        EXPECT_EQ(st.flips, c.flips ? 1 : 0);
        // A flip replaces (0,1,3) and (1,2,3) with (0,1,2) and (0,2,3); the raised triangles on
        // (0,3,4) and (0,1,5) stay as they are.
        const Keys flipped = {{0, 1, 2}, {0, 1, 5}, {0, 2, 3}, {0, 3, 4}};
        EXPECT_EQ(triangleKeys(*s), c.flips ? flipped : before);
        // Corner normals follow their vertices.
        for (int k = 0; k < s->indexList().length(); ++k)
            EXPECT_EQ(s->normalVecList()[k][0], float(s->indexList()[k])) << "corner " << k;
    }
}

TEST_F(QuadFlipperTest, RejectedSettersKeepTheirValues) {
    GxQuadFlipper f;
    ASSERT_TRUE(f.setAngleThresh(10, 20));
    ASSERT_TRUE(f.setAspectThresh(2, 6));
    ASSERT_TRUE(f.setCreaseAngle(45));
    ASSERT_TRUE(f.setMaxPlaneDistance(0.2f));
    // Each of these is rejected: low above high, a negative angle, aspect low above high, crease
    // angles of 400 and -1, and a negative distance.
    EXPECT_FALSE(f.setAngleThresh(40, 30));
    EXPECT_FALSE(f.setAngleThresh(-1, 30));
    EXPECT_FALSE(f.setAspectThresh(9, 3));
    EXPECT_FALSE(f.setCreaseAngle(400));
    EXPECT_FALSE(f.setCreaseAngle(-1));
    EXPECT_FALSE(f.setMaxPlaneDistance(-0.5f));
    float lo = 0, hi = 0;
    f.getAngleThresh(lo, hi);
    // Angles are read back within a tolerance; aspect, crease angle and distance must come back
    // exactly.
    EXPECT_NEAR(lo, 10, 1e-4);
    EXPECT_NEAR(hi, 20, 1e-4);
    f.getAspectThresh(lo, hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 6);
    EXPECT_EQ(f.creaseAngle(), 45);
    EXPECT_EQ(f.maxPlaneDistance(), 0.2f);
}

// A grid of (n x n) unit squares, each split along its (0,0)-(1,1) diagonal.
GxAutoPtr<GxMappedTriSet> grid(int n, std::vector<int> skip = {}) {
    // Vertices are stored row by row, so vertex (x, y) has index y * (n + 1) + x.
    std::vector<float> xyz;
    std::vector<int> idx;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) xyz.insert(xyz.end(), {float(x), float(y), 0.0f});
    // t counts every triangle the grid would have, two per square in square order, so the numbers
    // in `skip` name triangles of the full grid; for n = 3, skip {8} drops the first triangle of
    // square 4, which is the middle square, (5, 6, 10).
    int t = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int v = y * (n + 1) + x;
            // Both triangles run counterclockwise seen from +z, so facingDown counts 0 on an
            // untouched grid.
            const int tris[2][3] = {{v, v + 1, v + n + 2}, {v, v + n + 2, v + n + 1}};
            for (const auto& tri : tris)
                if (std::find(skip.begin(), skip.end(), t++) == skip.end())
                    idx.insert(idx.end(), tri, tri + 3);
        }
    return makeSet(xyz, idx);
}

// Lists are rebuilt first so findNeighbors sees the current indices; each edge of each valid
// triangle that has no neighbour across it is counted once.
int boundaryEdges(GxMappedTriSet& s) {
    s.buildVertPrims();
    GxVec<int> n;
    int count = 0;
    const GxVec<int>& idx = s.indexList();
    for (int t = 0; 3 * t < idx.length(); ++t)
        for (int k = 0; k < 3 && idx[3 * t] >= 0; ++k) {
            s.findNeighbors(t, idx[3 * t + k], idx[3 * t + (k + 1) % 3], n);
            count += n.isEmpty();
        }
    return count;
}

// Counts valid triangles whose edge cross product has a negative z, i.e. clockwise seen from +z.
int facingDown(const GxMappedTriSet& s) {
    const GxVec<int>& idx = s.indexList();
    const GxVec<GxVec3f>& p = s.vertexList();
    int count = 0;
    for (int t = 0; 3 * t < idx.length(); ++t)
        if (idx[3 * t] >= 0)
            count +=
                (p[idx[3 * t + 1]] - p[idx[3 * t]]).cross(p[idx[3 * t + 2]] - p[idx[3 * t]])[2] < 0;
    return count;
}

TEST_F(QuadFlipperTest, OrientationFollowsTheMajorityOfEachPiece) {
    GxAutoPtr<GxMappedTriSet> s = grid(2);
    // Swapping the last two corners turns triangles 1 and 6 of the eight over; the other six
    // outvote them.
    for (int t : {1, 6}) std::swap(s->indexList()[3 * t + 1], s->indexList()[3 * t + 2]);
    const Keys before = triangleKeys(*s);
    const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opFixTriOrientation);
    EXPECT_EQ(st.reversed, 2);
    EXPECT_EQ(facingDown(*s), 0);
    // Only the winding changes: the same vertex triples remain.
    EXPECT_EQ(triangleKeys(*s), before);
}

TEST_F(QuadFlipperTest, DuplicateTrianglesGoInEitherWinding) {
    GxAutoPtr<GxMappedTriSet> s =
        makeSet({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3, 2, 0, 1, 0, 3, 2});
    const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opRemoveDuplicateTris);
    EXPECT_EQ(st.duplicates, 2);
    EXPECT_EQ(triangleKeys(*s), (Keys{{0, 1, 2}, {0, 2, 3}}));
}

TEST_F(QuadFlipperTest, ShortEdgesCollapseAndTheirTrianglesGo) {
    // Vertex 4 sits 1e-7 from vertex 1 (under the default tolerance of 1e-6).
    GxAutoPtr<GxMappedTriSet> s =
        makeSet({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1e-7f, 0, 2, 0, 0},
                {0, 1, 2, 0, 2, 3, 1, 4, 2, 4, 5, 2});
    const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opRemoveDegenerateTris);
    EXPECT_EQ(st.degenerates, 1);
    // Collapsing 4 onto 1 leaves (1,4,2) with two equal corners, so it is removed, and (4,5,2)
    // becomes (1,5,2).
    EXPECT_EQ(triangleKeys(*s), (Keys{{0, 1, 2}, {0, 2, 3}, {1, 2, 5}}));
}

TEST_F(QuadFlipperTest, SmallFinOnANonManifoldEdgeGoesButStrayPiecesStay) {
    // Fins standing on the interior edge 0-4 (one, or a crowd of them that the edge's other
    // triangles are looked up once for), and a lone triangle far away.
    for (int fins : {1, 30}) {
        SCOPED_TRACE(testing::Message() << fins << " fins");
        GxAutoPtr<GxMappedTriSet> s = grid(2);
        s->vertexList().append(GxVec3f(5, 5, 0));  // 9
        s->vertexList().append(GxVec3f(6, 5, 0));  // 10
        s->vertexList().append(GxVec3f(5, 6, 0));  // 11
        for (int i : {9, 10, 11}) s->indexList().append(i);
        for (int f = 0; f < fins; ++f) {
            s->vertexList().append(GxVec3f(0.5f, 0.5f, 1.0f + 0.1f * float(f)));
            // Each fin is (0, 4, a new vertex above the grid), standing on the grid's interior
            // diagonal 0-4 and making that edge non-manifold.
            for (int i : {0, 4, s->vertexList().length() - 1}) s->indexList().append(i);
        }
        // The untouched 2 x 2 grid's keys, which every fin run must return to.
        const Keys grid8 = triangleKeys(*grid(2));
        const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opRemoveManifoldSegments);
        // Every fin goes, while the lone triangle 9-10-11, which is a piece of its own, stays.
        EXPECT_EQ(st.segmentTris, fins);
        Keys expected = grid8;
        expected.push_back({9, 10, 11});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(triangleKeys(*s), expected);
    }
}

TEST_F(QuadFlipperTest, TJunctionIsSplitSoBothSidesShareTheVertex) {
    // Left: the unit square in two triangles; right: two half-height squares whose
    // shared corner (1, 0.5) lies on the left square's right edge.
    GxAutoPtr<GxMappedTriSet> s =
        makeSet({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0.5f, 0, 2, 0, 0, 2, 0.5f, 0, 2, 1, 0},
                {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 4, 4, 6, 7, 4, 7, 2});
    // Left square: 0-1, 1-2, 2-3 and 3-0 are open, since the right side uses 1-4 and 4-2 rather
    // than 1-2; right side: 1-5, 5-6, 6-7, 7-2, 1-4 and 4-2 are open, which makes 10.
    ASSERT_EQ(boundaryEdges(*s), 10);
    const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opRemoveTEdges);
    EXPECT_EQ(st.tEdgeSplits, 1);
    EXPECT_EQ(s->numValidAtoms(), 7);
    // Splitting (0,1,2) at vertex 4 gives 7 triangles and matches 1-4 and 4-2, so three open edges
    // go: 10 - 3 = 7.
    EXPECT_EQ(boundaryEdges(*s), 7);
    EXPECT_EQ(facingDown(*s), 0);
}

TEST_F(QuadFlipperTest, SingleTriangleHoleIsClosedButALoneTriangleIsNot) {
    // A 3 x 3 grid missing one triangle of its middle square, plus a lone triangle.
    GxAutoPtr<GxMappedTriSet> s = grid(3, {8});
    s->vertexList().append(GxVec3f(5, 5, 0));
    s->vertexList().append(GxVec3f(6, 5, 0));
    s->vertexList().append(GxVec3f(5, 6, 0));
    for (int i : {16, 17, 18}) s->indexList().append(i);
    const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opRemoveSingleTriHoles);
    EXPECT_EQ(st.holesClosed, 1);
    // 17 grid triangles, plus the lone one, plus the triangle that closes the hole, gives 19.
    EXPECT_EQ(s->numValidAtoms(), 19);
    // The grid's outer rim has 12 edges and the lone triangle keeps its 3 open edges, which shows
    // it was not taken for a hole.
    EXPECT_EQ(boundaryEdges(*s), 12 + 3);
    EXPECT_EQ(facingDown(*s), 0);
}

TEST_F(QuadFlipperTest, FoldedOverVertexIsMergedAway) {
    // Interior vertex 4 of a 2 x 2 grid dragged past the edge 1-5: the triangles around it
    // turn over.
    GxAutoPtr<GxMappedTriSet> s = grid(2);
    // Vertex 1 is (1,0) and 5 is (2,1), so edge 1-5 lies on x - y = 1; the point (1.9, 0.6) has x
    // - y = 1.3, past the edge.
    s->vertexList()[4] = GxVec3f(1.9f, 0.6f, 0.0f);
    const int before = facingDown(*s);
    ASSERT_GT(before, 0);
    const GxQuadFlipper::Stats st = run(*s, GxQuadFlipper::opRemoveFoldovers);
    EXPECT_GE(st.foldovers, 1);
    EXPECT_LT(facingDown(*s), before);
}

TEST_F(QuadFlipperTest, NormalsPassGivesEveryCornerItsFaceNormalAtBoxEdges) {
    GxAutoPtr<GxTriStripSet> box = gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 2, 3));
    std::unique_ptr<GxTriIter> it(box->triIter());
    GxAutoPtr<GxMappedTriSet> s(new GxMappedTriSet);
    ASSERT_TRUE(s->import(*it));
    // The strips' coincident corners are merged so that the 12 triangles share vertices before
    // normals are computed.
    ASSERT_TRUE(s->collocate(0.0f, 8));
    run(*s, GxQuadFlipper::opComputeNormals);
    ASSERT_TRUE(s->hasNormals());
    ASSERT_EQ(s->numValidAtoms(), 12);
    const GxVec<int>& idx = s->indexList();
    const GxVec<GxVec3f>& p = s->vertexList();
    for (int t = 0; 3 * t < idx.length(); ++t) {
        // Each corner's normal must equal its own triangle's unit normal, so normals are not
        // averaged across the box's right-angled edges.
        const GxVec3f face = (p[idx[3 * t + 1]] - p[idx[3 * t]])
                                 .cross(p[idx[3 * t + 2]] - p[idx[3 * t]])
                                 .normalized();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((s->normalVecList()[3 * t + k] - face).length(), 0.0f, 1e-5f);
    }
}

TEST_F(QuadFlipperTest, GraphShapesAreReplacedKeepingLookAndOtherNodesStay) {
    // A thin strip of long triangles under a transformed, coloured group, shared by two
    // groups; a polyline set beside it.
    GxAutoPtr<GxGroup> root(new GxGroup), a(new GxGroup), b(new GxGroup);
    GxAutoPtr<GxTriStripSet> strip(new GxTriStripSet);
    const float v[] = {0, 0, 0, 10, 0.2f, 0, 0, 1, 0, 10, 1.2f, 0, 0, 2, 0, 10, 2.2f, 0};
    // Six vertices make a strip of four long triangles, 10 units wide and about 2.2 high; the
    // polyline set below reuses the first two vertices.
    strip->addPrimitive(GxStrideIter(v, 6), GxStrideIter(), GxStrideIter(), GxStrideIter());
    strip->setName("panel");
    strip->appendAttribute(gxtest::makeMaterial(1, 0, 0).get());
    a->appendAttribute(gxtest::makeTranslation(1, 2, 3).get());
    a->addChild(strip.get());
    b->addChild(strip.get());
    GxAutoPtr<GxPolylineSet> lines(new GxPolylineSet);
    lines->addPrimitive(GxStrideIter(v, 2), GxStrideIter(), GxStrideIter(), GxStrideIter());
    root->addChild(a.get());
    root->addChild(b.get());
    root->addChild(lines.get());
    GxAutoPtr<BareShape> bare(new BareShape);
    root->addChild(bare.get());
    const float areaBefore = root->area();

    GxQuadFlipper flipper;
    GxNode* result = nullptr;
    ASSERT_TRUE(flipper.apply(*root, result)) << GxErrorState::last().toString();
    EXPECT_EQ(result, root.get());
    // Only the triangle strip counts as a processed shape; the polylines and BareShape are left in
    // place.
    EXPECT_EQ(flipper.stats().shapes, 1);
    GxNode* fresh = a->child(0);
    // The strip is replaced by a new node in both parents, which keeps its name and its one
    // material attribute.
    ASSERT_NE(fresh, strip.get());
    EXPECT_EQ(b->child(0), fresh);
    EXPECT_EQ(fresh->name(), "panel");
    ASSERT_EQ(fresh->numAttributes(), 1);
    EXPECT_EQ(fresh->attribute(0), strip->attribute(0));
    EXPECT_EQ(root->child(2), lines.get());
    EXPECT_EQ(root->child(3), bare.get());
    EXPECT_NEAR(root->area(), areaBefore, 1e-4f);
    // Under b the strip spans (0,0,0) to (10,2.2,0); under a it is moved by (1,2,3) to
    // (1,2,3)-(11,4.2,3); together they give (0,0,0)-(11,4.2,3).
    EXPECT_EQ(root->bBox(1), GxBox3f(0, 0, 0, 11, 4.2f, 3));
}

TEST_F(QuadFlipperTest, FailedAllocationsLeaveTheGraphWhole) {
    bool succeeded = false;
    // The n-th allocation is made to fail, with n rising until one run succeeds; each failing run
    // must report an error and leave the quad and its parent as they were.
    for (long n = 1; n < 400 && !succeeded; ++n) {
        GxAutoPtr<GxGroup> root(new GxGroup);
        root->addChild(gxtest::makeQuad(0, 0, 1, 1).get());
        GxQuadFlipper flipper;
        GxNode* result = nullptr;
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = flipper.apply(*root, result);
        // Reset straight after apply so that the checks below are not hit by injected failures.
        GxPlatform::failAllocationAfter(0);
        if (ok) {
            succeeded = true;
        } else {
            EXPECT_TRUE(GxErrorState::hasError());
            if (GxErrorState::last().className == "GxQuadFlipper") {
                // A failure reported by the flipper itself carries code 20.
                EXPECT_EQ(GxErrorState::last().code, 20u);
            }
            GxErrorState::clear();
        }
        ASSERT_EQ(root->numChildren(), 1);
        EXPECT_EQ(gxtest::worldTriangles(*root).size(), 2u);
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
