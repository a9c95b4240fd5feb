// Feature lines and feature vertices of parts with B-reps: edges from every face's loops
// with that face's normals, start points of every coedge, the second kernel's view in
// metres brought back into the part's units, and the fall-backs to the meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "feature/GxFeatureLinesExtract.h"
#include "feature/GxFeatureVertsExtract.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestBreps.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxPointSet.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxRQBrep.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/LmPartNode.h"

using namespace gxtest;

namespace {

// The B-rep box's corners in the part's units. Its extent is 4 by 6 by 8, so its twelve edges add
// up to 4 * (4 + 6 + 8) = 72, the total the second-kernel test checks.
const GxVec3d kLo(10, 20, 30), kHi(14, 26, 38);  // millimetres

// A part whose display mesh is a box a little off its B-rep, so that the two sources can be
// told apart.
GxAutoPtr<LmPartNode> makePart(GxBrep* brep, GxRQBrep* view = nullptr,
                               const char* unit = "Millimeters") {
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    // The display mesh is the unit box at the origin, which does not overlap kBrepBox. Which box
    // holds an output point therefore tells whether it came from the mesh or from the B-rep.
    part->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    if (brep) part->setBrep(brep);
    if (view) part->setRQBrep(view);
    // A null unit leaves the property off entirely, which gives the "no unit at all" row of the
    // second-kernel cases.
    if (unit) part->addProp("GX_PROP_MEASUREMENT_UNITS", new GxStringPropAtom(unit));
    return part;
}

// Each axis is checked inclusively and widened by tol on both sides. Points lying exactly on a
// face, or just off it by float rounding after a placement, still count as inside.
bool inside(const GxBox3f& box, const GxVec3f& p, float tol = 1e-4f) {
    for (int k = 0; k < 3; ++k)
        if (p[k] < box.min()[k] - tol || p[k] > box.max()[k] + tol) return false;
    return true;
}

const GxBox3f kBrepBox{GxVec3f(kLo), GxVec3f(kHi)};
const GxBox3f kMeshBox(0, 0, 0, 1, 1, 1);

class FeatureBrepTest : public SimpLibTest {
protected:
    // Runs the extractor and takes ownership of whatever it hands out, even when the run fails.
    // Tests can then check both the flag and a set that may be empty.
    template <class Extractor>
    GxAutoPtr<GxNode> extract(Extractor& s, const GxNode& in, unsigned& ok) {
        GxNode* out = nullptr;
        ok = s.apply(in, out);
        return GxAutoPtr<GxNode>::adopt(out);
    }
};

TEST_F(FeatureBrepTest, BoxEdgesComeFromEveryFaceWithThatFacesNormal) {
    auto part = makePart(makeBoxBrep(kLo, kHi).get());
    GxFeatureLinesExtract s;
    s.setUseBrep(1);
    unsigned ok = 0;
    GxAutoPtr<GxNode> out = extract(s, *part, ok);
    ASSERT_TRUE(ok) << GxErrorState::last().toString();
    auto& set = static_cast<GxPolylineSet&>(*out);
    ASSERT_EQ(set.numPrimitives(), 24) << "four coedges on each of six faces";
    ASSERT_EQ(set.normalBinding(), GxVertexShape::PerVertex);

    // Per edge (its two end points), the normals its polylines carry.
    std::map<std::pair<std::vector<float>, std::vector<float>>, std::vector<GxVec3f>> byEdge;
    for (int k = 0; k < set.numPrimitives(); ++k) {
        const int first = set.primitiveStart(k), n = set.primitiveLength(k);
        // The polyline's first and last vertex are the edge's end points. Each normal along it
        // must be perpendicular to the chord between them, which holds because box edges are
        // straight.
        GxVec3f a = set.vertexList()[first], b = set.vertexList()[first + n - 1];
        const GxVec3f along = b - a;
        for (int i = 0; i < n; ++i) {
            const GxVec3f& p = set.vertexList()[first + i];
            const GxVec3f& normal = set.normalList()[first + i];
            EXPECT_TRUE(inside(kBrepBox, p));
            EXPECT_NEAR(normal.length(), 1.0f, 1e-5f);
            EXPECT_NEAR(normal.dot(along), 0.0f, 1e-4f);
            // Outward: from the box centre towards the point.
            EXPECT_GT(normal.dot(p - kBrepBox.center()), 0.0f);
        }
        // The end points are put in lexicographic order. The same edge, reached from its two faces
        // in opposite directions, then lands on one key.
        if (std::vector<float>(a.v, a.v + 3) > std::vector<float>(b.v, b.v + 3)) std::swap(a, b);
        // Only the first vertex's normal is kept, one per polyline, so each key collects one
        // normal per face that lists the edge.
        byEdge[{{a.v, a.v + 3}, {b.v, b.v + 3}}].push_back(set.normalList()[first]);
    }
    ASSERT_EQ(byEdge.size(), 12u) << "every box edge";
    for (const auto& e : byEdge) {
        ASSERT_EQ(e.second.size(), 2u) << "once from each of its faces";
        // Two adjacent box faces meet at a right angle, so their normals dot to 0. Two entries
        // from the same face would dot to 1.
        EXPECT_NEAR(e.second[0].dot(e.second[1]), 0.0f, 1e-5f) << "the two faces' normals";
    }
}

TEST_F(FeatureBrepTest, PartsUseTheirBrepOnlyWhenAskedAndKeepTheirPlacement) {
    auto part = makePart(makeBoxBrep(kLo, kHi).get());
    // The translation by 100 in x sits on the part itself. Whichever source is used, its output
    // must be shifted by it, and the check below moves the expected box by the same amount.
    part->appendAttribute(makeTranslation(100, 0, 0).get());
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->addChild(part.get());
    const struct {
        unsigned useBrep;
        int lines;
        GxBox3f box;
    } cases[] = {
        {0, 12, kMeshBox},  // the mesh's feature edges
        {1, 24, kBrepBox},  // the B-rep's edges
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.useBrep);
        GxFeatureLinesExtract s;
        s.setUseBrep(c.useBrep);
        unsigned ok = 0;
        GxAutoPtr<GxNode> out = extract(s, *root, ok);
        ASSERT_TRUE(ok);
        auto& set = static_cast<GxPolylineSet&>(*out);
        // The mesh gives each fold edge of the box once (12). The B-rep gives each edge once per
        // adjacent face (24).
        EXPECT_EQ(set.numPrimitives(), c.lines);
        const GxBox3f placed = c.box.transform(GxMatrix4f::translation(100, 0, 0));
        for (const GxVec3f& p : set.vertexList()) ASSERT_TRUE(inside(placed, p));
    }
}

TEST_F(FeatureBrepTest, SecondKernelEdgesComeBackInThePartsUnits) {
    auto brep = makeBoxBrep(kLo, kHi);
    // The view hands the B-rep to the second kernel with a factor of 0.001, taking this part's
    // millimetres to metres. The extractor has to scale its edges back.
    GxAutoPtr<GxRQBrep> view(new GxRQBrep(brep.get(), 0.001));
    const struct {
        const char* unit;
        unsigned useRQBrep;
        bool fromView;
    } cases[] = {
        {"Millimeters", 1, true},
        {"Millimeters", 0, false},  // the view is not allowed: meshes
        {"Furlongs", 1, false},  // a unit without a factor: meshes
        {nullptr, 1, false},  // no unit at all: meshes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.unit ? c.unit : "no unit") << " " << c.useRQBrep);
        // The part has no B-rep, only the view and its mesh. A view that is refused, or that
        // cannot be scaled, leaves the mesh box as the only source.
        auto part = makePart(nullptr, view.get(), c.unit);
        GxFeatureLinesExtract lines;
        lines.setUseBrep(1);
        lines.setUseRQBrep(c.useRQBrep);
        unsigned ok = 0;
        GxAutoPtr<GxNode> out = extract(lines, *part, ok);
        ASSERT_TRUE(ok) << GxErrorState::last().toString();
        auto& set = static_cast<GxPolylineSet&>(*out);
        ASSERT_GT(set.numPrimitives(), 0);
        // Every primitive, from either source, is a two-point segment. Because of this, the length
        // sum below can read the vertices in pairs 2k and 2k+1.
        for (int k = 0; k < set.numPrimitives(); ++k) ASSERT_EQ(set.primitiveLength(k), 2);
        const GxBox3f& expected = c.fromView ? kBrepBox : kMeshBox;
        for (const GxVec3f& p : set.vertexList()) ASSERT_TRUE(inside(expected, p)) << p[0];
        if (c.fromView) {  // the segments cover all twelve edges
            float length = 0.0f;
            for (int k = 0; k < set.numPrimitives(); ++k)
                length += (set.vertexList()[2 * k + 1] - set.vertexList()[2 * k]).length();
            const GxVec3f size = kBrepBox.max() - kBrepBox.min();
            // With this box the sum is 4 * (4 + 6 + 8) = 72 mm. Edges left in metres would sum to
            // 0.072 and fall far outside the 1e-3 tolerance.
            EXPECT_NEAR(length, 4.0f * (size[0] + size[1] + size[2]), 1e-3f);
        }

        GxFeatureVertsExtract verts;
        verts.setUseRQBrep(c.useRQBrep);
        out = extract(verts, *part, ok);
        // Vertex extraction has no mesh fall-back: without a usable view it reports failure
        // instead of giving mesh corners.
        EXPECT_EQ(ok, c.fromView ? 1u : 0u);
        auto& points = static_cast<GxPointSet&>(*out);
        EXPECT_EQ(points.numPrimitives(), c.fromView ? 12 : 0) << "one point per edge";
        for (const GxVec3f& p : points.vertexList()) EXPECT_TRUE(inside(kBrepBox, p));
    }
}

TEST_F(FeatureBrepTest, FourEdgeLoopGivesItsFourCorners) {
    auto part = makePart(makeSheetBrep(1, 1).get());
    GxFeatureVertsExtract s;
    unsigned ok = 0;
    GxAutoPtr<GxNode> out = extract(s, *part, ok);
    ASSERT_TRUE(ok) << GxErrorState::last().toString();
    auto& set = static_cast<GxPointSet&>(*out);
    ASSERT_EQ(set.numPrimitives(), 4);
    // The points are sorted lexicographically, so the comparison does not depend on the order in
    // which the loop's coedges are visited.
    std::vector<std::vector<float>> got;
    for (const GxVec3f& p : set.vertexList()) got.push_back({p[0], p[1], p[2]});
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::vector<float>>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}));
}

TEST_F(FeatureBrepTest, VerticesComeOncePerCoedgeAndNeverFromMeshes) {
    auto box = makePart(makeBoxBrep(kLo, kHi).get());
    // This part has neither B-rep nor view, only its mesh and the millimetre unit.
    auto meshOnly = makePart(nullptr, nullptr);
    const struct {
        const char* what;
        const GxNode* model;
        unsigned useBrep;
        unsigned ok;
        int points;
    } cases[] = {
        {"box B-rep", box.get(), 1, 1, 24},  // each edge's start, once per coedge
        {"box, use B-rep cleared", box.get(), 0, 0, 0},
        {"mesh only", meshOnly.get(), 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GxFeatureVertsExtract s;
        s.setUseBrep(c.useBrep);
        unsigned ok = 0;
        // The error state is cleared first, so hasError below reflects only this run.
        GxErrorState::clear();
        GxAutoPtr<GxNode> out = extract(s, *c.model, ok);
        EXPECT_EQ(ok, c.ok);
        // Nothing found is a failure that says why; a success leaves no error behind.
        EXPECT_EQ(GxErrorState::hasError(), !c.ok);
        if (!c.ok) {
            EXPECT_EQ(GxErrorState::last().code, 1u);
            EXPECT_NE(GxErrorState::last().message.find("B-rep"), std::string::npos);
        }
        ASSERT_TRUE(out) << "the point set is handed out also when nothing was found";
        auto& set = static_cast<GxPointSet&>(*out);
        EXPECT_EQ(set.numPrimitives(), c.points);
        // Counts the points at each distinct position. When nothing was found this map stays empty
        // and the loop below checks nothing.
        std::map<std::vector<float>, int> perCorner;
        for (const GxVec3f& p : set.vertexList()) {
            EXPECT_TRUE(inside(kBrepBox, p));
            ++perCorner[{p[0], p[1], p[2]}];
        }
        for (const auto& corner : perCorner) {
            int extremes = 0;  // coordinates at the box's faces: 3 at a corner
            for (int k = 0; k < 3; ++k)
                extremes +=
                    corner.first[k] == kBrepBox.min()[k] || corner.first[k] == kBrepBox.max()[k];
            EXPECT_EQ(extremes, 3);
            // The point is the edge's own start, repeated for each of its two coedges. A corner's
            // count is therefore twice the number of edges that start there.
            EXPECT_EQ(corner.second % 2, 0) << "each edge has two coedges";
        }
    }
}

// Fails each allocation of one run in turn: the run either fails with code 20 and hands
// out nothing, or (the hook hit nothing that mattered) gives the whole result.
void sweepAllocations(GxFeatureExtractor& s, const GxNode& model) {
    auto run = [&](unsigned& ok) {
        GxNode* out = nullptr;
        ok = s.apply(model, out);
        return GxAutoPtr<GxNode>::adopt(out);
    };
    // A clean run is made first, both to count its allocations and to record the primitive count
    // that any later run which survives must reproduce.
    const long before = GxPlatform::allocationCount();
    unsigned ok = 0;
    int expected = 0;
    {
        GxAutoPtr<GxNode> out = run(ok);
        ASSERT_TRUE(ok) << GxErrorState::last().toString();
        expected = static_cast<GxVertexShape&>(*out).numPrimitives();
    }
    const long allocations = GxPlatform::allocationCount() - before;
    ASSERT_GT(allocations, 0);
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        GxAutoPtr<GxNode> out = run(ok);
        // The hook is reset right after apply, so the assertions and the release of out are not
        // failed by it.
        GxPlatform::failAllocationAfter(0);
        if (ok) {
            ASSERT_TRUE(out);
            EXPECT_EQ(static_cast<GxVertexShape&>(*out).numPrimitives(), expected);
            continue;
        }
        // A failed allocation hands out no set at all. This differs from the nothing-found
        // failure, where an empty set is still handed out.
        EXPECT_FALSE(out);
        EXPECT_EQ(GxErrorState::last().code, 20u) << GxErrorState::last().toString();
    }
}

TEST_F(FeatureBrepTest, EveryFailedAllocationOfTheVertexRunFailsItCleanly) {
    GxAutoPtr<GxGroup> model(new GxGroup);
    model->addChild(makePart(makeBoxBrep(kLo, kHi).get()).get());
    model->addChild(makePart(makeSheetBrep(2, 2).get()).get());
    GxFeatureVertsExtract verts;
    sweepAllocations(verts, *model);
}

TEST_F(FeatureBrepTest, EveryFailedAllocationOfTessellatingRunsFailsThemCleanly) {
    auto brep = makeBoxBrep(kLo, kHi);
    GxAutoPtr<GxRQBrep> view(new GxRQBrep(brep.get(), 0.001));
    GxAutoPtr<GxGroup> model(new GxGroup);
    model->addChild(makePart(brep.get()).get());
    // The second part has only the view and the default millimetre unit. The sweep therefore
    // passes through both the B-rep path and the scaled second-kernel path.
    model->addChild(makePart(nullptr, view.get()).get());
    GxFeatureLinesExtract lines;
    lines.setUseBrep(1);
    lines.setUseRQBrep(1);
    sweepAllocations(lines, *model);
    GxFeatureVertsExtract verts;
    verts.setUseRQBrep(1);
    sweepAllocations(verts, *model);
}

}  // namespace
