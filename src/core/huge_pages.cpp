#include "core/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace qz::core {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallest = std::size_t{64} << 10;  // smaller blocks: the heap
constexpr std::size_t kPage = 4096;

struct Pool {
  std::mutex mutex;
  char* next = nullptr;  // the unused rest of the newest region
  std::size_t left = 0;
  std::map<std::size_t, std::vector<void*>> free;  // by rounded size
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // never destroyed: blocks may be given back at exit
  return *pool;
}

// A region of whole huge pages, aligned to one, advised for huge pages.
char* MapRegion(std::size_t bytes) {
  void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned != start) munmap(raw, aligned - start);
  const std::size_t tail = kHugePage - (aligned - start);
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // a hint; fine if refused
  return reinterpret_cast<char*>(aligned);
}

std::size_t Rounded(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

}  // namespace

void* TakeHugePageBlock(std::size_t bytes) {
  if (bytes < kSmallest) return ::operator new(bytes, std::align_val_t{64});
  const std::size_t size = Rounded(bytes);
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  if (auto it = pool.free.find(size); it != pool.free.end() && !it->second.empty()) {
    void* block = it->second.back();
    it->second.pop_back();
    return block;
  }
  if (size > pool.left) {
    const std::size_t region = (size + kHugePage - 1) & ~(kHugePage - 1);
    pool.next = MapRegion(region);
    pool.left = region;
  }
  void* block = pool.next;
  pool.next += size;
  pool.left -= size;
  return block;
}

void GiveBackHugePageBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kSmallest) {
    ::operator delete(block, std::align_val_t{64});
    return;
  }
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  try {
    pool.free[Rounded(bytes)].push_back(block);
  } catch (...) {
    // No room to note it: the block stays unused, which costs memory and nothing else.
  }
}

}  // namespace qz::core
