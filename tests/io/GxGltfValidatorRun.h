#pragma once
// Runs the Khronos glTF validator (scripts/validate-gltf.sh) on files written by a test.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

const std::string kValidator = std::string(GXSIMP_SOURCE_DIR) + "/scripts/validate-gltf.sh";

struct ValidatorRun {
    int status = -1;  // 0 valid, 1 errors, 2 the validator cannot run
    std::string output;
};

ValidatorRun runValidator(const std::vector<std::string>& files) {
    std::string command = "'" + kValidator + "'";
    for (const std::string& f : files) command += " '" + f + "'";
    command += " 2>&1";
    ValidatorRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Validates `files`; skips the test when the validator cannot run here.
#define EXPECT_VALID_GLTF(files)                                                                  \
    do {                                                                                          \
        const ValidatorRun run = runValidator(files);                                             \
        if (run.status == 2)                                                                      \
            GTEST_SKIP() << "glTF validator unavailable (needs Node.js and npm): " << run.output; \
        EXPECT_EQ(run.status, 0) << run.output;                                                   \
    } while (0)

}  // namespace
