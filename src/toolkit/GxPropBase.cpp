/*
 * Maps string keys to reference-counted atoms held through GxAutoPtr. Copying rebuilds the map
 * from each atom's copyAtom() and records whether any copy failed. Lookups hand out borrowed
 * pointers, and stringProp adds a type check.
 */
#include "toolkit/GxPropBase.h"

#include "toolkit/GxErrorState.h"
#include "toolkit/GxStringPropAtom.h"

const char* const gxPropSimpName = "GxSimpName";
const char* const gxPropSimpParams = "GxSimpParams";
const char* const gxPropName = "GxName";

// The map is default constructed first, so assignment starts from an empty table.
GxPropBase::GxPropBase(const GxPropBase& o) { *this = o; }

GxPropBase& GxPropBase::operator=(const GxPropBase& o) {
    // Without this guard, clear() would empty the source before it was read.
    if (this == &o) return *this;
    m_props.clear();
    m_copyComplete = true;
    for (const auto& [key, atom] : o.m_props) {
        // A key whose atom cannot be copied is left out and the table is marked incomplete.
        if (GxPropAtom* copy = atom->copyAtom())
            m_props[key] = GxAutoPtr<GxPropAtom>::adopt(copy);
        else
            m_copyComplete = false;
    }
    return *this;
}

unsigned GxPropBase::addProp(const char* key, GxPropAtom* value) {
    if (!key || !value)
        return GxErrorState::fail("GxPropBase", "addProp", "(key != NULL) && (value != NULL)", 1);
    m_props[key] = GxAutoPtr<GxPropAtom>(value);
    return 1;
}

// A null key or an absent key gives 0 without reporting an error.
unsigned GxPropBase::removeProp(const char* key) { return key && m_props.erase(key) ? 1 : 0; }

unsigned GxPropBase::propValue(const char* key, GxPropAtom*& value) const {
    value = nullptr;
    if (!key) return 0;
    auto it = m_props.find(key);
    if (it == m_props.end()) return 0;
    value = it->second.get();
    return 1;
}

unsigned GxPropBase::stringProp(const char* key, GxString& value) const {
    GxPropAtom* atom = nullptr;
    // Returns 0 when the atom under the key is not a GxStringPropAtom.
    if (!propValue(key, atom) || !atom->isOfType(GxStringPropAtom::classTypeID())) return 0;
    value = static_cast<GxStringPropAtom*>(atom)->value();
    return 1;
}
