// The collocate simplifier: what merges at which ratio, what comes back (nothing, one shape,
// a group), shapes back in their own frames under mirrors and scales, attributes kept per
// shape, stamps, errors and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "collocate/GxCollocateSimplifier.h"
#include "collocate/GxTargetCollocateSimplifier.h"
#include "frame/GxSimpLib.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriStripIter.h"

using namespace gxtest;

namespace {

using Triangle = std::vector<GxVec3f>;  // three corners, counter-clockwise

// One strip of three vertices per triangle; colours per vertex when given (three per triangle).
GxAutoPtr<GxTriStripSet> makeSoup(const std::vector<Triangle>& triangles,
                                  const std::vector<GxVec3f>& colors = {}) {
    GxAutoPtr<GxTriStripSet> s(
        new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::NoBind,
                          colors.empty() ? GxVertexShape::NoBind : GxVertexShape::PerVertex));
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const GxStrideIter cols =
            colors.empty() ? GxStrideIter() : GxStrideIter(colors[3 * t].v, 3);
        EXPECT_TRUE(s->addPrimitive(GxStrideIter(triangles[t][0].v, 3), GxStrideIter(), cols,
                                    GxStrideIter()));
    }
    return s;
}

int triangleCount(const GxNode* node) {
    int nodes = 0, triangles = 0;
    if (node) node->statistics(nodes, triangles);
    return triangles;
}

std::string stringProp(const GxNode& node, const char* key) {
    GxString value;
    node.stringProp(key, value);
    return value;
}

class CollocateSimplifierTest : public gxtest::SimpLibTest {
protected:
    // Runs the simplifier and expects it to fail with the given report.
    void expectFailure(GxCollocateSimplifier& s, const GxNode& in, const char* message,
                       unsigned code) {
        GxNode* out = reinterpret_cast<GxNode*>(&s);  // anything but null
        EXPECT_FALSE(s.apply(in, out));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(GxErrorState::last().className, "GxCollocateSimplifier");
        EXPECT_EQ(GxErrorState::last().message, message);
        EXPECT_EQ(GxErrorState::last().code, code);
    }
};

TEST_F(CollocateSimplifierTest, SettersKeepTheirBounds) {
    GxCollocateSimplifier s;
    EXPECT_EQ(s.creaseAngle(), 30.0f);
    EXPECT_EQ(s.collocationRatio(), 0.0f);
    const struct {
        bool crease;
        float value;
        bool accepted;
    } cases[] = {{true, 0.0f, true},   {true, 360.0f, true},  {true, 360.5f, false},
                 {true, -0.1f, false}, {true, NAN, false},    {false, 0.0f, true},
                 {false, 1.0f, true},  {false, 1.01f, false}, {false, -0.01f, false},
                 {false, NAN, false}};
    for (const auto& c : cases) {
        const float before = c.crease ? s.creaseAngle() : s.collocationRatio();
        GxErrorState::clear();
        const unsigned ok = c.crease ? s.setCreaseAngle(c.value) : s.setCollocationRatio(c.value);
        const float after = c.crease ? s.creaseAngle() : s.collocationRatio();
        EXPECT_EQ(ok != 0, c.accepted) << c.crease << " " << c.value;
        if (c.accepted) {
            EXPECT_EQ(after, c.value);
        } else {
            EXPECT_EQ(after, before) << "a refused value leaves the setting alone";
            EXPECT_EQ(GxErrorState::last().code, 1u);
            EXPECT_EQ(GxErrorState::last().message, c.crease ? "angle >= 0.0 && angle <= 360.0"
                                                             : "epsilon >= 0.0 && epsilon <= 1.0");
        }
    }
}

TEST_F(CollocateSimplifierTest, RatioZeroMergesOnlyCoincidentVertices) {
    // A plain triangle, one whose two corners coincide exactly and one whose two corners are
    // a hair apart: only the exact pair merges and drops its triangle.
    auto soup = makeSoup({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                          {{2, 0, 0}, {2, 0, 0}, {3, 1, 0}},
                          {{4, 0, 0}, {4, 1e-5f, 0}, {5, 1, 0}}});
    GxCollocateSimplifier s;
    GxAutoPtr<GxNode> out = run(s, *soup);
    ASSERT_TRUE(out);
    EXPECT_EQ(triangleCount(out.get()), 2);

    // A ratio that reaches the hair-wide gap (diagonal ~5.1) drops the third triangle too.
    ASSERT_TRUE(s.setCollocationRatio(1e-4f));
    EXPECT_EQ(triangleCount(run(s, *soup).get()), 1);
}

// Merging does not chain: a fan over ten points 0.9 merge distances apart in a row keeps
// every second triangle (each seed takes only its next neighbour), and the vertices that
// stay are input vertices. A chaining merge would join the whole row and drop every triangle.
TEST_F(CollocateSimplifierTest, ARowOfNearNeighboursDoesNotCollapseToOnePoint) {
    const GxVec3f apex(4, 50, 0);
    std::vector<Triangle> fan;
    for (int i = 0; i + 1 < 10; ++i)
        fan.push_back({{0.9f * float(i), 0, 0}, {0.9f * float(i + 1), 0, 0}, apex});
    auto soup = makeSoup(fan);
    GxCollocateSimplifier s;
    const float diagonal = std::sqrt(8.1f * 8.1f + 50.0f * 50.0f);
    ASSERT_TRUE(s.setCollocationRatio(1.0f / diagonal));  // a merge distance of 1
    GxAutoPtr<GxNode> out = run(s, *soup);
    ASSERT_TRUE(out);
    EXPECT_EQ(triangleCount(out.get()), 4);
    GxTriStripIter it(static_cast<const GxTriStripSet&>(*out));
    GxTriCorners tri;
    while (it.next(tri))
        for (const GxVec3f& p : tri.vertex) {
            const float step = p[0] / 0.9f;
            EXPECT_TRUE(p == apex || (p[1] == 0.0f && std::fabs(step - std::round(step)) < 1e-4f &&
                                      int(std::round(step)) % 2 == 0))
                << "kept vertices are the seeds: every second point of the row";
        }
}

TEST_F(CollocateSimplifierTest, NoGeometryFailsOnTheBox) {
    GxAutoPtr<GxGroup> empty(new GxGroup);
    GxCollocateSimplifier s;
    expectFailure(s, *empty, "bBox.isValid()", 1);
}

TEST_F(CollocateSimplifierTest, EverythingCollapsingGivesNullWithSuccess) {
    auto quad = makeQuad(0, 0, 1, 1);
    GxCollocateSimplifier s;
    ASSERT_TRUE(s.setCollocationRatio(1.0f));
    GxNode* out = reinterpret_cast<GxNode*>(&s);
    EXPECT_TRUE(s.apply(*quad, out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(CollocateSimplifierTest, OneSurvivorComesBareAndSeveralInAGroupInInputOrder) {
    // A big quad, then a tiny triangle that a ratio of 1e-3 collapses, then a second quad.
    GxAutoPtr<GxGroup> root(new GxGroup);
    auto first = makeQuad(0, 0, 1, 1);
    auto tiny = makeSoup({{{5, 5, 0}, {5.0001f, 5, 0}, {5, 5.0001f, 0}}});
    auto second = makeQuad(2, 0, 3, 1);
    root->addChild(first.get());
    root->addChild(tiny.get());
    root->addChild(second.get());

    GxCollocateSimplifier s;
    GxAutoPtr<GxNode> all = run(s, *root);
    ASSERT_TRUE(all);
    ASSERT_TRUE(all->isOfExactType(GxGroup::classTypeID()));
    ASSERT_EQ(all->numChildren(), 3);
    EXPECT_EQ(all->child(0)->bBox(0).min(), GxVec3f(0, 0, 0));
    EXPECT_EQ(all->child(1)->bBox(0).min(), GxVec3f(5, 5, 0));
    EXPECT_EQ(all->child(2)->bBox(0).min(), GxVec3f(2, 0, 0));
    EXPECT_EQ(stringProp(*all, gxPropSimpName), "GxCollocateSimplifier");
    EXPECT_EQ(stringProp(*all, gxPropSimpParams),
              "collocation ratio=0.000000:crease angle=30.000000:LOD selection ratio=1.000000");

    ASSERT_TRUE(s.setCollocationRatio(1e-3f));
    GxAutoPtr<GxNode> two = run(s, *root);
    ASSERT_TRUE(two && two->numChildren() == 2);
    EXPECT_EQ(two->child(1)->bBox(0).min(), GxVec3f(2, 0, 0)) << "the tiny shape left, order kept";

    root->removeChild(2);
    GxAutoPtr<GxNode> one = run(s, *root);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->isOfExactType(GxTriStripSet::classTypeID()))
        << "a single survivor is not wrapped";
    EXPECT_EQ(one->numParents(), 0);
    EXPECT_EQ(triangleCount(one.get()), 2);
    EXPECT_EQ(stringProp(*one, gxPropSimpParams),
              "collocation ratio=0.001000:crease angle=30.000000:LOD selection ratio=1.000000");
}

// A strand thinner than the merge distance hanging on a plate (each its own shape) keeps a
// triangle per cluster, so every strand vertex stays within the merge distance of the result;
// a detached shape smaller than that distance still vanishes.
TEST_F(CollocateSimplifierTest, AThinStrandOnAPlateStaysAndADetachedSpeckVanishes) {
    std::vector<Triangle> plate, strand;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            const float x = float(i), y = float(j);
            plate.push_back({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}});
            plate.push_back({{x, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}});
        }
    for (int i = 0; i < 40; ++i) {  // 0.25 steps, 0.1 wide, along x from the plate's edge
        const float x0 = 10.0f + 0.25f * float(i), x1 = x0 + 0.25f;
        strand.push_back({{x0, 5, 0}, {x1, 5, 0}, {x1, 5, 0.1f}});
        strand.push_back({{x0, 5, 0}, {x1, 5, 0.1f}, {x0, 5, 0.1f}});
    }
    GxAutoPtr<GxGroup> root(new GxGroup);
    auto plateShape = makeSoup(plate), strandShape = makeSoup(strand);
    auto speck = makeSoup({{{50, 50, 0}, {50.1f, 50, 0}, {50, 50.1f, 0}}});
    root->addChild(plateShape.get());
    root->addChild(strandShape.get());
    root->addChild(speck.get());

    const float mergeDistance = 0.6f;
    GxCollocateSimplifier s;
    ASSERT_TRUE(s.setCollocationRatio(mergeDistance / std::sqrt(50.0f * 50.0f * 2.0f + 0.01f)));
    GxAutoPtr<GxNode> out = run(s, *root);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->numChildren(), 2) << "plate and strand; the speck is gone";
    EXPECT_GT(triangleCount(out->child(1)), 0);
    std::vector<GxVec3f> kept;
    for (int c = 0; c < 2; ++c) {
        GxTriStripIter it(static_cast<const GxTriStripSet&>(*out->child(c)));
        GxTriCorners tri;
        while (it.next(tri)) kept.insert(kept.end(), tri.vertex, tri.vertex + 3);
    }
    for (const Triangle& t : strand)
        for (const GxVec3f& p : t) {
            float nearest = 1e30f;
            for (const GxVec3f& q : kept) nearest = std::min(nearest, (p - q).length());
            EXPECT_LE(nearest, mergeDistance * 1.001f) << p[0] << " " << p[2];
        }
}

// The merge distance comes from the true world box: the ancestors' transforms and each
// shape's own. Under a group scaled by 100, a triangle moved by its own transform to x = 500
// (legs of 5 in the world) collapses at ratio 0.01 (world diagonal 514.8, merge distance
// 5.15), while one with legs of 8 stays. A box without the ancestors' scale or without the
// shape's own move would be smaller and keep both; one with a transform applied twice would
// be larger and drop both.
TEST_F(CollocateSimplifierTest, MergeDistanceFollowsTheWorldBox) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxXform> scale(new GxXform(GxMatrix4f::scaling(100, 100, 100)));
    root->appendAttribute(scale.get());
    auto quad = makeQuad(0, 0, 1, 1);
    auto small = makeSoup({{{0, 0, 0}, {0.05f, 0, 0}, {0, 0.05f, 0}}});
    GxAutoPtr<GxXform> move(new GxXform(GxMatrix4f::translation(5, 0, 0)));
    small->appendAttribute(move.get());
    auto larger = makeSoup({{{2, 0, 0}, {2.08f, 0, 0}, {2, 0.08f, 0}}});
    root->addChild(quad.get());
    root->addChild(small.get());
    root->addChild(larger.get());

    GxCollocateSimplifier s;
    ASSERT_TRUE(s.setCollocationRatio(0.01f));
    GxAutoPtr<GxNode> out = run(s, *root);
    ASSERT_TRUE(out && out->isOfExactType(GxGroup::classTypeID()));
    ASSERT_EQ(out->numChildren(), 2);
    EXPECT_EQ(triangleCount(out->child(0)), 2);
    EXPECT_EQ(out->child(1)->bBox(0).min(), GxVec3f(2, 0, 0))
        << "the larger triangle stays, in its own frame";
}

// A closed box with outward normals under each transform comes back in its own frame: the
// same positions, unit normals equal to the face normals, and every triangle wound so
// that its face normal agrees with its corner normals. The transform is applied by the
// result's own attribute.
TEST_F(CollocateSimplifierTest, ShapesComeBackInTheirOwnFrameWithWindingAndUnitNormals) {
    const GxMatrix4f turn = GxMatrix4f::rotation(GxVec3f(1, 2, 3), 0.7f);
    const struct {
        const char* name;
        GxMatrix4f m;
    } cases[] = {
        {"identity", GxMatrix4f()},
        {"rotated and moved", turn * GxMatrix4f::translation(3, -1, 2)},
        {"uniformly scaled", GxMatrix4f::scaling(3, 3, 3) * turn},
        {"mirrored and scaled",
         GxMatrix4f::scaling(-2, 0.5f, 3) * turn * GxMatrix4f::translation(1, 1, 1)},
    };
    const GxBox3f box(1, 2, 3, 2, 4, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = makeBoxShape(box);
        GxAutoPtr<GxXform> xform(new GxXform(c.m));
        shape->appendAttribute(xform.get());
        GxAutoPtr<GxGroup> root(new GxGroup);
        root->addChild(shape.get());

        GxCollocateSimplifier s;
        GxAutoPtr<GxNode> out = run(s, *root);
        ASSERT_TRUE(out && out->isOfExactType(GxTriStripSet::classTypeID()));
        const auto& strips = static_cast<const GxTriStripSet&>(*out);
        EXPECT_EQ(strips.normalBinding(), GxVertexShape::PerVertex);
        EXPECT_EQ(strips.localMatrix(), c.m) << "the path's transform travels with the shape";
        const GxBox3f back = strips.bBox(0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(back.min()[k], box.min()[k], 1e-4f);
            EXPECT_NEAR(back.max()[k], box.max()[k], 1e-4f);
        }
        GxTriStripIter it(strips);
        GxTriCorners tri;
        int triangles = 0;
        while (it.next(tri)) {
            ++triangles;
            GxVec3f face = (tri.vertex[1] - tri.vertex[0]).cross(tri.vertex[2] - tri.vertex[0]);
            face.normalize();
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(tri.normal[k].length(), 1.0f, 1e-5f);
                EXPECT_GT(face.dot(tri.normal[k]), 0.999f) << "winding and normals agree";
                const GxVec3f outward = tri.vertex[k] - box.center();
                EXPECT_GT(face.dot(outward), 0.0f) << "triangles face outwards";
            }
        }
        EXPECT_EQ(triangles, 12);
    }
}

TEST_F(CollocateSimplifierTest, SingularTransformFails) {
    // Flattening the quad along its own normal leaves its triangles whole in the world, but
    // there is no way back into its frame.
    auto quad = makeQuad(0, 0, 1, 1);
    GxAutoPtr<GxXform> flatten(new GxXform(GxMatrix4f::scaling(1, 1, 0)));
    quad->appendAttribute(flatten.get());
    GxCollocateSimplifier s;
    expectFailure(s, *quad, "!bSingular", 5);
}

TEST_F(CollocateSimplifierTest, AttributesFollowTheirShapeAndUntriangulatedShapesAreLeftOut) {
    // A coloured shape under a material, a plain one, and a polyline.
    GxAutoPtr<GxGroup> root(new GxGroup);
    const std::vector<GxVec3f> colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto coloured = makeSoup({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, colors);
    auto material = makeMaterial(0.2f, 0.3f, 0.4f);
    coloured->appendAttribute(material.get());
    auto plain = makeQuad(2, 0, 3, 1);
    GxAutoPtr<GxPolylineSet> line(new GxPolylineSet);
    const float pts[6] = {0, 0, 1, 1, 1, 1};
    ASSERT_TRUE(
        line->addPrimitive(GxStrideIter(pts, 2), GxStrideIter(), GxStrideIter(), GxStrideIter()));
    root->addChild(coloured.get());
    root->addChild(line.get());
    root->addChild(plain.get());

    GxCollocateSimplifier s;
    GxAutoPtr<GxNode> out = run(s, *root);
    ASSERT_TRUE(out && out->numChildren() == 2);
    const auto& first = static_cast<const GxTriStripSet&>(*out->child(0));
    const auto& second = static_cast<const GxTriStripSet&>(*out->child(1));
    EXPECT_EQ(first.colorBinding(), GxVertexShape::PerVertex);
    ASSERT_EQ(first.colorList().length(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(first.colorList()[k], colors[k]);
    ASSERT_EQ(first.numAttributes(), 1);
    EXPECT_EQ(first.attribute(0), material.get());
    EXPECT_EQ(second.colorBinding(), GxVertexShape::NoBind) << "bindings are per shape";
    EXPECT_EQ(second.normalBinding(), GxVertexShape::NoBind) << "no normals where none came in";
    EXPECT_EQ(second.numAttributes(), 0);
}

TEST_F(CollocateSimplifierTest, ShapeCallbackRefusesShapes) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    auto kept = makeQuad(0, 0, 1, 1);
    auto refused = makeQuad(2, 0, 3, 1);
    root->addChild(kept.get());
    root->addChild(refused.get());
    struct Seen {
        GxShape* refuse;
        int calls = 0;
    } seen{refused.get()};
    GxCollocateSimplifier s;
    s.setShapeCB(
        [](GxSimplifier*, GxShape* shape, void* data, GxTriIter*&, GxNode*&) -> unsigned {
            auto* seen = static_cast<Seen*>(data);
            ++seen->calls;
            return shape != seen->refuse;
        },
        &seen);
    GxAutoPtr<GxNode> out = run(s, *root);
    EXPECT_EQ(seen.calls, 2) << "asked once per shape";
    ASSERT_TRUE(out && out->isOfExactType(GxTriStripSet::classTypeID()));
    EXPECT_EQ(out->bBox(0).min(), GxVec3f(0, 0, 0));
}

TEST_F(CollocateSimplifierTest, CopiesTakeTheParametersAndTypesAreRegistered) {
    ASSERT_NE(GxType::findByName("GxCollocateSimplifier"), nullptr);
    EXPECT_EQ(GxType::findByName("GxTargetCollocateSimplifier"), nullptr)
        << "registered only on request";
    GxTargetCollocateSimplifier::constructType();
    EXPECT_NE(GxType::findByName("GxTargetCollocateSimplifier"), nullptr);
    GxTargetCollocateSimplifier::destructType();

    GxAutoPtr<GxBase> made = GxAutoPtr<GxBase>::adopt(GxType::create("GxCollocateSimplifier"));
    ASSERT_TRUE(made);
    auto& s = static_cast<GxCollocateSimplifier&>(*made);
    ASSERT_TRUE(s.setCreaseAngle(12.0f) && s.setCollocationRatio(0.25f));
    s.setLODSelectionRatio(0.5f);
    GxBase* cloned = nullptr;
    ASSERT_TRUE(s._clone(cloned));
    GxAutoPtr<GxBase> clone = GxAutoPtr<GxBase>::adopt(cloned);
    const auto& c = static_cast<const GxCollocateSimplifier&>(*clone);
    EXPECT_EQ(c.creaseAngle(), 12.0f);
    EXPECT_EQ(c.collocationRatio(), 0.25f);
    EXPECT_EQ(c.LODSelectionRatio(), 1.0f) << "the base state starts afresh";

    GxPtrVec<const GxType> types;
    ASSERT_TRUE(c.attrTypes(types));
    ASSERT_EQ(types.length(), 1);
    EXPECT_EQ(types[0], &GxXform::classTypeID());
}

// Every guarded allocation of an apply fails in turn: each run fails cleanly with nothing
// handed out (the sanitizer build catches leaks), and the next run works again.
TEST_F(CollocateSimplifierTest, EveryAllocationFailureIsReported) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    auto shape = makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    GxAutoPtr<GxXform> mirror(new GxXform(GxMatrix4f::scaling(-1, 1, 1)));
    shape->appendAttribute(mirror.get());
    auto second = makeQuad(2, 0, 3, 1);
    root->addChild(shape.get());
    root->addChild(second.get());
    GxCollocateSimplifier s;
    ASSERT_TRUE(run(s, *root));

    int failures = 0;
    for (long n = 1;; ++n) {
        GxErrorState::clear();
        GxPlatform::failAllocationAfter(n);
        GxNode* out = nullptr;
        const unsigned ok = s.apply(*root, out);
        GxPlatform::failAllocationAfter(0);
        GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
        if (ok && GxErrorState::hasError() == false) {
            EXPECT_TRUE(held) << "the run past the last allocation succeeds";
            break;
        }
        ++failures;
        EXPECT_FALSE(ok) << "allocation " << n << " failed but apply went on";
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(GxErrorState::hasError());
        ASSERT_LT(n, 10000) << "the hook never stopped firing";
    }
    EXPECT_GT(failures, 5);
    EXPECT_EQ(triangleCount(run(s, *root).get()), 14);
}

}  // namespace
