/*
 * Holds a pane's text as one byte string beside a list of colour runs, and edits both through a
 * caret and a selection. The run lengths add up to the text's length, no run is empty and
 * neighbouring runs differ in colour: Insert, Erase and Recolour split runs at the edges of a
 * change, and Coalesce restores these rules afterwards. Append and CutFront are built from the
 * selection calls, so the change counters are kept in SetText, SetSelColor and SetSelText alone.
 */
#include "ui/rich_text.h"

#include <algorithm>

namespace qz::ui {

namespace {

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' ||
         u >= 0xC0;
}

}  // namespace

// Dropped has to run before the assignment, while the old text still exists. A mirror learns of
// the change from edits_ alone, which rises even when an empty text replaces an empty one.
void RichText::SetText(std::string_view text) {
  if (Dropped && !text_.empty()) Dropped(text_);
  text_.assign(text);
  runs_.clear();
  if (!text_.empty()) runs_.push_back({Length(), ForeColor});
  selStart_ = 0;
  selLength_ = 0;
  pendingColourSet_ = false;
  ++edits_;
}

void RichText::SetSelStart(int start) {
  selStart_ = std::clamp(start, 0, Length());
  selLength_ = 0;
  pendingColourSet_ = false;
}

// Call it after SetSelStart, which empties the selection. With 10 characters and the caret at 7, a
// length of 5 is cut to 3.
void RichText::SetSelLength(int length) {
  selLength_ = std::clamp(length, 0, Length() - selStart_);
  if (selLength_ > 0) pendingColourSet_ = false;
}

std::string RichText::SelText() const { return text_.substr(selStart_, selLength_); }

// A position at or past the end answers the last run's colour.
std::uint32_t RichText::ColourAt(int position) const {
  int at = 0;
  for (const Run& run : runs_) {
    if (position < at + run.length) return run.colour;
    at += run.length;
  }
  return runs_.empty() ? ForeColor : runs_.back().colour;
}

std::uint32_t RichText::SelColor() const {
  if (selLength_ > 0) return ColourAt(selStart_);
  if (pendingColourSet_) return pendingColour_;
  return selStart_ > 0 ? ColourAt(selStart_ - 1) : (runs_.empty() ? ForeColor : ColourAt(0));
}

void RichText::SetSelColor(std::uint32_t colour) {
  if (selLength_ > 0) {
    Recolour(selStart_, selLength_, colour);
    ++edits_;
    return;
  }
  pendingColourSet_ = true;
  pendingColour_ = colour;
}

void RichText::SetSelText(std::string_view text) {
  // Read before Erase, which may remove the run the colour comes from.
  const std::uint32_t colour = SelColor();
  const int start = selStart_;
  if (selLength_ > 0) {
    const bool front = start == 0;
    Erase(start, selLength_);
    // Only a pure removal at the front counts as trimmed; putting new text in its place is an
    // edit.
    if (front && text.empty()) {
      trimmed_ += static_cast<std::uint64_t>(selLength_);
    } else {
      ++edits_;
    }
  }
  if (!text.empty()) {
    // Tested after the erase, so replacing a selection that reaches the end counts as an edit and
    // also as appended text.
    if (start == Length()) {
      appended_ += text.size();
    } else {
      ++edits_;
    }
    Insert(start, text, colour);
  }
  selStart_ = start + static_cast<int>(text.size());
  selLength_ = 0;
  pendingColourSet_ = false;
}

// The order matters: moving the caret forgets a pending colour, so the colour is set after it, and
// SetSelText then uses it up.
void RichText::Append(std::string_view text, std::uint32_t colour) {
  SetSelStart(Length());
  SetSelColor(colour);
  SetSelText(text);
}

void RichText::CutFront(int n) {
  n = std::clamp(n, 0, Length());
  if (n == 0) return;
  // The view points into text_ and holds only during the call, as the erase below changes that
  // string.
  if (Dropped) Dropped(std::string_view(text_).substr(0, static_cast<std::size_t>(n)));
  SetSelStart(0);
  SetSelLength(n);
  SetSelText({});
  SetSelStart(Length());
}

int RichText::Find(std::string_view what, int start, int end, int options) {
  if (what.empty()) return -1;
  const int stop = end < 0 || end > Length() ? Length() : end;
  const bool matchCase = (options & rtfMatchCase) != 0;
  const bool wholeWord = (options & rtfWholeWord) != 0;
  const int width = static_cast<int>(what.size());
  for (int i = std::max(start, 0); i + width <= stop; ++i) {
    bool same = true;
    for (int k = 0; k < width && same; ++k) {
      const char a = text_[static_cast<std::size_t>(i + k)];
      const char b = what[static_cast<std::size_t>(k)];
      same = matchCase ? a == b : FoldCase(a) == FoldCase(b);
    }
    if (!same) continue;
    if (wholeWord) {
      // The neighbours are checked against the whole text, not the search range. A whole-word
      // search for "DX" in "DXCC DX" passes over 0, where "C" follows, and answers 5.
      const bool before = i > 0 && IsWordByte(text_[static_cast<std::size_t>(i - 1)]);
      const bool after = i + width < Length() && IsWordByte(text_[static_cast<std::size_t>(i + width)]);
      if (before || after) continue;
    }
    if ((options & rtfNoHighlight) == 0) {
      SetSelStart(i);
      SetSelLength(width);
    }
    return i;
  }
  return -1;
}

namespace {

// Length of the line end at i (CR LF, LF or a lone CR), 0 when none stands there.
int LineEndAt(const std::string& text, std::size_t i) {
  if (text[i] == '\n') return 1;
  if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  return 0;
}

}  // namespace

int RichText::GetLineFromChar(int charIndex) const {
  const std::size_t limit = static_cast<std::size_t>(std::clamp(charIndex, 0, Length()));
  int line = 0;
  for (std::size_t i = 0; i < limit;) {
    const int end = LineEndAt(text_, i);
    if (end == 0) {
      ++i;
      continue;
    }
    // A CR LF split by charIndex still belongs to the line it ends.
    if (i + static_cast<std::size_t>(end) > limit) break;
    ++line;
    i += static_cast<std::size_t>(end);
  }
  return line;
}

int RichText::LineIndex(int line) const {
  if (line < 0) return -1;
  if (line == 0) return 0;
  int current = 0;
  for (std::size_t i = 0; i < text_.size();) {
    const int end = LineEndAt(text_, i);
    if (end == 0) {
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(end);
    if (++current == line) return static_cast<int>(i);
  }
  return -1;
}

int RichText::LineCount() const { return GetLineFromChar(Length()) + 1; }

std::vector<RichText::Run> RichText::RunsOf(int start, int length) const {
  std::vector<Run> out;
  const int stop = start + length;
  int at = 0;
  for (const Run& run : runs_) {
    // Clips each run to the range: of two runs of 5, start 3 and length 4 give 2 of the first and
    // 2 of the second.
    const int a = std::max(at, start);
    const int b = std::min(at + run.length, stop);
    if (a < b) out.push_back({b - a, run.colour});
    at += run.length;
    if (at >= stop) break;
  }
  return out;
}

// Splitting a run of 10 at 4 leaves 4 in place and inserts a tail of 6 in the same colour. Indexes
// from an earlier call stay valid if the later position is not smaller, which Erase and Recolour
// rely on.
std::size_t RichText::SplitAt(int position) {
  int at = 0;
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    if (position == at) return r;
    if (position < at + runs_[r].length) {
      const Run tail{at + runs_[r].length - position, runs_[r].colour};
      runs_[r].length = position - at;
      runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1, tail);
      return r + 1;
    }
    at += runs_[r].length;
  }
  return runs_.size();
}

void RichText::Insert(int position, std::string_view text, std::uint32_t colour) {
  const std::size_t r = SplitAt(position);
  text_.insert(static_cast<std::size_t>(position), text);
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r), Run{static_cast<int>(text.size()), colour});
  Coalesce();
}

void RichText::Erase(int position, int length) {
  const std::size_t first = SplitAt(position);
  const std::size_t last = SplitAt(position + length);
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first), runs_.begin() + static_cast<std::ptrdiff_t>(last));
  text_.erase(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
  Coalesce();
}

void RichText::Recolour(int position, int length, std::uint32_t colour) {
  const std::size_t first = SplitAt(position);
  const std::size_t last = SplitAt(position + length);
  for (std::size_t r = first; r < last; ++r) runs_[r].colour = colour;
  Coalesce();
}

void RichText::Coalesce() {
  // In place: the monitor calls this for every line it shows.
  std::size_t out = 0;
  // out never passes r, so no run is overwritten before it has been read.
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    if (runs_[r].length == 0) continue;
    if (out > 0 && runs_[out - 1].colour == runs_[r].colour) {
      runs_[out - 1].length += runs_[r].length;
    } else {
      runs_[out++] = runs_[r];
    }
  }
  runs_.resize(out);
}

}  // namespace qz::ui
