#pragma once
// GxAutoPtrVec<T>: an array of owning handles of reference-counted objects. Appending a
// pointer takes a reference; removing or clearing gives it back.
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxVec.h"

template <class T>
class GxAutoPtrVec {
public:
    GxAutoPtrVec() = default;
    explicit GxAutoPtrVec(int capacity) : m_v(capacity) {}

    int length() const { return m_v.length(); }
    bool isEmpty() const { return m_v.isEmpty(); }
    T* operator[](int i) const { return m_v[i].get(); }
    const GxAutoPtr<T>& handle(int i) const { return m_v[i]; }

    unsigned append(T* p) { return m_v.append(GxAutoPtr<T>(p)); }
    unsigned append(const GxAutoPtr<T>& p) { return m_v.append(p); }
    unsigned insert(int index, T* p) { return m_v.insert(index, GxAutoPtr<T>(p)); }
    // Replaces element i, taking a reference to p and releasing the old one.
    void set(int i, T* p) { m_v[i].reset(p); }
    void remove(int i) { m_v.remove(i); }
    void removeLast() { m_v.removeLast(); }
    unsigned preallocate(int n) { return m_v.preallocate(n); }
    int find(const T* p) const {
        for (int i = 0; i < m_v.length(); ++i)
            if (m_v[i].get() == p) return i;
        return -1;
    }
    void clear() { m_v.clear(); }

private:
    GxVec<GxAutoPtr<T>> m_v;
};
