#pragma once
// GxBase: root of the toolkit's object protocol.
//
// Every GxBase object is reference counted (GxRefCounted) and allocated through GxBase's
// operator new, which counts the object's size as heap use and honours the platform's
// allocation-failure hook: a failed allocation makes the new-expression yield null
// instead of throwing, and no constructor runs.
//
// Type plumbing: each class has one GxType record, made by its static constructType and
// destroyed by destructType (see GxTypeDef for the helper that writes these). type(),
// typeGUID(), isOfType() and isOfExactType() answer from the record; _clone() copies an
// object through its copy constructor.
#include <cstddef>

#include "toolkit/GxRefCounted.h"
#include "toolkit/GxType.h"

class GxBase : public GxRefCounted {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;

    virtual const GxGUID& typeGUID() const;
    virtual unsigned isOfType(const GxType& t) const;
    virtual unsigned isOfExactType(const GxType& t) const;
    // Prints nothing; kept as a hook for subclasses.
    virtual unsigned print() const { return 1; }
    virtual const GxType& type() const;
    // Sets `out` to a copy carrying one reference for the caller. On allocation failure
    // it reports the error, leaves `out` null and returns 0.
    virtual unsigned _clone(GxBase*& out) const;
    // False when this object was copy-constructed but its copy constructor could not copy
    // everything (its containers could not grow); _clone then discards it and fails.
    virtual bool _copyComplete() const { return true; }

    // Type plumbing of GxBase itself ("GxBase", no parent, no factory).
    static void constructType();
    static void destructType();
    static const GxType* classTypePtr();
    static const GxType& classTypeID();

    // Fills `slot` with a new registered type record unless it is already set.
    static void createGxType(GxType*& slot, const GxGUID& guid, const GxString& name,
                             const GxType* parent, GxType::Factory factory);
    // Unregisters and frees the record in `slot` (if any) and clears the slot. Records
    // whose parent it was are left without a parent.
    static void destroyGxType(GxType*& slot);

protected:
    GxBase() = default;
    GxBase(const GxBase& o) = default;
    GxBase& operator=(const GxBase&) = default;
    ~GxBase() override = default;
};
