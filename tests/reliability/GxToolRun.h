#pragma once
// Runs the command-line tool as a subprocess for the reliability tests: exit code, output,
// and whether a sanitizer spoke up (which also ends a process with code 1).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/GxTestFiles.h"

extern char** environ;

namespace gxtest {

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
    bool hung = false;

    // The sanitizers' reports, which must never appear.
    bool sanitizerReport() const {
        return err.find("AddressSanitizer") != std::string::npos ||
               err.find("LeakSanitizer") != std::string::npos ||
               err.find("runtime error:") != std::string::npos;
    }
    // A clean end: success, or one clear error line ("gxsimp: error: ..." or, for a step
    // of the library that failed, "gxsimp: <step> failed: ...") and code 1.
    ::testing::AssertionResult endedCleanly() const {
        if (hung) return ::testing::AssertionFailure() << "hung";
        if (sanitizerReport()) return ::testing::AssertionFailure() << err;
        if (exitCode == 0) return ::testing::AssertionSuccess();
        const bool clearError =
            err.find("gxsimp: error: ") != std::string::npos ||
            (err.rfind("gxsimp: ", 0) == 0 && err.find(" failed: ") != std::string::npos);
        if (exitCode == 1 && clearError) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "exit code " << exitCode << ", stderr: " << err;
    }
};

// Runs the tool with `args` (no shell); output goes through files of `scratch`. A run that
// takes longer than `limitSeconds` is killed and reported as hung.
inline ToolRun runTool(const ScratchFolder& scratch, const std::vector<std::string>& args,
                       int limitSeconds = 240) {
    const std::string outFile = scratch.file(".stdout"), errFile = scratch.file(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv{GXSIMP_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = 0;
    ToolRun run;
    const int spawned = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << cargs[0];
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.hung = true;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readBytes(outFile);
    run.err = readBytes(errFile);
    return run;
}

}  // namespace gxtest
