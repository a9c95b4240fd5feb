/*
 * Collects feature lines, as polylines, into one GxPolylineSet in the result frame. apply runs the
 * shared walk with an identity matrix. A part is drawn either by tessellating every loop of its
 * B-rep or from the second kernel's edge shapes, rescaled into part units; any other node is drawn
 * from its triangles. The mesh path welds all triangles under a node, computes one normal per
 * triangle into m_faceNormals, records each edge whose triangles meet at more than the maximum
 * angle, and draws each distinct edge once. The member buffers are reused between calls, and
 * findFeatureEdges must fill them before emitLines reads them.
 */
#include "feature/GxFeatureLinesExtract.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBrepTessellator.h"
#include "toolkit/GxEdgeKey.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxRQBrep.h"
#include "toolkit/GxTriStripSet.h"

namespace {
const char* const kClass = "GxFeatureLinesExtract";
constexpr double kPi = 3.14159265358979323846;
// Points per leaf of the welding octree.
constexpr int kCollocateLeafSize = 8;
}  // namespace

unsigned GxFeatureLinesExtract::apply(const GxNode& in, GxNode*& out) {
    // out stays null on every failing return.
    out = nullptr;
    // Normals are bound per vertex so that each line keeps the normals of its two faces.
    auto* pEdgeXYZPline =
        new GxPolylineSet(GxVertexShape::PerVertex, GxVertexShape::NoBind, GxVertexShape::NoBind);
    if (!pEdgeXYZPline)
        return GxErrorState::fail(kClass, "apply",
                                  "Allocation failed: pEdgeXYZPline = new GxPolylineSet( "
                                  "GxVertexShape::NoBind, GxVertexShape::NoBind, "
                                  "GxVertexShape::NoBind )",
                                  20);
    // The auto pointer deletes the set on every early return; release hands ownership to `out`
    // only after a run without failure.
    GxAutoPtr<GxPolylineSet> set(pEdgeXYZPline);
    set->setLineWidth(1.0f);
    // Clears any failure left over from an earlier run.
    _beginRun();
    // The input itself is placed by the identity; its own transforms are applied during the walk.
    const unsigned ok = extract(in, GxMatrix4f(), *set);
    // A failed path discards the whole set, including lines already gathered from other branches.
    if (_runFailed()) return GxErrorState::passOn();
    out = set.release();
    // ok can be 0 without any failure when nothing was found; the empty set is still handed out.
    return ok;
}

unsigned GxFeatureLinesExtract::extractFromGxBrep(LmPartNode& part, const GxMatrix4f& toResult,
                                                  GxVertexShape& set) {
    GxBrep* brep = nullptr;
    // A load error goes through _brepFailed, which either fails the run or falls back to meshes; a
    // part with no B-rep goes straight to its meshes.
    if (!loadBrep(part, brep)) return _brepFailed(part, toResult, set);
    if (!brep) return extractFromAngle(part, toResult, set);
    double chordal = 0.0, angular = 0.0;
    tessellationTolerances(part, *brep, chordal, angular);
    // The angular and chordal tolerances are passed as floats, and the remaining fields are zero.
    const GxBrepTessParams params(static_cast<float>(angular), static_cast<float>(chordal), 0, 0, 0,
                                  0, 0);
    // Each loop of each face gives one polyline per coedge, with that face's normals: an
    // edge between two faces is drawn once from each side.
    GxBrepTessellator tessellator;
    tessellator.setBrep(brep);
    GxPolylineSet partLines(GxVertexShape::PerVertex);
    // forEachLoop stops at the first loop that fails to tessellate.
    const unsigned ok = forEachLoop(*brep, [&](const GxBrepLoop& loop) {
        return tessellator.tessellateLoop(loop, params, partLines);
    });
    // The tessellator is detached before the B-rep is unloaded, and both happen whatever the loops
    // returned, so the B-rep is released on success and on failure alike.
    tessellator.setBrep(nullptr);
    part.unloadBrep();
    if (!ok) return _brepFailed(part, toResult, set);
    // partLines is in the part's own frame, so it is placed by the part's local matrix composed
    // with toResult; a unit scale of 1.0 leaves coordinates unchanged.
    return appendPlaced(partLines, 1.0, part.localMatrix() * toResult, set) ? 1 : _failRun();
}

unsigned GxFeatureLinesExtract::extractFromRQBrep(LmPartNode& part, const GxMatrix4f& toResult,
                                                  GxVertexShape& set) {
    double metresPerUnit = 0.0;
    GxRQBrep* view = nullptr;
    RqBrepTessParams params;
    GxAutoPtrVec<GxPolylineSet> edgeSets;
    // Loading failures go to _brepFailed. A part without a usable view, unit or factor gets a null
    // view and is drawn from its meshes.
    if (!loadRQBrep(part, view, metresPerUnit)) return _brepFailed(part, toResult, set);
    if (!view) return extractFromAngle(part, toResult, set);
    if (!rqTessellationParameters(part, metresPerUnit, params) ||
        !view->getGxEdgeShape(params, edgeSets))
        return _brepFailed(part, toResult, set);
    // A view that yields no edge sets is drawn from the meshes instead.
    if (edgeSets.length() == 0) return extractFromAngle(part, toResult, set);
    // metresPerUnit becomes the divisor in appendPlaced, so the view's metre coordinates are
    // turned back into part units before placing.
    return scaleTriStripSet(edgeSets, set, metresPerUnit, part.localMatrix() * toResult);
}

unsigned GxFeatureLinesExtract::scaleTriStripSet(const GxAutoPtrVec<GxPolylineSet>& edgeSets,
                                                 GxVertexShape& set, double metresPerUnit,
                                                 const GxMatrix4f& toResult) {
    for (int i = 0; i < edgeSets.length(); ++i) {
        const GxPolylineSet& edge = *edgeSets[i];
        // An empty edge set in the list records error code 5 and fails the run.
        if (edge.numPrimitives() == 0) {
            GxErrorState::throwStdError(kClass, "scaleTriStripSet", "numEdges > 0", 5);
            return _failRun();
        }
        if (!appendPlaced(edge, metresPerUnit, toResult, set)) return _failRun();
    }
    return 1;
}

unsigned GxFeatureLinesExtract::extractFromAngle(const GxNode& node, const GxMatrix4f& toResult,
                                                 GxVertexShape& set) {
    GxMappedTriSet tris;
    GxVec<FeatureEdge> edges;
    // Any failing step fails the run; a mesh that yields no edges still returns 1.
    if (!gatherTriangles(node, toResult, tris) || !findFeatureEdges(tris, edges) ||
        !emitLines(tris, edges, set))
        return _failRun();
    return 1;
}

// The triangles of every strip set under `node`, in the result's frame, welded and
// cleaned, with their vertex-to-triangle lists built.
unsigned GxFeatureLinesExtract::gatherTriangles(const GxNode& node, const GxMatrix4f& toResult,
                                                GxMappedTriSet& tris) {
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!findShapes(&node, shapes, paths)) return GxErrorState::passOn();
    for (int i = 0; i < shapes.length(); ++i) {
        if (!shapes[i]->isOfType(GxTriStripSet::classTypeID())) continue;
        // The vertex count before import, so that only the vertices just imported are transformed
        // and earlier shapes stay as already placed.
        const int first = tris.vertexList().length();
        if (!tris.import(*static_cast<const GxTriStripSet*>(shapes[i])))
            return GxErrorState::passOn();
        GxMatrix4f shapeToNode;
        // The path's transforms from `node` down to the shape, followed by toResult, bring this
        // shape into the result frame.
        paths[i].accumulateTransforms(shapeToNode);
        const GxMatrix4f m = shapeToNode * toResult;
        // An identity matrix is skipped, sparing a pass over the vertices.
        if (!m.isIdentity() && !tris.transform(m, first)) return GxErrorState::passOn();
    }
    float epsilon = 0.0f;
    // The weld tolerance comes from the node's box in the result frame. Welding makes touching
    // triangles share vertex indices, which the neighbour lookup in findFeatureEdges relies on.
    // Welding can collapse thin triangles, so degenerate ones are invalidated and removed next,
    // and the vertex-to-triangle lists are built last, over the final triangles.
    if (!GxBox3f::calculateEpsilon(node.bBox(1).transform(toResult), epsilon) ||
        !tris.collocate(epsilon, kCollocateLeafSize) || !tris.invalidateDegenerateAtoms() ||
        !tris.removeInvalidAtoms() || !tris.buildVertPrims())
        return GxErrorState::passOn();
    return 1;
}

// Every edge between two triangles whose normals differ by more than the maximum angle,
// once per pair of triangles that qualifies.
unsigned GxFeatureLinesExtract::findFeatureEdges(const GxMappedTriSet& tris,
                                                 GxVec<FeatureEdge>& edges) {
    const GxVec<GxVec3f>& p = tris.vertexList();
    const GxVec<int>& idx = tris.indexList();
    const int numTriangles = idx.length() / 3;
    // The member buffers are sized per triangle; emitLines later reads the normals by triangle
    // index.
    if (!m_faceNormals.setLength(numTriangles) || !m_normalDefined.setLength(numTriangles))
        return GxErrorState::passOn();
    for (int t = 0; t < numTriangles; ++t) {
        const GxVec3f& p0 = p[idx[3 * t]];
        const GxVec3f& p1 = p[idx[3 * t + 1]];
        const GxVec3f& p2 = p[idx[3 * t + 2]];
        // The normal follows the triangle's winding. A zero-length cross product marks it
        // undefined, and such a triangle is skipped both as t and as a neighbour.
        GxVec3f n = (p0 - p2).cross(p1 - p2);
        m_normalDefined[t] = n.normalize() > 0.0f;
        m_faceNormals[t] = n;
    }

    // The cosine of the maximum angle: with maxAngle 30 the threshold is 0.866, and two unit
    // normals whose dot product falls below it meet at more than 30 degrees.
    const float threshold = static_cast<float>(std::cos(double(maxAngle()) * kPi / 180.0));
    GxVec<int> neighbours;
    // Keys of crowded edges, so that each such edge is judged once, from the first triangle that
    // reaches it.
    m_crowdedEdges.clear();
    for (int t = 0; t < numTriangles; ++t) {
        if (!m_normalDefined[t]) continue;
        const int i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
        // The three edges of t, as pairs of vertex indices.
        const int ends[3][2] = {{i2, i0}, {i0, i1}, {i1, i2}};
        for (const auto& e : ends) {
            const std::uint64_t key = gxEdgeKey(e[0], e[1]);
            if (!m_crowdedEdges.isEmpty() && m_crowdedEdges.contains(key)) continue;
            if (!tris.findNeighbors(t, e[0], e[1], neighbours)) return GxErrorState::passOn();
            // More than kCrowdedEdge triangles on one edge switches to the grouped judgement,
            // which records at most one line for that edge.
            if (neighbours.length() > kCrowdedEdge) {
                if (!m_crowdedEdges.insert(key) ||
                    !judgeCrowdedEdge(t, e[0], e[1], neighbours, threshold, edges))
                    return GxErrorState::passOn();
                continue;
            }
            for (const int n : neighbours) {
                // Each pair is tested from its lower triangle only.
                if (n < t || !m_normalDefined[n]) continue;
                // The end indices are stored in order, so the same edge met from different
                // triangles sorts together in emitLines.
                if (m_faceNormals[n].dot(m_faceNormals[t]) < threshold &&
                    !edges.append({std::min(e[0], e[1]), std::max(e[0], e[1]), t, n}))
                    return GxErrorState::passOn();
            }
        }
    }
    return 1;
}

// Every pair of the edge's triangles would be compared otherwise: thousands of triangles on
// one edge made that quadratic. Triangles with the same normal (to the bit) compare alike,
// so the pairs are taken between groups of equal normals; the first qualifying pair by
// triangle index is the pair of the two groups' first triangles, or a group's first two.
unsigned GxFeatureLinesExtract::judgeCrowdedEdge(int t, int a, int b, const GxVec<int>& others,
                                                 float threshold, GxVec<FeatureEdge>& edges) {
    m_crowd.clear();
    // Room for t and every neighbour is reserved up front, so the appends below cannot fail and
    // are left unchecked.
    if (!m_crowd.preallocate(others.length() + 1)) return GxErrorState::passOn();
    m_crowd.append(t);
    for (const int n : others)
        if (m_normalDefined[n]) m_crowd.append(n);
    // The raw bits of the three normal components, so two normals compare equal only when they are
    // bitwise identical.
    const auto bits = [&](int x) {
        std::array<std::uint32_t, 3> key;
        std::memcpy(key.data(), m_faceNormals[x].v, sizeof key);
        return key;
    };
    // Sorted by normal bits, with ties broken by triangle index, so each group of equal normals is
    // contiguous and starts with its lowest triangle. Example: a crowd of {4, 9, 2}, where 2 and 4
    // share a normal, sorts as either [2, 4, 9] or [9, 2, 4], depending on how the bits compare.
    std::sort(m_crowd.begin(), m_crowd.end(), [&](int x, int y) {
        const auto kx = bits(x), ky = bits(y);
        return kx != ky ? kx < ky : x < y;
    });
    // Each group's first two triangles, over m_crowd in place: group g's first at
    // m_crowd[starts[g]].
    GxVec<int> starts;
    // starts records the position in m_crowd where each group begins.
    for (int i = 0; i < m_crowd.length(); ++i)
        if ((i == 0 || bits(m_crowd[i]) != bits(m_crowd[i - 1])) && !starts.append(i))
            return GxErrorState::passOn();
    int first = -1, second = -1;
    // Keeps the lexicographically smallest (lower, higher) pair seen: considering (2,9) and then
    // (2,7) leaves (2,7).
    const auto consider = [&](int x, int y) {
        if (x > y) std::swap(x, y);
        if (first < 0 || x < first || (x == first && y < second)) first = x, second = y;
    };
    for (int g = 0; g < starts.length(); ++g) {
        const int end = g + 1 < starts.length() ? starts[g + 1] : m_crowd.length();
        const int tg = m_crowd[starts[g]];
        const GxVec3f& ng = m_faceNormals[tg];
        if (end - starts[g] > 1 && ng.dot(ng) < threshold) consider(tg, m_crowd[starts[g] + 1]);
        // Groups are compared only through their first, lowest triangles; every member of a group
        // has the same normal, so each would qualify alike.
        for (int h = g + 1; h < starts.length(); ++h) {
            const int th = m_crowd[starts[h]];
            if (m_faceNormals[th].dot(ng) < threshold) consider(tg, th);
        }
    }
    // When no pair qualifies, nothing is recorded for the edge.
    if (first >= 0 && !edges.append({std::min(a, b), std::max(a, b), first, second}))
        return GxErrorState::passOn();
    return 1;
}

// One two-point polyline per distinct edge, in the order of its vertex indices.
unsigned GxFeatureLinesExtract::emitLines(const GxMappedTriSet& tris, GxVec<FeatureEdge>& edges,
                                          GxVertexShape& set) const {
    // Sorting by both end indices brings entries for the same vertex pair together, so the check
    // below draws each pair once; which duplicate's triangles supply the normals depends on the
    // sort.
    std::sort(edges.begin(), edges.end(), [](const FeatureEdge& a, const FeatureEdge& b) {
        return a.lower != b.lower ? a.lower < b.lower : a.higher < b.higher;
    });
    const GxVec<GxVec3f>& p = tris.vertexList();
    for (int i = 0; i < edges.length(); ++i) {
        const FeatureEdge& e = edges[i];
        if (i > 0 && edges[i - 1].lower == e.lower && edges[i - 1].higher == e.higher) continue;
        const GxVec3f points[2] = {p[e.lower], p[e.higher]};
        // Each end carries the normal of one of the edge's two triangles.
        const GxVec3f normals[2] = {m_faceNormals[e.t0], m_faceNormals[e.t1]};
        if (!set.addPrimitive(GxStrideIter(points[0].v, 2), GxStrideIter(normals[0].v, 2),
                              GxStrideIter(), GxStrideIter()))
            return GxErrorState::passOn();
    }
    return 1;
}
