#pragma once
// GxHeapVec<T, Less, Placed>: a binary min-heap of records kept in one array.
//
// The record at position 0 is the smallest by `Less`. A record rises past its parent only
// while it is strictly less than the parent, and sinking prefers the left child unless the
// right one is strictly less, so records that compare equal keep their relative heap order.
// Records move through a hole (each level costs one move, not a swap), and every record that
// lands on a position is reported to `Placed` (a functor called as placed(position, record));
// a container that must know where its records sit (GxAssocHeapVec) follows those reports
// instead of searching. The array grows to twice its capacity, to 8 when it has none.
//
// A heap can also be filled in bulk: appendUnordered() puts records at the end without
// ordering them, and settle() then orders them as if they had been inserted one by one in
// that order (the same layout), without a staging copy.
//
// Misuse (a position outside the heap) is not fatal: the check prints one line to standard
// output, "Assertion failed: (<condition>) File: <this header> Line: <n>", and the
// operation does nothing (a read returns a default record).
//
// Less defaults to `a < b`; GxHeapValueLess orders records by their `value` member.
//
// @sa GxAssocHeapVec
#include <algorithm>
#include <cstdio>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxPrefetch.h"
#include "toolkit/GxVec.h"

// Prints the failed-check line of the heaps.
inline void gxHeapAssertFailed(const char* condition, const char* file, int line) {
    std::printf("Assertion failed: (%s) File: %s Line: %d\n", condition, file, line);
    std::fflush(stdout);
}

// Evaluates `cond`; when it fails, prints the check line and returns `onFail` from the
// enclosing function.
#define GX_HEAP_CHECK(cond, onFail)                        \
    do {                                                   \
        if (!(cond)) {                                     \
            gxHeapAssertFailed(#cond, __FILE__, __LINE__); \
            return onFail;                                 \
        }                                                  \
    } while (0)

template <class T>
struct GxHeapLess {
    bool operator()(const T& a, const T& b) const { return a < b; }
};

// Orders records by a `value` member, smallest first.
struct GxHeapValueLess {
    template <class T>
    bool operator()(const T& a, const T& b) const {
        return a.value < b.value;
    }
};

// The default observer: nothing follows the records.
struct GxHeapNoPlaced {
    template <class T>
    void operator()(int, const T&) const {}
};

template <class T, class Less = GxHeapLess<T>, class Placed = GxHeapNoPlaced>
class GxHeapVec {
public:
    GxHeapVec() = default;
    explicit GxHeapVec(Less less, Placed placed = Placed()) : m_less(less), m_placed(placed) {}
    // Copies go through copyFrom, which can report a failed allocation.
    GxHeapVec(const GxHeapVec&) = delete;
    GxHeapVec& operator=(const GxHeapVec&) = delete;

    void setPlaced(Placed placed) { m_placed = placed; }

    int length() const { return m_records.length(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    int capacity() const { return m_records.capacity(); }

    // The record at heap position `index`.
    const T& at(int index) const {
        static const T none{};
        const int heapLen = length();
        GX_HEAP_CHECK(index >= 0, none);
        GX_HEAP_CHECK(index < heapLen, none);
        return m_records[index];
    }
    const T& top() const { return at(0); }
    // Asks for the cache line of heap position `index` (a hint; nothing is checked or read).
    void prefetchAt(int index) const { gxPrefetch(m_records.data() + index); }
    // Asks for the cache lines of position `index`, its parent and its children: what a
    // replaceAt there compares first (a hint, as prefetchAt).
    void prefetchAround(int index) const {
        if (index < 0 || index >= length()) return;
        const T* records = m_records.data();
        gxPrefetch(records + index);
        if (index > 0) gxPrefetch(records + (index - 1) / 2);
        const int left = 2 * index + 1;
        if (left < length()) gxPrefetch(records + left);
        if (left + 1 < length()) gxPrefetch(records + left + 1);
    }

    // Adds a record at the end and lets it rise. Returns 0 when the array cannot grow.
    unsigned insert(const T& record) {
        if (!appendUnordered(record)) return GxErrorState::passOn();
        siftUp(length() - 1);
        return 1;
    }

    // Adds a record at the end without ordering it (see settle). Returns 0 when the array
    // cannot grow.
    unsigned appendUnordered(const T& record) {
        if (m_records.length() == m_records.capacity()) {
            const int grown = m_records.capacity() == 0 ? 8 : 2 * m_records.capacity();
            if (!m_records.preallocate(grown)) return GxErrorState::passOn();
        }
        m_records.append(record);
        return 1;
    }
    // A record appended but not yet settled, for filling in place (positions from `first`
    // on, as given to settle).
    T& unorderedAt(int index) { return m_records[index]; }
    // Orders the records from position `first` on as successive inserts would have.
    void settle(int first) {
        for (int index = std::max(first, 0); index < length(); ++index) siftUp(index);
    }

    // Replaces the record at `index`: it rises when it became smaller, else it sinks.
    void replaceAt(int index, const T& record) {
        const int heapLen = length();
        GX_HEAP_CHECK(index >= 0, );
        GX_HEAP_CHECK(index < heapLen, );
        const bool rises = m_less(record, m_records[index]);
        m_records[index] = record;
        if (rises)
            siftUp(index);
        else
            siftDown(index);
    }

    // Removes the record at `index`: the last record takes its place and settles.
    void removeAt(int index) {
        const int heapLen = length();
        GX_HEAP_CHECK(index >= 0, );
        GX_HEAP_CHECK(index < heapLen, );
        const int last = heapLen - 1;
        if (index != last) m_records[index] = m_records[last];
        m_records.removeLast();
        if (index < last && siftUp(index) == index) siftDown(index);
    }
    void pop() { removeAt(0); }

    void clear() { m_records.clear(); }
    // Makes room for n records, so that filling up to n never reallocates.
    unsigned reserve(int n) {
        if (!m_records.preallocate(n)) return GxErrorState::passOn();
        return 1;
    }

    // Copies the records (not the observer). Returns 0 when the copy cannot be allocated.
    unsigned copyFrom(const GxHeapVec& other) {
        if (!m_records.copyFrom(other.m_records)) return GxErrorState::passOn();
        m_less = other.m_less;
        return 1;
    }

private:
    void place(int index, const T& record) {
        m_records[index] = record;
        m_placed(index, m_records[index]);
    }
    // Lets the record at `index` rise; returns its final position (reported even when it
    // stays).
    int siftUp(int index) {
        const T moving = m_records[index];
        while (index > 0) {
            const int parent = (index - 1) / 2;
            if (!m_less(moving, m_records[parent])) break;
            place(index, m_records[parent]);
            index = parent;
        }
        place(index, moving);
        return index;
    }
    void siftDown(int index) {
        const T moving = m_records[index];
        const int n = length();
        for (;;) {
            const int left = 2 * index + 1;
            if (left >= n) break;
            // The level below the children is the next one read: ask for it while these
            // are compared (a large heap's lower levels are out of cache).
            const int grandchild = 2 * left + 1;
            if (grandchild < n) gxPrefetchRange(&m_records[grandchild], 4 * sizeof(T));
            int child = left;
            if (left + 1 < n && m_less(m_records[left + 1], m_records[left])) child = left + 1;
            if (!m_less(m_records[child], moving)) break;
            place(index, m_records[child]);
            index = child;
        }
        place(index, moving);
    }

    GxVec<T> m_records;
    Less m_less{};
    Placed m_placed{};
};
