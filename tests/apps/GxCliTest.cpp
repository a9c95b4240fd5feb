// The command-line tool run as a person runs it: a subprocess with arguments, checked
// on its exit code, its output and the files it leaves.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "io/GxPngFile.h"
#include "support/GxTestFiles.h"
#include "support/GxTestShapes.h"
#include "support/brep/GxOcctTestShapes.h"
#include "toolkit/GxErrorState.h"

// The spawned tool is handed this process's environment.
extern char** environ;

namespace {

using gxtest::ScratchFolder;

// Captured result of one run. exitCode stays -1 when the spawn failed or the run was killed for
// hanging.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the tool with `args` (no shell), its output captured in files of `folder`; a run
// that takes longer than four minutes is killed and fails the test (a generous limit, so
// that a slow, shared sanitizer machine is not taken for a hang).
ToolRun runTool(const ScratchFolder& scratch, const std::vector<std::string>& args,
                const std::string& cwd = "", const std::string& tool = GXSIMP_TOOL) {
    // The capture files live in the scratch folder and are truncated by the open flags on each
    // run.
    const std::string outFile = scratch.file(".stdout"), errFile = scratch.file(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdin is /dev/null and stdout is a file. The tool never waits for input and never sees a
    // terminal, which the progress-line check relies on.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    // The glibc chdir action runs in the child before exec. Relative paths in `args` then resolve
    // against `cwd`, while an empty `cwd` keeps the test's own folder.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> cargs;
    // The char pointers point into `argv`'s strings, so `argv` must outlive the spawn call. The
    // list ends with the null that execve expects.
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = 0;
    ToolRun run;
    // posix_spawn returns an error number rather than setting errno; any nonzero value means no
    // child exists.
    const int spawned = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    // The file actions are needed only for the spawn call itself, so they are released right after
    // it.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << cargs[0];
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    // With WNOHANG, waitpid returns 0 while the child still runs. The loop polls every 5 ms until
    // it exits or the deadline passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After SIGKILL, the blocking waitpid reaps the child so it does not linger.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the tool hung";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Death by a signal maps to 128 + signal number, as shells report it. This lets the bad-input
    // test tell a crash (128 or more) from an error exit.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = gxtest::readBytes(outFile);
    run.err = gxtest::readBytes(errFile);
    // The capture files are deleted so that folder.entries() comparisons see only what the tool
    // itself left behind.
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    return run;
}

// Counts newline characters only. A result of 1 means one newline-terminated line; a last line
// with no newline adds nothing.
int countLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// A small assembly: a red plate and a blue box moved aside.
GxAutoPtr<GxGroup> makeModel() {
    // The tests below rely on this model's numbers: a 4 × 2 quad (2 triangles) and a unit box
    // moved to x 1–2 (12 triangles). That gives 14 triangles, 2 materials and the box (0, 0,
    // 0)–(4, 2, 1).
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("bench");
    GxAutoPtr<GxGroup> plate(new GxGroup);
    plate->setName("plate");
    plate->appendAttribute(gxtest::makeMaterial(0.9f, 0.1f, 0.1f).get());
    plate->addChild(gxtest::makeQuad(0, 0, 4, 2).get());
    GxAutoPtr<GxGroup> block(new GxGroup);
    block->setName("block");
    block->appendAttribute(gxtest::makeTranslation(1, 0, 0).get());
    block->appendAttribute(gxtest::makeMaterial(0.1f, 0.1f, 0.9f).get());
    block->addChild(gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    root->addChild(plate.get());
    root->addChild(block.get());
    return root;
}

class GxCli : public ::testing::Test {
protected:
    // Each test gets its own scratch folder, with model.glb written fresh in it.
    void SetUp() override {
        ASSERT_TRUE(GxModelWriter().write(*makeModel(), folder.file("model.glb")))
            << GxErrorState::last().toString();
    }
    // Returns an empty pointer when reading fails, so callers can ASSERT on it and print
    // GxErrorState::last().
    GxAutoPtr<GxGroup> read(const std::string& path) {
        GxGroup* out = nullptr;
        if (!GxModelReader().read(path, out)) return {};
        return GxAutoPtr<GxGroup>::adopt(out);
    }
    ScratchFolder folder;
};

// The expected texts cover the totals, both node names, the block's 12 triangles with normals, and
// the plate's diffuse colour.
TEST_F(GxCli, InfoPrintsCountsBoxMaterialsAndTree) {
    const ToolRun run = runTool(folder, {"info", folder.file("model.glb")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* expected :
         {"triangles    14", "materials    2", "bounding box (0, 0, 0) - (4, 2, 1)", "\"plate\"",
          "\"block\"", "12 triangles, normals", "diffuse (0.9, 0.1, 0.1, 1)"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " not in:\n" << run.out;
    // Not a terminal: no progress line.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

TEST_F(GxCli, ConvertWritesEveryFormat) {
    // Each output format is written and read back, and must still hold all 14 triangles.
    for (const char* name : {"out.gltf", "out.glb", "out.obj", "out.ply", "out.stl"}) {
        SCOPED_TRACE(name);
        const ToolRun run =
            runTool(folder, {"convert", folder.file("model.glb"), "-o", folder.file(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("14 triangles"), std::string::npos) << run.out;
        GxAutoPtr<GxGroup> back = read(folder.file(name));
        ASSERT_TRUE(back) << GxErrorState::last().toString();
        int nodes = 0, triangles = 0;
        back->statistics(nodes, triangles);
        EXPECT_EQ(triangles, 14);
    }
}

TEST_F(GxCli, ConvertTakesPathsRelativeToTheWorkingFolderAndOddNames) {
    // Semicolon, quotes, ampersand, dollar and parentheses all reach the tool unharmed, because
    // runTool passes arguments without a shell.
    const std::string odd = "a model; with 'quotes' & $(spaces).obj";
    // Both paths are relative and resolve only because the tool runs inside the scratch folder.
    const ToolRun run = runTool(folder, {"convert", "model.glb", "-o", odd}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(read(folder.file(odd)));
}

TEST_F(GxCli, BBoxPrintsAndWritesTheBox) {
    const ToolRun run =
        runTool(folder, {"bbox", folder.file("model.glb"), "-o", folder.file("box.stl")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The box replaces the 14-triangle model with a 12-triangle cuboid spanning the model's box.
    EXPECT_NE(run.out.find("14 triangles -> 12"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("box (0, 0, 0) - (4, 2, 1)"), std::string::npos) << run.out;
    GxAutoPtr<GxGroup> box = read(folder.file("box.stl"));
    ASSERT_TRUE(box);
    int nodes = 0, triangles = 0;
    box->statistics(nodes, triangles);
    EXPECT_EQ(triangles, 12);
    EXPECT_EQ(box->bBox(1).min(), GxVec3f(0, 0, 0));
    EXPECT_EQ(box->bBox(1).max(), GxVec3f(4, 2, 1));

    // Without -o, the command only prints the box.
    const ToolRun printOnly = runTool(folder, {"bbox", folder.file("model.glb")});
    EXPECT_EQ(printOnly.exitCode, 0);
    EXPECT_NE(printOnly.out.find("box (0, 0, 0) - (4, 2, 1)"), std::string::npos) << printOnly.out;
}

TEST_F(GxCli, HullPrintsItsSizeAndStatisticsAndWritesTheHull) {
    struct Case {
        std::vector<std::string> options;
        const char* expected;
        // Without plane options the hull's corner count is not fixed, so its triangle count is not
        // checked.
        int triangles;  // -1: not fixed (coplanar corners may stay as hull vertices)
    };
    const Case cases[] = {
        {{}, "pipeline: 2 shape(s) considered", -1},
        {{"--planes", "cube"},
         "plane-clipped hull with planes cube: 14 triangles -> 12 triangles, 8 vertices",
         12},
        {{"--planes", "cube+edges+corners", "--colors"}, "with planes cube+edges+corners", -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"hull", folder.file("model.glb"), "-o",
                                         folder.file("hull.ply")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(folder, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
        GxAutoPtr<GxGroup> hull = read(folder.file("hull.ply"));
        ASSERT_TRUE(hull);
        EXPECT_EQ(hull->bBox(1).min(), GxVec3f(0, 0, 0));
        EXPECT_EQ(hull->bBox(1).max(), GxVec3f(4, 2, 1));
        int nodes = 0, triangles = 0;
        hull->statistics(nodes, triangles);
        if (c.triangles >= 0) {
            EXPECT_EQ(triangles, c.triangles);
        }
    }
    // An unknown plane set must fail with the error prefix even before any output is named.
    const ToolRun bad = runTool(folder, {"hull", folder.file("model.glb"), "--planes", "sphere"});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.err.find("gxsimp: error:"), std::string::npos) << bad.err;
}

TEST_F(GxCli, DemoStillRuns) {
    const ToolRun run = runTool(folder, {"demo"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("bounding box"), std::string::npos) << run.out;
}

// Two levels give two table rows and two files.
TEST_F(GxCli, LodWritesOneFilePerLevelAndPrintsTheTable) {
    const ToolRun run = runTool(folder, {"lod", folder.file("model.glb"), "--levels", "0.3,0.6",
                                         "-o", folder.path(), "--format", "glb"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("hausdorff"), std::string::npos) << run.out;
    // Each level row carries its ray-cast quality (the ninth column), a share in (0, 1].
    std::istringstream table(run.out);
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        // Only rows starting with a digit are level rows; headers and other lines are skipped.
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::istringstream cells(line);
        std::string cell;
        // After nine reads, `cell` holds the ninth column.
        for (int c = 0; c < 9; ++c) cells >> cell;
        const float quality = std::strtof(cell.c_str(), nullptr);
        EXPECT_GT(quality, 0.0f) << line;
        EXPECT_LE(quality, 1.0f) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 2) << run.out;
    // Levels run from the finest to the coarsest, one file each.
    auto fine = read(folder.file("model_lod0.glb")), coarse = read(folder.file("model_lod1.glb"));
    ASSERT_TRUE(fine);
    ASSERT_TRUE(coarse);
    int nodes = 0, fineTriangles = 0, coarseTriangles = 0;
    fine->statistics(nodes, fineTriangles);
    coarse->statistics(nodes, coarseTriangles);
    EXPECT_GT(fineTriangles, 0);
    EXPECT_LT(coarseTriangles, fineTriangles);
    // 14 × 6 / 10 + 1 in integer arithmetic is 8 + 1 = 9, a ceiling for the 0.6 level.
    EXPECT_LE(fineTriangles, 14 * 6 / 10 + 1);
}

// Models so small that low levels leave nothing: every level still gets a non-empty file.
TEST_F(GxCli, LodOfASmallModelWritesTheCoarsestNonEmptyResultForLevelsThatLeaveNothing) {
    // A closed unit cube of 8 vertices and 12 triangles; the pyramid has 5 vertices and 6
    // triangles.
    const char* cube =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
        "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 "
        "7\nf 4 1 5\nf 4 5 8\n";
    const char* pyramid =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\n"
        "f 1 3 2\nf 1 4 3\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n";
    const struct {
        const char* name;
        const char* obj;
        const char* levels;
        int files;
    } cases[] = {
        {"cube", cube, "0.5,0.1", 2},
        {"pyramid", pyramid, "0.25", 1},
        {"cubeDownToZero", cube, "0.3,0,0.1", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder.write(std::string(c.name) + ".obj", c.obj);
        const ToolRun run =
            runTool(folder, {"lod", input, "--levels", c.levels, "-o", folder.path()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Falling back to the coarsest non-empty result is reported on stdout ("coarsest"), never
        // on stderr.
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("coarsest"), std::string::npos) << run.out;
        // Starts far above any count, so level 0 passes. Each later level may not have more
        // triangles than the one before it.
        int previous = 1 << 30;
        for (int i = 0; i < c.files; ++i) {
            GxAutoPtr<GxGroup> level =
                read(folder.file(std::string(c.name) + "_lod" + std::to_string(i) + ".glb"));
            ASSERT_TRUE(level) << "level " << i << ": " << GxErrorState::last().toString();
            int nodes = 0, triangles = 0;
            level->statistics(nodes, triangles);
            EXPECT_GT(triangles, 0) << "level " << i;
            EXPECT_LE(triangles, previous) << "level " << i;
            previous = triangles;
        }
    }
}

TEST_F(GxCli, LodCreatesAMissingOutputFolder) {
    // None of the three nested folders exist before the run.
    const std::string out = folder.file("levels/of/detail");
    const ToolRun run =
        runTool(folder, {"lod", folder.file("model.glb"), "--levels", "0.5", "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(read(out + "/model_lod0.glb"));
}

// An open, curved n x n sheet over the unit square (z = distance from the centre, squared).
std::string curvedSheetObj(int n) {
    std::ostringstream obj;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = i / double(n - 1), y = j / double(n - 1);
            obj << "v " << x << ' ' << y << ' ' << (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5)
                << '\n';
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // OBJ indices start at 1. For n = 12 and i = j = 0, this gives a = 1, b = 2, c = 13, d
            // = 14.
            const int a = j * n + i + 1, b = a + 1, c = a + n, d = c + 1;
            obj << "f " << a << ' ' << b << ' ' << d << "\nf " << a << ' ' << d << ' ' << c << '\n';
        }
    return obj.str();
}

// The cells of the table row of level `level` (split at blanks).
std::vector<std::string> tableRow(const std::string& out, int level) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        std::vector<std::string> row;
        for (std::string cell; cells >> cell;) row.push_back(cell);
        if (!row.empty() && row[0] == std::to_string(level)) return row;
    }
    return {};
}

// The geometric error column: tracked by default (the tool turns the quadric term on), not
// with the plain weights; an error bound stops a level above its target and says so.
TEST_F(GxCli, LodErrorColumnAndErrorBound) {
    // The 0.1 level of 242 triangles targets 24. Passing means at most 25 without a bound, and
    // more than 50 when the bound stops decimation early.
    const std::string input = folder.write("sheet.obj", curvedSheetObj(12));  // 242 triangles
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool errorTracked, bound;
    } cases[] = {
        {"toolDefaults", {}, true, false},
        {"plainWeights", {"--plain-weights"}, false, false},
        {"quadricOff", {"--quadric-weight", "0"}, false, false},
        {"errorBound", {"--max-error", "0.001"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"lod", input, "--levels", "0.1", "--no-distance"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(folder, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // level target triangles strips time error hausdorff rms [note]
        const std::vector<std::string> row = tableRow(run.out, 0);
        ASSERT_GE(row.size(), 6u) << run.out;
        const int triangles = std::stoi(row[2]);
        EXPECT_EQ(row[5] != "-", c.errorTracked) << run.out;
        if (c.errorTracked) {
            // With a bound the error must stay within 0.001; otherwise 1.0 is only a loose sanity
            // ceiling.
            EXPECT_LE(std::stof(row[5]), c.bound ? 0.001f : 1.0f) << run.out;
        }
        // The note cells come after the six fixed columns; "bound" appears there only when the
        // error bound stopped the level.
        EXPECT_EQ(std::find(row.begin() + 6, row.end(), "bound") != row.end(), c.bound) << run.out;
        if (c.bound) {
            EXPECT_GT(triangles, 2 * 25) << run.out;  // well above the target of 24
        } else {
            EXPECT_LE(triangles, 25) << run.out;
        }
    }
}

// With --lock-border every border vertex of the sheet is still there at 10 %; without it
// the border is decimated too (the control that shows the fixture can tell).
TEST_F(GxCli, LodLockBorderKeepsEveryBorderVertex) {
    // An n = 12 sheet has 4 × (12 − 1) = 44 border vertices.
    const int n = 12;
    const std::string input = folder.write("sheet.obj", curvedSheetObj(n));
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "locked" : "free");
        std::vector<std::string> args{"lod",           input, "--levels",   "0.1",
                                      "--no-distance", "-o",  folder.path()};
        if (lock) args.push_back("--lock-border");
        const ToolRun run = runTool(folder, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        GxAutoPtr<GxGroup> level = read(folder.file("sheet_lod0.glb"));
        ASSERT_TRUE(level) << GxErrorState::last().toString();
        std::vector<GxVec3f> corners;
        for (const auto& t : gxtest::worldTriangles(*level))
            for (const auto& c : t.corner) corners.push_back(c.position);
        int missing = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Interior vertices are skipped; only grid points on one of the four edges are
                // looked for.
                if (i != 0 && j != 0 && i != n - 1 && j != n - 1) continue;
                const float x = i / float(n - 1), y = j / float(n - 1);
                const bool found =
                    std::any_of(corners.begin(), corners.end(), [&](const GxVec3f& p) {
                        // Only x and y are compared, with a tolerance of 1e-5, since the output's
                        // positions pass through float and a file round trip.
                        return std::fabs(p[0] - x) < 1e-5f && std::fabs(p[1] - y) < 1e-5f;
                    });
                missing += found ? 0 : 1;
            }
        // The unlocked run must lose at least one border vertex. This proves the search can fail
        // at all.
        if (lock)
            EXPECT_EQ(missing, 0);
        else
            EXPECT_GT(missing, 0);
    }
}

// One refused invocation. `content` builds the input's bytes from a valid GLB. The returned text
// "fifo" makes the test create a named pipe instead.
struct BadCase {
    const char* name;
    const char* input;  // a file of the scratch folder
    std::string (*content)(const std::string& validGlb);  // null: not created
    std::vector<std::string> command;  // before INPUT; "-o OUTPUT" follows when output is set
    const char* output;
    const char* message;
};

// Each case must end in one error line. Cases with an output check that nothing is written; those
// about folders check that no folder is created.
const BadCase kBadCases[] = {
    {"missing", "none.glb", nullptr, {"info"}, nullptr, "cannot open"},
    {"missingConvert", "none.glb", nullptr, {"convert"}, "out.glb", "cannot open"},
    {"truncated",
     "cut.glb",
     [](const std::string& glb) { return glb.substr(0, glb.size() / 2); },
     {"convert"},
     "out.ply",
     "cannot read"},
    {"corrupt",
     "noise.stl",
     [](const std::string&) { return std::string(300, '\x7f'); },
     {"bbox"},
     "box.obj",
     "cannot read"},
    {"unsupportedInput",
     "model.xyz",
     [](const std::string&) { return std::string("0 0 0\n"); },
     {"info"},
     nullptr,
     "unsupported file format '.xyz'"},
    {"unsupportedOutput",
     "good.glb",
     [](const std::string& glb) { return glb; },
     {"convert"},
     "out.xyz",
     "unsupported output format '.xyz'"},
    {"outputFolderMissing",
     "good.glb",
     [](const std::string& glb) { return glb; },
     {"bbox"},
     "no/box.stl",
     "does not exist"},
    {"emptyModel",
     "empty.obj",
     [](const std::string&) { return std::string("v 0 0 0\nv 1 0 0\n"); },
     {"convert"},
     "out.glb",
     "empty model"},
    {"pipe",
     "pipe.ply",
     [](const std::string&) { return std::string("fifo"); },
     {"info"},
     nullptr,
     "not a regular file"},
    {"emptyFile",
     "empty.ply",
     [](const std::string&) { return std::string(); },
     {"bbox"},
     "box.glb",
     "empty model"},
    {"lodLevelAboveOne",
     "good.glb",
     [](const std::string& glb) { return glb; },
     {"lod", "--levels", "0.5,1.5"},
     "lods",
     "'1.5' is not a fraction between 0 and 1"},
    {"lodLevelNotANumber",
     "good.glb",
     [](const std::string& glb) { return glb; },
     {"lod", "--levels", "half"},
     "lods",
     "'half' is not a fraction"},
    {"lodMissing", "none.glb", nullptr, {"lod", "--levels", "0.5"}, nullptr, "cannot open"},
    {"lodOutputFolderIsAFile",
     "good.glb",
     [](const std::string& glb) { return glb; },
     {"lod"},
     "good.glb",
     "is not a folder"},
    {"lodOutputFolderUnderAFile",
     "good.glb",
     [](const std::string& glb) { return glb; },
     {"lod"},
     "good.glb/lods",
     "cannot create folder"},
    // A bad input leaves no new folder behind.
    {"lodMissingIntoNewFolder", "none.glb", nullptr, {"lod"}, "lods", "cannot open"},
    {"lodCorrupt",
     "cut.glb",
     [](const std::string& glb) { return glb.substr(0, glb.size() / 2); },
     {"lod", "--format", "obj"},
     nullptr,
     "cannot read"},
};

// Adds the case parameter to the GxCli fixture, so SetUp's model.glb is there to derive inputs
// from.
class GxCliBadInput : public GxCli, public ::testing::WithParamInterface<BadCase> {};

TEST_P(GxCliBadInput, OneErrorLineNonZeroExitNoOutputFile) {
    const BadCase& c = GetParam();
    if (c.content) {
        // The content function receives the bytes of SetUp's model.glb: the truncated cases keep
        // its first half, and the unsupported-output case copies it whole.
        const std::string bytes = c.content(gxtest::readBytes(folder.file("model.glb")));
        if (bytes == "fifo")
            ASSERT_EQ(mkfifo(folder.file(c.input).c_str(), 0600), 0);
        else
            folder.write(c.input, bytes);
    }
    // The snapshot is taken after the input is created, so only what the tool adds or removes
    // shows up. runTool deletes its own capture files.
    const auto before = folder.entries();
    std::vector<std::string> args = c.command;
    args.push_back(folder.file(c.input));
    if (c.output) {
        args.push_back("-o");
        args.push_back(folder.file(c.output));
    }
    const ToolRun run = runTool(folder, args);
    EXPECT_NE(run.exitCode, 0);
    // Only runTool's signal mapping produces 128 or more.
    EXPECT_LT(run.exitCode, 128) << "killed by a signal";
    EXPECT_EQ(countLines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("gxsimp: error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.entries(), before);  // no output, no leftovers
}

TEST_F(GxCli, UsageMistakesGetOneLine) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "A subcommand is required"},
        {{"convert", "model.glb"}, "--output is required"},
        {{"info"}, "INPUT is required"},
        {{"lod", "model.glb", "--plain-weights", "--max-error", "0.01"}, "excludes"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(folder, c.args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(countLines(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST_F(GxCli, CollocateByRatioOrTargetPrintsCountsAndWrites) {
    // Ratio 0 welds nothing, so all 14 triangles survive.
    const ToolRun byRatio = runTool(folder, {"collocate", folder.file("model.glb"), "--ratio", "0",
                                             "-o", folder.file("welded.stl")});
    ASSERT_EQ(byRatio.exitCode, 0) << byRatio.err;
    EXPECT_NE(byRatio.out.find("14 triangles -> 14 "), std::string::npos) << byRatio.out;
    EXPECT_NE(byRatio.out.find("collocation ratio 0 "), std::string::npos) << byRatio.out;
    GxAutoPtr<GxGroup> welded = read(folder.file("welded.stl"));
    ASSERT_TRUE(welded);
    int nodes = 0, triangles = 0;
    welded->statistics(nodes, triangles);
    EXPECT_EQ(triangles, 14);

    // Half the plate's width merges the whole model away: nothing to write, no failure.
    const ToolRun collapsed =
        runTool(folder, {"collocate", folder.file("model.glb"), "--ratio", "1"});
    EXPECT_EQ(collapsed.exitCode, 0) << collapsed.err;
    EXPECT_NE(collapsed.out.find("14 triangles -> 0 "), std::string::npos) << collapsed.out;

    // A target is given instead of a ratio; the tool still reports the ratio it used.
    const ToolRun byTarget =
        runTool(folder, {"collocate", folder.file("model.glb"), "--target", "0.9"});
    ASSERT_EQ(byTarget.exitCode, 0) << byTarget.err;
    EXPECT_NE(byTarget.out.find("collocation ratio "), std::string::npos) << byTarget.out;

    const struct {
        std::vector<std::string> args;
        const char* message;
    } mistakes[] = {
        {{"collocate", "model.glb"}, "needs --ratio R or --target T"},
        {{"collocate", "model.glb", "--ratio", "0.1", "--target", "0.5"}, "excludes"},
        {{"collocate", "model.glb", "--ratio", "1.5"}, "--ratio"},
    };
    for (const auto& c : mistakes) {
        // These arguments name the bare "model.glb", so they run inside the scratch folder.
        const ToolRun run = runTool(folder, c.args, folder.path());
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(countLines(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// Each case's name becomes the test name, so the names must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, GxCliBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(GxCli, EvaluatePrintsTheQualityPerDirectionAndWritesTheAnnotation) {
    // The model compared with itself must score exactly 1.0000. Each direction is listed, -Y among
    // them.
    const ToolRun same =
        runTool(folder, {"evaluate", folder.file("model.glb"), folder.file("model.glb")});
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("quality 1.0000"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("-Y"), std::string::npos) << same.out;

    // Its bounding box replaces the model, so the second evaluation cannot score 1.0000.
    ASSERT_EQ(
        runTool(folder, {"bbox", folder.file("model.glb"), "-o", folder.file("box.glb")}).exitCode,
        0);
    const ToolRun boxed =
        runTool(folder, {"evaluate", folder.file("model.glb"), folder.file("box.glb"), "--rays",
                         "500", "--annotate", folder.file("rays.ply")});
    ASSERT_EQ(boxed.exitCode, 0) << boxed.err;
    EXPECT_EQ(boxed.out.find("quality 1.0000"), std::string::npos) << boxed.out;
    // The annotation is a PLY file, recognised here by its vertex element line.
    EXPECT_NE(gxtest::readBytes(folder.file("rays.ply")).find("element vertex"), std::string::npos);

    // An annotation name other than PLY is refused with one line.
    const ToolRun badName =
        runTool(folder, {"evaluate", folder.file("model.glb"), folder.file("model.glb"),
                         "--annotate", folder.file("rays.txt")});
    EXPECT_NE(badName.exitCode, 0);
    EXPECT_EQ(countLines(badName.err), 1) << badName.err;
}

TEST_F(GxCli, VisibilityRemovesAPartHiddenInsideAnother) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    // A 4-unit box encloses a unit box at (1, 1, 1). Each has 12 triangles, so removing the inner
    // one removes 12 of 24 (50.0 %) and 1 of 2 shapes.
    root->addChild(gxtest::makeBoxShape(GxBox3f(0, 0, 0, 4, 4, 4)).get());
    root->addChild(gxtest::makeBoxShape(GxBox3f(1, 1, 1, 2, 2, 2)).get());
    ASSERT_TRUE(GxModelWriter().write(*root, folder.file("nested.glb")));
    const ToolRun run = runTool(folder, {"visibility", folder.file("nested.glb"), "--level", "0",
                                         "--size", "64", "-o", folder.file("visible.glb")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("12 cameras"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("removed 12 of 24 triangles (50.0%) and 1 of 2 shapes"),
              std::string::npos)
        << run.out;
    GxAutoPtr<GxGroup> visible = read(folder.file("visible.glb"));
    ASSERT_TRUE(visible);
    int nodes = 0, triangles = 0;
    visible->statistics(nodes, triangles);
    EXPECT_EQ(triangles, 12);
}

// Only the moved block yields feature lines: 12 edges, every vertex within x 1–2, y and z 0–1. The
// flat plate contributes none.
TEST_F(GxCli, FeaturesDrawsTheBoxEdgesInPlaceAndBrepvizWantsBreps) {
    const ToolRun run =
        runTool(folder, {"features", folder.file("model.glb"), "-o", folder.file("lines.obj")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("12 feature lines"), std::string::npos) << run.out;
    std::ifstream obj(folder.file("lines.obj"));
    int segments = 0;
    for (std::string line; std::getline(obj, line);) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        // OBJ "l" records are counted as segments; only "v" records are checked for position.
        segments += tag == "l";
        if (tag != "v") continue;
        float x, y, z;
        in >> x >> y >> z;
        EXPECT_TRUE(x >= 1 && x <= 2 && y >= 0 && y <= 1 && z >= 0 && z <= 1)
            << "the moved block's edges: " << line;
    }
    EXPECT_EQ(segments, 12);

    // A GLB holds meshes only, so brepviz has nothing to draw and exits with 1.
    const ToolRun viz = runTool(folder, {"brepviz", folder.file("model.glb")});
    EXPECT_EQ(viz.exitCode, 1);
    EXPECT_NE(viz.err.find("holds no part with a B-rep"), std::string::npos) << viz.err;
    const ToolRun badFormat =
        runTool(folder, {"features", folder.file("model.glb"), "-o", folder.file("lines.stl")});
    EXPECT_EQ(badFormat.exitCode, 1);
    EXPECT_NE(badFormat.err.find("use .glb or .obj"), std::string::npos) << badFormat.err;

    // A STEP assembly of two parts: their B-rep edges, and the drawing of both B-reps.
    const std::string pair = folder.file("pair.step");
    // The assembly holds two parts, named Block and Pin.
    ASSERT_TRUE(gxtest::writeTwoPartAssemblyStep(pair));
    const ToolRun edges = runTool(folder, {"features", pair, "--brep"});
    ASSERT_EQ(edges.exitCode, 0) << edges.err;
    EXPECT_NE(edges.out.find("B-rep edge points"), std::string::npos) << edges.out;
    const ToolRun drawing = runTool(folder, {"brepviz", pair, "-o", folder.file("pair.glb")});
    ASSERT_EQ(drawing.exitCode, 0) << drawing.err;
    EXPECT_NE(drawing.out.find("2 part(s) drawn"), std::string::npos) << drawing.out;
    // Text matching "Tessellating curve" must not reach stdout.
    EXPECT_EQ(drawing.out.find("Tessellating curve"), std::string::npos) << "kept quiet";
    struct stat written {};
    EXPECT_EQ(::stat(folder.file("pair.glb").c_str(), &written), 0);
}

// STEP input: info, convert and lod read the parts' meshes; a broken file gets one line.
TEST_F(GxCli, StepFilesAreReadByInfoConvertAndLod) {
    const std::string pair = folder.file("pair.step"), block = folder.file("block.stp");
    ASSERT_TRUE(gxtest::writeTwoPartAssemblyStep(pair));
    // The .stp extension is tested too, with a single cylinder part.
    ASSERT_TRUE(gxtest::writeStep(gxtest::occtCylinderWithHole(), block));

    const ToolRun info = runTool(folder, {"info", pair});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Block"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Pin"), std::string::npos) << info.out;

    const ToolRun convert = runTool(folder, {"convert", pair, "-o", folder.file("pair.glb")});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    auto converted = read(folder.file("pair.glb"));
    ASSERT_TRUE(converted);
    EXPECT_NEAR(converted->bBox(1).max()[0], 22.0f, 1e-3f) << "the pin placed at x = 20";

    const ToolRun lod =
        runTool(folder, {"lod", block, "--levels", "0.5", "-o", folder.path(), "--format", "glb"});
    ASSERT_EQ(lod.exitCode, 0) << lod.err;
    auto level = read(folder.file("block_lod0.glb"));
    ASSERT_TRUE(level);
    int nodes = 0, triangles = 0;
    level->statistics(nodes, triangles);
    EXPECT_GT(triangles, 0);

    // A third of a valid STEP file must be refused with one line.
    const std::string bytes = gxtest::readBytes(block);
    const ToolRun cut =
        runTool(folder, {"info", folder.write("cut.step", bytes.substr(0, bytes.size() / 3))});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(countLines(cut.err), 1) << cut.err;
    EXPECT_NE(cut.err.find("not a valid STEP file"), std::string::npos) << cut.err;
}

// STEP and IGES reading is a module beside the tool, loaded on the first such file: a tool
// without it reads the other formats, and a STEP file gets one line naming what is missing.
TEST_F(GxCli, ToolWithoutItsCadModuleStillReadsOtherFormats) {
    // The tool is copied alone into the scratch folder, away from the CAD module beside the
    // build's tool.
    const std::string lone = folder.file("gxsimp");
    std::filesystem::copy_file(GXSIMP_TOOL, lone);
    ASSERT_TRUE(GxModelWriter().write(*gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)),
                                      folder.file("box.glb")));
    const std::string pair = folder.file("pair.step");
    ASSERT_TRUE(gxtest::writeTwoPartAssemblyStep(pair));

    const ToolRun box = runTool(folder, {"info", folder.file("box.glb")}, "", lone);
    EXPECT_EQ(box.exitCode, 0) << box.err;
    EXPECT_NE(box.out.find("triangles    12"), std::string::npos) << box.out;
    const ToolRun step = runTool(folder, {"info", pair}, "", lone);
    EXPECT_EQ(step.exitCode, 1);
    EXPECT_EQ(countLines(step.err), 1) << step.err;
    EXPECT_NE(step.err.find("needs the module libgxsimp_cad.so"), std::string::npos) << step.err;
    // The build's own tool, run on the same file, is the control: it finds the module.
    EXPECT_EQ(runTool(folder, {"info", pair}).exitCode, 0) << "the tool of the build finds it";
}

TEST_F(GxCli, OptimizeReportsEachStepAndKeepsTheModelsLook) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    // Twelve placements, x two units apart. Box heights cycle through 1, 2, 3 and diffuse red
    // through 0, 0.1, 0.2, 0.3, so shapes and materials repeat.
    for (int k = 0; k < 12; ++k) {
        GxAutoPtr<GxGroup> holder(new GxGroup);
        holder->appendAttribute(gxtest::makeTranslation(2.0f * k, 0, 0).get());
        GxAutoPtr<GxTriStripSet> box = gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1 + k % 3));
        box->appendAttribute(gxtest::makeMaterial(0.1f * (k % 4), 0.5f, 0.5f).get());
        holder->addChild(box.get());
        root->addChild(holder.get());
    }
    ASSERT_TRUE(GxModelWriter().write(*root, folder.file("parts.glb")));
    const ToolRun run =
        runTool(folder, {"optimize", folder.file("parts.glb"), "--quadflip", "2", "--tidy", "31",
                         "--spatial", "-o", folder.file("tidy.glb")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One report line per step asked for, then the final node count.
    for (const char* line : {"quadflip (mask 2): 12 shape(s) rebuilt",
                             "tidy (mask 31):", "spatial: 12 node(s) regrouped", "nodes "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    GxAutoPtr<GxGroup> before = read(folder.file("parts.glb")),
                       after = read(folder.file("tidy.glb"));
    ASSERT_TRUE(before && after);
    // World triangles are compared with diffuse colour too: the optimize steps may restructure the
    // tree but not change the look.
    gxtest::Compare look;
    look.diffuse = true;
    EXPECT_TRUE(gxtest::sameTriangles(gxtest::worldTriangles(*before),
                                      gxtest::worldTriangles(*after), look));

    // A --tidy mask that is not a number is refused with one line.
    const ToolRun bad = runTool(folder, {"optimize", folder.file("parts.glb"), "--tidy", "all"});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_EQ(countLines(bad.err), 1) << bad.err;
}

}  // namespace

namespace {
// Pixels of a panel (left edge x0, width w, rows 0..rows-1) that differ from the panel's
// top-left pixel, the background.
int drawnPixels(const std::vector<std::uint8_t>& rgba, int imageWidth, int x0, int w, int rows) {
    // The background is the pixel at row 0, column x0. Only RGB is compared, so alpha differences
    // are not counted.
    const std::uint8_t* bg = &rgba[std::size_t(x0) * 4];
    int n = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * imageWidth + x) * 4];
            n += p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2];
        }
    return n;
}
}  // namespace

TEST_F(GxCli, LodPreviewDrawsTheInputAndEveryLevelSideBySide) {
    const std::string png = folder.file("levels.png");
    // Levels 0.6,0.3 plus the input make three panels.
    const ToolRun run = runTool(folder, {"lod", folder.file("model.glb"), "--levels", "0.6,0.3",
                                         "--no-distance", "--preview", png});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(GxPngFile::read(png, w, h, rgba)) << GxErrorState::last().toString();
    // Three square panels in a row, a strip of text below.
    ASSERT_EQ(w % 3, 0);
    const int panel = w / 3;
    EXPECT_GT(h, panel);
    for (int i = 0; i < 3; ++i) {
        // More than panel² / 50, that is over 2 % of each panel, must differ from the background.
        EXPECT_GT(drawnPixels(rgba, w, i * panel, panel, panel), panel * panel / 50) << i;
        // The label under the panel is drawn too.
        int label = 0;
        for (int y = panel; y < h; ++y)
            for (int x = i * panel; x < (i + 1) * panel; ++x)
                label += rgba[(std::size_t(y) * w + x) * 4] < 128;
        EXPECT_GT(label, 20) << i;
    }

    // Anything but a PNG name is refused before any work.
    const ToolRun bad =
        runTool(folder, {"lod", folder.file("model.glb"), "--preview", folder.file("levels.jpg")});
    // The refusal exits with 1 and names the .png extension it wants.
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find(".png"), std::string::npos) << bad.err;
}

TEST_F(GxCli, ReliefWritesATexturedGltfAndAPreview) {
    const std::string out = folder.file("relief.glb");
    // --size 64 keeps the relief image small.
    const ToolRun run =
        runTool(folder, {"relief", folder.file("model.glb"), "--size", "64", "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto relief = read(out);
    ASSERT_TRUE(relief);
    int nodes = 0, triangles = 0;
    relief->statistics(nodes, triangles);
    EXPECT_GT(triangles, 0);
    // The relief stays inside the model's box (give or take a pixel).
    const GxBox3f model = makeModel()->bBox(1), box = relief->bBox(1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(box.min()[k], model.min()[k] - 0.1f) << k;
        EXPECT_LE(box.max()[k], model.max()[k] + 0.1f) << k;
    }
    // The GLB must reference a base-colour texture.
    EXPECT_NE(gxtest::readBytes(out).find("baseColorTexture"), std::string::npos);
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(GxPngFile::read(folder.file("relief_preview.png"), w, h, rgba))
        << GxErrorState::last().toString();
    // The preview has two square panels of width w / 2. Each must differ from the background in
    // more than w² / 400 = (w / 2)² / 100 pixels, that is 1 %.
    ASSERT_EQ(w % 2, 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(drawnPixels(rgba, w, i * w / 2, w / 2, w / 2), w * w / 400) << i;

    // An .stl output is refused, since the relief needs a .glb.
    const ToolRun bad =
        runTool(folder, {"relief", folder.file("model.glb"), "-o", folder.file("relief.stl")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find(".glb"), std::string::npos) << bad.err;
}

// An assembly of one ball placed three times: by default the levels keep the tree and the
// one shared ball; --flat gives one shape per placement; --quantize and --emit-lod-nodes
// write compact files with level-of-detail switches.
TEST_F(GxCli, LodKeepsTheAssemblyUnlessFlatAndWritesCompactFiles) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("rack");
    // One sphere shape is added under all three slots, so it has three parents.
    auto ball = gxtest::makeSphereShape(1.0f, 12, 24);
    for (int i = 0; i < 3; ++i) {
        GxAutoPtr<GxGroup> slot(new GxGroup);
        slot->setName("slot" + std::to_string(i));
        slot->appendAttribute(gxtest::makeTranslation(3.0f * (i + 1), 0, 0).get());
        slot->addChild(ball.get());
        root->addChild(slot.get());
    }
    const std::string input = folder.file("rack.glb");
    ASSERT_TRUE(GxModelWriter().write(*root, input)) << GxErrorState::last().toString();
    auto in = read(input);
    ASSERT_TRUE(in);
    int inNodes = 0, inTriangles = 0;
    in->statistics(inNodes, inTriangles);

    // How many parents the shape below each slot has, and the level's counts.
    struct Level {
        int nodes = 0, triangles = 0, parentsOfBall = 0;
    };
    // Reads a level and reports its counts and how many parents the first slot's first child has.
    // Three parents mean the shared shape survived. On a failed read it reports the failure and
    // returns zeros.
    auto levelOf = [&](const std::string& file) {
        Level l;
        auto node = read(file);
        EXPECT_TRUE(node) << file;
        if (!node) return l;
        node->statistics(l.nodes, l.triangles);
        const GxNode* slot = node->numChildren() > 0 ? node->child(0) : nullptr;
        if (slot && slot->numChildren() > 0) l.parentsOfBall = slot->child(0)->numParents();
        return l;
    };
    const std::string assembly = folder.file("assembly"), flat = folder.file("flat");
    ToolRun run = runTool(folder, {"lod", input, "--levels", "0.4", "-o", assembly, "--quantize",
                                   "--emit-lod-nodes", "--no-distance"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("1 distinct shape(s)"), std::string::npos) << run.out;
    const Level kept = levelOf(assembly + "/rack_lod0.glb");
    EXPECT_EQ(kept.nodes, inNodes);
    EXPECT_EQ(kept.parentsOfBall, 3);
    EXPECT_LT(kept.triangles, inTriangles);
    // The 0.4 level of the shared ball must keep at most 40 % of the input's triangles.
    EXPECT_LE(kept.triangles, inTriangles * 4 / 10);
    const std::string lods = gxtest::readBytes(assembly + "/rack_lods.glb");
    EXPECT_NE(lods.find("\"MSFT_lod\""), std::string::npos);
    EXPECT_NE(lods.find("KHR_mesh_quantization"), std::string::npos);
    const Level finest = levelOf(assembly + "/rack_lods.glb");
    EXPECT_EQ(finest.triangles, inTriangles) << "a reader without MSFT_lod sees the input";

    run = runTool(folder, {"lod", input, "--levels", "0.4", "-o", flat, "--flat", "--no-distance"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(levelOf(flat + "/rack_lod0.glb").parentsOfBall, 1);

    // --flat with --emit-lod-nodes is refused, and so is --quantize with OBJ output, each with one
    // line.
    run = runTool(folder, {"lod", input, "--flat", "--emit-lod-nodes"});
    EXPECT_NE(run.exitCode, 0);
    run = runTool(folder, {"lod", input, "--quantize", "--format", "obj"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(countLines(run.err), 1) << run.err;
}

// A thin open band beside a ball: the shared decimation would empty the band at every level;
// it stands in at two triangles instead, so every level keeps the input's nodes and each
// switch has a mesh at every level; both placements and both levels share the stand-in.
TEST_F(GxCli, LodKeepsAPartTheDecimationWouldEmptyAtEveryLevel) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("rig");
    GxAutoPtr<GxGroup> body(new GxGroup);
    body->setName("body");
    body->addChild(gxtest::makeSphereShape(1.0f, 12, 24).get());
    root->addChild(body.get());
    GxAutoPtr<GxTriStripSet> band(new GxTriStripSet);
    std::vector<float> v;
    const int segments = 24;
    for (int i = 0; i <= segments; ++i) {
        // i % segments makes the last angle equal the first (i = 24 gives 0), closing the ring.
        const float a = 2.0f * 3.14159265f * float(i % segments) / float(segments);
        // 25 angles × 2 heights = 50 points in one strip, that is 48 triangles, on a ring of
        // radius 0.3 and height 0.05.
        for (float z : {0.0f, 0.05f})
            v.insert(v.end(), {0.3f * std::cos(a), 0.3f * std::sin(a), z});
    }
    band->addPrimitive(GxStrideIter(v.data(), int(v.size() / 3)), {}, {}, {});
    for (int i = 0; i < 2; ++i) {
        GxAutoPtr<GxGroup> slot(new GxGroup);
        slot->setName("tag" + std::to_string(i));
        // The two placements sit at x = 3 and x = 5, clear of the unit ball.
        slot->appendAttribute(gxtest::makeTranslation(3.0f + 2.0f * float(i), 0, 0).get());
        slot->addChild(band.get());
        root->addChild(slot.get());
    }
    const std::string input = folder.file("rig.glb");
    ASSERT_TRUE(GxModelWriter().write(*root, input)) << GxErrorState::last().toString();
    auto in = read(input);
    ASSERT_TRUE(in);
    int inNodes = 0, inTriangles = 0;
    in->statistics(inNodes, inTriangles);

    const std::string out = folder.file("out");
    const ToolRun run = runTool(folder, {"lod", input, "--levels", "0.2,0.05", "-o", out,
                                         "--emit-lod-nodes", "--quantize", "--no-distance"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* level : {"/rig_lod0.glb", "/rig_lod1.glb"}) {
        auto node = read(out + level);
        ASSERT_TRUE(node) << level;
        int nodes = 0, triangles = 0;
        node->statistics(nodes, triangles);
        EXPECT_EQ(nodes, inNodes) << level << ": the band stays in the level";
        // The root's children are the body and the two tags; child(1) is the first tag.
        ASSERT_EQ(node->numChildren(), 3) << level;
        int tagNodes = 0, bandTriangles = 0;
        node->child(1)->statistics(tagNodes, bandTriangles);
        EXPECT_GT(bandTriangles, 0) << level;
        EXPECT_LE(bandTriangles, 2) << level;
    }

    // Read with tinygltf, because the MSFT_lod switches must be inspected directly rather than
    // through GxModelReader.
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, out + "/rig_lods.glb"))
        << error;
    // Per switch (a node with MSFT_lod): its name, its mesh and whether each level has one.
    struct Switch {
        std::string name;
        int mesh = -1;
        std::vector<bool> levelHasMesh;
    };
    std::vector<Switch> switches;
    for (const tinygltf::Node& n : model.nodes) {
        auto lod = n.extensions.find("MSFT_lod");
        if (lod == n.extensions.end()) continue;
        Switch s{n.name, n.mesh, {}};
        // The extension's "ids" list the nodes of the coarser levels; each is checked for a mesh.
        const tinygltf::Value& ids = lod->second.Get("ids");
        for (std::size_t k = 0; k < ids.ArrayLen(); ++k)
            s.levelHasMesh.push_back(model.nodes[std::size_t(ids.Get(int(k)).Get<int>())].mesh >=
                                     0);
        switches.push_back(s);
    }
    ASSERT_EQ(switches.size(), 3u) << "the ball and two placements of the band";
    std::map<int, int> switchesOfMesh;
    for (const Switch& s : switches) {
        ASSERT_EQ(s.levelHasMesh.size(), 2u) << s.name;
        EXPECT_GE(s.mesh, 0) << s.name << ": the finest level is the input shape";
        EXPECT_TRUE(s.levelHasMesh[0] && s.levelHasMesh[1]) << s.name;
        // Counts switches by their finest mesh index: the ball and one band mesh make two keys.
        ++switchesOfMesh[s.mesh];
    }
    EXPECT_EQ(switchesOfMesh.size(), 2u) << "placements share the band's mesh";
    EXPECT_EQ(model.meshes.size(), 5u)
        << "ball and band, the ball at each level and one stand-in of the band for both";
    // A reader without the extension sees the input.
    auto lods = read(out + "/rig_lods.glb");
    ASSERT_TRUE(lods);
    int nodes = 0, triangles = 0;
    lods->statistics(nodes, triangles);
    EXPECT_EQ(triangles, inTriangles);
}
