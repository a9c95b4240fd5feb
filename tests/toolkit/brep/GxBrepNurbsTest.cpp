// NURBS evaluation against closed forms: rational circle arcs built by hand, and the
// curves and surfaces of converted cylinders and spheres evaluated at their own parameters.
#include <cmath>

#include "support/brep/GxOcctTestShapes.h"
#include "toolkit/GxBrepNURBSSurface.h"
#include "toolkit/GxBrepNURBSUVCurve.h"
#include "toolkit/GxBrepNURBSXYZCurve.h"
#include "toolkit/brep/GxBrepTestFixture.h"

using namespace gxtest;

namespace {
constexpr double kPi = 3.14159265358979323846;
const double kHalfRoot2 = std::sqrt(0.5);

// The quarter circle of radius r in the xy plane as a rational quadratic on [0, 1].
GxAutoPtr<GxBrepNURBSXYZCurve> quarterCircle(double r) {
    GxAutoPtr<GxBrepNURBSXYZCurve> c(new GxBrepNURBSXYZCurve);
    EXPECT_TRUE(c->set(2, {0, 0, 0, 1, 1, 1}, {{r, 0, 0}, {r, r, 0}, {0, r, 0}},
                       {1.0, kHalfRoot2, 1.0}, 0.0, 1.0));
    return c;
}

class BrepNurbsTest : public BrepTest {};

TEST_F(BrepNurbsTest, RationalQuarterCircleMatchesItsClosedForm) {
    const double r = 3.0;
    auto c = quarterCircle(r);
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        // x = ((1-t)^2 + w t (1-t)) r / D, y = (w t (1-t) + t^2) r / D with w = sqrt(2).
        const double a = (1 - t) * (1 - t), b = std::sqrt(2.0) * t * (1 - t), d = t * t;
        const GxVec3d expected(r * (a + b) / (a + b + d), r * (b + d) / (a + b + d), 0.0);
        GxVec3d p, dp;
        c->evaluate(t, p, dp);
        EXPECT_NEAR(distance(p, expected), 0.0, 1e-12) << "t = " << t;
        EXPECT_NEAR(p.length(), r, 1e-12);
        // The tangent of a circle is perpendicular to its radius.
        EXPECT_NEAR(p.dot(dp) / (p.length() * dp.length()), 0.0, 1e-12);
    }
    // Weighted form: the first three values over the fourth give the point back.
    const GxVec4d h = c->rationalPoint(1);
    EXPECT_NEAR(h[0] / h[3], r, 1e-15);
    EXPECT_NEAR(h[3], kHalfRoot2, 1e-15);
}

TEST_F(BrepNurbsTest, DerivativeAgreesWithDifferenceQuotient) {
    // A cubic with interior knots, non-rational, in the plane of parameters.
    GxAutoPtr<GxBrepNURBSUVCurve> c(new GxBrepNURBSUVCurve);
    ASSERT_TRUE(c->set(3, {0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1},
                       {{0, 0}, {1, 2}, {2, -1}, {3, 3}, {4, 0}, {5, 1}}, {}, 0.0, 1.0));
    const double h = 1e-6;
    for (double t : {0.1, 0.3, 0.5, 0.69, 0.9}) {
        GxVec2d p, d, pa, pb;
        c->evaluate(t, p, d);
        c->evaluate(t - h, pa);
        c->evaluate(t + h, pb);
        EXPECT_NEAR(d[0], (pb[0] - pa[0]) / (2 * h), 1e-5) << t;
        EXPECT_NEAR(d[1], (pb[1] - pa[1]) / (2 * h), 1e-5) << t;
    }
    // End points interpolate the end control points (clamped knots).
    GxVec2d p;
    c->evaluate(1.0, p);
    EXPECT_EQ(p, GxVec2d(5, 1));
}

TEST_F(BrepNurbsTest, BadDataIsRefusedAndTheCurveKept) {
    auto c = quarterCircle(1.0);
    struct Case {
        const char* what;
        GxVec<double> knots;
        GxVec<double> weights;
        double t0, t1;
    } cases[] = {
        {"decreasing knots", {0, 0, 0, 1, 0.5, 1}, {}, 0.0, 1.0},
        {"too few knots", {0, 0, 1, 1}, {}, 0.0, 1.0},
        {"non-positive weight", {0, 0, 0, 1, 1, 1}, {1.0, 0.0, 1.0}, 0.0, 1.0},
        {"domain outside the knots", {0, 0, 0, 1, 1, 1}, {}, 0.0, 2.0},
    };
    for (const Case& k : cases) {
        GxErrorState::clear();
        EXPECT_FALSE(c->set(2, k.knots, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, k.weights, k.t0, k.t1))
            << k.what;
        EXPECT_EQ(GxErrorState::last().code, 1u) << k.what;
        GxVec3d p;
        c->evaluate(0.5, p);
        EXPECT_NEAR(p.length(), 1.0, 1e-12) << k.what << ": the old circle is still there";
    }
}

// The converted surface of a sphere face, evaluated at the face's own (u, v), is the sphere
// (longitude u, latitude v), and its normal is radial.
TEST_F(BrepNurbsTest, ConvertedSphereIsTheSphereAtItsOwnParameters) {
    const double r = 4.0;
    auto brep = convert(occtSphere(r));
    ASSERT_TRUE(brep);
    ASSERT_EQ(brep->numFaces(), 1);
    const GxBrepSurface* s = brep->surfaceOf(*brep->face(0));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->isOfType(GxBrepNURBSSurface::classTypeID()));
    double u0, u1, v0, v1;
    s->domain(u0, u1, v0, v1);
    EXPECT_NEAR(u1 - u0, 2 * kPi, 1e-9);
    EXPECT_NEAR(v1 - v0, kPi, 1e-9);
    for (int i = 0; i <= 8; ++i)
        for (int j = 1; j < 8; ++j) {
            const double u = u0 + (u1 - u0) * i / 8, v = v0 + (v1 - v0) * j / 8;
            const GxVec3d expected(r * std::cos(v) * std::cos(u), r * std::cos(v) * std::sin(u),
                                   r * std::sin(v));
            GxVec3d p, n;
            s->evaluate(u, v, p);
            EXPECT_NEAR(distance(p, expected), 0.0, 1e-4 * r) << u << ", " << v;
            ASSERT_TRUE(s->normal(u, v, n));
            EXPECT_NEAR(std::fabs(n.dot(expected) / r), 1.0, 1e-4);
        }
}

// A cylinder's circular edges are circles in their own (angle) parameter, from 0, and its
// side surface is (r cos u, r sin u, v).
TEST_F(BrepNurbsTest, ConvertedCylinderEdgesAndSurfaceFollowTheAngle) {
    auto brep = convert(occtCylinderWithHole());
    ASSERT_TRUE(brep);
    int circles = 0;
    for (int e = 0; e < brep->numEdges(); ++e) {
        const GxBrepEdge& edge = *brep->edge(e);
        const GxBrepXYZCurve* c = brep->xyzCurveOf(edge);
        ASSERT_TRUE(c);
        GxVec3d a, b;
        double t0, t1;
        c->domain(t0, t1);
        EXPECT_EQ(t0, 0.0);
        c->evaluate(0.0, a);
        c->evaluate(t1, b);
        if (std::fabs(a[2] - b[2]) > 1e-9) continue;  // the seams
        ++circles;
        const double r = std::hypot(a[0], a[1]);
        EXPECT_TRUE(std::fabs(r - 5.0) < 1e-6 || std::fabs(r - 2.0) < 1e-6) << r;
        EXPECT_NEAR(t1, 2 * kPi, 1e-9);
        // p(t) = centre + r (cos(s + t), sin(s + t)) with s the start angle, or with -t for
        // a circle running clockwise about z.
        const double start = std::atan2(a[1], a[0]);
        auto onCircle = [&](double angle) {
            return GxVec3d(r * std::cos(angle), r * std::sin(angle), a[2]);
        };
        GxVec3d q;
        c->evaluate(0.25 * t1, q);
        const double sense =
            distance(q, onCircle(start + 0.25 * t1)) < distance(q, onCircle(start - 0.25 * t1))
                ? 1.0
                : -1.0;
        for (int i = 1; i <= 16; ++i) {
            const double t = t1 * i / 16;
            GxVec3d p;
            c->evaluate(t, p);
            EXPECT_NEAR(distance(p, onCircle(start + sense * t)), 0.0, 1e-5 * r) << "t = " << t;
        }
    }
    EXPECT_EQ(circles, 4);
}

}  // namespace
