#pragma once
// GxPropBase: a table of properties, string keys to owned value atoms. Nodes carry one.
//
// addProp(key, atom) takes a reference to the atom, so an atom fresh from new is owned by
// the table from then on; a second addProp with the same key replaces the value. Keys used by the library: gxPropSimpName (the class
// that made a result), gxPropSimpParams (its parameter string), gxPropName (a name).
#include <map>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxPropAtom.h"
#include "toolkit/GxString.h"

extern const char* const gxPropSimpName;
extern const char* const gxPropSimpParams;
extern const char* const gxPropName;

class GxPropBase {
public:
    GxPropBase() = default;
    // Copies every atom; atoms that cannot be copied are left out.
    GxPropBase(const GxPropBase& o);
    GxPropBase& operator=(const GxPropBase& o);
    virtual ~GxPropBase() = default;

    // Adds (or replaces) the value under key; returns 0 with an error for a null key or atom.
    unsigned addProp(const char* key, GxPropAtom* value);
    unsigned removeProp(const char* key);
    // Sets `value` to the atom under key (not a new reference); 0 (no error) when absent.
    unsigned propValue(const char* key, GxPropAtom*& value) const;
    // The text of a string property; 0 when absent or not text.
    unsigned stringProp(const char* key, GxString& value) const;
    int numProps() const { return static_cast<int>(m_props.size()); }
    // False when this table was copied from another and some atom could not be copied.
    bool propsCopyComplete() const { return m_copyComplete; }
    // Keys in sorted order.
    const std::map<GxString, GxAutoPtr<GxPropAtom>>& props() const { return m_props; }

private:
    std::map<GxString, GxAutoPtr<GxPropAtom>> m_props;
    bool m_copyComplete = true;
};
