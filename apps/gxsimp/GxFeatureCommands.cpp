/*
 * Adds two subcommands, features and brepviz, to the command-line app and runs whichever one the
 * user picked. add() binds their options to the struct's fields. run() then dispatches on the
 * subcommand that was parsed. Each runner checks the output target, reads the model through the
 * caller's callback, and runs and times one extractor or visualizer. It then prints counts of the
 * result and writes it when -o was given. Read and extraction errors go through the callbacks, the
 * others return 1, success returns 0, and run() gives -1 when neither subcommand was chosen.
 */
#include "GxFeatureCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "brep/GxLmPartVisualize.h"
#include "feature/GxFeatureLinesExtract.h"
#include "feature/GxFeatureVertsExtract.h"
#include "io/GxLineWriter.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPointSet.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock since start, for the timings the runners print.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps standard output quiet while it lives (the B-rep drawing prints a line per trim
// curve; -v shows them).
class QuietStdout {
public:
    // With quiet false nothing is redirected and m_saved stays -1, so the destructor does nothing.
    // Otherwise the C stream is flushed first so that text already buffered still reaches the real
    // output. Then descriptor 1 is saved with dup and pointed at /dev/null.
    explicit QuietStdout(bool quiet) {
        if (!quiet) return;
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        // If the save, the open or the redirect fails, restore() puts back what was saved (nothing
        // when dup itself failed), so output is left unredirected rather than half switched.
        if (m_saved < 0 || null < 0 || ::dup2(null, 1) < 0) restore();
        // The /dev/null descriptor is closed once dup2 has copied it onto 1; descriptor 1 keeps
        // the redirect.
        if (null >= 0) ::close(null);
    }
    ~QuietStdout() { restore(); }

private:
    // Flushes what was buffered during the quiet period into /dev/null, puts the saved descriptor
    // back on 1 and resets m_saved, so a second call, such as the destructor after a failed
    // constructor, does nothing.
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
};

// Returns 1 after writing and printing the writer's counts, 0 when the writer fails, leaving the
// caller to report the error state.
unsigned writeLines(const GxNode& drawing, const std::string& output) {
    GxLineWriter writer;
    if (!writer.write(drawing, output)) return 0;
    std::printf("wrote %s: %d segments, %d points, %d triangles\n", output.c_str(),
                writer.writtenSegments(), writer.writtenPoints(), writer.writtenTriangles());
    return 1;
}

// Prints the last error recorded in GxErrorState and gives the exit code 1.
int reportWriteError() {
    std::fprintf(stderr, "gxsimp: error: %s\n", GxErrorState::last().message.c_str());
    return 1;
}

}  // namespace

// run() acts on one subcommand only, so both bind the same input and output fields.
void GxFeatureCommands::add(CLI::App& app) {
    features = app.add_subcommand(
        "features", "Draw a model's feature edges as lines (from the mesh, or the B-rep edges)");
    features->add_option("input", input, "Model file")->required();
    // The range check rejects angles outside 0 to 180 degrees at parse time.
    features
        ->add_option("--angle", angle,
                     "Dihedral angle in degrees beyond which a mesh edge is a feature "
                     "(default 18)")
        ->check(CLI::Range(0.0f, 180.0f));
    features->add_flag("--brep", brep,
                       "Take the parts' B-rep edges (and print their corner points) where parts "
                       "have B-reps");
    features->add_option("-o,--output", output, "Write the lines (.glb or .obj)");

    brepviz = app.add_subcommand("brepviz",
                                 "Draw the structure of the parts' B-reps: trims with arrows, "
                                 "parameter-space layout, control nets, tessellation");
    brepviz->add_option("input", input, "Model file with B-reps (STEP)")->required();
    brepviz->add_option("-o,--output", output, "Write the drawing (.glb or .obj)");
    brepviz->add_flag("--trace", verbose, "Show the per-curve tessellation lines");
}

// A subcommand pointer tests true once that subcommand was given on the command line; features is
// checked first.
int GxFeatureCommands::run(ReadModel read, Report report, ReportFile reportFile) const {
    if (features && *features) return runFeatures(read, report, reportFile);
    if (brepviz && *brepviz) return runBrepviz(read, report, reportFile);
    return -1;
}

int GxFeatureCommands::runFeatures(ReadModel read, Report report, ReportFile reportFile) const {
    // The output target is checked before the model is read, so a bad path fails without loading
    // anything.
    if (!output.empty() && !GxLineWriter::checkTarget(output)) return reportWriteError();
    GxAutoPtr<GxGroup> model = read(input);
    if (!model) return reportFile();
    GxFeatureLinesExtract lines;
    lines.setMaxAngle(angle);
    lines.setUseBrep(brep);
    GxNode* raw = nullptr;
    const auto start = Clock::now();
    // apply returns a status and hands the drawing back through raw. A null drawing is an
    // extraction failure, while a zero status with a drawing means the model held nothing to draw.
    const unsigned ok = lines.apply(*model, raw);
    const double ms = msSince(start);
    GxAutoPtr<GxNode> drawing = GxAutoPtr<GxNode>::adopt(raw);
    if (!drawing) return report("feature line extraction");
    if (!ok) {
        std::fprintf(stderr, "gxsimp: error: %s holds no triangle shapes or parts to draw\n",
                     input.c_str());
        return 1;
    }
    // The extractor's drawing is read as a polyline set for its counts.
    const auto& set = static_cast<const GxPolylineSet&>(*drawing);
    std::printf("%s: %d feature lines (%d points) at %g degrees%s in %.1f ms\n", input.c_str(),
                set.numPrimitives(), set.numVertices(), double(angle),
                brep ? ", B-rep edges where parts have them" : "", ms);
    // With --brep the corner points come from a second pass over the model, timed on their own.
    // Only their count is printed; the output file gets the lines alone.
    if (brep) {
        GxFeatureVertsExtract verts;
        GxNode* rawPoints = nullptr;
        const auto t = Clock::now();
        verts.apply(*model, rawPoints);
        GxAutoPtr<GxNode> points = GxAutoPtr<GxNode>::adopt(rawPoints);
        if (!points) return report("feature vertex extraction");
        std::printf("%s: %d B-rep edge points in %.1f ms\n", input.c_str(),
                    static_cast<const GxPointSet&>(*points).numPrimitives(), msSince(t));
    }
    if (!output.empty() && !writeLines(*drawing, output)) return reportWriteError();
    return 0;
}

int GxFeatureCommands::runBrepviz(ReadModel read, Report report, ReportFile reportFile) const {
    if (!output.empty() && !GxLineWriter::checkTarget(output)) return reportWriteError();
    GxAutoPtr<GxGroup> model = read(input);
    if (!model) return reportFile();
    GxLmPartVisualize viz;
    GxNode* raw = nullptr;
    unsigned ok = 0;
    const auto start = Clock::now();
    {
        // Standard output is silenced only while apply runs (unless --trace), so the counts
        // printed after the block still show.
        QuietStdout quiet(!verbose);
        ok = viz.apply(*model, raw);
    }
    const double ms = msSince(start);
    // The timing covers the drawing only, not the counting below.
    if (!ok) return report("the B-rep drawing");
    GxAutoPtr<GxNode> drawing = GxAutoPtr<GxNode>::adopt(raw);
    // With several parts the root holds a group per part; with one, the sets themselves.
    int parts = 0;
    int polylines = 0, triangles = 0;
    // Adds up polyline primitives and shape triangles among the direct children of one group;
    // deeper nodes are not visited.
    auto count = [&](const GxNode& g) {
        for (int i = 0; i < g.numChildren(); ++i) {
            const GxNode& c = *g.child(i);
            if (c.isOfType(GxPolylineSet::classTypeID()))
                polylines += static_cast<const GxPolylineSet&>(c).numPrimitives();
            else if (c.isOfType(GxShape::classTypeID()))
                triangles += static_cast<const GxShape&>(c).numTriangles();
        }
    };
    // A shape as the first child marks the single-part layout; otherwise each child is taken as
    // one part's group. Example: a root with two child groups gives parts = 2, while an empty root
    // leaves parts at 0 and fails below.
    if (drawing->numChildren() > 0 && drawing->child(0)->isOfType(GxShape::classTypeID())) {
        parts = 1;
        count(*drawing);
    } else {
        for (int i = 0; i < drawing->numChildren(); ++i) {
            ++parts;
            count(*drawing->child(i));
        }
    }
    if (parts == 0) {
        std::fprintf(stderr, "gxsimp: error: %s holds no part with a B-rep (brepviz reads STEP)\n",
                     input.c_str());
        return 1;
    }
    std::printf("%s: %d part(s) drawn, %d polylines, %d triangles in %.1f ms\n", input.c_str(),
                parts, polylines, triangles, ms);
    // Faces that failed to mesh only produce a warning; the run still succeeds and writes what was
    // drawn.
    if (viz.failedFaces() > 0)
        std::fprintf(stderr, "gxsimp: warning: %d face(s) could not be meshed and are not shown\n",
                     viz.failedFaces());
    if (!output.empty() && !writeLines(*drawing, output)) return reportWriteError();
    return 0;
}
