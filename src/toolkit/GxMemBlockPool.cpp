/*
 * Gives fixed-size blocks from pools shared per requested size. A static map holds the pools, each
 * with a user count; getPool and releasePool must be paired. Each pool takes chunks of about 64 KB
 * from malloc and threads their blocks into a free list stored inside the free blocks themselves.
 * allocate pops from that list and deallocate pushes onto it. Chunks are freed only when the pool
 * is deleted, and GxPlatform is told of every chunk added or removed.
 */
#include "toolkit/GxMemBlockPool.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>

#include "toolkit/GxPlatform.h"

namespace {
constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kChunkBytes = 64 * 1024;

std::map<std::size_t, GxMemBlockPool*>& pools() {
    static std::map<std::size_t, GxMemBlockPool*> p;
    return p;
}
}  // namespace

GxMemBlockPool::GxMemBlockPool(std::size_t blockSize)
    : m_blockSize((std::max(blockSize, sizeof(FreeBlock)) + kAlign - 1) / kAlign * kAlign),
      m_blocksPerChunk(std::max<std::size_t>(1, kChunkBytes / m_blockSize)) {}

GxMemBlockPool::~GxMemBlockPool() {
    for (void* c : m_chunks) {
        GxPlatform::removeFromMemory(m_blockSize * m_blocksPerChunk);
        std::free(c);
    }
}

GxMemBlockPool* GxMemBlockPool::getPool(std::size_t blockSize) {
    auto& all = pools();
    // Keyed by the requested size, not the rounded one, so sizes 20 and 24 get separate pools.
    auto it = all.find(blockSize);
    GxMemBlockPool* pool = nullptr;
    if (it != all.end()) {
        pool = it->second;
    } else {
        if (GxPlatform::allocationFails()) return nullptr;
        pool = new (std::nothrow) GxMemBlockPool(blockSize);
        if (!pool) return nullptr;
        all[blockSize] = pool;
    }
    // Counts both new and existing pools; each call needs one releasePool.
    ++pool->m_users;
    return pool;
}

void GxMemBlockPool::releasePool(GxMemBlockPool* pool) {
    // Null is ignored; the pool is deleted only when its last user releases it.
    if (!pool || --pool->m_users > 0) return;
    auto& all = pools();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->second == pool) {
            all.erase(it);
            break;
        }
    delete pool;
}

bool GxMemBlockPool::addChunk() noexcept {
    if (GxPlatform::allocationFails()) return false;
    const std::size_t bytes = m_blockSize * m_blocksPerChunk;
    char* chunk = static_cast<char*>(std::malloc(bytes));
    if (!chunk) return false;
    try {
        // The chunk is recorded before its blocks are handed out, so a failed push_back frees it
        // and leaves the pool unchanged.
        m_chunks.push_back(chunk);
    } catch (...) {
        std::free(chunk);
        return false;
    }
    GxPlatform::addToMemory(bytes);
    // Pushed from the last block down, so the free list starts at block 0 and runs in address
    // order.
    for (std::size_t i = m_blocksPerChunk; i-- > 0;) {
        auto* b = reinterpret_cast<FreeBlock*>(chunk + i * m_blockSize);
        b->next = m_free;
        m_free = b;
    }
    return true;
}

void* GxMemBlockPool::allocate() noexcept {
    // A new chunk is taken only when the free list is empty; nullptr when that fails.
    if (!m_free && !addChunk()) return nullptr;
    FreeBlock* b = m_free;
    m_free = b->next;
    ++m_inUse;
    return b;
}

void GxMemBlockPool::deallocate(void* block) noexcept {
    if (!block) return;
    auto* b = static_cast<FreeBlock*>(block);
    // The block returned here is the next one allocate() hands out.
    b->next = m_free;
    m_free = b;
    --m_inUse;
}
