#pragma once
// The most a piece of work holds on the heap at once, for tests that bound what a large job
// costs in memory. The sanitizers' allocator tells of every allocation and free, of every
// thread; a build without them tells nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace qz::test {

namespace heap_peak_detail {

inline std::atomic<bool> counting{false};
inline std::atomic<std::int64_t> held{0};
inline std::atomic<std::int64_t> peak{0};

inline void Allocated(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const std::int64_t now = held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t was = peak.load();
  while (now > was && !peak.compare_exchange_weak(was, now)) {
  }
}

#if defined(__SANITIZE_ADDRESS__)
inline void Freed(const volatile void* p) {
  if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
  held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}
#endif

}  // namespace heap_peak_detail

// The most bytes held on the heap at once while work runs, over what was held when it
// began (a block freed that was made before counts against it); nothing in a build whose
// allocator tells nothing.
inline std::optional<std::int64_t> HeapPeakOf(const std::function<void()>& work) {
#if defined(__SANITIZE_ADDRESS__)
  namespace d = heap_peak_detail;
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(d::Allocated, d::Freed) != 0;
  if (!installed) return std::nullopt;
  d::held = 0;
  d::peak = 0;
  d::counting = true;
  work();
  d::counting = false;
  return d::peak.load();
#else
  work();
  return std::nullopt;
#endif
}

}  // namespace qz::test
