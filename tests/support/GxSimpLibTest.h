#pragma once
// SimpLibTest: the fixture of the simplifier tests. The library is started before each test
// and stopped after it; an armed allocation failure or a pending error never leaks into the
// next test.
#include <gtest/gtest.h>

#include "frame/GxSimpLib.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxNode.h"
#include "toolkit/GxPlatform.h"

namespace gxtest {

class SimpLibTest : public ::testing::Test {
protected:
    void SetUp() override { GxSimpLib::init(); }
    void TearDown() override {
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
        GxSimpLib::fini();
    }

    // Runs a simplifier, expects success and adopts the result (which may be null).
    template <class Simplifier>
    GxAutoPtr<GxNode> run(Simplifier& s, const GxNode& in) {
        GxNode* out = nullptr;
        EXPECT_TRUE(s.apply(in, out)) << GxErrorState::last().toString();
        return GxAutoPtr<GxNode>::adopt(out);
    }
};

}  // namespace gxtest
