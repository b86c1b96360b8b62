#pragma once
// Memory for tables that many users each keep and that are read at a random place per
// spot: the blocks are cut from large regions that the kernel may back with huge pages,
// so that going from one user's table to the next costs no address-translation miss.
// Blocks given back are kept for the next table of the same size; regions stay mapped.
#include <cstddef>

namespace qz::core {

// At least bytes, aligned to 64 bytes. Small blocks come from the ordinary heap.
void* TakeHugePageBlock(std::size_t bytes);
// A block from TakeHugePageBlock, with the size it was taken with.
void GiveBackHugePageBlock(void* block, std::size_t bytes) noexcept;

template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(TakeHugePageBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { GiveBackHugePageBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace qz::core
