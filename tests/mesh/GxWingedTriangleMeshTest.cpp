// GxWingedTriangleMesh: import (skip rules, edge sharing, parallel edges, attribute
// defaults), topology queries, parts and export, settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "GxWtmTestMesh.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriStripSet.h"

namespace {

using Attr = GxWTMPoint::AttrType;

// Fixture for the import, query and export tests. Each test ends with allocation failure switched
// off and the error state cleared, so an injected failure or a recorded error cannot leak into the
// next test.
class WtmTest : public ::testing::Test {
protected:
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
    // Checks every field of the last recorded error at once: class, method, message and numeric
    // code. Callers must invoke it right after the failing call, before anything else records an
    // error.
    static void expectError(const char* method, const char* message, unsigned code) {
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.className, "GxWtm");
        EXPECT_EQ(e.method, method);
        EXPECT_EQ(e.message, message);
        EXPECT_EQ(e.code, code);
    }
};

// Five points; point 4 lies exactly on point 0.
const std::vector<GxVec3f> kPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}};

// Import skips a malformed triple without failing and keeps the rest. In "good, bad, good" the
// middle triple (4, 1, 0) is dropped because points 4 and 0 share a position, which leaves 2
// triangles. In "trailing entries ignored" the two indices after the first triple form no full
// triple.
TEST_F(WtmTest, ImportSkipsBadTriples) {
    struct Case {
        const char* what;
        std::vector<int> indices;
        int imported;
    };
    const Case cases[] = {
        {"plain triangle", {0, 1, 2}, 1},
        {"negative index", {0, -1, 2}, 0},
        {"repeated index", {0, 1, 1}, 0},
        {"two corners at one position", {0, 1, 4}, 0},
        {"index past the vertex list", {0, 1, 9}, 0},
        {"trailing entries ignored", {0, 1, 2, 1, 3}, 1},
        {"good, bad, good", {0, 1, 2, 4, 1, 0, 1, 3, 2}, 2},
    };
    // Every case still yields a successful import and exactly one part, even when no triangle
    // survives.
    for (const Case& c : cases) {
        GxWtmTestMesh mesh;
        auto ts = gxWtmMakeSet(kPoints, c.indices);
        ASSERT_TRUE(mesh.import(ts.get())) << c.what;
        EXPECT_EQ(mesh.numTriangles(), c.imported) << c.what;
        EXPECT_EQ(mesh.numParts(), 1) << c.what;
        mesh.expectConsistent();
    }
}

// On an edge walked 0 -> 1, a triangle walking 1 -> 0 takes the free side; a second 0 -> 1 walker
// gets a parallel edge. Third case: (0,1,3) gets the parallel edge, and its 1->3 and 3->0 pair
// with triangle 1's 3->1 and 0->3. That leaves 3 border sides: triangle 0's 1->2 and 2->0 plus the
// parallel edge's free side. The fourth triangle (1,0,2) closes all three.
TEST_F(WtmTest, OppositeOrientationSharesOneEdgeSameOrientationGetsAParallelEdge) {
    // Triangles on the edge (0, 1) of kPoints, listed by their corners.
    struct Case {
        const char* what;
        std::vector<int> indices;
        int edgesOn01;
        int multiplicity;
        int manifoldPairs;
        int borderEdges;
    };
    const Case cases[] = {
        {"opposite orientation", {0, 1, 2, 1, 0, 3}, 1, 1, 0, 4},
        {"same orientation", {0, 1, 2, 0, 1, 3}, 2, 2, 1, 6},
        {"third triangle on the edge", {0, 1, 2, 1, 0, 3, 0, 1, 3}, 2, 2, 1, 3},
        {"fourth triangle fills the parallel edge",
         {0, 1, 2, 1, 0, 3, 0, 1, 3, 1, 0, 2},
         2,
         2,
         1,
         0},
    };
    for (const Case& c : cases) {
        GxWtmTestMesh mesh;
        auto ts = gxWtmMakeSet({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0.2f}}, c.indices);
        ASSERT_TRUE(mesh.import(ts.get())) << c.what;
        // Both parallel edges are listed whichever endpoint is named first (checked just below).
        const std::vector<int> edges = mesh.edgesBetween(0, 1);
        ASSERT_EQ(static_cast<int>(edges.size()), c.edgesOn01) << c.what;
        EXPECT_EQ(mesh.edgesBetween(1, 0), edges) << c.what;
        for (int e : edges) {
            int m = 0;
            // Multiplicity is the number of edges joining the same two vertices: 1 for a plain
            // shared edge, 2 once a parallel edge exists.
            ASSERT_TRUE(mesh.edgeMultiplicity(e, m));
            EXPECT_EQ(m, c.multiplicity) << c.what;
        }
        int n = 0;
        mesh.numManifoldEdges(n);
        EXPECT_EQ(n, c.manifoldPairs) << c.what;
        mesh.numBorderEdges(n);
        EXPECT_EQ(n, c.borderEdges) << c.what;
        mesh.expectConsistent();
    }
}

// Many triangles on one edge (past the length where the import stops scanning the corner's
// edge list and indexes the free sides instead): a triangle walking the edge backwards takes
// the oldest edge with a free side, as the scan of short lists does.
TEST_F(WtmTest, ManyTrianglesOnOneEdgePairOldestFirst) {
    // Runs with a short and a long edge list, so both ways of finding a free side must give the
    // same oldest-first pairing.
    for (const int n : {10, 300}) {
        SCOPED_TRACE(n);
        std::vector<int> indices;
        // Each of the first n triangles walks 0 -> 1, and no edge has a free 0 -> 1 side for the
        // next, so n parallel edges appear. Each of the next n walks 1 -> 0 and must land on edge
        // k for triangle n + k.
        for (int i = 0; i < n; ++i) indices.insert(indices.end(), {0, 1, 2});
        for (int i = 0; i < n; ++i) indices.insert(indices.end(), {1, 0, 3});
        GxWtmTestMesh mesh;
        auto ts = gxWtmMakeSet({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0.2f}}, indices);
        ASSERT_TRUE(mesh.import(ts.get()));
        const std::vector<int> edges = mesh.edgesBetween(0, 1);
        ASSERT_EQ(static_cast<int>(edges.size()), n);
        for (int k = 0; k < n; ++k) {
            const GxWTMEdge& edge = mesh.edges()[edges[k]];
            // side0 is the slot of the edge stored as 0 -> 1, the side the first batch of
            // triangles fills.
            const int side0 = edge.aVertexIndex[0] == 0 ? 0 : 1;
            EXPECT_EQ(edge.aLeftTriangleIndex[side0], k);
            EXPECT_EQ(edge.aLeftTriangleIndex[1 - side0], n + k);
        }
        mesh.expectConsistent();
    }
}

TEST_F(WtmTest, SharedEdgeCarriesBothTrianglesOnOppositeSides) {
    GxWtmTestMesh mesh;
    // (0,1,2) and (1,3,2) meet on vertices 1 and 2, so exactly one edge is shared.
    auto ts = gxWtmMakeSet(kPoints, {0, 1, 2, 1, 3, 2});
    ASSERT_TRUE(mesh.import(ts.get()));
    const std::vector<int> shared = mesh.edgesBetween(1, 2);
    ASSERT_EQ(shared.size(), 1u);
    const GxWTMEdge& edge = mesh.edges()[shared[0]];
    // Triangle 0 walks 1 -> 2, triangle 1 walks 2 -> 1.
    const int side0 = edge.aVertexIndex[0] == 1 ? 0 : 1;
    EXPECT_EQ(edge.aLeftTriangleIndex[side0], 0);
    EXPECT_EQ(edge.aLeftTriangleIndex[1 - side0], 1);
    int side = -1, other = -1;
    // edgeLeftIndex reports which of the edge's two slots holds triangle 1.
    ASSERT_TRUE(mesh.edgeLeftIndex(shared[0], 1, side));
    EXPECT_EQ(side, 1 - side0);
    ASSERT_TRUE(mesh.edgeOtherTriangleIndex(shared[0], 0, other));
    EXPECT_EQ(other, 1);
    int border = -1;
    // Both sides are occupied, so the edge is no border.
    ASSERT_TRUE(mesh.edgeBorder(shared[0], border));
    EXPECT_EQ(border, 0);

    int direct[3];
    // Triangle 0 has one neighbour, triangle 1; its other two sides are free and come back as -1.
    ASSERT_TRUE(mesh.triangleAllDirectTriangles(0, direct));
    EXPECT_EQ(std::count(direct, direct + 3, 1), 1);
    EXPECT_EQ(std::count(direct, direct + 3, -1), 2);

    GxIVec<int> list;
    ASSERT_TRUE(mesh.vertexAllTriangles(2, list));
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{0, 1}));
    // Vertex 1 touches 0 and 2 through triangle 0 and 3 through triangle 1. The order is not
    // fixed, so the list is sorted before comparing.
    ASSERT_TRUE(mesh.vertexAllVertices(1, list));
    std::vector<int> around(list.begin(), list.end());
    std::sort(around.begin(), around.end());
    EXPECT_EQ(around, (std::vector<int>{0, 2, 3}));

    // Edge 0-1 belongs only to triangle 0, so asking for triangle 1's slot fails with code 6.
    EXPECT_FALSE(mesh.edgeLeftIndex(mesh.edgesBetween(0, 1)[0], 1, side));
    expectError("EdgeLeftIndex", "Couldn't find triangle at edge", 6);
}

// Corners come back starting at input corner 2: (0,1,2) gives (2,0,1) and (2,3,0) gives (0,2,3).
TEST_F(WtmTest, CornersComeBackRotatedToStartAtCornerTwo) {
    GxWtmTestMesh mesh;
    // Triangle 1 is given as (2, 3, 0): its third side 0 -> 2 reuses triangle 0's edge.
    auto ts = gxWtmMakeSet({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 2, 3, 0});
    ASSERT_TRUE(mesh.import(ts.get()));
    const std::array<int, 3> expected[2] = {{2, 0, 1}, {0, 2, 3}};
    for (int t = 0; t < 2; ++t) {
        std::array<int, 3> v{};
        ASSERT_TRUE(mesh.triangleAllVerticesCC(t, v.data()));
        EXPECT_EQ(v, expected[t]) << "triangle " << t;
        int edges[3];
        ASSERT_TRUE(mesh.triangleAllEdges(t, edges));
        // The first edge listed is the triangle's stored anEdgeIndex, and each listed edge must
        // carry the triangle.
        EXPECT_EQ(edges[0], mesh.triangles()[t].anEdgeIndex);
        for (int e : edges) EXPECT_TRUE(mesh.edges()[e].hasTriangle(t));
    }
}

// With all three bindings on, an attribute the input set lacks is exported as a default: normal
// (0,0,1), texture coordinate (0,0), colour (1,1,1).
TEST_F(WtmTest, AttributesMissingFromTheSetGetDefaults) {
    struct Case {
        GxWtmCornerAttrs setAttrs;
    };
    const Case cases[] = {{{false, false, false}}, {{true, false, false}}, {{false, true, true}}};
    for (const Case& c : cases) {
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 1, 1));
        auto in = gxWtmMakeSet(kPoints, {0, 1, 2}, c.setAttrs);
        ASSERT_TRUE(mesh.import(in.get()));
        GxAutoPtr<GxTriSet> out(new GxTriSet());
        ASSERT_TRUE(mesh.doexport(*out));
        unsigned n = 0, t = 0, col = 0;
        out->bindings(n, t, col);
        EXPECT_TRUE(n && t && col);
        ASSERT_EQ(out->normalVecList().length(), 3);
        for (int k = 0; k < 3; ++k) {
            // Worked mapping: output corner 0 reads input corner 2, corner 1 reads 0 and corner 2
            // reads 1.
            const int src = (k + 2) % 3;  // exported corners start at corner 2
            EXPECT_EQ(out->normalVecList()[k],
                      c.setAttrs.normals ? in->normalVecList()[src] : GxVec3f(0, 0, 1));
            EXPECT_EQ(out->texCoordList()[k],
                      c.setAttrs.texCoords ? in->texCoordList()[src] : GxVec2f(0, 0));
            EXPECT_EQ(out->colorList()[k],
                      c.setAttrs.colors ? in->colorList()[src] : GxVec3f(1, 1, 1));
        }
    }
}

// Exports every part and checks that each input triangle comes back with its corners
// (rotated to start at corner 2) and attributes.
void expectRoundTrip(const GxTestMesh& m, GxWtmCornerAttrs attrs) {
    // The export must hold all triangles of the single part with unshared corners, so index k is
    // simply k.
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setBindings(attrs.normals, attrs.texCoords, attrs.colors));
    auto in = gxWtmMakeSet(m, attrs);
    ASSERT_TRUE(mesh.import(in.get()));
    mesh.expectConsistent();
    ASSERT_EQ(mesh.numTriangles(), m.numTriangles());
    GxAutoPtr<GxTriSet> out(new GxTriSet());
    ASSERT_TRUE(mesh.doexport(*out));
    // After the only part is exported the sequence is complete, so exportedPart is -1 again.
    EXPECT_EQ(mesh.exportedPart(), -1);
    ASSERT_EQ(out->indexList().length(), static_cast<int>(m.indices.size()));
    for (int k = 0; k < out->indexList().length(); ++k) {
        EXPECT_EQ(out->indexList()[k], k);
        // Example: k = 3 gives src 3 + 2 = 5, and k = 4 gives 3 + 0 = 3, the same rotation applied
        // per triangle.
        const int src = 3 * (k / 3) + (k % 3 + 2) % 3;
        const int v = m.indices[static_cast<std::size_t>(src)];
        EXPECT_EQ(out->vertexList()[k], m.positions[static_cast<std::size_t>(v)]) << "corner " << k;
        if (attrs.normals) {
            // Values within 0.0001 per component share one entry at a point.
            const GxVec3f d = out->normalVecList()[k] - in->normalVecList()[src];
            // A per-component difference of 1e-4 gives a length of at most sqrt(3) * 1e-4, about
            // 1.73e-4, inside the 2e-4 bound.
            EXPECT_LT(d.length(), 2e-4f) << "corner " << k;
        }
        if (attrs.texCoords) {
            EXPECT_EQ(out->texCoordList()[k], in->texCoordList()[src]) << "corner " << k;
        }
        if (attrs.colors) {
            EXPECT_EQ(out->colorList()[k], in->colorList()[src]) << "corner " << k;
        }
    }
}

TEST_F(WtmTest, ExportGivesBackEveryTriangleAndAttribute) {
    expectRoundTrip(gxTestCube(), {true, true, true});
    expectRoundTrip(gxTestSphere(6, 8), {true, false, true});
    expectRoundTrip(gxTestGrid(4), {false, true, false});
    expectRoundTrip(gxTestGrid(3), {false, false, false});
}

// The cube has 12 triangles and grid(2) has 8. Call 0 exports part 0 and leaves the sequence
// mid-way (exportedPart 0). Call 1 exports part 1 and ends it (-1). Call 2 starts over at part 0.
TEST_F(WtmTest, PartsExportOnePerCallAndTheSequenceStartsOver) {
    GxWtmTestMesh mesh;
    auto a = gxWtmMakeSet(gxTestCube());
    auto b = gxWtmMakeSet(gxTestGrid(2));
    GxTriSet* sets[2] = {a.get(), b.get()};
    ASSERT_TRUE(mesh.import(sets, 2));
    ASSERT_EQ(mesh.numParts(), 2);
    GxAutoPtr<GxTriSet> out(new GxTriSet());
    const int expected[3] = {12, 8, 12};
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(mesh.doexport(*out)) << "call " << call;
        EXPECT_EQ(out->numTriangles(), expected[call]) << "call " << call;
        EXPECT_EQ(mesh.exportedPart(), call == 1 ? -1 : 0) << "call " << call;
        if (call == 0) {
            // Import is refused with code 5 while an export sequence is unfinished.
            EXPECT_FALSE(mesh.import(a.get()));
            expectError("import( GxTriSet**, GxInt32 )", "this->currExportedPartIndex == -1", 5);
        }
    }
    // The sequence is at part 1 again; finish it, then import is allowed.
    ASSERT_TRUE(mesh.doexport(*out));
    // Once the sequence is finished, import works again and appends a third part.
    ASSERT_TRUE(mesh.import(a.get()));
    EXPECT_EQ(mesh.numParts(), 3);
    mesh.expectConsistent();
}

// grid(1) has 2 triangles and the cube 12, so deleting triangles 0 and 1 empties part 0. Deleting
// 1 again fails with code 5 because its anEdgeIndex is already -1. numTriangles then reports 14 -
// 2 = 12.
TEST_F(WtmTest, PartWithoutLiveTrianglesExportsEmptyWithBindings) {
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setBindings(1, 0, 1));
    auto a = gxWtmMakeSet(gxTestGrid(1));
    auto b = gxWtmMakeSet(gxTestCube());
    GxTriSet* sets[2] = {a.get(), b.get()};
    ASSERT_TRUE(mesh.import(sets, 2));
    ASSERT_TRUE(mesh.triangleDelete(0));
    ASSERT_TRUE(mesh.triangleDelete(1));
    EXPECT_FALSE(mesh.triangleDelete(1));
    expectError("TriangleDelete", "vTriangle[triangleIndex].anEdgeIndex != -1", 5);
    EXPECT_EQ(mesh.numTriangles(), 12);
    mesh.expectConsistent();

    GxAutoPtr<GxTriSet> out(new GxTriSet());
    ASSERT_TRUE(mesh.doexport(*out));
    EXPECT_EQ(out->vertexList().length(), 0);
    EXPECT_EQ(out->indexList().length(), 0);
    unsigned n = 0, t = 0, c = 0;
    out->bindings(n, t, c);
    // The empty part still reports the mesh's bindings: normals and colours on, texture
    // coordinates off.
    EXPECT_TRUE(n && !t && c);
    ASSERT_TRUE(mesh.doexport(*out));
    EXPECT_EQ(out->numTriangles(), 12);
}

// With no parts, export fails with code 5 and leaves the part counter at -1.
TEST_F(WtmTest, ExportWithoutPartsFails) {
    GxWtmTestMesh mesh;
    GxAutoPtr<GxTriSet> out(new GxTriSet());
    EXPECT_FALSE(mesh.doexport(*out));
    expectError("doexport( GxTriSet& )",
                "currExportedPartIndex <= vPartTrianglesStartIndex.length()-2", 5);
    EXPECT_EQ(mesh.exportedPart(), -1);
}

// Bindings become read-only once any part exists. A rejected call changes nothing, and clear()
// resets them to 0 and unlocks them.
TEST_F(WtmTest, BindingsAreFixedOnceAPartIsImported) {
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setBindings(1, 0, 0));
    auto ts = gxWtmMakeSet(kPoints, {0, 1, 2});
    ASSERT_TRUE(mesh.import(ts.get()));
    EXPECT_FALSE(mesh.setBindings(0, 1, 1));
    expectError("setBindings", "(vPartTrianglesStartIndex.length() <= 0)", 5);
    unsigned n = 9, t = 9, c = 9;
    mesh.bindings(n, t, c);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(c, 0u);
    mesh.clear();
    mesh.bindings(n, t, c);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(mesh.setBindings(0, 1, 1));
}

// Each angle setter accepts exactly [0, 180] degrees, both ends included. A rejected value leaves
// the current value in place, and reset() restores the default.
TEST_F(WtmTest, AngleSettersRefuseValuesOutsideTheHalfTurn) {
    using Setter = unsigned (GxWingedTriangleMesh::*)(float);
    using Getter = float (GxWingedTriangleMesh::*)() const;
    struct Case {
        Setter set;
        Getter get;
        const char* method;
        float defaultValue;
    };
    const Case cases[] = {
        {&GxWingedTriangleMesh::setCreaseAngle, &GxWingedTriangleMesh::creaseAngle,
         "SetCreaseAngle", 2.0f},
        {&GxWingedTriangleMesh::setMaxStraightAngle, &GxWingedTriangleMesh::maxStraightAngle,
         "SetMaxStraightAngle", 110.0f},
        {&GxWingedTriangleMesh::setMinTriangleAngle, &GxWingedTriangleMesh::minTriangleAngle,
         "SetMinTriangleAngle", 0.01f},
    };
    for (const Case& c : cases) {
        GxWtmTestMesh mesh;
        EXPECT_EQ((mesh.*c.get)(), c.defaultValue);
        for (float bad : {-0.5f, 180.5f}) {
            EXPECT_FALSE((mesh.*c.set)(bad));
            expectError(c.method, "(angle >= 0.0f) && (angle <= 180.0f)", 1);
            EXPECT_EQ((mesh.*c.get)(), c.defaultValue);
        }
        for (float good : {0.0f, 180.0f, 45.0f}) {
            EXPECT_TRUE((mesh.*c.set)(good));
            EXPECT_EQ((mesh.*c.get)(), good);
        }
        mesh.reset();
        EXPECT_EQ((mesh.*c.get)(), c.defaultValue);
    }
}

// A null array or a count of 0 fails with code 1 before any part is created. The strip-set
// overload also returns false for null and 0.
TEST_F(WtmTest, ImportRefusesBadArguments) {
    GxWtmTestMesh mesh;
    EXPECT_FALSE(mesh.import(static_cast<GxTriSet**>(nullptr), 1));
    expectError("import( GxTriSet**, GxInt32 )", "ppTS != NULL", 1);
    auto ts = gxWtmMakeSet(kPoints, {0, 1, 2});
    GxTriSet* sets[1] = {ts.get()};
    EXPECT_FALSE(mesh.import(sets, 0));
    expectError("import( GxTriSet**, GxInt32 )", "nTriSets > 0", 1);
    EXPECT_FALSE(mesh.import(static_cast<GxTriStripSet**>(nullptr), 0));
    EXPECT_EQ(mesh.numParts(), 0);
}

// The two quads touch along x = 1 but stay separate parts without welding across. Each quad has 4
// outer edges plus its diagonal, so there are 10 valid edges, and the 8 outer ones are borders.
TEST_F(WtmTest, StripSetsImportAsWeldedParts) {
    GxWtmTestMesh mesh;
    ASSERT_TRUE(mesh.setBindings(1, 0, 0));
    GxAutoPtr<GxTriStripSet> quads[2] = {gxtest::makeQuad(0, 0, 1, 1),
                                         gxtest::makeQuad(1, 0, 2, 1)};
    GxTriStripSet* sets[2] = {quads[0].get(), quads[1].get()};
    ASSERT_TRUE(mesh.import(sets, 2));
    EXPECT_EQ(mesh.numParts(), 2);
    EXPECT_EQ(mesh.numTriangles(), 4);
    int n = 0;
    mesh.numValidEdges(n);
    EXPECT_EQ(n, 10);  // each quad: 4 borders and its diagonal
    mesh.numBorderEdges(n);
    EXPECT_EQ(n, 8);
    mesh.expectConsistent();
}

// Adding one colour value must change equality, create colour tables only, and give points added
// by a later import empty colour entries.
TEST_F(WtmTest, AttributeTablesExistOnlyForStoredTypes) {
    // A mesh without bindings keeps no attribute tables: its points have no values and its
    // edges no indices. The first value of a type creates that type's tables for every
    // point and edge, and records added later get entries too (checkConsistency checks it).
    GxWtmTestMesh mesh;
    auto first = gxWtmMakeSet(kPoints, {0, 1, 3, 0, 3, 2});
    ASSERT_TRUE(mesh.import(first.get()));
    for (int a = 0; a < GxWTMPoint::kAttrTypes; ++a) EXPECT_FALSE(mesh.attrStored(a));
    EXPECT_TRUE(mesh.pointAttrs(0, Attr::ATTR_COLOR).isEmpty());
    EXPECT_EQ(mesh.edgeAttr(0, Attr::ATTR_COLOR), GxWTMEdgeAttr());
    const GxWtmTestMesh before(mesh);

    const GxVec3f red(1, 0, 0);
    int index = -1;
    ASSERT_TRUE(mesh.pointAddAttr(2, Attr::ATTR_COLOR, &red, index));
    // The first value stored at a point gets index 0.
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(mesh.attrStored(Attr::ATTR_COLOR));
    EXPECT_FALSE(mesh.attrStored(Attr::ATTR_NORMAL));
    EXPECT_EQ(mesh.pointAttrs(2, Attr::ATTR_COLOR).length(), 1);
    // The edge colour table now exists, but edge 0 still holds a default, empty entry.
    EXPECT_EQ(mesh.edgeAttr(0, Attr::ATTR_COLOR), GxWTMEdgeAttr());
    EXPECT_FALSE(before == mesh);
    mesh.expectConsistent();

    auto second = gxWtmMakeSet(kPoints, {0, 1, 3});
    ASSERT_TRUE(mesh.import(second.get()));
    mesh.expectConsistent();
    // The newest point record, from the second import, has a colour entry with no values.
    EXPECT_TRUE(mesh.pointAttrs(mesh.numPointRecords() - 1, Attr::ATTR_COLOR).isEmpty());
    const GxWtmTestMesh copy(mesh);
    EXPECT_TRUE(copy == mesh);
    EXPECT_EQ(copy.pointAttrs(2, Attr::ATTR_COLOR)[0], red);
}

// Fails the 1st, 2nd, ... allocation of one import until an import succeeds. Every failed attempt
// must report code 20 and leave a consistent mesh. The cap of 100000 stops the loop if import
// never succeeds.
TEST_F(WtmTest, FailedAllocationsLeaveAConsistentMesh) {
    auto ts = gxWtmMakeSet(gxTestSphere(5, 7), {true, true, true});
    for (long n = 1;; ++n) {
        GxWtmTestMesh mesh;
        ASSERT_TRUE(mesh.setBindings(1, 1, 1));
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = mesh.import(ts.get());
        // Allocation failure is switched off before the consistency check, so the check itself can
        // allocate.
        GxPlatform::failAllocationAfter(0);
        mesh.expectConsistent();
        if (ok) {
            // The successful run must keep every triangle of the input sphere.
            EXPECT_EQ(mesh.numTriangles(), gxTestSphere(5, 7).numTriangles());
            break;
        }
        EXPECT_EQ(GxErrorState::last().code, 20u) << "allocation " << n;
        ASSERT_LT(n, 100000);
    }
}

}  // namespace
