// The spot intake end to end on one node: spots from node links (set up by their stream
// state) and DX commands of users go through every check; what reaches the links and the
// users is read byte for byte from the fake front end.
#include <functional>

#include "spots/intake_test_support.h"

namespace qz::spots::test {
namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// The "DX de" lines of the spot of DL1ABC on 14025.0 kHz for a 75-column user and for an
// 80-column user with two decimals.
const std::string kLine75 = "DX de DL1ABC:    14025.0  K1ABC        CQ CQ" + Blanks(26) + "0440Z\r\n";
const std::string kLine80 = "DX de DL1ABC:   14025.00  K1ABC        CQ CQ" + Blanks(31) + "0440Z\r\n";

TEST_F(IntakeTest, ANodeSpotGoesToTheOtherLinkAndEveryUserInTheirOwnForm) {
  FromNode(1, Pc11());
  const std::string qz11 = t.node.spots.QZ11Line;
  ASSERT_TRUE(qz11.starts_with("QZ11^14025.0^K1ABC^14-Dec-2026^0440^CQ CQ^DL1ABC^4^QZ2NODE^QZ2NODE^")) << qz11;
  EXPECT_TRUE(Gets(Out({"0", "2", "PC11^14025.0^K1ABC^14-Dec-2026^0440Z^CQ CQ^DL1ABC^QZ2NODE^H4^~\r\n", "12"}) +
                   Out({"0", "3", kLine75, "13"}) + Out({"0", "4", kLine80, "14"}) + Out({"0", "5", qz11, "15"})));
  const std::string file = SpotFile();
  EXPECT_TRUE(file.starts_with("QZ11^14025.0^K1ABC^14-Dec-2026^0440Z^CQ CQ^DL1ABC^4^QZ2NODE^QZ2NODE^")) << file;
  EXPECT_EQ(t.node.bulletins.SpotStore[t.node.bulletins.SpotStore.head].record + "\r\n", file);
  EXPECT_EQ(link.CurrentStream, 1);
}

TEST_F(IntakeTest, AnOriginLinkedElsewhereGetsNothingBack) {
  // The spot arrives from QZ2NODE but names QZ3NODE, linked on stream 2, as its origin.
  FromNode(1, Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0440Z", "QZ3NODE"));
  const std::string got = Available();
  EXPECT_EQ(got.find("PC11^"), std::string::npos) << got;
  EXPECT_EQ(t.node.spots.OriginEchoCount, 1);
  EXPECT_NE(got.find(Out({"0", "3", kLine75, "13"})), std::string::npos);
}

TEST_F(IntakeTest, ALastHopSpotReachesUsersButNoLink) {
  FromNode(1, Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H1"));
  const std::string got = Available();
  EXPECT_EQ(got.find("PC11^"), std::string::npos) << got;
  EXPECT_NE(got.find(Out({"0", "3", kLine75, "13"})), std::string::npos);
  EXPECT_FALSE(SpotFile().empty());
}

TEST_F(IntakeTest, ARepeatOfTheSameSpotIsDropped) {
  FromNode(1, Pc11());
  Available();
  FromNode(2, Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0440Z", "QZ3NODE"));
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(link.CurrentStream, 2);
}

// ------------------------------------------------------------- the check matrix

struct Refusal {
  std::string name;
  std::string line;
  std::function<void(IntakeHarness&)> setUp = [](IntakeHarness&) {};
  std::string logFile = "";  // under data/, empty: no log expected
  std::string logHas = "";   // a text the log holds
  std::function<bool(IntakeHarness&)> holds = [](IntakeHarness&) { return true; };
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

std::string Pc61(std::string_view address, std::string_view comment = "CQ CQ", std::string_view dx = "K1ABC") {
  return "PC61^14025.0^" + std::string(dx) + "^14-Dec-2026^0440Z^" + std::string(comment) + "^DL1ABC^QZ2NODE^" +
         std::string(address) + "^H5^~";
}

void BadWords(IntakeHarness& h) {
  PutFile(h.t.node.home / "data/files/badwords.dat", "100\r\nPIRATE\r\nJAMMER 7\r\nDL9BAD\r\n");
  h.t.node.users.lists.LoadBadWords();
}

const Refusal kRefusals[] = {
    {.name = "FiveMinutesAhead", .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0445Z"),
     .holds = [](IntakeHarness& h) { return h.t.node.spots.FutureSpotCount == 1; }},
    {.name = "FiveMinutesBehind", .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0435Z"),
     .holds = [](IntakeHarness& h) { return h.t.node.spots.PastSpotCount == 1; }},
    {.name = "QuestionMarks", .line = Pc11("14025.0", "K1ABC", "?? CQ")},
    {.name = "Pc11OfElevenFields", .line = "PC11^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^x^H5^~"},
    {.name = "Pc61OfFourteenFields",
     .line = "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^192.0.2.1^a^b^c^H5^~"},
    {.name = "IpRequiredPc11", .line = Pc11(),
     .setUp = [](IntakeHarness& h) { h.t.node.settings.IpRequired = true; }},
    {.name = "LocalBadAddress", .line = Pc61("192.0.2.7"),
     .setUp = [](IntakeHarness& h) { h.t.node.settings.LocalBadIp.Append("192.0.2.7 seen jamming"); },
     .logFile = "badspotsIP/Bad-14-Dec-2026.txt",
     .logHas = " Local bad = 192.0.2.7 node QZ2NODE = " + Pc61("192.0.2.7")},
    {.name = "TorExit", .line = Pc61("192.0.2.1"),
     .setUp =
         [](IntakeHarness& h) {
           PutFile(h.t.node.home / "data/files/torlist.dat", "192.0.2.1\r\n198.51.100.200\r\n");
           h.t.node.users.lists.LoadIpNotOk();
         },
     .logFile = "badspotsTor/Bad-14-Dec-2026.txt", .logHas = " badtor = 192.0.2.1 node QZ2NODE = "},
    {.name = "OneCharacterDx", .line = Pc11("14025.0", "K")},
    {.name = "SkimmerSpotter", .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC-#")},
    {.name = "RelayedSkimmerTraffic", .line = Pc11("14025.0", "K1ABC", "CW 12 dB 22 WPM CQ"),
     .logFile = "BadBackBoneData/Bad-14-Dec-2026.txt",
     .logHas = " QZ2NODE > " + Pc11("14025.0", "K1ABC", "CW 12 dB 22 WPM CQ")},
    {.name = "BadNode", .line = Pc11(), .setUp = [](IntakeHarness& h) { h.t.node.settings.BadNodes.Append("QZ2*"); },
     .logFile = "badnodes/14-Dec-2026.log", .logHas = "QZ2NODE^Bad Node " + Pc11()},
    {.name = "NoHopsLeft", .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H0")},
    {.name = "ThousandsComma", .line = Pc11("14,025.0")},
    {.name = "TwoCharacterSpotter", .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL")},
    {.name = "TwoDigitYear",
     .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0440Z", "QZ2NODE", "14-Dec-26")},
    {.name = "OwnNodeAsOrigin", .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0440Z", "QZ1NODE")},
    {.name = "ShortOrigin", .line = Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0440Z", "Q2")},
    {.name = "OutsideTheBandPlan", .line = Pc11("3.0")},
    {.name = "RequestWord", .line = Pc11("14025.0", "K1ABC", "PSE QSL")},
    {.name = "BadWordInComment", .line = Pc11("14025.0", "K1ABC", "PIRATE STATION"), .setUp = BadWords,
     .logFile = "badspots/14-Dec-2026.log", .logHas = "QZ2NODE^Bad Word^ " + Pc11("14025.0", "K1ABC", "PIRATE STATION")},
    {.name = "BadWordAsSpotter", .line = Pc11("14025.0", "K1ABC", "CQ", "DL9BAD"), .setUp = BadWords,
     .logFile = "badinfo/14-Dec-2026.log", .logHas = "0440 ^QZ2NODE^PC11^DL9BAD"},
    {.name = "RefusedDx", .line = Pc11(), .setUp = [](IntakeHarness& h) { h.t.node.settings.DxNok.Append("K1ABC"); }},
    {.name = "BrokenPortableSuffix", .line = Pc11("14025.0", "DL1ABC/P1"), .logFile = "badspots/14-Dec-2026.log",
     .logHas = "QZ2NODE^DxNok - ^ " + Pc11("14025.0", "DL1ABC/P1")},
    {.name = "RefusedSpotter", .line = Pc11(),
     .setUp = [](IntakeHarness& h) { h.t.node.settings.SpotterNok.Append("DL1ABC"); },
     .logFile = "badspotters/14-Dec-2026.log", .logHas = "QZ2NODE^SpotterNok - spotter^ " + Pc11()},
    {.name = "DxWithoutCountry", .line = Pc11("14025.0", "1B1AB"),
     .holds = [](IntakeHarness& h) { return h.t.node.geo.lookup.Slots[4].Reason == "*No License*6  "; }},
};

struct IntakeRefusal : IntakeTest, ::testing::WithParamInterface<Refusal> {};

TEST_P(IntakeRefusal, IsDroppedWithItsTrace) {
  const Refusal& r = GetParam();
  r.setUp(*this);
  FromNode(1, r.line);
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(SpotFile(), "");
  EXPECT_EQ(link.CurrentStream, 1);
  EXPECT_EQ(t.node.spots.SpotFlags, 0);
  if (!r.logFile.empty()) {
    EXPECT_NE(Log(r.logFile).find(r.logHas), std::string::npos) << Log(r.logFile);
  }
  EXPECT_TRUE(r.holds(*this));
}

INSTANTIATE_TEST_SUITE_P(Checks, IntakeRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return i.param.name; });

TEST_F(IntakeTest, TheEdgesOfTheTimeWindowPass) {
  FromNode(1, Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0444Z"));
  FromNode(1, Pc11("14026.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0436Z"));
  const std::string got = Available();
  EXPECT_NE(got.find("14025.0  K1ABC"), std::string::npos) << got;
  EXPECT_NE(got.find("14026.0  K1ABC"), std::string::npos) << got;
}

// "IP Required" refuses the one sentence that has no address field at all, the PC11 of ten
// fields; every other shape goes on, whatever its address field holds.
TEST_F(IntakeTest, IpRequiredRefusesOnlyTheTenFieldPc11) {
  t.node.settings.IpRequired = true;
  const struct {
    const char* name;
    std::string line;
  } passing[] = {
      {"PC61 with an address", Pc61("192.0.2.50")},
      {"PC61 with an empty address", Pc61("", "CQ CQ", "K2ABC")},
      {"PC61 of ten fields", "PC61^14025.0^K3ABC^14-Dec-2026^0440Z^CQ CQ^DL1ABC^QZ2NODE^H5^~"},
      {"PC11 of twelve fields", "PC11^14025.0^K4ABC^14-Dec-2026^0440Z^CQ CQ^DL1ABC^QZ2NODE^x^y^H5^~"},
  };
  for (const auto& c : passing) {
    SCOPED_TRACE(c.name);
    FromNode(1, c.line);
    EXPECT_NE(link::test::TextPerStream(Available())[3].find("14025.0  K"), std::string::npos);
  }
}

// A spotter's locator moves its ITU zone to the zone of its part of the state (Montana's
// west is zone 6), except for a spotter with an entry of its own in the country file, which
// keeps that entry's zone.
TEST_F(IntakeTest, TheSpotterLocatorMovesTheZoneOnlyOfASpotterWithoutAnEntryOfItsOwn) {
  PutFile(t.node.home / "data/files/usdbsorted.txt", "20261210 BC\r\nK0ABC MT\r\nK0AZZ MT\r\n");
  t.node.geo.usdb.GetStatesAndCall();
  t.node.geo.AddGrid("K0ABC", "DN25");
  t.node.geo.AddGrid("K0AZZ", "DN25");
  FromNode(1, Pc11("14025.0", "G4XYZ", "CQ CQ", "K0ABC"));
  EXPECT_EQ(t.node.spots.QZ11Record[19], "DN25");
  EXPECT_EQ(t.node.spots.QZ11Record[12], "6");
  FromNode(1, Pc11("14026.0", "G4XYZ", "CQ CQ", "K0AZZ"));
  EXPECT_EQ(t.node.spots.QZ11Record[19], "DN25");
  EXPECT_EQ(t.node.spots.QZ11Record[12], "7");
}

// The zone a locator gives within a state shows in green: statistic text 15 for the DX,
// 14 for the spotter (whose own country-file entry keeps its zone, but shows it all the
// same); a spot without states leaves both empty.
TEST_F(IntakeTest, TheZonesByStateAndLocatorShowInStatisticTextsFourteenAndFifteen) {
  PutFile(t.node.home / "data/files/usdbsorted.txt", "20261210 BC\r\nK0ABC MT\r\nK0AZZ MT\r\n");
  t.node.geo.usdb.GetStatesAndCall();
  t.node.geo.AddGrid("K0ABC", "DN25");
  t.node.geo.AddGrid("K0AZZ", "DN25");
  ui::MainWindow& ui = t.node.ui;
  const struct {
    const char* dx;
    const char* spotter;
    const char* freq;
    std::string dxZone, spotterZone;  // texts 15 and 14, green when not empty
  } cases[] = {
      {"K0AZZ", "K0ABC", "14025.0", "6", "6"},
      {"K0ABC", "K0AZZ", "14026.0", "6", "7"},
      {"G4XYZ", "DL1ABC", "14027.0", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dx);
    for (std::size_t i : {14, 15}) ui.SpotDataColour[i] = ui::ColorWhite;
    FromNode(1, Pc11(c.freq, c.dx, "CQ CQ", c.spotter));
    EXPECT_EQ(ui.SpotDataText[15], c.dxZone);
    EXPECT_EQ(ui.SpotDataText[14], c.spotterZone);
    EXPECT_EQ(ui.SpotDataColour[15], c.dxZone.empty() ? ui::ColorWhite : ui::ColorGreen);
    EXPECT_EQ(ui.SpotDataColour[14], c.spotterZone.empty() ? ui::ColorWhite : ui::ColorGreen);
  }
}

TEST_F(IntakeTest, APc11FromASpotterSeenAtABadAddressIsRefused) {
  t.node.settings.LocalBadIp.Append("192.0.2.7");
  FromNode(1, Pc61("192.0.2.7"));
  FromNode(2, Pc11("14030.0", "K1ABC", "CQ", "DL1ABC", "H5", "0440Z", "QZ3NODE"));
  EXPECT_EQ(Available(), "");
  EXPECT_NE(Log("badspotsTor/BadCall-14-Dec-2026.txt").find(" badCall= DL1ABC QZ3NODE = PC11^14030.0"),
            std::string::npos);
}

TEST_F(IntakeTest, AnAddressGivenByARemoteNodeIsNeverLockedOut) {
  BadWords(*this);
  FromNode(1, Pc61("192.0.2.99", "PIRATE"));
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(t.node.users.lists.IpNotOk.size(), 1u);  // the header alone
  EXPECT_FALSE(std::filesystem::exists(t.node.home / "data/files/ipnotok.dat"));
}

// ------------------------------------------------------------- the DX command

// The spot of G4ABC on 14025.0 kHz for the 75-column and the 80-column user.
const std::string kOwn75 = "DX de G4ABC:     14025.0  K1ABC        cq cq" + Blanks(26) + "0440Z\r\n";
const std::string kOwn80 = "DX de G4ABC:    14025.00  K1ABC        cq cq" + Blanks(31) + "0440Z\r\n";

// The prompt of a user of this node, which the DX command sends before the spot.
std::string Prompt(std::string_view call, std::string_view stream) {
  return Out({"0", stream, std::string(call) + " de QZ1NODE 14-Dec-2026 0440Z   QZC >\r\n", "1" + std::string(stream)});
}

TEST_F(IntakeTest, ADxCommandReachesLinksAndUsers) {
  Dx(3, "DX 14025 K1ABC cq   cq");
  const std::string qz11 = t.node.spots.QZ11Line;
  EXPECT_TRUE(Gets(Prompt("G4ABC", "3") + Out({"0", "1", "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^cq cq^G4ABC^QZ1NODE^198.51.100.3^H99^~\r\n", "11"}) +
                   Out({"0", "2", "PC11^14025.0^K1ABC^14-Dec-2026^0440Z^cq cq^G4ABC^QZ1NODE^H99^~\r\n", "12"}) +
                   Out({"0", "3", kOwn75, "13"}) + Out({"0", "4", kOwn80, "14"}) + Out({"0", "5", qz11, "15"})));
  EXPECT_TRUE(qz11.starts_with("QZ11^14025.0^K1ABC^14-Dec-2026^0440^cq cq^G4ABC^99^QZ1NODE^QZ1NODE^")) << qz11;
  EXPECT_TRUE(SpotFile().starts_with("QZ11^14025.0^K1ABC^14-Dec-2026^0440Z^cq cq^G4ABC^99^QZ1NODE^QZ1NODE^"));
  EXPECT_EQ(link.CurrentStream, 3);
}

// A day's spot file the node cannot append to takes nothing else with it: a link's spot
// and a user's go out as they would with a plain file, a repeat is still dropped, and the
// file is named once in the error log, not once a spot.
struct IntakeUnwritableSpotFile : IntakeTest, ::testing::WithParamInterface<::qz::test::UnwritableFile> {};

TEST_P(IntakeUnwritableSpotFile, SpotsStillGoOut) {
  const fs::path file = t.node.spots.DxLogFile(Today());
  ::qz::test::PutUnwritable(file, GetParam());
  FromNode(1, Pc11());
  const std::string qz11 = t.node.spots.QZ11Line;
  EXPECT_TRUE(Gets(Out({"0", "2", "PC11^14025.0^K1ABC^14-Dec-2026^0440Z^CQ CQ^DL1ABC^QZ2NODE^H4^~\r\n", "12"}) +
                   Out({"0", "3", kLine75, "13"}) + Out({"0", "4", kLine80, "14"}) + Out({"0", "5", qz11, "15"})));
  FromNode(2, Pc11("14025.0", "K1ABC", "CQ CQ", "DL1ABC", "H5", "0440Z", "QZ3NODE"));
  EXPECT_EQ(Available(), "");

  Dx(4, "DX 7010 JA1XYZ up 2");
  const std::string got = Available();
  for (const std::string& sent :
       {Out({"0", "1", "PC61^7010.0^JA1XYZ^14-Dec-2026^0440Z^up 2^W1AW^QZ1NODE^198.51.100.4^H99^~\r\n", "11"}),
        Out({"0", "2", "PC11^7010.0^JA1XYZ^14-Dec-2026^0440Z^up 2^W1AW^QZ1NODE^H99^~\r\n", "12"}),
        Out({"0", "3", "DX de W1AW:       7010.0  JA1XYZ       up 2" + Blanks(27) + "0440Z\r\n", "13"})}) {
    EXPECT_NE(got.find(sent), std::string::npos) << sent << "\n" << got;
  }
  const std::string log = ErrorLog();
  EXPECT_EQ(::qz::test::TimesIn(log, file.string()), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Kinds, IntakeUnwritableSpotFile, ::testing::ValuesIn(::qz::test::kUnwritableFiles),
                         [](const ::testing::TestParamInfo<::qz::test::UnwritableFile>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(IntakeTest, ADxTestSpotReachesItsPosterAlone) {
  Dx(3, "dxtes 14025 K1ABC cq cq");
  EXPECT_TRUE(Gets(Prompt("G4ABC", "3") + Out({"0", "3", kOwn75, "13"})));
  EXPECT_EQ(SpotFile(), "");
  Dx(4, "DX 14026 K1ABC");
  const std::string got = Available();
  EXPECT_NE(got.find(Out({"0", "3", "DX de W1AW:      14026.0  K1ABC" + Blanks(39) + "0440Z\r\n", "13"})),
            std::string::npos)
      << got;
}

TEST_F(IntakeTest, ALocalSpotterOnTheRefusedListHearsOnlyHimself) {
  t.node.settings.SpotterNok.Append("G4ABC");
  Dx(3, "DX 14025 K1ABC cq cq");
  EXPECT_TRUE(Gets(Prompt("G4ABC", "3") + Out({"0", "3", kOwn75, "13"})));
  EXPECT_NE(Log("badspotters/14-Dec-2026.log").find("G4ABC^SpotterNok - local spotter^ PC61^"), std::string::npos);
  EXPECT_FALSE(t.node.spots.PosterOnly);
}

TEST_F(IntakeTest, ALocalUsersBadWordLocksOutHisOwnAddress) {
  BadWords(*this);
  Dx(3, "DX 14025 K1ABC jammer here");
  EXPECT_TRUE(Gets(Prompt("G4ABC", "3")));
  ASSERT_EQ(t.node.users.lists.IpNotOk.size(), 2u);
  EXPECT_TRUE(t.node.users.lists.IpNotOk[1].starts_with("198.51.100.3 "));
}

struct DxReply {
  std::string line;
  std::string reply;
};

TEST_F(IntakeTest, MalformedDxCommandsGetTheirErrors) {
  const DxReply cases[] = {
      {"DX 14025", "Error - DX 14025\r\n"},
      {"DX  K1ABC   W1AW", "Error - DX K1ABC W1AW\r\n"},
      {"DX 14,025 K1ABC", "Error - Commas not allowed\r\n"},
      {"DX K1ABC 14025,5", "Error - Commas not allowed\r\n"},
      {"DX 129.99 K1ABC", "Error - invalid frequency\r\n"},
      {"DX 1E4 K1ABC", "Error - DX 1E4 K1ABC\r\n"},
  };
  for (const DxReply& c : cases) {
    Dx(3, c.line);
    EXPECT_TRUE(Gets(Out({"0", "3", c.reply, "13"}) + Prompt("G4ABC", "3"))) << c.line;
  }
  // A refused DXTEST leaves no mark on the next spot.
  Dx(3, "DXTEST 14025");
  Available();
  Dx(4, "DX 14025 K1ABC");
  EXPECT_NE(Available().find(Out({"0", "5", t.node.spots.QZ11Line, "15"})), std::string::npos);
}

TEST_F(IntakeTest, DxFrequencyForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"DX K1ABC 14025.126", "14025.13"}, {"DX 7010.5 K1ABC", "7010.5"}, {"DX 130 K1ABC", "130.0"},
      {"DX 3525 3526", "3525.0"}};
  for (const auto& [line, freq] : cases) {
    Dx(3, line);
    EXPECT_EQ(t.node.nodes.RxSplit[1], freq) << line;
  }
}

}  // namespace
}  // namespace qz::spots::test

namespace qz::spots::test {
namespace {

TEST_F(IntakeTest, AUserWhoseBandMaskRejectsTheSpotGetsNothing) {
  // Learn the spot's band-mode segment, then let W1AW reject it.
  FromNode(1, Pc11());
  Available();
  const filters::BandPlan& plan = t.node.filters.bandPlan;
  ASSERT_TRUE(plan.SpotSegment1 != 0 || plan.SpotSegment2 != 0);
  Row(4).DxbmMask = {plan.SpotSegment1, plan.SpotSegment1 != 0 ? 0u : plan.SpotSegment2};
  FromNode(1, Pc11("14025.5", "K2ABC"));
  const std::string got = Available();
  EXPECT_EQ(got.find("\x03" "4\x03"), std::string::npos) << got;
  EXPECT_NE(got.find("\x03" "3\x03"), std::string::npos) << got;
}

}  // namespace
}  // namespace qz::spots::test

namespace qz::spots::test {
namespace {

// ------------------------------------------------------------- a spot's own state

// A spot that is to go back to its poster alone (a DXTEST, a local spotter on the refused
// list) and is then dropped must take that mark with it: the spots after it, of any user
// or node, are filed and sent as ever.
struct PosterOnlyDrop {
  std::string name;
  std::function<void(IntakeHarness&)> setUp = [](IntakeHarness&) {};
  std::string line;  // typed by G4ABC on stream 3
};

void PrintTo(const PosterOnlyDrop& d, std::ostream* os) { *os << d.name; }

void RefusedSpotter(IntakeHarness& h) { h.t.node.settings.SpotterNok.Append("G4ABC"); }

const PosterOnlyDrop kPosterOnlyDrops[] = {
    {.name = "DxTestOfAOneLetterCall", .line = "DXTEST 14025 K"},
    {.name = "DxTestOfAnInvalidCall", .line = "DXTEST 14025 K1ABC#"},
    {.name = "DxTestAskingForAQsl", .line = "DXTEST 14025 K1ABC pse qsl"},
    {.name = "DxTestOutsideTheBandPlan", .line = "DXTEST 2600 K1ABC"},
    {.name = "DxTestOfACallWithoutCountry", .line = "DXTEST 14025 1B1AB"},
    {.name = "DxTestRefusedByTheDxList",
     .setUp = [](IntakeHarness& h) { h.t.node.settings.DxNok.Append("K1ABC"); },
     .line = "DXTEST 14025 K1ABC"},
    {.name = "RefusedLocalSpotterWithABadWord",
     .setUp = [](IntakeHarness& h) { RefusedSpotter(h), BadWords(h); },
     .line = "DX 14025 K1ABC pirate"},
    {.name = "RefusedLocalSpotterOfACallWithoutCountry", .setUp = RefusedSpotter, .line = "DX 14025 1B1AB"},
    {.name = "RefusedLocalSpotterRepeatingANodesSpot",
     .setUp =
         [](IntakeHarness& h) {
           h.FromNode(1, Pc11("14025.0", "K1ABC", "CQ CQ", "G4ABC"));
           RefusedSpotter(h);
         },
     .line = "DX 14025 K1ABC CQ CQ"},
};

struct LostSpots : IntakeTest, ::testing::WithParamInterface<PosterOnlyDrop> {};

TEST_P(LostSpots, TheNextSpotsOfAUserAndANodeAreFiledAndSent) {
  const PosterOnlyDrop& d = GetParam();
  d.setUp(*this);
  Available();
  Dx(3, d.line);
  Available();
  EXPECT_FALSE(t.node.spots.PosterOnly);
  EXPECT_EQ(t.node.spots.SpotFlags, 0);
  EXPECT_EQ(link.CurrentStream, 3);
  const std::string filedBefore = SpotFile();

  Dx(4, "DX 14026 K2ABC good one");
  std::string got = Available();
  EXPECT_NE(got.find(Out({"0", "1", "PC61^14026.0^K2ABC^14-Dec-2026^0440Z^good one^W1AW^QZ1NODE^198.51.100.4^H99^~\r\n",
                          "11"})),
            std::string::npos)
      << got;
  EXPECT_NE(got.find(Out({"0", "3", "DX de W1AW:      14026.0  K2ABC        good one" + Blanks(23) + "0440Z\r\n",
                          "13"})),
            std::string::npos)
      << got;

  FromNode(2, Pc11("14027.0", "K3ABC", "CQ CQ", "DL1ABC", "H5", "0440Z", "QZ3NODE"));
  got = Available();
  EXPECT_NE(got.find(Out({"0", "4", "DX de DL1ABC:   14027.00  K3ABC        CQ CQ" + Blanks(31) + "0440Z\r\n", "14"})),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("^14027.0^K3ABC^"), std::string::npos) << got;  // the line for QZ2NODE

  const std::string filed = SpotFile().substr(filedBefore.size());
  EXPECT_NE(filed.find("QZ11^14026.0^K2ABC^"), std::string::npos) << filed;
  EXPECT_NE(filed.find("QZ11^14027.0^K3ABC^"), std::string::npos) << filed;
}

INSTANTIATE_TEST_SUITE_P(AfterADrop, LostSpots, ::testing::ValuesIn(kPosterOnlyDrops),
                         [](const ::testing::TestParamInfo<PosterOnlyDrop>& i) { return i.param.name; });

// ------------------------------------------------------------- the lookup's memory

// The lookup keeps the last DX call that failed in the spot slot, so that its repeats cost
// no search. What another spot in between was refused for, or another user looked up, is
// no verdict on a call that resolves: a DXTEST of a slash call that names its own country
// reaches its poster every time.
struct Between {
  std::string name;
  std::function<void(IntakeHarness&, const std::string& dx)> run;
};

const Between kBetween[] = {
    {"a one-letter call", [](IntakeHarness& h, const std::string&) { h.Dx(4, "DXTEST 14030 K"); }},
    {"an invalid call", [](IntakeHarness& h, const std::string&) { h.Dx(4, "DXTEST 14030 K1ABC#"); }},
    {"a call without country", [](IntakeHarness& h, const std::string&) { h.Dx(4, "DXTEST 14030 1B1AB"); }},
    {"a Q call", [](IntakeHarness& h, const std::string&) { h.Dx(4, "DXTEST 14030 Q1ABC"); }},
    {"the same call by a spotter without country",
     [](IntakeHarness& h, const std::string& dx) { h.FromNode(1, Pc11("14031.0", dx, "CQ", "1B1AB")); }},
    {"the same call from a bad address",
     [](IntakeHarness& h, const std::string& dx) {
       h.t.node.settings.LocalBadIp.Append("192.0.2.7");
       h.FromNode(1, Pc61("192.0.2.7", "CQ", dx));
     }},
    {"other users' lookups of it",
     [](IntakeHarness& h, const std::string& dx) {
       h.Dx(4, "SH/SUN " + dx);
       h.Dx(5, "SH/HEADING " + dx);
       h.Dx(4, "SH/DX " + dx);
     }},
};

TEST(IntakeMemory, ASlashCallIsShownToItsPosterWhateverCameBetween) {
  for (const std::string dx : {"3D2/R", "KH8/S", "E5/N"}) {
    for (const Between& b : kBetween) {
      SCOPED_TRACE(dx + " after " + b.name);
      IntakeHarness h;
      ASSERT_TRUE(h.haveCty);
      h.ConnectLink();
      const auto posted = [&](const std::string& freq) {
        h.Dx(3, "DXTEST " + freq + " " + dx);
        const std::string got = h.Available();
        return got.find("\x03" "3\x03" "DX de G4ABC:     " + freq + ".0  " + dx) != std::string::npos;
      };
      EXPECT_TRUE(posted("14025"));
      b.run(h, dx);
      h.Available();
      EXPECT_TRUE(posted("21025"));
      const std::string busted = h.Log("busted/Busted-14-Dec-2026.txt");
      EXPECT_EQ(busted.find(" " + dx + " "), std::string::npos) << busted;
    }
  }
}

// ------------------------------------------------------------- band-edge spots

TEST_F(IntakeTest, BandEdgeSpotsGoToUsersWhoAskForThem) {
  // A new user asks for them: both users get a node's spot on the band edge.
  FromNode(1, Pc11("14000.0", "K1ABC"));
  std::string got = Available();
  EXPECT_NE(got.find("\x03" "3\x03" "DX de DL1ABC:    14000.0  K1ABC"), std::string::npos) << got;
  EXPECT_NE(got.find("\x03" "4\x03" "DX de DL1ABC:   14000.00  K1ABC"), std::string::npos) << got;

  Dx(3, "SET/NOBOB");
  EXPECT_NE(Available().find("DX Bottom of Band spots/announcements disabled"), std::string::npos);
  EXPECT_EQ(Row(3).UserFlags & 0x4u, 0u);
  FromNode(1, Pc11("14000.0", "K2ABC"));
  got = Available();
  EXPECT_EQ(got.find("\x03" "3\x03" "DX de"), std::string::npos) << got;
  EXPECT_NE(got.find("\x03" "4\x03" "DX de DL1ABC:   14000.00  K2ABC"), std::string::npos) << got;
  // Off the edge, SET/NOBOB changes nothing.
  FromNode(1, Pc11("14030.0", "K2ABC"));
  EXPECT_NE(Available().find("\x03" "3\x03" "DX de DL1ABC:    14030.0  K2ABC"), std::string::npos);

  Dx(3, "SET/BOB");
  Available();
  // The user's own band-edge spot comes back to him as to the others.
  Dx(3, "DX 14000.0 K3ABC");
  got = Available();
  EXPECT_NE(got.find("\x03" "3\x03" "DX de G4ABC:     14000.0  K3ABC"), std::string::npos) << got;
  EXPECT_NE(got.find("\x03" "4\x03" "DX de G4ABC:    14000.00  K3ABC"), std::string::npos) << got;
}

TEST_F(IntakeTest, ACallThatIsAPrefixShowsItsOwnZones) {
  Row(3).UserFlags |= 0x200;  // DXCQ
  Row(4).UserFlags |= 0x400;  // DXITU
  struct Case {
    std::string dx, cq, itu;  // the DX station's zones as the two users see them
  };
  // BV9P (Pratas Island, 24 44) and KH7K (Kure Island, 31 61) after calls of other zones;
  // the spotter DL1ABC is in 14 28.
  const Case cases[] = {{"UA9AAA", " 17 ", " 30 "}, {"BV9P", " 24 ", " 44 "}, {"DL1AB", " 14 ", " 28 "},
                        {"KH7K", " 31 ", " 61 "},   {"3D2/R", " 32 ", " 56 "}};
  int minute = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    FromNode(1, Pc11("14025.0", c.dx, "CQ " + std::to_string(++minute)));
    const std::string got = Available();
    EXPECT_NE(got.find(c.cq + "0440Z  14\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find(c.itu + "0440Z  28\r\n"), std::string::npos) << got;
  }
}

TEST_F(IntakeTest, TheSpotterLocatorFollowsHisLatestLocation) {
  Row(4).UserFlags |= 0x2000;  // DXGRID
  Dx(3, "set/location 52 30 N 1 15 W");
  EXPECT_NE(Available().find("Location updated to 52 30 N 1 15 W"), std::string::npos);
  Dx(3, "DX 14025 K1ABC first");
  std::string got = Available();
  EXPECT_NE(got.find("\x03" "4\x03" "DX de G4ABC:"), std::string::npos) << got;
  EXPECT_NE(got.find("0440Z IO92\r\n"), std::string::npos) << got;

  Dx(3, "set/location 55 57 N 3 12 W");
  Available();
  Dx(3, "DX 14026 K2ABC second");
  got = Available();
  EXPECT_NE(got.find("0440Z IO85\r\n"), std::string::npos) << got;
}

}  // namespace
}  // namespace qz::spots::test
