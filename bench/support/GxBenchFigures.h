#pragma once
// GxBenchFigures: the best wall time and the largest peak memory of a benchmark phase run
// several times, and gxBenchMeasure, the one loop every benchmark times its phases with.
//
// gxBenchMeasure(repeats, run, setup, after) does, `repeats` times: setup() (untimed),
// then run() timed with GxBenchTimer and its peak memory taken with GxBenchMemory, then
// after() (untimed: release here what run() built, so that freeing it is not timed). It
// keeps the best time and the largest peak of all runs. A run that returns false stops
// the loop: `ok` is then false and the figures cover the runs before it.
//
// Caveats: on a shared machine compare best times of a few runs; memory figures are those
// of GxBenchMemory (resident pages of the whole process).
//
// Related: GxBenchTimer, GxBenchMemory.
#include <cstddef>
#include <functional>

struct GxBenchFigures {
    double bestSeconds = 1e300;
    std::size_t peakBytes = 0;
    bool ok = true;

    double bestMilliseconds() const { return 1000.0 * bestSeconds; }
    double peakMiB() const { return double(peakBytes) / (1024.0 * 1024.0); }
};

GxBenchFigures gxBenchMeasure(int repeats, const std::function<bool()>& run,
                              const std::function<void()>& setup = {},
                              const std::function<void()>& after = {});
