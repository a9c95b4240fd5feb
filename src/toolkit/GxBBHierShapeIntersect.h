#pragma once
// GxBBHierShapeIntersect: whether the triangles of a GxBBHier meet those of another one, or
// an axis-aligned box, each hierarchy placed in the world by its own matrix.
//
// The two trees are walked together with a fixed stack of node pairs: the boxes of both
// nodes are carried into the world (for an affine matrix by the absolute-value rule, which
// gives the exact box of the moved box; for a projective one through its corners), pairs
// whose boxes are apart are dropped, and the larger node of a pair is opened first. At two
// leaves, the triangles are moved into the world and tested pair by pair with
// GxTriGeom::triangleTriangleOverlap (signs of orientation determinants in double;
// touching counts). By default the walk stops at the first meeting pair; with setFindAll(true) it
// collects every pair (input triangle indices of the first and second hierarchy).
//
// Scratch lists for the moved leaf triangles and for the pairs found are kept between
// calls, so repeated evaluation allocates nothing after the first calls.
//
// @sa GxBBHier, GxBBHierRayIntersect, GxTriGeom
#include "toolkit/GxBBHier.h"
#include "toolkit/GxMatrix4.h"

class GxBBHierShapeIntersect {
public:
    // Stop at the first meeting (false, the default) or collect all of them.
    void setFindAll(bool all) { m_findAll = all; }
    bool findAll() const { return m_findAll; }

    // Whether hierarchy a under matrix ma meets hierarchy b under mb. Returns 0 only when the
    // pair list cannot grow (code 20); the answer is intersects().
    unsigned evaluate(const GxBBHier& a, const GxMatrix4f& ma, const GxBBHier& b,
                      const GxMatrix4f& mb);
    // Whether hierarchy a under matrix ma meets the world box; with findAll the triangles
    // of a that do are listed in firstTriangles() (ascending).
    unsigned evaluate(const GxBBHier& a, const GxMatrix4f& ma, const GxBox3f& box);

    bool intersects() const { return m_intersects; }
    // The pairs found: firstTriangles()[i] of a meets secondTriangles()[i] of b (for a box,
    // the second list is empty). With findAll off, at most the first pair.
    const GxVec<int>& firstTriangles() const { return m_first; }
    const GxVec<int>& secondTriangles() const { return m_second; }

private:
    // Places a hierarchy's nodes and triangles in the world.
    struct Placement;
    struct LeafTriangle {
        GxBBHier::Triangle tri;
        GxBox3f box;
        int id;
    };
    bool moveLeaf(const GxBBHier& h, const GxBBHier::Node& leaf, const Placement& m,
                  GxVec<LeafTriangle>& out);
    // Tests two leaves; returns false when the walk must stop (found with findAll off, or an
    // allocation failed: then m_failed is set).
    bool testLeaves(const GxVec<LeafTriangle>& ta, const GxVec<LeafTriangle>& tb);

    bool m_findAll = false;
    bool m_intersects = false;
    bool m_failed = false;
    GxVec<int> m_first;
    GxVec<int> m_second;
    GxVec<LeafTriangle> m_leafA;
    GxVec<LeafTriangle> m_leafB;
};
