// Planes that travel with pinches: a plate's slot whose straight side was pinched into its
// end corners keeps that side's plane in the corners, so a later pinch of a corner cannot draw
// a wall across the slot at a small mean error.
#include <gtest/gtest.h>

#include <vector>

#include "decimate/GxDecimatorTestMesh.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxSurfaceDistance.h"

namespace {

// A 60 x 30 x 1 plate with four slots, each the hull of two octagons of radius 2 (our own
// OpenSCAD model, rendered and welded: the faces' triangulation, with its long, thin triangles
// between the slots, is what led pinches into the fault).
const std::vector<GxVec3f> kPlatePositions = {{12.0f, 8.0f, 0.0f},
                                              {12.0f, 22.0f, 1.0f},
                                              {12.0f, 22.0f, 0.0f},
                                              {12.0f, 8.0f, 1.0f},
                                              {11.4142132f, 6.58578587f, 0.0f},
                                              {11.4142132f, 6.58578587f, 1.0f},
                                              {8.0f, 8.0f, 1.0f},
                                              {8.0f, 22.0f, 0.0f},
                                              {8.0f, 22.0f, 1.0f},
                                              {8.0f, 8.0f, 0.0f},
                                              {10.0f, 6.0f, 1.0f},
                                              {10.0f, 6.0f, 0.0f},
                                              {10.0f, 24.0f, 0.0f},
                                              {11.4142132f, 23.4142132f, 1.0f},
                                              {10.0f, 24.0f, 1.0f},
                                              {11.4142132f, 23.4142132f, 0.0f},
                                              {8.58578587f, 6.58578587f, 1.0f},
                                              {8.58578587f, 6.58578587f, 0.0f},
                                              {8.58578587f, 23.4142132f, 0.0f},
                                              {8.58578587f, 23.4142132f, 1.0f},
                                              {24.0f, 8.0f, 0.0f},
                                              {24.0f, 22.0f, 1.0f},
                                              {24.0f, 22.0f, 0.0f},
                                              {24.0f, 8.0f, 1.0f},
                                              {23.4142132f, 6.58578587f, 0.0f},
                                              {23.4142132f, 6.58578587f, 1.0f},
                                              {20.0f, 8.0f, 1.0f},
                                              {20.0f, 22.0f, 0.0f},
                                              {20.0f, 22.0f, 1.0f},
                                              {20.0f, 8.0f, 0.0f},
                                              {22.0f, 6.0f, 1.0f},
                                              {22.0f, 6.0f, 0.0f},
                                              {22.0f, 24.0f, 0.0f},
                                              {23.4142132f, 23.4142132f, 1.0f},
                                              {22.0f, 24.0f, 1.0f},
                                              {23.4142132f, 23.4142132f, 0.0f},
                                              {20.5857849f, 6.58578587f, 1.0f},
                                              {20.5857849f, 6.58578587f, 0.0f},
                                              {20.5857849f, 23.4142132f, 0.0f},
                                              {20.5857849f, 23.4142132f, 1.0f},
                                              {35.4142151f, 6.58578587f, 0.0f},
                                              {36.0f, 8.0f, 1.0f},
                                              {36.0f, 8.0f, 0.0f},
                                              {35.4142151f, 6.58578587f, 1.0f},
                                              {36.0f, 22.0f, 0.0f},
                                              {35.4142151f, 23.4142132f, 1.0f},
                                              {35.4142151f, 23.4142132f, 0.0f},
                                              {36.0f, 22.0f, 1.0f},
                                              {32.0f, 8.0f, 1.0f},
                                              {32.0f, 22.0f, 0.0f},
                                              {32.0f, 22.0f, 1.0f},
                                              {32.0f, 8.0f, 0.0f},
                                              {32.5857849f, 23.4142132f, 0.0f},
                                              {34.0f, 24.0f, 1.0f},
                                              {32.5857849f, 23.4142132f, 1.0f},
                                              {34.0f, 24.0f, 0.0f},
                                              {32.5857849f, 6.58578587f, 1.0f},
                                              {32.5857849f, 6.58578587f, 0.0f},
                                              {34.0f, 6.0f, 1.0f},
                                              {34.0f, 6.0f, 0.0f},
                                              {47.4142151f, 6.58578587f, 0.0f},
                                              {48.0f, 8.0f, 1.0f},
                                              {48.0f, 8.0f, 0.0f},
                                              {47.4142151f, 6.58578587f, 1.0f},
                                              {44.0f, 8.0f, 1.0f},
                                              {44.0f, 22.0f, 0.0f},
                                              {44.0f, 22.0f, 1.0f},
                                              {44.0f, 8.0f, 0.0f},
                                              {48.0f, 22.0f, 1.0f},
                                              {48.0f, 22.0f, 0.0f},
                                              {44.5857849f, 23.4142132f, 0.0f},
                                              {46.0f, 24.0f, 1.0f},
                                              {44.5857849f, 23.4142132f, 1.0f},
                                              {46.0f, 24.0f, 0.0f},
                                              {47.4142151f, 23.4142132f, 1.0f},
                                              {47.4142151f, 23.4142132f, 0.0f},
                                              {44.5857849f, 6.58578587f, 1.0f},
                                              {44.5857849f, 6.58578587f, 0.0f},
                                              {46.0f, 6.0f, 1.0f},
                                              {46.0f, 6.0f, 0.0f},
                                              {60.0f, 0.0f, 1.0f},
                                              {60.0f, 30.0f, 0.0f},
                                              {60.0f, 30.0f, 1.0f},
                                              {60.0f, 0.0f, 0.0f},
                                              {0.0f, 30.0f, 1.0f},
                                              {0.0f, 0.0f, 1.0f},
                                              {0.0f, 0.0f, 0.0f},
                                              {0.0f, 30.0f, 0.0f}};
// Each group of three indices is one triangle, each index counting from 0 in kPlatePositions; the
// table holds 564 indices, so 188 triples, the count the import below is asserted to yield. The
// triangulation is kept exactly as rendered, so reordering or retriangulating it can change which
// pinches the decimator finds and lose the case being tested.
const std::vector<int> kPlateIndices = {
    0,  1,  2,  1,  0,  3,  4,  3,  0,  3,  4,  5,  6,  7,  8,  7,  6,  9,  4,  10, 5,  10, 4,  11,
    12, 13, 14, 13, 12, 15, 16, 9,  6,  9,  16, 17, 2,  13, 15, 13, 2,  1,  18, 14, 19, 14, 18, 12,
    11, 16, 10, 16, 11, 17, 8,  18, 19, 18, 8,  7,  20, 21, 22, 21, 20, 23, 24, 23, 20, 23, 24, 25,
    26, 27, 28, 27, 26, 29, 24, 30, 25, 30, 24, 31, 32, 33, 34, 33, 32, 35, 36, 29, 26, 29, 36, 37,
    22, 33, 35, 33, 22, 21, 38, 34, 39, 34, 38, 32, 31, 36, 30, 36, 31, 37, 28, 38, 39, 38, 28, 27,
    40, 41, 42, 41, 40, 43, 44, 45, 46, 45, 44, 47, 48, 49, 50, 49, 48, 51, 42, 47, 44, 47, 42, 41,
    52, 53, 54, 53, 52, 55, 55, 45, 53, 45, 55, 46, 56, 51, 48, 51, 56, 57, 40, 58, 43, 58, 40, 59,
    59, 56, 58, 56, 59, 57, 50, 52, 54, 52, 50, 49, 60, 61, 62, 61, 60, 63, 64, 65, 66, 65, 64, 67,
    62, 68, 69, 68, 62, 61, 70, 71, 72, 71, 70, 73, 73, 74, 71, 74, 73, 75, 69, 74, 75, 74, 69, 68,
    76, 67, 64, 67, 76, 77, 60, 78, 63, 78, 60, 79, 79, 76, 78, 76, 79, 77, 66, 70, 72, 70, 66, 65,
    80, 81, 82, 81, 80, 83, 82, 68, 80, 82, 74, 68, 82, 71, 74, 53, 71, 82, 66, 47, 64, 72, 47, 66,
    71, 53, 72, 72, 45, 47, 72, 53, 45, 50, 21, 48, 54, 21, 50, 33, 54, 53, 84, 53, 82, 54, 33, 21,
    53, 34, 33, 28, 1,  26, 39, 1,  28, 13, 39, 34, 39, 13, 1,  53, 84, 34, 14, 34, 84, 8,  84, 6,
    19, 84, 8,  14, 84, 19, 34, 14, 13, 61, 80, 68, 63, 80, 61, 78, 80, 63, 58, 78, 76, 41, 64, 47,
    64, 41, 76, 43, 76, 41, 58, 76, 43, 78, 58, 80, 23, 48, 21, 48, 23, 56, 25, 56, 23, 56, 25, 58,
    30, 58, 25, 85, 58, 30, 3,  26, 1,  26, 3,  36, 5,  36, 3,  36, 5,  30, 10, 30, 5,  30, 10, 85,
    58, 85, 80, 16, 85, 10, 6,  85, 16, 85, 6,  84, 83, 62, 81, 83, 60, 62, 83, 79, 60, 59, 79, 83,
    67, 42, 65, 77, 42, 67, 79, 59, 77, 77, 40, 42, 77, 59, 40, 51, 20, 49, 57, 20, 51, 24, 57, 59,
    86, 59, 83, 57, 24, 20, 59, 31, 24, 29, 0,  27, 37, 0,  29, 4,  37, 31, 37, 4,  0,  59, 86, 31,
    11, 31, 86, 9,  86, 7,  17, 86, 9,  11, 86, 17, 31, 11, 4,  69, 81, 62, 75, 81, 69, 73, 81, 75,
    55, 73, 70, 44, 65, 42, 65, 44, 70, 46, 70, 44, 55, 70, 46, 73, 55, 81, 22, 49, 20, 49, 22, 52,
    35, 52, 22, 52, 35, 55, 32, 55, 35, 87, 55, 32, 2,  27, 0,  27, 2,  38, 15, 38, 2,  38, 15, 32,
    12, 32, 15, 32, 12, 87, 55, 87, 81, 18, 87, 12, 7,  87, 18, 87, 7,  86, 86, 84, 87, 84, 86, 85,
    81, 84, 82, 84, 81, 87, 86, 80, 85, 80, 86, 83};

}  // namespace

// Cutting a corner of a slot's octagon moves the rim by 2 (1 - cos 45 deg) = 0.59; the faulty
// pinch drew the slot's side diagonally across it, 1.78 away from every model surface.
TEST(GxDecimatorHeldPlanes, ASlotKeepsItsSidesAtHalfTheTriangles) {
    // A plain GxDecimator is enough here: unlike the other files' subclasses, nothing protected
    // such as pinchError is read, only the triangle counts, the run and the export.
    GxDecimator dec;
    // Weight 10 turns the quadric term on, the same weight the other error tests use; with weight
    // 0 the planes carried by earlier pinches would not price the later corner pinch at all.
    ASSERT_TRUE(dec.setQuadricWeight(10.0f));
    std::vector<GxAutoPtr<GxTriSet>> sets;
    // The set is built straight from the position and index tables, with no corner attributes
    // passed, so only geometry steers the pinches.
    sets.push_back(gxWtmMakeSet(kPlatePositions, kPlateIndices));
    gxDecImport(dec, sets);
    // 188 is exactly the table's 564 indices divided by 3: if import dropped or merged a triangle,
    // the 0.5 target below would no longer mean 94 and the export check would fail for an
    // unrelated reason.
    ASSERT_EQ(dec.numImportedTriangles(), 188);
    float achieved = 0.0f;
    // A target of 0.5 of 188 asks for 94 triangles; achieved receives the fraction actually
    // reached, and on failure the reason from GxErrorState::last() is printed with the assertion.
    ASSERT_TRUE(dec.decimate(0.5f, achieved)) << GxErrorState::last().message;
    // The result is exported into one GxTriSet so that its vertex and index lists can be handed to
    // the distance check as flat arrays.
    GxTriSet out;
    ASSERT_TRUE(dec.doexport(out));
    // Exactly 94 shows the run reached its target rather than stopping early on some limit, so the
    // distances below measure a mesh at half the triangles.
    EXPECT_EQ(out.numTriangles(), 94);

    // GxSurfaceDistance compares two triangle meshes; the argument order below makes the input
    // plate mesh A and the decimated export mesh B.
    GxSurfaceDistance distance;
    GxSurfaceDistanceResult d;
    // Each mesh goes in as a pointer to its first coordinate with a vertex count, an index pointer
    // and a triangle count, so positions are read as consecutive x, y, z floats; the input's
    // triangle count is its index count over 3, here 564 / 3 = 188.
    ASSERT_TRUE(distance.evaluate(&kPlatePositions[0].v[0], int(kPlatePositions.size()),
                                  kPlateIndices.data(), int(kPlateIndices.size() / 3),
                                  &out.vertexList().data()->v[0], out.vertexList().length(),
                                  out.indexList().data(), out.numTriangles(), d));
    // The result stays within 1 of the plate (it was 1.79 away); the plate's own surface stays
    // within about its thickness of the result (0.9975 here).
    EXPECT_LT(d.maxBToA, 1.0f);
    // 1.25 leaves a margin of about 0.25 over the measured 0.9975, room for small changes in which
    // pinches are taken without loosening the check on the result's side.
    EXPECT_LT(d.maxAToB, 1.25f);
}
