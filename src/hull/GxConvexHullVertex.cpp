/*
 * Builds hull vertices from float points, takes their storage from the library's vertex pool
 * instead of the heap, and checks before construction that a point's scaled coordinates stay exact
 * integers.
 */
#include "hull/GxConvexHullVertex.h"

#include "frame/GxSimpLib.h"
#include "toolkit/GxMemBlockPool.h"

static_assert(sizeof(GxConvexHullVertex) <= 80,
              "a hull vertex must fit the library's 80-byte blocks");

// Each hull coordinate is the float scaled by 1e6 and rounded half up, so 1.25 gives 1250000.
GxConvexHullVertex::GxConvexHullVertex(const GxVec3f& p, const GxVec3f& c, const GxVec2f& t)
    : position{p[0], p[1], p[2]},
      color{c[0], c[1], c[2]},
      texCoord{t[0], t[1]},
      coords{toHull(p[0]), toHull(p[1]), toHull(p[2])} {}

void* GxConvexHullVertex::operator new(std::size_t size) noexcept {
    GxMemBlockPool* pool = GxSimpLib::vertexPool();
    // A null return, not an exception, reports an uninitialised library or a request larger than
    // one block.
    if (!pool || size > pool->blockSize()) return nullptr;
    return pool->allocate();
}

void GxConvexHullVertex::operator delete(void* block) noexcept {
    if (!block) return;
    // Vertices exist only between GxSimpLib::init and the final fini, so the pool is there.
    GxMemBlockPool* pool = GxSimpLib::vertexPool();
    if (pool) pool->deallocate(block);
}

bool GxConvexHullVertex::fitsHullLattice(const GxVec3f& p) { return fitsHullLattice(GxVec3d(p)); }

bool GxConvexHullVertex::fitsHullLattice(const GxVec3d& p) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(p[k])) return false;
        if (std::fabs(p[k]) * kPrecisionMult >= kLatticeLimit) return false;
    }
    return true;
}
