#include "users/remote_user_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <utility>

#include "core/files.h"
#include "core/reporter.h"
#include "platform/event_loop.h"
#include "platform/worker.h"

namespace qz::users {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Temporary names of this writer; the node's own whole-file writes count their own, and
// a name both might choose is refused to the second by O_EXCL.
std::atomic<unsigned> tempCounter{0x40000000u};

}  // namespace

RemoteUserFiles::RemoteUserFiles(platform::EventLoop& loop, core::Reporter& log) : loop_(loop), log_(log) {}

RemoteUserFiles::~RemoteUserFiles() { Flush(); }

const std::optional<std::string>* RemoteUserFiles::Held(const std::string& path) const {
  if (const auto it = waiting_.find(path); it != waiting_.end()) return &it->second;
  if (inHand_) {
    // The worker only reads this map while the batch is in hand, as the loop does.
    if (const auto it = inHand_->files.find(path); it != inHand_->files.end()) return &it->second;
  }
  return nullptr;
}

std::unordered_set<std::string>& RemoteUserFiles::Names(const fs::path& folder) {
  const auto [it, added] = names_.try_emplace(folder.string());
  if (added) {
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
      it->second.insert(entry->path().filename().string());
    }
  }
  return it->second;
}

std::string RemoteUserFiles::Read(const fs::path& path, core::Files& files) {
  if (const std::optional<std::string>* held = Held(path.string())) return held->value_or(std::string());
  if (!Names(path.parent_path()).contains(path.filename().string())) return {};
  return files.GetBinaryData(path);
}

bool RemoteUserFiles::Exists(const fs::path& path) {
  if (const std::optional<std::string>* held = Held(path.string())) return held->has_value();
  return Names(path.parent_path()).contains(path.filename().string());
}

std::size_t RemoteUserFiles::HeldCount() const { return waiting_.size() + (inHand_ ? inHand_->files.size() : 0); }

void RemoteUserFiles::Write(const fs::path& path, std::string text) { Keep(path, std::move(text)); }

void RemoteUserFiles::Remove(const fs::path& path) { Keep(path, std::nullopt); }

void RemoteUserFiles::Keep(const fs::path& path, std::optional<std::string> text) {
  // A file whose write fails stays named: reading it then finds no file, as before the write.
  std::unordered_set<std::string>& names = Names(path.parent_path());
  if (text) {
    names.insert(path.filename().string());
  } else {
    names.erase(path.filename().string());
  }
  waiting_.insert_or_assign(path.string(), std::move(text));
  if (inHand_ || startPosted_) return;
  // What the rest of this turn brings goes into the same batch.
  startPosted_ = true;
  loop_.post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired()) return;
    startPosted_ = false;
    StartBatch();
  });
}

void RemoteUserFiles::StartBatch() {
  if (inHand_ || waiting_.empty()) return;
  auto batch = std::make_shared<Batch>();
  batch->files = std::move(waiting_);
  waiting_.clear();
  inHand_ = batch;
  std::function<void()> job = [batch, &loop = loop_, this, alive = std::weak_ptr<int>(alive_)] {
    RunOnce(*batch);
    loop.post([batch, this, alive] {
      if (!alive.expired()) Finished(batch);
    });
  };
  if (RunBatch) {
    RunBatch(std::move(job));
    return;
  }
  if (!worker_) worker_ = std::make_unique<platform::Worker>(loop_);
  worker_->Run([job = std::move(job)] {
    job();
    return std::function<void()>();
  });
}

void RemoteUserFiles::Finished(const std::shared_ptr<Batch>& batch) {
  if (inHand_ != batch) return;  // Flush has seen to it
  Report(*batch);
  inHand_.reset();
  StartBatch();
}

void RemoteUserFiles::Report(const Batch& batch) {
  if (batch.failed == 0) return;
  // One line a batch, naming no file: the names are peers' calls, and a full disk would
  // otherwise give a line per file.
  log_.ErrorHandler("RemoteUserFiles", std::to_string(batch.failed) + " of " + std::to_string(batch.files.size()) +
                                           " files of data/userRemote not written: error number " +
                                           std::to_string(batch.firstError.value()) + " " +
                                           batch.firstError.message());
}

void RemoteUserFiles::Flush() {
  if (const std::shared_ptr<Batch> batch = inHand_) {
    RunOnce(*batch);
    std::unique_lock lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done; });
    lock.unlock();
    Report(*batch);
    inHand_.reset();
  }
  if (waiting_.empty()) return;
  Batch last;
  last.files = std::move(waiting_);
  waiting_.clear();
  RunOnce(last);
  Report(last);
}

void RemoteUserFiles::RunOnce(Batch& batch) {
  {
    const std::lock_guard lock(batch.mutex);
    if (batch.started) return;
    batch.started = true;
  }
  WriteBatch(batch);
  {
    const std::lock_guard lock(batch.mutex);
    batch.done = true;
  }
  batch.finished.notify_all();
}

void RemoteUserFiles::WriteBatch(Batch& batch) {
  const auto fail = [&](std::error_code ec) {
    if (batch.failed++ == 0) batch.firstError = ec;
  };
  // Every file goes to a temporary file of its folder first; one sync then covers them all,
  // and only then are they renamed over their targets, so that a crash leaves each file
  // old or new, never empty.
  struct Made {
    fs::path temp, target;
  };
  std::vector<Made> made;
  std::set<fs::path> folders;
  for (const auto& [name, text] : batch.files) {
    const fs::path target(name);
    const fs::path folder = target.parent_path();
    std::error_code ec;
    if (!text) {
      if (fs::remove(target, ec); ec) {
        fail(ec);
      } else {
        folders.insert(folder);
      }
      continue;
    }
    fs::create_directories(folder, ec);
    if (ec) {
      fail(ec);
      continue;
    }
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp = folder / core::TempFileName(target.filename().string(), ::getpid(), ++tempCounter);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      fail(LastError());
      continue;
    }
    core::TakeOwnMode(fd, target);
    bool written = WriteAll(fd, *text);
    std::error_code writeError = written ? std::error_code() : LastError();
    if (::close(fd) != 0 && written) {
      written = false;
      writeError = LastError();
    }
    if (!written) {
      fail(writeError);
      ::unlink(temp.c_str());
      continue;
    }
    made.push_back({std::move(temp), target});
    folders.insert(folder);
  }
  if (!made.empty()) {
    const int any = ::open(made.front().temp.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = any >= 0 && ::syncfs(any) == 0;
    const std::error_code syncError = synced ? std::error_code() : LastError();
    if (any >= 0) ::close(any);
    for (const Made& m : made) {
      if (!synced) {
        fail(syncError);
        ::unlink(m.temp.c_str());
      } else if (::rename(m.temp.c_str(), m.target.c_str()) != 0) {
        fail(LastError());
        ::unlink(m.temp.c_str());
      }
    }
  }
  // The renames and removals themselves last past a crash once their folders are synced.
  for (const fs::path& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace qz::users
