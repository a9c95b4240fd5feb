#pragma once
// GxBrepSource: where a part node gets its B-rep from. A reader that makes part nodes from a
// modelling kernel's model installs one source per part (LmPartNode::setBrepSource); the part
// then loads its metadata, B-rep, second view and wireframe representation on demand
// (LmPartNode::ensure...) and may drop them again (unloadBrep) to save memory.
//
// A source must be able to answer hasBrep() cheaply, without loading. loadBrep hands out a
// new or shared GxBrep with one reference for the caller (null and success when the part has
// none); a failure (a model the kernel cannot convert) is reported through the error state.
// The default second view is the B-rep itself scaled by metresPerUnit(); the default
// wireframe representation is the B-rep (its edges).
//
// The toolkit's sources live in gxbrep (GxOcctBrepSource).
// @sa LmPartNode, GxBrep, GxRQBrep
#include "toolkit/GxBase.h"
#include "toolkit/GxTypeDef.h"

class GxBrep;
class GxRQBrep;
class LmPartNode;

class GxBrepSource : public GxTypeDef<GxBrepSource, GxBase> {
public:
    static constexpr const char* kTypeName = "GxBrepSource";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B14}";
    static constexpr bool kHasFactory = false;

    virtual unsigned hasBrep() const = 0;
    virtual unsigned hasRQBrep() const { return hasBrep(); }
    // Metres per model unit of the part's geometry.
    virtual double metresPerUnit() const = 0;

    // Writes the part's metadata properties onto `part` (units, tessellation tolerances).
    virtual unsigned loadMetaData(LmPartNode& part) = 0;
    virtual unsigned loadBrep(GxBrep*& out) = 0;
    virtual unsigned loadRQBrep(GxRQBrep*& out);
    virtual unsigned loadWFRep(GxBrep*& out) { return loadBrep(out); }

protected:
    GxBrepSource() = default;
    GxBrepSource(const GxBrepSource&) = default;
};
