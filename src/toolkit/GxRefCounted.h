#pragma once
// GxRefCounted: intrusive reference count of toolkit objects.
//
// A new object starts with count 0. Owning handles (GxAutoPtr, GxAutoPtrVec) take a
// reference with _ref and give it back with _unref, which deletes the object when the
// count reaches zero. _unrefNoDelete gives a reference back without ever deleting: it
// hands an object whose last owner lets go to a caller that takes it over.
// A copied object starts with its own count of 0.

class GxRefCounted {
public:
    virtual void _ref() const noexcept { ++m_refCount; }
    virtual void _unref() const noexcept {
        if (--m_refCount <= 0) delete this;
    }
    virtual void _unrefNoDelete() const noexcept { --m_refCount; }
    int refCount() const noexcept { return m_refCount; }

protected:
    GxRefCounted() = default;
    GxRefCounted(const GxRefCounted&) noexcept : m_refCount(0) {}
    GxRefCounted& operator=(const GxRefCounted&) noexcept { return *this; }
    virtual ~GxRefCounted() = default;

private:
    mutable int m_refCount = 0;
};
