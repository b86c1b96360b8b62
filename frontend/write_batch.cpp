/*
 * Gathers the connections that have output into queued_, and one Flush per pass swaps that list
 * out, asks each connection for its buffer, sends the buffers and hands every result back to its
 * owner. Loop thread and helpers claim separate runs of writes_ through the atomic next_, so no
 * entry is sent twice. The mutex guards generation_, busy_ and stopping_. writes_ needs no lock of
 * its own: it is filled before the generation moves on and read again only once busy_ is back to
 * zero.
 */
#include "write_batch.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>

#include "connection.h"

namespace qz::front {

namespace {

// A slice is this many sockets: small enough to even out, large enough that the shared
// counter is not fought over.
constexpr std::size_t kSlice = 16;
// More helpers than this gain nothing: the receivers and the node need cores too.
constexpr int kMostHelpers = 3;

int HelpersFor(int asked) {
  if (asked >= 0) return asked;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // With 8 cores this gives 3, with 2 cores 1. An unknown core count is reported as 0, which the
  // clamp turns into no helpers.
  return std::clamp(cores - 1, 0, kMostHelpers);
}

long SendNow(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // A full socket buffer counts as 0 bytes sent, not as an error.
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
  }
}

}  // namespace

// The last pass is set one hold time back, so that the first Add is due at once.
WriteBatch::WriteBatch(platform::EventLoop& loop, int threads, int holdMs)
    : loop_(loop), holdMs_(holdMs), lastPassMs_(loop.clock().SteadyMs() - holdMs) {
  const int n = HelpersFor(threads);
  for (int i = 0; i < n; ++i) helpers_.emplace_back([this] { HelperLoop(); });
}

WriteBatch::~WriteBatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& t : helpers_) t.join();
  // A pass still queued on the loop must find nothing to do.
  queued_.clear();
  *alive_ = false;
}

void WriteBatch::Add(std::shared_ptr<Connection> c) {
  if (queued_.empty()) {
    auto pass = [this, alive = alive_] {
      if (*alive) Flush();
    };
    const std::int64_t due = lastPassMs_ + holdMs_;
    if (loop_.clock().SteadyMs() >= due) {
      loop_.AtEndOfTurn(std::move(pass));
    } else {
      loop_.addTimer(due, std::move(pass));
    }
  }
  queued_.push_back(std::move(c));
}

void WriteBatch::Flush() {
  lastPassMs_ = loop_.clock().SteadyMs();
  // Connections added while results are handed out land in the emptied queued_ and schedule a pass
  // of their own. flushing_ keeps the owners alive for the raw pointers in writes_.
  flushing_.swap(queued_);
  writes_.clear();
  for (auto& c : flushing_) {
    if (!c->BeginBatchWrite()) continue;
    writes_.push_back({c.get(), c->NativeHandle(), c->writing_.data(), c->writing_.size(), 0});
  }
  sends_ += writes_.size();
  SendAll();
  for (const Write& w : writes_) w.owner->EndBatchWrite(w.result);
  flushing_.clear();
}

void WriteBatch::SendAll() {
  if (helpers_.empty() || writes_.size() < kSpreadFrom) {
    for (auto& w : writes_) w.result = SendNow(w.fd, w.data, w.size);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    next_.store(0, std::memory_order_relaxed);
    // Helpers that find no slice left are counted too, so none can still be reading writes_ when
    // the next pass refills it.
    busy_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  start_.notify_all();
  SendSlices();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
}

void WriteBatch::SendSlices() {
  const std::size_t count = writes_.size();
  for (;;) {
    const std::size_t first = next_.fetch_add(kSlice, std::memory_order_relaxed);
    if (first >= count) return;
    const std::size_t end = std::min(first + kSlice, count);
    for (std::size_t i = first; i < end; ++i) {
      auto& w = writes_[i];
      w.result = SendNow(w.fd, w.data, w.size);
    }
  }
}

void WriteBatch::HelperLoop() {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    SendSlices();
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace qz::front
