#pragma once
// Builders for long replies made of many short lines: each piece is copied once into a
// buffer that already has room for it, instead of copying the growing text per line.
//
// The sizes these classes report keep their historical unit, bytes of UTF-16 text (two
// per character): a page size of 4096 holds 2048 characters here, where a character is one
// byte of text.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qz::core {

// A fault a builder raises to its caller: the number, source and description its callers
// and the error log know it by.
class BuilderError : public std::runtime_error {
 public:
  BuilderError(int number, std::string source, const std::string& description)
      : std::runtime_error(description), Number(number), Source(std::move(source)) {}
  int Number;
  std::string Source;
};

// One growing buffer. Grows in chunks of 50000 characters and never shrinks.
class cStringBuilder {
 public:
  std::string ToString() const;
  void Append(std::string_view text);
  // Inserts before character index (0-based); index equal to the length appends. An index
  // beyond the text, or below 0, throws std::out_of_range ("Subscript out of range").
  void Insert(long index, std::string_view text);

 private:
  static constexpr std::size_t kChunk = 50000;  // 100000 bytes of UTF-16
  void MakeRoom(std::size_t extra);

  std::string buffer_;  // its first length_ bytes are the text, the rest spare blanks
  std::size_t length_ = 0;
};

// A set of fixed-size pages filled one after the other and joined once by strCat. Pages
// once allocated are kept and reused after Clear, so a steady stream of replies allocates
// nothing after the first large one.
class cFastCat {
 public:
  cFastCat();

  std::string strCat() const;
  long TotalBufferSize() const;  // bytes of UTF-16 in allocated pages
  long StringLength() const;     // characters
  long StringLengthB() const;    // bytes of UTF-16: twice StringLength
  // n below 1: BuilderError 7776. Fewer slots than the pages holding text: out_of_range.
  void SetPages(long n);
  long GetPages() const { return slots_; }
  // Bytes per page; a page holds n / 2 characters. Empties the text and keeps one page.
  // n that gives no whole character (below 2): BuilderError 7777.
  void SetPageSize(long n);
  long GetPageSize() const { return pageSize_; }
  // Running past the last page slot throws std::out_of_range before anything is written.
  void Append(std::string_view text);
  // One page slot, emptied.
  void Reset();
  // Empty text; pages and their buffers stay for reuse.
  void Clear();

 private:
  long pageSize_ = 4096;
  std::size_t pageChars_ = 2048;
  long slots_ = 100;
  std::vector<std::string> pages_;  // the allocated pages, each pageChars_ long
  std::size_t pageIndex_ = 0;
  std::size_t position_ = 0;  // characters already written into the current page
};

}  // namespace qz::core
