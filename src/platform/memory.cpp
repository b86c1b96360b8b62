/*
 * Reads the process's resident memory from the text of /proc/self/status, and hands free heap
 * memory back to the system. Parsing is separate from reading, so it works on any status text.
 */
#include "platform/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qz::platform {

std::optional<std::int64_t> ParseVmRssBytes(std::string_view status) {
  constexpr std::string_view key = "VmRSS:";
  std::size_t at = 0;
  while ((at = status.find(key, at)) != std::string_view::npos) {
    // A match counts only at the start of a line; otherwise the search resumes after it.
    if (at == 0 || status[at - 1] == '\n') break;
    at += key.size();
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + key.size();
  while (i < status.size() && (status[i] == ' ' || status[i] == '\t')) ++i;
  if (i >= status.size() || status[i] < '0' || status[i] > '9') return std::nullopt;
  std::int64_t kb = 0;
  for (; i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i)
    kb = kb * 10 + (status[i] - '0');
  return kb * 1024;  // the kernel's "kB" are KiB
}

std::optional<std::int64_t> ResidentSetBytes() {
  // Read with plain system calls: this runs for every error-log line.
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(4096, '\0');
  std::size_t used = 0;
  for (;;) {
    // A full buffer doubles, 4096 to 8192, before the next read: a read of zero bytes would return
    // 0 and pass for end of file.
    if (used == text.size()) text.resize(text.size() * 2);
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(used);
  return ParseVmRssBytes(text);
}

void ReleaseFreeMemory() { ::malloc_trim(0); }

}  // namespace qz::platform
