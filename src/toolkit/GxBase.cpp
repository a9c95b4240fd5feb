/*
 * Keeps one registry of GxType records, owned in a vector and looked up by name and by GUID. It
 * also gives GxBase its counting allocator and its own lazily made type record. createGxType and
 * destroyGxType are the only writers of the registry, and each class keeps its record pointer in a
 * slot that they fill and clear.
 */
#include "toolkit/GxBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

struct TypeRegistry {
    std::vector<std::unique_ptr<GxType>> records;
    std::map<GxString, const GxType*> byName;
    std::map<GxGUID, const GxType*> byGuid;
};

// A function-local static, so the registry exists whenever a type is first created, even during
// static initialisation of other files.
TypeRegistry& registry() {
    static TypeRegistry r;
    return r;
}

GxType* g_baseType = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------
// GxType

unsigned GxType::isA(const GxType& other) const {
    // Walks the parent chain starting at this record, so a type counts as a kind of itself.
    for (const GxType* t = this; t; t = t->m_parent)
        if (t == &other) return 1;
    return 0;
}

GxBase* GxType::createInstance() const { return m_factory ? m_factory() : nullptr; }

const GxType* GxType::findByName(const char* name) {
    if (!name) return nullptr;
    auto& r = registry();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const GxType* GxType::findByGUID(const GxGUID& guid) {
    auto& r = registry();
    auto it = r.byGuid.find(guid);
    return it == r.byGuid.end() ? nullptr : it->second;
}

GxBase* GxType::create(const char* name) {
    const GxType* t = findByName(name);
    return t ? t->createInstance() : nullptr;
}

std::size_t GxType::registeredCount() { return registry().records.size(); }

const GxType* GxType::registeredType(std::size_t i) {
    auto& r = registry();
    return i < r.records.size() ? r.records[i].get() : nullptr;
}

// ---------------------------------------------------------------------------------------
// GxBase

void* GxBase::operator new(std::size_t size) noexcept {
    // When the platform hook reports failure no memory is taken; because the operator is noexcept,
    // the new-expression then yields null.
    if (GxPlatform::allocationFails()) return nullptr;
    void* p = std::malloc(size);
    if (p) GxPlatform::addToMemory(size);
    return p;
}

void GxBase::operator delete(void* p, std::size_t size) noexcept {
    if (!p) return;
    // The sized form lets the byte count added in operator new be removed again.
    GxPlatform::removeFromMemory(size);
    std::free(p);
}

const GxGUID& GxBase::typeGUID() const { return type().guid(); }

unsigned GxBase::isOfType(const GxType& t) const { return type().isA(t); }

unsigned GxBase::isOfExactType(const GxType& t) const { return &type() == &t; }

const GxType& GxBase::type() const { return classTypeID(); }

unsigned GxBase::_clone(GxBase*& out) const {
    out = nullptr;
    return GxErrorState::fail("GxBase", "_clone", "GxBase cannot be copied", 1);
}

void GxBase::constructType() {
    createGxType(g_baseType, GxGUID("{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A01}"), "GxBase", nullptr,
                 &GxType::noFactory);
}

void GxBase::destructType() { destroyGxType(g_baseType); }

const GxType* GxBase::classTypePtr() { return g_baseType; }

const GxType& GxBase::classTypeID() {
    if (!g_baseType) constructType();
    return *g_baseType;
}

void GxBase::createGxType(GxType*& slot, const GxGUID& guid, const GxString& name,
                          const GxType* parent, GxType::Factory factory) {
    // A filled slot is left alone, so repeated constructType calls register one record. A second
    // record with a name or GUID already in use replaces the earlier one in the lookup maps.
    if (slot) return;
    auto& r = registry();
    r.records.push_back(std::unique_ptr<GxType>(new GxType(guid, name, parent, factory)));
    GxType* t = r.records.back().get();
    r.byName[name] = t;
    r.byGuid[guid] = t;
    slot = t;
}

void GxBase::destroyGxType(GxType*& slot) {
    if (!slot) return;
    auto& r = registry();
    GxType* dead = slot;
    slot = nullptr;
    // Children lose their parent pointer, so isA never follows a freed record.
    for (auto& rec : r.records)
        if (rec->m_parent == dead) rec->m_parent = nullptr;
    auto byName = r.byName.find(dead->m_name);
    // Map entries are erased only if they still point to this record, so a later record registered
    // under the same name or GUID stays findable.
    if (byName != r.byName.end() && byName->second == dead) r.byName.erase(byName);
    auto byGuid = r.byGuid.find(dead->m_guid);
    if (byGuid != r.byGuid.end() && byGuid->second == dead) r.byGuid.erase(byGuid);
    r.records.erase(
        std::remove_if(r.records.begin(), r.records.end(),
                       [dead](const std::unique_ptr<GxType>& p) { return p.get() == dead; }),
        r.records.end());
}
