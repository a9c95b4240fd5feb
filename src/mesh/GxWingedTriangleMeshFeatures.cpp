// GxWingedTriangleMesh: feature and straight edges, corner normals, flat and smooth
// (Gouraud) normals. See the class header for the rules.
#include <algorithm>
#include <cmath>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriGeom.h"

namespace {

// Degrees-to-radians factor, used to turn the 40 degree merge angle into a cosine.
constexpr double kDegToRad = 0.017453292519943295;
// Smooth normals only average corner normals within this angle of the corner's own.
const float kGouraudMergeCos = static_cast<float>(std::cos(40.0 * kDegToRad));
// For attribute types other than normals, the two sides' values at an end must lie farther apart
// than this Euclidean distance to make a feature. For example, a gap of 2e-5 makes one and a gap
// of 1e-5 does not.
constexpr float kAttrFeatureDistance = 1e-5f;

}  // namespace

// ---------------------------------------------------------------------------------------
// Features

unsigned GxWingedTriangleMesh::edgeFeature(int e, int attrType, int& isFeature) {
    static const char* const kMethod = "EdgeFeature";
    // Reset first so that `isFeature` reads 0 after every failure return.
    isFeature = 0;
    if (!checkEdge(e, kMethod)) return GxErrorState::passOn();
    if (attrType < 0 || attrType >= kAttrTypes)
        return GxErrorState::fail("GxWtm", kMethod, "(attrType >= 0) && (attrType <= 2)", 1);
    const GxWTMEdge& edge = vEdge[e];
    // `index[side][j]` is side `side`'s attribute slot, where `j` picks the side's start (0) or
    // end (1) vertex, as the comment below spells out.
    const GxWTMAttrIndex(*index)[2] = edgeAttr(e, attrType).index;
    // These four tests require each side's pair to be either both -1 or both set. Broken pairs
    // report code 5, while bad arguments report code 1.
    if (!((index[0][0] == -1) || (index[0][1] != -1)))
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(pEdge->aLeftAttrIndex[attrType][0][0] == -1) || "
                                  "(pEdge->aLeftAttrIndex[attrType][0][1] != -1)",
                                  5);
    if (!((index[0][0] != -1) || (index[0][1] == -1)))
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(pEdge->aLeftAttrIndex[attrType][0][0] != -1) || "
                                  "(pEdge->aLeftAttrIndex[attrType][0][1] == -1)",
                                  5);
    if (!((index[1][0] == -1) || (index[1][1] != -1)))
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(pEdge->aLeftAttrIndex[attrType][1][0] == -1) || "
                                  "(pEdge->aLeftAttrIndex[attrType][1][1] != -1)",
                                  5);
    if (!((index[1][0] != -1) || (index[1][1] == -1)))
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(pEdge->aLeftAttrIndex[attrType][1][0] != -1) || "
                                  "(pEdge->aLeftAttrIndex[attrType][1][1] == -1)",
                                  5);
    // At least one side must carry attributes, even on a border edge.
    if (index[0][0] == -1 && index[0][1] == -1 && index[1][0] == -1 && index[1][1] == -1)
        return GxErrorState::fail("GxWtm", kMethod,
                                  "(pEdge->aLeftAttrIndex[attrType][0][0] != -1) || "
                                  "(pEdge->aLeftAttrIndex[attrType][0][1] != -1) || "
                                  "(pEdge->aLeftAttrIndex[attrType][1][0] != -1) || "
                                  "(pEdge->aLeftAttrIndex[attrType][1][1] != -1)",
                                  5);
    // A marked edge or a border is a feature without reading any values. A border therefore needs
    // attributes on only one side.
    if (edge.featureMark || edge.aLeftTriangleIndex[0] == -1 || edge.aLeftTriangleIndex[1] == -1) {
        isFeature = 1;
        return 1;
    }
    if (index[0][0] == -1 || index[1][0] == -1)
        return GxErrorState::fail("GxWtm", kMethod, "both sides carry attributes", 5);

    // A_s(v): the value side s uses at end vertex v. At end 0 side 0 uses j = 0 and side
    // 1 uses j = 1; at end 1 the other way round.
    const GxWTMPoint::AttrList& at0 = pointAttrs(edge.aVertexIndex[0], attrType);
    const GxWTMPoint::AttrList& at1 = pointAttrs(edge.aVertexIndex[1], attrType);
    // Each index is checked against the list of the point it belongs to before the values are
    // read.
    if (index[0][0] >= at0.length() || index[1][1] >= at0.length() || index[0][1] >= at1.length() ||
        index[1][0] >= at1.length())
        return GxErrorState::fail("GxWtm", kMethod, "attrIndex < pvAttr->length()", 5);
    // The names read a<side><end>: `a00` and `a10` are the two sides' values at end 0, and `a01`
    // and `a11` are the two sides' values at end 1.
    const GxVec3f& a00 = at0[index[0][0]];
    const GxVec3f& a10 = at0[index[1][1]];
    const GxVec3f& a01 = at1[index[0][1]];
    const GxVec3f& a11 = at1[index[1][0]];
    // Normals are compared by angle: a pair whose dot product falls below `m_creaseAngleCos` makes
    // a crease. Other types are compared by distance.
    if (attrType == GxWTMPoint::ATTR_NORMAL) {
        // A zero or non-finite normal says nothing about the surface: it makes no crease.
        auto usable = [](const GxVec3f& n) {
            const float len2 = n.length2();
            return len2 > 0.0f && std::isfinite(len2);
        };
        auto crease = [&](const GxVec3f& a, const GxVec3f& b) {
            return usable(a) && usable(b) && a.dot(b) < m_creaseAngleCos;
        };
        // A crease at either end is enough to make the edge a feature.
        isFeature = (crease(a00, a10) || crease(a01, a11)) ? 1 : 0;
    } else {
        isFeature = ((a00 - a10).length() > kAttrFeatureDistance ||
                     (a01 - a11).length() > kAttrFeatureDistance)
                        ? 1
                        : 0;
    }
    return 1;
}

// Checks every bound type in turn, with the edge a feature if any type makes it one.
unsigned GxWingedTriangleMesh::edgeFeature(int e, int& isFeature) {
    isFeature = 0;
    if (!checkEdge(e, "EdgeFeature")) return GxErrorState::passOn();
    // With no bound type, only the mark and border rule decide.
    if (!anyBound()) {
        const GxWTMEdge& edge = vEdge[e];
        isFeature = (edge.featureMark || edge.aLeftTriangleIndex[0] == -1 ||
                     edge.aLeftTriangleIndex[1] == -1)
                        ? 1
                        : 0;
        return 1;
    }
    // Each call resets `isFeature`, so the loop stops at the first type reporting 1 and otherwise
    // ends at 0. A failure in any type is passed on.
    for (int a = 0; a < kAttrTypes; ++a) {
        if (!isBound(a)) continue;
        if (!edgeFeature(e, a, isFeature)) return GxErrorState::passOn();
        if (isFeature) return 1;
    }
    return 1;
}

// `feature` chooses between the feature test and the border test, so one straightness routine
// serves both kinds of chain.
unsigned GxWingedTriangleMesh::edgeIsBorderOrFeature(int e, bool feature, int& result) {
    if (feature) return edgeFeature(e, result) ? 1 : GxErrorState::passOn();
    return edgeBorder(e, result) ? 1 : GxErrorState::passOn();
}

// Succeeds with `straight` 1 only when `e` is itself border or feature and, at each end, exactly
// one other such edge continues it with a direction cosine below `m_maxStraightAngleCos`. `along`
// and `next` both point away from `v`, so for collinear A–V–B the dot product is -1 and that end
// passes.
unsigned GxWingedTriangleMesh::edgeStraightImpl(int e, int& straight, bool feature,
                                                const char* method) {
    straight = 0;
    if (!checkEdge(e, method)) return GxErrorState::passOn();
    const GxWTMEdge& edge = vEdge[e];
    // A dead edge succeeds with `straight` left at 0.
    if (!edge.isLive()) return 1;
    int self = 0;
    if (!edgeIsBorderOrFeature(e, feature, self)) return GxErrorState::passOn();
    if (!self) return 1;
    for (int end = 0; end < 2; ++end) {
        const int v = edge.aVertexIndex[end];
        int other = -1, count = 0;
        for (int id : vVertex[v].edgeList) {
            if (id == e) continue;
            int is = 0;
            if (!edgeIsBorderOrFeature(id, feature, is)) return GxErrorState::passOn();
            if (is) {
                other = id;
                ++count;
            }
        }
        // Zero continuing edges (the chain ends) or two or more (a branch) make the edge not
        // straight.
        if (count != 1) return 1;
        const GxVec3f& p = vPoint[v].position;
        const GxVec3f along = (vPoint[edge.otherVertex(v)].position - p).normalized();
        const GxVec3f next = (vPoint[vEdge[other].otherVertex(v)].position - p).normalized();
        // Written as a negation so that a NaN dot product, if one arises, also means not straight.
        if (!(along.dot(next) < m_maxStraightAngleCos)) return 1;
    }
    straight = 1;
    return 1;
}

unsigned GxWingedTriangleMesh::edgeStraight(int e, int& straight, int edgeTestFctId) {
    straight = 0;
    // Id 0 selects the border test and id 1 the feature test.
    if (edgeTestFctId != 0 && edgeTestFctId != 1)
        return GxErrorState::fail("GxWtm", "EdgeStraight",
                                  "(edgeTestFctId == 0) || (edgeTestFctId == 1)", 1);
    return edgeStraightImpl(e, straight, edgeTestFctId == 1, "EdgeStraight");
}

unsigned GxWingedTriangleMesh::edgeStraightBorder(int e, int& straight) {
    return edgeStraightImpl(e, straight, false, "EdgeStraight");
}

unsigned GxWingedTriangleMesh::edgeStraightFeature(int e, int& straight) {
    return edgeStraightImpl(e, straight, true, "EdgeStraight");
}

// For each end, collects the other edges at that end which are features, in the order of that
// vertex's edge list. Both lists are cleared before any later check, so a failure leaves them
// empty or partly filled.
unsigned GxWingedTriangleMesh::edgeConnectedFeatureEdges(int e, GxIVec<int> avEdgeIndex[2]) {
    static const char* const kMethod = "EdgeConnectedFeatureEdges";
    if (avEdgeIndex == nullptr)
        return GxErrorState::fail("GxWtm", kMethod, "avEdgeIndex != NULL", 1);
    avEdgeIndex[0].clear();
    avEdgeIndex[1].clear();
    if (!checkEdge(e, kMethod)) return GxErrorState::passOn();
    const GxWTMEdge& edge = vEdge[e];
    if (!edge.isLive()) return 1;
    for (int end = 0; end < 2; ++end) {
        for (int id : vVertex[edge.aVertexIndex[end]].edgeList) {
            if (id == e) continue;
            int feature = 0;
            if (!edgeFeature(id, feature)) return GxErrorState::passOn();
            if (feature && !avEdgeIndex[end].append(id)) return GxErrorState::passOn();
        }
    }
    return 1;
}

// Builds the normal at `v` of the corner between the two edges as `d0 × d1`. When the corner is
// flat within `m_epsilon`, `n` gets the placeholder (1,0,0) and `valid` 0, so averaging skips it.
unsigned GxWingedTriangleMesh::edgeVNormal(const int aEdge[2], int v, GxVec3f& n, unsigned& valid) {
    const GxVec3f& p = vPoint[v].position;
    const GxVec3f d0 = vPoint[vEdge[aEdge[0]].otherVertex(v)].position - p;
    const GxVec3f d1 = vPoint[vEdge[aEdge[1]].otherVertex(v)].position - p;
    n = d0.cross(d1);
    if (GxTriGeom::flatWithin(n, d0, d1, m_epsilon)) {
        n.set(1.0f, 0.0f, 0.0f);
        valid = 0;
    } else {
        n.normalize();
        valid = 1;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Normals

unsigned GxWingedTriangleMesh::triangleFlatNormal(int t, GxVec3f& n) {
    // Normal from the counter-clockwise corners as `ab × ac`. A degenerate triangle gets (1,0,0)
    // instead of a normalized zero vector.
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    const GxVec3f& a = vPoint[vcc[0]].position;
    const GxVec3f ab = vPoint[vcc[1]].position - a, ac = vPoint[vcc[2]].position - a;
    n = ab.cross(ac);
    if (GxTriGeom::flatWithin(n, ab, ac, m_epsilon))
        n.set(1.0f, 0.0f, 0.0f);
    else
        n.normalize();
    return 1;
}

// A non-empty precomputed table, indexed by edge, is used as is. Otherwise the feature flag is
// computed afresh.
unsigned GxWingedTriangleMesh::isFeature(int e, const GxIVec<int>& vEdgeFeature, int& feature) {
    if (vEdgeFeature.length() > 0) {
        feature = vEdgeFeature[e];
        return 1;
    }
    return edgeFeature(e, feature) ? 1 : GxErrorState::passOn();
}

// Fills `m_fanNormal` and `m_fanNormalValid` parallel to `m_fanOrdered`, one corner normal per
// wedge. These arrays are shared members, so each call replaces the previous vertex's fan.
unsigned GxWingedTriangleMesh::gatherNormalFan(int v, const char* method) {
    if (!gatherFan(v, method)) return GxErrorState::passOn();
    const int n = m_fanOrdered.length();
    if (!m_fanNormal.setLength(n) || !m_fanNormalValid.setLength(n)) return GxErrorState::passOn();
    for (int i = 0; i < n; ++i) {
        const int edges[2] = {m_fanOrdered[i].next, m_fanOrdered[i].prev};
        unsigned valid = 0;
        edgeVNormal(edges, v, m_fanNormal[i], valid);
        m_fanNormalValid[i] = static_cast<int>(valid);
    }
    return 1;
}

// Walks from wedge `i` across the fan in one direction. It adds valid neighbour normals lying
// within the merge angle of wedge `i`'s own normal, or every valid one when `i`'s normal is
// invalid. It stops at a feature edge, at the end of an open fan, back at `i`, or on reaching
// `i`'s opposite edge (`closed`).
unsigned GxWingedTriangleMesh::gouraudWalk(int v, int i, bool forward,
                                           const GxIVec<int>& vEdgeFeature, GxVec3f& sum,
                                           int& count, bool& closed) {
    closed = false;
    const FanWedge& from = m_fanOrdered[i];
    const int stopEdge = forward ? from.prev : from.next;
    int current = i;
    int crossing = forward ? from.next : from.prev;
    // Each step crosses a different edge of v, so the degree bounds a sound walk.
    for (int steps = vVertex[v].edgeList.length(); steps > 0; --steps) {
        int feature = 0;
        if (!isFeature(crossing, vEdgeFeature, feature)) return GxErrorState::passOn();
        if (feature) return 1;
        const int next = forward ? fanNext(m_fanOrdered, current) : fanPrev(m_fanOrdered, current);
        if (next == -1 || next == i) return 1;
        // Each neighbour is compared with wedge `i`'s own normal rather than the previous
        // neighbour's, so a slow bend cannot pull in far-off wedges.
        if (m_fanNormalValid[next] &&
            (!m_fanNormalValid[i] || m_fanNormal[next].dot(m_fanNormal[i]) > kGouraudMergeCos)) {
            sum += m_fanNormal[next];
            ++count;
        }
        const int nextEdge = forward ? m_fanOrdered[next].next : m_fanOrdered[next].prev;
        // Reaching the edge on `i`'s other side means the walk wrapped the whole fan without
        // meeting a feature. Every wedge is then counted, and the caller skips the backward walk.
        if (nextEdge == stopEdge) {
            closed = true;
            return 1;
        }
        current = next;
        crossing = nextEdge;
    }
    return 1;
}

unsigned GxWingedTriangleMesh::fanGouraudNormal(int v, int i, const GxIVec<int>& vEdgeFeature,
                                                GxVec3f& n) {
    // The sum starts with wedge `i`'s own normal when it is valid. The backward walk runs only
    // when the forward walk did not close the fan.
    const bool valid = m_fanNormalValid[i] != 0;
    GxVec3f sum = valid ? m_fanNormal[i] : GxVec3f();
    int count = valid ? 1 : 0;
    bool closed = false;
    if (!gouraudWalk(v, i, true, vEdgeFeature, sum, count, closed)) return GxErrorState::passOn();
    if (!closed && !gouraudWalk(v, i, false, vEdgeFeature, sum, count, closed))
        return GxErrorState::passOn();
    n = count > 0 ? sum * (1.0f / static_cast<float>(count)) : GxVec3f();
    // When nothing was counted, or the mean nearly cancels (length below `m_epsilon`), the flat
    // normal of the wedge's triangle is used instead.
    if (count == 0 || n.length2() < m_epsilon * m_epsilon) {
        if (!triangleFlatNormal(m_fanOrdered[i].t, n)) return GxErrorState::passOn();
    } else {
        n.normalize();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::triangleGouraudNormalsCC(int t, const GxIVec<int>& vEdgeFeature,
                                                        GxVec3f avGouraudNormalCC[3]) {
    static const char* const kMethod = "TriangleGouraudNormalsCC";
    // `vEdgeFeature` must be empty, meaning features are computed on demand, or hold one flag per
    // edge.
    if (!((vEdgeFeature.length() == vEdge.length()) || (vEdgeFeature.length() == 0)))
        return GxErrorState::fail(
            "GxWtm", kMethod,
            "(vEdgeFeature.length() == vEdge.length()) || (vEdgeFeature.length() == 0 )", 1);
    if (avGouraudNormalCC == nullptr)
        return GxErrorState::fail("GxWtm", kMethod, "avGouraudNormalCC != NULL", 5);
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    for (int c = 0; c < 3; ++c) {
        // Each corner gathers its own vertex fan, which overwrites the shared fan arrays, and then
        // searches it linearly for the wedge of `t`.
        if (!gatherNormalFan(vcc[c], kMethod)) return GxErrorState::passOn();
        int i = 0;
        while (i < m_fanOrdered.length() && m_fanOrdered[i].t != t) ++i;
        if (i == m_fanOrdered.length()) return GxErrorState::fail("GxWtm", kMethod, "found", 5);
        if (!fanGouraudNormal(vcc[c], i, vEdgeFeature, avGouraudNormalCC[c]))
            return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::clearNormals() {
    // Refuses before changing anything if any edge is half deleted.
    for (const GxWTMEdge& edge : vEdge)
        if ((edge.aVertexIndex[0] != -1) != (edge.aVertexIndex[1] != -1))
            return GxErrorState::fail(
                "GxWtm", "ClearNormals",
                "(pEdge->aVertexIndex[0] != -1) == (pEdge->aVertexIndex[1] != -1)", 5);
    const int normal = GxWTMPoint::ATTR_NORMAL;
    if (!m_attrStored[normal]) return 1;  // no normal anywhere
    // Empties every point's normal list and resets the normal pairs of live edges. Dead edges keep
    // theirs.
    for (GxWTMPoint::AttrList& list : vPointAttr[normal]) list.clear();
    for (int e = 0; e < vEdge.length(); ++e)
        if (vEdge[e].isLive()) mutableEdgeAttr(e, normal) = GxWTMEdgeAttr();
    return 1;
}

unsigned GxWingedTriangleMesh::setFlatNormals() {
    // Clearing first gives each live triangle one fresh flat normal, shared by its three corners.
    if (!clearNormals()) return GxErrorState::passOn();
    for (int t = 0; t < vTriangle.length(); ++t) {
        if (!vTriangle[t].isLive()) continue;
        GxVec3f n[3];
        if (!triangleFlatNormal(t, n[0])) return GxErrorState::passOn();
        n[1] = n[2] = n[0];
        if (!triangleSetAttr(t, GxWTMPoint::ATTR_NORMAL, n)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxWingedTriangleMesh::setGouraudNormals() {
    GxIVec<int> vEdgeFeature;
    // Feature flags are taken before `clearNormals` because `edgeFeature` reads the current normal
    // attributes, which clearing removes. Dead edges count as features so that walks stop at them.
    if (!vEdgeFeature.setLength(vEdge.length())) return GxErrorState::passOn();
    for (int e = 0; e < vEdge.length(); ++e) {
        if (!vEdge[e].isLive()) {
            vEdgeFeature[e] = 1;
            continue;
        }
        if (!edgeFeature(e, vEdgeFeature[e])) return GxErrorState::passOn();
    }
    if (!clearNormals()) return GxErrorState::passOn();
    // Vertex by vertex: each corner gets what triangleGouraudNormalsCC gives it, on the fan
    // of its vertex gathered once.
    for (int v = 0; v < vVertex.length(); ++v)
        if (!vertexGouraudNormals(v, vEdgeFeature)) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::vertexGouraudNormals(int v, const GxIVec<int>& vEdgeFeature) {
    if (!gatherNormalFan(v, "TriangleGouraudNormalsCC")) return GxErrorState::passOn();
    // In the order of v's edge list, so that the point's normals are added as they always were.
    for (int w = 0; w < m_fanTable.length(); ++w) {
        const FanWedge& wedge = m_fanTable[w];
        GxVec3f n;
        if (!fanGouraudNormal(v, m_fanRank[w], vEdgeFeature, n)) return GxErrorState::passOn();
        int index = -1;
        // Every wedge appends its own smooth normal to point `v`'s list. The returned index is
        // then written into both edges that bound the wedge, on the side facing `wedge.t`, at
        // `v`'s end of that side.
        if (!pointAddAttr(v, GxWTMPoint::ATTR_NORMAL, &n, index)) return GxErrorState::passOn();
        for (int id : {wedge.next, wedge.prev}) {
            GxWTMEdge& edge = vEdge[id];
            const int side = edge.aLeftTriangleIndex[0] == wedge.t ? 0 : 1;
            mutableEdgeAttr(id, GxWTMPoint::ATTR_NORMAL)[side][edge.attrEnd(side, v)] =
                static_cast<GxWTMAttrIndex>(index);
        }
    }
    return 1;
}
