// The history load from the day and month files, and the re-read of what the current
// files gained after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletins/history_test_support.h"
#include "support/test_node.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// Tests how dated files of stored lines become entries in the bulletin rings. A test writes files
// under the node's home folder, dimensions the rings and loads them, so the newest line lands in
// the highest slot and older ones go downward. The load returns the head and oldest slots, which
// the test or StartUP places in the ring. It also leaves a mark of the last complete line read,
// and GetMissedSpots continues from that mark, moving head forward and wrapping past the highest
// slot to 0. Dimensioning must come before loading, and head must be set before a re-read or a
// walk.
std::string Spot(const std::string& dx, const std::string& date = "14-Dec-2026") {
  SpotFields f;
  f.dx = dx;
  f.date = date;
  return f.Line();
}

class HistoryFiles : public ::testing::Test {
 protected:
  bulletins::Bulletins& b = t.node.bulletins;
  const fs::path& home = t.home.path();

  // Dimensions the spot ring afresh on each call, so a test can load twice and see only the second
  // result. The load's head and oldest slots are copied into the ring because SpotCallsFromHead
  // and GetMissedSpots work from them.
  bulletins::LoadResult LoadSpots(int capacity, int daysBack = 90) {
    b.DimSpotAndAnnStores(capacity, 10);
    const bulletins::LoadResult r = b.LoadDataFromFile("DxSpots", home / "data/dx/dx-", capacity, daysBack);
    b.SpotStore.head = r.head;
    b.SpotStore.SpotWindowStart = r.oldest;
    return r;
  }
  std::vector<std::string> SpotCallsFromHead() {
    std::vector<std::string> calls;
    // Walks from the newest spot to older ones and relies on an empty slot to stop. Prev wraps
    // from 0 to the highest slot.
    for (int i = b.SpotStore.head; !b.SpotStore[i].record.empty(); i = b.SpotStore.Prev(i)) {
      calls.push_back(b.SpotStore[i].dxCall);
      // Without an empty slot the walk would circle forever, so it gives up once 101 calls are
      // collected and the comparison fails instead of hanging.
      if (calls.size() > 100) break;
    }
    return calls;
  }

  TestNode t;  // 14 December 2026, 04:40 UTC
};

TEST_F(HistoryFiles, SpotsNewestAtTheTopSkippingAMissingDay) {
  PutSpotDay(home, "14-Dec-2026", {Spot("A1"), Spot("A2")});
  // 13 December is missing.
  PutSpotDay(home, "12-Dec-2026", {Spot("C1", "12-Dec-2026"), Spot("C2", "12-Dec-2026")});
  const bulletins::LoadResult r = LoadSpots(20);
  ASSERT_TRUE(r.ok);
  // Capacity 20 means slots 0 to 20. Four spots fill 20 down to 17: A2, A1, C2, C1, because the
  // last line of a file is its newest.
  EXPECT_EQ(r.head, 20);
  EXPECT_EQ(r.oldest, 17);
  EXPECT_EQ(SpotCallsFromHead(), (std::vector<std::string>{"A2", "A1", "C2", "C1"}));
  EXPECT_TRUE(b.SpotStore[0].record.empty());
  const bulletins::StoredSpot& s = b.SpotStore[20];
  EXPECT_EQ(s.frequency, core::Freq::Parse("14025.0"));
  EXPECT_EQ(s.spotter, "DL1ABC");
  EXPECT_EQ(s.comment, "CQ");
  // Minutes since midnight: "0440Z" gives 4 * 60 + 40 = 280.
  EXPECT_EQ(s.minute, 4 * 60 + 40);
  EXPECT_EQ(s.epochMinutes, 1);
  EXPECT_EQ(s.dxPrefix, "K");
  EXPECT_EQ(s.spotterPrefix, "DL");
  EXPECT_EQ(s.hops, 0);
  EXPECT_EQ(b.LoadMarks[0].LastLoadedFile, (home / "data/dx/dx-14-Dec-2026.txt").string());
  // Lines are counted from 0, so two complete lines leave the mark at 1.
  EXPECT_EQ(b.LoadMarks[0].LastLoadedLine, 1);
  EXPECT_EQ(b.LoadDateStamp, "14-Dec-2026");
}

TEST_F(HistoryFiles, AFullRingEndsTheLoad) {
  std::vector<std::string> today;
  for (int i = 1; i <= 25; ++i) today.push_back(Spot("T" + std::to_string(i)));
  PutSpotDay(home, "14-Dec-2026", today);
  PutSpotDay(home, "13-Dec-2026", {Spot("Y1", "13-Dec-2026")});
  const bulletins::LoadResult r = LoadSpots(10);
  // T25 takes slot 10 and T16 slot 1. Slot 0, next after head, must stay empty to end a walk, so
  // T15 and older, and all of 13 December, are left out.
  EXPECT_EQ(r.head, 10);
  EXPECT_EQ(r.oldest, 1);
  const std::vector<std::string> calls = SpotCallsFromHead();
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls.front(), "T25");
  EXPECT_EQ(calls.back(), "T16");
  EXPECT_TRUE(b.SpotStore[0].record.empty());
}

TEST_F(HistoryFiles, AMissingDayBeyondTheLimitEndsTheLoad) {
  PutSpotDay(home, "14-Dec-2026", {Spot("A1")});
  PutSpotDay(home, "10-Dec-2026", {Spot("OLD", "10-Dec-2026")});  // 4 days back; 1 to 3 missing
  // The limit is tested only on missing days. With 2, the missing 11 December is 3 days back and
  // ends the load; with 3 it is passed over, and the file 4 days back is still read.
  LoadSpots(20, 2);
  EXPECT_EQ(SpotCallsFromHead(), std::vector<std::string>{"A1"});
  LoadSpots(20, 3);
  EXPECT_EQ(SpotCallsFromHead(), (std::vector<std::string>{"A1", "OLD"}));
}

TEST_F(HistoryFiles, EachKindKeepsOnlyLinesOfItsShape) {
  SpotFields shortSpot;
  std::string cut = shortSpot.Line();
  for (int i = 0; i < 4; ++i) cut.erase(cut.rfind('^'));  // 21 fields
  // A line still being written has no CRLF yet.
  Put(home / "data/dx/dx-14-Dec-2026.txt", CrLfLines({Spot("GOOD"), cut, ""}) + Spot("PARTIAL"));
  LoadSpots(20);
  EXPECT_EQ(SpotCallsFromHead(), std::vector<std::string>{"GOOD"});
  // The mark counts lines read, not spots stored: GOOD, the cut line and the blank one are 0, 1
  // and 2. The unfinished line is not counted, so a re-read can still take it.
  EXPECT_EQ(b.LoadMarks[0].LastLoadedLine, 2);

  // Cutting at the last caret leaves 12 of the 13 fields, while "^extra" below makes 14.
  // Announcements of either shape are refused when loading.
  const std::string ann12 = AnnLine("G4ABC", "twelve").substr(0, AnnLine("G4ABC", "twelve").rfind('^'));
  Put(home / "data/ann/ann-14-Dec-2026.txt",
      CrLfLines({AnnLine("K1ABC-2", "first"), ann12, AnnLine("G4ABC", "second"), AnnLine("X", "y") + "^extra"}));
  b.DimSpotAndAnnStores(20, 10);
  const bulletins::LoadResult ann = b.LoadDataFromFile("ANN", home / "data/ann/ann-", 10, 32);
  // Refused lines use up no slot: "second" is in 10 and "first" in 9, with no gap between them.
  EXPECT_EQ(ann.head, 10);
  EXPECT_EQ(ann.oldest, 9);
  EXPECT_EQ(b.AnnStore.senders[10], "G4ABC");
  EXPECT_EQ(b.AnnStore.texts[10], "second");
  EXPECT_EQ(b.AnnStore.senders[9], "K1ABC-2");
  EXPECT_TRUE(b.AnnStore.records[8].empty());

  const std::string wwv = "PC23^14-Dec-2026^3^150^5^2^No Storms -> No Storms^DK0WCY^QZ1NODE^H5^~";
  Put(home / "data/wwv/wwv-Dec-2026.txt", CrLfLines({wwv, "PC23^short^fields"}));
  b.DimWwvAndWcyStores(100, 100);
  const bulletins::LoadResult w = b.LoadDataFromFile("WWV", home / "data/wwv/wwv-", 100, 32);
  EXPECT_EQ(w.oldest, 100);
  EXPECT_EQ(b.WwvStore.records[100], wwv);
  EXPECT_TRUE(b.WwvStore.records[99].empty());
}

TEST_F(HistoryFiles, DamagedSpotLinesAreSkippedAndNeverStored) {
  // A cut last line with the next spot glued onto it, a line of random bytes with enough
  // carets, a record with a control character, and fields out of place.
  std::string random;
  for (int i = 0; i < 400; ++i) random.push_back(static_cast<char>((i * 97 + 13) % 251 + (i % 7 == 0 ? 0 : 1)));
  // Carets at 3, 14 and so on up to 322 give more than the 25 fields of a spot, so a field count
  // alone would not reject this line.
  for (int i = 0; i < 30; ++i) random[static_cast<std::size_t>(i * 11 + 3)] = '^';
  SpotFields control;
  control.comment = "CQ\x0f\xf0";
  SpotFields noTime;
  noTime.time = "ABCDZ";
  SpotFields noFreq;
  noFreq.freq = "P\xf0";
  // The join yields 28 fields, with "14-DeQZ11" where the date belongs and a frequency where the
  // time belongs.
  const std::string glued = "QZ11^14025.0^K1CUT^14-De" + Spot("GLUED");
  PutSpotDay(home, "14-Dec-2026",
             {Spot("GOOD1"), glued, random, control.Line(), noTime.Line(), noFreq.Line(), Spot("GOOD2")});
  LoadSpots(20);
  EXPECT_EQ(SpotCallsFromHead(), (std::vector<std::string>{"GOOD2", "GOOD1"}));
  // The same lines appended after the load are passed over too.
  Put(home / "data/dx/dx-14-Dec-2026.txt",
      CrLfLines({Spot("GOOD1"), glued, random, control.Line(), noTime.Line(), noFreq.Line(), Spot("GOOD2"), glued,
                 random, Spot("GOOD3")}));
  b.GetMissedSpots("DxSpots");
  EXPECT_EQ(SpotCallsFromHead(), (std::vector<std::string>{"GOOD3", "GOOD2", "GOOD1"}));
}

TEST_F(HistoryFiles, MonthFilesAcrossTheTurnOfAMonth) {
  // The load starts from the month of the node's clock, so the clock is set before it.
  t.clock.SetWall("2026-12-03T10:00:00Z");
  const std::string dec = "PC73^02-Dec-2026^9^150^5^2^2^80^qui^qui^no^DK0WCY^QZ1NODE^H5^~";
  const std::string nov = "PC73^30-Nov-2026^9^140^5^2^2^80^qui^qui^no^DK0WCY^QZ1NODE^H5^~";
  const std::string sep = "PC73^30-Sep-2026^9^130^5^2^2^80^qui^qui^no^DK0WCY^QZ1NODE^H5^~";
  Put(home / "data/wcy/wcy-Dec-2026.txt", CrLfLines({dec}));
  Put(home / "data/wcy/wcy-Nov-2026.txt", CrLfLines({nov, nov}));
  // October is missing and more than 32 days back: September is never opened.
  Put(home / "data/wcy/wcy-Sep-2026.txt", CrLfLines({sep}));
  b.DimWwvAndWcyStores(100, 100);
  const bulletins::LoadResult r = b.LoadDataFromFile("WCY", home / "data/wcy/wcy-", 100, 32);
  // One December line in slot 100 and two from November in 99 and 98. The November lines are
  // identical, and both are kept: the load does not drop duplicates.
  EXPECT_EQ(r.oldest, 98);
  EXPECT_EQ(b.WcyStore.records[100], dec);
  EXPECT_EQ(b.WcyStore.records[99], nov);
  EXPECT_EQ(b.WcyStore.records[98], nov);
  EXPECT_TRUE(b.WcyStore.records[97].empty());
}

TEST_F(HistoryFiles, NothingToLoadLeavesTheWindowOnTheRing) {
  const bulletins::LoadResult spots = LoadSpots(10);
  EXPECT_TRUE(spots.ok);
  EXPECT_EQ(spots.head, 10);
  // One past head would be 11, outside slots 0 to 10, so the position wraps to 0. Finding no files
  // still counts as a successful load.
  EXPECT_EQ(spots.oldest, 0);  // the empty slot after head, not 11
  const bulletins::LoadResult ann = b.LoadDataFromFile("ANN", home / "data/ann/ann-", 10, 32);
  EXPECT_EQ(ann.oldest, 0);
  EXPECT_EQ(b.LoadMarks[1].LastLoadedLine, -1);
}

TEST_F(HistoryFiles, StartUpStoresHeadsAndWindows) {
  // The sizes are set before StartUP, which dimensions the rings from them.
  t.node.settings.MaxSpots = 50;
  t.node.settings.MaxAnn = 30;
  PutSpotDay(home, "14-Dec-2026", {Spot("A1"), Spot("A2")});
  Put(home / "data/ann/ann-14-Dec-2026.txt", CrLfLines({AnnLine("G4ABC", "hello")}));
  t.node.history.StartUP();
  EXPECT_EQ(b.SpotStore.head, 50);
  EXPECT_EQ(b.SpotStore.SpotWindowStart, 49);
  EXPECT_EQ(b.AnnStore.head, 30);
  EXPECT_EQ(b.AnnStore.tail, 30);
  EXPECT_EQ(b.WwvStore.head, 100);
  EXPECT_EQ(b.WcyStore.head, 100);
  EXPECT_EQ(t.node.ui.lblSpotData[63].Caption, "1");
}

TEST_F(HistoryFiles, AnEmptyStartTakesItsFirstSpotAtHead) {
  t.node.settings.MaxSpots = 50;
  t.node.history.StartUP();
  EXPECT_EQ(b.SpotStore.SpotWindowStart, 0);
  PutSpotDay(home, "14-Dec-2026", {Spot("NEW")});
  b.GetMissedSpots("DxSpots");
  // Head has no record yet, so the first spot goes into that slot instead of moving head on to 0.
  EXPECT_EQ(b.SpotStore.head, 50);
  EXPECT_EQ(b.SpotStore[50].dxCall, "NEW");
  EXPECT_TRUE(b.SpotStore[0].record.empty());
}

TEST_F(HistoryFiles, MissedLinesAreAppendedOldestFirst) {
  const fs::path today = home / "data/dx/dx-14-Dec-2026.txt";
  Put(today, CrLfLines({Spot("A1"), Spot("A2")}) + "QZ11^partial");
  // A1 goes to slot 3 and A2 to slot 4; the partial line is ignored.
  LoadSpots(4);
  Put(today, CrLfLines({Spot("A1"), Spot("A2"), Spot("B1"), Spot("B2"), Spot("B3")}) + Spot("B4"));
  b.GetMissedSpots("DxSpots");
  // The ring of five slots wrapped: head moved from 4 past 0 to 2, slot 3 is empty.
  EXPECT_EQ(b.SpotStore.head, 2);
  // B1, B2 and B3 take slots 0, 1 and 2. Emptying slot 3 to keep the gap after head drops A1, the
  // oldest.
  EXPECT_EQ(SpotCallsFromHead(), (std::vector<std::string>{"B3", "B2", "B1", "A2"}));
  EXPECT_EQ(t.node.ui.SpotDataText[20], "2");
  // Five complete lines, 0 to 4. B4 has no CRLF yet and stays beyond the mark, so it is taken once
  // finished and is not lost.
  EXPECT_EQ(b.LoadMarks[0].LastLoadedLine, 4);
  // Nothing new: nothing added. Then the partial line is finished.
  b.GetMissedSpots("DxSpots");
  EXPECT_EQ(b.SpotStore.head, 2);
  Put(today, CrLfLines({Spot("A1"), Spot("A2"), Spot("B1"), Spot("B2"), Spot("B3"), Spot("B4")}));
  b.GetMissedSpots("DxSpots");
  EXPECT_EQ(SpotCallsFromHead().front(), "B4");
}

TEST_F(HistoryFiles, NothingIsReadAfterTheDateChanged) {
  const fs::path today = home / "data/dx/dx-14-Dec-2026.txt";
  Put(today, CrLfLines({Spot("A1")}));
  LoadSpots(10);
  Put(today, CrLfLines({Spot("A1"), Spot("A2")}));
  // The load was stamped 14 December, so ten seconds into the 15th the re-read leaves A2 in the
  // old file alone.
  t.clock.SetWall("2026-12-15T00:00:10Z");
  b.GetMissedSpots("DxSpots");
  EXPECT_EQ(SpotCallsFromHead(), std::vector<std::string>{"A1"});
}

TEST_F(HistoryFiles, MissedAnnouncementsNeedThirteenFields) {
  const fs::path today = home / "data/ann/ann-14-Dec-2026.txt";
  Put(today, CrLfLines({AnnLine("G4ABC", "one")}));
  b.DimSpotAndAnnStores(10, 10);
  const bulletins::LoadResult r = b.LoadDataFromFile("ANN", home / "data/ann/ann-", 10, 32);
  b.AnnStore.head = r.head;
  b.AnnStore.tail = r.oldest;
  std::string twelve = AnnLine("K1ABC", "short");
  twelve.erase(twelve.rfind('^'));
  Put(today, CrLfLines({AnnLine("G4ABC", "one"), twelve, AnnLine("W1AW", "two")}));
  b.GetMissedSpots("ANN");
  // The 12-field line claims no slot, so "two" goes straight to 0, and slot 1 after it remains
  // empty.
  EXPECT_EQ(b.AnnStore.head, 0);  // one slot on from 10, wrapping
  EXPECT_EQ(b.AnnStore.senders[0], "W1AW");
  EXPECT_EQ(b.AnnStore.texts[0], "two");
  EXPECT_EQ(b.AnnStore.records[10], AnnLine("G4ABC", "one"));
  EXPECT_TRUE(b.AnnStore.records[1].empty());
  EXPECT_EQ(t.node.ui.SpotDataText[61], "0");
}

TEST_F(HistoryFiles, AnUndimensionedRingFailsTheLoad) {
  PutSpotDay(home, "14-Dec-2026", {Spot("A1")});
  const bulletins::LoadResult r = b.LoadDataFromFile("DxSpots", home / "data/dx/dx-", 10, 90);
  // The day file exists, so the failure comes from the ring having no slots. Missing files alone
  // leave ok true.
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace qz::test
