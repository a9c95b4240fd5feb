// Allocation-failure sweep: every registered simplifier, optimizer and graph optimizer runs
// on the complete model with its n-th guarded allocation failing, for n = 1, 2, ... until a
// run gets through. Each failed run must report the allocation (or pass the callee's report
// on), hand back nothing, leave a simplifier's input as it was (an optimizer's graph
// well-formed), leak nothing (LeakSanitizer) and leave the object as good as new: the next
// clean run gives the clean result again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "reliability/GxReliabilitySubjects.h"
#include "support/GxSimpLibTest.h"

using namespace gxtest;

namespace {

class AllocationSweepTest : public SimpLibTest {};

struct Outcome {
    unsigned ok = 0;
    GxAutoPtr<GxNode> result;
    long allocations = 0;
};

// Runs `subject` on `model` (on a copy for in-place subjects) with the n-th guarded
// allocation failing (n = 0: none); `input` keeps what the subject ran on.
Outcome runOnce(Subject& subject, const GxNode& model, long n, GxAutoPtr<GxNode>& input) {
    input = copyOf(model);
    GxErrorState::clear();
    Outcome o;
    const long before = GxPlatform::allocationCount();
    GxPlatform::failAllocationAfter(n);
    o.ok = subject.run(*input, o.result);
    GxPlatform::failAllocationAfter(0);
    o.allocations = GxPlatform::allocationCount() - before;
    return o;
}

// A failed allocation is reported with code 20 ("Allocation failed: ..." or, in the mesh
// import, the reservation as written); the collocation simplifiers keep reports of their
// own for the shape they build.
bool reportsAllocationFailure(const GxError& e) {
    static const char* const ownWords[] = {"Allocation of main shape  ",
                                           "Method buildShape() failed"};
    if (e.code == 20) return true;
    for (const char* words : ownWords)
        if (e.message == words) return true;
    return false;
}

TEST_F(AllocationSweepTest, EveryAllocationOfEveryApplyFailsCleanly) {
    GxAutoPtr<GxGroup> model = makeCompleteModel();
    const std::uint64_t modelDigest = graphDigest(*model);
    SubjectList list = registeredSubjects(*model);
    EXPECT_TRUE(list.unknown.empty())
        << "registered without a factory and without a maker in GxReliabilitySubjects.cpp: "
        << ::testing::PrintToString(list.unknown);
    for (const std::string& skipped : list.skipped)
        std::printf("[ SKIPPED  ] %s\n", skipped.c_str());
    ASSERT_GE(list.subjects.size(), 10u);

    for (auto& subject : list.subjects) {
        SCOPED_TRACE(subject->name());
        const auto start = std::chrono::steady_clock::now();
        GxAutoPtr<GxNode> input;
        Outcome clean = runOnce(*subject, *model, 0, input);
        const GxError cleanError = GxErrorState::last();
        const std::uint64_t cleanDigest = clean.result ? graphDigest(*clean.result) : 0;

        long n = 1;
        int faults = 0;
        for (; faults < 3; ++n) {
            Outcome failed = runOnce(*subject, *model, n, input);
            if (failed.allocations < n) break;  // the hook did not fire: the run got through
            const GxError& e = GxErrorState::last();
            bool sound = true;
            if (failed.ok) {
                // A failure it recovered from must not change the result.
                const std::uint64_t got = failed.result ? graphDigest(*failed.result) : 0;
                EXPECT_EQ(got, cleanDigest) << "allocation " << n << " failed, run succeeded";
                sound = got == cleanDigest;
            } else {
                EXPECT_TRUE(reportsAllocationFailure(e))
                    << "allocation " << n << ": " << e.toString();
                EXPECT_FALSE(failed.result) << "allocation " << n << ": a result on failure";
                sound = reportsAllocationFailure(e) && !failed.result;
            }
            if (subject->inPlace()) {
                const std::string fault = graphFault(*input);
                EXPECT_EQ(fault, "") << "allocation " << n;
                sound = sound && fault.empty();
            }
            EXPECT_EQ(graphDigest(*model), modelDigest) << "allocation " << n;

            // The object is as good as new (checked after every 8th failure, to keep the
            // sweep's time in bounds, and after every unsound one).
            if (n % 8 != 1 && sound) continue;
            Outcome again = runOnce(*subject, *model, 0, input);
            EXPECT_EQ(again.ok, clean.ok)
                << "after allocation " << n << ": " << GxErrorState::last().toString();
            EXPECT_EQ(again.result ? graphDigest(*again.result) : 0, cleanDigest)
                << "after allocation " << n;
            sound = sound && again.ok == clean.ok;
            if (!sound) ++faults;  // a few reports per class are enough to go on with
        }
        if (!clean.ok) {  // only a class that refuses every input may fail without the hook
            EXPECT_EQ(cleanError.code, 1u) << cleanError.toString();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[ SWEPT    ] %-32s %6ld allocations %6.2f s\n", subject->name().c_str(), n - 1,
                    seconds);
    }
}

}  // namespace
