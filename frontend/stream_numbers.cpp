#include "stream_numbers.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace qz::front {

StreamNumbers::StreamNumbers(int atStart, int max) : max_(std::max(max, 1)) {
  last_ = 0;
  const int first = std::clamp(atStart, 1, max_);
  for (int s = 1; s <= first; ++s) free_.push_back(s);
  last_ = first;
}

int StreamNumbers::Acquire() {
  if (free_.empty()) Grow();
  if (free_.empty()) return 0;
  const int s = free_.front();
  free_.pop_front();
  return s;
}

void StreamNumbers::Release(int stream) {
  if (stream >= 1 && stream <= last_) free_.push_back(stream);
}

void StreamNumbers::Grow() {
  const int next = std::min(max_, last_ * 2);
  for (int s = last_ + 1; s <= next; ++s) free_.push_back(s);
  last_ = next;
}

ConnectionIds::ConnectionIds(std::filesystem::path file,
                             std::function<void(const std::string&)> report)
    : file_(std::move(file)), report_(std::move(report)) {
  std::ifstream in(file_);
  long long stored = 0;
  if (in >> stored && stored > 0) {
    next_ = stored;
  } else if (std::filesystem::exists(file_)) {
    report_("connection id file " + file_.string() + " is unreadable; ids start at 1");
  }
  reservedEnd_ = next_;
}

ConnId ConnectionIds::Next() {
  if (next_ >= reservedEnd_) Reserve();
  return next_++;
}

void ConnectionIds::Reserve() {
  reservedEnd_ = next_ + kBlock;
  // Written whole to a side file and renamed over the old one, so the file is never half
  // written.
  const std::filesystem::path temp = file_.string() + ".tmp";
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::trunc);
    out << reservedEnd_ << "\r\n";
    if (!out.flush()) ec = std::make_error_code(std::errc::io_error);
  }
  if (!ec) std::filesystem::rename(temp, file_, ec);
  if (!ec) return;
  // The side file of a write that failed (a full disk takes the open and then no byte)
  // holds nothing anyone reads.
  std::error_code removed;
  std::filesystem::remove(temp, removed);
  report_("cannot write " + file_.string() + ": " + ec.message());
}

}  // namespace qz::front
