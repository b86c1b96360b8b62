#pragma once
// One worker thread for work too slow for the loop thread (a password hash check). Jobs run
// one at a time in the order given; what a job returns runs afterwards on the loop. The
// thread starts with the first job and ends with the object.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/event_loop.h"

namespace qz::platform {

class Worker {
 public:
  // A job runs on the worker thread and touches nothing the loop uses; the function it
  // returns (when set) is posted to the loop.
  using Job = std::function<std::function<void()>()>;

  explicit Worker(EventLoop& loop) : loop_(loop) {}
  // Lets the job in hand finish, drops those not begun, and waits for the thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void Run(Job job);

 private:
  void Loop();

  EventLoop& loop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace qz::platform
