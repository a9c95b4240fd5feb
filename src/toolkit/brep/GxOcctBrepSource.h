#pragma once
// GxOcctBrepSource: a part's B-rep source over an OpenCASCADE shape, installed on the part
// nodes a reader makes (LmPartNode::setBrepSource). It converts the shape on each load
// (GxOcctBrepConverter), so that a part whose B-rep was unloaded frees the converted data;
// the shape itself (OpenCASCADE's, shared with the file's other instances of the part)
// stays.
//
// Metadata written on the part: "GX_PROP_MEASUREMENT_UNITS" (the unit's name, e.g.
// "Millimeters"), "Chordal" (the display mesh's chordal tolerance, negated) and "Angular"
// (its angular tolerance in degrees), as string properties.
// @sa GxBrepSource, LmPartNode, GxOcctBrepConverter
#include <string>

#include <TopoDS_Shape.hxx>

#include "toolkit/GxBrepSource.h"

class GxOcctBrepSource : public GxTypeDef<GxOcctBrepSource, GxBrepSource> {
public:
    static constexpr const char* kTypeName = "GxOcctBrepSource";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B21}";
    static constexpr bool kHasFactory = false;

    // `unitName` and `metresPerUnit` describe the shape's model unit; `chordal` (model units)
    // and `angularDegrees` are the tolerances the part's display shapes were made with.
    GxOcctBrepSource(const TopoDS_Shape& shape, std::string unitName, double metresPerUnit,
                     double chordal, double angularDegrees);
    GxOcctBrepSource(const GxOcctBrepSource& o) = default;

    const TopoDS_Shape& shape() const { return m_shape; }

    unsigned hasBrep() const override { return m_hasFaces ? 1 : 0; }
    double metresPerUnit() const override { return m_metresPerUnit; }
    unsigned loadMetaData(LmPartNode& part) override;
    unsigned loadBrep(GxBrep*& out) override;

private:
    TopoDS_Shape m_shape;
    std::string m_unitName;
    double m_metresPerUnit;
    double m_chordal;
    double m_angularDegrees;
    bool m_hasFaces;
};
