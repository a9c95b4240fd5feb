#pragma once
// GxAssocHeapVec<T, Less>: a min-heap of records addressed by integer keys, so that a record
// can be found, re-ranked and removed by its key in O(log n).
//
// A GxHeapVec holds the records, each beside its key (so the heap position -> key map
// moves with the record it belongs to); an int array maps key -> heap position (-1 when the
// key is absent). The heap reports every record it places, and the key map follows, so no
// search is ever needed. Keys are small non-negative integers (edge, vertex or
// triangle indices); init(length) sizes the key map for keys 0 .. length-1, and a larger
// key makes the map grow on insert.
//
// Ordering is that of GxHeapVec: smallest by `Less` on top, equal records keep their
// relative heap order. set() lets a record rise when its new rank is smaller than its old
// one and sink otherwise.
//
// Where a record can tell its own key, a KeyOf functor (int operator()(const T&)) lets the
// heap keep records alone, without a stored key beside each: insert and set then check that
// the record carries the key they are given ("key == KeyOf()(record)").
//
// A KeyData type other than void gives every key a value of the caller's beside its heap
// position, in the same map entry (keyData): a caller that reads both for a key, such as a
// copy of the value its record holds, then misses the cache once instead of twice. The heap
// itself never reads or writes it.
//
// Bulk filling: fillKeyOrder(n, recordOf) puts keys 0 .. n-1 in key order, unordered, so
// the caller can still write each key's record in place (unorderedRecord), and settle()
// orders them exactly as n inserts in key order would have, without a staging copy.
//
// Misuse prints one line to standard output, "Assertion failed: (<condition>) File:
// <header> Line: <n>", and the call does nothing more: init with a length below the number
// of records held ("length >= heapLen"), set or remove of an absent key ("heapIndex != -1"),
// a heap position out of range ("index >= 0", "index < heapLen").
//
// @sa GxHeapVec
#include <algorithm>
#include <type_traits>

#include "toolkit/GxHeapVec.h"
#include "toolkit/GxPrefetch.h"

// How a heap entry holds a record and its key: beside it (KeyOf void) or derived from it.
template <class T, class KeyOf>
struct GxAssocHeapEntry {
    using Entry = T;
    static const T& record(const Entry& entry) { return entry; }
    static T& record(Entry& entry) { return entry; }
    static int key(const Entry& entry) { return KeyOf()(entry); }
    static Entry make(const T& record, int) { return record; }
};
template <class T>
struct GxAssocHeapEntry<T, void> {
    struct Entry {
        T record{};
        int key = -1;
    };
    static const T& record(const Entry& entry) { return entry.record; }
    static T& record(Entry& entry) { return entry.record; }
    static int key(const Entry& entry) { return entry.key; }
    static Entry make(const T& record, int key) { return Entry{record, key}; }
};

// A key map entry: the key's heap position (-1 when absent) and, with a KeyData, the caller's
// value for the key.
template <class KeyData>
struct GxAssocHeapSlot {
    int position = -1;
    KeyData data{};
};
template <>
struct GxAssocHeapSlot<void> {
    int position = -1;
};

template <class T, class Less = GxHeapLess<T>, class KeyOf = void, class KeyData = void>
class GxAssocHeapVec {
public:
    GxAssocHeapVec() { m_heap.setPlaced(KeyTracker{&m_keyToPosition}); }
    explicit GxAssocHeapVec(Less less) : m_heap(EntryLess{less}, KeyTracker{&m_keyToPosition}) {}
    // Copies go through copyFrom, which can report a failed allocation.
    GxAssocHeapVec(const GxAssocHeapVec&) = delete;
    GxAssocHeapVec& operator=(const GxAssocHeapVec&) = delete;

    // Sizes the key map for keys 0 .. length-1. The records stay; the map never drops a key
    // that is held. Returns 0 on misuse or when the map cannot grow.
    unsigned init(int length) {
        const int heapLen = count();
        GX_HEAP_CHECK(length >= heapLen, 0);
        int needed = length;
        for (int position = 0; position < heapLen; ++position)
            needed = std::max(needed, keyAt(position) + 1);
        return resizeKeyMap(needed);
    }

    // Makes room for n records, so that filling up to n never reallocates: a caller that
    // knows its size avoids the doubling's transient copies.
    unsigned reserve(int n) { return m_heap.reserve(n); }

    int count() const { return m_heap.length(); }
    bool isEmpty() const { return m_heap.isEmpty(); }

    // Adds `record` under `key`; a key that is already held gets the record as with set().
    // Returns 0 for a negative key or when storage cannot grow.
    unsigned insert(const T& record, int key) {
        GX_HEAP_CHECK(key >= 0, 0);
        GX_HEAP_CHECK(carries(record, key), 0);
        if (contains(key)) {
            set(key, record);
            return 1;
        }
        if (key >= m_keyToPosition.length() &&
            !resizeKeyMap(std::max(key + 1, 2 * m_keyToPosition.length())))
            return GxErrorState::passOn();
        return m_heap.insert(Entries::make(record, key));
    }

    // Empties the heap and fills it with keys 0 .. n-1 in key order, key k holding
    // recordOf(k), not yet ordered: records may still be changed in place through
    // unorderedRecord (with a KeyOf, keeping their key), then settle() orders them.
    // Returns 0 when storage cannot grow (the heap is then empty).
    template <class RecordOf>
    unsigned fillKeyOrder(int n, RecordOf recordOf) {
        clear();
        if (n > m_keyToPosition.length() && !resizeKeyMap(n)) return GxErrorState::passOn();
        if (!m_heap.reserve(std::max(n, m_heap.capacity()))) return GxErrorState::passOn();
        for (int key = 0; key < n; ++key) {
            const T record = recordOf(key);
            if (!carries(record, key)) {
                clear();
                GX_HEAP_CHECK(carries(record, key), 0);
            }
            m_heap.appendUnordered(Entries::make(record, key));
            m_keyToPosition[key].position = key;
        }
        return 1;
    }
    // The record of `key` between fillKeyOrder and settle.
    T& unorderedRecord(int key) { return Entries::record(m_heap.unorderedAt(key)); }
    // Orders what fillKeyOrder put in, as inserts in key order would have.
    void settle() { m_heap.settle(0); }

    // The smallest record and its key (a default record and -1 when empty, after the
    // check line).
    const T& top() const { return Entries::record(m_heap.at(0)); }
    int topKey() const { return keyAt(0); }
    // Removes the smallest record; its key becomes absent.
    void pop() {
        const int index = 0, heapLen = count();
        GX_HEAP_CHECK(index < heapLen, );
        removeAtPosition(index);
    }

    bool contains(int key) const {
        return key >= 0 && key < m_keyToPosition.length() && m_keyToPosition[key].position != -1;
    }
    // Asks the processor for the key's map entry ahead of a lookup (a hint; no effect on
    // the heap).
    void prefetchKey(int key) const {
        if (key >= 0 && key < m_keyToPosition.length()) gxPrefetch(&m_keyToPosition[key]);
    }
    // Asks for the heap slot of a held key ahead of a set() (a hint; the key's map entry is
    // read, so prefetch that first when it is cold).
    void prefetchRecord(int key) const {
        if (contains(key)) m_heap.prefetchAt(m_keyToPosition[key].position);
    }
    // Asks for what a set() of a held key reads first: its slot, its parent's and its
    // children's (a hint, as prefetchRecord).
    void prefetchNeighbourhood(int key) const {
        if (contains(key)) m_heap.prefetchAround(m_keyToPosition[key].position);
    }
    // The record held under `key`, or null.
    const T* find(int key) const {
        return contains(key) ? &Entries::record(m_heap.at(m_keyToPosition[key].position)) : nullptr;
    }
    // The caller's value for a key of the map (0 .. keyMapLength()-1), held or not; the map
    // keeps it while it grows, and a new key's starts value-initialised.
    template <class D = KeyData, class = std::enable_if_t<!std::is_void_v<D>>>
    D& keyData(int key) {
        return m_keyToPosition[key].data;
    }
    template <class D = KeyData, class = std::enable_if_t<!std::is_void_v<D>>>
    const D& keyData(int key) const {
        return m_keyToPosition[key].data;
    }

    // Replaces the record of a held key and restores the heap order.
    void set(int key, const T& record) {
        const int heapIndex = heapIndexOf(key);
        GX_HEAP_CHECK(heapIndex != -1, );
        GX_HEAP_CHECK(carries(record, key), );
        m_heap.replaceAt(heapIndex, Entries::make(record, key));
    }
    // Removes a held key and its record.
    void remove(int key) {
        const int heapIndex = heapIndexOf(key);
        GX_HEAP_CHECK(heapIndex != -1, );
        removeAtPosition(heapIndex);
    }

    // Empties the heap; the key map keeps its size.
    void clear() {
        for (int position = 0; position < count(); ++position)
            m_keyToPosition[Entries::key(m_heap.at(position))].position = -1;
        m_heap.clear();
    }

    // Where a key's record sits in the heap (-1 when absent), and which key sits at a heap
    // position (-1 after the check line when out of range).
    int heapIndexOf(int key) const { return contains(key) ? m_keyToPosition[key].position : -1; }
    int keyAt(int index) const {
        const int heapLen = count();
        GX_HEAP_CHECK(index >= 0, -1);
        GX_HEAP_CHECK(index < heapLen, -1);
        return Entries::key(m_heap.at(index));
    }
    // The record at a heap position (heap order, not sorted).
    const T& at(int index) const { return Entries::record(m_heap.at(index)); }
    // Number of keys the key map covers.
    int keyMapLength() const { return m_keyToPosition.length(); }
    int heapCapacity() const { return m_heap.capacity(); }

    // Copies the records (with their keys) and the key map. Returns 0 when the copy cannot be allocated (this heap
    // is then left empty).
    unsigned copyFrom(const GxAssocHeapVec& other) {
        if (this == &other) return 1;
        if (!m_heap.copyFrom(other.m_heap) || !m_keyToPosition.copyFrom(other.m_keyToPosition)) {
            m_heap.clear();
            m_keyToPosition.clear();
            return GxErrorState::passOn();
        }
        return 1;
    }

private:
    using Entries = GxAssocHeapEntry<T, KeyOf>;
    using Entry = typename Entries::Entry;
    struct EntryLess {
        Less less{};
        bool operator()(const Entry& a, const Entry& b) const {
            return less(Entries::record(a), Entries::record(b));
        }
    };
    // Keeps the key map on the positions the heap reports.
    using Slot = GxAssocHeapSlot<KeyData>;
    struct KeyTracker {
        GxVec<Slot>* keyToPosition = nullptr;
        void operator()(int position, const Entry& entry) const {
            (*keyToPosition)[Entries::key(entry)].position = position;
        }
    };

    static bool carries(const T& record, int key) {
        if constexpr (std::is_void_v<KeyOf>) {
            (void)record;
            (void)key;
            return true;
        } else {
            return KeyOf()(record) == key;
        }
    }

    void removeAtPosition(int position) {
        const int key = Entries::key(m_heap.at(position));
        m_heap.removeAt(position);
        m_keyToPosition[key].position = -1;
    }

    unsigned resizeKeyMap(int length) {
        const int old = m_keyToPosition.length();
        if (!m_keyToPosition.setLength(length)) return GxErrorState::passOn();
        for (int key = old; key < length; ++key) m_keyToPosition[key] = Slot{};
        return 1;
    }

    GxVec<Slot> m_keyToPosition;
    GxHeapVec<Entry, EntryLess, KeyTracker> m_heap;
};
