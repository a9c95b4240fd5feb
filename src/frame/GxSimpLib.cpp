/*
 * Counts init and fini calls in g_initCount so that nested hosts share one start-up. The init that
 * brings the count to one starts GxBrepLib and GxLib, registers each class of the library, and
 * makes the block pool; a fini that leaves the count below one releases the pool, removes the
 * classes and stops the two toolkit libraries. Registration and removal go through two fixed lists
 * that must name the same classes. The pool sits behind a heap holder, and vertexPool() answers
 * null whenever the holder or its pool is missing.
 */
#include "frame/GxSimpLib.h"

#include <new>

#include "brep/GxBrepSimplifier.h"
#include "brep/GxLmPartVisualize.h"
#include "collocate/GxCollocateSimplifier.h"
#include "decimate/GxAssemblyDecimationSimplifier.h"
#include "decimate/GxDecimationSimplifier.h"
#include "decimatepro/GxVtkDecimateProSimplifier.h"
#include "feature/GxFeatureLinesExtract.h"
#include "feature/GxFeatureVertsExtract.h"
#include "frame/GxBBoxSimplifier.h"
#include "hull/GxConvexHullSimplifier.h"
#include "hull/GxHullSimplifier.h"
#include "optimize/GxCrossSectionUtil.h"
#include "optimize/GxGraphOptimizer.h"
#include "optimize/GxOptimizer.h"
#include "optimize/GxQuadFlipper.h"
#include "optimize/GxSpatialHier.h"
#include "render/GxReliefSimplifier.h"
#include "render/GxVisibilitySimplifier.h"
#include "toolkit/GxBrepLib.h"
#include "toolkit/GxLib.h"
#include "toolkit/GxPlatform.h"

namespace {

// May go below zero after an extra fini; init then acts again on each call until the count is 2 or
// more.
int g_initCount = 0;

struct VertexPoolHolder {
    GxMemBlockPool* pool = nullptr;
};
VertexPoolHolder* g_vertexPool = nullptr;

// Size in bytes of each block of the library's pool.
constexpr std::size_t kVertexBlockSize = 80;

// The library's classes in registration order; shut-down destroys them in the same order.
// Each class joins this list where it belongs when it is added to the library.
void constructTypes() {
    GxBBoxSimplifier::constructType();
    GxBrepSimplifier::constructType();
    GxCollocateSimplifier::constructType();
    GxConvexHullSimplifier::constructType();
    GxCrossSectionUtil::constructType();
    GxDecimationSimplifier::constructType();
    GxHullSimplifier::constructType();
    GxOptimizer::constructType();
    GxQuadFlipper::constructType();
    GxReliefSimplifier::constructType();
    GxSpatialHier::constructType();
    GxVisibilitySimplifier::constructType();
    GxVtkDecimateProSimplifier::constructType();
    GxFeatureLinesExtract::constructType();
    GxFeatureVertsExtract::constructType();
    GxSimplifier::constructType();
    GxGraphOptimizer::constructType();
    GxLmPartVisualize::constructType();
    GxAssemblyDecimationSimplifier::constructType();
}

// Must name the same classes as constructTypes.
void destructTypes() {
    GxBBoxSimplifier::destructType();
    GxBrepSimplifier::destructType();
    GxCollocateSimplifier::destructType();
    GxConvexHullSimplifier::destructType();
    GxCrossSectionUtil::destructType();
    GxDecimationSimplifier::destructType();
    GxHullSimplifier::destructType();
    GxOptimizer::destructType();
    GxQuadFlipper::destructType();
    GxReliefSimplifier::destructType();
    GxSpatialHier::destructType();
    GxVisibilitySimplifier::destructType();
    GxVtkDecimateProSimplifier::destructType();
    GxFeatureLinesExtract::destructType();
    GxFeatureVertsExtract::destructType();
    GxSimplifier::destructType();
    GxGraphOptimizer::destructType();
    GxLmPartVisualize::destructType();
    GxAssemblyDecimationSimplifier::destructType();
}

void createVertexPool() {
    // After an unmatched fini the count can pass through start-up twice (-1 -> 0 -> 1);
    // the pool is made once.
    if (g_vertexPool || GxPlatform::allocationFails()) return;
    // nothrow makes a failed allocation leave the holder null instead of throwing, and
    // vertexPool() then reports null.
    g_vertexPool = new (std::nothrow) VertexPoolHolder;
    if (g_vertexPool) g_vertexPool->pool = GxMemBlockPool::getPool(kVertexBlockSize);
}

void releaseVertexPool() {
    if (!g_vertexPool) return;
    // The pool goes back to GxMemBlockPool before its holder is deleted.
    if (g_vertexPool->pool) GxMemBlockPool::releasePool(g_vertexPool->pool);
    g_vertexPool->pool = nullptr;
    delete g_vertexPool;
    g_vertexPool = nullptr;
}

}  // namespace

void GxSimpLib::init() {
    // With two nested hosts, the second init makes the count 2 and returns here without acting.
    if (++g_initCount >= 2) return;
    GxBrepLib::init();
    GxLib::init();
    constructTypes();
    createVertexPool();
}

void GxSimpLib::fini() {
    // From 2 the first fini leaves 1 and returns; the second leaves 0 and shuts down.
    if (--g_initCount >= 1) return;
    // The pool is released first, before the classes and the toolkit libraries go.
    releaseVertexPool();
    destructTypes();
    GxLib::fini();
    GxBrepLib::fini();
}

const char* GxSimpLib::version() { return "6.1.1.0"; }

const char* GxSimpLib::build() { return "51026"; }

int GxSimpLib::status() { return Release; }

GxMemBlockPool* GxSimpLib::vertexPool() { return g_vertexPool ? g_vertexPool->pool : nullptr; }

int GxSimpLib::initCount() { return g_initCount; }
