// The large-page hint of the toolkit's containers: blocks around the threshold, unaligned
// starts and growth across the threshold keep every value.
#include <gtest/gtest.h>

#include <cstdint>

#include "toolkit/GxPlatform.h"
#include "toolkit/GxVec.h"

namespace {

TEST(GxPlatformTest, LargeBlockHintKeepsContents) {
    const int n = static_cast<int>(3 * GxPlatform::kLargeBlockBytes / sizeof(std::uint32_t));
    GxVec<std::uint32_t> block;
    ASSERT_TRUE(block.setLength(n));
    for (int i = 0; i < n; ++i) block[i] = static_cast<std::uint32_t>(i) * 2654435761u;
    char* bytes = reinterpret_cast<char*>(block.data());
    const std::size_t total = sizeof(std::uint32_t) * static_cast<std::size_t>(n);
    const struct {
        std::size_t offset, length;
    } cases[] = {
        {0, total},  // the whole block
        {1, total - 1},  // an unaligned start
        {4097, GxPlatform::kLargeBlockBytes},  // exactly the threshold
        {12345, GxPlatform::kLargeBlockBytes - 1},  // just below: ignored
        {0, 0},  // empty
    };
    for (const auto& c : cases) GxPlatform::adviseLargeBlock(bytes + c.offset, c.length);
    GxPlatform::adviseLargeBlock(nullptr, total);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(block[i], static_cast<std::uint32_t>(i) * 2654435761u) << "at " << i;

    // Appending one by one grows the array past the threshold through several reallocations.
    GxVec<int> grown;
    const int m = static_cast<int>(2 * GxPlatform::kLargeBlockBytes / sizeof(int));
    for (int i = 0; i < m; ++i) ASSERT_TRUE(grown.append(i ^ 0x5a5a));
    for (int i = 0; i < m; ++i) ASSERT_EQ(grown[i], i ^ 0x5a5a) << "at " << i;
}

}  // namespace
