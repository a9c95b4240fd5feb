// Library start-up and shut-down, type registration and the simplifier object protocol.
#include <gtest/gtest.h>

#include "brep/GxBrepSimplifier.h"
#include "frame/GxBBoxSimplifier.h"
#include "frame/GxSimpLib.h"
#include "toolkit/GxLib.h"
#include "toolkit/GxPlatform.h"

namespace {

// Fixture whose teardown returns the library to its unloaded state, so each test starts with no
// registered types and normal allocation.
class SimpLibTest : public ::testing::Test {
protected:
    // Calls fini until the count is back to zero, so a test that ends with unbalanced init calls
    // (the second test ends at a count of 1) leaves nothing registered for the next test.
    void TearDown() override {
        while (GxSimpLib::initCount() > 0) GxSimpLib::fini();
        // Resets the allocation-failure countdown that the clone test arms, so later allocations
        // are not affected by it.
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
    }
};

// Two inits and one fini leave the library running, so types and the vertex pool still exist; only
// the matching last fini removes them and brings the toolkit's own count back to 0.
TEST_F(SimpLibTest, InitAndFiniAreCounted) {
    EXPECT_EQ(GxType::findByName("GxBBoxSimplifier"), nullptr) << "loading registers nothing";
    GxSimpLib::init();
    GxSimpLib::init();
    GxSimpLib::fini();
    EXPECT_NE(GxType::findByName("GxBBoxSimplifier"), nullptr);
    EXPECT_NE(GxType::findByName("GxSimplifier"), nullptr);
    EXPECT_NE(GxSimpLib::vertexPool(), nullptr);
    EXPECT_EQ(GxSimpLib::vertexPool()->blockSize() % 80, 0u);
    GxSimpLib::fini();
    // Every type the library registers is gone after the last fini, including GxGroup.
    for (const char* name : {"GxBBoxSimplifier", "GxBrepSimplifier", "GxSimplifier", "GxGroup"})
        EXPECT_EQ(GxType::findByName(name), nullptr) << name;
    EXPECT_EQ(GxSimpLib::vertexPool(), nullptr);
    EXPECT_EQ(GxLib::initCount(), 0);
}

// A fini without an init drives the count to -1. The next init raises it to 0, and because that is
// below 2 the library starts up again; the fini after it shuts down and returns the count to -1.
TEST_F(SimpLibTest, UnmatchedFiniRunsShutDownAgainAndTheNextInitStartsUp) {
    GxSimpLib::fini();
    EXPECT_EQ(GxSimpLib::initCount(), -1);
    GxSimpLib::init();  // count 0, below 2: starts up again
    EXPECT_EQ(GxSimpLib::initCount(), 0);
    EXPECT_NE(GxType::findByName("GxBBoxSimplifier"), nullptr);
    GxSimpLib::fini();
    EXPECT_EQ(GxType::findByName("GxBBoxSimplifier"), nullptr);
    // These two inits end the test at a count of 1 with the library running, which TearDown's loop
    // then brings back down.
    GxSimpLib::init();  // back to a balanced count of 0 ...
    GxSimpLib::init();  // ... and 1
    GxLib::fini();  // the toolkit counts its own calls: rebalance it
    GxLib::fini();
    GxLib::init();
    GxLib::init();
}

// These values are fixed and are read here without any init.
TEST_F(SimpLibTest, VersionBuildAndStatus) {
    EXPECT_STREQ(GxSimpLib::version(), "6.1.1.0");
    EXPECT_STREQ(GxSimpLib::build(), "51026");
    EXPECT_EQ(GxSimpLib::status(), 82);
}

TEST_F(SimpLibTest, TypesFollowTheirParentsAndFactories) {
    // Building the derived type builds GxSimplifier first, so the parent link holds even outside
    // init; both are destroyed, child first, so that init later registers them afresh.
    GxBBoxSimplifier::constructType();  // before init: the parent comes first
    ASSERT_NE(GxSimplifier::classTypePtr(), nullptr);
    EXPECT_EQ(GxBBoxSimplifier::classTypePtr()->parent(), GxSimplifier::classTypePtr());
    GxBBoxSimplifier::destructType();
    GxSimplifier::destructType();

    GxSimpLib::init();
    // Types can be found by GUID as well as by name.
    const GxType* bbox = GxType::findByGUID(GxGUID("{10DD1003-2AC8-11D1-9B6B-0080C7BB5997}"));
    ASSERT_NE(bbox, nullptr);
    EXPECT_EQ(bbox->name(), "GxBBoxSimplifier");
    EXPECT_EQ(GxType::findByName("GxBrepSimplifier")->guid(),
              GxGUID("{A3AD6180-733B-11D2-805C-006008C66148}"));
    // The type is registered, but create returns null, so this simplifier can only be constructed
    // directly, as done further down.
    EXPECT_EQ(GxType::create("GxBrepSimplifier"), nullptr) << "registered without a factory";

    // adopt takes over the raw pointer returned by create, so the object is released when the test
    // ends.
    GxAutoPtr<GxBase> made = GxAutoPtr<GxBase>::adopt(GxType::create("GxBBoxSimplifier"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isOfExactType(*bbox));
    // isOfType also accepts ancestor types; isOfExactType accepts only the object's own type.
    EXPECT_TRUE(made->isOfType(GxSimplifier::classTypeID()));
    EXPECT_FALSE(made->isOfExactType(GxSimplifier::classTypeID()));
    EXPECT_EQ(made->typeGUID(), bbox->guid());

    GxBrepSimplifier brep;
    GxNode* out = nullptr;
    EXPECT_FALSE(brep.apply(GxGroup(), out));
    EXPECT_TRUE(brep.isOfType(GxSimplifier::classTypeID()));
}

// Distinct callbacks whose addresses differ from the defaults; customLOD always selects child 0.
unsigned customLOD(GxSimplifier*, GxLOD*, void*, int& index) {
    index = 0;
    return 1;
}
unsigned customShape(GxSimplifier*, GxShape*, void*, GxTriIter*&, GxNode*&) { return 1; }

// Neither copy construction nor _clone carries over the ratio or the callbacks: both results come
// back with ratio 1, the default callbacks and null shape data.
TEST_F(SimpLibTest, CopiesStartFromTheBaseDefaults) {
    GxSimpLib::init();
    GxBBoxSimplifier original;
    int data = 0;
    original.setLODSelectionRatio(0.25f);
    original.setLODSelectCB(&customLOD, &data);
    original.setShapeCB(&customShape, &data);

    GxBBoxSimplifier copied(original);
    GxBase* out = nullptr;
    ASSERT_TRUE(original._clone(out));
    GxAutoPtr<GxBase> cloned = GxAutoPtr<GxBase>::adopt(out);
    for (const GxBBoxSimplifier* s : {static_cast<const GxBBoxSimplifier*>(&copied),
                                      static_cast<const GxBBoxSimplifier*>(cloned.get())}) {
        EXPECT_EQ(s->LODSelectionRatio(), 1.0f);
        EXPECT_EQ(s->lodSelectCB(), &GxSimplifier::LODSelectCB_default);
        EXPECT_EQ(s->shapeCB(), &GxSimplifier::shapeCB_default);
        EXPECT_EQ(s->shapeCBData(), nullptr);
    }

    // A copy's LOD selection reads its own ratio, not its source's.
    GxBBoxSimplifier source;
    // The copy is taken before the source's ratio changes. With two children, the copy's ratio of
    // 1 selects index 0, while the source's ratio of 0 selects index 1.
    GxBBoxSimplifier copy(source);
    source.setLODSelectionRatio(0.0f);
    GxAutoPtr<GxLOD> lod(new GxLOD);
    GxAutoPtr<GxGroup> fine(new GxGroup), coarse(new GxGroup);
    lod->addChild(fine.get());
    lod->addChild(coarse.get());
    int index = -1;
    ASSERT_TRUE(copy.lodSelectCB()(&copy, lod.get(), copy.lodSelectCBData(), index));
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(source.lodSelectCB()(&source, lod.get(), source.lodSelectCBData(), index));
    EXPECT_EQ(index, 1);
}

TEST_F(SimpLibTest, CloneReportsAFailedAllocation) {
    GxSimpLib::init();
    GxBBoxSimplifier s;
    GxBase* out = &s;
    // Armed so that the clone's allocation fails.
    GxPlatform::failAllocationAfter(1);
    EXPECT_FALSE(s._clone(out));
    // A failed clone sets out to null even though it pointed at s before, and it records error
    // code 20 with a message that names the allocation expression.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GxErrorState::last().code, 20u);
    EXPECT_EQ(GxErrorState::last().message, "Allocation failed: out = new GxBBoxSimplifier(*this)");
}

}  // namespace
