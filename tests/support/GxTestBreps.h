#pragma once
// Small B-reps built in code through GxBrep's own building calls, for the tests of the
// feature extractors and the part visualization.
//
// Every face is a flat four-sided patch over four corners a, b, c, d (counter-clockwise seen
// from the side the face looks to): a bilinear NURBS surface with a at (u, v) = (0, 0), b at
// (1, 0), c at (1, 1), d at (0, 1), so its normal is (b - a) x (d - a). Each face has one
// outer loop of four coedges a -> b -> c -> d -> a. Edges are straight NURBS lines shared by
// the faces that meet there: the first face to use a pair of corners makes the edge in its
// own direction, later faces use it reversed where they run against it. Each coedge has a
// straight trim curve in its face's parameter square, in the direction of its edge.
#include <vector>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBrep.h"

namespace gxtest {

struct TestQuad {
    int a, b, c, d;  // corner indices
};

// One region; each inner list is one shell (closed when `closed`).
GxAutoPtr<GxBrep> makeQuadBrep(const std::vector<GxVec3d>& corners,
                               const std::vector<std::vector<TestQuad>>& shells,
                               bool closed = false);

// The closed box [lo, hi] as six outward faces in one shell.
GxAutoPtr<GxBrep> makeBoxBrep(const GxVec3d& lo, const GxVec3d& hi);

// An open sheet of rows x columns unit squares in the plane z = 0 facing +z, one shell,
// faces row by row.
GxAutoPtr<GxBrep> makeSheetBrep(int rows, int columns);

}  // namespace gxtest
