#pragma once
// The tool's commands for feature lines and B-rep drawings: `features` draws a model's
// feature edges (from the meshes, or with --brep from the parts' B-rep edges), `brepviz`
// draws the structure of the parts' B-reps (trims with direction arrows, parameter-space
// layout, control nets, tessellation). Both can write the drawing to .glb or .obj.
#include <string>

#include <CLI/CLI.hpp>

#include "toolkit/GxGroup.h"

struct GxFeatureCommands {
    // What the commands need from the tool: reading models, reporting errors.
    using ReadModel = GxAutoPtr<GxGroup> (*)(const std::string& path);
    using Report = int (*)(const char* what);
    using ReportFile = int (*)();

    CLI::App* features = nullptr;
    CLI::App* brepviz = nullptr;
    std::string input, output;
    float angle = 18.0f;
    bool brep = false;
    bool verbose = false;

    // Adds both commands to the tool.
    void add(CLI::App& app);
    // Runs the command the user chose; -1 when it was neither of these.
    int run(ReadModel read, Report report, ReportFile reportFile) const;

private:
    int runFeatures(ReadModel read, Report report, ReportFile reportFile) const;
    int runBrepviz(ReadModel read, Report report, ReportFile reportFile) const;
};
