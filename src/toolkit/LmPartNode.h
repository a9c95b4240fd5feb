#pragma once
// LmPartNode: a part of an assembly. Its children are the part's display shapes (its
// tessellation); its properties carry the part's metadata (tessellation tolerances,
// units and the like); it may carry a wireframe representation of its edges.
//
// B-rep. A part may have a boundary representation, from a source a reader installed
// (setBrepSource) or given directly (setBrep, setRQBrep, setWFRep). The ensure... calls load
// what the source can give and is not loaded yet; they fail only when the source fails (a
// part without a B-rep is not an error: haveBrep() then says 0). unloadBrep drops what a
// source can give again (the B-rep, its second view and the wireframe representation); what
// was given directly stays. haveBrep / haveRQBrep answer without loading: loaded, or
// loadable from the source.
//
// Metadata properties a source writes (string properties): "GX_PROP_MEASUREMENT_UNITS"
// (e.g. "Millimeters"), "Chordal" (the chordal tolerance of the display shapes, written
// negated, in model units) and "Angular" (their angular tolerance in degrees).
//
// Copies share the source and the loaded representations (all reference counted).
// @sa GxBrep, GxRQBrep, GxBrepSource
#include "toolkit/GxGroup.h"

class GxBrep;
class GxBrepSource;
class GxRQBrep;

class LmPartNode : public GxTypeDef<LmPartNode, GxGroup> {
public:
    static constexpr const char* kTypeName = "LmPartNode";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A36}";
    static constexpr bool kHasFactory = true;

    LmPartNode();
    LmPartNode(const LmPartNode& o);
    ~LmPartNode() override;

    GxNode* wireframe() const { return m_wireframe.get(); }
    void setWireframe(GxNode* wireframe) { m_wireframe.reset(wireframe); }

    GxBrepSource* brepSource() const { return m_source.get(); }
    void setBrepSource(GxBrepSource* source);

    unsigned ensureMetaData();
    unsigned ensureBrep();
    unsigned ensureRQBrep();
    unsigned ensureWFRep();
    unsigned unloadBrep();
    unsigned haveBrep() const;
    unsigned haveRQBrep() const;

    // The loaded representations (null when not loaded). No new reference.
    GxBrep* brep() const { return m_brep.get(); }
    GxRQBrep* rqBrep() const { return m_rqBrep.get(); }
    GxBrep* wfRep() const { return m_wfRep.get(); }
    // Gives a representation directly; it stays until replaced (unloadBrep keeps it).
    void setBrep(GxBrep* brep);
    void setRQBrep(GxRQBrep* rqBrep);
    void setWFRep(GxBrep* wfRep);

private:
    GxAutoPtr<GxNode> m_wireframe;
    GxAutoPtr<GxBrepSource> m_source;
    GxAutoPtr<GxBrep> m_brep;
    GxAutoPtr<GxRQBrep> m_rqBrep;
    GxAutoPtr<GxBrep> m_wfRep;
    bool m_metaDataLoaded = false;
    bool m_brepGiven = false, m_rqBrepGiven = false, m_wfRepGiven = false;
};
