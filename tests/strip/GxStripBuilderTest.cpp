// The strip builders: every strategy covers every triangle exactly once with its winding
// and attributes; the shared walking, joining and bookkeeping of GxTriStripperImpl.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <typeinfo>

#include "strip/GxStripTestMeshes.h"
#include "strip/GxTriStripper.h"
#include "strip/GxWTSEdgeFirst.h"
#include "strip/GxWTSHeapLarge.h"
#include "strip/GxWTSHeapSmall.h"
#include "strip/GxWTSLength.h"
#include "strip/GxWTSSimple.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

using namespace gxstrip;

namespace {

struct MeshCase {
    const char* name;
    std::function<GxAutoPtr<GxTriSet>()> make;
};

const MeshCase kMeshes[] = {
    {"sphere", sphere},
    {"foldedGrid", foldedGrid},
    {"nonManifold", nonManifold},
    {"coloured", coloured},
};

const int kAlgorithms[] = {1, 2, 4, 5, 6};

GxAutoPtr<GxTriStripSet> strip(GxTriStripper& stripper, const GxTriSet& ts) {
    GxShape* out = nullptr;
    EXPECT_TRUE(stripper.apply(ts, out)) << GxErrorState::last().toString();
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(out && out->isOfType(GxTriStripSet::classTypeID()));
    return GxAutoPtr<GxTriStripSet>::adopt(static_cast<GxTriStripSet*>(out));
}

int stripVertices(const GxTriStripSet& s) { return s.numVertices(); }

}  // namespace

// Every builder, with and without swap vertices, on every fixture: the strips hold
// exactly the input triangles with their winding and attributes.
TEST(GxStripBuilders, CoverEveryTriangleOnceWithItsAttributes) {
    for (int algorithm : kAlgorithms) {
        for (unsigned degenerate : {0u, 1u}) {
            for (const MeshCase& mesh : kMeshes) {
                SCOPED_TRACE(std::string(mesh.name) + " algorithm " + std::to_string(algorithm) +
                             (degenerate ? " with swaps" : ""));
                GxAutoPtr<GxTriSet> ts = mesh.make();
                GxTriStripper stripper;
                stripper.setAlgorithm(algorithm);
                stripper.setUseDegenerateTris(degenerate);
                GxAutoPtr<GxTriStripSet> strips = strip(stripper, *ts);
                ASSERT_TRUE(strips);
                EXPECT_EQ(sameTriangles(*ts, *strips), "");
                EXPECT_EQ(strips->numPrimitives() > 0, true);
                // Strips are worth having: fewer vertices than separate triangles.
                EXPECT_LT(stripVertices(*strips), 3 * ts->numTriangles());
            }
        }
    }
}

TEST(GxStripBuilders, IsolatedTriangleBecomesOneStripOfThreeVertices) {
    GxTestMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    for (int algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        GxAutoPtr<GxTriSet> ts = toTriSet(m);
        GxTriStripper stripper;
        stripper.setAlgorithm(algorithm);
        GxAutoPtr<GxTriStripSet> strips = strip(stripper, *ts);
        ASSERT_TRUE(strips);
        ASSERT_EQ(strips->numPrimitives(), 1);
        EXPECT_EQ(strips->primitiveLength(0), 3);
        EXPECT_EQ(sameTriangles(*ts, *strips), "");
    }
}

// Two triangles folded by 30 degrees with flat normals meet at a feature edge.
TEST(GxStripBuilders, FeatureEdgeSplitsStripsUnlessWalkingAcrossFeatures) {
    GxTestMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.58f}};
    m.indices = {0, 1, 2, 0, 2, 3};
    for (int algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        for (unsigned walk : {0u, 1u}) {
            GxAutoPtr<GxTriSet> ts = toTriSet(m, 1);
            ts->computeFlatNormalVecs();
            GxTriStripper stripper;
            stripper.setAlgorithm(algorithm);
            stripper.setWalkAcrossFeatures(walk);
            GxAutoPtr<GxTriStripSet> strips = strip(stripper, *ts);
            ASSERT_TRUE(strips);
            EXPECT_EQ(strips->numPrimitives(), walk ? 1 : 2);
            if (!walk) {
                EXPECT_EQ(sameTriangles(*ts, *strips), "");
            }
        }
    }
}

// A band of quads (each cut along the same diagonal) is one perfect strip: the simple
// builder grows it in both directions from triangle 0 and joins the two walks.
TEST(GxStripBuilders, SimpleBuilderGrowsBothWaysFromFirstTriangle) {
    GxTestMesh m;
    for (int i = 0; i <= 4; ++i) m.positions.push_back({float(i), 0, 0});
    for (int i = 0; i <= 4; ++i) m.positions.push_back({float(i), 1, 0});
    for (int i = 0; i < 4; ++i)
        m.indices.insert(m.indices.end(), {i, i + 1, i + 6, i, i + 6, i + 5});
    GxAutoPtr<GxTriSet> ts = toTriSet(m);
    GxTriStripper stripper;
    GxAutoPtr<GxTriStripSet> strips = strip(stripper, *ts);
    ASSERT_TRUE(strips);
    ASSERT_EQ(strips->numPrimitives(), 1);
    EXPECT_EQ(strips->primitiveLength(0), 10);
    EXPECT_EQ(sameTriangles(*ts, *strips), "");
}

// Swap vertices let a strip turn: on a grid whose rows force a turn after every
// triangle pair, allowing them never gives more strips than without.
TEST(GxStripBuilders, SwapVerticesNeverCostStrips) {
    GxAutoPtr<GxTriSet> without = toTriSet(gxTestGrid(8));
    GxAutoPtr<GxTriSet> with = toTriSet(gxTestGrid(8));
    GxTriStripper a, b;
    b.setUseDegenerateTris(1);
    GxAutoPtr<GxTriStripSet> sa = strip(a, *without), sb = strip(b, *with);
    ASSERT_TRUE(sa && sb);
    EXPECT_LE(sb->numPrimitives(), sa->numPrimitives());
    EXPECT_EQ(sameTriangles(*with, *sb), "");
    // The turns show as zero-area triangles, which only the strips with swaps have.
    auto zeroAreaTriangles = [](const GxTriStripSet& s) {
        std::unique_ptr<GxTriIter> it(s.triIter());
        GxTriCorners tc;
        int n = 0;
        while (it->next(tc)) n += zeroArea(tc.vertex[0], tc.vertex[1], tc.vertex[2]);
        return n;
    };
    EXPECT_GT(zeroAreaTriangles(*sb), 0);
    EXPECT_EQ(zeroAreaTriangles(*sa), 0);
}

// ---------------------------------------------------------------------------------------
// Shared machinery, through a builder that opens its protected helpers.

namespace {
class OpenSimple : public GxWTSSimple {
public:
    using GxTriStripperImpl::cornerEdge;
    using GxTriStripperImpl::isFree;
};

// Two triangles sharing one edge: (0, 1, 2) and (0, 2, 3).
std::unique_ptr<OpenSimple> quadBuilder() {
    GxTestMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    auto b = std::make_unique<OpenSimple>();
    GxAutoPtr<GxTriSet> ts = toTriSet(m);
    EXPECT_TRUE(b->import(ts.get()));
    return b;
}
}  // namespace

TEST(GxTriStripperImpl, JoiningOneTriangleClockwiseStripReturnsTheOtherUnchanged) {
    auto b = quadBuilder();
    int inner = 0;
    while (!b->isFree(0, inner)) ++inner;
    GxTStrip ccw, cw, out;
    ASSERT_TRUE(b->collectTStrip(0, b->cornerEdge(0, inner), ccw, 1));
    EXPECT_EQ(ccw.length(), 4);
    ASSERT_TRUE(b->markTriangleUnused(0));
    ASSERT_TRUE(
        b->collectTStrip(0, b->cornerEdge(0, (inner + 1) % 3), cw, 0));  // a border: one triangle
    EXPECT_EQ(cw.length(), 3);
    ASSERT_TRUE(b->combine2TStrips(cw, ccw, out));
    EXPECT_EQ(out.getOrientation(), 1);
    EXPECT_EQ(out.getVertexIndexArray(), ccw.getVertexIndexArray());
    EXPECT_EQ(out.getVertexArray(), ccw.getVertexArray());
    EXPECT_EQ(out.getTriangleArray(), ccw.getTriangleArray());
}

TEST(GxTriStripperImpl, CombineRefusesStripsOfTheWrongOrientation) {
    auto b = quadBuilder();
    GxTStrip a, c, out;
    ASSERT_TRUE(b->collectTStrip(0, b->cornerEdge(0, 0), a, 1));
    ASSERT_TRUE(b->markTrianglesUnused(a));
    ASSERT_TRUE(b->collectTStrip(0, b->cornerEdge(0, 1), c, 1));
    EXPECT_FALSE(b->combine2TStrips(a, c, out));
    EXPECT_EQ(GxErrorState::last().message, "bStripCCW == GxFalse");
}

TEST(GxTriStripperImpl, CollectRefusesUsedSeed) {
    auto b = quadBuilder();
    GxTStrip s;
    ASSERT_TRUE(b->markTriangleUsed(1));
    EXPECT_FALSE(b->collectTStrip(1, b->cornerEdge(1, 0), s, 1));
    EXPECT_EQ(GxErrorState::last().message, "!bExitTriIsUsed");
}

TEST(GxTriStripperImpl, UsedBookkeeping) {
    auto b = quadBuilder();
    int remain = 0, used = 0;
    ASSERT_TRUE(b->trianglesRemain(remain));
    EXPECT_EQ(remain, 1);
    ASSERT_TRUE(b->markTriangleUsed(0));
    ASSERT_TRUE(b->markTriangleUsed(0));  // counted once
    EXPECT_EQ(b->numUsedTriangles(), 1);
    ASSERT_TRUE(b->triangleUsed(0, used));
    EXPECT_EQ(used, 1);
    ASSERT_TRUE(b->markTriangleUsed(1));
    ASSERT_TRUE(b->trianglesRemain(remain));
    EXPECT_EQ(remain, 0);
    ASSERT_TRUE(b->markTriangleUnused(1));
    ASSERT_TRUE(b->trianglesRemain(remain));
    EXPECT_EQ(remain, 1);

    EXPECT_FALSE(b->markTriangleUsed(2));
    EXPECT_EQ(GxErrorState::last().message, "triangle < nExistingTriangle");
    EXPECT_FALSE(b->markTriangleUnused(-1));
    EXPECT_EQ(GxErrorState::last().message, "triangle >= 0");

    OpenSimple empty;  // nothing imported
    EXPECT_FALSE(empty.trianglesRemain(remain));
    EXPECT_EQ(GxErrorState::last().message, "nUsedTriangles >= 0");
}

TEST(GxTriStripperImpl, AssessEdgeReportsBordersAndUsedNeighbours) {
    auto b = quadBuilder();
    int feature = 0, blocked = 0;
    ASSERT_TRUE(b->assessEdge(0, 2, 0, feature, blocked));  // the shared diagonal
    EXPECT_EQ(feature, 0);
    EXPECT_EQ(blocked, 0);
    ASSERT_TRUE(b->markTriangleUsed(1));
    ASSERT_TRUE(b->assessEdge(2, 0, 0, feature, blocked));
    EXPECT_EQ(blocked, 1);
    ASSERT_TRUE(b->assessEdge(0, 1, 0, feature, blocked));  // a border
    EXPECT_EQ(feature, 1);
    EXPECT_EQ(blocked, 1);
}

TEST(GxTriStripperImpl, ImportOfMeshWithUsedTrianglesStripsOnlyTheRest) {
    auto b = quadBuilder();
    GxWTSHeapSmall second;
    GxIVec<int> used;
    used.append(1);
    ASSERT_TRUE(second.import(*b, used));
    GxShape* out = nullptr;
    ASSERT_TRUE(second.doexport(out));
    GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
    auto* strips = static_cast<GxTriStripSet*>(out);
    ASSERT_EQ(strips->numPrimitives(), 1);
    EXPECT_EQ(strips->primitiveLength(0), 3);
}

namespace {
class OpenTables : public GxWTSSimple {
public:
    using GxTriStripperImpl::across;
    using GxTriStripperImpl::corner;
    using GxTriStripperImpl::cornerEdge;
    using GxTriStripperImpl::edgeIsFeature;
    using GxTriStripperImpl::numTriangleRecords;
};

// Edges shared by many triangles in both directions, in mixed order (which edge a side
// joins then depends on the order), corners repeated or at one position (left out), and
// a fan whose apex gets more edges than a corner's list is scanned for, after the apex
// already had edges.
GxAutoPtr<GxTriSet> tangled() {
    GxTestMesh m = gxTestGrid(3);
    const int a = 5, b = 6;  // an inner edge of the grid
    for (float z : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
        m.positions.push_back({1.5f, 1.5f, z});
        const int top = static_cast<int>(m.positions.size()) - 1;
        if (z == 2.0f || z == 5.0f)
            m.indices.insert(m.indices.end(), {b, a, top});
        else
            m.indices.insert(m.indices.end(), {a, b, top});
    }
    m.indices.insert(m.indices.end(), {0, 0, 1});  // repeated corner
    m.positions.push_back(m.positions[2]);  // same position as vertex 2
    m.indices.insert(m.indices.end(), {1, 2, static_cast<int>(m.positions.size()) - 1});
    const int apex = 0;
    const int ring = static_cast<int>(m.positions.size());
    const int n = 90;
    for (int k = 0; k < n; ++k) {
        const float angle = 6.2831853f * k / n;
        m.positions.push_back({-3.0f + std::cos(angle), -3.0f + std::sin(angle), -1.0f});
    }
    for (int k = 0; k < n; ++k)
        m.indices.insert(m.indices.end(), {apex, ring + (k + 1) % n, ring + k});
    return toTriSet(m);
}
}  // namespace

// The import of a set into an empty builder without attributes builds the mesh and the side
// tables in one go: the same mesh records as the general import, and the same tables as
// those built from a copy of that mesh.
TEST(GxTriStripperImpl, FreshImportMakesTheMeshAndTablesOfTheGeneralImport) {
    const MeshCase cases[] = {{"tangled", tangled},
                              {"nonManifold", nonManifold},
                              {"sphere", sphere},
                              {"foldedGrid", foldedGrid}};
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.name);
        GxAutoPtr<GxTriSet> ts = c.make();
        OpenTables fresh;
        ASSERT_TRUE(fresh.import(ts.get())) << GxErrorState::last().toString();  // welds ts
        GxWingedTriangleMesh mesh;
        ASSERT_TRUE(mesh.import(ts.get()));
        EXPECT_TRUE(static_cast<const GxWingedTriangleMesh&>(fresh) == mesh);
        OpenTables general;
        ASSERT_TRUE(general.import(mesh, GxIVec<int>()));
        ASSERT_EQ(fresh.numTriangleRecords(), general.numTriangleRecords());
        ASSERT_EQ(fresh.numTriangles(), general.numTriangles());
        for (int t = 0; t < fresh.numTriangleRecords(); ++t) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(fresh.corner(t, i), general.corner(t, i)) << t << " " << i;
                EXPECT_EQ(fresh.cornerEdge(t, i), general.cornerEdge(t, i)) << t << " " << i;
                EXPECT_EQ(fresh.across(t, i), general.across(t, i)) << t << " " << i;
                EXPECT_EQ(fresh.edgeIsFeature(fresh.cornerEdge(t, i)),
                          general.edgeIsFeature(general.cornerEdge(t, i)));
            }
        }
        GxShape *a = nullptr, *b = nullptr;
        ASSERT_TRUE(fresh.doexport(a));
        ASSERT_TRUE(general.doexport(b));
        GxAutoPtr<GxShape> ha = GxAutoPtr<GxShape>::adopt(a), hb = GxAutoPtr<GxShape>::adopt(b);
        EXPECT_EQ(static_cast<GxTriStripSet*>(a)->primitiveLengths(),
                  static_cast<GxTriStripSet*>(b)->primitiveLengths());
        EXPECT_EQ(static_cast<GxTriStripSet*>(a)->vertexList(),
                  static_cast<GxTriStripSet*>(b)->vertexList());
    }
}

TEST(GxTStrip, MergeChecksOrientationAndSharedSeed) {
    auto b = quadBuilder();
    GxTStrip ccw, cw;
    ASSERT_TRUE(b->collectTStrip(0, b->cornerEdge(0, 0), ccw, 1));
    ASSERT_TRUE(b->markTrianglesUnused(ccw));
    ASSERT_TRUE(b->collectTStrip(0, b->cornerEdge(0, 0), cw, 0));
    GxTStrip a;
    ASSERT_TRUE(a.copy(ccw));
    EXPECT_FALSE(a.merge(cw));
    EXPECT_EQ(GxErrorState::last().message, "ccw == newCCW");

    // Same orientation, but other does not start with a's last three vertices.
    ASSERT_TRUE(b->markTrianglesUnused(cw));
    GxTStrip other;
    ASSERT_TRUE(b->collectTStrip(0, b->cornerEdge(0, 1), other, 1));
    EXPECT_FALSE(a.merge(other));
    EXPECT_EQ(GxErrorState::last().message.rfind("pVertex[stripLength-", 0), 0u);
    EXPECT_EQ(a.length(), ccw.length());  // unchanged

    GxTStrip tiny;
    EXPECT_FALSE(tiny.merge(a));
    EXPECT_EQ(GxErrorState::last().message, "stripLength >= 3");
}

TEST(GxTStrip, ReverseFlipsOrderAndOrientation) {
    GxTStrip s;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.addVertex(i, i, GxVec3f(float(i), 0, 0)));
    s.reverse();
    EXPECT_EQ(s.getOrientation(), 0);
    EXPECT_EQ(s.getTriangleArray()[0], 3);
    EXPECT_EQ(s.getVertexArray()[3], GxVec3f(0, 0, 0));
    int last = -1;
    ASSERT_TRUE(s.getLastTriangle(last));
    EXPECT_EQ(last, 0);
    s.dropLastTriangle();
    EXPECT_EQ(s.length(), 3);
    GxTStrip empty;
    EXPECT_FALSE(empty.getLastTriangle(last));
}

TEST(GxTStrip, FlippingAConvexFlatQuadKeepsItsTrianglesWinding) {
    GxTStrip s;
    const GxVec3f p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};  // (a, b, c, d)
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.addVertex(i < 2 ? 0 : i - 2, i, p[i]));
    unsigned convex = 0;
    ASSERT_TRUE(s.convexFlatLastQuad(1.0f, convex));
    EXPECT_EQ(convex, 1u);
    auto normalOf = [](const GxVec3f& a, const GxVec3f& b, const GxVec3f& c) {
        return (b - a).cross(c - a);
    };
    ASSERT_TRUE(s.flipLastQuad());
    const auto& v = s.getVertexArray();
    // Even triangle as written, odd one with its first two corners swapped.
    EXPECT_GT(normalOf(v[0], v[1], v[2])[2], 0.0f);
    EXPECT_GT(normalOf(v[2], v[1], v[3])[2], 0.0f);
    EXPECT_EQ(v[0], p[1]);
    EXPECT_EQ(v[1], p[3]);

    GxTStrip bent;
    const GxVec3f q[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(bent.addVertex(0, i, q[i]));
    ASSERT_TRUE(bent.convexFlatLastQuad(1.0f, convex));
    EXPECT_EQ(convex, 0u);
}

// Every allocation of a stripping run may fail: the run then reports it (code 20), hands
// out nothing and leaks nothing; the next run works again.
TEST(GxStripBuilders, EveryAllocationFailureIsReported) {
    // With attributes, and without (whose import builds mesh and tables in one go).
    for (int algorithm : kAlgorithms) {
        for (const MeshCase& mesh : {kMeshes[3], kMeshes[2]}) {
            SCOPED_TRACE(std::string(mesh.name) + " algorithm " + std::to_string(algorithm));
            GxAutoPtr<GxTriSet> ts = mesh.make();
            GxTriStripper stripper;
            stripper.setAlgorithm(algorithm);
            ASSERT_TRUE(strip(stripper, *ts));  // the builder exists from now on
            const long before = GxPlatform::allocationCount();
            ASSERT_TRUE(strip(stripper, *ts));
            const long allocations = GxPlatform::allocationCount() - before;
            for (long n = 1; n <= allocations; ++n) {
                SCOPED_TRACE(n);
                GxErrorState::clear();
                GxShape* out = nullptr;
                GxPlatform::failAllocationAfter(n);
                const unsigned ok = stripper.apply(*ts, out);
                GxPlatform::failAllocationAfter(0);
                GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
                EXPECT_FALSE(ok);
                EXPECT_EQ(out, nullptr);
                EXPECT_EQ(GxErrorState::last().code, 20u) << GxErrorState::last().toString();
            }
            EXPECT_EQ(sameTriangles(*ts, *strip(stripper, *ts)), "");
        }
    }
}

namespace {
// A builder copied after the import strips the same part into the same strips.
template <class Builder>
void expectCopyStripsAlike() {
    GxAutoPtr<GxTriSet> ts = foldedGrid();
    Builder original;
    ASSERT_TRUE(original.setBindings(1, 0, 0));
    ASSERT_TRUE(original.import(ts.get()));
    Builder copy(original);
    Builder assigned;
    assigned = original;
    GxShape *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_TRUE(original.doexport(a));
    ASSERT_TRUE(copy.doexport(b));
    ASSERT_TRUE(assigned.doexport(c));
    GxAutoPtr<GxShape> ha = GxAutoPtr<GxShape>::adopt(a), hb = GxAutoPtr<GxShape>::adopt(b),
                       hc = GxAutoPtr<GxShape>::adopt(c);
    for (GxShape* other : {b, c}) {
        EXPECT_EQ(static_cast<GxTriStripSet*>(other)->primitiveLengths(),
                  static_cast<GxTriStripSet*>(a)->primitiveLengths());
        EXPECT_EQ(static_cast<GxTriStripSet*>(other)->vertexList(),
                  static_cast<GxTriStripSet*>(a)->vertexList());
    }
    EXPECT_EQ(original.numTriangles(), 0);  // doexport consumed the part
}
}  // namespace

TEST(GxStripBuilders, CopiesOfAnImportedBuilderStripAlike) {
    expectCopyStripsAlike<GxWTSSimple>();
    expectCopyStripsAlike<GxWTSHeapSmall>();
    expectCopyStripsAlike<GxWTSHeapLarge>();
    expectCopyStripsAlike<GxWTSLength>();
    expectCopyStripsAlike<GxWTSEdgeFirst>();
}

// The export frame every builder shares: an export with no part imported fails as
// "doexport", hands out nothing, and the builder strips the next import normally.
TEST(GxStripBuilders, ExportWithoutAnImportFailsAndTheBuilderRecovers) {
    const std::function<std::unique_ptr<GxTriStripperImpl>()> makers[] = {
        [] { return std::make_unique<GxWTSSimple>(); },
        [] { return std::make_unique<GxWTSHeapSmall>(); },
        [] { return std::make_unique<GxWTSHeapLarge>(); },
        [] { return std::make_unique<GxWTSLength>(); },
        [] { return std::make_unique<GxWTSEdgeFirst>(); },
    };
    for (const auto& make : makers) {
        std::unique_ptr<GxTriStripperImpl> builder = make();
        SCOPED_TRACE(typeid(*builder).name());
        GxErrorState::clear();
        GxShape* out = nullptr;
        EXPECT_FALSE(builder->doexport(out));
        EXPECT_EQ(out, nullptr);
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.className, "GxWTS");
        EXPECT_EQ(e.message, "nUsedTriangles >= 0");
        EXPECT_EQ(e.code, 5u);
        EXPECT_NE(std::find(e.trail.begin(), e.trail.end(), "doexport"), e.trail.end());

        GxAutoPtr<GxTriSet> ts = foldedGrid();
        unsigned nb = 0, tb = 0, cb = 0;
        ts->bindings(nb, tb, cb);
        ASSERT_TRUE(builder->setBindings(nb, tb, cb));
        ASSERT_TRUE(builder->import(ts.get()));
        ASSERT_TRUE(builder->doexport(out)) << GxErrorState::last().toString();
        GxAutoPtr<GxShape> held = GxAutoPtr<GxShape>::adopt(out);
        EXPECT_EQ(sameTriangles(*ts, *static_cast<GxTriStripSet*>(out)), "");
    }
}
