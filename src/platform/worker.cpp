/*
 * Carries jobs from a mutex-guarded queue to the worker thread, which runs each one outside the
 * lock and posts its result to the loop.
 */
#include "platform/worker.h"

#include <utility>

namespace qz::platform {

Worker::~Worker() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Worker::Run(Job job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // thread_ is tested and set outside the mutex, so calls to Run must not overlap.
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  wake_.notify_one();
}

void Worker::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (ending_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::function<void()> then = job();
    if (then) loop_.post(std::move(then));
  }
}

}  // namespace qz::platform
