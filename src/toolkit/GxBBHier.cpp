/*
 * Builds a bounding-volume hierarchy over triangles and answers ray, nearest-point and box queries
 * on it. Each build overload gathers the triangles into one list and hands it to
 * buildFromTriangles. That function drops triangles with non-finite coordinates, makes one
 * BuildRef per triangle and reserves the node array. buildNode then recurses depth-first, and
 * chooseSplit reorders the references in place. Once the tree is built, the reference order is the
 * leaf order, so the triangles and their input indices are copied in that order. Queries walk the
 * nodes with fixed-size stacks, using the slab test, the box distance and the box overlap helpers
 * below.
 */
#include "toolkit/GxBBHier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxTriGeom.h"
#include "toolkit/GxTriIter.h"

namespace {

constexpr int kBins = 16;
// Room for one pending sibling per level of the deepest tree, plus the current pair.
constexpr int kStackSize = GxBBHier::kMaxDepth + 2;

// Which of kBins bins a centre coordinate falls in.
struct Binning {
    float lo;
    float scale;
    // Truncation picks the bin; the clamp catches centres a rounding step below lo or at the top
    // of the range.
    int operator()(float x) const {
        return std::clamp(static_cast<int>((x - lo) * scale), 0, kBins - 1);
    }
};

// A NaN or infinite coordinate in any corner excludes the triangle from the tree, so its index is
// never reported.
bool isFinite(const GxBBHier::Triangle& t) {
    for (const GxVec3f& v : t.v)
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
    return true;
}

// Converts a node's raw bounds for bBox.
GxBox3f nodeBox(const GxBBHier::Node& n) {
    return GxBox3f(n.lo[0], n.lo[1], n.lo[2], n.hi[0], n.hi[1], n.hi[2]);
}

// A ray prepared for slab tests. A zero direction component gets an infinite inverse: a
// slab the ray runs beside then gives an infinite entry (a miss), and a slab whose face
// the ray runs in gives 0 x infinity = NaN, which the min/max below ignore (the closed
// slab contains the ray).
struct SlabRay {
    float o[3];
    float inv[3];
    explicit SlabRay(const GxRay3f& ray) {
        for (int k = 0; k < 3; ++k) {
            o[k] = ray.origin()[k];
            const float d = ray.direction()[k];
            // For d = ±0, copysign gives an infinity with the same sign as the zero.
            inv[k] =
                d != 0.0f ? 1.0f / d : std::copysign(std::numeric_limits<float>::infinity(), d);
        }
    }
    // Whether the ray meets the node's box within [tMin, tMax]; tEnter receives the entry.
    // (std::max(a, NaN) and std::min(a, NaN) both give a.)
    bool enters(const GxBBHier::Node& n, float tMin, float tMax, float& tEnter) const {
        for (int k = 0; k < 3; ++k) {
            float t0 = (n.lo[k] - o[k]) * inv[k];
            float t1 = (n.hi[k] - o[k]) * inv[k];
            // A negative direction component makes the far face come first, so the pair is
            // reordered.
            if (t0 > t1) std::swap(t0, t1);
            // Widen the far side by a few rounding errors so that a hit on a box face is kept.
            // (Not an infinite one: -inf + inf would be NaN, and a NaN bound lets every box
            // behind an axis-parallel ray through.)
            if (std::isfinite(t1)) t1 += std::fabs(t1) * 4e-7f;
            tMin = std::max(tMin, t0);
            tMax = std::min(tMax, t1);
            // An empty interval on any axis is a miss, and the remaining axes are not tested.
            if (!(tMin <= tMax)) return false;
        }
        // The clipped entry equals tMin when the origin is inside the box; callers use it as a
        // pruning key.
        tEnter = tMin;
        return true;
    }
};

// Squared distance from p to the box, 0 inside. Example: box (0,0,0)–(1,1,1), p = (3, 0.5, -2):
// the per-axis gaps are 2, 0, 2, giving 8.
float boxDistance2(const GxBBHier::Node& n, const GxVec3f& p) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float d = std::max({n.lo[k] - p[k], 0.0f, p[k] - n.hi[k]});
        sum += d * d;
    }
    return sum;
}

// Intervals are closed, so boxes that only touch count as overlapping.
bool boxesOverlap(const GxBBHier::Node& n, const GxBox3f& b) {
    for (int k = 0; k < 3; ++k)
        if (n.lo[k] > b.max()[k] || b.min()[k] > n.hi[k]) return false;
    return true;
}

// The key is stored when the entry is pushed, so on pop the node can be skipped if a closer result
// was found in the meantime.
struct StackEntry {
    int node;
    float key;  // entry parameter or squared distance, for pruning
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Build parameters

GxBBHier::BuildParams& GxBBHier::threadParams() {
    // Each thread starts from the defaults (surface area heuristic, leaf size 4, depth 64) the
    // first time it uses the parameters.
    thread_local BuildParams params{SurfaceAreaHeuristic, kDefaultLeafSize, kMaxDepth};
    return params;
}

void GxBBHier::getBuildParams(int& buildType, int& maxLeafSize, int& maxDepth) {
    const BuildParams& p = threadParams();
    buildType = p.buildType;
    maxLeafSize = p.maxLeafSize;
    maxDepth = p.maxDepth;
}

unsigned GxBBHier::setBuildParams(int buildType, int maxLeafSize, int maxDepth) {
    if (buildType < SurfaceAreaHeuristic || buildType > ObjectMedian)
        return GxErrorState::fail("GxBBHier", "setBuildParams", "buildType is 0, 1 or 2", 1);
    BuildParams& p = threadParams();
    p.buildType = buildType;
    p.maxLeafSize = maxLeafSize > 0 ? maxLeafSize : kDefaultLeafSize;
    // Example: setBuildParams(2, 0, 100) stores object median, leaf size 4, depth 64.
    p.maxDepth = (maxDepth < 0 || maxDepth > kMaxDepth) ? kMaxDepth : maxDepth;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Build

// One triangle during the build: its box, its centre and its input index. The build
// partitions an array of these in place, so every pass reads contiguous memory.
struct GxBBHier::BuildRef {
    Bounds box;
    GxVec3f centre;
    int id;
};

struct GxBBHier::BuildInput {
    GxVec<BuildRef> refs;
    BuildParams params;
};

// Resets everything, including the input count and depth, so a failed build leaves an empty
// hierarchy.
void GxBBHier::clear() {
    m_nodes.freeAll();
    m_triangles.freeAll();
    m_triangleIds.freeAll();
    m_inputTriangles = 0;
    m_depth = 0;
}

unsigned GxBBHier::build(const float* positions, int numVertices, const int* indices,
                         int numTriangles) {
    clear();
    // This is checked before the pointers, so null arrays with no triangles still succeed with an
    // empty tree.
    if (numTriangles <= 0) return 1;
    if (!positions || !indices)
        return GxErrorState::fail("GxBBHier", "build", "positions != NULL && indices != NULL", 1);
    GxVec<Triangle> input;
    if (!input.setLength(numTriangles)) return GxErrorState::passOn();
    for (int t = 0; t < numTriangles; ++t) {
        for (int c = 0; c < 3; ++c) {
            const int v = indices[3 * t + c];
            // The hierarchy was cleared above, so an out-of-range index leaves it empty.
            if (v < 0 || v >= numVertices)
                return GxErrorState::fail("GxBBHier", "build", "indices within the vertex list", 1);
            input[t].v[c] = GxVec3f(positions + 3 * static_cast<long>(v));
        }
    }
    return buildFromTriangles(input);
}

unsigned GxBBHier::build(GxTriIter& triangles) {
    clear();
    GxVec<Triangle> input;
    // A negative count reserves nothing; appends below still add every triangle the walk yields.
    if (!input.preallocate(std::max(triangles.count(), 0))) return GxErrorState::passOn();
    // Rewinds so that the walk always covers the iterator from its start, even if the caller had
    // advanced it.
    triangles.reset();
    GxTriCorners corners;
    while (triangles.next(corners)) {
        if (!input.append(Triangle{{corners.vertex[0], corners.vertex[1], corners.vertex[2]}})) {
            return GxErrorState::passOn();
        }
    }
    return buildFromTriangles(input);
}

unsigned GxBBHier::build(const GxShape& shape) {
    clear();
    // The unique_ptr deletes the iterator on every return path.
    std::unique_ptr<GxTriIter> it(shape.triIter());
    if (!it) {
        // A shape with triangles that gives no iterator has failed to allocate one.
        if (shape.numTriangles() > 0) return GxErrorState::passOn();
        return 1;
    }
    if (!build(*it)) return GxErrorState::passOn();
    return 1;
}

unsigned GxBBHier::buildFromTriangles(const GxVec<Triangle>& input) {
    // Counts every input triangle, including those skipped below, which is what numTriangles
    // reports.
    m_inputTriangles = input.length();
    // The parameters are copied once, so the whole build uses one consistent set.
    BuildInput in{{}, threadParams()};
    const int n = input.length();
    if (!in.refs.preallocate(n)) {
        clear();
        return GxErrorState::passOn();
    }
    for (int t = 0; t < n; ++t) {
        if (!isFinite(input[t])) continue;
        BuildRef ref{Bounds(), GxVec3f(), t};
        for (const GxVec3f& v : input[t].v) ref.box.extendBy(v);
        ref.centre = ref.box.centre();
        // Fits in the room reserved above for n references.
        in.refs.append(ref);
    }
    const int used = in.refs.length();
    // If every triangle was non-finite, the build succeeds with no nodes while numTriangles keeps
    // the input count.
    if (used == 0) return 1;
    // Every leaf holds at least one triangle, so a binary tree over `used` triangles has at most
    // 2·used−1 nodes; e.g. 5 triangles need at most 9.
    if (!m_nodes.preallocate(2 * used - 1) || !m_triangles.setLength(used) ||
        !m_triangleIds.setLength(used)) {
        clear();
        return GxErrorState::passOn();
    }
    // buildNode permutes in.refs so that each leaf's range [index, index+count) matches the slots
    // filled by the loop below.
    buildNode(in, 0, used, 0);
    for (int i = 0; i < used; ++i) {
        m_triangleIds[i] = in.refs[i].id;
        m_triangles[i] = input[in.refs[i].id];
    }
    return 1;
}

// Appends the node for refs [begin, end) and then its subtree in preorder; returns the node's
// position.
int GxBBHier::buildNode(BuildInput& in, int begin, int end, int depth) {
    Bounds box, centres;
    for (int i = begin; i < end; ++i) {
        box.extendBy(in.refs[i].box);
        centres.extendBy(in.refs[i].centre);
    }
    // The node goes at the current end, so its left child, appended next, lands at self + 1.
    const int self = m_nodes.length();
    Node node{
        {box.lo[0], box.lo[1], box.lo[2]}, {box.hi[0], box.hi[1], box.hi[2]}, begin, end - begin};
    m_nodes.append(node);  // room was reserved for the whole tree
    // The node stays a leaf (index = begin, count = end − begin) when small enough or at the depth
    // limit; m_depth keeps the deepest leaf.
    if (end - begin <= in.params.maxLeafSize || depth >= in.params.maxDepth) {
        m_depth = std::max(m_depth, depth);
        return self;
    }
    const int mid = chooseSplit(in, begin, end, centres);
    buildNode(in, begin, mid, depth + 1);
    const int right = buildNode(in, mid, end, depth + 1);
    // The right child's position is only known after the whole left subtree has been appended, so
    // it is patched in afterwards; count 0 marks an interior node.
    m_nodes[self].index = right;
    m_nodes[self].count = 0;
    return self;
}

// Returns mid with begin < mid < end, having reordered the refs so that [begin, mid) forms the
// left child.
int GxBBHier::chooseSplit(BuildInput& in, int begin, int end, const Bounds& centres) const {
    BuildRef* first = in.refs.data() + begin;
    BuildRef* last = in.refs.data() + end;
    const GxVec3f extent = centres.hi - centres.lo;
    int axis = 0;
    if (extent[1] > extent[axis]) axis = 1;
    // Picks the axis with the longest centre extent; ties go to the lower axis.
    if (extent[2] > extent[axis]) axis = 2;
    const int middle = begin + (end - begin) / 2;
    if (!(extent[axis] > 0.0f)) return middle;  // all centres coincide: any halves will do

    auto objectMedian = [&](int k) {
        // nth_element places the median centre at `middle`, with no larger centre before it and no
        // smaller one after.
        std::nth_element(
            first, in.refs.data() + middle, last,
            [k](const BuildRef& a, const BuildRef& b) { return a.centre[k] < b.centre[k]; });
        return middle;
    };
    // Moves the references for which `left` holds to the front; an empty side falls back
    // to the object median.
    auto partition = [&](int k, auto left) {
        const BuildRef* split = std::partition(first, last, left);
        const int mid = static_cast<int>(split - in.refs.data());
        // An empty side would make a child with no triangles, so the object median is used
        // instead.
        return (mid == begin || mid == end) ? objectMedian(k) : mid;
    };

    if (in.params.buildType == ObjectMedian) return objectMedian(axis);
    if (in.params.buildType == SpatialMedian) {
        // Example: centres spanning x 0..10 give plane 5; centres below 5 go left.
        const float plane = 0.5f * (centres.lo[axis] + centres.hi[axis]);
        return partition(axis, [axis, plane](const BuildRef& r) { return r.centre[axis] < plane; });
    }

    // Surface area heuristic over kBins bins per axis: minimise nLeft areaLeft + nRight areaRight.
    float bestCost = GxLimits::floatMax;
    int bestAxis = -1, bestBin = 0;
    for (int k = 0; k < 3; ++k) {
        // A flat axis has every centre in one bin and would divide by zero in the scale.
        if (!(extent[k] > 0.0f)) continue;
        // The scale maps the extent to just under 16 bins; e.g. extent 8 gives scale ≈ 1.999998,
        // so the top centre lands at 15.99998, in bin 15.
        const Binning binning{centres.lo[k], kBins * (1.0f - 1e-6f) / extent[k]};
        int counts[kBins] = {};
        Bounds bins[kBins];
        for (const BuildRef* r = first; r != last; ++r) {
            const int b = binning(r->centre[k]);
            ++counts[b];
            bins[b].extendBy(r->box);
        }
        float rightArea[kBins];
        int rightCount[kBins];
        Bounds acc;
        int count = 0;
        // Sweeping from the right, rightArea[b] and rightCount[b] describe bins b..15 combined.
        for (int b = kBins - 1; b > 0; --b) {
            acc.extendBy(bins[b]);
            count += counts[b];
            rightArea[b] = acc.halfArea();
            rightCount[b] = count;
        }
        acc = Bounds();
        count = 0;
        for (int b = 1; b < kBins; ++b) {  // split before bin b
            acc.extendBy(bins[b - 1]);
            count += counts[b - 1];
            // A split with an empty side cannot divide the node.
            if (count == 0 || rightCount[b] == 0) continue;
            // Half-areas scale every cost by the same factor, so the comparison is unchanged.
            const float cost = count * acc.halfArea() + rightCount[b] * rightArea[b];
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = k;
                bestBin = b;
            }
        }
    }
    if (bestAxis < 0) return objectMedian(axis);
    // The same binning is rebuilt so the partition reproduces the exact bin assignment the costs
    // were counted with.
    const Binning binning{centres.lo[bestAxis], kBins * (1.0f - 1e-6f) / extent[bestAxis]};
    return partition(bestAxis,
                     [&](const BuildRef& r) { return binning(r.centre[bestAxis]) < bestBin; });
}

// The root box encloses every triangle in the tree.
GxBox3f GxBBHier::bBox() const { return isEmpty() ? GxBox3f() : nodeBox(m_nodes[0]); }

// ---------------------------------------------------------------------------------------
// Queries

bool GxBBHier::rayNearest(const GxRay3f& ray, float tMin, float tMax, GxBBHierRayHit& hit) const {
    if (isEmpty()) return false;
    const SlabRay slab(ray);
    const GxVec3f& o = ray.origin();
    const GxVec3f& d = ray.direction();
    // best starts at tMax and shrinks with each hit, narrowing the interval for later slab and
    // triangle tests.
    float best = tMax;
    int bestLeaf = -1;

    StackEntry stack[kStackSize];
    int top = 0;
    float tEnter;
    if (!slab.enters(m_nodes[0], tMin, best, tEnter)) return false;
    stack[top++] = {0, tEnter};
    while (top > 0) {
        const StackEntry e = stack[--top];
        // The node's entry lies beyond a hit found since it was pushed, so it cannot hold a nearer
        // one.
        if (e.key > best) continue;
        const Node& n = m_nodes[e.node];
        if (n.isLeaf()) {
            for (int i = n.index; i < n.index + n.count; ++i) {
                const Triangle& tri = m_triangles[i];
                float t;
                // Passing best as the upper bound accepts only hits nearer than the current one.
                if (GxTriGeom::rayTriangle(o, d, tri.v[0], tri.v[1], tri.v[2], tMin, best, 0.0f,
                                           t)) {
                    best = t;
                    bestLeaf = i;
                }
            }
            continue;
        }
        // The left child follows its parent in the array; the right child is at index.
        const int children[2] = {e.node + 1, n.index};
        float enter[2];
        bool hits[2];
        for (int c = 0; c < 2; ++c)
            hits[c] = slab.enters(m_nodes[children[c]], tMin, best, enter[c]);
        // Push the farther child first so that the nearer one is visited next.
        const int nearer = (hits[0] && hits[1] && enter[1] < enter[0]) ? 1 : 0;
        const int farther = 1 - nearer;
        if (hits[farther]) stack[top++] = {children[farther], enter[farther]};
        if (hits[nearer]) stack[top++] = {children[nearer], enter[nearer]};
    }
    if (bestLeaf < 0) return false;
    hit.t = best;
    hit.point = ray.pointAt(best);
    // Example: t = 2 with |direction| = 3 gives distance 6.
    hit.distance = std::fabs(best) * d.length();
    // Leaf slots are mapped back to input triangle indices.
    hit.triangle = m_triangleIds[bestLeaf];
    return true;
}

unsigned GxBBHier::rayAllHits(const GxRay3f& ray, float tMin, float tMax, float slack,
                              GxVec<RayCrossing>& hits) const {
    if (isEmpty()) return 1;
    const SlabRay slab(ray);
    const GxVec3f& o = ray.origin();
    const GxVec3f& d = ray.direction();
    // Every node is tested on pop, as there is no pruning distance to carry.
    int stack[kStackSize];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = m_nodes[stack[--top]];
        float tEnter;
        if (!slab.enters(n, tMin, tMax, tEnter)) continue;
        if (n.isLeaf()) {
            for (int i = n.index; i < n.index + n.count; ++i) {
                const Triangle& tri = m_triangles[i];
                float t;
                if (GxTriGeom::rayTriangle(o, d, tri.v[0], tri.v[1], tri.v[2], tMin, tMax, slack,
                                           t) &&
                    !hits.append(RayCrossing{t, m_triangleIds[i]})) {
                    return GxErrorState::passOn();
                }
            }
            continue;
        }
        stack[top++] = n.index;
        // The left child is pushed last, so it is visited first.
        stack[top++] = static_cast<int>(&n - m_nodes.data()) + 1;
    }
    return 1;
}

bool GxBBHier::closestPoint(const GxVec3f& p, float maxDistance, GxBBHierClosestPoint& out) const {
    // The negated test also rejects a NaN maxDistance.
    if (isEmpty() || !(maxDistance >= 0.0f)) return false;
    float best2 = maxDistance * maxDistance;
    int bestLeaf = -1;
    GxVec3f bestPoint;

    StackEntry stack[kStackSize];
    int top = 0;
    const float rootDist2 = boxDistance2(m_nodes[0], p);
    if (rootDist2 > best2) return false;
    stack[top++] = {0, rootDist2};
    while (top > 0) {
        const StackEntry e = stack[--top];
        if (e.key > best2) continue;
        const Node& n = m_nodes[e.node];
        if (n.isLeaf()) {
            for (int i = n.index; i < n.index + n.count; ++i) {
                const Triangle& tri = m_triangles[i];
                const GxVec3f q = GxTriGeom::closestPoint(p, tri.v[0], tri.v[1], tri.v[2]);
                const float dist2 = (q - p).length2();
                // The first triangle exactly at maxDistance is accepted; later ties do not replace
                // the current best.
                if (dist2 < best2 || (bestLeaf < 0 && dist2 <= best2)) {
                    best2 = dist2;
                    bestLeaf = i;
                    bestPoint = q;
                }
            }
            continue;
        }
        const int children[2] = {e.node + 1, n.index};
        const float dist2[2] = {boxDistance2(m_nodes[children[0]], p),
                                boxDistance2(m_nodes[children[1]], p)};
        const int nearer = dist2[1] < dist2[0] ? 1 : 0;
        const int farther = 1 - nearer;
        // Boxes beyond the current best distance cannot hold a nearer point and are not pushed.
        if (dist2[farther] <= best2) stack[top++] = {children[farther], dist2[farther]};
        if (dist2[nearer] <= best2) stack[top++] = {children[nearer], dist2[nearer]};
    }
    if (bestLeaf < 0) return false;
    out.point = bestPoint;
    out.distance = std::sqrt(best2);
    out.triangle = m_triangleIds[bestLeaf];
    return true;
}

template <class Visit>
bool GxBBHier::_visitTrianglesInBox(const GxBox3f& box, Visit&& visit) const {
    // Nothing is visited, and the result is true, as if the walk had not been stopped.
    if (isEmpty() || !box.isValid()) return true;
    int stack[kStackSize];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const int index = stack[--top];
        const Node& n = m_nodes[index];
        if (!boxesOverlap(n, box)) continue;
        if (n.isLeaf()) {
            for (int i = n.index; i < n.index + n.count; ++i) {
                const Triangle& tri = m_triangles[i];
                // The node test is only box against box; this exact test stops the walk as soon as
                // visit returns false.
                if (GxTriGeom::triangleBoxOverlap(tri.v[0], tri.v[1], tri.v[2], box) && !visit(i))
                    return false;
            }
            continue;
        }
        stack[top++] = n.index;
        stack[top++] = index + 1;
    }
    return true;
}

unsigned GxBBHier::trianglesInBox(const GxBox3f& box, GxVec<int>& out) const {
    // Only the entries this call appends are sorted; earlier contents stay as they were.
    const int firstFound = out.length();
    if (!_visitTrianglesInBox(box,
                              [&](int slot) { return out.append(m_triangleIds[slot]) != 0; })) {
        return GxErrorState::passOn();
    }
    std::sort(out.begin() + firstFound, out.end());
    return 1;
}

bool GxBBHier::anyTriangleInBox(const GxBox3f& box) const {
    // The visitor stops at the first overlapping triangle, so a stopped walk means at least one
    // was found.
    return !_visitTrianglesInBox(box, [](int) { return false; });
}
