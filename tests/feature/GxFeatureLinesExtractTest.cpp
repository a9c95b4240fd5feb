// Feature lines from meshes: folds at and around the angle threshold, a closed box, the
// walk over groups, level-of-detail nodes and parts, placements, the unit table, and
// allocation failure at every allocation of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "feature/GxFeatureLinesExtract.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxRangeLOD.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/LmPartNode.h"

using namespace gxtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One strip set holding a strip over each run of points (in strip order).
GxAutoPtr<GxTriStripSet> makeStrips(std::initializer_list<std::vector<GxVec3f>> strips) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet);
    // EXPECT rather than ASSERT, because gtest's ASSERT can only return from a void function. A
    // rejected strip is reported and the set is returned anyway.
    for (const std::vector<GxVec3f>& p : strips)
        EXPECT_TRUE(s->addPrimitive(GxStrideIter(p[0].v, int(p.size())), GxStrideIter(),
                                    GxStrideIter(), GxStrideIter()));
    return s;
}

// Two unit squares sharing the edge x = 0, z = 0 (along y): one in the plane z = 0 facing
// +z, the other bent up by `degrees` about that edge, facing (sin, 0, cos).
GxAutoPtr<GxTriStripSet> makeFold(float degrees) {
    const float c = static_cast<float>(std::cos(degrees * kPi / 180.0));
    const float s = static_cast<float>(std::sin(degrees * kPi / 180.0));
    // The second strip goes from the shared edge towards negative x, rising by s. At 0 degrees it
    // continues the first square flat onto x < 0. At 90 it stands in the plane x = 0 up to z = 1,
    // with normal (1, 0, 0).
    return makeStrips({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                       {{0, 0, 0}, {0, 1, 0}, {-c, 0, s}, {-c, 1, s}}});
}

GxPolylineSet& lines(const GxAutoPtr<GxNode>& out) {
    // Checks the exact type, not a subclass. The check uses EXPECT because the function returns a
    // reference.
    EXPECT_TRUE(out && out->isOfExactType(GxPolylineSet::classTypeID()));
    return static_cast<GxPolylineSet&>(*out);
}

// Uses the Euclidean distance between the two points, so the tolerance applies to all three
// coordinates together.
bool near(const GxVec3f& a, const GxVec3f& b, float tol = 1e-5f) { return (a - b).length() <= tol; }

class FeatureLinesTest : public SimpLibTest {
protected:
    GxAutoPtr<GxNode> extract(GxFeatureLinesExtract& s, const GxNode& in, unsigned& ok) {
        GxNode* out = nullptr;
        ok = s.apply(in, out);
        return GxAutoPtr<GxNode>::adopt(out);
    }
};

TEST_F(FeatureLinesTest, FoldsGiveOneLineWithBothFaceNormalsOnlyBeyondTheThreshold) {
    const struct {
        float fold, maxAngle;
        int lines;
    } cases[] = {
        {0, 18, 0},  // a flat quad
        {90, 18, 1},  // a right-angled fold
        {10, 18, 0},  // a gentle fold under the default threshold
        {10, 5, 1},  // ... above a lower one
        {170, 18, 1},  // folded nearly flat onto itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fold " << c.fold << " max angle " << c.maxAngle);
        GxFeatureLinesExtract s;
        // maxAngle is in the same degrees as the fold, which is also the angle between the two
        // faces' normals. A 10 degree fold gives no line at 18 and one line at 5. A 170 degree
        // fold has normals about (0.17, 0, -0.98) and (0, 0, 1), far beyond 18.
        s.setMaxAngle(c.maxAngle);
        unsigned ok = 0;
        GxAutoPtr<GxNode> out = extract(s, *makeFold(c.fold), ok);
        EXPECT_TRUE(ok);
        GxPolylineSet& set = lines(out);
        ASSERT_EQ(set.numPrimitives(), c.lines);
        if (c.lines == 0) continue;
        EXPECT_EQ(set.primitiveLength(0), 2);
        const GxVec<GxVec3f>& p = set.vertexList();
        // The line may run in either direction along the shared edge.
        EXPECT_TRUE((near(p[0], {0, 0, 0}) && near(p[1], {0, 1, 0})) ||
                    (near(p[1], {0, 0, 0}) && near(p[0], {0, 1, 0})))
            << "the line runs along the shared edge";
        const double r = c.fold * kPi / 180.0;
        const GxVec3f flat(0, 0, 1), bent(float(std::sin(r)), 0, float(std::cos(r)));
        const GxVec<GxVec3f>& n = set.normalList();
        // Normals are per vertex: two for the one line, and each end carries a different face's
        // normal.
        ASSERT_EQ(n.length(), 2);
        EXPECT_TRUE((near(n[0], flat) && near(n[1], bent)) ||
                    (near(n[0], bent) && near(n[1], flat)))
            << "one point carries each face's normal";
    }
}

TEST_F(FeatureLinesTest, AnEdgeOfManyTrianglesGivesOneLineFromItsFirstQualifyingPair) {
    // Triangles on the edge (0,0,0)-(0,1,0): `copies` alike facing -z, then one standing
    // up, facing +x. Its first pair that bends beyond the threshold is the first copy with
    // the standing one; a few copies and more than kCrowdedEdge give the same line.
    const GxVec3f flat(0, 0, -1), standing(1, 0, 0);
    const int crowd = GxFeatureLinesExtract::kCrowdedEdge + 24;
    const struct {
        int copies;
        bool standingOne;
    } cases[] = {{2, true}, {crowd, true}, {crowd, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.copies << " copies, standing one " << c.standingOne);
        GxAutoPtr<GxTriStripSet> s(new GxTriStripSet);
        // ASSERT inside this void lambda is allowed, but when it fails it returns only from the
        // lambda, not from the test.
        const auto add = [&](const GxVec3f& apex) {
            const GxVec3f p[3] = {{0, 0, 0}, {0, 1, 0}, apex};
            ASSERT_TRUE(s->addPrimitive(GxStrideIter(p[0].v, 3), GxStrideIter(), GxStrideIter(),
                                        GxStrideIter()));
        };
        // The apex lies in z = 0. The winding (0,0,0), (0,1,0), (1,0.5,0) gives the cross product
        // (0,0,1) x ... in effect (0,1,0) x (1,0.5,0) = (0,0,-1), so the triangle faces -z as flat
        // says.
        for (int k = 0; k < c.copies; ++k) add({1, 0.5f, 0});
        // The cross product (0,1,0) x (0,0.5,1) = (1,0,0), so this triangle faces +x as standing
        // says. Without it, only the many coplanar copies remain, and they must give no line.
        if (c.standingOne) add({0, 0.5f, 1});
        GxFeatureLinesExtract fl;
        unsigned ok = 0;
        GxAutoPtr<GxNode> out = extract(fl, *s, ok);
        EXPECT_TRUE(ok);
        GxPolylineSet& set = lines(out);
        ASSERT_EQ(set.numPrimitives(), c.standingOne ? 1 : 0);
        if (!c.standingOne) continue;
        const GxVec<GxVec3f>& p = set.vertexList();
        EXPECT_TRUE(near(p[0], {0, 0, 0}) && near(p[1], {0, 1, 0}));
        const GxVec<GxVec3f>& n = set.normalList();
        ASSERT_EQ(n.length(), 2);
        // Here the order is fixed: the first vertex carries the first copy's normal and the second
        // the standing one's. The fold test accepts either order, but this one does not.
        EXPECT_TRUE(near(n[0], flat) && near(n[1], standing)) << n[0][0] << " " << n[1][0];
    }
}

TEST_F(FeatureLinesTest, ClosedBoxGivesItsTwelveEdgesAndNoFaceDiagonal) {
    // The sizes 3, 4 and 6 differ on each axis, so a line's extent alone shows which axis it runs
    // along.
    const GxBox3f box(1, 2, 3, 4, 6, 9);
    GxFeatureLinesExtract s;
    unsigned ok = 0;
    GxAutoPtr<GxNode> out = extract(s, *makeBoxShape(box), ok);
    EXPECT_TRUE(ok);
    GxPolylineSet& set = lines(out);
    ASSERT_EQ(set.numPrimitives(), 12);
    const GxVec3f size = box.max() - box.min();
    std::vector<int> perAxis(3, 0);
    for (int k = 0; k < 12; ++k) {
        const GxVec3f d = set.vertexList()[2 * k + 1] - set.vertexList()[2 * k];
        int axis = -1;
        // A line counts for axis a only if its extent there equals the box's size on a and it is
        // parallel to that axis. A face diagonal fails the parallel check.
        for (int a = 0; a < 3; ++a)
            if (std::fabs(std::fabs(d[a]) - size[a]) < 1e-5f &&
                near(d, d[a] * GxVec3f(a == 0, a == 1, a == 2)))
                axis = a;
        ASSERT_GE(axis, 0) << "line " << k << " is a box edge";
        ++perAxis[axis];
    }
    EXPECT_EQ(perAxis, std::vector<int>({4, 4, 4}));
}

TEST_F(FeatureLinesTest, TriangleWithCornersOnOneLineMakesNoFeature) {
    // A flat quad and, on its edge y = 0, a triangle whose corners lie on that edge.
    auto shape = makeStrips(
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}}});
    GxFeatureLinesExtract s;
    unsigned ok = 0;
    GxAutoPtr<GxNode> out = extract(s, *shape, ok);
    EXPECT_TRUE(ok);
    // The triangle's edge vectors are parallel, so its cross product is zero and it has no face
    // normal. No fold forms along y = 0, and the quad's open boundary edges yield nothing either.
    EXPECT_EQ(lines(out).numPrimitives(), 0);
}

TEST_F(FeatureLinesTest, WalkSucceedsWhenAnyBranchHasMeshes) {
    GxFeatureLinesExtract s;
    // ok starts at 1, so the check sees that the run itself set it to 0.
    unsigned ok = 1;
    GxAutoPtr<GxGroup> empty(new GxGroup);
    GxAutoPtr<GxNode> out = extract(s, *empty, ok);
    EXPECT_FALSE(ok) << "a group without children yields nothing";
    EXPECT_EQ(lines(out).numPrimitives(), 0) << "the set is handed out anyway";

    GxAutoPtr<GxGroup> g(new GxGroup);
    g->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    // An empty child group next to the box does not turn the branch's success into a failure.
    g->addChild(GxAutoPtr<GxGroup>(new GxGroup).get());
    out = extract(s, *g, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(lines(out).numPrimitives(), 12);
}

TEST_F(FeatureLinesTest, LevelOfDetailNodesContributeTheirFinestLevelOnly) {
    for (const bool range : {true, false}) {
        SCOPED_TRACE(range ? "range LOD" : "plain LOD");
        GxAutoPtr<GxLOD> lod(range ? new GxRangeLOD : new GxLOD);
        lod->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());  // finest
        lod->addChild(makeFold(90).get());
        lod->addChild(makeBoxShape(GxBox3f(5, 5, 5, 6, 6, 6)).get());
        GxFeatureLinesExtract s;
        s.setLODSelectionRatio(0.0f);  // would pick the coarsest level through the default
        unsigned ok = 0;
        GxAutoPtr<GxNode> out = extract(s, *lod, ok);
        EXPECT_TRUE(ok);
        GxPolylineSet& set = lines(out);
        EXPECT_EQ(set.numPrimitives(), 12);
        const GxBox3f b = set.bBox(0);
        // Only the first child's unit box fits here. Lines from the fold, or from the box at 5..6,
        // would widen the bounds.
        EXPECT_TRUE(near(b.min(), {0, 0, 0}) && near(b.max(), {1, 1, 1}));
    }
}

TEST_F(FeatureLinesTest, PartWithoutBrepIsDrawnFromItsMeshes) {
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    part->addChild(makeBoxShape(GxBox3f(0, 0, 0, 2, 1, 1)).get());
    // With or without the flag, a part that has no B-rep falls back to its meshes.
    for (const unsigned useBrep : {0u, 1u}) {
        GxFeatureLinesExtract s;
        s.setUseBrep(useBrep);
        unsigned ok = 0;
        GxAutoPtr<GxNode> out = extract(s, *part, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(lines(out).numPrimitives(), 12) << "use B-rep " << useBrep;
    }
}

TEST_F(FeatureLinesTest, LinesKeepThePlacementOfTheirShapes) {
    // root [translate 10,0,0] -> part [translate 0,5,0] -> box; the fold sits at the root.
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->appendAttribute(makeTranslation(10, 0, 0).get());
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    part->appendAttribute(makeTranslation(0, 5, 0).get());
    part->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    root->addChild(part.get());
    GxFeatureLinesExtract s;
    s.setUseBrep(1);
    unsigned ok = 0;
    GxAutoPtr<GxNode> out = extract(s, *root, ok);
    EXPECT_TRUE(ok);
    GxPolylineSet& set = lines(out);
    ASSERT_EQ(set.numPrimitives(), 12);
    // Both placements must be applied. The box at 0..1 ends up at (10,5,0) to (11,6,1), which the
    // root's own reported box also covers.
    const GxBox3f expected = root->bBox(1);
    const GxBox3f b = set.bBox(0);
    EXPECT_TRUE(near(b.min(), expected.min()) && near(b.max(), expected.max()));
    // Each normal is still perpendicular to its line and of unit length.
    for (int k = 0; k < 12; ++k) {
        const GxVec3f d = set.vertexList()[2 * k + 1] - set.vertexList()[2 * k];
        for (int e = 0; e < 2; ++e) {
            const GxVec3f& n = set.normalList()[2 * k + e];
            EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
            EXPECT_NEAR(n.dot(d), 0.0f, 1e-5f);
        }
    }
}

TEST_F(FeatureLinesTest, CopiesKeepTheSettingsAndTheFinestLevelChoice) {
    GxFeatureLinesExtract s;
    s.setMaxAngle(33.0f);
    s.setUseBrep(1);
    s.setUseRQBrep(1);
    s.setLODSelectionRatio(0.25f);
    GxBase* raw = nullptr;
    // _clone hands the copy out through raw, and the copy is adopted so it is freed.
    ASSERT_TRUE(s._clone(raw));
    GxAutoPtr<GxBase> copy = GxAutoPtr<GxBase>::adopt(raw);
    auto& c = static_cast<GxFeatureLinesExtract&>(*copy);
    EXPECT_EQ(c.maxAngle(), 33.0f);
    EXPECT_EQ(c.useBrep(), 1u);
    EXPECT_EQ(c.useRQBrep(), 1u);
    // The copy reports a ratio of 1 even though 0.25 was set, so vertices come from the finest
    // level.
    EXPECT_EQ(c.LODSelectionRatio(), 1.0f);
    EXPECT_EQ(c.lodSelectCB(), &GxFeatureExtractor::LODSelectCB);
    EXPECT_EQ(c.shapeCB(), &GxSimplifier::shapeCB_default);

    GxAutoPtr<GxBase> made =
        GxAutoPtr<GxBase>::adopt(GxType::findByName("GxFeatureLinesExtract")->createInstance());
    ASSERT_TRUE(made);
    auto& d = static_cast<GxFeatureLinesExtract&>(*made);
    EXPECT_EQ(d.maxAngle(), 18.0f);
    EXPECT_EQ(d.useBrep(), 0u);
    EXPECT_EQ(d.useRQBrep(), 0u);
    EXPECT_FALSE(d.isOfExactType(GxSimplifier::classTypeID()));
    EXPECT_TRUE(d.isOfType(GxSimplifier::classTypeID()));
    // The exact type is not GxSimplifier, but its registered type names GxSimplifier as its direct
    // parent.
    EXPECT_EQ(d.type().parent(), &GxSimplifier::classTypeID());
}

// Exposes the part-metadata lookups.
class MetadataProbe : public GxFeatureLinesExtract {
public:
    using GxFeatureLinesExtract::getTessellationParameters;
    using GxFeatureLinesExtract::obtainMeasureUnit;
    using GxFeatureLinesExtract::obtainScaleToRqFromUnit;
};

// Builds a part with one string property and no children, enough for the metadata lookups.
GxAutoPtr<LmPartNode> partWith(const char* key, const char* value) {
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    part->addProp(key, new GxStringPropAtom(value));
    return part;
}

TEST_F(FeatureLinesTest, UnitStringsMapToCodesAndMetres) {
    const struct {
        const char* key;
        const char* text;
        int code;
        double metres;  // < 0: no factor
    } cases[] = {
        {"GX_PROP_MEASUREMENT_UNITS", "Micrometers", 0, 1e-06},
        {"GX_PROP_MEASUREMENT_UNITS", "Inches", 6, 0.0254},
        {"GX_PROP_MEASUREMENT_UNITS::", "Mils", 10, 2.54e-05},
        {"GX_PROP_MEASUREMENT_UNITS", "millimeters", 11, -1},  // case matters
        {"GX_PROP_MEASUREMENT_UNITS", "Meters ", 11, -1},
    };
    // A key with a trailing "::" still matches. Unknown spellings, including a different case or a
    // trailing space, still succeed, with code 11 and no metre factor.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int code = -1;
        ASSERT_TRUE(MetadataProbe::obtainMeasureUnit(partWith(c.key, c.text).get(), code));
        EXPECT_EQ(code, c.code);
        double scale = -1.0;
        // The lookup returns 1 only for codes that have a factor. Otherwise scale stays at its -1,
        // which is the value the table expects.
        EXPECT_EQ(MetadataProbe::obtainScaleToRqFromUnit(code, scale), c.metres > 0 ? 1u : 0u);
        EXPECT_EQ(scale, c.metres);
    }
    int code = 4;
    EXPECT_TRUE(MetadataProbe::obtainMeasureUnit(
        partWith("GX_PROP_MEASUREMENT_UNITS", "M\xc3\xa8tres").get(), code));
    EXPECT_EQ(code, 4) << "text that is not ASCII leaves the code alone";
    // A different key, or a null part, makes the lookup fail.
    EXPECT_FALSE(MetadataProbe::obtainMeasureUnit(partWith("Units", "Meters").get(), code));
    EXPECT_FALSE(MetadataProbe::obtainMeasureUnit(nullptr, code));
}

TEST_F(FeatureLinesTest, TessellationTolerancesComeFromThePartWhenUsable) {
    const double kDeg = kPi / 180.0;
    const struct {
        const char* key;
        const char* text;
        double chordal, angular;  // after the lookup, from defaults 0.5 and 0.25
    } cases[] = {
        {"Chordal", "-0.01", 0.01, 0.25},        {"Chordal::Chordal", "-2", 2.0, 0.25},
        {"Chordal", "0.01", 0.5, 0.25},  // would be a negative deviation
        {"Chordal", "fine", 0.5, 0.25},          {"Angular", "15", 0.5, 15 * kDeg},
        {"Angular::", "30.5", 0.5, 30.5 * kDeg}, {"Angular", "nan", 0.5, 0.25},
    };
    // Chordal text is taken only when it parses as negative, and its absolute value is stored:
    // "-2" gives 2.0. Positive or unparsable text keeps 0.5. Angular text is read as degrees and
    // stored in radians: "15" gives about 0.2618. "nan" keeps 0.25.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "=" << c.text);
        double chordal = 0.5, angular = 0.25;
        // The lookup returns true in every row, including those where nothing was taken.
        EXPECT_TRUE(
            MetadataProbe::getTessellationParameters(*partWith(c.key, c.text), chordal, angular));
        EXPECT_DOUBLE_EQ(chordal, c.chordal);
        EXPECT_DOUBLE_EQ(angular, c.angular);
    }
}

TEST_F(FeatureLinesTest, EveryFailedAllocationFailsTheRunCleanly) {
    GxAutoPtr<GxGroup> model(new GxGroup);
    model->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    model->addChild(makeFold(90).get());
    GxFeatureLinesExtract s;
    // The clean run that follows sets both the number of allocations to fail and the expected line
    // count.
    const long before = GxPlatform::allocationCount();
    unsigned ok = 0;
    int expected = 0;
    {
        GxAutoPtr<GxNode> out = extract(s, *model, ok);
        ASSERT_TRUE(ok);
        expected = lines(out).numPrimitives();
    }
    const long allocations = GxPlatform::allocationCount() - before;
    ASSERT_GT(allocations, 0);
    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        GxAutoPtr<GxNode> out = extract(s, *model, ok);
        GxPlatform::failAllocationAfter(0);
        if (ok) {  // the hook hit nothing that mattered
            EXPECT_EQ(lines(out).numPrimitives(), expected);
            continue;
        }
        EXPECT_FALSE(out) << "a failed run hands out no partial set";
        EXPECT_EQ(GxErrorState::last().code, 20u) << GxErrorState::last().toString();
        // Failing the first allocation hits the creation of the result polyline set, so the
        // message quotes that statement.
        if (n == 1) {
            EXPECT_EQ(
                GxErrorState::last().message,
                "Allocation failed: pEdgeXYZPline = new GxPolylineSet( GxVertexShape::NoBind, "
                "GxVertexShape::NoBind, GxVertexShape::NoBind )");
        }
    }
}

}  // namespace
