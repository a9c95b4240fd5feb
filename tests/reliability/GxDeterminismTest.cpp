// Determinism: the same input gives the same output bit for bit: every registered
// simplifier and optimizer run twice on one object and once more on a fresh one, and every
// format the tool writes, from two separate runs of the tool.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>

#include "io/GxModelWriter.h"
#include "reliability/GxReliabilitySubjects.h"
#include "reliability/GxToolRun.h"
#include "support/GxSimpLibTest.h"

using namespace gxtest;

namespace {

class DeterminismTest : public SimpLibTest {};

// The digest of one clean run (0 for no result, 1 for a failure).
std::uint64_t digestOfRun(Subject& subject, const GxNode& model) {
    // Each run gets its own copy, so a subject that works in place cannot change `model` and skew
    // the runs that follow.
    GxAutoPtr<GxNode> input = copyOf(model);
    GxAutoPtr<GxNode> result;
    // The values 1 and 0 mark failure and no result; a real digest could only match them by
    // chance.
    if (!subject.run(*input, result)) return 1;
    return result ? graphDigest(*result) : 0;
}

TEST_F(DeterminismTest, EverySimplifierGivesTheSameResultTwiceAndOnAFreshObject) {
    GxAutoPtr<GxGroup> model = makeCompleteModel();
    SubjectList first = registeredSubjects(*model);
    // A second call makes new objects of the same types, which gives the "fresh object" runs.
    SubjectList fresh = registeredSubjects(*model);
    // Both lists come from the same registry in the same order, so index i names the same class in
    // each list.
    ASSERT_EQ(first.subjects.size(), fresh.subjects.size());
    for (std::size_t i = 0; i < first.subjects.size(); ++i) {
        Subject& subject = *first.subjects[i];
        SCOPED_TRACE(subject.name());
        // The second run on the same object catches state left over from the first; the run on the
        // fresh object catches state shared between objects.
        const std::uint64_t once = digestOfRun(subject, *model);
        EXPECT_EQ(digestOfRun(subject, *model), once) << "second run";
        EXPECT_EQ(digestOfRun(*fresh.subjects[i], *model), once) << "fresh object";
    }
}

#ifdef GXSIMP_TOOL
// Every file in `folder` by name, with its bytes.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    // A folder that cannot be opened yields an empty map, and that fails the non-empty check
    // below.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // The map is keyed and sorted by name, so readdir's order does not affect the
            // comparison.
            if (name != "." && name != "..") files[name] = readBytes(folder + "/" + name);
        }
        closedir(dir);
    }
    return files;
}

TEST_F(DeterminismTest, TheToolWritesTheSameBytesInEveryFormat) {
    ScratchFolder scratch;
    const std::string input = scratch.file("model.glb");
    // Every job reads this one file, so both runs of a job start from identical bytes.
    ASSERT_TRUE(GxModelWriter().write(*makeCompleteModel(), input))
        << GxErrorState::last().toString();
    struct Job {
        std::string name;
        std::vector<std::string> args;  // the output folder is appended
    };
    std::vector<Job> jobs;
    for (const char* format : {"glb", "gltf", "obj", "ply", "stl"})
        jobs.push_back({std::string("lod --format ") + format,
                        {"lod", input, "--levels", "0.5,0.2", "--format", format, "-o"}});
    jobs.push_back({"lod --quantize --emit-lod-nodes",
                    {"lod", input, "--levels", "0.5", "--quantize", "--emit-lod-nodes", "-o"}});
    jobs.push_back(
        {"lod --method pro", {"lod", input, "--levels", "0.3", "--method", "pro", "-o"}});
    for (const auto& command :
         std::vector<std::vector<std::string>>{{"convert"},
                                               {"bbox"},
                                               {"hull"},
                                               {"collocate", "--ratio", "0.02"},
                                               {"optimize", "--quadflip", "2", "--spatial"},
                                               {"features"}}) {
        std::vector<std::string> args = command;
        // The input goes right after the command name: {"collocate", "--ratio", "0.02"} becomes
        // {"collocate", input, "--ratio", "0.02", "-o"}, named "gxsimp collocate".
        args.insert(args.begin() + 1, input);
        args.push_back("-o");
        jobs.push_back({"gxsimp " + command[0], args});
    }
    // These commands get a file path for "-o", in a folder the test makes itself. The lod jobs are
    // not in this map and get the folder as their output.
    const std::map<std::string, std::string> outputName = {
        {"gxsimp convert", "out.gltf"}, {"gxsimp bbox", "out.obj"},
        {"gxsimp hull", "out.ply"},     {"gxsimp collocate", "out.stl"},
        {"gxsimp optimize", "out.glb"}, {"gxsimp features", "out.obj"}};
    int k = 0;
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        std::map<std::string, std::string> runs[2];
        for (int r = 0; r < 2; ++r) {
            // `k` keeps counting across jobs and runs, so every run writes to its own folder
            // (run0, run1, ...) and never sees another run's files.
            const std::string folder = scratch.file("run" + std::to_string(k++));
            std::vector<std::string> args = job.args;
            auto single = outputName.find(job.name);
            if (single != outputName.end()) {
                ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
                args.push_back(folder + "/" + single->second);
            } else {
                args.push_back(folder);
            }
            const ToolRun run = runTool(scratch, args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            runs[r] = filesIn(folder);
        }
        // Both runs exited with 0, so an empty folder means the tool wrote nothing, and there
        // would be nothing to compare.
        ASSERT_FALSE(runs[0].empty());
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (const auto& file : runs[0])
            EXPECT_TRUE(file.second == runs[1][file.first]) << file.first << " differs";
    }
}
#endif

}  // namespace
