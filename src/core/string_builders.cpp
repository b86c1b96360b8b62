/*
 * Collects text piece by piece in one of two buffers and copies it out as a single string on
 * request. The first is one contiguous buffer that also allows insertion in the middle; the second
 * fills equal pages in order and joins them at the end. Both keep spare room past the text, so the
 * recorded lengths, not the buffer sizes, decide what is read back.
 */
#include "core/string_builders.h"

#include <cstring>

namespace qz::core {

std::string cStringBuilder::ToString() const { return buffer_.substr(0, length_); }

// Must run before a pointer into the buffer is taken, since resizing can move it. The shortfall is
// rounded up: an empty buffer asked for 50001 characters gets two chunks, 100000.
void cStringBuilder::MakeRoom(std::size_t extra) {
  const std::size_t needed = length_ + extra;
  if (needed <= buffer_.size()) return;
  // Whole chunks as the growth rule has them, but in one reallocation.
  const std::size_t chunks = (needed - buffer_.size() + kChunk - 1) / kChunk;
  buffer_.resize(buffer_.size() + chunks * kChunk, ' ');
}

void cStringBuilder::Append(std::string_view text) {
  MakeRoom(text.size());
  std::memcpy(buffer_.data() + length_, text.data(), text.size());
  length_ += text.size();
}

void cStringBuilder::Insert(long index, std::string_view text) {
  if (index < 0 || static_cast<std::size_t>(index) > length_) {
    throw std::out_of_range("Subscript out of range");
  }
  MakeRoom(text.size());
  char* at = buffer_.data() + index;
  // The tail overlaps its new place, hence memmove; it has to move before text is copied over it.
  std::memmove(at + text.size(), at, length_ - static_cast<std::size_t>(index));
  std::memcpy(at, text.data(), text.size());
  length_ += text.size();
}

cFastCat::cFastCat() { pages_.emplace_back(pageChars_, ' '); }

std::string cFastCat::strCat() const {
  std::string out;
  out.resize(static_cast<std::size_t>(StringLength()));
  for (std::size_t i = 0; i <= pageIndex_; ++i) {
    // Pages before the current one are full. With 2048 per page, 5000 characters are two whole
    // pages plus 904.
    const std::size_t take = i == pageIndex_ ? position_ : pageChars_;
    std::memcpy(out.data() + i * pageChars_, pages_[i].data(), take);
  }
  return out;
}

long cFastCat::TotalBufferSize() const { return static_cast<long>(pages_.size() * pageChars_ * 2); }

long cFastCat::StringLength() const { return static_cast<long>(pageIndex_ * pageChars_ + position_); }

long cFastCat::StringLengthB() const { return 2 * StringLength(); }

void cFastCat::SetPages(long n) {
  if (n < 1) throw BuilderError(7776, "cFastCat", "Buffer must contain at least one page");
  // Dropping a page that holds text would lose it silently; refuse instead.
  if (static_cast<std::size_t>(n) <= pageIndex_) throw std::out_of_range("Subscript out of range");
  slots_ = n;
  if (pages_.size() > static_cast<std::size_t>(n)) pages_.resize(static_cast<std::size_t>(n));
}

void cFastCat::SetPageSize(long n) {
  if (n / 2 <= 0) {
    throw BuilderError(7777, "cFastCat", "Buffer page size must be larger than zero characters");
  }
  // Text already written was laid out for the old size; it cannot stay.
  pageSize_ = n;
  pageChars_ = static_cast<std::size_t>(n / 2);
  pages_.resize(1);
  pages_[0].assign(pageChars_, ' ');
  pageIndex_ = 0;
  position_ = 0;
}

void cFastCat::Append(std::string_view text) {
  const std::size_t capacity = static_cast<std::size_t>(slots_) * pageChars_;
  const std::size_t used = pageIndex_ * pageChars_ + position_;
  // The subtraction cannot wrap, because SetPages keeps slots_ above pageIndex_.
  if (text.size() > capacity - used) throw std::out_of_range("Subscript out of range");
  while (true) {
    const std::size_t room = pageChars_ - position_;
    // A text that exactly fills the page stops here with position_ at pageChars_; the next page is
    // taken only when more text arrives, so the last slot can be filled completely.
    if (text.size() <= room) {
      std::memcpy(pages_[pageIndex_].data() + position_, text.data(), text.size());
      position_ += text.size();
      return;
    }
    std::memcpy(pages_[pageIndex_].data() + position_, text.data(), room);
    text.remove_prefix(room);
    ++pageIndex_;
    // Pages left from before a Clear are overwritten instead of allocated.
    if (pageIndex_ == pages_.size()) pages_.emplace_back(pageChars_, ' ');
    position_ = 0;
  }
}

void cFastCat::Reset() {
  // Afterwards text longer than one page throws until SetPages raises the limit.
  slots_ = 1;
  pages_.resize(1);
  pages_[0].assign(pageChars_, ' ');
  pageIndex_ = 0;
  position_ = 0;
}

void cFastCat::Clear() {
  pageIndex_ = 0;
  position_ = 0;
}

}  // namespace qz::core
