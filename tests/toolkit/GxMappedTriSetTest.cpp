// Mapped triangle sets: vertex-to-triangle lists and edge neighbours.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/GxTestSoup.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxMappedTriSet.h"

namespace {

class MappedTriSetTest : public ::testing::Test {
protected:
    void TearDown() override { GxErrorState::clear(); }

    // A 3 x 3 grid imported as a soup and welded, as the library's callers do.
    static void makeGrid(GxMappedTriSet& mts) {
        GxTestSoupIter iter(grid, false);
        ASSERT_TRUE(mts.import(iter));
        ASSERT_TRUE(mts.collocate(0.0f, 8));
        ASSERT_TRUE(mts.invalidateDegenerateAtoms());
        ASSERT_TRUE(mts.removeInvalidAtoms());
        ASSERT_TRUE(mts.buildVertPrims());
    }
    std::vector<int> neighbours(GxMappedTriSet& mts, int t, int a, int b, int maxCount = 0) {
        GxVec<int> list;
        EXPECT_TRUE(mts.findNeighbors(t, a, b, list, maxCount));
        return std::vector<int>(list.begin(), list.end());
    }

    static inline const GxTestMesh grid = gxTestGrid(3);
};

TEST_F(MappedTriSetTest, VertexListsNameExactlyTheTrianglesUsingEachVertex) {
    GxMappedTriSet mts;
    makeGrid(mts);
    ASSERT_EQ(mts.vertexList().length(), 16);  // the soup's corners welded back to the grid
    GxMappedTriSet::VertPrimsList* lists = nullptr;
    ASSERT_TRUE(mts.getVertPrimsList(lists));
    ASSERT_EQ(lists->length(), 16);
    for (int v = 0; v < 16; ++v) {
        std::vector<int> expected;
        for (int t = 0; t < mts.numTriangles(); ++t)
            for (int c = 0; c < 3; ++c)
                if (mts.indexList()[3 * t + c] == v) expected.push_back(t);
        const GxOrderedVec<int>& got = (*lists)[v];
        EXPECT_EQ(std::vector<int>(got.begin(), got.end()), expected) << "vertex " << v;
    }
}

TEST_F(MappedTriSetTest, FindNeighborsGivesTheTrianglesAcrossAnEdge) {
    GxMappedTriSet mts;
    makeGrid(mts);
    // Welding kept the first-occurrence order, so triangle t is still the grid's t.
    auto vertexAt = [&](int i, int j) {
        const GxVec3f p(float(i), float(j), 0.0f);
        for (int v = 0; v < mts.vertexList().length(); ++v)
            if (mts.vertexList()[v] == p) return v;
        return -1;
    };
    // Quad (1,1) is triangles 8 (a b c) and 9 (a c d).
    const int a = vertexAt(1, 1), b = vertexAt(2, 1), c = vertexAt(2, 2), d = vertexAt(1, 2);
    EXPECT_EQ(neighbours(mts, 8, a, c), std::vector<int>{9});  // the quad's diagonal
    EXPECT_EQ(neighbours(mts, 8, c, a), std::vector<int>{9});  // either direction
    EXPECT_EQ(neighbours(mts, 8, a, b), std::vector<int>{3});  // the quad below
    EXPECT_EQ(neighbours(mts, 9, c, d), std::vector<int>{14});  // the quad above
    EXPECT_EQ(neighbours(mts, 0, vertexAt(0, 0), vertexAt(1, 0)), std::vector<int>{});  // border
    EXPECT_EQ(neighbours(mts, -1, a, c), (std::vector<int>{8, 9}));

    // A third triangle on the diagonal makes it non-manifold; an invalid one is ignored.
    const int e = mts.vertexList().length();
    mts.vertexList().append(GxVec3f(1.5f, 1.5f, 1.0f));
    for (int i : {a, c, e, c, a, e}) mts.indexList().append(i);
    mts.indexList()[3 * 19] = -1;
    ASSERT_TRUE(mts.buildVertPrims());
    EXPECT_EQ(neighbours(mts, 8, a, c), (std::vector<int>{9, 18}));
    // A limit keeps the first ones.
    EXPECT_EQ(neighbours(mts, 8, a, c, 1), std::vector<int>{9});
    EXPECT_EQ(neighbours(mts, 8, a, c, 2), (std::vector<int>{9, 18}));
    EXPECT_EQ(neighbours(mts, 18, a, c, 1), std::vector<int>{8});
}

TEST_F(MappedTriSetTest, ListsAreDroppedWhenTheSetRewritesItsIndices) {
    GxMappedTriSet mts;
    makeGrid(mts);
    ASSERT_TRUE(mts.collocate(1.0f, 8));  // neighbours 1 apart chain into one point
    EXPECT_EQ(mts.numValidAtoms(), 0);
    GxMappedTriSet::VertPrimsList* lists = nullptr;
    EXPECT_FALSE(mts.getVertPrimsList(lists));
    EXPECT_EQ(lists, nullptr);
    EXPECT_EQ(GxErrorState::last().code, 1u);
    GxVec<int> list;
    EXPECT_FALSE(mts.findNeighbors(0, 0, 0, list));
    ASSERT_TRUE(mts.buildVertPrims());
    ASSERT_TRUE(mts.getVertPrimsList(lists));
    EXPECT_TRUE((*lists)[0].isEmpty());  // only collapsed triangles remain
    EXPECT_FALSE(mts.findNeighbors(0, 0, 5, list));
    EXPECT_EQ(GxErrorState::last().code, 1u);
}

}  // namespace
