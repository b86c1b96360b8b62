/*
 * Exercises two text builders: one that appends and inserts at zero-based positions, and one that
 * fills fixed-size pages, counting two bytes per character, up to a set number of pages. Most
 * paging tests start from a cat with four-character pages, so that page breaks can be worked out
 * by hand. Changing the page size discards the text, while changing the page limit keeps it.
 * Refused calls throw, and the tests then check that text or settings are as before.
 */
#include "core/string_builders.h"

#include <gtest/gtest.h>

#include <string>

namespace qz::core {
namespace {

TEST(cStringBuilder, NewIsEmptyAndAppends) {
  cStringBuilder b;
  EXPECT_EQ(b.ToString(), "");
  b.Append("abc");
  EXPECT_EQ(b.ToString(), "abc");
  b.Append("");
  b.Append("de");
  EXPECT_EQ(b.ToString(), "abcde");
}

TEST(cStringBuilder, TextLongerThanSeveralChunksIsKeptWhole) {
  std::string big;
  for (int i = 0; i < 130000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  cStringBuilder b;
  b.Append("<");
  b.Append(big);
  b.Append(">");
  EXPECT_EQ(b.ToString(), "<" + big + ">");
}

TEST(cStringBuilder, InsertAtFrontMiddleAndEnd) {
  cStringBuilder b;
  b.Append("bd");
  b.Insert(0, "a");
  EXPECT_EQ(b.ToString(), "abd");
  // The position counts the characters that stay in front: 2 puts "c" between "ab" and "d".
  b.Insert(2, "c");
  EXPECT_EQ(b.ToString(), "abcd");
  b.Insert(4, "e");  // at the length: appends
  EXPECT_EQ(b.ToString(), "abcde");
  b.Insert(0, "");
  EXPECT_EQ(b.ToString(), "abcde");
}

TEST(cStringBuilder, InsertPastTheEndIsRefusedAndChangesNothing) {
  cStringBuilder b;
  b.Append("abc");
  // With three characters, 3 would still append; 4 is the first position refused.
  EXPECT_THROW(b.Insert(4, "x"), std::out_of_range);
  EXPECT_THROW(b.Insert(-1, "x"), std::out_of_range);
  EXPECT_EQ(b.ToString(), "abc");
  cStringBuilder empty;
  EXPECT_THROW(empty.Insert(1, "x"), std::out_of_range);
  empty.Insert(0, "x");
  EXPECT_EQ(empty.ToString(), "x");
}

TEST(cStringBuilder, InsertThatGrowsTheBuffer) {
  cStringBuilder b;
  b.Append(std::string(49999, 'a'));
  // One character stays in front and 49998 must move up by three, so a growing buffer has to keep
  // both parts.
  b.Insert(1, "XYZ");
  std::string expected = "a" + std::string("XYZ") + std::string(49998, 'a');
  EXPECT_EQ(b.ToString(), expected);
}

// A small cat: 8 bytes per page, so 4 characters a page.
cFastCat SmallCat(long pages = 100) {
  cFastCat c;
  c.SetPageSize(8);
  c.SetPages(pages);
  return c;
}

TEST(cFastCat, NewHasOnePageAndNoText) {
  cFastCat c;
  EXPECT_EQ(c.strCat(), "");
  EXPECT_EQ(c.StringLength(), 0);
  EXPECT_EQ(c.GetPages(), 100);
  c.SetPageSize(4096);
  c.SetPages(99999);
  EXPECT_EQ(c.GetPageSize(), 4096);
  EXPECT_EQ(c.GetPages(), 99999);
  // The page count is a limit, not an allocation: 99999 slots still hold a single 4096-byte page.
  EXPECT_EQ(c.TotalBufferSize(), 4096);
}

TEST(cFastCat, PieceEndingOnAPageBoundaryThenNextPage) {
  cFastCat c = SmallCat();
  c.Append("ab");
  c.Append("cd");  // exactly fills page 0
  EXPECT_EQ(c.StringLengthB(), 8);
  EXPECT_EQ(c.TotalBufferSize(), 8);  // no second page yet
  c.Append("e");
  EXPECT_EQ(c.TotalBufferSize(), 16);
  EXPECT_EQ(c.strCat(), "abcde");
  EXPECT_EQ(c.StringLength(), 5);
  EXPECT_EQ(c.StringLengthB(), 10);
}

TEST(cFastCat, PieceLongerThanAPageSpreadsOverPages) {
  cFastCat c = SmallCat();
  c.Append("x");
  // Three characters complete page 0, twelve fill pages 1 to 3 and the last opens page 4, where
  // "!" joins it. That makes 18 characters, 36 bytes used and 40 allocated.
  c.Append("0123456789abcdef");
  c.Append("!");
  EXPECT_EQ(c.strCat(), "x0123456789abcdef!");
  EXPECT_EQ(c.StringLength(), 18);
  EXPECT_EQ(c.StringLengthB(), 36);
  EXPECT_EQ(c.TotalBufferSize(), 5 * 8);
}

TEST(cFastCat, ClearKeepsPagesAndLaterAppendsOverwriteThem) {
  cFastCat c = SmallCat();
  c.Append("0123456789abcdef");
  const long buffers = c.TotalBufferSize();
  c.Clear();
  EXPECT_EQ(c.strCat(), "");
  EXPECT_EQ(c.StringLength(), 0);
  c.Append("xyz");
  EXPECT_EQ(c.strCat(), "xyz");
  // Ten characters need three of the four pages kept from the first text, so the total must not
  // change.
  c.Append("0123456");
  EXPECT_EQ(c.strCat(), "xyz0123456");
  EXPECT_EQ(c.TotalBufferSize(), buffers);  // reused, nothing new allocated
}

TEST(cFastCat, SettingsRefusedWithTheirErrors) {
  cFastCat c;
  try {
    c.SetPages(0);
    FAIL();
  } catch (const BuilderError& e) {
    EXPECT_EQ(e.Number, 7776);
    EXPECT_EQ(e.Source, "cFastCat");
    EXPECT_STREQ(e.what(), "Buffer must contain at least one page");
  }
  // One byte can't hold a whole two-byte character, so 1 is refused just like zero and negative
  // sizes.
  for (long size : {0L, -4L, 1L}) {
    try {
      c.SetPageSize(size);
      FAIL() << size;
    } catch (const BuilderError& e) {
      EXPECT_EQ(e.Number, 7777);
      EXPECT_EQ(e.Source, "cFastCat");
      EXPECT_STREQ(e.what(), "Buffer page size must be larger than zero characters");
    }
  }
  EXPECT_EQ(c.GetPages(), 100);
  EXPECT_EQ(c.GetPageSize(), 4096);
}

TEST(cFastCat, RunningPastTheLastSlotIsRefusedWithoutWriting) {
  cFastCat c = SmallCat(2);
  c.Append("abcdef");
  // Two places are left and three are needed; the piece is refused whole, without "gh" being
  // written first.
  EXPECT_THROW(c.Append("ghi"), std::out_of_range);
  EXPECT_EQ(c.strCat(), "abcdef");
  c.Append("gh");  // fills the last page exactly
  EXPECT_EQ(c.strCat(), "abcdefgh");
  EXPECT_THROW(c.Append("i"), std::out_of_range);
}

TEST(cFastCat, ResetKeepsOneEmptyPage) {
  cFastCat c = SmallCat();
  c.Append("0123456789");
  c.Reset();
  // Reset also lowers the limit from 100 pages to 1, while the page size stays at 8 bytes. Four
  // characters fit and a fifth throws.
  EXPECT_EQ(c.GetPages(), 1);
  EXPECT_EQ(c.strCat(), "");
  EXPECT_EQ(c.TotalBufferSize(), 8);
  c.Append("abcd");
  EXPECT_EQ(c.strCat(), "abcd");
  EXPECT_THROW(c.Append("e"), std::out_of_range);
}

TEST(cFastCat, SetPageSizeStartsAfresh) {
  cFastCat c = SmallCat();
  c.Append("0123456789");
  c.SetPageSize(4);
  EXPECT_EQ(c.strCat(), "");
  EXPECT_EQ(c.TotalBufferSize(), 4);
  // Four bytes hold two characters, so this text needs three pages, the last half full.
  c.Append("abcde");
  EXPECT_EQ(c.strCat(), "abcde");
}

TEST(cFastCat, FewerSlotsThanPagesInUseIsRefused) {
  cFastCat c = SmallCat();
  c.Append("0123456789");  // pages 0 to 2
  // Ten characters occupy three pages, so a limit of 2 would cut off text. This throws
  // out_of_range, whereas a limit of 0 gives a BuilderError.
  EXPECT_THROW(c.SetPages(2), std::out_of_range);
  EXPECT_EQ(c.strCat(), "0123456789");
  c.SetPages(3);
  EXPECT_EQ(c.GetPages(), 3);
  EXPECT_EQ(c.strCat(), "0123456789");
}

TEST(cFastCat, ManyShortLinesAsAShowReply) {
  cFastCat c;
  c.SetPageSize(4096);
  c.SetPages(99999);
  std::string expected;
  // The lines run from 41 to 43 characters as the number grows, 42890 in total. At 2048 characters
  // a page that takes 21 pages, with breaks falling inside lines.
  for (int i = 0; i < 1000; ++i) {
    std::string line = "DX de G4ABC:    14025.0  DL1XYZ  line " + std::to_string(i) + "\r\n";
    c.Append(line);
    expected += line;
  }
  EXPECT_EQ(c.strCat(), expected);
  EXPECT_EQ(c.StringLength(), static_cast<long>(expected.size()));
  EXPECT_EQ(c.StringLengthB(), 2 * static_cast<long>(expected.size()));
}

}  // namespace
}  // namespace qz::core
