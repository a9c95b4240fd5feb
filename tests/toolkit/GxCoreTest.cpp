// Core object protocol: reference counting, the type registry, guarded allocation,
// containers and the error state.
#include <gtest/gtest.h>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxAutoPtrVec.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec.h"

namespace {

// Constructions minus destructions; TearDown expects zero, so every test must free each Widget it
// made.
int g_liveWidgets = 0;

// Registers under kTypeName and kTypeGUID with GxBase as parent. kHasFactory lets GxType::create
// build it by name.
class Widget : public GxTypeDef<Widget, GxBase> {
public:
    static constexpr const char* kTypeName = "TestWidget";
    static constexpr const char* kTypeGUID = "{11111111-2222-3333-4444-555555555555}";
    static constexpr bool kHasFactory = true;
    Widget() { ++g_liveWidgets; }
    // The copy counts too, since _clone builds one.
    Widget(const Widget& o) : GxTypeDef(o), value(o.value) { ++g_liveWidgets; }
    ~Widget() override { --g_liveWidgets; }
    int value = 7;
};

// A child of Widget without a factory, used for parent walks and the no-factory case.
class Gadget : public GxTypeDef<Gadget, Widget> {
public:
    static constexpr const char* kTypeName = "TestGadget";
    static constexpr const char* kTypeGUID = "{11111111-2222-3333-4444-555555555556}";
    static constexpr bool kHasFactory = false;
};

class CoreTest : public ::testing::Test {
protected:
    // Drops both types after each test, child first, so the next test starts with an empty
    // registry.
    void TearDown() override {
        Gadget::destructType();
        Widget::destructType();
        GxPlatform::failAllocationAfter(0);
        GxErrorState::clear();
        EXPECT_EQ(g_liveWidgets, 0);
    }
};

TEST_F(CoreTest, ReferenceCountsDeleteAtZeroAndHandlesShareOwnership) {
    {
        // A handle made from a fresh object yields a count of 1, and each copy or vector entry
        // adds one.
        GxAutoPtr<Widget> a(new Widget);
        EXPECT_EQ(a->refCount(), 1);
        GxAutoPtr<Widget> b = a;
        EXPECT_EQ(a->refCount(), 2);
        GxAutoPtrVec<Widget> vec;
        ASSERT_TRUE(vec.append(a.get()));
        EXPECT_EQ(a->refCount(), 3);
        // Clearing the vector and resetting b each give a reference back, leaving a as sole owner.
        vec.clear();
        b.reset();
        EXPECT_EQ(a->refCount(), 1);
        EXPECT_EQ(g_liveWidgets, 1);
    }
    // The last handle leaving scope deleted the widget.
    EXPECT_EQ(g_liveWidgets, 0);

    Widget* handedOut = new Widget;
    handedOut->_ref();  // a result carries one reference for its caller
    // adopt takes over the reference added by _ref without adding another.
    GxAutoPtr<Widget> adopted = GxAutoPtr<Widget>::adopt(handedOut);
    EXPECT_EQ(adopted->refCount(), 1);
}

TEST_F(CoreTest, TypeRegistryFindsCreatesAndWalksParents) {
    EXPECT_EQ(Widget::classTypePtr(), nullptr);
    // Constructing the child's type also registers Widget, so both pointers are set.
    Gadget::constructType();  // registers the parent first
    ASSERT_NE(Widget::classTypePtr(), nullptr);
    ASSERT_NE(Gadget::classTypePtr(), nullptr);
    EXPECT_EQ(Gadget::classTypePtr()->parent(), Widget::classTypePtr());

    EXPECT_EQ(GxType::findByName("TestWidget"), Widget::classTypePtr());
    EXPECT_EQ(GxType::findByGUID(GxGUID("{11111111-2222-3333-4444-555555555556}")),
              Gadget::classTypePtr());
    EXPECT_EQ(GxType::findByName("NoSuchType"), nullptr);

    // create returns with one reference for its caller, which adopt takes over.
    GxAutoPtr<GxBase> made = GxAutoPtr<GxBase>::adopt(GxType::create("TestWidget"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->refCount(), 1);
    EXPECT_TRUE(made->isOfExactType(Widget::classTypeID()));
    EXPECT_EQ(GxType::create("TestGadget"), nullptr) << "a type without factory creates nothing";

    Gadget g;
    // isOfType walks up the parents; isOfExactType matches one type only.
    EXPECT_TRUE(g.isOfType(Widget::classTypeID()));
    EXPECT_TRUE(g.isOfType(GxBase::classTypeID()));
    EXPECT_FALSE(g.isOfExactType(Widget::classTypeID()));
    EXPECT_FALSE(made->isOfType(Gadget::classTypeID()));

    Widget::destructType();
    EXPECT_EQ(GxType::findByName("TestWidget"), nullptr);
    // Unregistering the parent clears the child's parent pointer.
    EXPECT_EQ(Gadget::classTypePtr()->parent(), nullptr) << "orphaned, never dangling";
}

TEST_F(CoreTest, CloneCopiesAndReportsAllocationFailure) {
    Widget w;
    w.value = 42;
    GxBase* out = nullptr;
    ASSERT_TRUE(w._clone(out));
    GxAutoPtr<GxBase> copy = GxAutoPtr<GxBase>::adopt(out);
    EXPECT_EQ(static_cast<Widget*>(copy.get())->value, 42);
    EXPECT_EQ(copy->refCount(), 1);

    GxPlatform::failAllocationAfter(1);
    // out is preset to a non-null value to show that a failed clone sets it to nullptr.
    out = reinterpret_cast<GxBase*>(&w);
    EXPECT_FALSE(w._clone(out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(GxErrorState::last().code, 20u);
    // The message names the failing allocation expression with the type's registered name.
    EXPECT_EQ(GxErrorState::last().message, "Allocation failed: out = new TestWidget(*this)");
}

TEST_F(CoreTest, GuidParsesOnlyTheBracedForm) {
    GxGUID g;
    EXPECT_TRUE(GxGUID::parse("{10DD1003-2AC8-11D1-9B6B-0080C7BB5997}", g));
    EXPECT_EQ(g.toString(), "{10DD1003-2AC8-11D1-9B6B-0080C7BB5997}");
    // The braced text must be complete. The bad cases are empty, unbraced, one digit short, with a
    // trailing character, and with a non-hex digit.
    for (const char* bad :
         {"", "10DD1003-2AC8-11D1-9B6B-0080C7BB5997", "{10DD1003-2AC8-11D1-9B6B-0080C7BB599}",
          "{10DD1003-2AC8-11D1-9B6B-0080C7BB5997}x", "{10DG1003-2AC8-11D1-9B6B-0080C7BB5997}"}) {
        GxGUID out;
        EXPECT_FALSE(GxGUID::parse(bad, out)) << bad;
    }
}

TEST_F(CoreTest, VectorGrowthFailureIsReportedAndLeavesContentsIntact) {
    GxVec<int> v;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(v.append(i));
    const int cap = v.capacity();
    // Raising the length to the capacity makes the next append reallocate.
    ASSERT_TRUE(v.setLength(cap));  // full: the next append must grow
    GxPlatform::failAllocationAfter(1);
    EXPECT_FALSE(v.append(99));
    EXPECT_EQ(v.length(), cap);
    EXPECT_EQ(v[4], 4);
    const GxError& e = GxErrorState::last();
    EXPECT_EQ(e.className, "GxVecBase");
    EXPECT_EQ(e.method, "reallocMem");
    EXPECT_EQ(e.message, "Allocation failed: p = new GxChar[cNewAllocBytes]");
    EXPECT_EQ(e.code, 20u);
    // failAllocationAfter(1) fails a single allocation; later ones succeed.
    EXPECT_TRUE(v.append(99)) << "the hook fires once";
}

TEST_F(CoreTest, RepeatedPreallocationGrowsGeometrically) {
    GxVec<int> v;
    ASSERT_TRUE(v.preallocate(10));
    EXPECT_EQ(v.capacity(), 10);  // a first reservation is exact
    int reallocations = 0;
    for (int n = 11; n <= 10000; ++n) {
        const int before = v.capacity();
        ASSERT_TRUE(v.preallocate(n));
        ASSERT_TRUE(v.append(n));
        // Counts each call that changed the capacity. Doubling gives 10, 20, 40, … 10240, which is
        // ten growth steps for 10000.
        reallocations += v.capacity() != before;
    }
    EXPECT_LE(reallocations, 12);  // doubling from 10 to 10000 takes 10 steps
}

// Records an error for class GxThing, method callee, with message x > 0 and code 1, then reports
// failure by returning 0.
unsigned failingCallee() {
    GxErrorState::throwStdError("GxThing", "callee", "x > 0", 1);
    return 0;
}
unsigned passingCaller() {
    if (!failingCallee()) {
        // Keeps the callee's error as last() and adds a trail entry that the test expects to name
        // passingCaller.
        GxErrorState::rethrowError();
        return 0;
    }
    return 1;
}

TEST_F(CoreTest, ErrorStateKeepsOriginalErrorAndTrail) {
    EXPECT_FALSE(passingCaller());
    const GxError& e = GxErrorState::last();
    EXPECT_EQ(e.className, "GxThing");
    EXPECT_EQ(e.method, "callee");
    ASSERT_EQ(e.trail.size(), 1u);
    EXPECT_NE(e.trail[0].find("passingCaller"), std::string::npos);
    GxErrorState::clear();
    EXPECT_FALSE(GxErrorState::hasError());
}

}  // namespace
