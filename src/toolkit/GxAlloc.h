#pragma once
// Guarded allocation for everything that is not a GxBase object.
//
// gxNew<T>(args...) is `new T(args...)` that honours the platform's allocation-failure
// hook and turns std::bad_alloc into a null result; the caller reports
// "Allocation failed: ..." itself; gxNewArray<T>(n) does the same for `new T[n]`.
// GxTrackingAllocator is the allocator of the toolkit's
// containers: it counts their heap use and gives blocks of several MiB the large-page hint
// (GxPlatform::adviseLargeBlock). (The containers consult the failure hook
// themselves before they grow, so that copying a container is never made to fail.)
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "toolkit/GxPlatform.h"

template <class T, class... Args>
T* gxNew(Args&&... args) noexcept {
    if (GxPlatform::allocationFails()) return nullptr;
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// gxNewArray<T>(n) is `new T[n]` (value-initialised) under the same rules as gxNew:
// null when the hook fires or the heap is exhausted. Free the result with delete[].
template <class T>
T* gxNewArray(std::size_t n) noexcept {
    if (GxPlatform::allocationFails()) return nullptr;
    try {
        return new T[n]();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class T>
struct GxTrackingAllocator {
    using value_type = T;

    GxTrackingAllocator() noexcept = default;
    template <class U>
    GxTrackingAllocator(const GxTrackingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        T* p = std::allocator<T>().allocate(n);
        GxPlatform::addToMemory(n * sizeof(T));
        GxPlatform::adviseLargeBlock(p, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) noexcept {
        GxPlatform::removeFromMemory(n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }

    template <class U>
    bool operator==(const GxTrackingAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const GxTrackingAllocator<U>&) const noexcept {
        return false;
    }
};
