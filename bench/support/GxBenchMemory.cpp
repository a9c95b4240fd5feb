/*
 * Reads this process's VmRSS and VmHWM lines from /proc/self/status and resets the high-water mark
 * through /proc/self/clear_refs. A GxBenchMemory keeps the resident size taken at beginPhase() as
 * the baseline that phasePeakBytes() subtracts.
 */
#include "GxBenchMemory.h"

#include <cstdio>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Reads a "Key:   1234 kB" line of /proc/self/status.
std::size_t statusKilobytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    const std::size_t keyLength = std::strlen(key);
    char line[256];
    // kb stays 0 when the key is absent or its number unreadable, so the result is then 0.
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        // The key must be followed directly by ':', so it never matches a longer key that it
        // prefixes.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            std::sscanf(line + keyLength + 1, "%llu", &kb);
            break;
        }
    }
    std::fclose(f);
    return static_cast<std::size_t>(kb) * 1024;
}

}  // namespace

std::size_t GxBenchMemory::residentBytes() { return statusKilobytes("VmRSS"); }

std::size_t GxBenchMemory::peakResidentBytes() { return statusKilobytes("VmHWM"); }

bool GxBenchMemory::resetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
}

bool GxBenchMemory::beginPhase() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const bool reset = resetPeak();
    m_baseline = residentBytes();
    return reset;
}

std::size_t GxBenchMemory::phasePeakBytes() const {
    const std::size_t peak = peakResidentBytes();
    // The result is clamped to 0 when the peak is not above the baseline.
    return peak > m_baseline ? peak - m_baseline : 0;
}
