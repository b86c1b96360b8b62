/*
 * Checks that huge-page blocks of 16 bytes to 3 MiB are aligned, separate, writable and reused,
 * and that a vector can grow through HugePageAllocator. Blocks go back with the size they were
 * asked for.
 */
#include "core/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qz::core {
namespace {

// Half-open ranges: blocks that merely touch, such as [0,16) and [16,32), do not overlap.
bool Overlap(const char* a, std::size_t an, const char* b, std::size_t bn) { return a < b + bn && b < a + an; }

TEST(HugePageBlocks, BlocksOfEverySizeAreAlignedSeparateAndWritable) {
  const std::size_t sizes[] = {16, 4096, 64 << 10, (64 << 10) + 1, 128 << 10, 3 << 20};
  std::vector<std::pair<char*, std::size_t>> taken;
  // Blocks of equal size stay taken across the rounds, so one handed out twice shows as an
  // overlap.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size : sizes) {
      auto* block = static_cast<char*>(TakeHugePageBlock(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0U) << size;
      std::memset(block, round + 1, size);
      for (const auto& [other, n] : taken) EXPECT_FALSE(Overlap(block, size, other, n)) << size;
      taken.emplace_back(block, size);
    }
  }
  for (const auto& [block, size] : taken) GiveBackHugePageBlock(block, size);
}

TEST(HugePageBlocks, AGivenBackBlockServesTheNextOfItsSize) {
  void* first = TakeHugePageBlock(128 << 10);
  GiveBackHugePageBlock(first, 128 << 10);
  void* again = TakeHugePageBlock((128 << 10) - 100);  // rounds to the same size
  EXPECT_EQ(again, first);
  GiveBackHugePageBlock(again, (128 << 10) - 100);
}

TEST(HugePageBlocks, VectorsKeepTheirContentsAcrossGrowth) {
  std::vector<std::int64_t, HugePageAllocator<std::int64_t>> values;
  // 100000 values of 8 bytes fill 800000 bytes, which forces repeated growth.
  for (std::int64_t i = 0; i < 100000; ++i) values.push_back(i * 3);
  for (std::int64_t i = 0; i < 100000; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], i * 3);
}

}  // namespace
}  // namespace qz::core
