#pragma once
// Test access to GxDecimator (its protected cost, heap and pinch operations; the mesh is
// read through its public accessors) and small meshes built in code for the decimation
// tests.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "decimate/GxDecimator.h"
#include "mesh/GxWtmTestMesh.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxTriSet.h"

class GxDecTestMesh : public GxDecimator {
public:
    using GxDecimator::decimateAbsolute;
    using GxDecimator::edgeFeature;
    using GxDecimator::edgePinch;
    using GxDecimator::edgePinchValue;
    using GxDecimator::edgePinchValueLength2;
    using GxDecimator::edgePinchValueNormalChange;
    using GxDecimator::edgePinchValueTopology;
    using GxDecimator::heapInit;
    using GxDecimator::heapNextPinchEdgeIndex;
    using GxDecimator::initTriangleDecInfo;
    using GxDecimator::mergeBorderEdges;
    using GxDecimator::pinchKey;

    // Write access for tests that mark edges by hand.
    GxVec<GxWTMEdge>& edges() { return vEdge; }
    PinchHeap& heap() { return pinchHeap; }
    float weightNorm() const { return weightNormalizer; }
    float lengthNorm() const { return lengthNormalizer; }

    unsigned border(int e) {
        int b = 0;
        EXPECT_TRUE(edgeBorder(e, b));
        return b;
    }
    unsigned straightBorder(int e) {
        int s = 0;
        EXPECT_TRUE(edgeStraightBorder(e, s));
        return s;
    }
    int multiplicity(int e) {
        int m = 0;
        EXPECT_TRUE(edgeMultiplicity(e, m));
        return m;
    }
    // The live edge joining a and b (-1 when none).
    int edgeBetween(int a, int b) const {
        if (a < 0 || a >= numVertexRecords()) return -1;
        for (int e : vertexEdges(a))
            if (edgeRecord(e).otherVertex(a) == b) return e;
        return -1;
    }
    // The forward flag of the pinch of `e` that removes vertex r.
    int forwardRemoving(int e, int r) const { return edgeRecord(e).aVertexIndex[0] == r ? 1 : 0; }

    void expectConsistent() const {
        std::string why;
        EXPECT_TRUE(checkConsistency(&why)) << why;
    }
    // Every part exported: consistent sets with the mesh's bindings and, together, as many
    // triangles as the mesh holds.
    std::vector<GxAutoPtr<GxTriSet>> exportAll() {
        std::vector<GxAutoPtr<GxTriSet>> sets;
        int total = 0;
        unsigned n = 0, t = 0, c = 0;
        bindings(n, t, c);
        for (int part = 0; part < numParts(); ++part) {
            GxAutoPtr<GxTriSet> ts(new GxTriSet());
            EXPECT_TRUE(doexport(*ts)) << GxErrorState::last().message;
            unsigned sn = 0, st = 0, sc = 0;
            ts->bindings(sn, st, sc);
            EXPECT_EQ(sn != 0, n != 0);
            EXPECT_EQ(st != 0, t != 0);
            EXPECT_EQ(sc != 0, c != 0);
            total += ts->numTriangles();
            sets.push_back(std::move(ts));
        }
        EXPECT_EQ(total, numTriangles());
        return sets;
    }
};

// Imports the sets into `dec` (one part each) and checks the import.
inline void gxDecImport(GxDecimator& dec, std::vector<GxAutoPtr<GxTriSet>>& sets) {
    std::vector<GxTriSet*> raw;
    for (auto& s : sets) raw.push_back(s.get());
    ASSERT_TRUE(dec.import(raw.data(), static_cast<int>(raw.size())))
        << GxErrorState::last().message;
}

// A cube [0, n]^3 whose faces are n x n grids of unit quads; vertices are shared across
// faces. With `faceNormals` each corner carries its face's normal, so the cube edges are
// hard (crease) edges.
inline GxAutoPtr<GxTriSet> gxDecSubdividedCube(int n, bool faceNormals) {
    GxAutoPtr<GxTriSet> ts(new GxTriSet(faceNormals ? 1u : 0u, 0u, 0u));
    std::map<std::tuple<int, int, int>, int> index;
    auto vertex = [&](int x, int y, int z) {
        auto key = std::make_tuple(x, y, z);
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        const int i = ts->vertexList().length();
        EXPECT_TRUE(ts->vertexList().append(GxVec3f(float(x), float(y), float(z))));
        index[key] = i;
        return i;
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (int sideHigh = 0; sideHigh < 2; ++sideHigh) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            GxVec3f normal;
            normal[axis] = sideHigh ? 1.0f : -1.0f;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    int q[4];
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    for (int k = 0; k < 4; ++k) {
                        int c[3];
                        c[axis] = sideHigh ? n : 0;
                        c[u] = i + du[k];
                        c[v] = j + dv[k];
                        q[k] = vertex(c[0], c[1], c[2]);
                    }
                    // (u, v, axis) is right-handed: counter-clockwise seen from +axis.
                    const int order[2][6] = {{q[0], q[2], q[1], q[0], q[3], q[2]},
                                             {q[0], q[1], q[2], q[0], q[2], q[3]}};
                    for (int k = 0; k < 6; ++k) {
                        EXPECT_TRUE(ts->indexList().append(order[sideHigh][k]));
                        if (faceNormals) {
                            EXPECT_TRUE(ts->normalVecList().append(normal));
                        }
                    }
                }
            }
        }
    }
    return ts;
}

// Triangles of exported sets as position triples.
using GxDecTri = std::array<GxVec3f, 3>;
inline std::vector<GxDecTri> gxDecTriangles(const std::vector<GxAutoPtr<GxTriSet>>& sets) {
    std::vector<GxDecTri> out;
    for (const auto& ts : sets) {
        const GxVec<int>& idx = ts->indexList();
        for (int k = 0; k + 2 < idx.length(); k += 3)
            out.push_back({ts->vertexList()[idx[k]], ts->vertexList()[idx[k + 1]],
                           ts->vertexList()[idx[k + 2]]});
    }
    return out;
}

// Number of (undirected) edges, by exact end positions, used by exactly one triangle.
inline int gxDecBorderEdgeCount(const std::vector<GxDecTri>& tris) {
    std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> uses;
    auto key = [](const GxVec3f& p) { return std::make_tuple(p[0], p[1], p[2]); };
    for (const GxDecTri& t : tris) {
        for (int i = 0; i < 3; ++i) {
            auto a = key(t[i]), b = key(t[(i + 1) % 3]);
            if (b < a) std::swap(a, b);
            ++uses[{a, b}];
        }
    }
    int border = 0;
    for (const auto& u : uses) border += u.second == 1;
    return border;
}
