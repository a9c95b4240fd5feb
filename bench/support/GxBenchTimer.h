#pragma once
// GxBenchTimer: wall-clock stopwatch for benchmark phases.
//
// Reads the monotonic clock (std::chrono::steady_clock), so the figures are elapsed real
// time including any time the process waited for the CPU; on a shared machine take the
// best of a few runs. Starts running when constructed; restart() sets zero again.
//
// Related: GxBenchMemory (peak memory of the same phase), GxBenchMesh.
#include <chrono>

class GxBenchTimer {
public:
    GxBenchTimer();
    void restart();
    double seconds() const;
    double milliseconds() const;

private:
    std::chrono::steady_clock::time_point m_start;
};
