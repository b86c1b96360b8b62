#pragma once
// The memory the node's own process uses: its resident set, as the kernel reports it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::platform {

// Resident set size of this process in bytes (VmRSS of /proc/self/status); nothing when
// it cannot be read.
std::optional<std::int64_t> ResidentSetBytes();

// Hands the heap's free pages back to the system. A large load (the spot history, the
// country file) leaves its passing buffers freed between the memory it keeps; without
// this they stay in the resident set.
void ReleaseFreeMemory();

// Frees an empty buffer whose capacity grew past keep (a backlog's), so that thousands of
// connections do not each hold their peak; true when it did. A buffer that still holds
// output is left alone.
inline bool ReleaseIfOver(std::string& buffer, std::size_t keep) {
  if (!buffer.empty() || buffer.capacity() <= keep) return false;
  std::string().swap(buffer);
  return true;
}

// The VmRSS figure of a /proc/<pid>/status text, in bytes.
std::optional<std::int64_t> ParseVmRssBytes(std::string_view status);

}  // namespace qz::platform
