/*
 * Tests two triangle hierarchies, or one hierarchy and a world box, for meeting triangles after
 * placing each hierarchy by its matrix. Placement carries node boxes and leaf vertices into the
 * world. The walks in evaluate drop node pairs whose world boxes are apart. moveLeaf then fills a
 * scratch list with the moved triangles and their boxes for testLeaves or for the box test.
 * m_failed is shared by all three, so an allocation failure in either helper stops the walk and
 * makes evaluate return 0.
 */
#include "toolkit/GxBBHierShapeIntersect.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriGeom.h"

struct GxBBHierShapeIntersect::Placement {
    const GxMatrix4f& m;
    bool identity;
    bool affine;

    // A matrix counts as affine when its column 3 is (0, 0, 0, 1); an identity matrix skips every
    // transform.
    explicit Placement(const GxMatrix4f& matrix)
        : m(matrix),
          identity(matrix.isIdentity()),
          affine(matrix(0, 3) == 0.0f && matrix(1, 3) == 0.0f && matrix(2, 3) == 0.0f &&
                 matrix(3, 3) == 1.0f) {}

    GxVec3f point(const GxVec3f& p) const { return identity ? p : m.transformPoint(p); }

    // The world box of a node: centre moved, half sizes through the absolute matrix.
    GxBox3f box(const GxBBHier::Node& n) const {
        const GxBox3f local(n.lo[0], n.lo[1], n.lo[2], n.hi[0], n.hi[1], n.hi[2]);
        if (identity) return local;
        if (!affine) return local.transform(m);
        const GxVec3f c = m.transformPoint(local.center());
        const GxVec3f h = (local.max() - local.min()) * 0.5f;
        GxVec3f e;
        // Each world half size sums absolute matrix entries times the local half sizes: half sizes
        // (1, 2, 0) under m(1,0) = -1, m(0,1) = 1 and all other entries zero give e = (2, 1, 0).
        for (int j = 0; j < 3; ++j)
            e[j] =
                std::fabs(m(0, j)) * h[0] + std::fabs(m(1, j)) * h[1] + std::fabs(m(2, j)) * h[2];
        // Widen by the rounding of the product so that the box stays conservative.
        for (int j = 0; j < 3; ++j) e[j] += (std::fabs(c[j]) + e[j]) * 4e-7f;
        return GxBox3f(c - e, c + e);
    }
};

namespace {

constexpr int kPairStackSize = 2 * GxBBHier::kMaxDepth + 4;

// Half the surface area; it is only compared between two boxes to pick the node to open.
float boxArea(const GxBox3f& b) {
    const GxVec3f s = b.max() - b.min();
    return s[0] * s[1] + s[1] * s[2] + s[2] * s[0];
}

}  // namespace

bool GxBBHierShapeIntersect::moveLeaf(const GxBBHier& h, const GxBBHier::Node& leaf,
                                      const Placement& m, GxVec<LeafTriangle>& out) {
    out.clear();
    if (!out.preallocate(leaf.count)) {
        m_failed = true;
        return GxErrorState::passOn();
    }
    for (int i = leaf.index; i < leaf.index + leaf.count; ++i) {
        LeafTriangle lt;
        for (int c = 0; c < 3; ++c) {
            lt.tri.v[c] = m.point(h.leafTriangles()[i].v[c]);
            // The LeafTriangle box starts empty, so the three vertices give exactly the moved
            // triangle's box, which testLeaves uses as a cheap reject.
            lt.box.extendBy(lt.tri.v[c]);
        }
        lt.id = h.leafTriangleIds()[i];
        out.append(lt);
    }
    return true;
}

bool GxBBHierShapeIntersect::testLeaves(const GxVec<LeafTriangle>& ta,
                                        const GxVec<LeafTriangle>& tb) {
    for (const LeafTriangle& x : ta) {
        for (const LeafTriangle& y : tb) {
            if (!x.box.intersect(y.box)) continue;
            if (!GxTriGeom::triangleTriangleOverlap(x.tri.v[0], x.tri.v[1], x.tri.v[2], y.tri.v[0],
                                                    y.tri.v[1], y.tri.v[2]))
                continue;
            m_intersects = true;
            if (!m_first.append(x.id) || !m_second.append(y.id)) {
                m_failed = true;
                return GxErrorState::passOn();
            }
            // With findAll off, the first pair ends the walk; evaluate still returns 1 because
            // m_failed stays false.
            if (!m_findAll) return false;
        }
    }
    return true;
}

unsigned GxBBHierShapeIntersect::evaluate(const GxBBHier& a, const GxMatrix4f& ma,
                                          const GxBBHier& b, const GxMatrix4f& mb) {
    m_intersects = false;
    m_failed = false;
    m_first.clear();
    m_second.clear();
    if (a.isEmpty() || b.isEmpty()) return 1;
    const Placement pa(ma), pb(mb);
    const GxBBHier::Node* na = a.nodes();
    const GxBBHier::Node* nb = b.nodes();

    struct Pair {
        int a, b;
    };
    Pair stack[kPairStackSize];
    int top = 0;
    // Node 0 is the root; an inner node's children are at index + 1 and at its index field, so
    // each opened node pushes both of its children.
    stack[top++] = {0, 0};
    while (top > 0) {
        const Pair p = stack[--top];
        const GxBBHier::Node& x = na[p.a];
        const GxBBHier::Node& y = nb[p.b];
        const GxBox3f bx = pa.box(x), by = pb.box(y);
        if (!bx.intersect(by)) continue;
        if (x.isLeaf() && y.isLeaf()) {
            if (!moveLeaf(a, x, pa, m_leafA) || !moveLeaf(b, y, pb, m_leafB)) break;
            if (!testLeaves(m_leafA, m_leafB)) break;
            continue;
        }
        // Open the larger node (a leaf cannot be opened).
        const bool openA = !x.isLeaf() && (y.isLeaf() || boxArea(bx) >= boxArea(by));
        if (openA) {
            stack[top++] = {x.index, p.b};
            stack[top++] = {p.a + 1, p.b};
        } else {
            stack[top++] = {p.a, y.index};
            stack[top++] = {p.a, p.b + 1};
        }
    }
    return m_failed ? 0 : 1;
}

unsigned GxBBHierShapeIntersect::evaluate(const GxBBHier& a, const GxMatrix4f& ma,
                                          const GxBox3f& box) {
    m_intersects = false;
    m_failed = false;
    m_first.clear();
    m_second.clear();
    if (a.isEmpty() || !box.isValid()) return 1;
    const Placement pa(ma);
    const GxBBHier::Node* na = a.nodes();

    int stack[GxBBHier::kMaxDepth + 2];
    int top = 0;
    stack[top++] = 0;
    // Also stops after a failed append, which breaks out of the inner loop only.
    while (top > 0 && !m_failed) {
        const int index = stack[--top];
        const GxBBHier::Node& n = na[index];
        if (!pa.box(n).intersect(box)) continue;
        if (!n.isLeaf()) {
            stack[top++] = n.index;
            stack[top++] = index + 1;
            continue;
        }
        if (!moveLeaf(a, n, pa, m_leafA)) break;
        for (const LeafTriangle& lt : m_leafA) {
            if (!GxTriGeom::triangleBoxOverlap(lt.tri.v[0], lt.tri.v[1], lt.tri.v[2], box))
                continue;
            m_intersects = true;
            if (!m_first.append(lt.id)) {
                GxErrorState::rethrowError();
                m_failed = true;
                break;
            }
            if (!m_findAll) return 1;
        }
    }
    // Leaves are visited in tree order, not input order, so the ids are sorted to give an
    // ascending list.
    std::sort(m_first.begin(), m_first.end());
    return m_failed ? 0 : 1;
}
