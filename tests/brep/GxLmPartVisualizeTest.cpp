// The part visualization: one part against several, the face range, the parameter-space
// layout of a shell's faces, arrows on the loops' direction, the wireframe mode and the
// errors of a B-rep it cannot draw.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brep/GxLmPartVisualize.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestBreps.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxLineStyle.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxStringPropAtom.h"

using namespace gxtest;

namespace {

// The names the visualizer gives its output shapes; the tests find each shape by looking up its
// name among a group's children.
const char* const kXYZ = "GxLmPartVisualize::XYZTrimCurves";
const char* const kUV = "GxLmPartVisualize::UVTrimCurves";
const char* const kTess = "GxLmPartVisualize::SurfaceTessellation";

// Wraps a B-rep in a fresh part node, the input that the visualizer's run takes.
GxAutoPtr<LmPartNode> makePart(GxBrep* brep) {
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    part->setBrep(brep);
    return part;
}

// Reads the node's name property and gives an empty string when the node has none, so unnamed
// children still take a slot in the list.
std::string nameOf(const GxNode& n) {
    GxString name;
    return n.stringProp(gxPropName, name) ? name : std::string();
}

// Keeps child order, so comparing with an expected list checks both which shapes are made and
// their order.
std::vector<std::string> childNames(const GxNode& group) {
    std::vector<std::string> names;
    for (int i = 0; i < group.numChildren(); ++i) names.push_back(nameOf(*group.child(i)));
    return names;
}

// The child of `group` with the given name, or null.
GxVertexShape* named(const GxNode& group, const char* name) {
    // Returns the first match in child order and casts it without checking its type.
    for (int i = 0; i < group.numChildren(); ++i)
        if (nameOf(*group.child(i)) == name) return static_cast<GxVertexShape*>(group.child(i));
    return nullptr;
}

// Copies primitive k out of the shared vertex list, from its start offset for its length in
// points.
std::vector<GxVec3f> primitive(const GxVertexShape& s, int k) {
    const int first = s.primitiveStart(k);
    return {s.vertexList().data() + first, s.vertexList().data() + first + s.primitiveLength(k)};
}

// Compares by Euclidean distance, so a tolerance of 1e-4 allows that much error in all axes
// together.
bool near(const GxVec3f& a, const GxVec3f& b, float tol = 1e-4f) { return (a - b).length() <= tol; }

class PartVisualizeTest : public SimpLibTest {};

// With one part the output root itself holds the shapes; with two parts plus a part lacking a
// B-rep, the root holds exactly two groups.
TEST_F(PartVisualizeTest, OnePartFillsTheRootAndSeveralPartsGetAGroupEach) {
    // The shapes made when no flag is changed, in output order; the lifted UV trims are not among
    // them.
    const std::vector<std::string> defaultSets = {kXYZ, "GxLmPartVisualize::UnmatchedTrimCurves",
                                                  kUV, "GxLmPartVisualize::SurfaceCtlPointMesh",
                                                  kTess};
    for (const int parts : {1, 2}) {
        SCOPED_TRACE(parts);
        GxAutoPtr<GxGroup> model(new GxGroup);
        // The translation sits on the model root, yet each output group is expected to carry it as
        // its local matrix.
        model->appendAttribute(makeTranslation(0, 0, 7).get());
        for (int i = 0; i < parts; ++i)
            model->addChild(makePart(makeBoxBrep({0, 0, 0}, {1, 1, 1}).get()).get());
        if (parts > 1)  // a part without a B-rep gets no group
            model->addChild(GxAutoPtr<LmPartNode>(new LmPartNode).get());
        GxLmPartVisualize s;
        GxAutoPtr<GxNode> out = run(s, *model);
        ASSERT_TRUE(out);
        std::vector<const GxNode*> groups;
        if (parts == 1) {
            groups.push_back(out.get());
        } else {
            ASSERT_EQ(out->numChildren(), parts) << "one group per part with a B-rep";
            for (int i = 0; i < parts; ++i) groups.push_back(out->child(i));
        }
        for (const GxNode* g : groups) {
            EXPECT_EQ(childNames(*g), defaultSets);
            EXPECT_EQ(g->localMatrix(), GxMatrix4f::translation(0, 0, 7))
                << "the part's placement goes with its drawing";
            auto* xyz = named(*g, kXYZ);
            ASSERT_TRUE(xyz);
            // A box has 6 faces with 4 coedges each, so 24 primitives.
            EXPECT_EQ(xyz->numPrimitives(), 24) << "every coedge of the box";
            EXPECT_GT(static_cast<GxTriStripSet*>(named(*g, kTess))->numTriangles(), 0);
        }
    }
}

TEST_F(PartVisualizeTest, FaceRangeLimitsTheFacesUnlessTheWholeBodyIsMeshed) {
    // A sheet of 2 x 3 unit squares: face f covers x in [f % 3, f % 3 + 1], y in [f / 3, ..].
    const struct {
        float relative;  // the fourth tessellation value
        std::vector<int> faces;
    } cases[] = {{0.0f, {2, 3}}, {1.0f, {0, 1, 2, 3, 4, 5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        GxLmPartVisualize s;
        s.setBeginFace(2);
        s.setEndFace(3);
        GxBrepTessParams params = s.getTessparams();
        params.setValue(3, c.relative);
        s.setTessParams(params);
        GxAutoPtr<GxNode> out = run(s, *makePart(makeSheetBrep(2, 3).get()));
        ASSERT_TRUE(out);
        if (c.relative != 0.0f) {
            // The run itself resets the visualizer's begin face to -1.
            EXPECT_EQ(s.beginFace(), -1) << "the range was cleared";
        }
        auto* xyz = named(*out, kXYZ);
        // Each face of the sheet is a square with four edges, so four primitives per kept face, in
        // face order.
        ASSERT_EQ(xyz->numPrimitives(), 4 * int(c.faces.size()));
        for (size_t i = 0; i < c.faces.size(); ++i) {
            const int f = c.faces[i];
            // For face 4: x in [1, 2] and y in [1, 2], at z 0.
            const GxBox3f square(float(f % 3), float(f / 3), 0, float(f % 3 + 1), float(f / 3 + 1),
                                 0);
            for (int e = 0; e < 4; ++e) {
                // The edge's own points (the arrow may reach a little outside).
                const std::vector<GxVec3f> p = primitive(*xyz, int(4 * i) + e);
                // An arrow drawn at the start repeats its tip at p[3], so the edge's own points
                // begin there; otherwise they end four points before the last.
                const bool atStart = near(p[0], p[3]);
                const GxVec3f& from = atStart ? p[3] : p[0];
                const GxVec3f& to = atStart ? p.back() : p[p.size() - 4];
                // Both ends of every edge must be a corner of the face's square.
                for (const GxVec3f& q : {from, to})
                    EXPECT_TRUE(near(q, square.min()) || near(q, square.max()) ||
                                near(q, {square.min()[0], square.max()[1], 0}) ||
                                near(q, {square.max()[0], square.min()[1], 0}))
                        << "face " << f << " edge " << e;
            }
        }
        EXPECT_GT(static_cast<GxTriStripSet*>(named(*out, kTess))->numTriangles(), 0);
    }
}

// Layout columns are the whole part of the square root of the face count: 9 faces give 3, 10 give
// 3, 3 give 1, 16 give 4.
TEST_F(PartVisualizeTest, ParameterSquaresAreLaidOutInRowsOfTheSquareRootOfTheFaceCount) {
    const struct {
        int rows, columns;  // of the sheet
        int layoutColumns;
    } cases[] = {{3, 3, 3}, {1, 10, 3}, {1, 3, 1}, {2, 8, 4}};
    for (const auto& c : cases) {
        const int faces = c.rows * c.columns;
        SCOPED_TRACE(testing::Message() << faces << " faces");
        auto brep = makeSheetBrep(c.rows, c.columns);
        GxLmPartVisualize s;
        GxAutoPtr<GxNode> out = run(s, *makePart(brep.get()));
        ASSERT_TRUE(out);
        GxBox3f box;
        ASSERT_TRUE(brep->getBBox(box));
        // Each face's square in the layout has a side equal to the B-rep box's diagonal divided by
        // the number of columns.
        const float side = box.diagonal() / float(c.layoutColumns);
        const GxVertexShape& uv = *named(*out, kUV);
        // Per face: its u axis, its v axis, then its four trims.
        ASSERT_EQ(uv.numPrimitives(), 6 * faces);
        for (int k = 0; k < faces; ++k) {
            const std::vector<GxVec3f> u = primitive(uv, 6 * k);
            const std::vector<GxVec3f> v = primitive(uv, 6 * k + 1);
            // The u axis holds three points past its two ends, while the v axis is a bare line.
            ASSERT_EQ(u.size(), 5u);
            ASSERT_EQ(v.size(), 2u);
            const int col = k % c.layoutColumns, row = k / c.layoutColumns;
            // Squares start at the box's max corner and are 1.25 sides apart, going right by
            // column and down by row; with 3 columns face 4 sits at max + (1.25 side, -1.25 side).
            const GxVec3f origin = box.max() + GxVec3f(col * 1.25f * side, -row * 1.25f * side, 0);
            EXPECT_TRUE(near(u[0], origin, 1e-3f)) << "face " << k;
            EXPECT_TRUE(near(u[1], origin + GxVec3f(side, 0, 0), 1e-3f));
            EXPECT_TRUE(near(v[1], origin + GxVec3f(0, side, 0), 1e-3f));
            // The trims of the face stay in its square.
            for (int t = 2; t < 6; ++t)
                for (const GxVec3f& p : primitive(uv, 6 * k + t)) {
                    // A margin of a tenth of a side on each side lets trims touch the square's
                    // border.
                    EXPECT_GE(p[0], origin[0] - 0.1f * side);
                    EXPECT_LE(p[0], origin[0] + 1.1f * side);
                    EXPECT_GE(p[1], origin[1] - 0.1f * side);
                    EXPECT_LE(p[1], origin[1] + 1.1f * side);
                }
        }
    }
}

TEST_F(PartVisualizeTest, ArrowsPointAlongTheLoopsDirection) {
    auto brep = makeBoxBrep({0, 0, 0}, {2, 3, 4});
    GxLmPartVisualize s;
    // Standard output is captured so the visualizer's printed tessellation messages can be
    // counted.
    testing::internal::CaptureStdout();
    GxAutoPtr<GxNode> out = run(s, *makePart(brep.get()));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out);
    const GxVertexShape& xyz = *named(*out, kXYZ);
    // One XYZ primitive per coedge, in the B-rep's coedge order.
    ASSERT_EQ(xyz.numPrimitives(), brep->numCoedges());
    int reversed = 0;
    for (int c = 0; c < brep->numCoedges(); ++c) {
        SCOPED_TRACE(c);
        const GxBrepCoedge& coedge = *brep->coedge(c);
        reversed += coedge.isXYZReversed();
        const std::vector<GxVec3f> p = primitive(xyz, c);
        ASSERT_GE(p.size(), 5u);
        // Tip, two barbs, back at the tip: at the first point when the coedge runs against
        // its edge, else at the last.
        const bool atStart = coedge.isXYZReversed();
        const GxVec3f tip = atStart ? p[0] : p.back();
        EXPECT_TRUE(near(atStart ? p[3] : p[p.size() - 4], tip));
        // The midpoint of the two barbs lies on the arrow's shaft.
        const GxVec3f barbs = (atStart ? p[1] + p[2] : p[p.size() - 3] + p[p.size() - 2]) * 0.5f;
        // The arrow points at the tip from inside the edge, 5 % of its length long.
        const GxVec3f from = atStart ? p.back() : p[0];
        const float length = (tip - from).length();
        // For an edge 2 long the barbs' midpoint lies 0.1 behind the tip.
        EXPECT_NEAR((tip - barbs).length(), 0.05f * length, 1e-4f);
        // A positive dot product means the barbs sit on the edge's side of the tip, so the arrow
        // points outward along the edge.
        EXPECT_GT((tip - barbs).dot(tip - from), 0.0f);
        // The edge's own points run along the loop: the first face's loop goes a -> b.
        const GxBrepEdge& edge = *brep->edgeOf(coedge);
        const GxVec3f start(brep->vertex(edge.startVertex())->point());
        // Whatever the coedge's sense, the polyline starts at the edge's start vertex; only the
        // arrow moves to the start when the coedge is reversed.
        EXPECT_TRUE(near(atStart ? tip : from, start));
    }
    // Each box edge is shared by two faces, so some coedges must run against their edge.
    EXPECT_GT(reversed, 0) << "shared edges are used both ways";
    // One line per trim curve: the coedges, and again for the (no) unmatched ones.
    int lines = 0;
    // The offset is advanced past each match so the search does not find it again; the count must
    // equal the number of coedges.
    for (size_t at = 0; (at = printed.find("Tessellating curve of 2 XYZ points and 2UV points.\n",
                                           at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, brep->numCoedges());
}

TEST_F(PartVisualizeTest, OpenSheetEdgesAreUnmatched) {
    auto brep = makeSheetBrep(2, 2);  // 12 edges on the border, 4 inside
    GxLmPartVisualize s;
    // Turns on the lifted UV trims, a shape not made by default.
    s.setLiftedUVTrimFlag(1);
    GxAutoPtr<GxNode> out = run(s, *makePart(brep.get()));
    ASSERT_TRUE(out);
    const GxVertexShape& unmatched = *named(*out, "GxLmPartVisualize::UnmatchedTrimCurves");
    // The 2 x 2 sheet yields 8 unmatched trim primitives.
    EXPECT_EQ(unmatched.numPrimitives(), 8);
    const GxVertexShape& lifted = *named(*out, "GxLmPartVisualize::LiftedUVTrimCurves");
    ASSERT_EQ(lifted.numPrimitives(), brep->numCoedges());
    for (int k = 0; k < lifted.numPrimitives(); ++k) {
        // Each lifted trim has 29 points: 26 samples plus three for the arrow.
        EXPECT_EQ(lifted.primitiveLength(k), 26 + 3) << "26 samples and an end arrow";
        // Lifted trims lie flat at z 0.
        for (const GxVec3f& p : primitive(lifted, k)) EXPECT_NEAR(p[2], 0.0f, 1e-5f);
    }
    const GxNode& liftedNode = lifted;
    // The lifted shape carries two attributes; the second is its line style, 2 wide and dashed.
    ASSERT_EQ(liftedNode.numAttributes(), 2);
    auto* style = static_cast<GxLineStyle*>(liftedNode.attribute(1));
    EXPECT_EQ(style->width(), 2.0f);
    EXPECT_EQ(style->lineType(), GxLineStyle::Dashed);
}

TEST_F(PartVisualizeTest, WireframeModeDrawsEachEdgeOnce) {
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    // The part's own translation of 5 along x must reach the wireframe output.
    part->appendAttribute(makeTranslation(5, 0, 0).get());
    part->setWFRep(makeBoxBrep({0, 0, 0}, {1, 1, 1}).get());
    GxAutoPtr<GxGroup> model(new GxGroup);
    model->addChild(part.get());
    // The wireframe is drawn only when XYZ trims are on; with them off the output has no children.
    for (const unsigned xyzTrim : {1u, 0u}) {
        SCOPED_TRACE(xyzTrim);
        GxLmPartVisualize s;
        s.setWFRepZadFlag(1);
        s.setXYZTrimFlag(xyzTrim);
        GxAutoPtr<GxNode> out = run(s, *model);
        ASSERT_TRUE(out);
        if (!xyzTrim) {
            EXPECT_EQ(out->numChildren(), 0) << "nothing to draw the edges into";
            continue;
        }
        ASSERT_EQ(out->numChildren(), 1);
        auto& set = static_cast<GxPolylineSet&>(*out->child(0));
        // A box has 12 edges, so each shared edge is drawn once, not once per coedge as in the 24
        // trims.
        EXPECT_EQ(set.numPrimitives(), 12);
        const GxBox3f placed = set.bBox(1);
        // The unit box moved by 5 along x spans [5, 6] x [0, 1] x [0, 1].
        EXPECT_TRUE(near(placed.min(), {5, 0, 0}) && near(placed.max(), {6, 1, 1}));
        auto* material = static_cast<GxMaterial*>(set.attribute(0));
        // The wireframe's material has diffuse color (1, 1, 0) with alpha 1.
        EXPECT_EQ(material->diffuse(), GxVec4f(1, 1, 0, 1));
    }
}

// An edge curve that is not a NURBS.
class SegmentCurve : public GxTypeDef<SegmentCurve, GxBrepXYZCurve> {
public:
    static constexpr const char* kTypeName = "SegmentCurve";
    static constexpr const char* kTypeGUID = "{5A0C4A29-1E59-4F62-9D13-2C8E63F0B001}";
    // The type has no factory, so it is made here only by direct construction.
    static constexpr bool kHasFactory = false;
    // The parameter runs over [0, 1], which the evaluations map to the segment from the origin to
    // (1, 0, 0).
    void domain(double& t0, double& t1) const override {
        t0 = 0;
        t1 = 1;
    }
    void evaluate(double t, GxVec3d& p) const override { p = GxVec3d(t, 0, 0); }
    void evaluate(double t, GxVec3d& p, GxVec3d& d) const override {
        p = GxVec3d(t, 0, 0);
        d = GxVec3d(1, 0, 0);
    }
};

TEST_F(PartVisualizeTest, CurveThatIsNoNurbsFailsTheRunAndHandsOutNothing) {
    auto brep = makeSheetBrep(1, 1);
    GxAutoPtr<GxBrep> bad(new GxBrep);
    int index = -1, v0 = -1, v1 = -1, curve = -1, edge = -1;
    // The two vertices sit at the segment curve's ends, t = 0 and t = 1.
    ASSERT_TRUE(bad->addVertex({0, 0, 0}, v0) && bad->addVertex({1, 0, 0}, v1));
    GxAutoPtr<SegmentCurve> segment(new SegmentCurve);
    ASSERT_TRUE(bad->addXYZCurve(segment.get(), curve));
    // The surface is borrowed from a one-face sheet so the bad B-rep has a valid face; only its
    // edge curve is unusual.
    ASSERT_TRUE(bad->addSurface(brep->surface(0), index));
    ASSERT_TRUE(bad->addEdge(curve, v0, v1, false, edge));
    ASSERT_TRUE(bad->addRegion(index) && bad->addShell(false, index) &&
                bad->addFace(0, false, index) && bad->addLoop(true, index) &&
                bad->addCoedge(edge, false, -1, index));
    GxLmPartVisualize s;
    GxNode* out = nullptr;
    // The run fails, hands back no node, and records error code 1 with the failed condition's text
    // as the message.
    EXPECT_FALSE(s.apply(*makePart(bad.get()), out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GxErrorState::last().code, 1u);
    EXPECT_EQ(GxErrorState::last().message,
              "xyzCurve->isOfType(GxBrepNURBSXYZCurve::classTypeID())");
}

TEST_F(PartVisualizeTest, CopiesKeepEverySetting) {
    GxLmPartVisualize s;
    s.setBeginFace(3);
    s.setEndFace(8);
    // The second value is the chordal tolerance, read back below.
    s.setTessParams(GxBrepTessParams(0.1f, 0.2f, 0, 0, 0, 0, 0));
    s.setTessellationFlag(0);
    s.setUVTrimFlag(0);
    s.setLiftedUVTrimFlag(1);
    s.setWFRepZadFlag(1);
    GxBase* raw = nullptr;
    // The clone comes back as a raw pointer and is adopted so the copy is released at the end of
    // the test.
    ASSERT_TRUE(s._clone(raw));
    GxAutoPtr<GxBase> copy = GxAutoPtr<GxBase>::adopt(raw);
    const auto& c = static_cast<const GxLmPartVisualize&>(*copy);
    EXPECT_EQ(c.beginFace(), 3);
    EXPECT_EQ(c.endFace(), 8);
    EXPECT_EQ(c.getTessparams().chordalTolerance(), 0.2f);
    EXPECT_EQ(c.tessellationFlag(), 0u);
    EXPECT_EQ(c.uvTrimFlag(), 0u);
    EXPECT_EQ(c.liftedUVTrimFlag(), 1u);
    EXPECT_EQ(c.WFRepZadFlag(), 1u);
    // The copy keeps its type, whose parent type is the simplifier's.
    EXPECT_EQ(c.type().parent(), &GxSimplifier::classTypeID());
}

}  // namespace
