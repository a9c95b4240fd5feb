/*
 * Holds one string by value. The constructor moves its argument in, and setValue copies it.
 */
#pragma once
// GxStringPropAtom: a text property value (names, simplifier stamps).
#include "toolkit/GxPropAtom.h"
#include "toolkit/GxString.h"

class GxStringPropAtom : public GxTypeDef<GxStringPropAtom, GxPropAtom> {
public:
    static constexpr const char* kTypeName = "GxStringPropAtom";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A11}";
    static constexpr bool kHasFactory = true;

    GxStringPropAtom() = default;
    explicit GxStringPropAtom(GxString value) : m_value(std::move(value)) {}

    // The returned reference stays valid only until the next setValue or the atom's destruction.
    const GxString& value() const { return m_value; }
    void setValue(const GxString& v) { m_value = v; }

private:
    GxString m_value;
};
