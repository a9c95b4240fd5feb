#pragma once
// The tool's commands that cast rays or draw: `evaluate` scores a simplified model against
// its original with the ray-cast evaluator; `visibility` removes what a ring of cameras
// around the model cannot see; `relief` replaces a model by a relief-textured box made from
// six views of it. All draw offscreen (no display needed).
#include <string>

#include <CLI/CLI.hpp>

#include "toolkit/GxGroup.h"

struct GxRenderCommands {
    // What the commands need from the tool: reading and writing models, reporting errors.
    using ReadModel = GxAutoPtr<GxGroup> (*)(const std::string& path);
    using WriteModel = unsigned (*)(const GxNode& node, const std::string& path);
    using Report = int (*)(const char* what);
    using ReportFile = int (*)();
    using CheckOutput = bool (*)(const std::string& path);

    CLI::App* evaluate = nullptr;
    CLI::App* visibility = nullptr;
    CLI::App* relief = nullptr;
    std::string reliefOutput;
    int reliefSize = 512;
    std::string original, simplified, annotate;
    int rays = 1000;
    std::string input, output, mode = "tri";
    int level = 1, threshold = 0, size = 512;

    // Adds the commands to the tool.
    void add(CLI::App& app);
    // Runs the command the user chose; -1 when it was neither of these.
    int run(ReadModel read, WriteModel write, Report report, ReportFile reportFile,
            CheckOutput checkOutput) const;

private:
    int runEvaluate(ReadModel read, Report report, ReportFile reportFile) const;
    int runVisibility(ReadModel read, WriteModel write, Report report, ReportFile reportFile,
                      CheckOutput checkOutput) const;
    int runRelief(ReadModel read, WriteModel write, Report report, ReportFile reportFile,
                  CheckOutput checkOutput) const;
};
