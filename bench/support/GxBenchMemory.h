#pragma once
// GxBenchMemory: peak resident memory of one phase of a benchmark (Linux).
//
// beginPhase() returns freed heap to the system (malloc_trim), then resets the kernel's
// high-water mark of resident memory to the current resident size by writing "5" to
// /proc/self/clear_refs, and records that size as the baseline. phasePeakBytes() reads
// VmHWM from /proc/self/status and gives how far it rose above the baseline.
//
// Caveats: this measures resident pages of the whole process, not bytes requested.
// Memory that is allocated but never touched does not count; heap that an earlier phase
// freed but the allocator kept (small blocks below the mmap threshold that malloc_trim
// cannot give back) is reused without raising the figure; other threads' use counts too.
// Granularity is one page (4 KiB). The reset needs Linux 4.0 or later and a writable
// /proc/self/clear_refs; where it fails (some containers), beginPhase() returns false and
// the figure is the peak since process start minus the baseline, an upper bound that is
// only right for the first phase that grows the process. Elsewhere than Linux every
// figure is 0.
//
// Related: GxBenchTimer (wall-clock time of the same phase), GxBenchMesh.
#include <cstddef>

class GxBenchMemory {
public:
    // Starts a phase; false when the high-water mark could not be reset.
    bool beginPhase();
    // Highest resident size since beginPhase(), less the baseline, in bytes.
    std::size_t phasePeakBytes() const;
    // Baseline recorded by beginPhase(), in bytes.
    std::size_t baselineBytes() const { return m_baseline; }

    // VmRSS and VmHWM of this process, in bytes (0 when unavailable).
    static std::size_t residentBytes();
    static std::size_t peakResidentBytes();
    // Sets the high-water mark to the current resident size; false when unavailable.
    static bool resetPeak();

private:
    std::size_t m_baseline = 0;
};
