// SH/DX and its variants on a small spot store: the query words, the errors reported
// together, the walk from the newest spot back and the texts of an empty result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletins/history_test_support.h"
#include "commands/commands_test_support.h"

namespace qz::test {
namespace {

// Types SH/DX lines against a small spot store and compares what the user gets back. The bulletins
// part answers these commands through its own callbacks, so the constructor routes its text and
// prompts into the same reply that Type returns. Load sends spots through a day file into the
// store, and Calls cuts a reply down to its DX calls where only the choice and order of spots
// matter. Until a test calls Load the store is empty. The band word test at the end needs no node
// and calls its function directly.
class ShowDxTest : public CommandsTest {
 protected:
  ShowDxTest() {
    t.node.bulletins.OnReply = [this](int, std::string_view text) { out += text; };
    t.node.bulletins.OnPrompt = [this](int) { out += "<P>"; };
    t.node.bulletins.DimSpotAndAnnStores(40, 10);
  }

  // Today's spot file, oldest first, loaded as start-up loads it.
  void Load(const std::vector<SpotFields>& spots) {
    std::vector<std::string> lines;
    for (const SpotFields& s : spots) lines.push_back(s.Line());
    PutSpotDay(t.home.path(), "14-Dec-2026", lines);
    bulletins::Bulletins& b = t.node.bulletins;
    // The 40 spot slots are more than any test here fills; the largest load is 35, so no spot is
    // pushed out.
    b.DimSpotAndAnnStores(40, 10);
    const bulletins::LoadResult r = b.LoadDataFromFile("DxSpots", t.home.path() / "data/dx/dx-", 40, 90);
    // The loader hands back the newest position and the oldest time, and the caller has to put
    // both into the store. The walk back starts at head, so without this step it would not start
    // at the newest spot loaded.
    b.SpotStore.head = r.head;
    b.SpotStore.SpotWindowStart = r.oldest;
  }
  // The fields not set here keep their defaults, which the replies below show as spotter DL1ABC at
  // 14-Dec-2026 0440Z.
  static SpotFields Spot(std::string dx, std::string freq = "14025.0") {
    SpotFields f;
    f.dx = std::move(dx);
    f.freq = std::move(freq);
    return f;
  }
  // The DX calls of the spot lines in a reply, in order.
  static std::vector<std::string> Calls(const std::string& reply) {
    std::vector<std::string> calls;
    std::size_t at = 0;
    // Only text closed by CR LF counts as a line, so the prompt mark after the last one is never
    // examined. The step expression searches from at, which the body has already moved past the
    // pair.
    for (std::size_t end = reply.find("\r\n"); end != std::string::npos; end = reply.find("\r\n", at)) {
      const std::string line = reply.substr(at, end - at);
      at = end + 2;
      // The length test also keeps the search from column 10 inside the line.
      if (line.size() < 20 || line.starts_with("Search ended") || line.starts_with("***")) continue;
      // Column 10, counted from 0, is where the call starts: one blank, the seven characters of
      // 14025.0 and two blanks come before it.
      const std::size_t start = line.find_first_not_of(' ', 10);
      calls.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return calls;
  }
};

TEST_F(ShowDxTest, AnEmptyStoreAnswersNoRecords) {
  EXPECT_EQ(Type("sh/dx"), "*** no records found.\r\n<P>");
  EXPECT_EQ(t.node.link.ItemKind, -14);
  EXPECT_TRUE(t.node.ui.MonitorVisible);
}

// With ten spots and a count of 5 the walk goes back from T10 to T6 and stops, and the five are
// then listed in time order. It never runs out of spots, so no "Search ended" line appears.
TEST_F(ShowDxTest, TheNewestMatchesOldestFirst) {
  std::vector<SpotFields> spots;
  for (int i = 1; i <= 10; ++i) spots.push_back(Spot("T" + std::to_string(i)));
  Load(spots);
  const std::string reply = Type("sh/dx/5");
  EXPECT_EQ(Calls(reply), (std::vector<std::string>{"T6", "T7", "T8", "T9", "T10"}));
  EXPECT_EQ(reply.find("Search ended"), std::string::npos);
  EXPECT_TRUE(reply.ends_with("<P>"));
  EXPECT_EQ(Calls(Type("sh/dx 5")), (std::vector<std::string>{"T6", "T7", "T8", "T9", "T10"}));
  // A lone 3 is the 80 m band, not a count.
  EXPECT_EQ(Calls(Type("sh/dx 3")), std::vector<std::string>{});
  // A count with an option: newest first.
  EXPECT_EQ(Calls(Type("sh/dx filter 3")), (std::vector<std::string>{"T10", "T9", "T8"}));
  // Exactly the count, met with the oldest spot: no "Search ended".
  EXPECT_EQ(Type("sh/dx/10").find("Search ended"), std::string::npos);
}

// Two spots fall short of the default count of 30, so the search runs out and says so ahead of the
// spots.
TEST_F(ShowDxTest, TheSearchEndedLineComesFirst) {
  Load({Spot("T1"), Spot("T2")});
  const std::string reply = Type("sh/dx");
  EXPECT_TRUE(reply.starts_with("Search ended 14-Dec-2026 0440Z\r\n")) << reply;
  EXPECT_EQ(Calls(reply), (std::vector<std::string>{"T1", "T2"}));
  EXPECT_EQ(reply.substr(reply.find("\r\n") + 2),
            " 14025.0  T1          14-Dec-2026 0440Z  CQ                        <DL1ABC>\r\n"
            " 14025.0  T2          14-Dec-2026 0440Z  CQ                        <DL1ABC>\r\n<P>");
}

TEST_F(ShowDxTest, CriteriaOfTheStore) {
  SpotFields low = Spot("LOW", "14000.0"), high = Spot("HIGH", "14100.0"), above = Spot("ABOVE", "14100.1");
  SpotFields forty = Spot("FORTY", "7010.0"), hidden = Spot("HIDDEN");
  // This flag keeps the spot out of every listing below, even the one that asks for HIDDEN by
  // name, although its frequency lies inside the range searched first.
  hidden.flags = "4";
  SpotFields zone5 = Spot("ZONE5");
  zone5.spotterCq = "5";
  zone5.dxCq = "14";
  SpotFields iota = Spot("ISLAND");
  iota.comment = "iota EU-005";
  iota.spotter = "G4ABC";
  SpotFields ma = Spot("W1STATE");
  ma.dxState = "MA";
  ma.dxLocator = "FN42";
  Load({low, high, above, forty, hidden, zone5, iota, ma});
  struct Case {
    const char* line;
    std::vector<std::string> calls;
  };
  // Both range ends are included: 14000.0 and 14100.0 match, 14100.1 does not. BY_ZONE looks at
  // the spotter's zone and SH/ZONE at the DX zone. One word of the INFO list is enough, in either
  // case of letters, and the quoted word after SH/DXBY does not narrow the result. A bare call
  // matches as a beginning, so w1 finds W1STATE.
  const Case cases[] = {
      {"sh/dx 14000-14100", {"LOW", "HIGH", "ZONE5", "ISLAND", "W1STATE"}},
      {"sh/dx on 14000/14100", {"LOW", "HIGH", "ZONE5", "ISLAND", "W1STATE"}},
      {"sh/dx 40", {"FORTY"}},
      {"sh/dx on 40m", {"FORTY"}},
      {"sh/dx by_zone 5", {"ZONE5"}},
      {"sh/zone 14", {"ZONE5"}},
      {"sh/dx 'IOTA'", {"ISLAND"}},
      {"sh/dx info xx,EU", {"ISLAND"}},
      {"sh/dxby g4abc 'NOTHING'", {"ISLAND"}},
      {"sh/dx states ma", {"W1STATE"}},
      {"sh/dx qra fn42", {"W1STATE"}},
      {"sh/dx exact w1state", {"W1STATE"}},
      {"sh/dx w1", {"W1STATE"}},
      {"sh/dx hidden", {}},
  };
  for (const Case& c : cases) {
    const std::string reply = Type(c.line);
    EXPECT_EQ(Calls(reply), c.calls) << c.line << "\n" << reply;
  }
  EXPECT_NE(Type("sh/dx hidden").find("*** no records found.\r\n<P>"), std::string::npos);
}

// The command is quoted back in capitals and each bad value adds its sentence to one reply. In
// "qra by_zones" the second word is taken as an option, not as the grid, so both values are
// missing.
TEST_F(ShowDxTest, BadValuesAreReportedTogether) {
  Load({Spot("T1")});
  const std::pair<const char*, const char*> cases[] = {
      {"sh/dx by 123 x", "\"SH/DX BY 123 X\" command error.  Spotter Callsign missing or bad.  \r\n<P>"},
      {"sh/dx info", "\"SH/DX INFO\" command error.  Info word to match is missing.  \r\n<P>"},
      {"sh/zone x", "\"SH/ZONE X\" command error.  Zone missing or bad.  \r\n<P>"},
      {"sh/dx exact", "\"SH/DX EXACT\" command error.  Callsign Missing.  \r\n<P>"},
      {"sh/dx states", "\"SH/DX STATES\" command error.  State missing or bad.\r\n<P>"},
      {"sh/dx qra by_zones",
       "\"SH/DX QRA BY_ZONES\" command error.  QRA Missing.  Zone missing or bad.  \r\n<P>"},
      {"sh/dxby 123", "\"SH/DXBY 123\" command error.  Spotter Callsign missing or bad.  \r\n<P>"},
  };
  for (const auto& [line, reply] : cases) EXPECT_EQ(Type(line), reply) << line;
  // BY as the last word is a callsign beginning; BY_ZON is too short for BY_ZONES.
  const std::string ended = "Search ended 14-Dec-2026 0440Z\r\n*** no records found.\r\n<P>";
  EXPECT_EQ(Type("sh/dx by"), ended);
  EXPECT_EQ(Type("sh/dx by_zon 5"), ended);
  // A variant without its word searches for the empty value.
  EXPECT_EQ(Type("sh/dxby"), ended);
}

TEST_F(ShowDxTest, ALockedOutCallAskedForLeavesTheUserAlone) {
  Load({Spot("T1")});
  // DL1ABC is the default spotter of T1, so the search asks for exactly the call that is locked
  // out.
  t.node.settings.LockOuts.Append("DL1ABC");
  EXPECT_EQ(Calls(Type("sh/dx by dl1abc")), std::vector<std::string>{"T1"});
  EXPECT_EQ(User().StreamState, 7);
}

// 35 spots exceed the default of 30, so the count decides the size of each reply. Zero means the
// default, and 25 is a count because it names no band.
TEST_F(ShowDxTest, CountsAndTheirLimits) {
  std::vector<SpotFields> spots;
  for (int i = 1; i <= 35; ++i) spots.push_back(Spot("T" + std::to_string(i)));
  Load(spots);
  EXPECT_EQ(Calls(Type("sh/dx")).size(), 30u);
  EXPECT_EQ(Calls(Type("sh/dx 0")).size(), 30u);
  EXPECT_EQ(Calls(Type("sh/dx 25")).size(), 25u);
  // The setting caps a larger request in both spellings: 500 becomes 12.
  t.node.settings.MaximumDisplayDx = 12;
  EXPECT_EQ(Calls(Type("sh/dx 500")).size(), 12u);
  EXPECT_EQ(Calls(Type("sh/dx/500")).size(), 12u);
}

TEST_F(ShowDxTest, FormatsOfTheUser) {
  Load({Spot("T1")});
  // Format 1 sends the record just as it stands in the day file.
  User().SpotFormat = 1;
  const std::string reply = Type("sh/dx/1");
  EXPECT_EQ(reply, Spot("T1").Line() + "\r\n<P>");
  User().SpotFormat = 0;
  // This bit adds a second decimal, and the wider frequency takes the place of the leading blank.
  User().UserFlags |= 0x800;
  EXPECT_TRUE(Type("sh/dx/1").starts_with("14025.00 "));
  EXPECT_NE(Type("sh/fdx/1").find("DX de DL1ABC:"), std::string::npos);
  // The next SHOW is back in the history layout.
  EXPECT_EQ(Type("sh/dx/1").find("DX de"), std::string::npos);
}

// The flag holds back one prompt and is cleared by the command that used it.
TEST_F(ShowDxTest, NoPromptAfterASet) {
  Load({Spot("T1")});
  t.node.commands.SuppressNextPrompt = true;
  EXPECT_FALSE(Type("sh/dx").ends_with("<P>"));
  EXPECT_FALSE(t.node.commands.SuppressNextPrompt);
  EXPECT_TRUE(Type("sh/dx").ends_with("<P>"));
}

// T1 is on 20 m, so only the user's band mask keeps it from him. The hint about the filter is
// given when the line names a band; the other MY forms get the plain text.
TEST_F(ShowDxTest, FilteredSearchesExplainAnEmptyResult) {
  Load({Spot("T1", "14025.0")});
  User().DxbmMask[0] = 0xFFFFFFFF;  // every segment of word 1 refused
  User().DxbmMask[1] = 0xFFFFFFFF;
  const std::string ended = "Search ended 14-Dec-2026 0440Z\r\n";
  EXPECT_EQ(Type("sh/mydx 20"),
            ended + "*** no records pass your BAND Filter.  Enter \"SH/FILTER DXBM \"\r\n<P>");
  EXPECT_EQ(Type("sh/mydx"), ended + "*** no records found.\r\n<P>");
  EXPECT_EQ(Type("sh/myfdx"), ended + "*** no records found.\r\n<P>");
  EXPECT_EQ(Type("sh/myzone 14"), ended + "*** no records found.\r\n<P>");
  // Without the user's filters there is nothing to explain.
  EXPECT_EQ(Type("sh/dx 40"), ended + "*** no records found.\r\n<P>");
  // What the user's own filters keep from him is his to hear, not the error log's.
  EXPECT_EQ(ErrorLog(), "");
}

TEST(BandWords, ToIndex) {
  struct Case {
    const char* word;
    int flag;
    bool band;
    int index;
    const char* left;  // the word afterwards
  };
  // With flag 1 the word needs its unit, with -1 a bare number will do. A plain M is stripped from
  // a recognised word, so 20M gives index 6 and leaves 20, while 70CM stays whole. A refused word
  // is left as it was.
  const Case cases[] = {
      {"20M", 1, true, 6, "20"},   {"20", 1, false, 0, "20"},  {"20", -1, true, 6, "20"},
      {"160", -1, true, 1, "160"}, {"6", -1, true, 11, "6"},   {"6", 1, false, 0, "6"},
      {"70CM", 1, true, 15, "70CM"}, {"3CM", 1, true, 15, "3CM"}, {"MW", 1, true, 15, "MW"},
      {"3", -1, true, 2, "3"},     {"220", -1, true, 13, "220"}, {"2000", -1, true, 15, "2000"},
      {"4M", 1, true, 16, "4"},    {"25", -1, false, 0, "25"}, {"M", 1, false, 0, "M"},
      {"XX", 1, false, 0, "XX"},   {"23", -1, false, 0, "23"},
  };
  for (const Case& c : cases) {
    std::string word = c.word;
    int band = 0;
    EXPECT_EQ(bulletins::BandWordToIndex(word, band, c.flag), c.band) << c.word;
    // The index is compared only for recognised words; what a refusal leaves in it is not laid
    // down here.
    if (c.band) {
      EXPECT_EQ(band, c.index) << c.word;
    }
    EXPECT_EQ(word, c.left) << c.word;
  }
}

}  // namespace
}  // namespace qz::test
