/*
 * Keeps a process-wide atomic count of heap bytes in use, a per-thread allocation counter, and a
 * per-thread countdown that makes one chosen guarded allocation fail. adviseLargeBlock marks the
 * whole 2 MiB pages inside a large block for huge pages on Linux and does nothing elsewhere.
 */
#include "toolkit/GxPlatform.h"

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
std::atomic<std::size_t> g_memoryInUse{0};
// Zero means disarmed; each thread has its own countdown.
thread_local long t_failCountdown = 0;
thread_local long t_allocationCount = 0;
}  // namespace

void GxPlatform::addToMemory(std::size_t bytes) noexcept { g_memoryInUse += bytes; }

void GxPlatform::removeFromMemory(std::size_t bytes) noexcept { g_memoryInUse -= bytes; }

std::size_t GxPlatform::memoryInUse() noexcept { return g_memoryInUse.load(); }

// Negative counts are treated as 0 and disarm the hook.
void GxPlatform::failAllocationAfter(long n) noexcept { t_failCountdown = n > 0 ? n : 0; }

long GxPlatform::allocationCount() noexcept { return t_allocationCount; }

bool GxPlatform::allocationFails() noexcept {
    ++t_allocationCount;
    if (t_failCountdown == 0) return false;
    // With n = 2, the first call turns 2 into 1 and returns false, the second turns 1 into 0 and
    // returns true; the count then stays 0, so later calls pass.
    return --t_failCountdown == 0;
}

void GxPlatform::adviseLargeBlock(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p == nullptr || bytes < kLargeBlockBytes) return;
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    // Start is rounded up and end rounded down to 2 MiB boundaries: p at 1 MiB with 5 MiB gives 2
    // MiB to 6 MiB.
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLargePage - 1);
    // A refusal (no such support, a kernel built without it) leaves the block as it was.
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
