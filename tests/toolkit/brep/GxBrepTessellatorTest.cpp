// Tessellation of converted B-reps: curves within their tolerances, loops as chains, faces
// meshed by the kernel and, without one, on the trimmed grid; meshing failures.
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRep_Builder.hxx>
#include <Geom_Plane.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>

#include <cmath>

#include "support/brep/GxOcctTestShapes.h"
#include "toolkit/GxBrepTessellator.h"
#include "toolkit/brep/GxBrepTestFixture.h"
#include "toolkit/brep/GxOcctMesher.h"

using namespace gxtest;

namespace {
constexpr double kPi = 3.14159265358979323846;

double meshArea(const GxBrepMesh& m) {
    double area = 0.0;
    for (int t = 0; t < m.numTriangles(); ++t) {
        const int* c = m.triangles.data() + 3 * t;
        const GxVec3f e1 = m.points[c[1]] - m.points[c[0]], e2 = m.points[c[2]] - m.points[c[0]];
        area += 0.5 * e1.cross(e2).length();
    }
    return area;
}

// The index of the first circular edge of radius r in a converted cylinder.
int circleEdge(const GxBrep& brep, double r) {
    for (int e = 0; e < brep.numEdges(); ++e) {
        const GxBrepXYZCurve* c = brep.xyzCurveOf(*brep.edge(e));
        GxVec3d a, b;
        double t0, t1;
        c->domain(t0, t1);
        c->evaluate(t0, a);
        c->evaluate(0.5 * (t0 + t1), b);
        if (std::fabs(a[2] - b[2]) < 1e-9 && std::fabs(std::hypot(a[0], a[1]) - r) < 1e-6) return e;
    }
    return -1;
}

class BrepTessellatorTest : public BrepTest {
protected:
    void SetUp() override {
        BrepTest::SetUp();
        brep = convert(occtCylinderWithHole());
        tess.reset(new GxBrepTessellator(brep.get()));
    }
    GxAutoPtr<GxBrep> brep;
    GxAutoPtr<GxBrepTessellator> tess;
};

// A circle of radius 5 tessellated at several tolerances: every chord midpoint stays within
// the chordal tolerance of the circle, the turn between segments within the angular one, and
// a finer tolerance gives more points.
TEST_F(BrepTessellatorTest, CircleStaysWithinItsTolerances) {
    const int e = circleEdge(*brep, 5.0);
    ASSERT_GE(e, 0);
    const GxBrepXYZCurve& circle = *brep->xyzCurveOf(*brep->edge(e));
    struct Case {
        float angular, chordal;
    } cases[] = {{0.5f, 0.1f}, {0.35f, 0.01f}, {0.1f, 0.001f}};
    int previous = 0;
    for (const Case& k : cases) {
        GxVec<GxVec3f> pts;
        ASSERT_TRUE(tess->tessellateXYZCurve(
            circle, GxBrepTessParams(k.angular, k.chordal, 0, 0, 0, 0, 0), pts));
        ASSERT_GE(pts.length(), 3);
        EXPECT_GT(pts.length(), previous);
        previous = pts.length();
        EXPECT_NEAR((pts[0] - pts.last()).length(), 0.0f, 1e-5f) << "a closed circle";
        for (int i = 0; i + 1 < pts.length(); ++i) {
            const GxVec3f mid = (pts[i] + pts[i + 1]) * 0.5f;
            EXPECT_LE(5.0 - std::hypot(mid[0], mid[1]), k.chordal * 1.001 + 1e-5);
            if (i + 2 < pts.length()) {
                const GxVec3f a = (pts[i + 1] - pts[i]).normalized(),
                              b = (pts[i + 2] - pts[i + 1]).normalized();
                EXPECT_LE(std::acos(std::min(1.0f, a.dot(b))), k.angular * 1.001f + 1e-4f);
            }
        }
    }
}

// Each loop gives one polyline per coedge, following each other around the loop; the caps'
// hole loops give closed circles.
TEST_F(BrepTessellatorTest, LoopsComeOutAsChains) {
    const GxBrepTessParams params(0.3f, 0.01f, 0, 0, 0, 0, 0);
    for (int l = 0; l < brep->numLoops(); ++l) {
        const GxBrepLoop& loop = *brep->loop(l);
        GxAutoPtr<GxPolylineSet> set(new GxPolylineSet);
        ASSERT_TRUE(tess->tessellateLoop(loop, params, *set)) << GxErrorState::last().toString();
        ASSERT_EQ(set->numPrimitives(), loop.numCoedges());
        const GxVec<GxVec3f>& v = set->vertexList();
        for (int k = 0; k < set->numPrimitives(); ++k) {
            const int next = (k + 1) % set->numPrimitives();
            const GxVec3f end = v[set->primitiveStart(k) + set->primitiveLength(k) - 1];
            EXPECT_NEAR((end - v[set->primitiveStart(next)]).length(), 0.0f, 1e-4f)
                << "loop " << l << " polyline " << k;
        }
    }
}

// Coedge tessellation: space points and trim points agree through the surface.
TEST_F(BrepTessellatorTest, CoedgePointsAndTrimPointsAgree) {
    const GxBrepTessParams params(0.3f, 0.01f, 0, 0, 0, 0, 0);
    for (int c = 0; c < brep->numCoedges(); ++c) {
        const GxBrepCoedge& coedge = *brep->coedge(c);
        GxVec<GxVec3f> xyz;
        GxVec<GxVec2f> uv;
        ASSERT_TRUE(tess->tessellateCoedge(coedge, params, xyz, uv));
        ASSERT_EQ(uv.length(), xyz.length());
        const GxBrepSurface* s = brep->surfaceOf(*brep->faceOf(coedge));
        for (int i = 0; i < xyz.length(); ++i) {
            GxVec3d p;
            s->evaluate(uv[i][0], uv[i][1], p);
            EXPECT_NEAR((GxVec3f(p) - xyz[i]).length(), 0.0f, 1e-3f);
        }
    }
}

// Faces meshed by the kernel, by the grid without a kernel, and with trims suppressed: the
// areas against the closed forms (the annular cap pi (5^2 - 2^2), the outer side 2 pi 5 10),
// normals pointing out.
TEST_F(BrepTessellatorTest, FaceAreasAndNormalsMatchTheSolid) {
    GxAutoPtr<GxBrep> bare(new GxBrep(*brep));
    bare->setKernel(nullptr);
    GxAutoPtr<GxBrepTessellator> grid(new GxBrepTessellator(bare.get()));
    const GxBrepTessParams params(0.2f, 0.005f, 0, 0, 0, 0, 0);
    const double cap = kPi * (25.0 - 4.0), outerSide = 2 * kPi * 5.0 * 10.0;
    struct Case {
        const char* name;
        GxBrepTessellator* tess;
        double tolerance;  // relative area error allowed
    } cases[] = {{"kernel", tess.get(), 0.01}, {"grid", grid.get(), 0.05}};
    for (const Case& k : cases) {
        int caps = 0, sides = 0;
        for (int f = 0; f < brep->numFaces(); ++f) {
            GxBrepMesh mesh;
            ASSERT_TRUE(k.tess->tessellateFace(*k.tess->brep()->face(f), params, mesh))
                << k.name << ": " << GxErrorState::last().toString();
            const double area = meshArea(mesh);
            GxVec3f centre;
            for (const GxVec3f& p : mesh.points) centre += p;
            centre = centre * (1.0f / mesh.points.length());
            if (std::fabs(area - cap) < k.tolerance * cap) ++caps;
            if (std::fabs(area - outerSide) < k.tolerance * outerSide) ++sides;
            // Outward: on the caps along z away from the middle height, on the sides away
            // from (outer) or towards (inner) the axis.
            for (int t = 0; t < mesh.numTriangles(); ++t) {
                const int* c = mesh.triangles.data() + 3 * t;
                const GxVec3f n = (mesh.points[c[1]] - mesh.points[c[0]])
                                      .cross(mesh.points[c[2]] - mesh.points[c[0]]);
                const GxVec3f m =
                    (mesh.points[c[0]] + mesh.points[c[1]] + mesh.points[c[2]]) * (1.0f / 3);
                const float radial = std::hypot(m[0], m[1]);
                const GxVec3f out = std::fabs(m[2] - 5.0f) > 4.999f
                                        ? GxVec3f(0, 0, m[2] > 5.0f ? 1.0f : -1.0f)
                                        : GxVec3f(m[0], m[1], 0) * (radial > 3.5f ? 1.0f : -1.0f);
                EXPECT_GT(n.dot(out), 0.0f) << k.name << " face " << f << " triangle " << t;
                EXPECT_GT(mesh.normals[c[0]].dot(out), 0.0f) << k.name << " face " << f;
            }
        }
        EXPECT_EQ(caps, 2) << k.name;
        EXPECT_EQ(sides, 1) << k.name;
    }
    // Trims suppressed: a cap covers its whole parameter rectangle.
    GxBrepTessParams untrimmed = params;
    untrimmed.setTrimSuppression(1);
    for (int f = 0; f < brep->numFaces(); ++f) {
        if (brep->face(f)->numLoops() != 2) continue;
        double u0, u1, v0, v1;
        brep->surfaceOf(*brep->face(f))->domain(u0, u1, v0, v1);
        GxBrepMesh mesh;
        ASSERT_TRUE(tess->tessellateFace(*brep->face(f), untrimmed, mesh));
        EXPECT_NEAR(meshArea(mesh), (u1 - u0) * (v1 - v0), 1e-3 * (u1 - u0) * (v1 - v0));
    }
}

// The whole B-rep into one strip set: the triangles of the strips cover the solid's area.
TEST_F(BrepTessellatorTest, WholeBodyStripsCoverTheSurface) {
    GxAutoPtr<GxTriStripSet> strips(new GxTriStripSet(GxVertexShape::PerVertex));
    int failed = -1;
    GxBrepTessParams params(0.2f, 0.005f, 0, 0, 1.0f, 0, 0);  // parallel: whole body
    ASSERT_TRUE(tess->tessellate(params, *strips, &failed)) << GxErrorState::last().toString();
    EXPECT_EQ(failed, 0);
    const double area = 2 * kPi * (25.0 - 4.0) + 2 * kPi * (5.0 + 2.0) * 10.0;
    EXPECT_NEAR(strips->area(), area, 0.01 * area);
    EXPECT_LT(strips->numPrimitives(), strips->numTriangles())
        << "triangles are joined into strips";
}

// A face whose wire is open cannot be meshed: the face is counted and left out, the rest of
// the shape is meshed, and nothing throws.
class OcctMesherTest : public BrepTest {};

TEST_F(OcctMesherTest, FaceThatFailsToMeshIsLeftOut) {
    BRep_Builder builder;
    TopoDS_Face broken;
    builder.MakeFace(broken, new Geom_Plane(gp::XOY()), 1e-7);
    BRepBuilderAPI_MakeWire open(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Edge(),
                                 BRepBuilderAPI_MakeEdge(gp_Pnt(1, 0, 0), gp_Pnt(1, 1, 0)).Edge());
    builder.Add(broken, open.Wire());
    TopoDS_Compound both;
    builder.MakeCompound(both);
    builder.Add(both, occtBox(1, 2, 3));
    builder.Add(both, broken);
    GxAutoPtr<GxTriStripSet> strips(new GxTriStripSet);
    int failed = 0;
    ASSERT_TRUE(GxOcctMesher::meshToStrips(both, GxBrepTessParams(0.3f, 0.01f, 0, 0, 0, 0, 0),
                                           *strips, failed))
        << GxErrorState::last().toString();
    EXPECT_EQ(failed, 1);
    EXPECT_NEAR(strips->area(), 2 * (2 + 6 + 3), 1e-3);
    // Only the broken face: nothing to mesh at all is a failure.
    GxAutoPtr<GxTriStripSet> none(new GxTriStripSet);
    EXPECT_FALSE(GxOcctMesher::meshToStrips(broken, GxBrepTessParams(), *none, failed));
    EXPECT_EQ(GxErrorState::last().code, 5u);
    GxErrorState::clear();
}

}  // namespace
