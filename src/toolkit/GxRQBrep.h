#pragma once
// GxRQBrep: the second view of a part's B-rep, in metres, with its own tessellation
// settings (RqBrepTessParams). It shares the part's GxBrep (the same topology and NURBS)
// and scales by the part's metres per model unit; what it hands out is in metres.
//
// getGxEdgeShape gives the part's edges as line geometry: one GxPolylineSet per
// non-degenerate edge, in the order of the B-rep's edge list, each holding the edge's
// tessellation as two-point segments (one primitive per segment, in the curve's direction)
// with per-vertex normals: the surface normal of the edge's first face at that point (a zero
// vector where the edge has no face).
//
// initializeTessParam(params, preset) fills the settings: preset 0 gives the view's defaults
// (chordal relative to the part's size, angular 20 degrees, no segment limits); other
// presets fail (code 1) and leave the record as it was.
// @sa GxBrep, RqBrepTessParams, GxBrepTessellator, LmPartNode
#include "toolkit/GxAutoPtrVec.h"
#include "toolkit/GxBrep.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/RqBrepTessParams.h"

class GxRQBrep : public GxTypeDef<GxRQBrep, GxBase> {
public:
    static constexpr const char* kTypeName = "GxRQBrep";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B13}";
    static constexpr bool kHasFactory = true;

    GxRQBrep() = default;
    // A view of `brep` (a reference is kept) whose model unit is `metresPerUnit` metres.
    GxRQBrep(GxBrep* brep, double metresPerUnit) : m_brep(brep), m_scale(metresPerUnit) {}
    GxRQBrep(const GxRQBrep& o) = default;

    GxBrep* brep() const { return m_brep.get(); }
    double metresPerUnit() const { return m_scale; }

    static unsigned initializeTessParam(RqBrepTessParams& params, int preset);

    // Appends the edge shapes (each with one reference held by `out`) in metres. Fails
    // (code 5) without a B-rep or a positive unit, and passes on tessellation failures; `out`
    // keeps what it had then.
    unsigned getGxEdgeShape(const RqBrepTessParams& params, GxAutoPtrVec<GxPolylineSet>& out) const;
    // The B-rep's box in metres.
    unsigned getBBox(GxBox3f& box) const;

private:
    GxAutoPtr<GxBrep> m_brep;
    double m_scale = 1.0;
};
