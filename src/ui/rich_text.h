#pragma once
// A rich-text pane without a screen: the text (bytes, cp1252), its colour runs, a caret with
// a selection, find, and the line/character index. The monitor and the text panes of the
// windows are RichTexts; the console draws them.
//
// It behaves like the rich-text box the windows were designed with: text typed or inserted
// at the caret takes the colour set with SetSelColor while the selection was empty, or else
// the colour of the character before the caret; moving the caret forgets a pending colour.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::ui {

class RichText {
 public:
  struct Run {
    int length = 0;
    std::uint32_t colour = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };

  // Find options, combinable.
  static constexpr int rtfWholeWord = 2;
  static constexpr int rtfMatchCase = 4;
  static constexpr int rtfNoHighlight = 8;

  const std::string& Text() const { return text_; }
  int Length() const { return static_cast<int>(text_.size()); }
  // The whole text in ForeColor; the caret goes to the start.
  void SetText(std::string_view text);
  void Clear() { SetText({}); }

  std::uint32_t ForeColor = 0;           // the colour of text that has none before it
  std::uint32_t BackColor = 0xFFFFFF;

  // The caret is SelStart with an empty selection.
  int SelStart() const { return selStart_; }
  int SelLength() const { return selLength_; }
  void SetSelStart(int start);  // clamped to the text; empties the selection
  void SetSelLength(int length);  // clamped to the text after SelStart
  std::string SelText() const;
  // Replaces the selection (or inserts at the caret); the caret ends after the new text.
  void SetSelText(std::string_view text);
  // Colour of the first selected character, or of the one before the caret.
  std::uint32_t SelColor() const;
  // With a selection: recolours it. Without: the colour of what is inserted next.
  void SetSelColor(std::uint32_t colour);

  // Inserts at the end in the given colour, leaving caret and selection after it.
  void Append(std::string_view text, std::uint32_t colour);
  // Removes the first n characters.
  void CutFront(int n);

  // Position of the first match at or after start and before end (-1: the end of the text);
  // -1 when there is none. Selects the match unless rtfNoHighlight.
  int Find(std::string_view what, int start = 0, int end = -1, int options = 0);

  // The line (from 0) holding the character at charIndex; lines end after LF, or after a CR
  // that no LF follows. An index beyond the text answers the last line.
  int GetLineFromChar(int charIndex) const;
  // The character index where line begins; -1 for a line past the last.
  int LineIndex(int line) const;
  int LineCount() const;

  std::uint32_t ColourAt(int position) const;
  const std::vector<Run>& Runs() const { return runs_; }
  // The runs covering [start, start + length).
  std::vector<Run> RunsOf(int start, int length) const;

  // Sees the text the pane is about to lose as a whole (SetText, Clear) or from its front
  // (CutFront), before it goes.
  std::function<void(std::string_view lost)> Dropped;

  // Change counters for whoever mirrors the pane (the console): text added at the end and
  // removed from the front are counted; every other change counts as an edit, which calls
  // for the whole text again.
  std::uint64_t Appended() const { return appended_; }
  std::uint64_t Trimmed() const { return trimmed_; }
  std::uint64_t Edits() const { return edits_; }

 private:
  void Insert(int position, std::string_view text, std::uint32_t colour);
  void Erase(int position, int length);
  void Recolour(int position, int length, std::uint32_t colour);
  void Coalesce();
  // Splits the run list so that a run boundary stands at position; returns the index of the
  // run that begins there (runs_.size() at the end).
  std::size_t SplitAt(int position);

  std::string text_;
  std::vector<Run> runs_;
  int selStart_ = 0;
  int selLength_ = 0;
  bool pendingColourSet_ = false;
  std::uint32_t pendingColour_ = 0;
  std::uint64_t appended_ = 0;
  std::uint64_t trimmed_ = 0;
  std::uint64_t edits_ = 0;
};

}  // namespace qz::ui
