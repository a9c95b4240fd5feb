#pragma once
// GxAssocHeapVec<T, Less>: a min-heap of records addressed by integer keys, so that a record
// can be found, re-ranked and removed by its key in O(log n).
//
// A GxHeapVec holds the records; two int arrays map key -> heap position (-1 when the key
// is absent) and heap position -> key. The heap reports every swap, and both maps follow,
// so no search is ever needed. Keys are small non-negative integers (edge, vertex or
// triangle indices); init(length) sizes the key map for keys 0 .. length-1, and a larger
// key makes the map grow on insert.
//
// Ordering is that of GxHeapVec: smallest by `Less` on top, equal records keep their
// relative heap order. set() lets a record rise when its new rank is smaller than its old
// one and sink otherwise.
//
// Misuse prints one line to standard output, "Assertion failed: (<condition>) File:
// <header> Line: <n>", and the call does nothing more: init with a length below the number
// of records held ("length >= heapLen"), set or remove of an absent key ("heapIndex != -1"),
// a heap position out of range ("index >= 0", "index < heapLen").
//
// @sa GxHeapVec
#include <algorithm>

#include "decimate/GxHeapVec.h"

template <class T, class Less = GxHeapLess<T>>
class GxAssocHeapVec {
public:
    GxAssocHeapVec() { m_heap.setSwapCallback(&GxAssocHeapVec::onSwap, this); }
    explicit GxAssocHeapVec(Less less) : m_heap(less) { m_heap.setSwapCallback(&GxAssocHeapVec::onSwap, this); }
    // Copies go through copyFrom, which can report a failed allocation.
    GxAssocHeapVec(const GxAssocHeapVec&) = delete;
    GxAssocHeapVec& operator=(const GxAssocHeapVec&) = delete;

    // Sizes the key map for keys 0 .. length-1. The records stay; the map never drops a key
    // that is held. Returns 0 on misuse or when the map cannot grow.
    unsigned init(int length) {
        const int heapLen = count();
        GX_HEAP_CHECK(length >= heapLen, 0);
        int needed = length;
        for (int key : m_positionToKey) needed = std::max(needed, key + 1);
        return resizeKeyMap(needed);
    }

    // Makes room for n records (and their positions), so that filling up to n never
    // reallocates: a caller that knows its size avoids the doubling's transient copies.
    unsigned reserve(int n) {
        if (!m_heap.reserve(n) || !m_positionToKey.preallocate(n)) {
            GxErrorState::rethrowError();
            return 0;
        }
        return 1;
    }

    int count() const { return m_heap.length(); }
    bool isEmpty() const { return m_heap.isEmpty(); }

    // Adds `record` under `key`; a key that is already held gets the record as with set().
    // Returns 0 for a negative key or when storage cannot grow.
    unsigned insert(const T& record, int key) {
        GX_HEAP_CHECK(key >= 0, 0);
        if (contains(key)) {
            set(key, record);
            return 1;
        }
        if (key >= m_keyToPosition.length() && !resizeKeyMap(std::max(key + 1, 2 * m_keyToPosition.length())))
            return 0;
        // Grow by doubling: reserving one more each time would copy the map on every insert.
        if (count() + 1 > m_positionToKey.capacity() &&
            !m_positionToKey.preallocate(std::max(count() + 1, 2 * m_positionToKey.capacity()))) {
            GxErrorState::rethrowError();
            return 0;
        }
        const int position = count();
        m_positionToKey.append(key);
        m_keyToPosition[key] = position;
        if (!m_heap.insert(record)) {
            m_positionToKey.removeLast();
            m_keyToPosition[key] = -1;
            GxErrorState::rethrowError();
            return 0;
        }
        return 1;
    }

    // The smallest record and its key (a default record and -1 when empty, after the
    // check line).
    const T& top() const { return m_heap.at(0); }
    int topKey() const { return keyAt(0); }
    // Removes the smallest record; its key becomes absent.
    void pop() {
        const int index = 0, heapLen = count();
        GX_HEAP_CHECK(index < heapLen, );
        removeAtPosition(index);
    }

    bool contains(int key) const {
        return key >= 0 && key < m_keyToPosition.length() && m_keyToPosition[key] != -1;
    }
    // The record held under `key`, or null.
    const T* find(int key) const { return contains(key) ? &m_heap.at(m_keyToPosition[key]) : nullptr; }

    // Replaces the record of a held key and restores the heap order.
    void set(int key, const T& record) {
        const int heapIndex = heapIndexOf(key);
        GX_HEAP_CHECK(heapIndex != -1, );
        m_heap.replaceAt(heapIndex, record);
    }
    // Removes a held key and its record.
    void remove(int key) {
        const int heapIndex = heapIndexOf(key);
        GX_HEAP_CHECK(heapIndex != -1, );
        removeAtPosition(heapIndex);
    }

    // Empties the heap; the key map keeps its size.
    void clear() {
        for (int key : m_positionToKey) m_keyToPosition[key] = -1;
        m_positionToKey.clear();
        m_heap.clear();
    }

    // Where a key's record sits in the heap (-1 when absent), and which key sits at a heap
    // position (-1 after the check line when out of range).
    int heapIndexOf(int key) const { return contains(key) ? m_keyToPosition[key] : -1; }
    int keyAt(int index) const {
        const int heapLen = count();
        GX_HEAP_CHECK(index >= 0, -1);
        GX_HEAP_CHECK(index < heapLen, -1);
        return m_positionToKey[index];
    }
    // The record at a heap position (heap order, not sorted).
    const T& at(int index) const { return m_heap.at(index); }
    // Number of keys the key map covers.
    int keyMapLength() const { return m_keyToPosition.length(); }
    int heapCapacity() const { return m_heap.capacity(); }

    // Copies records and both maps. Returns 0 when the copy cannot be allocated (this heap
    // is then left empty).
    unsigned copyFrom(const GxAssocHeapVec& other) {
        if (this == &other) return 1;
        if (!m_heap.copyFrom(other.m_heap) || !m_keyToPosition.copyFrom(other.m_keyToPosition) ||
            !m_positionToKey.copyFrom(other.m_positionToKey)) {
            m_heap.clear();
            m_keyToPosition.clear();
            m_positionToKey.clear();
            GxErrorState::rethrowError();
            return 0;
        }
        return 1;
    }

private:
    static void onSwap(void* context, int i, int j) {
        auto* self = static_cast<GxAssocHeapVec*>(context);
        std::swap(self->m_positionToKey[i], self->m_positionToKey[j]);
        self->m_keyToPosition[self->m_positionToKey[i]] = i;
        self->m_keyToPosition[self->m_positionToKey[j]] = j;
    }

    void removeAtPosition(int position) {
        const int key = m_positionToKey[position];
        // The heap swaps the record to the last position first; the maps follow.
        m_heap.removeAt(position);
        m_positionToKey.removeLast();
        m_keyToPosition[key] = -1;
    }

    unsigned resizeKeyMap(int length) {
        const int old = m_keyToPosition.length();
        if (!m_keyToPosition.setLength(length)) {
            GxErrorState::rethrowError();
            return 0;
        }
        for (int key = old; key < length; ++key) m_keyToPosition[key] = -1;
        return 1;
    }

    GxHeapVec<T, Less> m_heap;
    GxVec<int> m_keyToPosition;
    GxVec<int> m_positionToKey;
};
