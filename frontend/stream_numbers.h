#pragma once
// Stream numbers and connection ids: the two numbers every connection carries on the link.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "link_records.h"

namespace qz::front {

// Stream numbers 1..Last(). A freed number goes to the back of the queue, so it is handed
// out again as late as possible: a record the node wrote for the connection that just
// left is then very unlikely to meet a new one on the same stream (the connection id
// catches the rest). When every number is taken the range doubles, up to the maximum.
class StreamNumbers {
 public:
  StreamNumbers(int atStart, int max);

  // A free number, or 0 when the range is at its maximum and full. May raise Last().
  int Acquire();
  void Release(int stream);

  static constexpr int First() { return 1; }
  int Last() const { return last_; }
  int InUse() const { return last_ - static_cast<int>(free_.size()); }

 private:
  void Grow();

  std::deque<int> free_;
  int last_ = 0;
  int max_;
};

// Connection ids only ever grow, also across restarts of this program: the node resets a
// stream's per-user data only for an id above every id it has seen. The file holds the
// first id of the next block; a block is reserved (and the file rewritten) once per
// kBlock connections, so thousands of connections cost a handful of writes and a crash
// never hands out an id twice.
class ConnectionIds {
 public:
  static constexpr ConnId kBlock = 1000;

  // report gets one line per failure to read or write the file.
  ConnectionIds(std::filesystem::path file, std::function<void(const std::string&)> report);

  ConnId Next();

 private:
  void Reserve();

  std::filesystem::path file_;
  std::function<void(const std::string&)> report_;
  ConnId next_ = 1;
  ConnId reservedEnd_ = 1;  // first id not covered by the file
};

}  // namespace qz::front
