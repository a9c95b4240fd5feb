/*
 * Draws a one-line terminal progress display from a background thread. The constructor starts the
 * thread only when standard output is a terminal. update, called by the reader, only stores the
 * fraction and stage in atomics. The thread sleeps on the condition variable and redraws until the
 * destructor sets m_stop under the mutex, wakes it, joins it and erases the line if one was drawn.
 */
#include "GxProgressDisplay.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kPeriod = std::chrono::milliseconds(100);
}  // namespace

GxProgressDisplay::GxProgressDisplay(std::string label) : m_label(std::move(label)) {
    if (isatty(STDOUT_FILENO)) m_thread = std::thread(&GxProgressDisplay::run, this);
}

GxProgressDisplay::~GxProgressDisplay() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    if (m_drawn) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
    }
}

bool GxProgressDisplay::update(float fraction, const char* stage, void* self) {
    auto* display = static_cast<GxProgressDisplay*>(self);
    display->m_fraction.store(fraction);
    display->m_stage.store(stage);
    return true;
}

void GxProgressDisplay::run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate form returns true at once when the destructor has already asked to stop, so a
    // read shorter than kDelay returns here without drawing anything.
    if (m_wake.wait_for(lock, kDelay, [this] { return m_stop; })) return;
    while (!m_wake.wait_for(lock, kPeriod, [this] { return m_stop; }))
        draw(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void GxProgressDisplay::draw(double seconds) {
    static const char kSpinner[] = "|/-\\";
    // One spinner frame per tenth of a second: at 1.25 s, tick is 12 % 4 = 0.
    const int tick = static_cast<int>(seconds * 10.0) % 4;
    std::printf("\r\033[K%c %s: %s %3d%% (%.1f s)", kSpinner[tick], m_label.c_str(), m_stage.load(),
                static_cast<int>(m_fraction.load() * 100.0f), seconds);
    std::fflush(stdout);
    m_drawn = true;
}
