#pragma once
// GxBenchCheck: the self-checks of the benchmark programs. Every check is counted; a failed
// one prints "CHECK FAILED: <what>", and a program exits non-zero when any failed.
#include <cstdio>
#include <string>

class GxBenchCheck {
public:
    static void check(bool ok, const std::string& what) {
        ++s_checks;
        if (!ok) {
            ++s_failures;
            std::printf("CHECK FAILED: %s\n", what.c_str());
        }
    }
    static int checks() { return s_checks; }
    static int failures() { return s_failures; }

private:
    inline static int s_checks = 0;
    inline static int s_failures = 0;
};
