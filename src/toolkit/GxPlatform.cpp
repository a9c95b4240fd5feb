#include "toolkit/GxPlatform.h"

#include <atomic>

namespace {
std::atomic<std::size_t> g_memoryInUse{0};
thread_local long t_failCountdown = 0;
thread_local long t_allocationCount = 0;
}  // namespace

void GxPlatform::addToMemory(std::size_t bytes) noexcept { g_memoryInUse += bytes; }

void GxPlatform::removeFromMemory(std::size_t bytes) noexcept { g_memoryInUse -= bytes; }

std::size_t GxPlatform::memoryInUse() noexcept { return g_memoryInUse.load(); }

void GxPlatform::failAllocationAfter(long n) noexcept { t_failCountdown = n > 0 ? n : 0; }

long GxPlatform::allocationCount() noexcept { return t_allocationCount; }

bool GxPlatform::allocationFails() noexcept {
    ++t_allocationCount;
    if (t_failCountdown == 0) return false;
    return --t_failCountdown == 0;
}
