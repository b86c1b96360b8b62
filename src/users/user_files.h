#pragma once
// What the node knows of data/user without asking the disk. Every spot looks up the PC41
// records of its DX call and its spotter there, and most of those calls have no file; with
// thousands of users that was a stat() per call per spot. The folder is listed once and its
// PC41 records are kept once read, and both are kept true: the node's own writes through
// core::Files report each file they touch at once, and a watch on the folder reports what
// anyone else (a sysop editing by hand) does, in the next loop turn.
//
// Without a live watch (no inotify, no folder) nothing is known and every question goes to
// the disk as before; the watch is tried again at most once a minute.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/folder_watch.h"

namespace qz::platform {
class Clock;
}  // namespace qz::platform

namespace qz::users {

// The PC41 values of one user file by type (1 name, 2 QTH, 3 location, 4 home node,
// 5 locator); found when the file held a PC41 record.
struct Pc41Record {
  bool found = false;
  std::array<std::string, 6> values{};
};

class UserFiles {
 public:
  UserFiles(platform::EventLoop& loop, std::filesystem::path folder);

  // True only when the folder is known to hold no file of that name ("G4ABC.dat").
  bool KnownAbsent(std::string_view fileName);
  // The PC41 record read from the file before, while nothing has touched the file since.
  const Pc41Record* KnownPc41(std::string_view fileName);
  // Keeps what was just read from the file (ignored while the folder is not watched).
  void KeepPc41(std::string_view fileName, Pc41Record record);

  // A file of the folder (or any path: others are ignored) was written or removed.
  void Touched(const std::filesystem::path& path);
  const std::filesystem::path& Folder() const { return folder_; }
  bool Watched() const { return watch_.Live() && listed_; }

 private:
  // Starts the watch and lists the folder when neither is done; false when they cannot be.
  bool Known();
  void Refresh(std::string_view fileName);
  void Forget();

  platform::Clock& clock_;
  std::filesystem::path folder_;
  std::string prefix_;  // the folder's path and a "/", as the touched paths begin
  platform::FolderWatch watch_;
  bool listed_ = false;
  std::int64_t retryAt_ = 0;
  // Every file of the folder, with its PC41 record once one was read.
  std::unordered_map<std::string, std::optional<Pc41Record>> files_;
};

}  // namespace qz::users
