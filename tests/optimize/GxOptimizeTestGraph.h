#pragma once
// Helpers of the optimizer tests: the triangles a graph draws in world space, and small
// triangle sets built from position and index tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/GxTestShapes.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxNode.h"
#include "toolkit/GxShape.h"
#include "toolkit/LmPartNode.h"

namespace gxtest {

using WorldTri = std::array<float, 9>;

// Every non-degenerate triangle under `node`, in world space, each starting at its
// smallest corner (winding kept), sorted. Walks every child of every node.
inline void collectWorldTriangles(const GxNode& node, const GxMatrix4f& outer,
                                  std::vector<WorldTri>& out) {
    const GxMatrix4f m = node.localMatrix() * outer;
    if (node.isOfType(GxShape::classTypeID())) {
        std::unique_ptr<GxTriIter> it(static_cast<const GxShape&>(node).triIter());
        GxTriCorners c;
        while (it && it->next(c)) {
            GxVec3f p[3];
            for (int k = 0; k < 3; ++k) p[k] = m.transformPoint(c.vertex[k]);
            if ((p[1] - p[0]).cross(p[2] - p[0]).length() < 1e-9f) continue;
            int first = 0;
            for (int k = 1; k < 3; ++k)
                if (std::lexicographical_compare(p[k].v, p[k].v + 3, p[first].v, p[first].v + 3))
                    first = k;
            WorldTri t;
            for (int k = 0; k < 3; ++k)
                for (int d = 0; d < 3; ++d) t[3 * k + d] = p[(first + k) % 3][d];
            out.push_back(t);
        }
    }
    for (int i = 0; i < node.numChildren(); ++i)
        if (const GxNode* c = node.child(i)) collectWorldTriangles(*c, m, out);
}

inline std::vector<WorldTri> worldTriangles(const GxNode& root) {
    std::vector<WorldTri> out;
    collectWorldTriangles(root, GxMatrix4f(), out);
    std::sort(out.begin(), out.end());
    return out;
}

// Empty when both lists hold the same triangles (within 1e-4 per coordinate).
inline std::string compareTriangles(const std::vector<WorldTri>& a,
                                    const std::vector<WorldTri>& b) {
    if (a.size() != b.size())
        return "count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 9; ++k)
            if (std::fabs(a[i][k] - b[i][k]) > 1e-4f) return "triangle " + std::to_string(i);
    return "";
}

// A triangle set from a position table (x, y, z per vertex) and an index table.
inline GxAutoPtr<GxMappedTriSet> makeSet(const std::vector<float>& xyz,
                                         const std::vector<int>& indices) {
    GxAutoPtr<GxMappedTriSet> s(new GxMappedTriSet);
    for (size_t i = 0; i + 2 < xyz.size(); i += 3)
        s->vertexList().append(GxVec3f(xyz[i], xyz[i + 1], xyz[i + 2]));
    for (int i : indices) s->indexList().append(i);
    return s;
}

// The valid triangles of a set as sorted index triples (winding ignored).
inline std::vector<std::array<int, 3>> triangleKeys(const GxTriSet& s) {
    std::vector<std::array<int, 3>> keys;
    const GxVec<int>& idx = s.indexList();
    for (int t = 0; 3 * t + 2 < idx.length(); ++t) {
        if (idx[3 * t] < 0) continue;
        std::array<int, 3> k = {idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]};
        std::sort(k.begin(), k.end());
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Whether the set's vertex-to-triangle lists match lists built afresh from its indices.
inline bool vertexListsConsistent(GxMappedTriSet& s) {
    GxMappedTriSet::VertPrimsList* lists = nullptr;
    if (!s.getVertPrimsList(lists)) return false;
    GxMappedTriSet::VertPrimsList kept;
    kept.copyFrom(*lists);
    if (!s.buildVertPrims() || !s.getVertPrimsList(lists)) return false;
    return kept == *lists;
}

// An assembly of `parts` parts (LmPartNode, each holding one box shape and placed by a
// translation), hung in sub-assemblies of `perGroup` parts under the root; each
// sub-assembly is moved and turned, and every other one carries a material.
inline GxAutoPtr<GxGroup> makeAssembly(int parts, int perGroup) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxGroup> sub;
    for (int k = 0; k < parts; ++k) {
        if (k % perGroup == 0) {
            const int g = k / perGroup;
            sub.reset(new GxGroup);
            const GxMatrix4f m = GxMatrix4f::rotation(GxVec3f(0, 0, 1), 0.1f * g) *
                                 GxMatrix4f::translation(3.0f * g + 1.0f, 0, 0);
            sub->appendAttribute(GxAutoPtr<GxXform>(new GxXform(m)).get());
            if (g % 2) sub->appendAttribute(makeMaterial(0.2f * (g % 5), 0.5f, 0.5f).get());
            root->addChild(sub.get());
        }
        GxAutoPtr<LmPartNode> part(new LmPartNode);
        part->appendAttribute(
            makeTranslation(float(k % 7), float((k / 7) % 5), float(k % 3)).get());
        const float size = 0.3f + 0.1f * (k % 4);
        part->addChild(makeBoxShape(GxBox3f(0, 0, 0, size, size, 2 * size)).get());
        sub->addChild(part.get());
    }
    return root;
}

}  // namespace gxtest
