/*
 * Runs run() `repeats` times, each between setup() and after(), which stay untimed, and keeps the
 * best time and the largest phase peak. A failing run clears ok, skips its after() and ends the
 * loop. With repeats of 0, nothing runs and bestSeconds stays 1e300.
 */
#include "GxBenchFigures.h"

#include <algorithm>

#include "GxBenchMemory.h"
#include "GxBenchTimer.h"

GxBenchFigures gxBenchMeasure(int repeats, const std::function<bool()>& run,
                              const std::function<void()>& setup,
                              const std::function<void()>& after) {
    GxBenchFigures figures;
    for (int r = 0; r < repeats; ++r) {
        if (setup) setup();
        GxBenchMemory memory;
        memory.beginPhase();
        GxBenchTimer timer;
        const bool ok = run();
        const double seconds = timer.seconds();
        if (!ok) {
            figures.ok = false;
            break;
        }
        figures.bestSeconds = std::min(figures.bestSeconds, seconds);
        figures.peakBytes = std::max(figures.peakBytes, memory.phasePeakBytes());
        if (after) after();
    }
    return figures;
}
