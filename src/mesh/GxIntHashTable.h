#pragma once
// GxIntHashTable: a multiset of non-negative ints in a fixed number of buckets.
//
// Value v lives in bucket v mod bucketCount; each bucket is a growable list that is
// scanned linearly, so the table is meant for sets that are rebuilt often and hold a few
// entries per bucket. add() never checks for duplicates. The table remembers the lowest
// and highest bucket used since the last reset(), so reset() and retrieve() touch only
// that range: a table that held a handful of values is emptied in a handful of steps, and
// the buckets keep their storage for the next round.
//
// Caveats: negative values are refused by add() and are never found. When the bucket
// array cannot be allocated, the constructor reports the failure (code 20) and the table
// behaves as an empty one; the next add() tries the allocation again, so the table works
// as soon as memory is back (isValid() tells whether the array exists).
//
// Related: GxBBoxSorter3f intersects its per-axis answers with two of these.
#include <cstdint>

#include "toolkit/GxVec.h"

class GxIntHashTable {
public:
    // `bucketCount` buckets (at least 1); a bucket reserves `initialBucketCapacity` slots
    // when it first receives a value.
    explicit GxIntHashTable(int bucketCount = 1023, int initialBucketCapacity = 2);
    ~GxIntHashTable();
    GxIntHashTable(const GxIntHashTable&) = delete;
    GxIntHashTable& operator=(const GxIntHashTable&) = delete;

    // Whether the bucket array is allocated.
    bool isValid() const { return m_buckets != nullptr; }
    int bucketCount() const { return m_bucketCount; }
    // Number of values held (duplicates counted).
    int length() const { return m_length; }

    // Appends the value to its bucket, also when it is already present. Allocates the
    // bucket array if the constructor could not.
    unsigned add(int value);
    unsigned add(const GxVec<int>& values);
    // found = whether the value is present.
    unsigned test(int value, unsigned& found) const {
        found = 0;
        if (!m_buckets || value < 0) return 1;
        for (int held : m_buckets[bucketOf(value)])
            if (held == value) {
                found = 1;
                break;
            }
        return 1;
    }
    // Removes the first copy of the value; a value that is absent is no error.
    unsigned remove(int value);
    // out = every value, bucket by bucket from the lowest used bucket to the highest.
    unsigned retrieve(GxVec<int>& out) const;
    // Keeps only the values that `other` also holds.
    unsigned intersection(const GxIntHashTable& other);
    // Empties the buckets used since the last reset; their storage stays.
    void reset();
    // Empties every bucket and frees its storage.
    void clear();

private:
    int bucketOf(int value) const {
        // value mod bucketCount without a division (exact for all 32-bit values).
        const std::uint64_t low = m_modMagic * static_cast<std::uint32_t>(value);
        return static_cast<int>(
            (static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(m_bucketCount)) >>
            64);
    }
    // Allocates the bucket array (which must not exist yet); reports a failure under `method`.
    unsigned _allocateBuckets(const char* method);

    GxVec<int>* m_buckets = nullptr;
    int m_bucketCount = 0;
    int m_initialBucketCapacity = 0;
    std::uint64_t m_modMagic = 0;
    int m_length = 0;
    int m_lowestUsed = 0;
    int m_highestUsed = -1;
};
