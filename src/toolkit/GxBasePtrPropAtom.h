#pragma once
// GxBasePtrPropAtom: a property value that refers to another toolkit object and holds a
// reference to it (used to link copies to their originals).
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxPropAtom.h"

class GxBasePtrPropAtom : public GxTypeDef<GxBasePtrPropAtom, GxPropAtom> {
public:
    static constexpr const char* kTypeName = "GxBasePtrPropAtom";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A12}";
    static constexpr bool kHasFactory = true;

    GxBasePtrPropAtom() = default;
    explicit GxBasePtrPropAtom(GxBase* object) : m_object(object) {}

    GxBase* value() const { return m_object.get(); }
    void setValue(GxBase* object) { m_object.reset(object); }

private:
    GxAutoPtr<GxBase> m_object;
};
