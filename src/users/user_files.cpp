#include "users/user_files.h"

#include <system_error>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace qz::users {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kRetryMs = 60'000;

}  // namespace

UserFiles::UserFiles(platform::EventLoop& loop, fs::path folder)
    : clock_(loop.clock()), folder_(std::move(folder)), prefix_(folder_.string() + "/"), watch_(loop) {
  watch_.Changed = [this](std::string_view name) { Refresh(name); };
  watch_.Lost = [this] { Forget(); };
}

bool UserFiles::Known() {
  if (listed_ && watch_.Live()) return true;
  if (clock_.SteadyMs() < retryAt_) return false;
  Forget();
  // The watch first: what changes while the folder is listed is then reported afterwards.
  if (!watch_.Start(folder_)) {
    retryAt_ = clock_.SteadyMs() + kRetryMs;
    return false;
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_regular_file(typeEc)) files_.emplace(it->path().filename().string(), std::nullopt);
  }
  if (ec) {
    Forget();
    retryAt_ = clock_.SteadyMs() + kRetryMs;
    return false;
  }
  listed_ = true;
  return true;
}

bool UserFiles::KnownAbsent(std::string_view fileName) {
  return Known() && !files_.contains(std::string(fileName));
}

const Pc41Record* UserFiles::KnownPc41(std::string_view fileName) {
  if (!Known()) return nullptr;
  const auto it = files_.find(std::string(fileName));
  return it != files_.end() && it->second ? &*it->second : nullptr;
}

void UserFiles::KeepPc41(std::string_view fileName, Pc41Record record) {
  if (!listed_) return;
  // A file that was gone by the time it was read (or is empty, which the reader deletes)
  // has been reported as touched: nothing to keep.
  const auto it = files_.find(std::string(fileName));
  if (it != files_.end()) it->second = std::move(record);
}

void UserFiles::Touched(const fs::path& path) {
  if (!listed_) return;
  const std::string& p = path.native();
  if (p.size() <= prefix_.size() || !p.starts_with(prefix_)) return;
  const std::string_view name = std::string_view(p).substr(prefix_.size());
  if (name.find('/') != std::string_view::npos) return;  // a subfolder's file (bad/)
  Refresh(name);
}

void UserFiles::Refresh(std::string_view fileName) {
  if (!listed_) return;
  std::error_code ec;
  std::string name(fileName);
  if (fs::is_regular_file(folder_ / name, ec)) {
    files_.insert_or_assign(std::move(name), std::nullopt);
  } else {
    files_.erase(name);
  }
}

void UserFiles::Forget() {
  files_.clear();
  listed_ = false;
}

}  // namespace qz::users
