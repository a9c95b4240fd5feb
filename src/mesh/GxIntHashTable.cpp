/*
 * Stores non-negative ints in a fixed array of GxVec buckets and picks the bucket with a
 * multiply-based remainder instead of a division. add() grows the chosen bucket and widens the
 * range from m_lowestUsed to m_highestUsed. retrieve(), intersection() and reset() walk only that
 * range, while clear() walks every bucket and frees its storage. The constructor allocates the
 * bucket array, and if that failed the first add() tries again. Every other method treats a
 * missing array as an empty table.
 */
#include "mesh/GxIntHashTable.h"

#include <algorithm>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"

GxIntHashTable::GxIntHashTable(int bucketCount, int initialBucketCapacity)
    : m_initialBucketCapacity(std::max(initialBucketCapacity, 1)) {
    if (bucketCount < 1) {
        GxErrorState::throwStdError("GxIntHashTable", "Constructor", "initialTableSize > 0", 5);
        return;
    }
    m_bucketCount = bucketCount;
    // With one bucket the sum wraps to 0 and bucketOf returns 0 for every value. With 4 buckets
    // the magic is 2^62: value 7 gives 7·2^62 mod 2^64 = 3·2^62, and 3·2^62·4 >> 64 = 3, which is
    // 7 mod 4.
    m_modMagic = UINT64_C(0xFFFFFFFFFFFFFFFF) / static_cast<std::uint64_t>(bucketCount) + 1;
    // Lowest starts at the top bucket and highest at 0, so the first add's min and max both land
    // on its bucket.
    m_lowestUsed = bucketCount - 1;
    m_highestUsed = 0;
    _allocateBuckets("Constructor");
}

GxIntHashTable::~GxIntHashTable() { delete[] m_buckets; }

unsigned GxIntHashTable::_allocateBuckets(const char* method) {
    if (m_bucketCount < 1) {
        // Constructed with no buckets: nothing can ever be stored.
        return GxErrorState::fail("GxIntHashTable", method, "avTable != NULL", 5);
    }
    m_buckets = gxNewArray<GxVec<int>>(static_cast<std::size_t>(m_bucketCount));
    if (!m_buckets) {
        return GxErrorState::fail("GxIntHashTable", method,
                                  "Allocation failed: avTable = new GxVeci[initialTableSize]", 20);
    }
    return 1;
}

unsigned GxIntHashTable::add(int value) {
    if (value < 0) {
        return GxErrorState::fail("GxIntHashTable", "add", "value >= 0", 5);
    }
    if (!m_buckets && !_allocateBuckets("add")) return GxErrorState::passOn();
    const int b = bucketOf(value);
    GxVec<int>& bucket = m_buckets[b];
    // A bucket gets storage only when it first receives a value, and again after clear() has freed
    // it.
    if (bucket.capacity() == 0 && !bucket.preallocate(m_initialBucketCapacity)) {
        return GxErrorState::passOn();
    }
    if (!bucket.append(value)) {
        return GxErrorState::passOn();
    }
    ++m_length;
    // remove() never narrows this range, so it may include buckets that have become empty; walking
    // them costs only an empty loop.
    m_lowestUsed = std::min(m_lowestUsed, b);
    m_highestUsed = std::max(m_highestUsed, b);
    return 1;
}

unsigned GxIntHashTable::add(const GxVec<int>& values) {
    for (int v : values)
        if (!add(v)) {
            return GxErrorState::passOn();
        }
    return 1;
}

unsigned GxIntHashTable::remove(int value) {
    if (!m_buckets || value < 0) return 1;
    GxVec<int>& bucket = m_buckets[bucketOf(value)];
    const int at = bucket.find(value);
    if (at >= 0) {
        bucket.remove(at);
        --m_length;
    }
    return 1;
}

unsigned GxIntHashTable::retrieve(GxVec<int>& out) const {
    out.clear();
    if (!m_buckets) return 1;
    if (!out.preallocate(m_length)) {
        return GxErrorState::passOn();
    }
    // The loop does nothing when nothing was added since the last reset, because lowest then
    // exceeds highest; with a single bucket it runs once over an empty list.
    for (int b = m_lowestUsed; b <= m_highestUsed; ++b)
        out.stl().insert(out.end(), m_buckets[b].begin(), m_buckets[b].end());
    return 1;
}

unsigned GxIntHashTable::intersection(const GxIntHashTable& other) {
    if (!m_buckets) return 1;
    if (!other.m_buckets) {  // the other table is empty
        reset();
        return 1;
    }
    for (int b = m_lowestUsed; b <= m_highestUsed; ++b) {
        auto& held = m_buckets[b].stl();
        // remove_if moves the values that other holds to the front in their order; the count
        // behind `kept` is what leaves m_length.
        const auto kept = std::remove_if(held.begin(), held.end(), [&](int v) {
            unsigned found = 0;
            other.test(v, found);
            return !found;
        });
        m_length -= static_cast<int>(held.end() - kept);
        held.erase(kept, held.end());
    }
    return 1;
}

void GxIntHashTable::reset() {
    if (!m_buckets) return;
    // Buckets outside the used range are already empty, so clearing only the range empties the
    // table while each list keeps its capacity.
    for (int b = m_lowestUsed; b <= m_highestUsed; ++b) m_buckets[b].clear();
    m_length = 0;
    m_lowestUsed = m_bucketCount - 1;
    m_highestUsed = 0;
}

void GxIntHashTable::clear() {
    if (!m_buckets) return;
    for (int b = 0; b < m_bucketCount; ++b) m_buckets[b].freeAll();
    m_length = 0;
    m_lowestUsed = m_bucketCount - 1;
    m_highestUsed = 0;
}
