#pragma once
// GxVec<T>: the toolkit's growable array (GxIVec and GxAVec are the same template under
// the names used for index and value arrays).
//
// Operations that may allocate return an unsigned status; when the array cannot grow they
// report class "GxVecBase", method "reallocMem", message
// "Allocation failed: p = new GxChar[cNewAllocBytes]", code 20, and leave the array as it
// was. Growth goes to max(needed, 2 x capacity). Indices are int, as everywhere in the
// library. Heap use is reported to GxPlatform.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"

namespace gx_detail {
inline void reportVecGrowthFailure() {
    GxErrorState::throwStdError("GxVecBase", "reallocMem",
                                "Allocation failed: p = new GxChar[cNewAllocBytes]", 20);
}
}  // namespace gx_detail

template <class T>
class GxVec {
public:
    using Storage = std::vector<T, GxTrackingAllocator<T>>;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;

    GxVec() = default;
    // Reserves room for `capacity` elements; a failed reservation leaves it empty.
    explicit GxVec(int capacity) { preallocate(capacity); }
    GxVec(std::initializer_list<T> init) : m_v(init) {}

    int length() const { return static_cast<int>(m_v.size()); }
    bool isEmpty() const { return m_v.empty(); }
    int capacity() const { return static_cast<int>(m_v.capacity()); }

    T& operator[](int i) { return m_v[static_cast<std::size_t>(i)]; }
    const T& operator[](int i) const { return m_v[static_cast<std::size_t>(i)]; }
    T* data() { return m_v.data(); }
    const T* data() const { return m_v.data(); }
    T& last() { return m_v.back(); }
    const T& last() const { return m_v.back(); }
    iterator begin() { return m_v.begin(); }
    iterator end() { return m_v.end(); }
    const_iterator begin() const { return m_v.begin(); }
    const_iterator end() const { return m_v.end(); }

    // Grows (new elements value-initialised) or shrinks to n elements.
    unsigned setLength(int n) {
        if (n < 0) n = 0;
        if (!reserveFor(static_cast<std::size_t>(n))) return 0;
        m_v.resize(static_cast<std::size_t>(n));
        return 1;
    }
    // Makes room for n elements without changing the length. An array that already has
    // storage at least doubles it, so that making room before each of many appends (one
    // primitive after another) stays amortised constant time instead of copying the whole
    // array every time.
    unsigned preallocate(int n) {
        if (n <= capacity()) return 1;
        const std::size_t target = std::max(static_cast<std::size_t>(n), 2 * m_v.capacity());
        return guarded([&] { m_v.reserve(target); });
    }
    unsigned append(const T& value) {
        if (!reserveFor(m_v.size() + 1)) return 0;
        m_v.push_back(value);
        return 1;
    }
    unsigned append(T&& value) {
        if (!reserveFor(m_v.size() + 1)) return 0;
        m_v.push_back(std::move(value));
        return 1;
    }
    unsigned append(const GxVec& other) {
        if (!reserveFor(m_v.size() + other.m_v.size())) return 0;
        m_v.insert(m_v.end(), other.m_v.begin(), other.m_v.end());
        return 1;
    }
    unsigned insert(int index, const T& value) {
        if (!reserveFor(m_v.size() + 1)) return 0;
        m_v.insert(m_v.begin() + index, value);
        return 1;
    }
    // Removes element `index`; later elements move down by one.
    void remove(int index) { m_v.erase(m_v.begin() + index); }
    // Removes element `index` by moving the last element into its place.
    void removeFast(int index) {
        m_v[static_cast<std::size_t>(index)] = std::move(m_v.back());
        m_v.pop_back();
    }
    void removeLast() { m_v.pop_back(); }
    // Index of the first element equal to value, or -1.
    int find(const T& value) const {
        auto it = std::find(m_v.begin(), m_v.end(), value);
        return it == m_v.end() ? -1 : static_cast<int>(it - m_v.begin());
    }
    // Empties the array and keeps its capacity.
    void clear() { m_v.clear(); }
    // Empties the array and frees its storage.
    void freeAll() { Storage().swap(m_v); }
    unsigned copyFrom(const GxVec& other) {
        if (this == &other) return 1;
        if (!reserveFor(other.m_v.size())) return 0;
        m_v.assign(other.m_v.begin(), other.m_v.end());
        return 1;
    }
    void swap(GxVec& other) noexcept { m_v.swap(other.m_v); }

    bool operator==(const GxVec& o) const { return m_v == o.m_v; }
    bool operator!=(const GxVec& o) const { return m_v != o.m_v; }

    Storage& stl() { return m_v; }
    const Storage& stl() const { return m_v; }

private:
    bool reserveFor(std::size_t needed) {
        if (needed <= m_v.capacity()) return true;
        const std::size_t target = std::max(needed, 2 * m_v.capacity());
        return guarded([&] { m_v.reserve(target); });
    }
    template <class F>
    static unsigned guarded(F&& f) {
        if (GxPlatform::allocationFails()) {
            gx_detail::reportVecGrowthFailure();
            return 0;
        }
        try {
            f();
            return 1;
        } catch (const std::bad_alloc&) {
            gx_detail::reportVecGrowthFailure();
            return 0;
        } catch (const std::length_error&) {
            gx_detail::reportVecGrowthFailure();
            return 0;
        }
    }

    Storage m_v;
};

template <class T>
using GxIVec = GxVec<T>;
template <class T>
using GxAVec = GxVec<T>;
template <class T>
using GxPtrVec = GxVec<T*>;
