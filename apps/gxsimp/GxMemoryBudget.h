#pragma once
// GxMemoryBudget: a ceiling on the heap memory of the tool, so that no input (a hostile
// header the checks did not catch, a model too large for the machine) can drive it past
// the budget: an allocation that would pass it fails (std::bad_alloc, or a null pointer
// for the no-throw forms), which the library reports as an allocation failure (code 20)
// and the tool as one clean error line.
//
// How: the tool replaces the global operator new and delete and counts the bytes they
// hand out. That works under the address sanitizer too, which an address-space limit
// would break; in builds without it, the address space is limited as well (the budget
// plus 1 GiB for stacks and code), which also catches C-level malloc in the importer.
//
// Caveats: memory taken with malloc directly is counted only through the address-space
// limit, so not at all in sanitized builds. The count starts with the program; the
// budget applies from setLimit() on.
#include <cstddef>
#include <string>

class GxMemoryBudget {
public:
    // Sets the budget in bytes (0: none).
    static void setLimit(std::size_t bytes);
    static std::size_t limit();
    // Bytes handed out by operator new and not yet returned.
    static std::size_t inUse();

    // The machine's physical memory in bytes (0 when unknown): the default budget.
    static std::size_t physicalMemory();

    // Reads a size such as "2G", "512M", "1.5GiB", "64k" or "1000000" (bytes; the
    // suffixes count in 1024s). False for anything else or a size of zero.
    static bool parseSize(const std::string& text, std::size_t& bytes);
    // "2 GiB", "512 MiB", "1000 bytes".
    static std::string describe(std::size_t bytes);
};
