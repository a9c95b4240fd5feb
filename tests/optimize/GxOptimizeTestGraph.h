#pragma once
// Helpers of the optimizer tests: what a graph must keep drawing, a generated assembly, and
// small triangle sets built from position and index tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/GxTestFiles.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxNode.h"
#include "toolkit/LmPartNode.h"

namespace gxtest {

// What must not change when a graph is rewritten: positions, normals and colours as drawn.
inline Compare sameLook() {
    Compare c;
    c.normals = true;
    c.diffuse = true;
    return c;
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
