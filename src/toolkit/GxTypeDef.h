#pragma once
// GxTypeDef<Derived, Parent>: the type plumbing every registered class repeats, written
// once. A class derives from GxTypeDef<Self, Parent> instead of Parent and states only
//
//     static constexpr const char* kTypeName = "GxBBoxSimplifier";
//     static constexpr const char* kTypeGUID = "{10DD1003-2AC8-11D1-9B6B-0080C7BB5997}";
//     static constexpr bool kHasFactory = true;   // false: the type creates nothing
//
// and gets constructType / destructType / createInstance / classTypePtr / classTypeID and
// the virtual type(), typeGUID(), isOfType(), isOfExactType() and _clone().
//
// constructType makes sure the parent's record exists first, then fills this class's slot
// once. classTypeID() constructs the record on first use, so an object never sees a null
// type; classTypePtr() reports the slot as it is. _clone() copies through the copy
// constructor and hands the copy out with one reference; when allocation fails it reports
// "Allocation failed: out = new <name>(*this)" (code 20), leaves `out` null and returns 0;
// when the copy constructor could not copy everything (_copyComplete() false) the copy is
// discarded and its reported error passed on.
#include <string>
#include <type_traits>

#include "toolkit/GxBase.h"
#include "toolkit/GxErrorState.h"

template <class Derived, class Parent>
class GxTypeDef : public Parent {
public:
    using Parent::Parent;

    static void constructType() {
        if (!Parent::classTypePtr()) Parent::constructType();
        GxBase::createGxType(s_type, GxGUID(Derived::kTypeGUID), GxString(Derived::kTypeName),
                             Parent::classTypePtr(), &createInstanceFactory);
    }
    static void destructType() { GxBase::destroyGxType(s_type); }
    static const GxType* classTypePtr() { return s_type; }
    static const GxType& classTypeID() {
        if (!s_type) constructType();
        return *s_type;
    }

    // A new default-constructed object with one reference, or null (no factory, or the
    // allocation failed).
    static GxBase* createInstance() {
        if constexpr (Derived::kHasFactory && std::is_default_constructible_v<Derived>) {
            Derived* p = new Derived;
            if (p) p->_ref();
            return p;
        } else {
            return nullptr;
        }
    }

    const GxType& type() const override { return classTypeID(); }
    const GxGUID& typeGUID() const override { return classTypeID().guid(); }
    unsigned isOfType(const GxType& t) const override { return classTypeID().isA(t); }
    unsigned isOfExactType(const GxType& t) const override { return &classTypeID() == &t; }

    unsigned _clone(GxBase*& out) const override {
        out = nullptr;
        if constexpr (std::is_copy_constructible_v<Derived> && !std::is_abstract_v<Derived>) {
            Derived* p = new Derived(static_cast<const Derived&>(*this));
            if (!p) {
                const std::string msg =
                    std::string("Allocation failed: out = new ") + Derived::kTypeName + "(*this)";
                return GxErrorState::fail(Derived::kTypeName, "_clone", msg.c_str(), 20);
            }
            p->_ref();
            if (!p->_copyComplete()) {  // the copy constructor reported why
                p->_unref();
                return GxErrorState::passOn(Derived::kTypeName);
            }
            out = p;
            return 1;
        } else {
            return GxErrorState::fail(Derived::kTypeName, "_clone", "copyable type", 1);
        }
    }

private:
    static GxBase* createInstanceFactory() { return createInstance(); }
    inline static GxType* s_type = nullptr;
};
