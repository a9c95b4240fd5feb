#pragma once
// GxFeatureVertsExtract: the point counterpart of GxFeatureLinesExtract. apply() returns
// a single GxPointSet (point size 1.0, positions only) holding points taken from the
// B-rep edges of the parts under the input; no name or parameter properties are stamped.
//
// A part with a B-rep (useBrep is on by default) gives, for every coedge of every loop of
// every face, the start point of the coedge's edge (its space curve at parameter 0): an
// edge between two faces gives its point twice, and no duplicates are removed, so a face
// bounded by one loop of four edges gives its four corners. With useRQBrep, a part that
// has only the second kernel's view gives one point per edge shape of that view: the
// first point of its last segment, brought back from metres into the part's units.
//
// Meshes give nothing: a model without B-reps yields an empty point set and false, and so
// does every model when useBrep is off. Points keep the placement of their parts (see
// GxFeatureExtractor).
//
// @sa GxFeatureExtractor, GxFeatureLinesExtract, GxBrep
#include "feature/GxFeatureExtractor.h"
#include "toolkit/GxPointSet.h"

class GxFeatureVertsExtract : public GxTypeDef<GxFeatureVertsExtract, GxFeatureExtractor> {
public:
    static constexpr const char* kTypeName = "GxFeatureVertsExtract";
    static constexpr const char* kTypeGUID = "{022D7948-AEBB-45B1-A1F6-498C02A843AB}";
    static constexpr bool kHasFactory = true;

    // maxAngle 18 degrees, useBrep on, useRQBrep off.
    GxFeatureVertsExtract() : GxTypeDef(18.0f, 1u, 0u) {}
    GxFeatureVertsExtract(const GxFeatureVertsExtract& o) : GxTypeDef(o) {}
    GxFeatureVertsExtract& operator=(const GxFeatureVertsExtract& o) {
        GxFeatureExtractor::operator=(o);
        return *this;
    }

    // Sets `out` to a new GxPointSet (one reference for the caller) holding the points of
    // `in` and returns whether any part under `in` gave points. When a step fails (memory,
    // an empty edge shape) `out` stays null and the error is in GxErrorState.
    unsigned apply(const GxNode& in, GxNode*& out) override;

protected:
    const char* _className() const override { return kTypeName; }
    unsigned extractFromGxBrep(LmPartNode& part, const GxMatrix4f& toResult,
                               GxVertexShape& set) override;
    unsigned extractFromRQBrep(LmPartNode& part, const GxMatrix4f& toResult,
                               GxVertexShape& set) override;
    // Meshes give no points: false, nothing added.
    unsigned extractFromAngle(const GxNode& node, const GxMatrix4f& toResult,
                              GxVertexShape& set) override;
    // One point per edge shape of the second kernel (in metres), in the part's units; an
    // edge shape without segments fails ("numEdges > 0").
    unsigned scaleTriStripSet(const GxAutoPtrVec<GxPolylineSet>& edgeSets, GxVertexShape& set,
                              double metresPerUnit, const GxMatrix4f& toResult);

private:
    unsigned appendPoint(const GxVec3f& p, GxVertexShape& set);
};
