#pragma once
// Shared fixture of the B-rep tests: the toolkit and its B-rep part started around each test,
// conversion of OpenCASCADE shapes into owned GxBreps, and the geometric checks several
// tests make.
#include <gtest/gtest.h>

#include <TopoDS_Shape.hxx>

#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepLib.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLib.h"
#include "toolkit/brep/GxOcctBrepConverter.h"

namespace gxtest {

class BrepTest : public ::testing::Test {
protected:
    void SetUp() override {
        GxBrepLib::init();
        GxLib::init();
    }
    void TearDown() override {
        GxErrorState::clear();
        GxLib::fini();
        GxBrepLib::fini();
    }

    static GxAutoPtr<GxBrep> convert(const TopoDS_Shape& shape) {
        GxBrep* raw = nullptr;
        EXPECT_TRUE(GxOcctBrepConverter::toBrep(shape, raw)) << GxErrorState::last().toString();
        return GxAutoPtr<GxBrep>::adopt(raw);
    }
};

inline double distance(const GxVec3d& a, const GxVec3d& b) { return (a - b).length(); }

}  // namespace gxtest
