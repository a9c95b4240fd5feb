#pragma once
// GxProgressDisplay: a one-line progress indicator for long reads, drawn on the terminal.
//
// It is active only when standard output is a terminal; otherwise it draws nothing, so
// piped and redirected output stays clean. A small drawing thread redraws the line every
// tenth of a second (the model importer reports progress only now and then, so the line
// also shows the time spent); nothing appears for reads shorter than half a second. The
// line is erased when the display is destroyed.
//
// Use: pass GxProgressDisplay::update with the display as data to
// GxModelReader::setProgressCB.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class GxProgressDisplay {
public:
    explicit GxProgressDisplay(std::string label);
    ~GxProgressDisplay();
    GxProgressDisplay(const GxProgressDisplay&) = delete;
    GxProgressDisplay& operator=(const GxProgressDisplay&) = delete;

    bool active() const { return m_thread.joinable(); }

    // A GxModelReader progress callback; `self` is the display. Never cancels.
    static bool update(float fraction, const char* stage, void* self);

private:
    void run();
    void draw(double seconds);

    std::string m_label;
    std::atomic<float> m_fraction{0.0f};
    std::atomic<const char*> m_stage{"reading"};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_drawn = false;
    std::thread m_thread;
};
