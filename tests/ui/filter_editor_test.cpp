// The console's filter editor driven without the page: ticks in, exact command lines out,
// and a stored user read back into the same ticks, colours and counts.
#include "ui/filter_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../filters/filters_test_support.h"

namespace qz::ui {
namespace {

using filters::test::ReadFile;
using filters::test::WriteFile;

// Stream 0, Console(), holds the loaded user's settings, and the editor, E(), turns them into
// ticks. Tests either load a user file through LoadUser or set fields of stream 0 directly and
// call ShowUserFilters.
class FilterEditorTest : public filters::test::FiltersTest {
 protected:
  FilterEditor& E() { return t.node.ui.FilterEdit; }
  link::Stream& Console() { return t.node.link.StreamTable[0]; }

  // What the user editor does: stream 0 becomes the user, read from his file.
  void LoadUser(std::string_view call) {
    // The call is set and stream 0 made current before GetUserData, so that the file is read into
    // the console's stream. The current stream then goes back to kUser, which later checks rely
    // on, and ShowUserFilters comes last because it builds the ticks from what stream 0 holds by
    // then.
    Console().Callsign = std::string(call);
    Console().StreamState = 7;
    t.node.link.CurrentStream = 0;
    t.node.users.GetUserData(call);
    t.node.link.CurrentStream = kUser;
    t.node.ui.ShowUserFilters();
  }

  // Short lists make box positions and command order predictable. The index is the continent
  // number that Tick and SelectContinent take: K is slot 0 of continent 0, BY is slot 1 of
  // continent 3. Lists keep the order given here and are not sorted. Fill them before
  // ShowUserFilters or LoadUser.
  void SmallContinents() {
    auto& lists = t.node.geo.cty.ContinentLists;
    lists[0] = {"K", "VE", "XE"};
    lists[1] = {"DL", "F", "G"};
    lists[2] = {"ZS"};
    lists[3] = {"JA", "BY"};
    lists[4] = {"PY"};
    lists[5] = {"VK"};
  }

  // Finds the box by prefix, so tests need no fixed slot numbers; with the small lists, VE on
  // continent 0 gives 1. ADD_FAILURE is used because the ASSERT macros need a function returning
  // void.
  int Slot(int continent, std::string_view prefix) {
    const auto p = E().ContinentPrefixes(continent);
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i] == prefix) return static_cast<int>(i);
    ADD_FAILURE() << prefix;
    return -1;
  }

  // TickCountry takes only a slot, counted within the continent shown, so the continent has to be
  // selected first. It stays selected after the call.
  void Tick(int continent, std::string_view prefix) {
    E().SelectContinent(continent);
    E().TickCountry(Slot(continent, prefix), true);
  }

  // State slots run from 1 to kStateBoxes, while country slots start at 0. Callers cast the result
  // to an index into StateTicks, so pass only codes that have a box.
  static int StateSlot(std::string_view code) {
    for (int s = 1; s <= FilterEditor::kStateBoxes; ++s)
      if (FilterEditor::StateCode(s) == code) return s;
    return -1;
  }
};

// Each row sets the editor up, then compares the command text to the letter, including upper and
// lower case and blanks. Nothing is told here, so the rows need no loaded user.
TEST_F(FilterEditorTest, TicksGiveTheExactCommand) {
  SmallContinents();
  E().ShowUserFilters();
  struct Case {
    const char* name;
    std::function<void(FilterEditor&)> setup;
    std::function<std::string(FilterEditor&)> command;
    std::string expected;
  };
  const auto country = [](FilterEditor& e) { return e.CountryCommand(); };
  const auto state = [](FilterEditor& e) { return e.StateCommand(); };
  const std::vector<Case> cases = {
      {"dxcty 20 reject on two continents",
       [&](FilterEditor& e) {
         // Kind 3 gives DXCTY and band 6 gives /20. JA is ticked before K, yet K leads the
         // command: continent 0 comes before continent 3 whatever the order of ticking.
         e.SelectCountryKind(3);
         e.SelectCountryBand(6);
         e.SelectCountryPassReject(false);
         Tick(3, "JA");
         Tick(0, "K");
       },
       country, "SET/FILTER/20 DXCTY/REJECT K,JA"},
      {"doc all without ticks", [](FilterEditor& e) { e.SelectCountryKind(0); e.SelectCountryBand(0); }, country,
       "SET/FILTER DOC/OFF"},
      {"doc 160 without ticks", [](FilterEditor& e) { e.SelectCountryKind(0); e.SelectCountryBand(1); }, country,
       "SET/FILTER/160 DOC/OFF"},
      {"doc pass K",
       [&](FilterEditor& e) {
         // Kind 0 gives DOC, and band 0 leaves the band part out, so the command starts SET/FILTER
         // with no number behind it.
         e.SelectCountryKind(0);
         e.SelectCountryBand(0);
         e.SelectCountryPassReject(true);
         Tick(0, "K");
       },
       country, "SET/FILTER DOC/PASS K"},
      {"set on EU sends the shown prefixes in file order",
       [](FilterEditor& e) {
         // SetShownCountries works on the continent shown, so SelectContinent(1) has to come
         // before it; DL, F and G are the whole of that list.
         e.SelectCountryKind(0);
         e.SelectCountryBand(0);
         e.SelectCountryPassReject(true);
         e.SelectContinent(1);
         e.SetShownCountries(true);
       },
       country, "SET/FILTER DOC/PASS DL,F,G"},
      {"dxstate 40 reject NY",
       [](FilterEditor& e) {
         // State bands share the numbering of the country bands: 4 gives /40 here as 6 gives /20
         // above.
         e.SelectStateKind(3);
         e.SelectStateBand(4);
         e.SelectStatePassReject(false);
         e.TickState(StateSlot("NY"), true);
       },
       state, "SET/FILTER/40 DxState/REJECT NY"},
      {"aos with nothing ticked", [](FilterEditor& e) { e.SelectStateKind(1); e.SelectStateBand(0); }, state,
       "SET/FILTER AOS/Off"},
      {"states in slot order, not ticking order",
       [](FilterEditor& e) {
         e.SelectStateKind(0);
         e.SelectStateBand(0);
         e.SelectStatePassReject(true);
         e.TickState(StateSlot("TX"), true);
         e.TickState(StateSlot("CT"), true);
       },
       state, "SET/FILTER DOS/PASS CT,TX"},
      {"band 20 kept after switching kind to announce",
       [](FilterEditor& e) {
         // The band is picked under kind 0 and the kind changed afterwards; /20 in the AOS command
         // shows that the switch did not reset it.
         e.SelectStateKind(0);
         e.SelectStateBand(6);
         e.SelectStateKind(1);
         e.SelectStatePassReject(true);
         e.TickState(StateSlot("NY"), true);
       },
       state, "SET/FILTER/20 AOS/PASS NY"},
      {"default band modes", [](FilterEditor& e) { e.DefaultDxbm(); },
       [](FilterEditor& e) { return e.DxbmCommand(); }, "SET/DXBM 1006827524/15370"},
      {"band-time row with blanks around the times",
       [](FilterEditor& e) { e.EditBandTimeRow(5, true, " 0700", "1000 "); },
       [](FilterEditor& e) { return e.BandTimeLines().at(5); }, "set/filter/20 bandtime/pass 0700,1000"},
      {"band-time row with both times empty", [](FilterEditor& e) { e.EditBandTimeRow(5, true, "", ""); },
       [](FilterEditor& e) { return e.BandTimeLines().at(5); }, "set/filter/20 bandtime/pass ,"},
      {"unticked band-time row switches the band off", [](FilterEditor& e) { e.EditBandTimeRow(14, false, "", ""); },
       [](FilterEditor& e) { return e.BandTimeLines().at(14); }, "set/filter/MW bandtime/off  , "},
  };
  for (const Case& c : cases) {
    // Reloading before each row drops the ticks of the row before. Without it the row with nothing
    // ticked, which follows one that ticked NY, could not count on giving Off.
    E().ShowUserFilters();
    c.setup(E());
    EXPECT_EQ(c.command(E()), c.expected) << c.name;
  }
}

// A band with no window still gets its line, so the list has a fixed length and order. The
// position is also the row number for EditBandTimeRow: row 5 is 20 and row 14 is MW. The blanks
// around the comma belong to the expected text.
TEST_F(FilterEditorTest, BandTimeLinesGoOutInBandOrder) {
  E().ShowUserFilters();
  const std::vector<std::string> lines = E().BandTimeLines();
  const std::vector<std::string> bands = {"160", "80", "60", "40", "30", "20", "17", "15",
                                          "12",  "10", "6",  "2",  "1",  "70", "MW"};
  // A fatal check, because the loop below indexes lines by the size of bands.
  ASSERT_EQ(lines.size(), bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) EXPECT_EQ(lines[i], "set/filter/" + bands[i] + " bandtime/off  , ");
}

// Area 11 stands for thirteen codes and area 6 for one. CA is checked as unticked after area 11
// because it is the code that area 6 adds later.
TEST_F(FilterEditorTest, AreaButtonsTickWholeAreas) {
  E().TickArea(11);
  for (const char* code : {"NB", "NS", "PE", "NL", "QC", "ON", "MB", "SK", "AB", "BC", "NT", "NU", "YT"})
    EXPECT_TRUE(E().StateTicks[static_cast<std::size_t>(StateSlot(code))]) << code;
  EXPECT_FALSE(E().StateTicks[static_cast<std::size_t>(StateSlot("CA"))]);
  E().ClearStates();
  E().TickArea(6);
  int ticked = 0;
  // Counting the ticks, rather than looking at CA alone, shows that ClearStates removed the
  // thirteen from area 11 and that area 6 brings in nothing else.
  for (bool b : E().StateTicks) ticked += b ? 1 : 0;
  EXPECT_EQ(ticked, 1);
  EXPECT_TRUE(E().StateTicks[static_cast<std::size_t>(StateSlot("CA"))]);
  EXPECT_EQ(E().StateNotice, kTellNotice);
}

// The expected figures fit this rule: take the fewest columns that hold ten each, then fill them
// evenly from the left. For 25 boxes that is 3 columns of up to 9, so 9, 9 and 7; for 11 it is 2
// columns of up to 6, so 6 and 5.
TEST_F(FilterEditorTest, CountryBoxesLayOutInColumnsOfAtMostTen) {
  struct Case {
    int count;
    std::vector<int> perColumn;
  };
  for (const Case& c : std::vector<Case>{{80, {10, 10, 10, 10, 10, 10, 10, 10}}, {25, {9, 9, 7}}, {11, {6, 5}}, {10, {10}}, {3, {3}}}) {
    std::vector<std::string> prefixes;
    for (int i = 0; i < c.count; ++i) prefixes.push_back("P" + std::to_string(i));
    t.node.geo.cty.ContinentLists[0] = prefixes;
    E().ShowUserFilters();
    std::vector<int> perColumn;
    for (const FilterEditor::Box& b : E().CountryBoxes()) {
      // Grows the tally to the highest column seen. A column number that is skipped stays at 0 and
      // makes the comparison fail.
      if (static_cast<int>(perColumn.size()) <= b.Column) perColumn.resize(static_cast<std::size_t>(b.Column) + 1);
      ++perColumn[static_cast<std::size_t>(b.Column)];
    }
    EXPECT_EQ(perColumn, c.perColumn) << c.count;
  }
}

// ShowUserFilters is deliberately not called: the prefix lists are filled, but without a load
// there are no boxes, and a tick followed by a tell sends nothing.
TEST_F(FilterEditorTest, BeforeAUserIsLoadedNoBoxesAndNoCommand) {
  SmallContinents();
  EXPECT_TRUE(E().CountryBoxes().empty());
  E().TickCountry(0, true);
  E().TellCty();
  EXPECT_TRUE(E().Sent.empty());
}

// Shown, the Country tab selects what the stored filter of its kind and band says; with no
// stored filter it selects Reject, with no box ticked, as a stored Reject does. A tick then
// tells the cluster the choice shown.
TEST_F(FilterEditorTest, TheCountryTabSelectsTheStoredChoiceAndRejectWithoutOne) {
  SmallContinents();
  t.node.app.StartingUp = false;
  MainForm& main = t.node.ui.frmCluster;
  main.Show();
  struct ChoiceCase {
    const char* name;
    const char* call;  // the user loaded, or none
    std::string file;  // his user file
    int kind, band;
    const char* tick;     // a country ticked afterwards, on North America
    // The choice expected on the tab; optCtyPassReject(0) must then read 1 for Pass, and
    // optCtyPassReject(1) the reverse.
    bool pass;
    std::string command;  // what Tell Cluster sends, when a user is loaded
  };
  // In the file lines, the number after FILTER^0^ is one above the country kind and the next is
  // the band: ^4^6 is kind 3, band 6. The last number is 1 for Pass and 0 for Reject. The third
  // row asks for a kind that this user has not stored.
  const ChoiceCase cases[] = {
      {"no user loaded", nullptr, "", 0, 0, nullptr, false, ""},
      {"a user without a country filter", "K1XYZ", "", 0, 0, "K", false, "SET/FILTER DOC/REJECT K"},
      {"the other kind of a user with one filter", "K2XYZ", "FILTER^0^1^0^0^1^0^K,0,1\r\n", 3, 0, "VE", false,
       "SET/FILTER DXCTY/REJECT VE"},
      {"a stored Pass", "K2XYZ", "FILTER^0^1^0^0^1^0^K,0,1\r\n", 0, 0, nullptr, true, "SET/FILTER DOC/PASS K"},
      {"a stored Reject", "K3XYZ", "FILTER^0^4^6^0^1^0^JA,K,0,0\r\n", 3, 6, nullptr, false,
       "SET/FILTER/20 DXCTY/REJECT K,JA"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.call != nullptr) {
      // With no file text nothing is written for the user, which is how K1XYZ comes to have no
      // stored filter.
      if (!c.file.empty()) WriteFile(UserFile(c.call), c.file);
      LoadUser(c.call);
    }
    E().SelectCountryKind(c.kind);
    E().SelectCountryBand(c.band);
    // Kind and band are chosen before the tab is shown. SSTab2 goes to page 1 and back to 0, so
    // the Country page is opened anew with them in place.
    main.UserSelect("SSTab1", -1, 3);
    main.UserSelect("SSTab2", -1, 1);
    main.UserSelect("SSTab2", -1, 0);
    EXPECT_EQ(E().CountryPass, c.pass);
    EXPECT_EQ(main("optCtyPassReject", 0).Value(), c.pass ? 1 : 0);
    EXPECT_EQ(main("optCtyPassReject", 1).Value(), c.pass ? 0 : 1);
    const std::uint32_t colour = c.pass ? PassColour : RejectColour;
    EXPECT_EQ(E().CountryTabColour, colour);
    EXPECT_EQ(E().CountryKindColour[static_cast<std::size_t>(c.kind)], colour);
    if (c.call == nullptr) continue;
    // For the stored DOC filter looked at as DXCTY, the tick on VE must give VE alone: the K
    // stored under the other kind may not show up in the command.
    if (c.tick != nullptr) Tick(0, c.tick);
    EXPECT_EQ(E().CountryCommand(), c.command);
  }
}

// Apart from the country entry, each one first makes a change worth sending, so an empty Sent
// comes from the missing user and not from having nothing to tell.
TEST_F(FilterEditorTest, EveryTellIsRefusedWithoutAUser) {
  const std::vector<std::pair<const char*, std::function<void(FilterEditor&)>>> tells = {
      {"country", [](FilterEditor& e) { e.TellCty(); }},
      {"state", [](FilterEditor& e) { e.TickState(1, true), e.TellState(); }},
      {"band modes", [](FilterEditor& e) { e.DefaultDxbm(), e.TellDxbm(); }},
      {"band time", [](FilterEditor& e) { e.EditBandTimeRow(5, true, "0700", "1000"), e.TellBandTime(); }},
      {"keywords", [](FilterEditor& e) { e.KeywordText = "IOTA", e.TellKeyword(true); }},
  };
  // Nobody loaded yet, and then a load of an empty call (the tab shown with an empty box).
  for (bool emptyLoad : {false, true}) {
    if (emptyLoad) E().ShowUserFilters();
    for (const auto& [what, tell] : tells) {
      tell(E());
      EXPECT_TRUE(E().Sent.empty()) << what;
      EXPECT_TRUE(E().NoUserRefused) << what;
    }
  }
  // A call on stream 0 and a reload are enough to lift the refusal. No filter is set, yet TellDxbm
  // still sends its one command.
  Console().Callsign = "W1AW";
  E().ShowUserFilters();
  EXPECT_FALSE(E().NoUserRefused);
  E().TellDxbm();
  EXPECT_EQ(E().Sent.size(), 1u);
}

struct DxbmCase {
  const char* name;
  bool pass;
  bool tickAll;
  std::string expected;
};

// A set bit means rejected: under Pass that is an unticked box, under Reject a ticked one. Pass
// with all ticked and Reject with none ticked therefore give the same words. The last two rows
// differ by 65535 - 16383 = 49152, the bits 0x8000 and 0x4000, which Reject sets and Pass leaves
// as stored, here clear.
TEST_F(FilterEditorTest, BandModeWordsFromTicks) {
  const std::vector<DxbmCase> cases = {
      {"pass, all ticked: hidden bits only", true, true, "SET/DXBM 537051140/8"},
      {"reject, none ticked: hidden bits only", false, false, "SET/DXBM 537051140/8"},
      {"pass, none ticked", true, false, "SET/DXBM 2147483647/16383"},
      {"reject, all ticked", false, true, "SET/DXBM 2147483647/65535"},
  };
  for (const DxbmCase& c : cases) {
    E().ShowUserFilters();
    for (int k = FilterEditor::kFirstBandBox; k <= FilterEditor::kLastBandBox; ++k) E().TickBand(k, c.tickAll);
    // Chosen after the ticking, so the same ticks are read in the sense of the mode now set.
    E().SelectDxbmPass(c.pass);
    EXPECT_EQ(E().DxbmCommand(), c.expected) << c.name;
  }
}

TEST_F(FilterEditorTest, PassModeKeepsAStoredFourMetreReject) {
  // Adds both high bits to the second word, giving 64522. Pass mode would not set them by itself,
  // so finding them in the command later shows that they were carried over from the stream.
  Console().DxbmMask = {1006827524U, 15370U | 0x8000U | 0x4000U};
  E().ShowUserFilters();
  // Adjusting another box (20-cw) keeps both stored bits.
  E().TickBand(36, false);
  // Unticking box 36 under Pass sets 0x20 in the first word, so 1006827524 becomes 1006827556. The
  // second word stays 64522.
  EXPECT_EQ(E().DxbmCommand(), "SET/DXBM " + std::to_string(1006827524U | 0x20U) + "/" +
                                   std::to_string(15370U | 0x8000U | 0x4000U));
  // Changing the 6 m FM box is the sysop's own word on the 4 m bit.
  E().TickBand(71, !E().BandTicks[71]);
  // Box 71 flips 0x200, which was clear, so 15370 becomes 15882. The stored 0x8000 goes with this
  // change while 0x4000 stays: 15882 + 16384 = 32266.
  EXPECT_EQ(E().DxbmCommand(), "SET/DXBM " + std::to_string(1006827524U | 0x20U) + "/" +
                                   std::to_string((15370U ^ 0x200U) | 0x4000U));
}

TEST_F(FilterEditorTest, BandModeColoursFollowPassAndReject) {
  Console().DxbmMask = {1006827524U, 15370U};
  E().ShowUserFilters();
  EXPECT_EQ(E().BandBoxColour(36), PassColour);   // 20-cw passes
  EXPECT_EQ(E().BandBoxColour(42), RejectColour);  // 2-cw rejected
  // No box is touched here. Only the meaning of a tick is reversed, so the two colours change
  // places.
  E().SelectDxbmPass(false);
  EXPECT_EQ(E().BandBoxColour(36), RejectColour);
  EXPECT_EQ(E().BandBoxColour(42), PassColour);
  // These lookups are static and need no user. A box number without a segment, such as 33, gives
  // an empty name.
  EXPECT_TRUE(FilterEditor::SegmentName(33).empty());
  EXPECT_EQ(FilterEditor::SegmentName(75), "mw");
  EXPECT_EQ(FilterEditor::HighText(75), "21000000");
}

// A user with a country, a state, a keyword, band modes and a band-time window, as the
// settings writer lays the file out.
constexpr std::string_view kStoredUser =
    "PC41^W1AW^1^Hiram\r\n"
    "FILTER^0^4^6^0^1^0^JA,K,0,0\r\n"
    "FILTER^0^8^4^1^1^0^CT,MA,0,1\r\n"
    "FILTER^0^10^6^1^^0700^1000\r\n"
    "FILTER^0^11^0^0^1^0^FT8,IOTA,0,0\r\n"
    "DXBM^0^1006827556/15370\r\n";

// How the stored lines map to the editor: FILTER^0^4^6 is country kind 3 on band 6, FILTER^0^8^4
// is state kind 3 on band 4, FILTER^0^10^6 is band-time row 5 and FILTER^0^11 holds the keywords.
TEST_F(FilterEditorTest, AStoredUserShowsHisTicksColoursAndCounts) {
  QZ_REQUIRE_GEO();
  WriteFile(UserFile("W1AW"), kStoredUser);
  LoadUser("W1AW");
  FilterEditor& e = E();

  // The pass choice, colours, counts and boxes describe the selected kind and band, so both are
  // set before anything is read.
  e.SelectCountryKind(3);
  e.SelectCountryBand(6);
  EXPECT_FALSE(e.CountryPass);
  EXPECT_EQ(e.CountryTabColour, RejectColour);
  EXPECT_EQ(e.CountryKindColour[3], RejectColour);
  EXPECT_TRUE(e.CountryDefined[6]);
  EXPECT_FALSE(e.CountryDefined[4]);
  // The stored list JA,K is split by continent: K counts under 0 and JA under 3. Continent 1 has
  // neither and keeps the standard colour.
  EXPECT_EQ(e.CountryCount(0), 1);
  EXPECT_EQ(e.CountryCount(3), 1);
  EXPECT_EQ(e.CountryCount(1), 0);
  EXPECT_EQ(e.CountryCountColour(1), StandardColour);
  // CountryBoxes covers only the continent selected, so JA is not among the boxes and K is the
  // single tick.
  e.SelectContinent(0);
  int ticked = 0;
  for (const FilterEditor::Box& b : e.CountryBoxes()) {
    if (!b.Ticked) continue;
    ++ticked;
    EXPECT_EQ(b.Caption, "K");
    EXPECT_EQ(b.Colour, RejectColour);
  }
  EXPECT_EQ(ticked, 1);
  e.SelectCountryKind(1);
  EXPECT_FALSE(e.CountryBandFrameVisible);

  e.SelectStateKind(3);
  e.SelectStateBand(4);
  EXPECT_TRUE(e.StatePass);
  // The stored list is CT,MA with Pass, so MA takes the pass colour, while NY is not listed and
  // stays standard.
  EXPECT_EQ(e.StateColour(StateSlot("MA")), PassColour);
  EXPECT_EQ(e.StateColour(StateSlot("NY")), StandardColour);
  EXPECT_TRUE(e.StateDefined[4]);

  EXPECT_FALSE(e.BandTicks[36]);  // 20-cw rejected (0x20 set)
  EXPECT_TRUE(e.BandTicks[34]);
  // Rows count from 0 and stored bands from 1, so band 6 of the file is row 5. Row 4 is checked as
  // well to catch a shift by one.
  EXPECT_TRUE(e.BandTimeRows[5].Ticked);
  EXPECT_EQ(e.BandTimeRows[5].Start, "0700");
  EXPECT_EQ(e.BandTimeRows[5].Stop, "1000");
  EXPECT_FALSE(e.BandTimeRows[4].Ticked);
  EXPECT_EQ(e.BandTimeCaption, FilterEditor::CaptionState::Reloaded);
  EXPECT_EQ(e.KeywordText, "FT8,IOTA");
  EXPECT_FALSE(e.KeywordPass);
}

// A round trip: telling the loaded choices without changing them must leave the user file the
// same, byte for byte.
TEST_F(FilterEditorTest, TellThenAskGivesTheSameFileBack) {
  QZ_REQUIRE_GEO();
  WriteFile(UserFile("W1AW"), kStoredUser);
  LoadUser("W1AW");
  // Taken after the load, so the comparison covers only what the tells write.
  const std::string before = ReadFile(UserFile("W1AW"));
  FilterEditor& e = E();
  // A tell sends just the kind and band selected. The ones the file defines are picked, since any
  // other pair would send OFF for a filter that does not exist.
  e.SelectCountryKind(3);
  e.SelectCountryBand(6);
  e.TellCty();
  e.SelectStateKind(3);
  e.SelectStateBand(4);
  e.TellState();
  e.TellDxbm();
  e.TellBandTime();
  // The pass choice is an argument here, so the loaded value is handed back; a fixed true would
  // turn the stored reject into a pass.
  e.TellKeyword(e.KeywordPass);
  EXPECT_FALSE(e.CountryRefused);
  EXPECT_FALSE(e.StateRefused);
  EXPECT_FALSE(e.DxbmRefused);
  for (const auto& row : e.BandTimeRows) EXPECT_FALSE(row.Refused);
  // The command goes by continent and names K first, yet the file must still read JA,K afterwards:
  // the order sent is not the order stored.
  EXPECT_EQ(e.Sent.front(), "SET/FILTER/20 DXCTY/REJECT K,JA");
  EXPECT_EQ(ReadFile(UserFile("W1AW")), before);
  EXPECT_EQ(t.node.link.CurrentStream, kUser) << "the current stream comes back";
}

TEST_F(FilterEditorTest, TellStoresTheTicksAndTheFilterActs) {
  QZ_REQUIRE_GEO();
  WriteFile(UserFile("W1AW"), "PC41^W1AW^1^Hiram\r\n");
  LoadUser("W1AW");
  FilterEditor& e = E();
  e.SelectCountryKind(3);
  e.SelectCountryBand(6);
  e.SelectCountryPassReject(false);
  Tick(0, "K");
  Tick(3, "JA");
  e.TellCty();
  EXPECT_FALSE(e.CountryRefused);
  EXPECT_TRUE(e.CountryNotice.empty());
  // K was ticked before JA, but the stored list has JA first.
  EXPECT_NE(ReadFile(UserFile("W1AW")).find("JA,K,"), std::string::npos);
  // FilterDxcty is indexed by band. Only the prefixes are compared, not the numbers that follow
  // them, and band 4 must stay empty because the tell was for band 6 alone.
  EXPECT_EQ(Console().FilterDxcty[6].substr(0, 5), "JA,K,");
  EXPECT_TRUE(Console().FilterDxcty[4].empty());
  EXPECT_EQ(e.CountryCount(0), 1);
  EXPECT_TRUE(e.CountryDefined[6]);
}

// The user on the air takes what the console told at once, on each of his connections that
// share his settings file, and hears nothing of it; another user keeps his own filters.
TEST_F(FilterEditorTest, ATellReachesTheUserOnTheAirAtOnce) {
  QZ_REQUIRE_GEO();
  WriteFile(UserFile("K1ABC"), "PC41^K1ABC^1^Hiram\r\n");
  // The second connection differs from K1ABC only in its suffix and is expected to follow his
  // settings. The W1AW stream is the counter-check that must not change.
  link::Stream& second = t.node.link.StreamTable[kUser + 1];
  second.Callsign = "K1ABC-2";
  second.StreamState = 7;
  link::Stream& other = t.node.link.StreamTable[kUser + 2];
  other.Callsign = "W1AW";
  other.StreamState = 7;
  std::string toUsers;
  // Text for stream 0, the console, is left out, so toUsers holds whatever the other streams would
  // be sent and has to stay empty.
  F().OnReply = [&](int stream, std::string_view text) {
    if (stream != 0) toUsers += text;
  };
  LoadUser("K1ABC");
  FilterEditor& e = E();
  e.SelectCountryKind(3);
  e.SelectCountryBand(6);
  e.SelectCountryPassReject(false);
  Tick(3, "JA");
  e.TellCty();
  e.KeywordText = "IOTA";
  e.TellKeyword(true);
  // Both the stored text and the parsed form are checked on each connection: with the text alone
  // brought up to date, spots would still be filtered the old way.
  for (const link::Stream* s : {&User(), &second}) {
    SCOPED_TRACE(s->Callsign);
    EXPECT_EQ(s->FilterDxcty[6].substr(0, 3), "JA,");
    EXPECT_NE(s->ParsedFilters.Find(filters::kDxcty, 6), nullptr) << "the spot filter reads the parsed list";
    EXPECT_TRUE(s->ParsedFilters.keyword.set);
    EXPECT_EQ(s->FilterKeyword, Console().FilterKeyword);
  }
  EXPECT_TRUE(other.FilterDxcty[6].empty());
  EXPECT_FALSE(other.ParsedFilters.keyword.set);
  EXPECT_EQ(toUsers, "");
  EXPECT_EQ(t.node.link.CurrentStream, kUser);
}

// The OFF line carries empty times; the band-time set-up switches one band off without
// reading them, so an unticked row is off for the user and stays off when loaded again.
TEST_F(FilterEditorTest, UntickedBandTimeRowSwitchesTheBandOff) {
  QZ_REQUIRE_GEO();
  WriteFile(UserFile("W1AW"), kStoredUser);
  LoadUser("W1AW");
  FilterEditor& e = E();
  e.EditBandTimeRow(5, false, "", "");
  // The edit moves the caption from Reloaded to Hint, as the row now differs from what is stored
  // until it is told.
  EXPECT_EQ(e.BandTimeCaption, FilterEditor::CaptionState::Hint);
  e.TellBandTime();
  // Editor row 5 is BandTime[6] on the stream, one higher because stream bands start at 1.
  EXPECT_TRUE(Console().BandTime[6].empty());
  EXPECT_FALSE(e.BandTimeRows[5].Ticked);
  EXPECT_FALSE(e.BandTimeRows[5].Refused);
  // The whole record has to leave the file; one kept with empty times would also fail here.
  EXPECT_EQ(ReadFile(UserFile("W1AW")).find("FILTER^0^10^6^1^"), std::string::npos);
  // Loaded again, the row stays off.
  LoadUser("W1AW");
  EXPECT_FALSE(e.BandTimeRows[5].Ticked);
}

TEST_F(FilterEditorTest, ARefusedBandTimeShowsAsRefused) {
  QZ_REQUIRE_GEO();
  WriteFile(UserFile("W1AW"), kStoredUser);
  LoadUser("W1AW");
  FilterEditor& e = E();
  // Sunset-relative times need a location, which this user has not set.
  e.EditBandTimeRow(5, true, "SR/10", "1000");
  // A valid edit in the same tell: the refusal of row 5 must neither stop row 3 nor mark it.
  e.EditBandTimeRow(3, true, "0800", "0900");
  e.TellBandTime();
  EXPECT_TRUE(e.BandTimeRows[5].Refused);
  // What stream 0 still holds is shown, not an empty row that looks like success.
  EXPECT_TRUE(e.BandTimeRows[5].Ticked);
  // The refused SR/10 gives way to the stored start time, so the row shows what is still in force.
  EXPECT_EQ(e.BandTimeRows[5].Start, "0700");
  EXPECT_FALSE(e.BandTimeRows[3].Refused);
  EXPECT_EQ(e.BandTimeRows[3].Start, "0800");
}

TEST_F(FilterEditorTest, SunTimesComeBackAsTyped) {
  QZ_REQUIRE_GEO();
  WriteFile(UserFile("W1AW"), "PC41^W1AW^1^Hiram\r\n");
  LoadUser("W1AW");
  // Set by hand after the load, these give the stream the sun times that SR and SS need. Without
  // them such a row is refused, as in the test before.
  Console().SunriseMinutes = 600;
  Console().SunsetMinutes = 1200;
  E().EditBandTimeRow(5, true, "SR/-30", "SS");
  E().TellBandTime();
  ASSERT_TRUE(E().BandTimeRows[5].Ticked);
  EXPECT_FALSE(E().BandTimeRows[5].Refused);
  EXPECT_EQ(E().BandTimeRows[5].Start, "SR/-30");
  // A bare SS comes back with its offset written out as SS/0, so the text may gain a zero offset
  // but does not turn into a clock time.
  EXPECT_EQ(E().BandTimeRows[5].Stop, "SS/0");
}

// --- the tab strip and the help buttons -------------------------------------------------

TEST_F(FilterEditorTest, TheSpotsTabAsksForTheUsersSpotsAgainAndBandsReloadTheKeywords) {
  t.node.app.StartingUp = false;
  MainWindow& ui = t.node.ui;
  ui.frmCluster.Show();
  WriteFile(UserFile("W1AW"), "PC41^W1AW^1^Hiram\r\n");
  LoadUser("W1AW");
  std::vector<std::string> run;
  ui.frmUserSettings.OnRequest = [&](std::string_view line) { run.emplace_back(line); };
  // Opening page 0 first must request nothing, which ties the three requests below to page 3.
  ui.frmCluster.UserSelect("SSTab2", -1, 0);
  EXPECT_TRUE(run.empty());
  ui.Rtb[1].SetText("a spot of the user loaded before");
  ui.frmCluster.UserSelect("SSTab2", -1, 3);
  EXPECT_EQ(run, (std::vector<std::string>{"SH/MYFDX/10", "SH/MYANN/10", "SH/WWV/4"}));
  EXPECT_EQ(ui.Rtb[1].Text().find("loaded before"), std::string::npos);

  // The keyword box stands on the Bands/Settings tab: opening that tab drops what was typed
  // and not told, as it does for the band-time rows.
  E().KeywordText = "IOTA,typed";
  ui.frmCluster.UserSelect("SSTab2", -1, 2);
  // This user has no stored keyword filter, so reloading empties both the editor's field and the
  // text box.
  EXPECT_EQ(E().KeywordText, "");
  EXPECT_EQ(ui.frmCluster("txtKeyword").Text(), "");
}

TEST_F(FilterEditorTest, EachHelpButtonOpensItsPageAndTheSpotsHelpTheLastOneAgain) {
  t.node.app.StartingUp = false;
  MainWindow& ui = t.node.ui;
  ui.frmCluster.Show();
  ui.frmUserSettings.Show();
  std::vector<std::string> opened;
  ui.OnShellOpen = [&](const std::string& address) { opened.push_back(address); };
  app::Settings& s = t.node.settings;
  const std::string site = "https://help.example/";
  // Each setting gets its own page name, so the address opened tells which setting a button used.
  s.StateFilterHelpUrl = site + "state-filter.html";
  s.CountryFilterHelpUrl = site + "country-filter.html";
  s.BandFilterHelpUrl = site + "band-filter.html";
  s.FilterKindsHelpUrl = site + "filter-kinds.html";
  s.BandTimeHelpUrl = site + "band-time.html";
  struct Case {
    Form* form;
    int tab;  // the SSTab2 page that shows the button; -1: the user editor
    int index;
    std::string page;
  };
  const std::string kinds = site + "filter-kinds.html";
  // The rows are one sequence and their order matters: button 6 of the user editor opens whatever
  // page was opened just before it, the state page in the third row and the band-time page in the
  // ninth. Button 7 gives the general page regardless.
  const Case cases[] = {
      {&ui.frmUserSettings, -1, 6, kinds},  // nothing opened yet: the general filter page
      {&ui.frmCluster, 1, 0, site + "state-filter.html"},
      {&ui.frmUserSettings, -1, 6, site + "state-filter.html"},
      {&ui.frmCluster, 0, 1, site + "country-filter.html"},
      {&ui.frmCluster, 2, 2, site + "band-filter.html"},
      {&ui.frmCluster, 0, 3, kinds},
      {&ui.frmCluster, 1, 4, kinds},
      {&ui.frmCluster, 2, 5, site + "band-time.html"},
      {&ui.frmUserSettings, -1, 6, site + "band-time.html"},
      {&ui.frmUserSettings, -1, 7, kinds},
  };
  for (const Case& c : cases) {
    // The button has to be on the page shown before it can be clicked; -1 skips this for the user
    // editor.
    if (c.tab >= 0) ui.frmCluster.UserSelect("SSTab2", -1, c.tab);
    // Emptied for each row, so the comparison also proves that one click opens exactly one page.
    opened.clear();
    c.form->UserClick("cmdHelp", c.index);
    EXPECT_EQ(opened, std::vector<std::string>{c.page}) << c.form->Name << " cmdHelp(" << c.index << ")";
  }
  EXPECT_EQ(ui.LastHelpAddress, kinds);
}

TEST_F(FilterEditorTest, TheKeywordOptionsSendTheWordsAndShowTheStoredKind) {
  t.node.app.StartingUp = false;
  MainForm& main = t.node.ui.frmCluster;
  main.Show();
  WriteFile(UserFile("W1AW"), "PC41^W1AW^1^Hiram\r\n");
  LoadUser("W1AW");
  main.UserSelect("SSTab2", -1, 2);
  EXPECT_EQ(main("OptKeyword", 0).Value() + main("OptKeyword", 1).Value(), 0) << "no keyword filter: neither";
  // Typed with a blank between the words but sent with a comma, and the lower case is kept. The 8
  // puts the caret at the end of the text.
  main.UserEdit("txtKeyword", -1, "iota ft8", 8);
  main.UserClick("OptKeyword", 1);
  // Fatal, because back() on an empty list is undefined.
  ASSERT_FALSE(E().Sent.empty());
  EXPECT_EQ(E().Sent.back(), "SET/FILTER KEYWORD/REJECT iota,ft8");
  EXPECT_EQ(main("OptKeyword", 1).Value(), 1);
  EXPECT_EQ(main("OptKeyword", 0).Value(), 0);
  // Pressing the chosen option again sends the words once more.
  const std::size_t sent = E().Sent.size();
  // Setting an option that is already on raises nothing, so a user's click on it has to be passed
  // on separately for the words to go out again.
  main.UserClick("OptKeyword", 1);
  EXPECT_EQ(E().Sent.size(), sent + 1);
}

}  // namespace
}  // namespace qz::ui
