// optimize_bench: the scene optimizers on generated and real data, in one run.
//
// 1. Quad flipping (GxQuadFlipper, opQuadflip, on a welded GxMappedTriSet): a generated
//    CAD-like tessellation (three filleted cylinders whose rings have different point
//    counts, zipped with diagonals that lean by more than a step: long thin triangles) and
//    the Stanford dragon. Reported: time, flips and passes, and the minimum-angle distribution before
//    and after (1st percentile, 10th percentile, median, share below 5 and 10 degrees).
// 2. Spatial regrouping (GxSpatialHier) of a generated assembly of 100k parts (each an
//    LmPartNode with a translation over one shared box shape) hung in 100 sub-assemblies
//    that mix parts from all over the model. Reported: time, tree depth, and the box tests a
//    frustum query needs (a node's world box tested against the six planes, its subtree
//    skipped when outside) before and after.
// 3. Graph tidying: GxGraphOptimizer (all passes) next to OpenSceneGraph's
//    osgUtil::Optimizer (REMOVE_REDUNDANT_NODES | FLATTEN_STATIC_TRANSFORMS |
//    MERGE_GEOMETRY | SPATIALIZE_GROUPS) on the same generated graph, built once for each
//    library: chains of transformed single-child groups, empty groups, and boxes with four
//    shared materials under their own translations. Reported: time and node counts.
//
// Usage: optimize_bench [repeats] [dragon model]   (default 3, dragon/dragon_vrip_res2.ply)
// Exit status 0 when every check passed (flipping keeps the surface area; regrouping keeps
// every part; tidying keeps the triangle count).
#include "GxBenchCheck.h"
#include "GxBenchMesh.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osgUtil/Optimizer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame/GxSimpLib.h"
#include "optimize/GxGraphOptimizer.h"
#include "optimize/GxQuadFlipper.h"
#include "optimize/GxSpatialHier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"

namespace {

// A float pi keeps the angle arithmetic below in float.
constexpr float kPi = 3.14159265f;
// Cleared by any failed check and never set again; main turns it into the exit status.
bool g_ok = true;

// A failed check is printed and recorded but does not stop the run, so later sections still
// report.
void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("CHECK FAILED: %s\n", what);
        g_ok = false;
    }
}

// ---- 1. quad flipping ---------------------------------------------------------------------

// Joins ring a (na points) to ring b (nb points), both closed, by walking both in angle
// order with a bias: ring a runs ahead by most of one step of ring b, so the diagonals lean
// and the triangles are longer and thinner than they need to be (a careless tessellator).
void zipRings(GxBenchMesh& m, int a, int na, float phaseA, int b, int nb, float phaseB,
              bool outward) {
    // i and j count the steps taken on each ring; each iteration advances exactly one of them and
    // emits one triangle, so the band holds na + nb triangles once both have gone a full turn.
    int i = 0, j = 0;
    // 1.2 steps of ring b expressed in turns: for nb = 180 the bias is about 0.0067 of a turn.
    const float bias = 1.2f / nb;  // in turns
    while (i < na || j < nb) {
        // Positions of the next point on each ring as fractions of a turn, phase included.
        const float nextA = (i + 1 + phaseA) / na, nextB = (j + 1 + phaseB) / nb;
        // Ring a advances when ring b is finished, or when a is unfinished and its next point lies
        // before b's next point plus the bias, which lets a run ahead and lean the diagonals.
        const bool advanceA = j == nb || (i < na && nextA < nextB + bias);
        // The modulo wraps the final triangles back to each ring's first point, closing the band.
        const int ai = a + i % na, bj = b + j % nb;
        int tri[3] = {ai, a + (i + 1) % na, bj};
        // Advancing ring b makes the triangle (a_i, b_{j+1}, b_j) instead.
        if (!advanceA) tri[0] = ai, tri[1] = b + (j + 1) % nb, tri[2] = bj;
        // Swapping two corners reverses the winding for inward-facing bands.
        if (!outward) std::swap(tri[1], tri[2]);
        m.indices.insert(m.indices.end(), tri, tri + 3);
        (advanceA ? i : j)++;
    }
}

// Appends n points at angles 2π(k + phase)/n on a circle at height z and returns the index of the
// first.
int addRing(GxBenchMesh& m, int n, float radius, float z, float phase) {
    const int first = static_cast<int>(m.vertexCount());
    for (int k = 0; k < n; ++k) {
        const float t = 2 * kPi * (k + phase) / n;
        m.positions.insert(m.positions.end(), {radius * std::cos(t), radius * std::sin(t), z});
    }
    return first;
}

// Fans the ring around a new centre vertex on the axis; up selects the winding, so the bottom cap
// is reversed relative to the top.
void addCap(GxBenchMesh& m, int ring, int n, float z, bool up) {
    const int centre = static_cast<int>(m.vertexCount());
    m.positions.insert(m.positions.end(), {0, 0, z});
    for (int k = 0; k < n; ++k) {
        int tri[3] = {centre, ring + k, ring + (k + 1) % n};
        if (!up) std::swap(tri[1], tri[2]);
        m.indices.insert(m.indices.end(), tri, tri + 3);
    }
}

// A closed cylinder (radius 10, height 60) with fillets (radius 2) at both ends: side rows
// 0.5 high between rings of alternating 180 and 130 points, fillet rings from 130 down to
// 70 points, flat caps as fans. `copies` cylinders stand side by side in one mesh.
GxBenchMesh filletedCylinders(int copies) {
    GxBenchMesh m;
    const float r = 10, h = 60, f = 2;
    for (int c = 0; c < copies; ++c) {
        const int firstVertex = static_cast<int>(m.vertexCount());
        struct Ring {
            int first, count;
            float phase;
        };
        std::vector<Ring> rings;  // bottom to top
        // Bottom fillet rings run k = 6 down to 1: k = 6 gives angle π/2, radius 8, z 0 and 70
        // points; k = 1 gives radius about 9.93, z about 1.48 and 120 points.
        const int filletRings = 6;
        for (int k = filletRings; k >= 1; --k) {  // bottom fillet
            const float a = kPi / 2 * k / filletRings;
            const int n = 130 - 10 * k;
            rings.push_back(
                {addRing(m, n, r - f + f * std::cos(a), f - f * std::sin(a), 0.3f), n, 0.3f});
        }
        // 113 side rings, k = 0 to 112, from z = 2 to z = 58 in rows of 56/112 = 0.5, alternating
        // 130 points on even k and 180 on odd k.
        const int rows = 112;
        for (int k = 0; k <= rows; ++k) {
            const int n = k % 2 ? 180 : 130;
            rings.push_back({addRing(m, n, r, f + (h - 2 * f) * k / rows, 0.5f), n, 0.5f});
        }
        // Mirrors the bottom fillet: k = 1 sits near the side at z about 58.52 and k = 6 closes at
        // radius 8, z 60, with 70 points.
        for (int k = 1; k <= filletRings; ++k) {  // top fillet
            const float a = kPi / 2 * k / filletRings;
            const int n = 130 - 10 * k;
            rings.push_back(
                {addRing(m, n, r - f + f * std::cos(a), h - f + f * std::sin(a), 0.7f), n, 0.7f});
        }
        // Each consecutive pair of rings is zipped into one band, in bottom-to-top order.
        for (size_t k = 0; k + 1 < rings.size(); ++k)
            zipRings(m, rings[k].first, rings[k].count, rings[k].phase, rings[k + 1].first,
                     rings[k + 1].count, rings[k + 1].phase, true);
        // Both caps close 70-point rings: the bottom at z 0 with reversed winding, the top at z h.
        addCap(m, rings.front().first, rings.front().count, 0, false);
        addCap(m, rings.back().first, rings.back().count, h, true);
        // Copy c is shifted by 25c in x after all its vertices, cap centres included, exist; with
        // radius 10 this leaves a gap of 5 between cylinders.
        for (size_t v = firstVertex; v < m.vertexCount(); ++v) m.positions[3 * v] += 25.0f * c;
    }
    return m;
}

// Copies positions and indices unchanged into the mapped set, so vertices shared between triangles
// stay shared for the flipper.
GxAutoPtr<GxMappedTriSet> toSet(const GxBenchMesh& m) {
    GxAutoPtr<GxMappedTriSet> s(new GxMappedTriSet);
    for (size_t v = 0; v < m.vertexCount(); ++v)
        s->vertexList().append(GxVec3f(&m.positions[3 * v]));
    for (int i : m.indices) s->indexList().append(i);
    return s;
}

// Angles are in degrees, below5 and below10 are percentages of triangles, and area is the summed
// surface area.
struct AngleStats {
    double p1 = 0, p10 = 0, median = 0, below5 = 0, below10 = 0, area = 0;
    int triangles = 0;
};

AngleStats angleStats(const GxMappedTriSet& s) {
    std::vector<float> a;
    AngleStats st;
    const GxVec<int>& idx = s.indexList();
    const GxVec<GxVec3f>& p = s.vertexList();
    for (int t = 0; 3 * t < idx.length(); ++t) {
        // Triangles whose first index is negative are skipped and neither counted nor summed.
        if (idx[3 * t] < 0) continue;
        const GxVec3f c[3] = {p[idx[3 * t]], p[idx[3 * t + 1]], p[idx[3 * t + 2]]};
        // Half the length of the cross product of two edges gives the triangle's area.
        st.area += 0.5 * (c[1] - c[0]).cross(c[2] - c[0]).length();
        float best = 180;
        for (int k = 0; k < 3; ++k) {
            const GxVec3f u = c[(k + 1) % 3] - c[k], v = c[(k + 2) % 3] - c[k];
            // A zero-length edge makes d zero, and the angle is then taken as 0 so the triangle
            // counts as the thinnest.
            const float d = u.length() * v.length();
            const float ang =
                d > 0 ? std::acos(std::max(-1.0f, std::min(1.0f, u.dot(v) / d))) * 180 / kPi : 0;
            best = std::min(best, ang);
        }
        a.push_back(best);
    }
    std::sort(a.begin(), a.end());
    st.triangles = static_cast<int>(a.size());
    if (a.empty()) return st;
    // Percentiles are read by index in the sorted minimum angles: with 1000 triangles p1 is a[10],
    // p10 is a[100] and the median a[500].
    st.p1 = a[a.size() / 100];
    st.p10 = a[a.size() / 10];
    st.median = a[a.size() / 2];
    for (float x : a) st.below5 += x < 5, st.below10 += x < 10;
    // Counts of triangles below 5 and 10 degrees become percentages here.
    st.below5 *= 100.0 / a.size();
    st.below10 *= 100.0 / a.size();
    return st;
}

void printAngles(const char* label, const AngleStats& s) {
    std::printf(
        "    %-7s %8d tris  min angle p1 %6.2f  p10 %6.2f  median %6.2f deg   <5: %5.1f%%  <10: "
        "%5.1f%%\n",
        label, s.triangles, s.p1, s.p10, s.median, s.below5, s.below10);
}

void benchQuadFlip(const char* name, const GxBenchMesh& mesh, int repeats) {
    double best = 1e300;
    GxQuadFlipper::Stats stats;
    AngleStats before, after;
    for (int r = 0; r < repeats; ++r) {
        // A fresh set each repeat, since the flipper changes the set in place; the before
        // statistics come from the first copy, the after statistics and flip counts from the last.
        GxAutoPtr<GxMappedTriSet> s = toSet(mesh);
        if (r == 0) before = angleStats(*s);
        GxQuadFlipper flipper;
        flipper.setOperation(GxQuadFlipper::opQuadflip);
        GxBenchTimer timer;
        // Only apply is timed; converting the mesh and measuring angles stay outside the timer.
        const unsigned ok = flipper.apply(s.get());
        best = std::min(best, timer.seconds());
        check(ok, "quad flipping succeeds");
        stats = flipper.stats();
        after = angleStats(*s);
    }
    std::printf("  %-22s %9d tris  %8.1f ms  %7d flips in %d passes\n", name, before.triangles,
                best * 1e3, stats.flips, stats.flipPasses);
    printAngles("before", before);
    printAngles("after", after);
    // Flipping must keep the total area within 0.1 percent of the original.
    check(std::fabs(after.area - before.area) <= 1e-3 * before.area, "flipping keeps the area");
}

// ---- 2. spatial regrouping ----------------------------------------------------------------

struct QueryNode {
    // The box is in world space and children are indices into the same vector.
    GxBox3f box;
    std::vector<int> children;
};

// World boxes of every node of the graph, for the frustum query.
int buildQueryTree(const GxNode& n, const GxMatrix4f& outer, std::vector<QueryNode>& out,
                   int& depth, int level) {
    // depth records the deepest level reached; callers start the root at level 1.
    depth = std::max(depth, level);
    const GxMatrix4f m = n.localMatrix() * outer;
    // The index is taken before recursing and out[id] is used afterwards, because the recursive
    // emplace_back calls can reallocate the vector and would invalidate a reference.
    const int id = static_cast<int>(out.size());
    out.emplace_back();
    // Shape nodes end the walk: their own box is transformed to world space and their children are
    // not visited.
    if (n.flags() & GxNode::ShapeFlag) {
        out[id].box = n.bBox(0).transform(m);
        return id;
    }
    GxBox3f box;
    for (int i = 0; i < n.numChildren(); ++i) {
        const int c = buildQueryTree(*n.child(i), m, out, depth, level + 1);
        // A group's box is the union of its children's world boxes.
        box.extendBy(out[c].box);
        out[id].children.push_back(c);
    }
    out[id].box = box;
    return id;
}

struct Plane {
    GxVec3f n;
    float d;  // inside: n . p + d >= 0
};

// Picks the box corner farthest along the plane normal; if even that corner is behind the plane
// the whole box is outside. With normal (1,0,0), d = -5 and x in [0,3] the far x is 3 and 3 - 5 <
// 0, so outside.
bool outside(const GxBox3f& b, const Plane& p) {
    GxVec3f far;
    for (int k = 0; k < 3; ++k) far[k] = p.n[k] >= 0 ? b.max()[k] : b.min()[k];
    return p.n.dot(far) + p.d < 0;
}

// Depth-first walk from node 0 with an explicit stack; each node popped costs one test, a rejected
// node's subtree is never pushed, and visible counts accepted nodes without children.
long frustumTests(const std::vector<QueryNode>& tree, const std::vector<Plane>& planes,
                  long& visible) {
    long tests = 0;
    visible = 0;
    std::vector<int> stack = {0};
    while (!stack.empty()) {
        const int id = stack.back();
        stack.pop_back();
        ++tests;
        bool out = false;
        // Once a plane rejects the box, the remaining planes skip the outside call.
        for (const Plane& p : planes) out = out || outside(tree[id].box, p);
        if (out) continue;
        if (tree[id].children.empty()) ++visible;
        for (int c : tree[id].children) stack.push_back(c);
    }
    return tests;
}

// A perspective frustum from `eye` towards `at`, 40 degree opening, far plane at `far`.
std::vector<Plane> frustum(const GxVec3f& eye, const GxVec3f& at, float far) {
    // f looks forward, r to the right, and up is recomputed so the three are orthogonal.
    const GxVec3f f = (at - eye).normalized();
    GxVec3f up(0, 0, 1);
    const GxVec3f r = f.cross(up).normalized();
    up = r.cross(f);
    // Tangent of 20 degrees, half the 40 degree opening.
    const float t = std::tan(20 * kPi / 180);
    std::vector<Plane> ps;
    // Builds a plane with unit normal n through point p, so n . p + d is zero on the plane and
    // positive on the inside.
    auto add = [&](GxVec3f n, const GxVec3f& p) {
        n.normalize();
        ps.push_back({n, -n.dot(p)});
    };
    // Near plane 0.1 ahead of the eye; the far plane faces back along -f at distance far.
    add(f, eye + f * 0.1f);
    add(f * -1.0f, eye + f * far);
    // For a point a along f and b along r from the eye, the normal f*t - r gives a*t - b, so a
    // point is inside only while its offset b is at most tan 20 degrees times its depth; the other
    // three planes do the same leftward, upward and downward.
    add(f * t - r, eye);  // right
    add(f * t + r, eye);  // left
    add(f * t - up, eye);  // top
    add(f * t + up, eye);  // bottom
    return ps;
}

// Sub-assemblies are attached first; parts are then dealt round-robin, so each sub-assembly holds
// parts scattered over the whole grid, and all parts share the one box shape.
GxAutoPtr<GxGroup> makeAssembly(int parts, int subAssemblies) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    std::vector<GxAutoPtr<GxGroup>> subs;
    for (int s = 0; s < subAssemblies; ++s) {
        subs.emplace_back(new GxGroup);
        root->addChild(subs.back().get());
    }
    GxAutoPtr<GxTriStripSet> box(new GxTriStripSet);
    const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1,
                       1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0};
    box->addPrimitive(GxStrideIter(v, 10), GxStrideIter(), GxStrideIter(), GxStrideIter());
    // Parts fill a cube-like grid: 100,000 parts give side 47, so 2209 parts per layer and layers
    // 0 to 45.
    const int side = static_cast<int>(std::ceil(std::cbrt(double(parts))));
    // A fixed seed gives the same jittered positions in every repeat and every run.
    unsigned seed = 12345;
    auto jitter = [&] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 8 to 23 of the generator state and scales them to [0, 1], so each coordinate
        // moves by at most one unit on a grid spaced 3 apart.
        return ((seed >> 8) & 0xffff) / 65535.0f;
    };
    for (int k = 0; k < parts; ++k) {
        const float x = 3.0f * (k % side) + jitter(), y = 3.0f * ((k / side) % side) + jitter();
        const float z = 3.0f * (k / (side * side)) + jitter();
        GxAutoPtr<LmPartNode> part(new LmPartNode);
        part->appendAttribute(
            GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::translation(x, y, z))).get());
        part->addChild(box.get());
        subs[k % subAssemblies]->addChild(part.get());
    }
    return root;
}

void benchSpatial(int parts, int repeats) {
    double best = 1e300;
    long testsBefore = 0, testsAfter = 0, visBefore = 0, visAfter = 0;
    int depthBefore = 0, depthAfter = 0, subjects = 0, groups = 0;
    for (int r = 0; r < repeats; ++r) {
        // A fresh assembly each repeat, because regrouping rebuilds the graph under the root.
        GxAutoPtr<GxGroup> root = makeAssembly(parts, 100);
        std::vector<QueryNode> tree;
        depthBefore = 0;
        buildQueryTree(*root, GxMatrix4f(), tree, depthBefore, 1);
        const GxBox3f all = tree[0].box;
        // The eye sits outside the model's lower corner, 20 percent of its size away, looking at
        // the centre.
        const GxVec3f eye = all.min() - all.size() * 0.2f;
        // The planes come from the graph before regrouping and are reused afterwards, so both
        // queries use the same frustum.
        const std::vector<Plane> planes = frustum(eye, all.center(), all.diagonal() * 0.6f);
        testsBefore = frustumTests(tree, planes, visBefore);
        GxSpatialHier hier;
        GxNode* result = nullptr;
        GxBenchTimer timer;
        // Only apply is timed; the query tree after it is rebuilt from the same root.
        check(hier.apply(*root, result), "regrouping succeeds");
        best = std::min(best, timer.seconds());
        subjects = hier.lastSubjectCount();
        groups = hier.lastGroupCount();
        tree.clear();
        depthAfter = 0;
        buildQueryTree(*root, GxMatrix4f(), tree, depthAfter, 1);
        testsAfter = frustumTests(tree, planes, visAfter);
    }
    std::printf("  %d parts: %.1f ms, %d regrouped under %d new groups, depth %d -> %d\n", parts,
                best * 1e3, subjects, groups, depthBefore, depthAfter);
    std::printf("    frustum query: %ld box tests -> %ld (%.1fx fewer), %ld -> %ld parts inside\n",
                testsBefore, testsAfter, double(testsBefore) / std::max(1L, testsAfter), visBefore,
                visAfter);
    // Regrouping must move every part and must leave the same number of parts inside the frustum.
    check(subjects == parts, "every part is regrouped");
    check(visBefore == visAfter, "the query finds the same parts");
}

// ---- 3. graph tidying ---------------------------------------------------------------------

struct TidyGraph {
    // 400 chains of 25 boxes give 10,000 boxes.
    int chains = 400, boxesPerChain = 25;
};

// Thirty floats, read as ten xyz vertices of one triangle strip by the OSG builder.
const float kBoxStrip[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1,
                           1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0};

// Per chain: a group with two transforms, then b, then sub holding 25 groups that each carry a
// translation over a box with one of four shared materials, plus one empty group under the root;
// this makes 1 + 400*4 + 10,000*2 = 21,601 nodes.
GxAutoPtr<GxGroup> makeTidyGraph(const TidyGraph& g) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxMaterial> mats[4];
    // The four materials differ only in their first component: 0, 0.2, 0.4 and 0.6.
    for (int k = 0; k < 4; ++k) mats[k].reset(new GxMaterial(GxVec4f(0.2f * k, 0.5f, 0.5f, 1)));
    for (int c = 0; c < g.chains; ++c) {
        GxAutoPtr<GxGroup> a(new GxGroup), b(new GxGroup), sub(new GxGroup);
        // The chain's translation and rotation are two separate attributes here, while the OSG
        // graph holds them in a single MatrixTransform.
        a->appendAttribute(
            GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::translation(10.0f * c, 0, 0))).get());
        a->appendAttribute(
            GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::rotation(GxVec3f(0, 0, 1), 0.01f * c)))
                .get());
        root->addChild(a.get());
        a->addChild(b.get());
        b->addChild(sub.get());
        root->addChild(GxAutoPtr<GxGroup>(new GxGroup).get());  // empty
        for (int k = 0; k < g.boxesPerChain; ++k) {
            GxAutoPtr<GxGroup> place(new GxGroup);
            place->appendAttribute(
                GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::translation(0, 2.0f * k, 0))).get());
            GxAutoPtr<GxTriStripSet> box(new GxTriStripSet);
            box->addPrimitive(GxStrideIter(kBoxStrip, 10), GxStrideIter(), GxStrideIter(),
                              GxStrideIter());
            box->appendAttribute(mats[k % 4].get());
            place->addChild(box.get());
            sub->addChild(place.get());
        }
    }
    return root;
}

// Builds the same layout with OSG types: a MatrixTransform per placement, a Geode with its own
// ten-vertex strip geometry per box, and four state sets shared among the boxes.
osg::ref_ptr<osg::Group> makeOsgTidyGraph(const TidyGraph& g) {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::StateSet> states[4];
    for (int k = 0; k < 4; ++k) {
        states[k] = new osg::StateSet;
        osg::ref_ptr<osg::Material> m = new osg::Material;
        m->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.2f * k, 0.5f, 0.5f, 1));
        states[k]->setAttribute(m.get());
    }
    for (int c = 0; c < g.chains; ++c) {
        osg::ref_ptr<osg::MatrixTransform> a = new osg::MatrixTransform(
            osg::Matrix::rotate(0.01f * c, 0, 0, 1) * osg::Matrix::translate(10.0f * c, 0, 0));
        osg::ref_ptr<osg::Group> b = new osg::Group, sub = new osg::Group;
        // Transforms are marked STATIC, the data variance that FLATTEN_STATIC_TRANSFORMS looks
        // for.
        a->setDataVariance(osg::Object::STATIC);
        root->addChild(a.get());
        a->addChild(b.get());
        b->addChild(sub.get());
        // One empty group per chain, as in the Gx graph.
        root->addChild(new osg::Group);
        for (int k = 0; k < g.boxesPerChain; ++k) {
            osg::ref_ptr<osg::MatrixTransform> place =
                new osg::MatrixTransform(osg::Matrix::translate(0, 2.0f * k, 0));
            place->setDataVariance(osg::Object::STATIC);
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            osg::ref_ptr<osg::Geometry> geom = new osg::Geometry;
            osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
            for (int i = 0; i < 10; ++i)
                v->push_back(
                    osg::Vec3(kBoxStrip[3 * i], kBoxStrip[3 * i + 1], kBoxStrip[3 * i + 2]));
            geom->setVertexArray(v.get());
            geom->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 10));
            geode->addDrawable(geom.get());
            geode->setStateSet(states[k % 4].get());
            place->addChild(geode.get());
            sub->addChild(place.get());
        }
    }
    return root;
}

struct OsgCounts {
    int nodes = 0, geodes = 0, drawables = 0, transforms = 0;
    long triangles = 0;
};

// Adds up counts as it visits the graph; the struct is sliced to OsgCounts when copied out.
struct OsgCounter : osg::NodeVisitor, OsgCounts {
    OsgCounter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    // Groups and other plain nodes land here, are counted once and traversed further.
    void apply(osg::Node& n) override {
        ++nodes;
        traverse(n);
    }
    void apply(osg::Transform& t) override {
        ++transforms;
        // Counts the transform, then hands over to the Node overload, which counts it as a node
        // and traverses its children.
        apply(static_cast<osg::Node&>(t));
    }
    // A Geode is counted without calling traverse, so its drawables add to drawables but not to
    // nodes.
    void apply(osg::Geode& g) override {
        ++nodes;
        ++geodes;
        drawables += g.getNumDrawables();
        for (unsigned i = 0; i < g.getNumDrawables(); ++i)
            if (const osg::Geometry* geom = g.getDrawable(i)->asGeometry())
                for (unsigned p = 0; p < geom->getNumPrimitiveSets(); ++p) {
                    const osg::PrimitiveSet* ps = geom->getPrimitiveSet(p);
                    // A strip of n indices holds n - 2 triangles, so each box strip of 10 gives 8;
                    // other modes are counted as n / 3.
                    triangles += ps->getMode() == GL_TRIANGLE_STRIP ? ps->getNumIndices() - 2
                                                                    : ps->getNumIndices() / 3;
                }
    }
};

struct GxCount {
    int nodes = 0, groups = 0, shapes = 0, xforms = 0, triangles = 0;
};

// Counts recursively; each GxXform attribute adds one, so a chain head with two transforms adds 2,
// and shape nodes add their triangles through statistics while their children are still visited.
void countGx(const GxNode& n, GxCount& c) {
    ++c.nodes;
    for (int a = 0; a < n.numAttributes(); ++a)
        c.xforms += n.attribute(a)->isOfType(GxXform::classTypeID());
    if (n.flags() & GxNode::ShapeFlag) {
        ++c.shapes;
        int nodes = 0;
        n.statistics(nodes, c.triangles);
    } else {
        ++c.groups;
    }
    for (int i = 0; i < n.numChildren(); ++i) countGx(*n.child(i), c);
}

void benchTidy(int repeats) {
    const TidyGraph g;
    double bestGx = 1e300, bestOsg = 1e300;
    GxCount before, after;
    OsgCounts osgBefore, osgAfter;
    for (int r = 0; r < repeats; ++r) {
        // Both graphs are rebuilt each repeat because each optimizer changes its graph in place.
        GxAutoPtr<GxGroup> root = makeTidyGraph(g);
        before = GxCount();
        countGx(*root, before);
        GxGraphOptimizer go;
        GxAutoPtr<GxNode> handle(root.get());
        GxBenchTimer timer;
        // Only the optimize call is timed; the node counts before and after are taken from the
        // root outside the timer.
        check(go.optimize(GxGraphOptimizer::AllPasses, handle), "tidying succeeds");
        bestGx = std::min(bestGx, timer.seconds());
        after = GxCount();
        countGx(*root, after);

        osg::ref_ptr<osg::Group> osgRoot = makeOsgTidyGraph(g);
        OsgCounter countBefore;
        osgRoot->accept(countBefore);
        // Copying into OsgCounts keeps only the counts from the visitor.
        osgBefore = countBefore;
        osgUtil::Optimizer optimizer;
        GxBenchTimer osgTimer;
        optimizer.optimize(osgRoot.get(), osgUtil::Optimizer::REMOVE_REDUNDANT_NODES |
                                              osgUtil::Optimizer::FLATTEN_STATIC_TRANSFORMS |
                                              osgUtil::Optimizer::MERGE_GEOMETRY |
                                              osgUtil::Optimizer::SPATIALIZE_GROUPS);
        bestOsg = std::min(bestOsg, osgTimer.seconds());
        OsgCounter countAfter;
        osgRoot->accept(countAfter);
        osgAfter = countAfter;
    }
    std::printf(
        "  GxGraphOptimizer (mask 31)   %8.1f ms   nodes %d -> %d (groups %d -> %d, shapes %d -> "
        "%d, transforms %d -> %d), triangles %d -> %d\n",
        bestGx * 1e3, before.nodes, after.nodes, before.groups, after.groups, before.shapes,
        after.shapes, before.xforms, after.xforms, before.triangles, after.triangles);
    std::printf(
        "  osgUtil::Optimizer            %8.1f ms   nodes %d -> %d (geodes %d -> %d, drawables %d "
        "-> %d, transforms %d -> %d), triangles %ld -> %ld\n",
        bestOsg * 1e3, osgBefore.nodes, osgAfter.nodes, osgBefore.geodes, osgAfter.geodes,
        osgBefore.drawables, osgAfter.drawables, osgBefore.transforms, osgAfter.transforms,
        osgBefore.triangles, osgAfter.triangles);
    // Below 1 means our optimizer took less time.
    std::printf("  time ratio ours/osg %.2f\n", bestGx / bestOsg);
    // Only our triangle count is checked; OSG's counts before and after are only printed.
    check(before.triangles == after.triangles, "tidying keeps every triangle");
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric repeat count becomes 0 from atoi and is raised to 1.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string dragon =
        argc > 2 ? argv[2] : GxBenchMesh::dataPath("dragon/dragon_vrip_res2.ply");
    GxSimpLib::init();
    {
        std::printf("quad flipping (best of %d)\n", repeats);
        benchQuadFlip("filleted cylinders", filletedCylinders(3), repeats);
        GxBenchMesh mesh;
        std::string error;
        // A dragon that fails to load is reported and skipped without failing a check, so the
        // generated benchmarks still run.
        if (mesh.load(dragon, &error))
            benchQuadFlip(dragon.substr(dragon.find_last_of('/') + 1).c_str(), mesh, repeats);
        else
            std::printf("  %s\n", error.c_str());
        std::printf("spatial regrouping (best of %d)\n", repeats);
        // One hundred thousand parts spread over the 100 sub-assemblies that benchSpatial asks
        // for.
        benchSpatial(100000, repeats);
        std::printf("graph tidying (best of %d)\n", repeats);
        benchTidy(repeats);
    }
    GxSimpLib::fini();
    std::printf("%s\n", g_ok ? "all checks passed" : "SOME CHECKS FAILED");
    return g_ok ? 0 : 1;
}
