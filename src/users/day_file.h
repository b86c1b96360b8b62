#pragma once
// A day log file read from the disk a piece at a time, so that reading it costs a buffer
// whatever the file's size: SH/LOG bisects a sorted file on byte offsets and takes lines
// from the end backwards, and the day's writer copies the file line by line into its
// successor. Lines end at LF, a CR before it dropped; a line longer than kMaxLine is
// handed over cut to that length (no day log line comes near it).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qz::users {

class DayFile {
 public:
  static constexpr std::size_t kMaxLine = 4096;
  // What a walk is handed per line: its text and where it lies in the file ([start, end),
  // the line end not included).
  using Take = std::function<bool(std::string_view line, std::uint64_t start, std::uint64_t end)>;

  explicit DayFile(const std::filesystem::path& path);
  ~DayFile();
  DayFile(const DayFile&) = delete;
  DayFile& operator=(const DayFile&) = delete;

  // False when the file is missing or unreadable.
  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }
  // The offset just past the last character that is no line end: the lines before it are
  // the file's lines without the empty ones at its end.
  std::uint64_t ContentEnd();
  // The first line start in [0, to] at which before(line) is false, before being true for a
  // leading run of the lines (the file sorted so); to is a line start or ContentEnd().
  std::uint64_t Partition(std::uint64_t to, const std::function<bool(std::string_view)>& before);
  // The line that begins at start, the file read no further than limit; next is where the
  // following line begins (limit when none does before it).
  std::string LineAt(std::uint64_t start, std::uint64_t limit, std::uint64_t& next);
  // The lines of [from, to), from the first (Forward) or from the last (Backward), while take
  // answers true. from is a line start; to is one or ends a line. False on a read error.
  bool Forward(std::uint64_t from, std::uint64_t to, const Take& take);
  bool Backward(std::uint64_t from, std::uint64_t to, const Take& take);
  // Hands the bytes of [start, end) to put, a piece at a time (a line longer than kMaxLine
  // copied whole). False on a read error or when put answers false.
  bool Copy(std::uint64_t start, std::uint64_t end, const std::function<bool(std::string_view)>& put);
  // Bytes read from the disk so far.
  std::uint64_t BytesRead() const { return bytesRead_; }

 private:
  bool ReadAt(std::uint64_t start, std::size_t length, std::string& into);
  // Fills the buffer with chunk bytes from at on, or (backward) with those that end at at.
  bool Load(std::uint64_t at, bool backward, std::size_t chunk);
  bool Holds(std::uint64_t at) const;
  bool ByteAt(std::uint64_t at, char& c);
  // Where the first LF in [at, limit) is; limit when there is none.
  bool FindLf(std::uint64_t at, std::uint64_t limit, std::size_t chunk, std::uint64_t& lf);
  // The line [start, end) without the CR before its LF.
  void DropCr(std::uint64_t start, std::uint64_t& end);
  // The text of [start, end) cut to kMaxLine, from the buffer when it holds it.
  std::string_view Text(std::uint64_t start, std::uint64_t end, std::string& spare);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::optional<std::uint64_t> contentEnd_;
  std::string buffer_;
  std::uint64_t bufferStart_ = 0;  // the file offset of buffer_[0]
  std::uint64_t bytesRead_ = 0;
};

}  // namespace qz::users
