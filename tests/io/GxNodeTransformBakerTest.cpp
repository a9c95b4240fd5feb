// Splitting node transforms into what a TRS file node holds and what the geometry below
// must take on: the split always recomposes to the input, the written part is always a
// TRS transform, and only what TRS cannot hold is left over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/GxNodeTransformBaker.h"

namespace {

GxMatrix4d shearXY(double k) {
    GxMatrix4d m;
    m(1, 0) = k;  // y also moves x
    return m;
}

GxMatrix4d turnScaleMove() {
    return GxMatrix4d::scaling(2, 3, 0.5) * GxMatrix4d::rotation(GxVec3d(1, 2, 3), 0.7) *
           GxMatrix4d::translation(4, -5, 6);
}

double maxDifference(const GxMatrix4d& a, const GxMatrix4d& b) {
    double d = 0;
    for (int i = 0; i < 16; ++i) d = std::fmax(d, std::fabs(a.data()[i] - b.data()[i]));
    return d;
}

double largestEntry(const GxMatrix4d& m) {
    double d = 0;
    for (int i = 0; i < 16; ++i) d = std::fmax(d, std::fabs(m.data()[i]));
    return d;
}

// A TRS transform: an affine matrix whose linear rows are mutually orthogonal (row i is
// axis i scaled) and none of them zero.
::testing::AssertionResult isTrs(const GxMatrix4d& m) {
    if (m(0, 3) != 0 || m(1, 3) != 0 || m(2, 3) != 0 || m(3, 3) != 1)
        return ::testing::AssertionFailure() << "not affine";
    for (int a = 0; a < 3; ++a) {
        const GxVec3d ra(m(a, 0), m(a, 1), m(a, 2));
        if (ra.length() == 0) return ::testing::AssertionFailure() << "axis " << a << " collapsed";
        for (int b = a + 1; b < 3; ++b) {
            const GxVec3d rb(m(b, 0), m(b, 1), m(b, 2));
            const double cosine = ra.dot(rb) / (ra.length() * rb.length());
            if (std::fabs(cosine) > 1e-12)
                return ::testing::AssertionFailure()
                       << "axes " << a << " and " << b << " at cosine " << cosine;
        }
    }
    return ::testing::AssertionSuccess();
}

struct SplitCase {
    std::string name;
    GxMatrix4d local;
    GxMatrix4d inherited;
    bool bakes;
    bool writesNothing;  // the node gets the identity
};

GxNodeTransformBaker::Exporter gltfLikeRules() {
    GxNodeTransformBaker::Exporter rules;
    rules.identityEpsilon = 0.01;
    rules.droppedTranslation = 1.0;
    rules.droppedTranslationEpsilon = 1e-6;
    return rules;
}

GxMatrix4d projective() {
    GxMatrix4d m = GxMatrix4d::translation(1, 2, 3);
    m(3, 3) = 0.9999999;
    return m;
}

GxMatrix4d collapsedZ() { return GxMatrix4d::scaling(2, 2, 0) * GxMatrix4d::translation(0, 0, 5); }

class NodeTransformSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NodeTransformSplit, RecomposesAndWritesOnlyTrs) {
    const SplitCase& c = GetParam();
    const GxNodeTransformBaker baker(GxNodeTransformBaker::kDefaultTolerance, gltfLikeRules());
    const GxNodeTransformBaker::Split s = baker.split(c.local, c.inherited);
    ASSERT_TRUE(s.finite);
    EXPECT_EQ(s.bakes, c.bakes);
    EXPECT_EQ(s.residual.isIdentity(), !c.bakes);
    EXPECT_EQ(s.written.isIdentity(), c.writesNothing);
    EXPECT_TRUE(isTrs(s.written));
    const GxMatrix4d m = c.local * c.inherited;
    // Without a residual the written part stands for all of it within the tolerance;
    // with one, residual * written is the transform up to rounding.
    const double tol = c.bakes ? 1e-12 : 1e-5 * 4;
    EXPECT_LE(maxDifference(s.residual * s.written, m), tol * std::fmax(1.0, largestEntry(m)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeTransformSplit,
    ::testing::Values(
        SplitCase{"identity", GxMatrix4d(), GxMatrix4d(), false, true},
        SplitCase{"turnScaleMove", turnScaleMove(), GxMatrix4d(), false, false},
        SplitCase{"mirrored", GxMatrix4d::scaling(-1, 1, 1) * turnScaleMove(), GxMatrix4d(), false,
                  false},
        SplitCase{"roundingShear", shearXY(1e-7) * turnScaleMove(), GxMatrix4d(), false, false},
        SplitCase{"shear", shearXY(0.01) * turnScaleMove(), GxMatrix4d(), true, false},
        SplitCase{"shearFromParent", turnScaleMove(), shearXY(0.01), true, false},
        SplitCase{"rotatedUnderNonUniformScale", GxMatrix4d::rotation(GxVec3d(0, 0, 1), 0.5),
                  GxMatrix4d::scaling(1, 3, 1), true, false},
        SplitCase{"collapsedAxis", collapsedZ(), GxMatrix4d(), true, false},
        SplitCase{"projective", projective(), GxMatrix4d(), true, true},
        // Scales whose squares single precision cannot hold (a reader would take the node
        // apart into a zero scale and a broken rotation).
        SplitCase{"axisTooThinForFloat", GxMatrix4d::scaling(-2.25, 1e-30, -1), GxMatrix4d(), true,
                  true},
        SplitCase{"axisTooLongForFloat", GxMatrix4d::scaling(1e20, 1, 1), GxMatrix4d(), true, true},
        // ... the node keeping only a mirror, so that baking keeps the winding.
        SplitCase{"mirroredAxisTooLongForFloat", GxMatrix4d::scaling(0.25, -1, 3.7e19),
                  GxMatrix4d(), true, false},
        SplitCase{"withinExporterIdentity", GxMatrix4d::translation(0.005, 0, 0), GxMatrix4d(),
                  true, true},
        SplitCase{"translationTheExporterDrops",
                  GxMatrix4d::rotation(GxVec3d(0, 1, 0), 1.0) * GxMatrix4d::translation(1, 1, 1),
                  GxMatrix4d(), true, false}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(NodeTransformBaker, KeepAllWritesNothingAndFlagsNonFinite) {
    const GxNodeTransformBaker::Split all =
        GxNodeTransformBaker::keepAll(turnScaleMove(), shearXY(0.5));
    EXPECT_TRUE(all.written.isIdentity());
    EXPECT_TRUE(all.bakes);
    EXPECT_LE(maxDifference(all.residual, turnScaleMove() * shearXY(0.5)), 1e-12);

    GxMatrix4d bad;
    bad(3, 0) = std::nan("");
    EXPECT_FALSE(GxNodeTransformBaker().split(bad, GxMatrix4d()).finite);
    EXPECT_FALSE(GxNodeTransformBaker::keepAll(GxMatrix4d(), bad).finite);
}

}  // namespace
