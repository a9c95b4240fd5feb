// Topology of converted shapes: counts, shared edges, loops that close, trims that land on
// their edges; and the shapes the converter refuses.
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <TopoDS_Compound.hxx>

#include "support/brep/GxOcctTestShapes.h"
#include "toolkit/brep/GxBrepTestFixture.h"

using namespace gxtest;

namespace {

class OcctBrepConverterTest : public BrepTest {
protected:
    // The point where a coedge starts or ends, walking it in its own direction.
    static GxVec3d coedgeEnd(const GxBrep& brep, const GxBrepCoedge& c, bool atEnd) {
        const GxBrepXYZCurve* curve = brep.xyzCurveOf(*brep.edgeOf(c));
        double t0, t1;
        curve->domain(t0, t1);
        GxVec3d p;
        curve->evaluate(atEnd != c.isXYZReversed() ? t1 : t0, p);
        return p;
    }

    // Every loop closes (each coedge ends where the next begins), every edge of a closed
    // solid is used twice in opposite directions, and every trim evaluated on its face's
    // surface lies on the edge's curve at the same parameter.
    static void expectConsistent(const GxBrep& brep, double tol) {
        for (int l = 0; l < brep.numLoops(); ++l) {
            const GxBrepLoop& loop = *brep.loop(l);
            for (int k = 0; k < loop.numCoedges(); ++k) {
                const GxBrepCoedge& a = *brep.coedge(loop.coedgeIndex(k));
                const GxBrepCoedge& b = *brep.coedge(loop.coedgeIndex((k + 1) % loop.numCoedges()));
                EXPECT_NEAR(distance(coedgeEnd(brep, a, true), coedgeEnd(brep, b, false)), 0.0, tol)
                    << "loop " << l << " coedge " << k;
            }
        }
        for (int e = 0; e < brep.numEdges(); ++e) {
            const GxBrepEdge& edge = *brep.edge(e);
            if (edge.isDegenerate()) continue;
            ASSERT_EQ(edge.numCoedges(), 2) << "edge " << e;
            EXPECT_NE(brep.coedge(edge.coedgeIndex(0))->isXYZReversed(),
                      brep.coedge(edge.coedgeIndex(1))->isXYZReversed())
                << "edge " << e;
        }
        for (int c = 0; c < brep.numCoedges(); ++c) {
            const GxBrepCoedge& coedge = *brep.coedge(c);
            const GxBrepUVCurve* trim = brep.uvCurveOf(coedge);
            ASSERT_TRUE(trim) << "coedge " << c;
            const GxBrepSurface* surface = brep.surfaceOf(*brep.faceOf(coedge));
            const GxBrepXYZCurve* curve = brep.xyzCurveOf(*brep.edgeOf(coedge));
            double t0, t1;
            curve->domain(t0, t1);
            for (int i = 0; i <= 10; ++i) {
                const double t = t0 + (t1 - t0) * i / 10;
                GxVec2d uv;
                GxVec3d onSurface, onCurve;
                trim->evaluate(t, uv);
                surface->evaluate(uv[0], uv[1], onSurface);
                curve->evaluate(t, onCurve);
                EXPECT_NEAR(distance(onSurface, onCurve), 0.0, tol) << "coedge " << c << " t " << t;
            }
        }
    }
};

TEST_F(OcctBrepConverterTest, SolidsGiveTheirTopologyCounts) {
    struct Case {
        const char* name;
        TopoDS_Shape shape;
        int regions, shells, faces, loops, coedges, edges, degenerateEdges, vertices;
    } cases[] = {
        {"box", occtBox(10, 20, 30), 1, 1, 6, 6, 24, 12, 0, 8},
        // 6 flat faces, 12 edge rounds, 8 corner balls; each flat face and each round is
        // bounded by 4 edges, each corner ball by 3 arcs and the degenerate edge at its pole.
        {"filleted block", occtFilletedBlock(1.0), 1, 1, 26, 26, 6 * 4 + 12 * 4 + 8 * 4, 48 + 8, 8,
         24},
        // Outer and inner sides (two circles and a seam used twice), two annular caps with
        // one circle in each of their two loops.
        {"cylinder with hole", occtCylinderWithHole(), 1, 1, 4, 6, 4 + 4 + 4 * 1, 6, 0, 4},
    };
    for (const Case& k : cases) {
        auto brep = convert(k.shape);
        ASSERT_TRUE(brep) << k.name;
        EXPECT_EQ(brep->numRegions(), k.regions) << k.name;
        EXPECT_EQ(brep->numShells(), k.shells) << k.name;
        EXPECT_EQ(brep->numFaces(), k.faces) << k.name;
        EXPECT_EQ(brep->numLoops(), k.loops) << k.name;
        EXPECT_EQ(brep->numCoedges(), k.coedges) << k.name;
        EXPECT_EQ(brep->numEdges(), k.edges) << k.name;
        int degenerate = 0;
        for (int e = 0; e < brep->numEdges(); ++e) degenerate += brep->edge(e)->isDegenerate();
        EXPECT_EQ(degenerate, k.degenerateEdges) << k.name;
        EXPECT_EQ(brep->numVertices(), k.vertices) << k.name;
        EXPECT_TRUE(brep->shell(0)->isClosed()) << k.name;
        EXPECT_TRUE(brep->kernel()) << k.name;
        SCOPED_TRACE(k.name);
        expectConsistent(*brep, 1e-5);
    }
}

TEST_F(OcctBrepConverterTest, HolesAreInnerLoopsAndSeamsAreUsedTwiceByOneLoop) {
    auto brep = convert(occtCylinderWithHole());
    ASSERT_TRUE(brep);
    int capsWithHole = 0, seamLoops = 0;
    for (int f = 0; f < brep->numFaces(); ++f) {
        const GxBrepFace& face = *brep->face(f);
        if (face.numLoops() == 2) {
            ++capsWithHole;
            EXPECT_TRUE(brep->loop(face.loopIndex(0))->isOuter());
            EXPECT_FALSE(brep->loop(face.loopIndex(1))->isOuter());
        }
        for (int l = 0; l < face.numLoops(); ++l) {
            const GxBrepLoop& loop = *brep->loop(face.loopIndex(l));
            for (int a = 0; a < loop.numCoedges(); ++a)
                for (int b = a + 1; b < loop.numCoedges(); ++b)
                    if (brep->coedge(loop.coedgeIndex(a))->edgeIndex() ==
                        brep->coedge(loop.coedgeIndex(b))->edgeIndex())
                        ++seamLoops;
        }
    }
    EXPECT_EQ(capsWithHole, 2);
    EXPECT_EQ(seamLoops, 2);
}

TEST_F(OcctBrepConverterTest, BoxOfTheBRepHoldsTheShape) {
    auto brep = convert(occtFilletedBlock(1.0));
    ASSERT_TRUE(brep);
    GxBox3f box;
    ASSERT_TRUE(brep->getBBox(box));
    EXPECT_NEAR(box.min()[0], 0.0f, 1e-4f);
    EXPECT_NEAR(box.max()[0], 20.0f, 1e-4f);
    EXPECT_NEAR(box.max()[1], 10.0f, 1e-4f);
    EXPECT_NEAR(box.max()[2], 5.0f, 1e-4f);
}

TEST_F(OcctBrepConverterTest, ShapesWithoutFacesOrEdgesAreRefused) {
    struct Case {
        const char* name;
        TopoDS_Shape shape;
    } cases[] = {
        {"null shape", TopoDS_Shape()},
        {"a lone vertex", BRepBuilderAPI_MakeVertex(gp_Pnt(1, 2, 3)).Shape()},
    };
    for (const Case& k : cases) {
        GxErrorState::clear();
        GxBrep* out = reinterpret_cast<GxBrep*>(1);
        EXPECT_FALSE(GxOcctBrepConverter::toBrep(k.shape, out)) << k.name;
        EXPECT_EQ(out, nullptr) << k.name;
        EXPECT_EQ(GxErrorState::last().code, 1u) << k.name;
    }
}

}  // namespace
