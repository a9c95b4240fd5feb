/*
 * Enforces a process-wide heap budget by replacing every global operator new and delete form with
 * functions that count bytes in an atomic total and refuse requests that would pass a limit. Each
 * allocation form routes through allocate. It checks the limit, picks malloc or aligned_alloc by
 * alignment and adds the block's usable size to g_used. release subtracts that same usable size
 * before freeing, so the count stays balanced whatever size the caller passes to delete.
 * GxMemoryBudget's static methods set and read the limit, report the count, and parse and format
 * byte sizes.
 */
#include "GxMemoryBudget.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define GX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GX_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// SIZE_MAX marks "no limit"; limit() maps it back to 0 for callers.
constexpr std::size_t kNoLimit = SIZE_MAX;
// Bytes currently handed out, as measured by malloc_usable_size, which can exceed the requested
// size; relaxed atomics because no other memory is ordered by this total.
std::atomic<std::size_t> g_used{0};
std::atomic<std::size_t> g_limit{kNoLimit};

void* allocate(std::size_t n, std::size_t alignment) noexcept {
    // A zero-byte request must still return a distinct pointer, so it is served as one byte.
    if (n == 0) n = 1;
    const std::size_t limit = g_limit.load(std::memory_order_relaxed);
    // Written as used > limit - n rather than used + n > limit so the sum cannot wrap; the n >
    // limit test keeps limit - n from wrapping. Example: limit 100, used 90, n 20 gives 90 > 80,
    // so the request fails.
    if (limit != kNoLimit && (n > limit || g_used.load(std::memory_order_relaxed) > limit - n))
        return nullptr;
    void* p = nullptr;
    // Plain forms pass alignment 0 and take malloc; only over-aligned requests use aligned_alloc,
    // whose size is rounded up to a multiple of the alignment, e.g. n 100 with alignment 64 asks
    // for 128.
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        p = std::malloc(n);
    else
        p = std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
    // The usable size, not n, is added so that release can subtract exactly the same amount
    // without knowing n.
    if (p) g_used.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    // Every block here came from malloc or aligned_alloc, so malloc_usable_size and free apply to
    // both kinds.
    g_used.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

void* allocateOrThrow(std::size_t n, std::size_t alignment) {
    void* p = allocate(n, alignment);
    // The throwing forms turn a null from allocate, whether over budget or out of memory, into
    // std::bad_alloc.
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

// The replaced global allocation functions: every form counts against the budget.
void* operator new(std::size_t n) { return allocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return allocateOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateOrThrow(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocateOrThrow(n, std::size_t(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, std::size_t(a));
}
// The sized and aligned delete forms ignore their extra arguments because release reads the size
// back from the allocator.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

void GxMemoryBudget::setLimit(std::size_t bytes) {
    // Zero stores kNoLimit, which turns the budget off; it leaves any address-space limit set by
    // an earlier call in place.
    g_limit.store(bytes ? bytes : kNoLimit, std::memory_order_relaxed);
#ifndef GX_ADDRESS_SANITIZER
    // The address space too, with room for code, stacks and the allocator's own reserves.
    constexpr std::size_t kHeadroom = std::size_t(1) << 30;
    rlimit current{};
    // The bytes < kNoLimit - kHeadroom test keeps bytes + kHeadroom from wrapping.
    if (bytes && bytes < kNoLimit - kHeadroom && getrlimit(RLIMIT_AS, &current) == 0) {
        const rlim_t wanted = bytes + kHeadroom;
        // Only the soft limit is changed, and only when the hard limit allows the new value;
        // otherwise the address space stays as it was.
        if (current.rlim_max == RLIM_INFINITY || wanted < current.rlim_max) {
            current.rlim_cur = wanted;
            setrlimit(RLIMIT_AS, &current);
        }
    }
#endif
}

std::size_t GxMemoryBudget::limit() {
    const std::size_t l = g_limit.load(std::memory_order_relaxed);
    return l == kNoLimit ? 0 : l;
}

std::size_t GxMemoryBudget::inUse() { return g_used.load(std::memory_order_relaxed); }

std::size_t GxMemoryBudget::physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when a value is unknown, which yields 0 here.
    return pages > 0 && pageSize > 0 ? std::size_t(pages) * std::size_t(pageSize) : 0;
}

bool GxMemoryBudget::parseSize(const std::string& text, std::size_t& bytes) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Rejects text with no leading number, zero, negatives, NaN and infinities; strtod leaves end
    // just after the number, where the unit begins.
    if (end == text.c_str() || !(value > 0) || !std::isfinite(value)) return false;
    std::string unit(end);
    // Units are case-insensitive, so GiB, gib and G all match; a space before the unit stays in
    // the string and is rejected, as in "2 G".
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double scale = 0;
    if (unit.empty() || unit == "b")
        scale = 1;
    else if (unit == "k" || unit == "kb" || unit == "kib")
        scale = 1024.0;
    else if (unit == "m" || unit == "mb" || unit == "mib")
        scale = 1024.0 * 1024.0;
    else if (unit == "g" || unit == "gb" || unit == "gib")
        scale = 1024.0 * 1024.0 * 1024.0;
    else if (unit == "t" || unit == "tb" || unit == "tib")
        scale = 1024.0 * 1024.0 * 1024.0 * 1024.0;
    else
        return false;
    // Example: "1.5G" gives 1.5 * 1073741824 = 1610612736 bytes.
    const double total = value * scale;
    // Totals under one byte, such as "0.5", are refused; the upper bound keeps the value within
    // what a 64-bit size_t holds before the cast.
    if (total < 1 || total >= 1.8e19) return false;
    bytes = static_cast<std::size_t>(total);
    return true;
}

std::string GxMemoryBudget::describe(std::size_t bytes) {
    static const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes);
    int unit = 0;
    // Divides by 1024 until the value is under 1024 or the unit is TiB: 1536 prints "1.5 KiB",
    // 2147483648 "2 GiB"; plain bytes print without decimals, as "1000 bytes".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.3g %s", value, units[unit]);
    return text;
}
