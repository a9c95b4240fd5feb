// Triangle sets and strip sets: import of strips, export into joined strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/GxTestSoup.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripIter.h"
#include "toolkit/GxTriStripSet.h"

namespace {

// A triangle as positions and normals, rotated so that the smallest position comes first
// (orientation kept), for comparing triangle collections regardless of order.
using Corner = std::array<float, 6>;
using Tri = std::array<Corner, 3>;

// Rotates the corners so that the lexicographically smallest one comes first. A rotation keeps the
// cyclic order, so winding is kept: (b, a, c) with a smallest becomes (a, c, b).
Tri canonical(Tri t) {
    const auto smallest = std::min_element(t.begin(), t.end());
    std::rotate(t.begin(), smallest, t.end());
    return t;
}

// Triangles whose first index is negative are skipped. Normals are read per corner at 3t + c, or
// left as zero when the set has none. Sorting the result makes the comparison independent of
// triangle order.
std::vector<Tri> trianglesOf(const GxTriSet& ts) {
    std::vector<Tri> out;
    for (int t = 0; t < ts.numTriangles(); ++t) {
        if (ts.indexList()[3 * t] < 0) continue;
        Tri tri;
        for (int c = 0; c < 3; ++c) {
            const GxVec3f& p = ts.vertexList()[ts.indexList()[3 * t + c]];
            const GxVec3f n = ts.hasNormals() ? ts.normalVecList()[3 * t + c] : GxVec3f();
            tri[static_cast<std::size_t>(c)] = {p[0], p[1], p[2], n[0], n[1], n[2]};
        }
        out.push_back(canonical(tri));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Walks the strips triangle by triangle and reduces them to the same sorted, rotated form as the
// triangle-set overload, so the two can be compared directly.
std::vector<Tri> trianglesOf(const GxTriStripSet& strips) {
    std::vector<Tri> out;
    GxTriStripIter it(strips);
    GxTriCorners c;
    while (it.next(c)) {
        Tri tri;
        for (int k = 0; k < 3; ++k)
            tri[static_cast<std::size_t>(k)] = {c.vertex[k][0], c.vertex[k][1], c.vertex[k][2],
                                                c.normal[k][0], c.normal[k][1], c.normal[k][2]};
        out.push_back(canonical(tri));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// doexport hands back a new strip set through the out-parameter. adopt gives the returned holder
// ownership of it, including when it is null after a failure.
GxAutoPtr<GxTriStripSet> exported(const GxTriSet& ts) {
    GxTriStripSet* out = nullptr;
    EXPECT_TRUE(ts.doexport(out));
    return GxAutoPtr<GxTriStripSet>::adopt(out);
}

class TriSetStripTest : public ::testing::Test {
protected:
    // Turns off allocation failure and clears the error record, so that a test which stops early
    // cannot affect the next one.
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

TEST_F(TriSetStripTest, ExportJoinsNeighboursIntoStripsWithTheSameTriangles) {
    for (const GxTestMesh& mesh : {gxTestGrid(3), gxTestSphere(8, 12)}) {
        GxTriSet ts;
        GxTestSoupIter iter(mesh, false);
        ASSERT_TRUE(ts.import(iter));
        // Welding with zero tolerance merges the soup's coincident corners into shared vertices.
        ASSERT_TRUE(ts.collocate(0.0f, 8));
        GxAutoPtr<GxTriStripSet> strips = exported(ts);
        ASSERT_TRUE(strips);
        EXPECT_EQ(strips->numTriangles(), mesh.numTriangles());
        // There can be at most one strip for every three triangles, so the strips must be joining
        // neighbours.
        EXPECT_LE(strips->numPrimitives(),
                  mesh.numTriangles() / 3);  // three or more per strip on average
        EXPECT_EQ(trianglesOf(*strips), trianglesOf(ts));

        // And back: importing the strips and welding gives the same triangles again.
        GxTriSet back;
        ASSERT_TRUE(back.import(*strips));
        ASSERT_TRUE(back.collocate(0.0f, 8));
        EXPECT_EQ(trianglesOf(back), trianglesOf(ts));
        // Welding the re-imported strips gives the same number of vertices as the welded set that
        // was exported.
        EXPECT_EQ(back.vertexList().length(), ts.vertexList().length());
    }
}

TEST_F(TriSetStripTest, StripsDoNotCrossCornersWithDifferentAttributes) {
    // Only normals are bound, matching the per-vertex normal binding and missing texture
    // coordinates checked after export.
    GxTriSet cube(1, 0, 0);
    GxTestSoupIter iter(gxTestCube(), false);
    ASSERT_TRUE(cube.import(iter));
    ASSERT_TRUE(cube.collocate(0.0f, 8));
    ASSERT_TRUE(cube.computeFlatNormalVecs());  // hard edges: normals differ across faces
    GxAutoPtr<GxTriStripSet> strips = exported(cube);
    ASSERT_TRUE(strips);
    EXPECT_EQ(strips->normalBinding(), GxVertexShape::PerVertex);
    EXPECT_EQ(strips->texCoordBinding(), GxVertexShape::NoBind);
    EXPECT_EQ(trianglesOf(*strips), trianglesOf(cube));
    // Twelve triangles in six strips means each strip is exactly the two triangles of one face.
    EXPECT_EQ(strips->numPrimitives(), 6);  // one strip per face

    // With smooth normals every edge may be crossed.
    ASSERT_TRUE(cube.computeGouraudNormalVecs(180.0f));
    strips = exported(cube);
    EXPECT_EQ(trianglesOf(*strips), trianglesOf(cube));
    // Once the normals match across faces, strips can run over edges, so fewer than six are
    // needed.
    EXPECT_LT(strips->numPrimitives(), 6);
}

TEST_F(TriSetStripTest, InvalidTrianglesAreLeftOutAndFailureHandsOutNothing) {
    GxTriSet ts;
    GxTestSoupIter iter(gxTestGrid(2), true);
    ASSERT_TRUE(ts.import(iter));
    // Index 3 is the first corner of triangle 1, and index 6 is the first corner of triangle 2.
    ts.indexList()[3] = -1;
    ts.indexList()[6] = 99;  // out of range
    GxAutoPtr<GxTriStripSet> strips = exported(ts);
    // Of the grid's eight triangles, the one marked with -1 and the one with the out-of-range
    // index are dropped, leaving six.
    EXPECT_EQ(strips->numTriangles(), 6);

    GxPlatform::failAllocationAfter(1);
    // The out pointer starts non-null, so the test can see that a failed export resets it to null.
    GxTriStripSet* out = reinterpret_cast<GxTriStripSet*>(&ts);
    EXPECT_FALSE(ts.doexport(out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GxErrorState::last().code, 20u);
}

}  // namespace
