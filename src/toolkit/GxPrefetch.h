#pragma once
// gxPrefetch: asks the processor to bring the cache line holding an address closer, ahead of
// a read that a hot loop will make soon (a heap's key map, a vertex's quadric). A hint
// only: it never faults, changes no data and may be ignored.
//
// gxPrefetchRange prefetches the first and the last byte of an object that may straddle two
// cache lines.
//
// Caveats: with compilers that offer no prefetch instruction the calls do nothing; results
// never depend on them, only speed does.
#include <cstddef>

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

inline void gxPrefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    (void)address;
#endif
}

inline void gxPrefetchRange(const void* address, std::size_t bytes) {
    const char* first = static_cast<const char*>(address);
    gxPrefetch(first);
    if (bytes > 1) gxPrefetch(first + bytes - 1);
}
