#pragma once
// The files of data/userRemote, which a peer's PC41 make by the thousand: every one is a
// new file, and a file made and synced on the loop thread cost every user and link some
// milliseconds. So their writes leave the loop. A write is held in memory at once, where
// the node's own readers find it, and what is held goes to a worker thread as one batch,
// written there with one sync for the whole batch; what comes in meanwhile waits for the
// next batch, which starts when that one is done. Flush (at shutdown) writes the rest.
// The folder's names are listed once and kept as the batches will leave them, so that a
// call the folder does not hold costs no look on the disk: a burst of new calls would
// otherwise search a folder of thousands of files twice a sentence, on the loop, while
// the worker adds to it.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qz::core {
class Files;
class Reporter;
}  // namespace qz::core

namespace qz::platform {
class EventLoop;
class Worker;
}  // namespace qz::platform

namespace qz::users {

class RemoteUserFiles {
 public:
  // Runs a batch's job off the loop thread; the job posts its own end to the loop.
  using Runner = std::function<void(std::function<void()> job)>;

  RemoteUserFiles(platform::EventLoop& loop, core::Reporter& log);
  // Writes what is held, as Flush does.
  ~RemoteUserFiles();
  RemoteUserFiles(const RemoteUserFiles&) = delete;
  RemoteUserFiles& operator=(const RemoteUserFiles&) = delete;

  // The file's whole text (lines ended by CRLF): what the node last gave it while that is
  // not yet written, else the disk's (files.GetBinaryData). Empty for no file. The folder
  // is the node's own: a file put there by hand while the node runs is not seen.
  std::string Read(const std::filesystem::path& path, core::Files& files);
  // Whether the file is there, or will be once what is held is written.
  bool Exists(const std::filesystem::path& path);
  // The file's new whole text, written in a later batch.
  void Write(const std::filesystem::path& path, std::string text);
  // The file goes, in a later batch.
  void Remove(const std::filesystem::path& path);
  // Waits for the batch in hand, then writes the rest on this thread. Nothing is held after.
  void Flush();
  // Files held and not yet written, in the batch in hand or waiting for the next.
  std::size_t HeldCount() const;

  // Unset: the batches go to a worker thread of this object. Tests hold the jobs to see
  // what the loop does alone.
  Runner RunBatch;

 private:
  // One batch: the texts by path (no text: remove the file), and what became of them.
  struct Batch {
    std::unordered_map<std::string, std::optional<std::string>> files;
    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;  // by the job or by Flush, whichever comes first
    bool done = false;
    std::size_t failed = 0;
    std::error_code firstError;
  };

  // The held text of a path: the waiting one, else the one in hand; null when none is held.
  const std::optional<std::string>* Held(const std::string& path) const;
  void Keep(const std::filesystem::path& path, std::optional<std::string> text);
  // The names of the folder's files once what is held is written: the disk's, listed on
  // the first call for the folder (before any write to it is held), with the held writes
  // and removals applied.
  std::unordered_set<std::string>& Names(const std::filesystem::path& folder);
  void StartBatch();
  void Finished(const std::shared_ptr<Batch>& batch);
  // One error-log line for what the batch could not write.
  void Report(const Batch& batch);
  // Writes the batch on the calling thread; touches nothing but the batch and the disk.
  static void WriteBatch(Batch& batch);
  // Runs the batch's writes unless they were begun elsewhere, then marks it done.
  static void RunOnce(Batch& batch);

  platform::EventLoop& loop_;
  core::Reporter& log_;
  std::unordered_map<std::string, std::optional<std::string>> waiting_;
  std::shared_ptr<Batch> inHand_;
  bool startPosted_ = false;
  std::unordered_map<std::string, std::unordered_set<std::string>> names_;  // by folder
  std::unique_ptr<platform::Worker> worker_;
  // Continuations posted to the loop hold this weakly, so none runs after the object is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qz::users
