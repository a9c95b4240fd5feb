#pragma once
// GxPlatform: process-wide bookkeeping of the toolkit's heap use, and the test hook
// that makes a chosen allocation fail.
//
// Every allocation that the toolkit or the library guards with an "Allocation failed"
// report (objects derived from GxBase, toolkit containers, gxNew) first asks
// allocationFails(). A test arms the hook with failAllocationAfter(n): the n-th guarded
// allocation from then on fails, once; the hook then disarms itself. Counting the
// allocations of a run (allocationCount) and failing each in turn exercises every
// allocation-failure path of an operation.
//
// The hook and the counter are per thread; the heap-use figure is process-wide.
//
// Large blocks: adviseLargeBlock asks the system to back a block of several MiB with large
// pages where it offers them on request (Linux transparent huge pages in "madvise" mode). A
// mesh's big arrays are read at random (a collapse lands anywhere in a heap of millions of
// records); with 4 KiB pages nearly every such read also misses the address translation
// cache. A hint only: contents never change, and systems without it ignore the call.
#include <cstddef>

class GxPlatform {
public:
    // Heap use reported by toolkit objects and containers, in bytes.
    static void addToMemory(std::size_t bytes) noexcept;
    static void removeFromMemory(std::size_t bytes) noexcept;
    static std::size_t memoryInUse() noexcept;

    // Makes the n-th guarded allocation from now on fail (1 = the next one); 0 disarms.
    static void failAllocationAfter(long n) noexcept;
    // Number of guarded allocations made on this thread so far.
    static long allocationCount() noexcept;
    // Called by every guarded allocation: counts it and tells whether it must fail.
    static bool allocationFails() noexcept;

    // Blocks at least this large get the large-page hint.
    static constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;
    // Gives the large-page hint for the whole large pages inside [p, p + bytes) when bytes
    // reaches kLargeBlockBytes; does nothing otherwise.
    static void adviseLargeBlock(void* p, std::size_t bytes) noexcept;
};
