#pragma once
// GxSmallVec<T, N>: a growable array that keeps its first N elements inside the object
// and moves to the heap only when it outgrows them. Meant for the many short lists of a
// mesh (the edges around a vertex, the attribute values of a point), where one heap block
// per list would cost more than the data.
//
// Elements keep their insertion order; remove() closes the gap. T must be trivially
// copyable (elements are moved with memcpy). Heap blocks come from GxTrackingAllocator,
// so they count toward GxPlatform's heap use.
// Growth goes to max(needed, 2 x capacity).
//
// Failure: append() and preallocate() report a failed growth like GxVec ("GxVecBase",
// "reallocMem", "Allocation failed: p = new GxChar[cNewAllocBytes]", 20) and leave the
// list as it was; like GxVec they consult the platform's allocation-failure hook before
// they grow. Copies do not consult the hook: the copy constructor and copy assignment
// throw std::bad_alloc only when the heap itself is exhausted, as standard containers do.
//
// Related: GxVec (the general array), GxLinkedList (the ordered edge list of a vertex).
#include <cstring>
#include <new>
#include <type_traits>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

template <class T, int N>
class GxSmallVec {
    static_assert(std::is_trivially_copyable<T>::value,
                  "GxSmallVec holds trivially copyable values");
    static_assert(N >= 1, "GxSmallVec needs room for at least one element inside");
    static_assert(alignof(T) <= 8, "GxSmallVec keeps its elements at most 8-byte aligned");

public:
    GxSmallVec() noexcept = default;
    ~GxSmallVec() { releaseHeap(); }

    GxSmallVec(const GxSmallVec& o) {
        if (o.m_len > N) {
            setHeap(allocate(o.m_len));  // may throw std::bad_alloc
            m_cap = o.m_len;
        }
        copyElements(o);
    }
    GxSmallVec(GxSmallVec&& o) noexcept { steal(o); }
    GxSmallVec& operator=(const GxSmallVec& o) {
        if (this == &o) return *this;
        if (o.m_len > m_cap) {
            T* block = allocate(o.m_len);  // may throw; *this unchanged then
            releaseHeap();
            setHeap(block);
            m_cap = o.m_len;
        }
        copyElements(o);
        return *this;
    }
    GxSmallVec& operator=(GxSmallVec&& o) noexcept {
        if (this != &o) {
            releaseHeap();
            steal(o);
        }
        return *this;
    }

    int length() const { return m_len; }
    bool isEmpty() const { return m_len == 0; }
    int capacity() const { return m_cap; }

    T& operator[](int i) { return data()[i]; }
    const T& operator[](int i) const { return data()[i]; }
    T* data() { return onHeap() ? heap() : inlineData(); }
    const T* data() const { return onHeap() ? heap() : inlineData(); }
    T* begin() { return data(); }
    T* end() { return data() + m_len; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_len; }
    T& last() { return data()[m_len - 1]; }
    const T& last() const { return data()[m_len - 1]; }

    unsigned append(const T& value) {
        if (m_len == m_cap) {
            const T copy = value;  // value may live in this list
            if (!grow(m_len + 1)) return 0;
            data()[m_len++] = copy;
            return 1;
        }
        data()[m_len++] = value;
        return 1;
    }
    unsigned preallocate(int n) { return n <= m_cap ? 1 : grow(n); }
    // Removes element i; later elements move down by one.
    void remove(int i) {
        T* d = data();
        std::memmove(static_cast<void*>(d + i), d + i + 1,
                     sizeof(T) * static_cast<std::size_t>(m_len - i - 1));
        --m_len;
    }
    // Removes the first element equal to value; false when there is none.
    bool removeValue(const T& value) {
        const int i = find(value);
        if (i < 0) return false;
        remove(i);
        return true;
    }
    void removeLast() { --m_len; }
    int find(const T& value) const {
        const T* d = data();
        for (int i = 0; i < m_len; ++i)
            if (d[i] == value) return i;
        return -1;
    }
    // Empties the list and keeps its storage.
    void clear() { m_len = 0; }
    // Empties the list and frees a heap block.
    void freeAll() {
        releaseHeap();
        m_len = 0;
    }

    bool operator==(const GxSmallVec& o) const {
        if (m_len != o.m_len) return false;
        const T* a = data();
        const T* b = o.data();
        for (int i = 0; i < m_len; ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }
    bool operator!=(const GxSmallVec& o) const { return !(*this == o); }

private:
    bool onHeap() const { return m_cap > N; }
    // The heap pointer shares the inline bytes; kept as bytes so that the object needs no
    // pointer alignment (a list of one 12-byte value takes 20 bytes, not 24).
    T* heap() const {
        T* p;
        std::memcpy(&p, m_inline, sizeof p);
        return p;
    }
    void setHeap(T* p) { std::memcpy(m_inline, &p, sizeof p); }
    T* inlineData() { return reinterpret_cast<T*>(m_inline); }
    const T* inlineData() const { return reinterpret_cast<const T*>(m_inline); }

    static T* allocate(int n) {
        return GxTrackingAllocator<T>().allocate(static_cast<std::size_t>(n));
    }
    void releaseHeap() {
        if (onHeap()) GxTrackingAllocator<T>().deallocate(heap(), static_cast<std::size_t>(m_cap));
        m_cap = N;
    }
    void copyElements(const GxSmallVec& o) {
        m_len = o.m_len;
        if (m_len > 0)
            std::memcpy(static_cast<void*>(data()), o.data(),
                        sizeof(T) * static_cast<std::size_t>(m_len));
    }
    void steal(GxSmallVec& o) noexcept {
        m_len = o.m_len;
        m_cap = o.m_cap;
        if (o.onHeap()) {
            setHeap(o.heap());
            o.m_cap = N;
        } else if (m_len > 0) {
            std::memcpy(static_cast<void*>(m_inline), o.m_inline,
                        sizeof(T) * static_cast<std::size_t>(m_len));
        }
        o.m_len = 0;
    }
    unsigned grow(int needed) {
        const int target = needed > 2 * m_cap ? needed : 2 * m_cap;
        T* block = nullptr;
        try {
            if (GxPlatform::allocationFails()) throw std::bad_alloc();
            block = allocate(target);
        } catch (const std::bad_alloc&) {
            return GxErrorState::fail("GxVecBase", "reallocMem",
                                      "Allocation failed: p = new GxChar[cNewAllocBytes]", 20);
        }
        if (m_len > 0)
            std::memcpy(static_cast<void*>(block), data(),
                        sizeof(T) * static_cast<std::size_t>(m_len));
        releaseHeap();
        setHeap(block);
        m_cap = target;
        return 1;
    }

    int m_len = 0;
    int m_cap = N;
    static constexpr std::size_t kBytes = sizeof(T) * N > sizeof(T*) ? sizeof(T) * N : sizeof(T*);
    alignas(T) unsigned char m_inline[kBytes];
};
