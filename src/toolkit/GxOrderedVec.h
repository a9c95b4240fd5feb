#pragma once
// GxOrderedVec<T>: a small sorted set kept in a GxVec, for short lists that are searched
// and edited often (the triangles around a vertex, for example).
//
// Elements are unique and in ascending order. find() is a binary search; insert() and
// remove() shift the tail, so they suit lists of tens of elements, not millions. Growth
// failure reports like GxVec ("GxVecBase", "reallocMem", code 20); removing a value that
// is not there reports ("GxOrderedVec", "remove", "index >= 0", code 1).
#include <algorithm>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxVec.h"

template <class T>
class GxOrderedVec {
public:
    int length() const { return m_v.length(); }
    bool isEmpty() const { return m_v.isEmpty(); }
    const T& operator[](int i) const { return m_v[i]; }
    const T* data() const { return m_v.data(); }
    auto begin() const { return m_v.begin(); }
    auto end() const { return m_v.end(); }

    // Index of value, or -1.
    int find(const T& value) const {
        auto it = std::lower_bound(m_v.begin(), m_v.end(), value);
        return (it != m_v.end() && *it == value) ? static_cast<int>(it - m_v.begin()) : -1;
    }
    bool contains(const T& value) const { return find(value) >= 0; }

    // Adds value in order; a value already present is not added twice (success).
    unsigned insert(const T& value) {
        auto it = std::lower_bound(m_v.begin(), m_v.end(), value);
        if (it != m_v.end() && *it == value) return 1;
        return m_v.insert(static_cast<int>(it - m_v.begin()), value);
    }
    // Removes value; fails (code 1) when it is not present.
    unsigned remove(const T& value) {
        const int i = find(value);
        if (i < 0) return GxErrorState::fail("GxOrderedVec", "remove", "index >= 0", 1);
        m_v.remove(i);
        return 1;
    }
    unsigned preallocate(int n) { return m_v.preallocate(n); }
    void clear() { m_v.clear(); }
    void freeAll() { m_v.freeAll(); }

    bool operator==(const GxOrderedVec& o) const { return m_v == o.m_v; }
    bool operator!=(const GxOrderedVec& o) const { return m_v != o.m_v; }

private:
    GxVec<T> m_v;
};
