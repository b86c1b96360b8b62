#pragma once
// Tells the loop which files of one folder were created, changed, renamed or removed, by
// whoever did it (the node itself, or a sysop editing by hand), so that what a program keeps
// in memory about the folder can stay true without asking the disk each time it is read.
//
// Linux inotify, read on the loop like a socket. Changes arrive in the loop turn after they
// happen, never in the middle of a handler. When the kernel's event queue overflowed, or the
// folder itself was removed or renamed, single names no longer tell the whole story: Lost()
// is called instead and the watch is over (Live() is false) until Start() succeeds again.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/event_loop.h"

namespace qz::platform {

class FolderWatch {
 public:
  explicit FolderWatch(EventLoop& loop);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches the folder (not its subfolders); false when it cannot be watched (no such
  // folder, or no inotify instance left), and the watch is then not live.
  bool Start(const std::filesystem::path& folder);
  bool Live() const;

  // The name (within the folder) of a file that was created, written, renamed from or to,
  // removed, or had its attributes changed; once per event.
  std::function<void(std::string_view name)> Changed;
  // Events were lost, or the folder went away: anything known about it may be stale.
  std::function<void()> Lost;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz::platform
