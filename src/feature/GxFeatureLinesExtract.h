#pragma once
// GxFeatureLinesExtract: turns a model into a wireframe of its feature edges, one
// two-point polyline per edge where the surface bends more sharply than maxAngle
// (default 18 degrees). The result of apply() is a single GxPolylineSet (line width 1.0)
// whose points carry normals: on a mesh edge, the normals of the two faces that meet
// there. No name or parameter properties are stamped on it.
//
// Meshes (extractFromAngle): the triangles of every triangle-strip set under the node
// (level-of-detail nodes contribute their finest level) are gathered in one mapped
// triangle set, welded with the epsilon of the node's box, cleared of degenerate
// triangles, and every edge shared by two triangles whose unit normals have a dot product
// below cos(maxAngle) becomes one polyline. Border edges never do; a non-manifold edge is
// a feature when any pair of its triangles qualifies. An edge shared by more than
// kCrowdedEdge triangles is judged once as a whole: its line carries the normals of its
// first qualifying pair (by triangle index). A triangle without a defined normal
// (its corners on one line) takes part in no feature edge. Lines are ordered by their
// lower, then higher vertex index.
//
// Parts (useBrep on; see GxFeatureExtractor for the walk): a part with a B-rep gives its
// true edges instead, whatever their angle: every loop of every face is tessellated
// (tolerances from the part's metadata, else 20 degrees and 0.5 % of the B-rep's box
// diagonal), one polyline per coedge carrying its face's surface normals, so an edge
// between two faces comes twice, once with each face's normals. The B-rep is unloaded
// afterwards. With useRQBrep, a part that has only the second kernel's view gives that
// view's edge segments, brought back from metres into the part's units. A part without a
// B-rep, with a unit that has no factor, or whose edges cannot be tessellated, is drawn
// from its meshes.
//
// @warning Each triangle-strip set (and each range-LOD's finest level) is searched on its
// own: where two separate shapes meet, no line is found.
// @sa GxFeatureExtractor, GxFeatureVertsExtract, GxMappedTriSet
#include <cstdint>

#include "feature/GxFeatureExtractor.h"
#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxPolylineSet.h"

class GxFeatureLinesExtract : public GxTypeDef<GxFeatureLinesExtract, GxFeatureExtractor> {
public:
    static constexpr const char* kTypeName = "GxFeatureLinesExtract";
    // Other triangles on an edge beyond which it is judged as a whole.
    static constexpr int kCrowdedEdge = 16;
    static constexpr const char* kTypeGUID = "{022D7948-AEBB-45B1-A1F6-498C02A843AA}";
    static constexpr bool kHasFactory = true;

    // maxAngle 18 degrees, useBrep off, useRQBrep off.
    GxFeatureLinesExtract() : GxTypeDef(18.0f, 0u, 0u) {}
    GxFeatureLinesExtract(const GxFeatureLinesExtract& o) : GxTypeDef(o) {}
    GxFeatureLinesExtract& operator=(const GxFeatureLinesExtract& o) {
        GxFeatureExtractor::operator=(o);
        return *this;
    }

    // Sets `out` to a new GxPolylineSet (one reference for the caller) holding the
    // feature lines of `in` and returns whether any node under `in` was drawn; a model
    // without shapes or parts yields the empty set and false. When a step fails (memory,
    // a broken B-rep) `out` stays null and the error is in GxErrorState.
    unsigned apply(const GxNode& in, GxNode*& out) override;

protected:
    const char* _className() const override { return kTypeName; }
    unsigned extractFromGxBrep(LmPartNode& part, const GxMatrix4f& toResult,
                               GxVertexShape& set) override;
    unsigned extractFromRQBrep(LmPartNode& part, const GxMatrix4f& toResult,
                               GxVertexShape& set) override;
    unsigned extractFromAngle(const GxNode& node, const GxMatrix4f& toResult,
                              GxVertexShape& set) override;
    // Appends the segments of the second kernel's edge shapes (in metres) in the part's
    // units; an edge shape without segments fails ("numEdges > 0").
    unsigned scaleTriStripSet(const GxAutoPtrVec<GxPolylineSet>& edgeSets, GxVertexShape& set,
                              double metresPerUnit, const GxMatrix4f& toResult);

private:
    // One feature edge: its vertices (lower index first) and the two triangles that meet
    // there.
    struct FeatureEdge {
        int lower, higher, t0, t1;
    };

    unsigned gatherTriangles(const GxNode& node, const GxMatrix4f& toResult, GxMappedTriSet& tris);
    unsigned findFeatureEdges(const GxMappedTriSet& tris, GxVec<FeatureEdge>& edges);
    // Judges the edge (a, b) of triangle t, the first of its triangles with a normal, and its
    // other triangles `others` at once: appends at most one feature edge.
    unsigned judgeCrowdedEdge(int t, int a, int b, const GxVec<int>& others, float threshold,
                              GxVec<FeatureEdge>& edges);
    unsigned emitLines(const GxMappedTriSet& tris, GxVec<FeatureEdge>& edges,
                       GxVertexShape& set) const;

    // Working state of one extractFromAngle call, kept to reuse its storage.
    GxVec<GxVec3f> m_faceNormals;
    GxVec<char> m_normalDefined;
    // The crowded edges judged so far (lower vertex << 32 | higher vertex), and the triangles
    // of the one being judged.
    GxOrderedVec<std::uint64_t> m_crowdedEdges;
    GxVec<int> m_crowd;
};
