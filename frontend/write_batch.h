#pragma once
// The turn's output of every connection, written at the end of the turn in one pass.
//
// A spot to two thousand users is two thousand send() calls, and on loopback or a fast
// network each costs the kernel's whole TCP path (about 10 µs): one thread then spends
// 20 ms a turn in the kernel and every user waits for it. The pass is spread over a few
// threads instead. It is a barrier, not a second event loop: the loop thread hands each
// worker a slice of (socket, bytes) pairs, takes a slice itself, and waits until every
// slice is written; only then does it look at the results. No connection is ever touched
// by two threads, and nothing but send() runs off the loop thread.
//
// A connection whose socket takes only part of its output (a slow reader) waits for the
// socket to drain; the rest then goes, with any later output, in a later pass.
//
// Passes come at most one per hold time. When lines arrive one at a time a few
// milliseconds apart (a few hundred spots a second), each pass would carry one line per
// socket, and a send() costs about the same for one line as for several; so a pass that
// would come sooner than the hold time after the last one waits for it, gathering what
// arrives meanwhile. A line that arrives after a quiet spell goes at the end of its turn.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/event_loop.h"

namespace qz::front {

class Connection;

class WriteBatch {
 public:
  // threads: helpers beside the loop thread; -1 picks from the machine's cores.
  // holdMs: the least time between two passes; 0 writes at the end of every turn.
  WriteBatch(platform::EventLoop& loop, int threads, int holdMs);
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // The connection has fresh output (or a close to finish) for the end of this turn.
  void Add(std::shared_ptr<Connection> c);

  int Helpers() const { return static_cast<int>(helpers_.size()); }
  // The send() calls made so far.
  unsigned long Sends() const { return sends_; }
  // A connection gave back a buffer that a backlog had grown; taking the flag clears it.
  void BufferFreed() { bufferFreed_ = true; }
  bool TakeBufferFreed() { return std::exchange(bufferFreed_, false); }

  // Fewer sockets than this are written by the loop thread alone: waking a helper costs
  // more than it saves.
  static constexpr std::size_t kSpreadFrom = 64;

 private:
  struct Write {
    Connection* owner;
    int fd;
    const char* data;
    std::size_t size;
    long result;  // bytes sent, or -errno
  };

  void Flush();
  void SendAll();
  void SendSlices();
  void HelperLoop();

  platform::EventLoop& loop_;
  const int holdMs_;
  std::int64_t lastPassMs_;
  unsigned long sends_ = 0;
  bool bufferFreed_ = false;
  std::vector<std::shared_ptr<Connection>> queued_;
  std::vector<std::shared_ptr<Connection>> flushing_;
  std::vector<Write> writes_;

  // The helpers' side: a pass is announced by a new generation; slices are taken by
  // moving next_ on; the last helper to finish wakes the loop thread.
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  unsigned long generation_ = 0;
  int busy_ = 0;
  bool stopping_ = false;
  std::atomic<std::size_t> next_{0};
  // The pass queued on the loop may outlive us (a loop that turns after its owner is gone).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qz::front
