/*
 * Edits small panes through appends, caret and selection calls, then compares the text with a run
 * list in which each run is a length and a colour. The run lengths add up to the text length, and
 * neighbours of equal colour form one run. Most setters act on the current selection, so the order
 * of caret, length and colour calls decides what changes.
 */
#include "ui/rich_text.h"

#include <gtest/gtest.h>

namespace qz::ui {
namespace {

using PaneRuns = std::vector<RichText::Run>;

TEST(RichText, InsertedTextTakesThePendingColourElseTheColourBeforeTheCaret) {
  RichText pane;
  pane.Append("black ", 0);
  pane.SetSelStart(pane.Length());
  pane.SetSelText("still ");
  pane.SetSelColor(255);
  pane.SetSelText("red ");
  // No new colour is pending here, so the text inherits 255 from "red ". The runs count 6 + 6 = 12
  // characters of colour 0 and 4 + 6 = 10 of colour 255.
  pane.SetSelText("and on");
  EXPECT_EQ(pane.Text(), "black still red and on");
  EXPECT_EQ(pane.Runs(), (PaneRuns{{12, 0}, {10, 255}}));
}

TEST(RichText, MovingTheCaretForgetsAPendingColour) {
  RichText pane;
  pane.Append("abc", 0);
  pane.SetSelColor(0xFF0000);
  // Placing the caret drops the pending colour, so "d" joins the run of "abc".
  pane.SetSelStart(3);
  pane.SetSelText("d");
  EXPECT_EQ(pane.Runs(), (PaneRuns{{4, 0}}));
}

TEST(RichText, RecolouringASelectionSplitsAndMergesRuns) {
  RichText pane;
  pane.SetText("0123456789");
  pane.SetSelStart(2);
  pane.SetSelLength(3);
  pane.SetSelColor(255);
  EXPECT_EQ(pane.Runs(), (PaneRuns{{2, 0}, {3, 255}, {5, 0}}));
  EXPECT_EQ(pane.SelColor(), 255u);
  pane.SetSelStart(0);
  pane.SetSelLength(10);
  pane.SetSelColor(0);
  // Recolouring everything must leave a single run, not three adjacent ones of the same colour.
  EXPECT_EQ(pane.Runs(), (PaneRuns{{10, 0}}));
}

TEST(RichText, CuttingTheFrontKeepsTheColoursOfWhatStays) {
  RichText pane;
  pane.Append("aaaa", 1);
  pane.Append("bbbb", 2);
  // Six characters take all of the first run and two of the second. Appended stays a running
  // total, so 8 - 6 gives the 2 left.
  pane.CutFront(6);
  EXPECT_EQ(pane.Text(), "bb");
  EXPECT_EQ(pane.Runs(), (PaneRuns{{2, 2}}));
  EXPECT_EQ(pane.Trimmed(), 6u);
  EXPECT_EQ(pane.Appended(), 8u);
}

TEST(RichText, CountsAppendsAndFrontCutsApartFromOtherEdits) {
  RichText pane;
  const auto edits = pane.Edits();
  pane.Append("line 1\r\n", 0);
  pane.Append("line 2\r\n", 255);
  pane.CutFront(3);
  // Edits stays put for appends and front cuts, which have their own counters; only the insertion
  // below raises it.
  EXPECT_EQ(pane.Edits(), edits);
  pane.SetSelStart(1);
  pane.SetSelText("x");
  EXPECT_GT(pane.Edits(), edits);
}

TEST(RichText, ReplacingASelection) {
  RichText pane;
  pane.SetText("Hello world");
  pane.SetSelStart(6);
  pane.SetSelLength(5);
  EXPECT_EQ(pane.SelText(), "world");
  pane.SetSelText("there");
  EXPECT_EQ(pane.Text(), "Hello there");
  EXPECT_EQ(pane.SelStart(), 11);
  EXPECT_EQ(pane.SelLength(), 0);
}

TEST(RichText, FindHonoursCaseWholeWordsRangeAndHighlight) {
  RichText pane;
  pane.SetText("DX de K1ABC: dx DXpedition DX");
  struct Case {
    std::string_view what;
    int start;
    int end;
    int options;
    int found;
  };
  // From 1 the whole word match in exact case passes "dx" at 13 and "DXpedition" at 16, and lands
  // on 27. An end of 20 rules that out, giving -1.
  const Case cases[] = {
      {"dx", 0, -1, 0, 0},
      {"dx", 1, -1, 0, 13},
      {"dx", 0, -1, RichText::rtfMatchCase, 13},
      {"DX", 1, -1, RichText::rtfWholeWord, 13},
      {"DX", 1, -1, RichText::rtfWholeWord | RichText::rtfMatchCase, 27},
      {"DX", 1, 20, RichText::rtfWholeWord | RichText::rtfMatchCase, -1},
      {"DX", 14, -1, 0, 16},
      {"K1ABC", 0, -1, 0, 6},
      {"none", 0, -1, 0, -1},
      {"", 0, -1, 0, -1},
  };
  for (const Case& c : cases) {
    // A fresh copy keeps one search's selection out of the next case.
    RichText p = pane;
    EXPECT_EQ(p.Find(c.what, c.start, c.end, c.options | RichText::rtfNoHighlight), c.found) << c.what;
    EXPECT_EQ(p.SelLength(), 0);
  }
  EXPECT_EQ(pane.Find("K1ABC"), 6);
  EXPECT_EQ(pane.SelStart(), 6);
  EXPECT_EQ(pane.SelText(), "K1ABC");
}

TEST(RichText, LineFromCharAndLineIndex) {
  RichText pane;
  pane.SetText("ab\r\ncd\nef\rgh");
  struct Case {
    int charIndex;
    int line;
  };
  for (const Case& c : std::initializer_list<Case>{{0, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2}, {10, 3}, {99, 3}}) {
    EXPECT_EQ(pane.GetLineFromChar(c.charIndex), c.line) << c.charIndex;
  }
  EXPECT_EQ(pane.LineIndex(0), 0);
  EXPECT_EQ(pane.LineIndex(1), 4);
  EXPECT_EQ(pane.LineIndex(2), 7);
  EXPECT_EQ(pane.LineIndex(3), 10);
  EXPECT_EQ(pane.LineIndex(4), -1);
  EXPECT_EQ(pane.LineCount(), 4);
}

TEST(RichText, RunsOfAPartOfTheText) {
  RichText pane;
  pane.Append("aaa", 1);
  pane.Append("bbb", 2);
  pane.Append("ccc", 3);
  // Start 2 and length 5 cover one "a", three "b" and one "c".
  EXPECT_EQ(pane.RunsOf(2, 5), (PaneRuns{{1, 1}, {3, 2}, {1, 3}}));
  EXPECT_EQ(pane.RunsOf(9, 0), PaneRuns{});
}

}  // namespace
}  // namespace qz::ui
