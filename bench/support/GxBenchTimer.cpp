/*
 * Stopwatch methods that measure elapsed steady-clock time since construction or the last
 * restart(), in seconds or milliseconds.
 */
#include "GxBenchTimer.h"

GxBenchTimer::GxBenchTimer() { restart(); }

void GxBenchTimer::restart() { m_start = std::chrono::steady_clock::now(); }

double GxBenchTimer::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

double GxBenchTimer::milliseconds() const { return seconds() * 1000.0; }
