#pragma once
// GxOptimizeJob: the work of `gxsimp optimize`: rewrites a model in place with the scene
// optimizers and prints what each step changed.
//
// Steps, in this order, each only when asked for:
//   --quadflip MASK  GxQuadFlipper with the operation bits MASK (2 flips quad diagonals,
//                    1 orientation, 4 crease flips, 8 duplicates, 16 degenerates, 32 T-edges,
//                    64 small manifold pieces, 128 fold-overs, 256 single-triangle holes,
//                    512 normals);
//   --tidy MASK      GxGraphOptimizer passes (1 empty branches, 2 single-child groups,
//                    4 instances for shared single children, 8 stacked transforms, 16 shapes
//                    with equal materials; 31 all);
//   --spatial        GxSpatialHier regrouping.
// Without any step the tidy passes run with mask 31. Masks take decimal or 0x hex.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "toolkit/GxGroup.h"

class GxOptimizeJob {
public:
    using ReadModel = GxAutoPtr<GxGroup> (*)(const std::string& path);
    using WriteModel = unsigned (*)(const GxNode& node, const std::string& path);
    using Report = int (*)(const char* what);
    using ReportFile = int (*)();
    using CheckOutput = bool (*)(const std::string& path);

    // Adds the `optimize` command to the tool.
    void add(CLI::App& app);
    // Runs it when the user chose it; -1 otherwise.
    int run(ReadModel read, WriteModel write, Report report, ReportFile reportFile,
            CheckOutput checkOutput);

    // The steps on a model already read; prints to `out`. False with the error state set
    // (the step's name in `failedStep`).
    unsigned optimize(GxGroup& model, std::FILE* out, const char*& failedStep);

    int quadflipMask = -1;  // -1: no quad flipping
    int tidyMask = -1;  // -1: no tidying
    bool spatial = false;

private:
    CLI::App* m_command = nullptr;
    std::string m_input, m_output, m_quadflip, m_tidy;
};
