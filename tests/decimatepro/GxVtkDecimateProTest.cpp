// The progressive decimation mesh: parts in and out, targets, the error bound, the degree
// limit, feature corners with and without splitting, and attributes carried by collapses.
#include <gtest/gtest.h>

#include <set>

#include "decimatepro/GxDecimateProTestMesh.h"
#include "decimatepro/GxVtkDecimatePro.h"
#include "support/GxSimpLibTest.h"

using namespace gxtest;

namespace {

// Shared fixture for the mesh tests in this file.
class VtkDecimateProTest : public SimpLibTest {};

// Imports the given sets as parts.
void load(GxVtkDecimatePro& mesh, std::initializer_list<GxTriSet*> parts) {
    // Each set becomes one part, in list order. The first failed import stops the helper, since
    // ASSERT returns from it.
    for (GxTriSet* p : parts) ASSERT_TRUE(mesh.import(p)) << GxErrorState::last().toString();
}

// Exports every part into one set per part.
std::vector<GxAutoPtr<GxTriSet>> exportAll(GxVtkDecimatePro& mesh) {
    std::vector<GxAutoPtr<GxTriSet>> parts;
    for (int i = 0; i < mesh.numParts(); ++i) {
        // Each `doexport` call yields the next part in turn, so the vector ends up in import
        // order.
        parts.emplace_back(new GxTriSet);
        EXPECT_TRUE(mesh.doexport(*parts.back())) << GxErrorState::last().toString();
        // Every exported part must have only in-range, distinct, non-degenerate triangles.
        expectSoundTriangles(*parts.back());
    }
    return parts;
}

// Counts the valid triangles, leaving out those marked removed with a negative index.
int liveTriangles(const GxTriSet& ts) { return ts.numValidAtoms(); }

TEST_F(VtkDecimateProTest, TargetsOfOneAndZeroKeepOrRemoveEverything) {
    GxVtkDecimatePro mesh;
    auto sphere = makeCubeGrid(4, true);
    load(mesh, {sphere.get()});
    const int all = liveTriangles(*sphere);
    float achieved = -1.0f;
    ASSERT_TRUE(mesh.decimate(1.0f, achieved));
    // Target 1 removes nothing and reports exactly 1.
    EXPECT_EQ(achieved, 1.0f);
    EXPECT_EQ(liveTriangles(*exportAll(mesh)[0]), all);

    ASSERT_TRUE(mesh.decimate(0.0f, achieved));
    EXPECT_EQ(achieved, 0.0f);
    // Target 0 removes every triangle.
    EXPECT_EQ(liveTriangles(*exportAll(mesh)[0]), 0);

    // Out-of-range targets are refused.
    for (float bad : {-0.1f, 1.5f}) {
        EXPECT_FALSE(mesh.decimate(bad, achieved));
        // Both out-of-range targets fail with code 5.
        EXPECT_EQ(GxErrorState::last().code, 5);
    }
}

TEST_F(VtkDecimateProTest, FallingTargetsAreReachedAndARisingOneChangesNothing) {
    GxVtkDecimatePro mesh;
    auto sphere = makeCubeGrid(8, true);
    load(mesh, {sphere.get()});
    const int all = liveTriangles(*sphere);
    int previous = all;
    // With 768 triangles (n = 8) the caps are 384, 153 and 38; each step must drop below the last
    // without emptying the mesh.
    for (float target : {0.5f, 0.2f, 0.05f}) {
        float achieved = 0.0f;
        ASSERT_TRUE(mesh.decimate(target, achieved));
        const int left = liveTriangles(*exportAll(mesh)[0]);
        EXPECT_LE(left, int(all * target)) << target;
        EXPECT_GT(left, 0) << target;
        EXPECT_LT(left, previous);
        // The achieved value is the fraction of initial triangles still live.
        EXPECT_FLOAT_EQ(achieved, float(left) / all);
        previous = left;
    }
    const GxVec<int> before = exportAll(mesh)[0]->indexList();
    float achieved = 0.0f;
    // 0.5 lies above the current fraction, so decimation cannot add triangles back: the fraction
    // and index list stay as they were.
    ASSERT_TRUE(mesh.decimate(0.5f, achieved));
    EXPECT_FLOAT_EQ(achieved, float(previous) / all);
    EXPECT_EQ(exportAll(mesh)[0]->indexList(), before);
}

TEST_F(VtkDecimateProTest, PartsComeBackInImportOrderWithTheirOwnTriangles) {
    GxVtkDecimatePro mesh;
    auto grid = makeGrid(2);
    auto cube = makeCubeGrid(1, false);
    load(mesh, {grid.get(), cube.get()});
    EXPECT_EQ(mesh.numParts(), 2);
    // A 2 x 2 grid gives 8 triangles and a one-quad cube gives 12.
    EXPECT_EQ(mesh.numInitialTriangles(), 8 + 12);

    GxTriSet first, second, again;
    ASSERT_TRUE(mesh.doexport(first));
    // Nothing is imported while parts are being exported.
    EXPECT_FALSE(mesh.import(grid.get()));
    EXPECT_EQ(GxErrorState::last().code, 1);
    ASSERT_TRUE(mesh.doexport(second));
    ASSERT_TRUE(mesh.doexport(again));  // the sequence starts over
    EXPECT_EQ(liveTriangles(first), 8);
    EXPECT_EQ(liveTriangles(second), 12);
    EXPECT_EQ(again.indexList(), first.indexList());
    // With n = 1 and no rounding, every cube vertex is a corner with |x| = 1.
    for (const GxVec3f& p : second.vertexList()) EXPECT_EQ(std::fabs(p[0]), 1.0f);

    mesh.clear();
    EXPECT_EQ(mesh.numParts(), 0);
    // After `clear` there is no part left to export.
    EXPECT_FALSE(mesh.doexport(first));
}

TEST_F(VtkDecimateProTest, TheErrorBoundStopsCurvedButNotFlatSurfaces) {
    struct Case {
        const char* name;
        GxAutoPtr<GxTriSet> mesh;
        bool reachesTarget;
    };
    Case cases[] = {{"flat grid", makeGrid(8), true}, {"sphere", makeCubeGrid(8, true), false}};
    for (Case& c : cases) {
        GxVtkDecimatePro mesh;
        // The error bound is tiny: collapses on the flat grid cost no error, but the sphere's
        // curvature exceeds the bound long before 10%.
        mesh.setMaximumError(1e-4f);
        load(mesh, {c.mesh.get()});
        float achieved = 0.0f;
        ASSERT_TRUE(mesh.decimate(0.1f, achieved)) << c.name;
        EXPECT_EQ(achieved <= 0.1f, c.reachesTarget) << c.name << " reached " << achieved;
        // Called only for its soundness checks on each part.
        exportAll(mesh);
    }
}

TEST_F(VtkDecimateProTest, VerticesAtOrAboveTheDegreeLimitStay) {
    // A flat fan of 30 triangles: only its centre can go (its rim is a boundary that may not
    // be deleted here), and only when the degree limit lets it.
    auto fan = [] {
        GxAutoPtr<GxTriSet> ts(new GxTriSet);
        ts->vertexList().append(GxVec3f(0, 0, 0));
        for (int i = 0; i < 30; ++i) {
            // Thirty rim points evenly spaced on the unit circle; the centre joins all of them,
            // giving it degree 30.
            const float a = 2.0f * 3.14159265f * i / 30;
            ts->vertexList().append(GxVec3f(std::cos(a), std::sin(a), 0));
        }
        for (int i = 0; i < 30; ++i)
            for (int v : {0, 1 + i, 1 + (i + 1) % 30}) ts->indexList().append(v);
        return ts;
    }();
    struct Case {
        int degree;
        bool centreStays;
    } cases[] = {{25, true}, {30, true}, {31, false}};
    for (const Case& c : cases) {
        GxVtkDecimatePro mesh;
        mesh.setSplitting(0);
        // With splitting and boundary deletion off, the centre is the only vertex that can be
        // removed.
        mesh.setBoundaryVertexDeletion(0);
        mesh.setDegree(c.degree);
        load(mesh, {fan.get()});
        float achieved = 0.0f;
        ASSERT_TRUE(mesh.decimate(0.5f, achieved));
        const auto out = exportAll(mesh);
        const bool centreUsed = std::any_of(
            out[0]->indexList().begin(), out[0]->indexList().end(),
            [&](int v) { return v >= 0 && out[0]->vertexList()[v] == GxVec3f(0, 0, 0); });
        EXPECT_EQ(centreUsed, c.centreStays) << "degree " << c.degree;
        // Nothing removed shows up as an achieved fraction of exactly 1.
        EXPECT_EQ(achieved == 1.0f, c.centreStays) << "degree " << c.degree;
    }
}

TEST_F(VtkDecimateProTest, WithoutSplittingACreasedCubeStopsAtItsCorners) {
    auto cube = makeCubeGrid(4, false);
    // 6 faces * 16 quads * 2 = 192 triangles.
    const int all = liveTriangles(*cube);
    int reached[2] = {0, 0};
    for (unsigned splitting : {0u, 1u}) {
        GxVtkDecimatePro mesh;
        mesh.setSplitting(splitting);
        load(mesh, {cube.get()});
        float achieved = 0.0f;
        ASSERT_TRUE(mesh.decimate(0.01f, achieved));
        const auto out = exportAll(mesh);
        reached[splitting] = liveTriangles(*out[0]);
        if (!splitting) {
            // Faces and edges went; the eight corners hold the last twelve triangles.
            EXPECT_EQ(reached[0], 12);
            for (int v : out[0]->indexList()) {
                if (v < 0) continue;
                const GxVec3f& p = out[0]->vertexList()[v];
                // Only the cube's eight corners have |x| + |y| + |z| = 3.
                EXPECT_EQ(std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]), 3.0f);
            }
        }
    }
    EXPECT_LT(reached[1], reached[0]) << "splitting lets decimation go past the corners";
    // Integer division gives 192 / 100 + 1 = 2 triangles at most.
    EXPECT_LE(reached[1], all / 100 + 1);
}

TEST_F(VtkDecimateProTest, CollapsedCornersTakeTheKeptVertexAttributes) {
    auto grid = makeGrid(6, true);
    // Bend the grid so that decimation has choices to make.
    for (GxVec3f& p : grid->vertexList()) p[2] = 0.2f * std::sin(3.0f * p[0]) * p[1];
    GxVtkDecimatePro mesh;
    // Colours bound per corner, matching the coloured grid.
    ASSERT_TRUE(mesh.setBindings(0, 0, 1));
    load(mesh, {grid.get()});
    float achieved = 0.0f;
    ASSERT_TRUE(mesh.decimate(0.3f, achieved));
    EXPECT_LE(achieved, 0.3f);
    const auto out = exportAll(mesh);
    ASSERT_TRUE(out[0]->hasColors());
    for (int k = 0; k < out[0]->indexList().length(); ++k) {
        const int v = out[0]->indexList()[k];
        if (v < 0) continue;
        const GxVec3f& p = out[0]->vertexList()[v];
        // A corner whose vertex was collapsed must now carry the colour belonging to the kept
        // vertex's position.
        EXPECT_EQ(out[0]->colorList()[k], GxVec3f(p[0], p[1], 0.0f)) << "corner " << k;
    }
}

}  // namespace
