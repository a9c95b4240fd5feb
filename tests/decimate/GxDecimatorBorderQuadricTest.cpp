// The geometric error at the border of an open surface: with the quadric term on, an open sheet
// keeps its corners, and a pinch that pulls a corner inward carries an error even where the surface
// is flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "decimate/GxDecimatorTestMesh.h"
#include "toolkit/GxErrorState.h"

namespace {

class GxBorderDecimator : public GxDecTestMesh {
public:
    using GxDecimator::pinchError;
};

// An n x n grid over the unit square, z = bulge * squared distance from the centre (2 (n - 1)^2
// triangles); bulge 0 gives a flat sheet.
GxTestMesh sheet(int n, float bulge) {
    GxTestMesh m;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x = i / float(n - 1), y = j / float(n - 1);
            m.positions.push_back(
                {x, y, bulge * ((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f))});
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    return m;
}

void importSheet(GxDecimator& dec, const GxTestMesh& m) {
    std::vector<GxAutoPtr<GxTriSet>> sets;
    sets.push_back(gxWtmMakeSet(m));
    gxDecImport(dec, sets);
}

// The live vertex at (x, y) of the unit square, -1 when none is left there.
int vertexAt(const GxBorderDecimator& dec, float x, float y) {
    for (int v = 0; v < dec.numVertexRecords(); ++v) {
        if (dec.vertexEdges(v).isEmpty()) continue;
        const GxVec3f& p = dec.pointPosition(v);
        if (std::fabs(p[0] - x) < 1e-6f && std::fabs(p[1] - y) < 1e-6f) return v;
    }
    return -1;
}

const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

TEST(GxDecimatorBorderQuadric, CurvedSheetKeepsItsCorners) {
    const struct {
        const char* name;
        float maxError;  // negative: no bound
    } cases[] = {{"toTarget", -1.0f}, {"errorBound", 0.01f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GxBorderDecimator dec;
        ASSERT_TRUE(dec.setQuadricWeight(10.0f));
        ASSERT_TRUE(dec.setMaxError(c.maxError));
        importSheet(dec, sheet(12, 1.0f));
        ASSERT_EQ(dec.numImportedTriangles(), 242);
        float achieved = 0.0f;
        ASSERT_TRUE(dec.decimate(0.1f, achieved)) << GxErrorState::last().message;
        dec.expectConsistent();
        if (c.maxError < 0.0f) {
            EXPECT_LE(achieved, 0.1f);
        }
        for (const auto& corner : kCorners) {
            EXPECT_NE(vertexAt(dec, corner[0], corner[1]), -1) << corner[0] << ' ' << corner[1];
        }
        if (c.maxError >= 0.0f) {
            EXPECT_TRUE(dec.stoppedOnErrorBound());
            EXPECT_GT(dec.achievedError(), 0.0f);
            EXPECT_LE(dec.achievedError(), c.maxError);
            EXPECT_LT(dec.numTriangles(), 242) << "the bound let no pinch through";
        }
    }
}

// On a flat sheet the surface planes cost nothing anywhere: only the border tells a corner from the
// rest. Decimated under a bound of 0, the sheet keeps its square, and every pinch that would remove
// a corner reports an error.
TEST(GxDecimatorBorderQuadric, PullingACornerInwardReportsAnError) {
    GxBorderDecimator dec;
    ASSERT_TRUE(dec.setQuadricWeight(10.0f));
    ASSERT_TRUE(dec.setMaxError(0.0f));
    importSheet(dec, sheet(6, 0.0f));
    float achieved = 0.0f;
    ASSERT_TRUE(dec.decimate(0.05f, achieved)) << GxErrorState::last().message;
    dec.expectConsistent();
    EXPECT_LT(achieved, 0.5f) << "error-free pinches were taken";
    EXPECT_TRUE(dec.stoppedOnErrorBound());
    EXPECT_EQ(dec.achievedError(), 0.0f);
    for (const auto& corner : kCorners) {
        const int v = vertexAt(dec, corner[0], corner[1]);
        ASSERT_NE(v, -1) << corner[0] << ' ' << corner[1];
        for (int e : dec.vertexEdges(v)) {
            const double error = dec.pinchError(e, dec.forwardRemoving(e, v));
            EXPECT_GT(error, 1e-3) << "corner " << corner[0] << ' ' << corner[1] << " into "
                                   << dec.edgeRecord(e).otherVertex(v);
        }
    }
}
