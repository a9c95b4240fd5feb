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
// Caveats: negative values are refused by add() and are never found. A table whose
// bucket array could not be allocated reports the failure from its constructor and
// refuses every later operation that needs buckets (isValid() tells).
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

    bool isValid() const { return m_buckets != nullptr; }
    int bucketCount() const { return m_bucketCount; }
    // Number of values held (duplicates counted).
    int length() const { return m_length; }

    // Appends the value to its bucket, also when it is already present.
    unsigned add(int value);
    unsigned add(const GxVec<int>& values);
    // found = whether the value is present.
    unsigned test(int value, unsigned& found) const {
        found = 0;
        if (!m_buckets) return _refuseWithoutBuckets("test");
        if (value < 0) return 1;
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
        return static_cast<int>((static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(m_bucketCount)) >> 64);
    }
    unsigned _refuseWithoutBuckets(const char* method) const;

    GxVec<int>* m_buckets = nullptr;
    int m_bucketCount = 0;
    int m_initialBucketCapacity = 0;
    std::uint64_t m_modMagic = 0;
    int m_length = 0;
    int m_lowestUsed = 0;
    int m_highestUsed = -1;
};
