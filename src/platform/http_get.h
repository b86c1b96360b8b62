#pragma once
// One HTTP(S) download into a file, run by libcurl on a worker thread so that the loop keeps
// turning meanwhile. The thread touches nothing but its own transfer and the target file;
// its progress and its outcome are posted back to the loop. A transfer that is not a whole
// 200 answer leaves no file behind.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/event_loop.h"

namespace qz::platform {

struct HttpOutcome {
  bool complete = false;   // a 200 answer whose whole body is in the file
  long status = 0;         // the HTTP status; 0 when no answer came
  std::int64_t bytes = 0;  // body bytes received
  std::string reason;      // why the transfer is not complete (our words or libcurl's)
};

class HttpGet {
 public:
  using Progress = std::function<void(std::int64_t bytesDone)>;
  using Done = std::function<void(const HttpOutcome&)>;

  explicit HttpGet(EventLoop& loop);
  // Cancels a running transfer and waits for its thread; its outcome is not delivered.
  ~HttpGet();
  HttpGet(const HttpGet&) = delete;
  HttpGet& operator=(const HttpGet&) = delete;

  // Starts fetching url into target (created or emptied first). Progress follows now and
  // then, Done exactly once, both on the loop. False (and nothing starts) while another
  // transfer of this object runs, or when url or target is empty.
  bool Start(const std::string& url, const std::filesystem::path& target, Progress progress, Done done);
  bool Busy() const { return busy_; }
  // Ends a running transfer; Done follows with reason "cancelled".
  void Cancel();

  // Seconds allowed for the connection to be made.
  long ConnectTimeoutSeconds = 30;

  // What the worker and the loop share (defined in http_get.cpp).
  struct Shared;

 private:
  void joinWorker();

  EventLoop& loop_;
  bool busy_ = false;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace qz::platform
