// The decimator's pieces on small meshes built in code: the three cost terms and their
// weighting, the candidate rules of the heap, refusal and its fifty-fold cost raise, the
// settings, and the driver with its targets and stopping rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "decimate/GxDecimatorTestMesh.h"
#include "support/GxTestSoup.h"
#include "toolkit/GxErrorState.h"

namespace {

// Grid vertex (i, j) of an n x n grid.
int gridVertex(int n, int i, int j) { return j * (n + 1) + i; }

// A 6 x 6 grid whose last column sits at x = 60, so its edges are far longer than the rest.
GxTestMesh stretchedGrid() {
    GxTestMesh m = gxTestGrid(6);
    for (int j = 0; j <= 6; ++j)
        m.positions[static_cast<std::size_t>(gridVertex(6, 6, j))][0] = 60.0f;
    return m;
}

void importMesh(GxDecimator& dec, const GxTestMesh& m, GxWtmCornerAttrs attrs = {}) {
    std::vector<GxAutoPtr<GxTriSet>> sets;
    sets.push_back(gxWtmMakeSet(m, attrs));
    gxDecImport(dec, sets);
}

void prepareCosts(GxDecTestMesh& dec) {
    ASSERT_TRUE(dec.initTriangleDecInfo());
    ASSERT_TRUE(dec.heapInit());
}

// Every candidate the heap hands out, taking each off the heap after it was offered.
std::vector<std::pair<int, int>> drainCandidates(GxDecTestMesh& dec) {
    std::vector<std::pair<int, int>> out;
    for (;;) {
        int e = -1, forward = 0;
        float value = 0.0f;
        EXPECT_TRUE(dec.heapNextPinchEdgeIndex(e, forward, value));
        if (e == -1) break;
        out.push_back({e, forward});
        dec.heap().pop();
    }
    return out;
}

void expectError(const char* cls, const char* method, const char* message, unsigned code) {
    const GxError& err = GxErrorState::last();
    EXPECT_EQ(err.className, cls);
    EXPECT_EQ(err.method, method);
    EXPECT_EQ(err.message, message);
    EXPECT_EQ(err.code, code);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Cost terms

TEST(GxDecimatorCost, ShortEdgeInFlatRegionCostsAlmostNothingAndLongestHasFullLength) {
    GxDecTestMesh dec;
    importMesh(dec, stretchedGrid());
    prepareCosts(dec);
    const int r = gridVertex(6, 2, 2), k = gridVertex(6, 3, 2);
    const int shortEdge = dec.edgeBetween(r, k);
    ASSERT_NE(shortEdge, -1);
    float value = 1.0f;
    ASSERT_TRUE(dec.edgePinchValue(shortEdge, dec.forwardRemoving(shortEdge, r), value));
    EXPECT_GE(value, 0.0f);
    EXPECT_LT(value, 1e-3f);

    // The longest edge is a diagonal into the stretched column.
    const int longest = dec.edgeBetween(gridVertex(6, 5, 2), gridVertex(6, 6, 3));
    ASSERT_NE(longest, -1);
    for (int forward = 0; forward < 2; ++forward) {
        float length = 0.0f;
        ASSERT_TRUE(dec.edgePinchValueLength2(longest, forward, length));
        EXPECT_FLOAT_EQ(length, 1.0f);
    }
    float unit = 0.0f;
    ASSERT_TRUE(dec.edgePinchValueLength2(shortEdge, 0, unit));
    EXPECT_NEAR(unit, 1.0f / (55.0f * 55.0f + 1.0f), 1e-7f);
}

TEST(GxDecimatorCost, TopologyCountsFeatureEdgesAtTheRemovedVertex) {
    // Interior grid vertex with six edges: the pinched one and five others, of which the
    // first `marked` become feature edges.
    const struct {
        int marked;
        float expected;
    } cases[] = {{0, 0.0f}, {1, 0.0f}, {2, 0.25f}, {3, 0.5f}, {4, 0.75f}, {5, 1.0f}};
    for (const auto& c : cases) {
        GxDecTestMesh dec;
        importMesh(dec, gxTestGrid(4));
        const int r = gridVertex(4, 2, 2);
        const int e = dec.edgeBetween(r, gridVertex(4, 3, 2));
        int marked = 0;
        for (int d : dec.vertexEdges(r)) {
            if (d == e || marked == c.marked) continue;
            dec.edges()[d].featureMark = 1;
            ++marked;
        }
        ASSERT_EQ(marked, c.marked);
        float t = -1.0f;
        ASSERT_TRUE(dec.edgePinchValueTopology(e, dec.forwardRemoving(e, r), t));
        EXPECT_FLOAT_EQ(t, c.expected) << c.marked << " feature edges";
        // The other direction removes an untouched vertex.
        ASSERT_TRUE(dec.edgePinchValueTopology(e, 1 - dec.forwardRemoving(e, r), t));
        EXPECT_FLOAT_EQ(t, 0.0f);
    }
}

TEST(GxDecimatorCost, NormalChangeMatchesTheTiltOfTheMovedFan) {
    // Vertex (2, 2) is raised by h; pinching its flat neighbour (3, 2) onto it tilts the
    // neighbour's other triangles. The expected term is worked out from the index list.
    for (float h : {0.0f, 0.5f, 2.0f}) {
        GxTestMesh m = gxTestGrid(4);
        const int k = gridVertex(4, 2, 2), r = gridVertex(4, 3, 2);
        m.positions[static_cast<std::size_t>(k)][2] = h;
        float smallest = 1.0f;
        for (std::size_t t = 0; t < m.indices.size(); t += 3) {
            const int* v = &m.indices[t];
            const bool hasR = v[0] == r || v[1] == r || v[2] == r;
            const bool hasK = v[0] == k || v[1] == k || v[2] == k;
            if (!hasR || hasK) continue;
            GxVec3f p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = m.positions[static_cast<std::size_t>(v[c] == r ? k : v[c])];
            smallest = std::min(smallest, (p[1] - p[0]).cross(p[2] - p[0]).normalized()[2]);
        }
        GxDecTestMesh dec;
        importMesh(dec, m);
        prepareCosts(dec);
        const int e = dec.edgeBetween(r, k);
        float n = -1.0f;
        ASSERT_TRUE(dec.edgePinchValueNormalChange(e, dec.forwardRemoving(e, r), n));
        EXPECT_NEAR(n, (1.0f - smallest) * 0.5f, 1e-5f) << "h = " << h;
        if (h > 0.0f) {
            EXPECT_GT(n, 0.0f);
        }
    }
}

TEST(GxDecimatorCost, NormalChangeSeesEveryTriangleOfALargeFan) {
    // A flat fan around vertex 0, each case raising a different rim vertex, so that the most
    // tilted triangle sits at every place of the fan in turn. Pinching the centre onto rim
    // vertex 1 moves the triangles without it; the expected term is worked out from the
    // index list. A fan of 100 is one the decimator rates from kept cosines; wound both ways,
    // its triangles' leaving and entering sides come in the same order or in opposite ones.
    struct Case {
        int rim, raised;
        bool clockwise;
    };
    std::vector<Case> cases;
    for (int rim : {11, 100})
        for (int raised = 2; raised <= rim; ++raised) cases.push_back({rim, raised, false});
    for (int raised = 2; raised <= 100; raised += 7) cases.push_back({100, raised, true});
    for (const auto& [rim, raised, clockwise] : cases) {
        GxTestMesh m;
        m.positions.push_back(GxVec3f(0.0f, 0.0f, 0.0f));
        for (int i = 0; i < rim; ++i) {
            const float a = 6.2831853f * float(i) / float(rim);
            m.positions.push_back(GxVec3f(std::cos(a), std::sin(a), i + 1 == raised ? 0.6f : 0.0f));
        }
        for (int i = 1; i <= rim; ++i) {
            if (clockwise)
                m.indices.insert(m.indices.end(), {0, i % rim + 1, i});
            else
                m.indices.insert(m.indices.end(), {0, i, i % rim + 1});
        }
        const int r = 0, k = 1;
        float smallest = 1.0f;
        for (std::size_t t = 0; t < m.indices.size(); t += 3) {
            const int* v = &m.indices[t];
            if (v[0] == k || v[1] == k || v[2] == k) continue;
            GxVec3f before[3], after[3];
            for (int c = 0; c < 3; ++c) {
                before[c] = m.positions[static_cast<std::size_t>(v[c])];
                after[c] = m.positions[static_cast<std::size_t>(v[c] == r ? k : v[c])];
            }
            const GxVec3f n0 = (before[1] - before[0]).cross(before[2] - before[0]).normalized();
            const GxVec3f n1 = (after[1] - after[0]).cross(after[2] - after[0]).normalized();
            smallest = std::min(smallest, n0.dot(n1));
        }
        GxDecTestMesh dec;
        importMesh(dec, m);
        prepareCosts(dec);
        const int e = dec.edgeBetween(r, k);
        ASSERT_NE(e, -1);
        float n = -1.0f;
        ASSERT_TRUE(dec.edgePinchValueNormalChange(e, dec.forwardRemoving(e, r), n));
        EXPECT_NEAR(n, (1.0f - smallest) * 0.5f, 1e-5f) << "rim " << rim << ", raised " << raised;
        EXPECT_GT(n, 0.0f) << "rim " << rim << ", raised " << raised;
    }
}

TEST(GxDecimatorCost, NormalChangeIsTheSameInEveryUnit) {
    // One model of 100 x 100 cells with a raised vertex, in three units. The mesh epsilon
    // follows the model's extent while fan triangles shrink with the square of the unit, so
    // in the smallest unit their cross products are far below epsilon: the term must still
    // see the tilt, as it does in the larger units.
    const int n = 100;
    const int k = gridVertex(n, 50, 50), r = gridVertex(n, 51, 50);
    float reference = -1.0f;
    for (float scale : {1.0f, 1e3f, 1e-4f}) {
        GxTestMesh m = gxTestGrid(n);
        m.positions[static_cast<std::size_t>(k)][2] = 0.5f;
        for (GxVec3f& p : m.positions) p = p * scale;
        GxDecTestMesh dec;
        importMesh(dec, m);
        ASSERT_TRUE(dec.initTriangleDecInfo());
        const int e = dec.edgeBetween(r, k);
        ASSERT_NE(e, -1);
        float value = -1.0f;
        ASSERT_TRUE(dec.edgePinchValueNormalChange(e, dec.forwardRemoving(e, r), value));
        if (reference < 0.0f) {
            reference = value;
            EXPECT_GT(reference, 0.01f);
        }
        EXPECT_NEAR(value, reference, 1e-4f) << "scale " << scale;
    }
}

TEST(GxDecimatorCost, WeightsMixTheTermsAndZeroWeightsMakeEveryPinchFree) {
    GxDecTestMesh dec;
    GxTestMesh m = gxTestGrid(4);
    m.positions[static_cast<std::size_t>(gridVertex(4, 2, 2))][2] = 1.0f;
    importMesh(dec, m);
    prepareCosts(dec);
    const int e = dec.edgeBetween(gridVertex(4, 3, 2), gridVertex(4, 2, 2));
    const int forward = dec.forwardRemoving(e, gridVertex(4, 3, 2));
    float l = 0, t = 0, n = 0, value = 0;
    ASSERT_TRUE(dec.edgePinchValueLength2(e, forward, l));
    ASSERT_TRUE(dec.edgePinchValueTopology(e, forward, t));
    ASSERT_TRUE(dec.edgePinchValueNormalChange(e, forward, n));

    const struct {
        float wl, wf, wp;
    } weights[] = {{0.4f, 0.2f, 0.4f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f}, {2.0f, 1.0f, 1.0f}};
    for (const auto& w : weights) {
        ASSERT_TRUE(dec.setEdgeLengthWeight(w.wl));
        ASSERT_TRUE(dec.setFeatureEdgeWeight(w.wf));
        ASSERT_TRUE(dec.setPlanarityWeight(w.wp));
        EXPECT_FLOAT_EQ(dec.weightNorm(), 1.0f / (w.wl + w.wf + w.wp));
        ASSERT_TRUE(dec.edgePinchValue(e, forward, value));
        EXPECT_NEAR(value, (l * w.wl + t * w.wf + n * w.wp) / (w.wl + w.wf + w.wp), 1e-6f);
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }

    ASSERT_TRUE(dec.setEdgeLengthWeight(0.0f));
    ASSERT_TRUE(dec.setFeatureEdgeWeight(0.0f));
    ASSERT_TRUE(dec.setPlanarityWeight(0.0f));
    EXPECT_TRUE(std::isinf(dec.weightNorm()));
    ASSERT_TRUE(dec.edgePinchValue(e, forward, value));
    EXPECT_EQ(value, 0.0f);
}

// ---------------------------------------------------------------------------------------
// Heap and candidates

TEST(GxDecimatorHeap, HoldsTwoRecordsPerEdgeKeyedByDirection) {
    GxDecTestMesh dec;
    importMesh(dec, gxTestGrid(3));
    prepareCosts(dec);
    ASSERT_EQ(dec.heap().count(), 2 * dec.numEdgeRecords());
    for (int e = 0; e < dec.numEdgeRecords(); ++e) {
        for (int forward = 0; forward < 2; ++forward) {
            const GxDecimator::PinchRecord* rec = dec.heap().find(dec.pinchKey(e, forward));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->id, forward ? e + 1 : -(e + 1));
            float value = 0.0f;
            ASSERT_TRUE(dec.edgePinchValue(e, forward, value));
            EXPECT_EQ(rec->value, value);
        }
    }
    int e = -1, forward = 0;
    float value = 0.0f;
    ASSERT_TRUE(dec.heapNextPinchEdgeIndex(e, forward, value));
    ASSERT_NE(e, -1);
    EXPECT_EQ(value, dec.heap().top().value);
}

TEST(GxDecimatorHeap, BorderEdgesFollowBorderPinch) {
    for (unsigned borderPinch : {0u, 1u}) {
        GxDecTestMesh dec;
        ASSERT_TRUE(dec.setBorderPinch(borderPinch));
        importMesh(dec, gxTestGrid(4));
        prepareCosts(dec);
        int borders = 0, inner = 0;
        for (auto [e, forward] : drainCandidates(dec)) {
            if (!dec.border(e)) {
                ++inner;
                continue;
            }
            ++borders;
            EXPECT_TRUE(borderPinch) << "border edge " << e << " offered";
            EXPECT_TRUE(dec.straightBorder(e)) << "bent border edge " << e << " offered";
        }
        EXPECT_GT(inner, 0);
        if (borderPinch) {
            EXPECT_GT(borders, 0);
        }
        // Offered or refused, every record has left the heap.
        EXPECT_EQ(dec.heap().count(), 0);
    }
}

TEST(GxDecimatorHeap, EdgesWithParallelTwinsAreNeverOffered) {
    // A 2 x 2 grid with two extra triangles on the interior edge (1,1)-(2,1): one more on
    // the same edge and one with the same orientation as an existing one.
    GxTestMesh m = gxTestGrid(2);
    const int a = gridVertex(2, 1, 1), b = gridVertex(2, 2, 1);
    m.positions.push_back({1.5f, 1.0f, 1.0f});
    m.positions.push_back({1.5f, 1.0f, -1.0f});
    const int top = static_cast<int>(m.positions.size()) - 2, bottom = top + 1;
    m.indices.insert(m.indices.end(), {a, b, top, a, b, bottom});
    GxDecTestMesh dec;
    importMesh(dec, m);
    prepareCosts(dec);
    int twins = 0;
    for (int e = 0; e < dec.numEdgeRecords(); ++e) twins += dec.multiplicity(e) > 1;
    ASSERT_GT(twins, 1);
    int offered = 0;
    for (auto [e, forward] : drainCandidates(dec)) {
        EXPECT_EQ(dec.multiplicity(e), 1) << "edge " << e;
        ++offered;
    }
    EXPECT_GT(offered, 0);
}

// ---------------------------------------------------------------------------------------
// Refusal

TEST(GxDecimatorRefusal, RefusedPinchesAreUndoneAndTheirCostRaisedFiftyFold) {
    // A minimum angle of 180 degrees fails every triangle, so every trial is refused.
    GxDecTestMesh dec;
    GxTestMesh m = gxTestSphere(6, 8);
    importMesh(dec, m, {true, true, true});
    ASSERT_TRUE(dec.setMinTriangleAngle(180.0f));
    GxDecTestMesh before(dec);
    prepareCosts(dec);
    std::vector<float> start(static_cast<std::size_t>(dec.heap().count()));
    for (int key = 0; key < dec.heap().count(); ++key)
        start[static_cast<std::size_t>(key)] = dec.heap().find(key)->value;

    int result = 0;
    ASSERT_TRUE(dec.decimateAbsolute(dec.numTriangles() / 2, result, 0));
    EXPECT_EQ(result, before.numTriangles());
    dec.expectConsistent();
    // Nothing was kept: the mesh equals its state before the run.
    EXPECT_TRUE(static_cast<GxWingedTriangleMesh&>(dec) ==
                static_cast<GxWingedTriangleMesh&>(before));

    // Every record is still there, at its cost times a power of fifty; the powers add up
    // to the number of refusals. The run ended when the cheapest cost reached the value
    // limit or after one refusal more than three per record.
    ASSERT_EQ(dec.heap().count(), static_cast<int>(start.size()));
    int refusals = 0;
    for (int key = 0; key < dec.heap().count(); ++key) {
        const float now = dec.heap().find(key)->value, was = start[static_cast<std::size_t>(key)];
        ASSERT_GT(was, 0.0f);
        int power = 0;
        float expected = was;
        while (expected < now && power < 10) {
            expected = static_cast<float>(double(expected) * 50.0);
            ++power;
        }
        EXPECT_EQ(now, expected) << "key " << key;
        refusals += power;
    }
    EXPECT_GT(refusals, 0);
    EXPECT_LE(refusals, 3 * dec.heap().count() + 1);
    EXPECT_TRUE(refusals == 3 * dec.heap().count() + 1 ||
                dec.heap().top().value >= dec.edgeValueLimit());

    // Without the value limit in the way, only the counter ends the run.
    GxDecTestMesh again(before);
    again.expectConsistent();
    ASSERT_TRUE(again.setEdgeValueLimit(1.0f));
    prepareCosts(again);
    for (int key = 0; key < again.heap().count(); ++key) {
        GxDecimator::PinchRecord rec = *again.heap().find(key);
        rec.value *= 1e-6f;  // far below the limit even after three raises
        again.heap().set(key, rec);
    }
    ASSERT_TRUE(again.decimateAbsolute(again.numTriangles() / 2, result, 0));
    EXPECT_EQ(result, before.numTriangles());
    int total = 0;
    for (int key = 0; key < again.heap().count(); ++key) {
        const float scaled = start[static_cast<std::size_t>(key)] * 1e-6f;
        const float now = again.heap().find(key)->value;
        int power = 0;
        for (float v = scaled; v < now && power < 10; v = static_cast<float>(double(v) * 50.0))
            ++power;
        total += power;
    }
    EXPECT_EQ(total, 3 * again.heap().count() + 1);
}

TEST(GxDecimatorRefusal, RefusedFreeCandidateIsRetriedUntilTheCounterStops) {
    GxDecTestMesh dec;
    importMesh(dec, gxTestSphere(6, 8));
    ASSERT_TRUE(dec.setEdgeLengthWeight(0.0f));
    ASSERT_TRUE(dec.setFeatureEdgeWeight(0.0f));
    ASSERT_TRUE(dec.setPlanarityWeight(0.0f));
    ASSERT_TRUE(dec.setMinTriangleAngle(180.0f));
    prepareCosts(dec);
    const int topKey = dec.heap().topKey();
    const int live = dec.numTriangles();
    int result = 0;
    ASSERT_TRUE(dec.decimateAbsolute(live / 2, result, 0));
    EXPECT_EQ(result, live);
    EXPECT_EQ(dec.heap().topKey(), topKey);
    for (int i = 0; i < dec.heap().count(); ++i) EXPECT_EQ(dec.heap().at(i).value, 0.0f);
    dec.expectConsistent();
}

// ---------------------------------------------------------------------------------------
// Settings and errors

TEST(GxDecimatorSettings, DefaultsAndRangeChecks) {
    GxDecimator dec;
    EXPECT_FLOAT_EQ(dec.edgeLengthWeight(), 0.4f);
    EXPECT_FLOAT_EQ(dec.featureEdgeWeight(), 0.2f);
    EXPECT_FLOAT_EQ(dec.planarityWeight(), 0.4f);
    EXPECT_EQ(dec.edgeValueLimit(), 1.0f);
    EXPECT_EQ(dec.edgeLengthLimit(), -1.0f);
    EXPECT_EQ(dec.borderPinch(), 1u);
    EXPECT_EQ(dec.numImportedTriangles(), -1);

    for (float bad : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN()}) {
        GxErrorState::clear();
        EXPECT_FALSE(dec.setEdgeValueLimit(bad));
        expectError("GxDec", "setEdgeValueLimit", "(limit >= 0.0f) && (limit <= 1.0f)", 1);
        EXPECT_EQ(dec.edgeValueLimit(), 1.0f);
    }
    EXPECT_TRUE(dec.setEdgeValueLimit(0.0f));
    EXPECT_EQ(dec.edgeValueLimit(), 0.0f);

    GxTriSet* none = nullptr;
    EXPECT_FALSE(dec.importHook(nullptr, 1));
    expectError("GxDec", "importHook", "ppTS != NULL", 1);
    EXPECT_FALSE(dec.importHook(&none, 0));
    expectError("GxDec", "importHook", "nTriSets > 0", 1);
}

TEST(GxDecimatorSettings, DecimateRefusesBadFractionsAndRunningExports) {
    GxDecTestMesh dec;
    std::vector<GxAutoPtr<GxTriSet>> sets;
    sets.push_back(gxWtmMakeSet(gxTestGrid(3)));
    sets.push_back(gxWtmMakeSet(gxTestCube(5.0f, 6.0f)));
    gxDecImport(dec, sets);
    float achieved = -1.0f;
    for (float bad : {-0.01f, 1.01f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(dec.decimate(bad, achieved));
        expectError("GxDec", "decimate",
                    "(targetTrianglePercentage >= 0.0) && (targetTrianglePercentage <= 1.0)", 5);
    }
    GxTriSet part;
    ASSERT_TRUE(dec.doexport(part));
    EXPECT_FALSE(dec.decimate(0.5f, achieved));
    expectError("GxDec", "decimate", "currExportedPartIndex == -1", 5);
    ASSERT_TRUE(dec.doexport(part));
    EXPECT_TRUE(dec.decimate(0.5f, achieved));
    EXPECT_FLOAT_EQ(achieved, float(dec.numTriangles()) / float(dec.numImportedTriangles()));
    EXPECT_LT(dec.numTriangles(), dec.numImportedTriangles());
}

// ---------------------------------------------------------------------------------------
// Driver: targets and stopping rules

TEST(GxDecimatorDriver, FullFractionChangesNothingAndZeroEmpties) {
    GxDecTestMesh dec;
    importMesh(dec, gxTestSphere(8, 12), {true, false, false});
    const int imported = dec.numTriangles();
    EXPECT_EQ(dec.numImportedTriangles(), imported);
    GxDecTestMesh before(dec);
    float achieved = -1.0f;
    ASSERT_TRUE(dec.decimate(1.0f, achieved));
    EXPECT_EQ(achieved, 1.0f);
    EXPECT_TRUE(static_cast<GxWingedTriangleMesh&>(dec) ==
                static_cast<GxWingedTriangleMesh&>(before));

    ASSERT_TRUE(dec.decimate(0.5f, achieved));
    const int half = dec.numTriangles();
    EXPECT_LE(half, imported / 2);
    EXPECT_GE(half, imported / 2 - 1);
    EXPECT_FLOAT_EQ(achieved, float(half) / float(imported));
    dec.expectConsistent();

    // A target not below the live count changes nothing and reports live / imported.
    achieved = -1.0f;
    ASSERT_TRUE(dec.decimate(float(half + 1) / float(imported), achieved));
    EXPECT_EQ(dec.numTriangles(), half);
    EXPECT_FLOAT_EQ(achieved, float(half) / float(imported));

    ASSERT_TRUE(dec.decimate(0.0f, achieved));
    EXPECT_EQ(achieved, 0.0f);
    EXPECT_EQ(dec.numTriangles(), 0);
    dec.expectConsistent();
    for (auto& ts : dec.exportAll()) EXPECT_EQ(ts->numTriangles(), 0);
    // Later calls see an empty mesh: they succeed and leave `achieved` alone.
    achieved = 0.75f;
    ASSERT_TRUE(dec.decimate(0.5f, achieved));
    EXPECT_EQ(achieved, 0.75f);
}

TEST(GxDecimatorDriver, SecondCallContinuesOnTheSameHeap) {
    GxDecTestMesh dec;
    importMesh(dec, gxTestSphere(10, 16));
    const int imported = dec.numTriangles();
    float achieved = 0.0f;
    ASSERT_TRUE(dec.decimate(0.5f, achieved));
    const int afterFirst = dec.heap().count();
    const float normalizer = dec.lengthNorm();
    // A rebuilt heap would hold two records for every edge again.
    ASSERT_LT(afterFirst, 2 * dec.numEdgeRecords());
    ASSERT_TRUE(dec.decimate(0.25f, achieved));
    EXPECT_LT(dec.heap().count(), afterFirst);
    EXPECT_EQ(dec.lengthNorm(), normalizer);
    EXPECT_LE(dec.numTriangles(), imported / 4);
    EXPECT_FLOAT_EQ(achieved, float(dec.numTriangles()) / float(imported));
    dec.expectConsistent();
}

TEST(GxDecimatorDriver, MeshOfBorderEdgesOnlyStaysWhenBordersMayNotBePinched) {
    GxTestMesh m;
    for (int t = 0; t < 4; ++t) {
        const float x = 3.0f * float(t);
        m.positions.insert(m.positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        m.indices.insert(m.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    GxDecTestMesh dec;
    ASSERT_TRUE(dec.setBorderPinch(0));
    importMesh(dec, m);
    float achieved = 0.0f;
    ASSERT_TRUE(dec.decimate(0.5f, achieved));
    EXPECT_EQ(achieved, 1.0f);
    EXPECT_EQ(dec.numTriangles(), 4);
    int e = 0, forward = 0;
    float value = 0.0f;
    ASSERT_TRUE(dec.heapNextPinchEdgeIndex(e, forward, value));
    EXPECT_EQ(e, -1);
}

TEST(GxDecimatorDriver, CostAndLengthLimitsStopTheRun) {
    struct Case {
        float valueLimit, lengthLimit;
    };
    const Case cases[] = {{0.3f, -1.0f}, {0.05f, -1.0f}, {1.0f, 0.0f}, {1.0f, 0.2f}, {1.0f, -1.0f}};
    for (const Case& c : cases) {
        GxDecTestMesh dec;
        GxTestMesh m = gxTestSphere(12, 16);
        importMesh(dec, m);
        ASSERT_TRUE(dec.setEdgeValueLimit(c.valueLimit));
        ASSERT_TRUE(dec.setEdgeLengthLimit(c.lengthLimit));
        const int imported = dec.numTriangles();
        float achieved = 0.0f;
        ASSERT_TRUE(dec.decimate(0.1f, achieved));
        dec.expectConsistent();
        const int target = static_cast<int>(float(imported) * 0.1f);
        if (c.lengthLimit == 0.0f) {
            EXPECT_EQ(dec.numTriangles(), imported) << "every edge is longer than 0";
            continue;
        }
        if (dec.numTriangles() <= target) {
            EXPECT_EQ(c.valueLimit, 1.0f);
            EXPECT_LT(c.lengthLimit, 0.0f) << "a limit that never fired";
            continue;
        }
        // Stopped early: the next candidate breaks a limit.
        int e = -1, forward = 0;
        float value = 0.0f;
        ASSERT_TRUE(dec.heapNextPinchEdgeIndex(e, forward, value));
        ASSERT_NE(e, -1);
        const GxWTMEdge& edge = dec.edgeRecord(e);
        const float length =
            (dec.pointPosition(edge.aVertexIndex[0]) - dec.pointPosition(edge.aVertexIndex[1]))
                .length();
        EXPECT_TRUE(value >= c.valueLimit || (c.lengthLimit >= 0.0f && length > c.lengthLimit))
            << "value " << value << " length " << length;
        EXPECT_LT(dec.numTriangles(), imported) << "some pinches were cheap enough";
    }
}

namespace {

// Every live record left in the heap holds the cost its pinch has now (or that cost raised by
// refusals): refreshing around each pinch missed nothing.
void expectHeapCostsCurrent(GxDecTestMesh& dec, const char* when) {
    int checked = 0;
    for (int i = 0; i < dec.heap().count(); ++i) {
        const GxDecimator::PinchRecord& rec = dec.heap().at(i);
        const int e = rec.id > 0 ? rec.id - 1 : -rec.id - 1;
        if (!dec.edgeRecord(e).isLive()) continue;
        float now = 0.0f;
        ASSERT_TRUE(dec.edgePinchValue(e, rec.id > 0 ? 1 : 0, now));
        float raised = now;
        while (raised < rec.value && raised > 0.0f)
            raised = static_cast<float>(double(raised) * 50.0);
        EXPECT_EQ(rec.value, raised) << when << ": edge " << e << " forward " << (rec.id > 0);
        ++checked;
    }
    EXPECT_GT(checked, 0) << when;
}

}  // namespace

TEST(GxDecimatorHeap, CostsInTheHeapStayCurrentAfterPinches) {
    GxDecTestMesh dec;
    ASSERT_TRUE(dec.setBindings(1, 0, 0));
    GxTestMesh m = gxTestSphere(12, 18);
    for (std::size_t v = 0; v < m.positions.size(); ++v)
        m.positions[v][0] *= 1.0f + 0.3f * float(v % 3);
    importMesh(dec, m, {true, false, false});
    float achieved = 0.0f;
    ASSERT_TRUE(dec.decimate(0.3f, achieved));
    expectHeapCostsCurrent(dec, "30 %");
}

TEST(GxDecimatorHeap, CostsOfLargeFansStayCurrentAfterPinches) {
    // Discs of 200 triangles around a centre, on a ring of alternating heights (plus a little
    // noise) inside a flat ring of quads: the centres' fans are rated from cosines kept between
    // gatherings. The heights make the smallest cosines differ from one far vertex to the
    // next, so a kept cosine that outlived its triangle shows as a wrong cost. A pinch along
    // the inner ring widens a fan triangle over two corners of the same height, tilting it far
    // from its reference normal, so a widened triangle not offered to the kept cosines shows
    // too. (Without the outer ring only the border's own pinches happen, and they widen no fan
    // triangle.) One disc, and six (more centres than the decimator keeps at once); checked
    // after a run and after a second run on the same heap.
    for (int discs : {1, 6}) {
        GxTestMesh m;
        unsigned seed = 12345u;
        for (int d = 0; d < discs; ++d) {
            const int centre = static_cast<int>(m.positions.size()), rim = 200;
            const int inner = centre + 1, outer = inner + rim;
            m.positions.push_back(GxVec3f(3.0f * float(d), 0.0f, 0.0f));
            for (int i = 0; i < rim; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float a = 6.2831853f * float(i) / float(rim);
                const float z = (i % 2 ? 0.4f : -0.4f) + 0.1f * float(seed >> 8) / float(1u << 24);
                m.positions.push_back(GxVec3f(3.0f * float(d) + std::cos(a), std::sin(a), z));
            }
            for (int i = 0; i < rim; ++i) {
                const float a = 6.2831853f * float(i) / float(rim);
                m.positions.push_back(
                    GxVec3f(3.0f * float(d) + 1.4f * std::cos(a), 1.4f * std::sin(a), 0.0f));
            }
            for (int i = 0; i < rim; ++i) {
                const int j = (i + 1) % rim;
                m.indices.insert(m.indices.end(),
                                 {centre, inner + i, inner + j, inner + i, outer + i, outer + j,
                                  inner + i, outer + j, inner + j});
            }
        }
        GxDecTestMesh dec;
        importMesh(dec, m);
        float achieved = 0.0f;
        ASSERT_TRUE(dec.decimate(0.6f, achieved));
        expectHeapCostsCurrent(dec, discs == 1 ? "one disc, 60 %" : "six discs, 60 %");
        ASSERT_TRUE(dec.decimate(0.3f, achieved));
        expectHeapCostsCurrent(dec, discs == 1 ? "one disc, 30 %" : "six discs, 30 %");
    }
}
