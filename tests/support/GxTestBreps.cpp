/*
 * Builds GxBrep test models from quads. Corners become vertices, each quad gets a bilinear
 * surface, a face, one loop and four coedges, and each corner pair gets one straight edge. A map
 * keyed by the sorted corner pair lets a later face find the edge an earlier face made and mark
 * its coedge reversed. The building calls are made in region, shell, face, loop, coedge order.
 */
#include "support/GxTestBreps.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "toolkit/GxBrepNURBSSurface.h"
#include "toolkit/GxBrepNURBSUVCurve.h"
#include "toolkit/GxBrepNURBSXYZCurve.h"

namespace gxtest {

namespace {

// Clamped degree-one knots over [0, 1], shared by every line, trim and both directions of each
// patch.
const GxVec<double> kLineKnots{0, 0, 1, 1};

// Adds the degree-one curve from `from` at parameter 0 to `to` at 1, with no weights, and returns
// the index the brep reports.
int addLine(GxBrep& brep, const GxVec3d& from, const GxVec3d& to) {
    GxAutoPtr<GxBrepNURBSXYZCurve> c(new GxBrepNURBSXYZCurve);
    EXPECT_TRUE(c->set(1, kLineKnots, GxVec<GxVec3d>{from, to}, GxVec<double>(), 0.0, 1.0));
    int index = -1;
    EXPECT_TRUE(brep.addXYZCurve(c.get(), index));
    return index;
}

int addTrim(GxBrep& brep, const GxVec2d& from, const GxVec2d& to) {
    GxAutoPtr<GxBrepNURBSUVCurve> c(new GxBrepNURBSUVCurve);
    EXPECT_TRUE(c->set(1, kLineKnots, GxVec<GxVec2d>{from, to}, GxVec<double>(), 0.0, 1.0));
    int index = -1;
    EXPECT_TRUE(brep.addUVCurve(c.get(), index));
    return index;
}

// Control points go in as a, d, b, c, so index i * 2 + j puts a at (u, v) = (0, 0), d at (0, 1), b
// at (1, 0) and c at (1, 1).
int addPatch(GxBrep& brep, const GxVec3d& a, const GxVec3d& b, const GxVec3d& c, const GxVec3d& d) {
    GxAutoPtr<GxBrepNURBSSurface> s(new GxBrepNURBSSurface);
    // Row by row along u: (i, j) at i * 2 + j.
    EXPECT_TRUE(s->set(1, 1, kLineKnots, kLineKnots, 2, 2, GxVec<GxVec3d>{a, d, b, c},
                       GxVec<double>(), 0.0, 1.0, 0.0, 1.0));
    int index = -1;
    EXPECT_TRUE(brep.addSurface(s.get(), index));
    return index;
}

}  // namespace

GxAutoPtr<GxBrep> makeQuadBrep(const std::vector<GxVec3d>& corners,
                               const std::vector<std::vector<TestQuad>>& shells, bool closed) {
    GxAutoPtr<GxBrep> brep(new GxBrep);
    std::vector<int> vertex(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) EXPECT_TRUE(brep->addVertex(corners[i], vertex[i]));
    // Edge of each corner pair (lower index first) and the corner it starts at.
    std::map<std::pair<int, int>, std::pair<int, int>> edges;
    // One out-parameter is reused for the region, shells, faces, loops and coedges; its values are
    // never read back.
    int index = -1;
    EXPECT_TRUE(brep->addRegion(index));
    const GxVec2d square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const std::vector<TestQuad>& shell : shells) {
        EXPECT_TRUE(brep->addShell(closed, index));
        for (const TestQuad& q : shell) {
            const int c[4] = {q.a, q.b, q.c, q.d};
            const int surface =
                addPatch(*brep, corners[q.a], corners[q.b], corners[q.c], corners[q.d]);
            EXPECT_TRUE(brep->addFace(surface, false, index));
            EXPECT_TRUE(brep->addLoop(true, index));
            for (int k = 0; k < 4; ++k) {
                const int from = c[k], to = c[(k + 1) % 4];
                // Both directions of a corner pair share one key, so 2 -> 0 and 0 -> 2 find the
                // same edge.
                const auto key = std::make_pair(std::min(from, to), std::max(from, to));
                auto it = edges.find(key);
                if (it == edges.end()) {
                    int edge = -1;
                    const int curve = addLine(*brep, corners[from], corners[to]);
                    EXPECT_TRUE(brep->addEdge(curve, vertex[from], vertex[to], false, edge));
                    it = edges.emplace(key, std::make_pair(edge, from)).first;
                }
                // In the box, face 0, 2, 3, 1 makes edge 0-2 starting at 0, and face 0, 4, 6, 2
                // later runs 2 -> 0, so its coedge is reversed.
                const bool reversed = it->second.second != from;
                // The trim runs the way the edge's curve runs.
                const GxVec2d& s = square[k];
                const GxVec2d& e = square[(k + 1) % 4];
                // square[k] is the (u, v) of the k-th corner, so a reversed coedge's trim runs
                // from corner k + 1 back to corner k.
                const int trim = reversed ? addTrim(*brep, e, s) : addTrim(*brep, s, e);
                EXPECT_TRUE(brep->addCoedge(it->second.first, reversed, trim, index));
            }
        }
    }
    return brep;
}

GxAutoPtr<GxBrep> makeBoxBrep(const GxVec3d& lo, const GxVec3d& hi) {
    // Corner bits: 1 maximum x, 2 maximum y, 4 maximum z.
    std::vector<GxVec3d> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    return makeQuadBrep(corners,
                        {{{0, 2, 3, 1},  // z = min, facing -z
                          {4, 5, 7, 6},  // z = max
                          {0, 1, 5, 4},  // y = min
                          {2, 6, 7, 3},  // y = max
                          {0, 4, 6, 2},  // x = min
                          {1, 3, 7, 5}}},  // x = max
                        true);
}

// Corner (c, r) has index r * (columns + 1) + c. With rows 1 and columns 2 the faces are 0, 1, 4,
// 3 and 1, 2, 5, 4, and the second face uses their shared edge 1-4 reversed. Zero rows or columns
// give one empty shell.
GxAutoPtr<GxBrep> makeSheetBrep(int rows, int columns) {
    std::vector<GxVec3d> corners;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) corners.push_back({double(c), double(r), 0.0});
    std::vector<TestQuad> faces;
    const int w = columns + 1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            faces.push_back({r * w + c, r * w + c + 1, (r + 1) * w + c + 1, (r + 1) * w + c});
    return makeQuadBrep(corners, {faces});
}

}  // namespace gxtest
