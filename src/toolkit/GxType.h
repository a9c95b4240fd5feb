#pragma once
// GxType: the record by which the type system knows a class: its name, GUID, parent
// type and factory. Records are made by GxBase::createGxType and destroyed by
// GxBase::destroyGxType; while they exist the registry finds them by name or GUID and
// can create instances through their factory.
//
// A factory may always return null ("no factory"): such types can be tested and named
// but not created by type.
#include <cstddef>

#include "toolkit/GxGUID.h"
#include "toolkit/GxString.h"

class GxBase;

class GxType {
public:
    using Factory = GxBase* (*)();

    const GxString& name() const { return m_name; }
    const GxGUID& guid() const { return m_guid; }
    const GxType* parent() const { return m_parent; }

    // Whether this type is `other` or derives from it.
    unsigned isA(const GxType& other) const;
    // A new object of this type carrying one reference for the caller, or null when the
    // type has no factory or allocation fails.
    GxBase* createInstance() const;

    // Registry look-ups; null when no such type is registered.
    static const GxType* findByName(const char* name);
    static const GxType* findByGUID(const GxGUID& guid);
    // Creates an object of the named type (see createInstance); null when unknown.
    static GxBase* create(const char* name);
    static std::size_t registeredCount();
    // The i-th registered type in registration order (0 <= i < registeredCount()), or null.
    // Lets tools and tests visit every class the libraries registered.
    static const GxType* registeredType(std::size_t i);

    // A factory that never creates anything.
    static GxBase* noFactory() { return nullptr; }

private:
    friend class GxBase;
    GxType(const GxGUID& guid, GxString name, const GxType* parent, Factory factory)
        : m_guid(guid), m_name(std::move(name)), m_parent(parent), m_factory(factory) {}

    GxGUID m_guid;
    GxString m_name;
    const GxType* m_parent;
    Factory m_factory;
};
