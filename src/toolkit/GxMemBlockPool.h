#pragma once
// GxMemBlockPool: a pool of equal-sized memory blocks.
//
// getPool(blockSize) hands out the process's shared pool for that block size (made on
// first request, counted per request); releasePool gives a request back and frees the
// pool with the last one. allocate() takes a block from the free list, carving a new chunk
// of blocks when the list is empty; deallocate() puts a block back. Blocks are aligned for
// any scalar type. Chunks are freed only when the pool goes.
#include <cstddef>
#include <vector>

class GxMemBlockPool {
public:
    static GxMemBlockPool* getPool(std::size_t blockSize);
    static void releasePool(GxMemBlockPool* pool);

    // A block of blockSize() bytes, or null when allocation fails.
    void* allocate() noexcept;
    void deallocate(void* block) noexcept;

    std::size_t blockSize() const { return m_blockSize; }
    std::size_t blocksInUse() const { return m_inUse; }

    GxMemBlockPool(const GxMemBlockPool&) = delete;
    GxMemBlockPool& operator=(const GxMemBlockPool&) = delete;

private:
    explicit GxMemBlockPool(std::size_t blockSize);
    ~GxMemBlockPool();
    bool addChunk() noexcept;

    struct FreeBlock {
        FreeBlock* next;
    };
    std::size_t m_blockSize;
    std::size_t m_blocksPerChunk;
    int m_users = 0;
    std::size_t m_inUse = 0;
    FreeBlock* m_free = nullptr;
    std::vector<void*> m_chunks;
};
