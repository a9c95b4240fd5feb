// A part's B-rep loading through its source, the second view in metres, and what a source
// writes as metadata.
#include "support/brep/GxOcctTestShapes.h"
#include "toolkit/GxRQBrep.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/LmPartNode.h"
#include "toolkit/brep/GxBrepTestFixture.h"
#include "toolkit/brep/GxOcctBrepSource.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <TopoDS_Edge.hxx>

using namespace gxtest;

namespace {

// Fixture whose parts draw their B-rep from an OpenCASCADE source instead of holding one.
class BrepPartTest : public BrepTest {
protected:
    static GxAutoPtr<LmPartNode> partOf(const TopoDS_Shape& shape) {
        GxAutoPtr<LmPartNode> part(new LmPartNode);
        // The source gets the unit name, 0.001 metres per unit (read back by the second view), a
        // chordal tolerance of 0.05 and an angular one of 20; the metadata test expects these back
        // as "Millimeters", "-0.05" and "20".
        part->setBrepSource(new GxOcctBrepSource(shape, "Millimeters", 0.001, 0.05, 20.0));
        return part;
    }
};

// Walks the load cycle: haveBrep is true before anything is loaded, ensureBrep builds the B-rep
// once and keeps it, and unloadBrep drops both the B-rep and its wire-frame view while the source
// stays.
TEST_F(BrepPartTest, BRepIsLoadedOnDemandAndUnloaded) {
    auto part = partOf(occtBox(10, 20, 30));
    EXPECT_TRUE(part->haveBrep()) << "known without loading";
    EXPECT_EQ(part->brep(), nullptr);
    ASSERT_TRUE(part->ensureBrep());
    ASSERT_TRUE(part->brep());
    EXPECT_EQ(part->brep()->numFaces(), 6);
    GxBrep* first = part->brep();
    ASSERT_TRUE(part->ensureBrep());
    EXPECT_EQ(part->brep(), first) << "a loaded B-rep is kept";
    ASSERT_TRUE(part->ensureWFRep());
    // The wire-frame view of a box has 12 edges.
    EXPECT_EQ(part->wfRep()->numEdges(), 12);
    ASSERT_TRUE(part->unloadBrep());
    EXPECT_EQ(part->brep(), nullptr);
    EXPECT_EQ(part->wfRep(), nullptr);
    EXPECT_TRUE(part->haveBrep()) << "still loadable";

    // Copies share the source; a B-rep given directly survives unloading.
    GxAutoPtr<GxBrep> given(new GxBrep);
    // The copy gets the same source pointer, checked below, while its B-rep is set by hand, so
    // unloading leaves that B-rep in place.
    GxAutoPtr<LmPartNode> copy(new LmPartNode(*part));
    copy->setBrep(given.get());
    ASSERT_TRUE(copy->unloadBrep());
    EXPECT_EQ(copy->brep(), given.get());
    EXPECT_EQ(copy->brepSource(), part->brepSource());
}

TEST_F(BrepPartTest, PartsWithoutFacesOrSourceHaveNoBRep) {
    GxAutoPtr<LmPartNode> bare(new LmPartNode);
    EXPECT_FALSE(bare->haveBrep());
    EXPECT_FALSE(bare->haveRQBrep());
    EXPECT_TRUE(bare->ensureBrep()) << "nothing to load is no failure";
    EXPECT_EQ(bare->brep(), nullptr);

    // A lone edge has no faces, so a source exists but haveBrep is false and ensureBrep still
    // succeeds with no B-rep.
    auto wire = partOf(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Edge());
    EXPECT_FALSE(wire->haveBrep());
    EXPECT_TRUE(wire->ensureBrep());
    EXPECT_EQ(wire->brep(), nullptr);
}

TEST_F(BrepPartTest, MetaDataCarriesUnitsAndTolerances) {
    auto part = partOf(occtBox(1, 1, 1));
    ASSERT_TRUE(part->ensureMetaData());
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"GX_PROP_MEASUREMENT_UNITS", "Millimeters"}, {"Chordal", "-0.05"}, {"Angular", "20"}};
    for (const Case& k : cases) {
        GxString value;
        ASSERT_TRUE(part->stringProp(k.key, value)) << k.key;
        EXPECT_EQ(value, k.text) << k.key;
    }
}

// The second view: edges in metres (a 10 x 20 x 30 mm box has 0.24 m of edges), as two-point
// segments with unit normals of a face that meets the edge.
TEST_F(BrepPartTest, SecondViewGivesEdgesInMetres) {
    auto part = partOf(occtBox(10, 20, 30));
    EXPECT_TRUE(part->haveRQBrep());
    ASSERT_TRUE(part->ensureRQBrep());
    GxRQBrep* view = part->rqBrep();
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->metresPerUnit(), 0.001);
    RqBrepTessParams params;
    // Chordal is preset to 5 so the test can see that refused preset 7 leaves it untouched, unlike
    // preset 0, which is accepted.
    params.chordal = 5;  // refused presets leave the record as it was
    EXPECT_FALSE(GxRQBrep::initializeTessParam(params, 7));
    EXPECT_EQ(params.chordal, 5);
    ASSERT_TRUE(GxRQBrep::initializeTessParam(params, 0));
    GxAutoPtrVec<GxPolylineSet> edges;
    ASSERT_TRUE(view->getGxEdgeShape(params, edges)) << GxErrorState::last().toString();
    ASSERT_EQ(edges.length(), 12);
    double length = 0.0;
    for (int i = 0; i < edges.length(); ++i) {
        const GxPolylineSet& set = *edges[i];
        ASSERT_GE(set.numPrimitives(), 1);
        EXPECT_EQ(set.normalBinding(), GxVertexShape::PerVertex);
        for (int k = 0; k < set.numPrimitives(); ++k) {
            ASSERT_EQ(set.primitiveLength(k), 2);
            const int s = set.primitiveStart(k);
            // Each primitive is one two-point segment; a box's edges are 4 each of 10, 20 and 30
            // mm, so 240 mm, or 0.24 m.
            length += (set.vertexList()[s + 1] - set.vertexList()[s]).length();
            EXPECT_NEAR(set.normalList()[s].length(), 1.0f, 1e-5f);
        }
    }
    EXPECT_NEAR(length, 0.24, 1e-6);
    GxBox3f box;
    ASSERT_TRUE(view->getBBox(box));
    // The box's top at 30 mm lies at 0.03 m.
    EXPECT_NEAR(box.max()[2], 0.03f, 1e-6f);
}

}  // namespace
