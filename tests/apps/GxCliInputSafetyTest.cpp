// The tool facing untrusted input: hostile headers and a memory budget end in one error
// line, and the reader's own messages appear only with -v.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "io/GxPlyWriter.h"
#include "support/GxTestFiles.h"

using gxtest::ScratchFolder;

namespace {

// Result of one run: the exit status, or -1 when the tool did not end by a normal exit, and each
// stderr line without its newline.
struct ToolResult {
    int exitCode = -1;
    std::vector<std::string> errLines;
};

// Runs the tool through the shell with `args` (quoted by the caller where needed).
ToolResult runTool(const ScratchFolder& folder, const std::string& args) {
    // Each run reuses the same capture file. The shell's `2>` truncates it, so errLines never
    // mixes the output of two runs.
    const std::string err = folder.file(".stderr");
    // Only the tool path is quoted here; `args` is spliced into the command as it is. Stdout is
    // thrown away, and stdin comes from /dev/null, so only stderr is checked.
    const std::string command =
        std::string("'") + GXSIMP_TOOL + "' " + args + " >/dev/null 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    ToolResult run;
    // A tool killed by a signal yields -1. The expected 1 or 0 never matches that, so a crash
    // fails the check.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // getline also yields a final line that lacks a newline, so a trailing message without a
    // newline is still counted.
    std::istringstream lines(gxtest::readBytes(err));
    for (std::string line; std::getline(lines, line);) run.errLines.push_back(line);
    return run;
}

// Wraps a path in single quotes so that the shell keeps it as one word.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A 200 x 200 grid of quads in a binary PLY: small on disk, some megabytes once read.
std::string writeGrid(const ScratchFolder& folder) {
    // The mesh has (200 + 1)² = 40401 vertices and 2 × 200² = 80000 triangles. That is small on
    // disk but large once read.
    GxPlyMesh mesh;
    const unsigned n = 200;
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x)
            mesh.positions.insert(mesh.positions.end(), {float(x), float(y), 0.0f});
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            // Corners of cell (x, y): a and b on row y, c and d on row y + 1. For x = y = 0 this
            // gives a = 0, b = 1, c = 201, d = 202, and the triangles (0, 1, 202) and (0, 202,
            // 201).
            const unsigned a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
        }
    const std::string path = folder.file("grid.ply");
    // EXPECT rather than ASSERT, because this helper returns a value. A failed write is reported
    // and the path is still returned.
    EXPECT_TRUE(GxPlyWriter::write(mesh, path));
    return path;
}

TEST(CliInputSafety, HostileHeadersAndAnExhaustedBudgetEndInOneErrorLine) {
    ScratchFolder folder;
    // The header declares two billion vertices and two billion faces. It is padded with NULs to
    // 250 bytes, so the body is far shorter than the counts claim. The header must stay under 250
    // bytes for the padding count to work.
    const std::string plyHeader =
        "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float "
        "x\nproperty float y\n"
        "property float z\nelement face 2000000000\nproperty list uchar int "
        "vertex_indices\nend_header\n";
    // Each case gives a trace name, the shell argument string, and a text that the single error
    // line must contain. The "budget" entry writes grid.ply while this array is built. The two
    // entries after it, and the ample-budget run at the end, read that file and rely on this
    // order.
    const struct {
        const char* name;
        std::string args;
        const char* message;
    } cases[] = {
        {"ply",
         "info " + quoted(folder.write("huge.ply",
                                       plyHeader + std::string(250 - plyHeader.size(), '\0'))),
         "declares 2000000000 'vertex' elements"},
        {"off", "info " + quoted(folder.write("huge.off", "OFF\n1234567890 1 0\n0 0 0\n")),
         "declares 1234567890 vertices"},
        {"stl",
         "info " + quoted(folder.write("short.stl", std::string(80, ' ') + "\xff\xff\xff\x0f" +
                                                        std::string(60, '\0'))),
         "binary STL file whose header declares"},
        {"budget", "--max-memory 1M info " + quoted(writeGrid(folder)),
         "(memory budget 1 MiB; see --max-memory)"},
        {"budgetAfterTheCommand",
         "convert " + quoted(folder.file("grid.ply")) + " -o " + quoted(folder.file("g.glb")) +
             " --max-memory 1M",
         "memory budget 1 MiB"},
        {"badBudget", "--max-memory lots info " + quoted(folder.file("grid.ply")),
         "'lots' is not a size"},
    };
    // Every case must exit with 1 and print exactly one stderr line, which starts with the tool's
    // error prefix.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult run = runTool(folder, c.args);
        EXPECT_EQ(run.exitCode, 1);
        // ASSERT here makes errLines[0] below valid. On failure, the streamed text shows the
        // surplus second line.
        ASSERT_EQ(run.errLines.size(), 1u) << (run.errLines.size() > 1 ? run.errLines[1] : "");
        // rfind(prefix, 0) == 0 is a starts-with test.
        EXPECT_EQ(run.errLines[0].rfind("gxsimp: error: ", 0), 0u) << run.errLines[0];
        EXPECT_NE(run.errLines[0].find(c.message), std::string::npos) << run.errLines[0];
    }
    // The same grid within an ample budget reads.
    EXPECT_EQ(runTool(folder, "--max-memory 1G info " + quoted(folder.file("grid.ply"))).exitCode,
              0);
}

TEST(CliInputSafety, ReaderMessagesAppearOnlyWhenVerbose) {
    ScratchFolder folder;
    // A one-triangle OBJ that must read silently.
    const std::string good =
        quoted(folder.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    // The glTF JSON stops inside an open node object, so reading it must fail.
    const std::string bad =
        quoted(folder.write("bad.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{"));

    ToolResult run = runTool(folder, "info " + good);
    EXPECT_EQ(run.exitCode, 0);
    // The streamed errLines[0] is evaluated only when the check fails, and then the vector is not
    // empty.
    EXPECT_TRUE(run.errLines.empty()) << run.errLines[0];

    run = runTool(folder, "info " + bad);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.errLines.size(), 1u);
    EXPECT_EQ(run.errLines[0].rfind("gxsimp: error: cannot read", 0), 0u) << run.errLines[0];

    // With -v, both files must produce reader lines. Only the bad one adds exactly one error line,
    // and no line may be of any third kind.
    for (const std::string& file : {good, bad}) {
        SCOPED_TRACE(file);
        run = runTool(folder, "info -v " + file);
        int readerLines = 0, errorLines = 0;
        for (const std::string& line : run.errLines) {
            // The bool comparison adds 0 or 1.
            readerLines += line.rfind("gxsimp: reader: ", 0) == 0;
            errorLines += line.rfind("gxsimp: error: ", 0) == 0;
        }
        EXPECT_GT(readerLines, 0);
        EXPECT_EQ(errorLines, file == bad ? 1 : 0);
        EXPECT_EQ(readerLines + errorLines, int(run.errLines.size()));
    }
}

}  // namespace
