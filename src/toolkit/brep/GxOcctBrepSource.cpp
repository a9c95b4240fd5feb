/*
 * Serves a part's metadata and B-rep from an OpenCASCADE shape. The constructor stores the unit
 * and tolerances and checks once whether the shape has faces. loadMetaData writes the unit and
 * tolerances as string properties, and loadBrep converts the shape anew on each call.
 */
#include "toolkit/brep/GxOcctBrepSource.h"

#include <cstdio>

#include <TopExp_Explorer.hxx>

#include "toolkit/GxBrep.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/LmPartNode.h"
#include "toolkit/brep/GxOcctBrepConverter.h"

namespace {
const char* const kClass = "GxOcctBrepSource";

unsigned addText(LmPartNode& part, const char* key, const std::string& text) {
    GxStringPropAtom* atom = new GxStringPropAtom(text);
    if (!atom)
        return GxErrorState::fail(kClass, "loadMetaData", "Allocation failed: new GxStringPropAtom",
                                  20);
    return part.addProp(key, atom) ? 1 : GxErrorState::passOn();
}

// Uses nine significant digits, so 0.05 prints as "0.05" and 1234567890 prints as
// "1.23456789e+09".
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}
}  // namespace

GxOcctBrepSource::GxOcctBrepSource(const TopoDS_Shape& shape, std::string unitName,
                                   double metresPerUnit, double chordal, double angularDegrees)
    : m_shape(shape),
      m_unitName(std::move(unitName)),
      m_metresPerUnit(metresPerUnit),
      m_chordal(chordal),
      m_angularDegrees(angularDegrees),
      m_hasFaces(!shape.IsNull() && TopExp_Explorer(shape, TopAbs_FACE).More()) {}

unsigned GxOcctBrepSource::loadMetaData(LmPartNode& part) {
    // Stops at the first property that fails; properties added before it stay on the part.
    if (!addText(part, "GX_PROP_MEASUREMENT_UNITS", m_unitName) ||
        !addText(part, "Chordal", number(-m_chordal)) ||
        !addText(part, "Angular", number(m_angularDegrees)))
        return GxErrorState::passOn();
    return 1;
}

unsigned GxOcctBrepSource::loadBrep(GxBrep*& out) {
    out = nullptr;
    // A shape without faces yields success with a null B-rep, and the converter is not called.
    if (!m_hasFaces) return 1;
    return GxOcctBrepConverter::toBrep(m_shape, out) ? 1 : GxErrorState::passOn();
}
