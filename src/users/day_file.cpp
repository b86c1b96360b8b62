/*
 * Reads lines from a file by byte offset, forward, backward or by bisection, without holding the
 * whole file in memory. The walks share one buffer, which Load fills and Holds tests; ReadAt does
 * the actual reading and also serves reads that must leave that buffer alone. The size is taken
 * once at the open, and Load does not go past it. Line ends are handed on without the LF and one
 * CR before it.
 */
#include "users/day_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qz::users {

namespace {

// Walks read big pieces; a bisection probe needs only the line it lands on.
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kProbe = 1024;

}  // namespace

DayFile::DayFile(const std::filesystem::path& path) {
  // Not waiting at the open: a FIFO in the file's place is refused below, as a folder is.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // The check is made on the open descriptor and not on the path, so it concerns the same file
  // that is read later.
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

DayFile::~DayFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool DayFile::ReadAt(std::uint64_t start, std::size_t length, std::string& into) {
  into.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, into.data() + done, length - done, static_cast<off_t>(start + done));
    // A read broken off by a signal is tried again. After a short read the result is false, but
    // into keeps the bytes that arrived.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error, or the file shrank since it was opened
    done += static_cast<std::size_t>(n);
  }
  bytesRead_ += done;
  into.resize(done);
  return done == length;
}

bool DayFile::Load(std::uint64_t at, bool backward, std::size_t chunk) {
  if (at >= size_) return false;
  std::uint64_t start = at;
  std::uint64_t end = std::min<std::uint64_t>(size_, at + chunk);
  // A backward window ends just behind the wanted byte: at 99999 with a chunk of 65536 it covers
  // 34464 up to 100000, so the bytes before it are ready for the next steps back.
  if (backward) {
    end = at + 1;
    start = end > chunk ? end - chunk : 0;
  }
  bufferStart_ = start;
  if (ReadAt(start, static_cast<std::size_t>(end - start), buffer_)) return true;
  // Emptied so that Holds does not report bytes of a failed read as present.
  buffer_.clear();
  return false;
}

// The first comparison keeps the unsigned subtraction from wrapping for offsets before the buffer.
bool DayFile::Holds(std::uint64_t at) const { return at >= bufferStart_ && at - bufferStart_ < buffer_.size(); }

bool DayFile::ByteAt(std::uint64_t at, char& c) {
  if (Holds(at)) {
    c = buffer_[static_cast<std::size_t>(at - bufferStart_)];
    return true;
  }
  // Read aside: the buffer holds what the walk in hand reads next.
  std::string one;
  if (!ReadAt(at, 1, one)) return false;
  c = one[0];
  return true;
}

// False means a failed read. When there is no LF the result is true with lf set to limit, so the
// last line needs no break.
bool DayFile::FindLf(std::uint64_t at, std::uint64_t limit, std::size_t chunk, std::uint64_t& lf) {
  for (std::uint64_t scan = at; scan < limit;) {
    if (!Holds(scan) && !Load(scan, false, chunk)) return false;
    const char* from = buffer_.data() + (scan - bufferStart_);
    const std::size_t span =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferStart_ + buffer_.size(), limit) - scan);
    if (const void* found = std::memchr(from, '\n', span)) {
      lf = scan + static_cast<std::uint64_t>(static_cast<const char*>(found) - from);
      return true;
    }
    scan += span;
  }
  lf = limit;
  return true;
}

void DayFile::DropCr(std::uint64_t start, std::uint64_t& end) {
  char c = 0;
  if (end > start && ByteAt(end - 1, c) && c == '\r') --end;
}

std::string_view DayFile::Text(std::uint64_t start, std::uint64_t end, std::string& spare) {
  // Longer lines are cut to kMaxLine bytes. The view points into buffer_ or spare, so it holds
  // only until the next Load or the next use of spare.
  end = std::min<std::uint64_t>(end, start + kMaxLine);
  if (start >= end) return {};
  if (Holds(start) && Holds(end - 1)) {
    return std::string_view(buffer_).substr(static_cast<std::size_t>(start - bufferStart_),
                                            static_cast<std::size_t>(end - start));
  }
  ReadAt(start, static_cast<std::size_t>(end - start), spare);
  return spare;
}

std::uint64_t DayFile::ContentEnd() {
  if (contentEnd_) return *contentEnd_;
  std::uint64_t end = size_;
  for (char c = 0; end > 0; --end) {
    // A failed read ends the walk, and the offset reached so far is kept as the answer for later
    // calls too.
    if (!Holds(end - 1) && !Load(end - 1, true, kProbe)) break;
    c = buffer_[static_cast<std::size_t>(end - 1 - bufferStart_)];
    if (c != '\r' && c != '\n') break;
  }
  contentEnd_ = end;
  return end;
}

std::string DayFile::LineAt(std::uint64_t start, std::uint64_t limit, std::uint64_t& next) {
  std::uint64_t lf = limit;
  if (!FindLf(start, limit, kProbe, lf)) lf = limit;
  next = lf < limit ? lf + 1 : limit;
  std::uint64_t end = lf;
  DropCr(start, end);
  std::string spare;
  return std::string(Text(start, end, spare));
}

// Bisects over byte offsets, so before has to be true for a leading run of lines and false from
// there on. In "a\nb\nc\n" with only "a" before, the probes read "c", "b" and "a", and the result
// is 2, the start of "b".
std::uint64_t DayFile::Partition(std::uint64_t to, const std::function<bool(std::string_view)>& before) {
  // lo is a line start with every line before it on the "before" side; the first line on
  // the other side starts at hi or earlier.
  std::uint64_t lo = 0;
  std::uint64_t hi = to;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    std::uint64_t at = 0;
    if (mid > 0) {
      std::uint64_t lf = hi;
      // The search starts one byte early so that a line starting exactly at mid is found. A failed
      // read returns the line start reached so far.
      if (!FindLf(mid - 1, hi, kProbe, lf)) return lo;
      at = lf < hi ? lf + 1 : hi;
    }
    // No line starts in [mid, hi): the line at lo decides.
    if (at >= hi) at = lo;
    std::uint64_t next = to;
    if (before(LineAt(at, to, next))) {
      lo = std::min(next, hi);
    } else {
      hi = at;
    }
  }
  return lo;
}

bool DayFile::Forward(std::uint64_t from, std::uint64_t to, const Take& take) {
  std::string spare;
  for (std::uint64_t at = from; at < to;) {
    std::uint64_t lf = to;
    if (!FindLf(at, to, kChunk, lf)) return false;
    std::uint64_t end = lf;
    DropCr(at, end);
    // take ends the walk by returning false, which still counts as success; Forward returns false
    // only for a failed read.
    if (!take(Text(at, end, spare), at, end)) return true;
    at = lf + 1;
  }
  return true;
}

bool DayFile::Backward(std::uint64_t from, std::uint64_t to, const Take& take) {
  std::string spare;
  // to has to be the end of a line's content, as ContentEnd gives it. Just behind an LF, the first
  // line handed over would be empty.
  for (std::uint64_t end = to;;) {
    // The line ending at end starts after the last LF before it, or at from.
    std::uint64_t start = from;
    for (std::uint64_t scan = end; scan > from;) {
      if (!Holds(scan - 1) && !Load(scan - 1, true, kChunk)) return false;
      // Clipped at from, so an LF before the range is not taken for a line start.
      const std::uint64_t low = std::max(from, bufferStart_);
      const char* base = buffer_.data() + (low - bufferStart_);
      if (const void* found = ::memrchr(base, '\n', static_cast<std::size_t>(scan - low))) {
        start = low + static_cast<std::uint64_t>(static_cast<const char*>(found) - base) + 1;
        break;
      }
      scan = low;
    }
    std::uint64_t lineEnd = end;
    DropCr(start, lineEnd);
    if (!take(Text(start, lineEnd, spare), start, lineEnd)) return true;
    if (start == from) return true;
    end = start - 1;
  }
}

bool DayFile::Copy(std::uint64_t start, std::uint64_t end, const std::function<bool(std::string_view)>& put) {
  std::string piece;
  for (std::uint64_t at = start; at < end;) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
    // A failed read and a refusal by put both give false, and earlier pieces have been handed over
    // by then.
    if (!ReadAt(at, length, piece) || !put(piece)) return false;
    at += length;
  }
  return true;
}

}  // namespace qz::users
