#pragma once
// GxAutoPtr<T>: owning handle of one reference-counted toolkit object.
//
// Constructing or assigning from a raw pointer takes a new reference; adopt() takes over
// a reference that the pointer already carries (as results handed out by apply, _clone
// and createInstance do); release() gives the handle's reference to the caller.
#include <cstddef>
#include <utility>

template <class T>
class GxAutoPtr {
public:
    GxAutoPtr() noexcept = default;
    GxAutoPtr(std::nullptr_t) noexcept {}
    explicit GxAutoPtr(T* p) noexcept : m_p(p) {
        if (m_p) m_p->_ref();
    }
    GxAutoPtr(const GxAutoPtr& o) noexcept : m_p(o.m_p) {
        if (m_p) m_p->_ref();
    }
    GxAutoPtr(GxAutoPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    GxAutoPtr(const GxAutoPtr<U>& o) noexcept : m_p(o.get()) {
        if (m_p) m_p->_ref();
    }
    ~GxAutoPtr() {
        if (m_p) m_p->_unref();
    }

    GxAutoPtr& operator=(const GxAutoPtr& o) noexcept {
        reset(o.m_p);
        return *this;
    }
    GxAutoPtr& operator=(GxAutoPtr&& o) noexcept {
        if (this != &o) {
            T* old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
            if (old) old->_unref();
        }
        return *this;
    }

    // Takes over a reference the pointer already carries.
    static GxAutoPtr adopt(T* p) noexcept {
        GxAutoPtr a;
        a.m_p = p;
        return a;
    }

    void reset(T* p = nullptr) noexcept {
        if (p) p->_ref();
        T* old = std::exchange(m_p, p);
        if (old) old->_unref();
    }
    // Gives the handle's reference to the caller; the handle becomes null.
    T* release() noexcept { return std::exchange(m_p, nullptr); }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    bool operator==(const GxAutoPtr& o) const noexcept { return m_p == o.m_p; }
    bool operator!=(const GxAutoPtr& o) const noexcept { return m_p != o.m_p; }

private:
    T* m_p = nullptr;
};
