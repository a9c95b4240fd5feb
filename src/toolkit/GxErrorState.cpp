/*
 * Keeps one error record per thread: throwStdError overwrites it and empties its trail,
 * rethrowError extends the trail only while an error is set, and clear resets it.
 */
#include "toolkit/GxErrorState.h"

namespace {
// Caps the trail, so deep chains of pass-ons stop adding names after 64.
constexpr std::size_t kMaxTrail = 64;

struct ThreadErrorState {
    GxError error;
    bool set = false;
};

ThreadErrorState& state() {
    thread_local ThreadErrorState s;
    return s;
}
}  // namespace

std::string GxError::toString() const {
    return className + "::" + method + ": " + message + " (code " + std::to_string(code) + ")";
}

void GxErrorState::throwStdError(const char* className, const char* method, const char* message,
                                 unsigned code) {
    ThreadErrorState& s = state();
    // Null texts are stored as empty strings.
    s.error.className = className ? className : "";
    s.error.method = method ? method : "";
    s.error.message = message ? message : "";
    s.error.code = code;
    s.error.trail.clear();
    s.set = true;
}

void GxErrorState::rethrowError(const char* passedOnBy) {
    ThreadErrorState& s = state();
    if (s.set && s.error.trail.size() < kMaxTrail)
        s.error.trail.emplace_back(passedOnBy ? passedOnBy : "?");
}

bool GxErrorState::hasError() { return state().set; }

const GxError& GxErrorState::last() { return state().error; }

void GxErrorState::clear() {
    ThreadErrorState& s = state();
    s.error = GxError{};
    s.set = false;
}
