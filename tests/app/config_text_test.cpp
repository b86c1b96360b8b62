// cluster.cfg as text: the key table, the reader's conversions and the writer's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/settings.h"
#include "cfg_test_support.h"

namespace qz::app::test {
namespace {

// Passed to the reader and writer explicitly, so the expected texts don't depend on the version
// the program is built with. A new value here also needs the "Last Version Reported" default line
// below, the page-due test and cluster_saved.cfg to agree with it.
constexpr std::string_view kVersion = "3.397";

// Starts from fresh Settings, so a key absent from the text keeps its default. The CfgReadResult
// is dropped and a CfgReadError passes through to fail the test; tests that need the result, the
// error or an earlier state call ReadCfgText themselves.
Settings Read(std::string_view text) {
  Settings s;
  ReadCfgText(text, s, kVersion);
  return s;
}

// Repeated keys stay in the result in written order, so callers can count list entries as well as
// check the order.
std::vector<std::string> KeysOf(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  for (const auto& line : lines) {
    // Cuts at the first '^', so "Logon 1^Use SH^DX" gives "Logon 1". A line without one, such as
    // the second line of a greeting, has no key and is skipped.
    if (auto at = line.find('^'); at != std::string::npos) keys.push_back(line.substr(0, at));
  }
  return keys;
}

// Every row names the member its form needs, and every key is written once, except the
// second "Maximum Left" that the file has always carried.
TEST(CfgKeyTable, EveryRowIsWellFormed) {
  std::set<std::string_view> seen;
  for (const KeyRow& row : CfgKeyTable()) {
    SCOPED_TRACE(std::string(row.key));
    // insert().second is false when the key is already in the set, so the expectation runs on
    // repeats alone.
    if (!seen.insert(row.key).second) {
      EXPECT_EQ(row.key, "Maximum Left");
    }
    // The form decides which pointer of the row must be filled, and forms that share a pointer
    // share a case. There is no default branch, so a compiler that warns about unhandled enum
    // values points here when a Form is added.
    switch (row.form) {
      case Form::Text:
      case Form::TextTrimmed:
      case Form::Gathered: EXPECT_NE(row.text, nullptr); break;
      case Form::Number:
      case Form::StrictNumber:
      case Form::WriteOnly: EXPECT_NE(row.number, nullptr); break;
      case Form::Decimal: EXPECT_NE(row.decimal, nullptr); break;
      case Form::Boolean:
      case Form::SwitchNumber:
      case Form::SwitchBoolean: EXPECT_NE(row.flag, nullptr); break;
      case Form::List:
      case Form::ListWriteOnly: EXPECT_NE(row.list, nullptr); break;
      case Form::Special: EXPECT_NE(row.special, Special::None); break;
    }
  }
  // Runs after the loop because seen must hold the whole table by then. A reader-only key is one
  // the writer has no row for, as with the old "Logon 3", so it must not turn up in the table as
  // well.
  for (const KeyRow& row : CfgReaderOnlyKeys()) EXPECT_FALSE(seen.count(row.key)) << row.key;
}

// What a node without any cluster.cfg writes: each default of the settings table.
TEST(CfgDefaults, FreshSettingsWriteTheirDefaults) {
  // Not const: BuildCfgLines may change the settings it writes, as the CfgWriter tests show.
  Settings s;
  const auto lines = BuildCfgLines(s, kVersion);
  // A set of whole lines makes the lookup independent of the order, while a right key with a wrong
  // value still fails.
  const std::set<std::string> written(lines.begin(), lines.end());
  const std::vector<std::string> expected{
      "Cluster Call^Node Call",       "Winsock IP^127.0.0.1",         "Winsock Port^9003",
      "Top^500",                      "Left^200",                     "Raw Height^2000",
      "Maximum DX Spots^200000",      "Maximum Announcements^20000",  "Maximum Display Dx^100",
      "Maximum Display Ann^100",      "Maximum Display Wwv^100",      "Default Display Dx^30",
      "Default Display Ann^30",       "Default Display Wwv^30",       "Font^8",
      "Conflict Height^4890",         "Conflict Width^11355",         "Outgoing Connections Width^8340",
      "Outgoing Connections Height^5000", "Connection Retry^0",       "Local Nodes Width^6510",
      "Local Nodes Height^3675",      "Nodes Width^3240",             "Nodes Height^4275",
      "AnnNok Width^3240",            "BadNode Width^0",              "Get WWV^True",
      "PC9x Display Width^",          "PC9x Data^0,0,0,0,0,0,0,0,0,0,0,0", "LocalBadIp Width^6000",
      "LocalBadIp Height^5000",       "SkimmerDoNotVerify Height^4275", "Bulletin Width^3245",
      "Bulletin Height^3675",         "Bulletin Addresses^ALL",       "XPstyle^True",
      "Raw Window Monitor^0",         "Logon 1^",                     "Log Out^73",
      "Auto Start^-1",                "IP Required^0",                "Skimmer Dupes Not Allowed^True",
      "Skimmer CW Spots Verified^False", "Mail Purge^3",              "Mail Rx Top^200",
      "Mail Rx Left^1200",            "Mail Tx Height^8400",          "Auto Update^0",
      "Last Version Reported^3.397",  "FT8 Port^7401",                "Modes^0",
      "MaxMem^1200",                  "NewMaxSpotsPerMin^100",        "NewMaxSpotsPerMinPerDx^10",
      "NewMaxSpotsPerMinPerSpotter^10", "HighestSpotsPerMin^0",       "QRV Answer^7366",
      "Console Port^8073",            "Update Server^updates.qzcluster.example",
      "Country Feed URL^https://cty.qzcluster.example/feed/", "Update Signing Key^"};
  // Checks that the listed lines are among those written; further lines are allowed, so a new key
  // doesn't break this test until its default is added to the list.
  for (const auto& line : expected) EXPECT_TRUE(written.count(line)) << line;
  // No list entry, connection, node or port text is written for an empty setting.
  for (std::string_view key :
       {"Outgoing Cluster", "Node Call", "Local Node", "AnnNok", "Logon Port 1", "Special Node Calls"}) {
    // The appended '^' limits the match to the exact key. "AnnNok^" must not appear, while "AnnNok
    // Width^3240" is expected above and doesn't match it.
    for (const auto& line : lines) EXPECT_FALSE(line.starts_with(std::string(key) + "^")) << line;
  }
  // Read from the settings themselves: the two Sysop sizes have no line in the expected list that
  // would show their defaults.
  EXPECT_EQ(s.ClusterMemoryMax, 1200);
  EXPECT_EQ(s.SysopHeight, 6000);
  EXPECT_EQ(s.SysopWidth, 4300);
}

// The fixture holds every kind of line: CRLF file with quotes, an empty line, continuation
// lines, a blank-only line inside a text, repeated list keys, two outgoing connections and
// two node-table entries, a key read in another letter case, a key written twice, floors,
// keys only the writer knows and an unknown key.
TEST(CfgRoundTrip, FixtureLoadsSavesAndReloadsInWriterOrder) {
  Settings loaded;
  const CfgReadResult result = ReadCfgText(Fixture("cluster.cfg"), loaded, kVersion);
  // The flag is set when the file names a version other than kVersion and stays clear when it
  // names none, so this also shows that the fixture holds an older or different "Last Version
  // Reported".
  EXPECT_TRUE(result.NodeDirectoryPageDue);

  // The writer may change loaded while it builds the text, for example by setting a MonitorMode of
  // 7 to 0. The comparison with reloaded further down therefore has to come after this call.
  const std::string saved = CfgFileText(loaded, kVersion);
  EXPECT_EQ(saved, Fixture("cluster_saved.cfg"));

  Settings reloaded;
  ReadCfgText(saved, reloaded, kVersion);
  // Only the running version differs: the writer stores it.
  loaded.LastVersionReported = std::string(kVersion);
  // Compares the whole of Settings, so a field that is loaded but not written, or written in a
  // form the reader takes differently, shows up here even if no test names it.
  EXPECT_TRUE(reloaded == loaded);
  EXPECT_EQ(CfgFileText(reloaded, kVersion), saved);
}

TEST(CfgRoundTrip, FixtureValues) {
  const Settings s = Read(Fixture("cluster.cfg"));
  EXPECT_EQ(s.ClusterCall, "QZ1ABC");
  EXPECT_EQ(s.WinsockTop, 120);
  EXPECT_FLOAT_EQ(s.MainTop, 1500.5f);
  // A negative Left is kept, whereas a negative Top becomes 0, as the Conversions cases show.
  EXPECT_FLOAT_EQ(s.MainLeft, -300.0f);
  EXPECT_EQ(s.RawHeight, 2500);
  EXPECT_EQ(s.MaximumLeft, 20);
  EXPECT_EQ(s.ConnectionRetry, 90);
  // ASSERT rather than EXPECT, because the lines below index entries 1 and 2. Connections count
  // from 1; entry 0 takes just those fields that come before any "Outgoing Cluster" line.
  ASSERT_EQ(s.OutgoingCount, 2);
  EXPECT_EQ(s.OutgoingConnection[1].Call, "GB7AAA");
  EXPECT_EQ(s.OutgoingConnection[1].RemoteNodeIs, "QZC");
  EXPECT_EQ(s.OutgoingConnection[1].Address, "gb7aaa.example.net");
  EXPECT_EQ(s.OutgoingConnection[1].Port, "7300");
  EXPECT_TRUE(s.OutgoingConnection[1].Active);
  EXPECT_EQ(s.OutgoingConnection[2].Call, "GB7BBB-2");
  EXPECT_FALSE(s.OutgoingConnection[2].Active);
  // Lists count from 1: items[0] is an empty placeholder that count leaves out, so two entries
  // mean three items and a count of 2.
  EXPECT_EQ(s.LocalNodes.items, (std::vector<std::string>{"", "GB7CCC", "GB7DDD"}));
  EXPECT_EQ(s.LocalNodes.count, 2);
  // NodeCall and NodeType are parallel vectors joined by index: entry 1 is GB7AAA with type QZC,
  // entry 2 SK1MMR with type SKM.
  EXPECT_EQ(s.NodeTable.NodeCall, (std::vector<std::string>{"", "GB7AAA", "SK1MMR"}));
  EXPECT_EQ(s.NodeTable.NodeType, (std::vector<std::string>{"", "QZC", "SKM"}));
  EXPECT_EQ(s.PC9xDisplayWidth, (std::vector<std::string>{"", "1200", "900", "900"}));
  // PC9xData counts from 0, unlike the lists, so this is the third number on its line.
  EXPECT_EQ(s.PC9xData[2], 3);
  EXPECT_EQ(s.SpotterNok.items[1], "AB1CD");
  EXPECT_EQ(s.SkimmerDoNotVerify.count, 0);
  EXPECT_EQ(s.SkimmerDoNotVerifyTop, 0);
  EXPECT_EQ(s.DxNokWidth, 3240);
  EXPECT_EQ(s.BullAddress.items, (std::vector<std::string>{"", "ALL", "LOCAL"}));
  EXPECT_EQ(s.MonitorMode, 3);
  EXPECT_EQ(s.Logon1, "Welcome\r\nto\r\nour node, friend");
  // The middle line is a single blank. It has to survive as it is, so the reader can't trim
  // continuation lines of a greeting or drop those that look empty.
  EXPECT_EQ(s.Logon2, "First\r\n \r\nLast");
  // Ports 1 to 8 use the index of the same number in an array of nine; a line for port 0 or 9 is
  // ignored.
  EXPECT_EQ(s.PortLogonText[3], "Port three\r\nsecond line");
  EXPECT_EQ(s.PortLogonText[8], "Port eight");
  EXPECT_FALSE(s.AutoStart);
  EXPECT_TRUE(s.IpRequired);
  EXPECT_TRUE(s.SkimmerVhfUhfSpotsVerified);
  EXPECT_EQ(s.MailPurge, "6");
  // 512 is 1 << 9, and a set bit 9 means off, so AutoUpdateEnabled is false on the next line. With
  // a mask of 3 that bit is clear and updating is on.
  EXPECT_EQ(s.AutoUpdateMask, 512);
  EXPECT_FALSE(s.AutoUpdateEnabled);
  // 2053 is 2048 + 4 + 1, so bits 0, 2 and 11 are ticked. The next bit, 4096, is not stored, as a
  // Conversions case shows.
  EXPECT_EQ(s.Modes, 2053);
  EXPECT_EQ(s.ClusterMemoryMax, 1500);
  EXPECT_EQ(s.NewMaxSpotsPerMinPerDx, 10);
  EXPECT_EQ(s.QrvAnswer, "1234");
  EXPECT_EQ(s.ConsolePort, 8090);
  // The stored URL already has a query, so the call sign is joined with '&'. An address without
  // one gets "?node=" instead, which the page-due test covers.
  EXPECT_EQ(s.NodeDirectoryAddress(), "https://directory.example.org/nodes?list=1&node=QZ1ABC");
}

// Files of older versions: "," as separator, "Logon 3" and "Skimmer Spots Verified".
TEST(CfgRoundTrip, OldFileWithCommaSeparator) {
  Settings s = Read(Fixture("cluster_old.cfg"));
  EXPECT_EQ(s.ClusterCall, "QZ9OLD");
  EXPECT_EQ(s.Logon3, "Old welcome\r\nsecond");
  // The old key fills two members: Logon3 keeps the text and port 1 gets a copy, which is the one
  // the writer saves.
  EXPECT_EQ(s.PortLogonText[1], "Old welcome\r\nsecond");
  EXPECT_TRUE(s.SkimmerCwSpotsVerified);
  // The line gives three numbers, so the fourth place still has its default of 0.
  EXPECT_EQ((std::vector<int>(s.PC9xData.begin(), s.PC9xData.begin() + 4)), (std::vector<int>{4, 5, 6, 0}));
  EXPECT_EQ(s.MailPurge, "12");
  EXPECT_EQ(s.LocalNodes.items, (std::vector<std::string>{"", "OLD1"}));

  // The writer always writes "^" and keeps the old greeting as the text of port 1.
  const auto lines = BuildCfgLines(s, kVersion);
  // BuildCfgLines returns a text of several lines as separate elements, so the key's element ends
  // after "Old welcome" and "second" is not part of it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Logon Port 1^Old welcome"), lines.end());
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("Logon 3")) << line;
}

// Every help page's address is a key of its own, empty until the sysop sets it, and read and
// written back as he typed it.
TEST(CfgHelpPages, EachAddressIsAKeyNoneSetByDefault) {
  constexpr std::array kKeys{"Reflector URL",         "User Manual URL",      "Help Site URL",
                             "State Filter Help URL", "Country Filter Help URL", "Band Filter Help URL",
                             "Filter Kinds Help URL", "Band Time Help URL",   "Connections Help URL",
                             "Nodes Help URL",        "Local Nodes Help URL", "Max Spots Help URL",
                             "Winsock Help URL"};
  Settings unset;
  const auto fresh = BuildCfgLines(unset, kVersion);
  for (std::string_view key : kKeys) {
    SCOPED_TRACE(std::string(key));
    // The key's length goes into the value: "Reflector URL" has 13 characters, so its line ends in
    // "/13".
    const std::string line = std::string(key) + "^https://help.example/" + std::to_string(key.size());
    // An unset address is still written as its key and a bare '^', unlike an empty list or
    // connection, which leaves no line.
    EXPECT_NE(std::find(fresh.begin(), fresh.end(), std::string(key) + "^"), fresh.end());
    Settings set = Read(CrLf({line}));
    const auto lines = BuildCfgLines(set, kVersion);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
  }
}

// What a help page's address opens: a web address with its scheme in small letters, "http://"
// for one written without it (a host with a dot, "localhost" or a port), a blank inside it
// escaped and those around it dropped; nothing for the unset text, an empty one, another
// scheme or a word.
TEST(CfgHelpPages, TheAddressOpened) {
  const struct {
    std::string_view address, opens;
  } cases[] = {
      {"https://help.example/a", "https://help.example/a"},
      {"HTTP://help.example/a", "http://help.example/a"},
      {"Https://help.example", "https://help.example"},
      {"help.example/commands.htm", "http://help.example/commands.htm"},
      {"help.example:8080/a", "http://help.example:8080/a"},
      {kCommandsUrlUnset, ""},
      {"", ""},
      {"https://", ""},
      {"ftp://help.example/a", ""},
      {"localhost/a", "http://localhost/a"},
      {"localhost:8080/help/", "http://localhost:8080/help/"},
      {"LocalHost:8080", "http://LocalHost:8080"},
      {"helpbox:8080/a", "http://helpbox:8080/a"},
      {"help.example/a b", "http://help.example/a%20b"},
      {"https://help.example/my commands.htm", "https://help.example/my%20commands.htm"},
      {"  help.example/a  ", "http://help.example/a"},
      {"help.example?page=a", "http://help.example?page=a"},
      {"helpbox/a", ""},
      {"helpbox:port/a", ""},
      {"my help.example/a", ""},
      {"commands", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HelpPageAddress(c.address), c.opens) << c.address;
    // HelpPageSet has to agree with HelpPageAddress: it is true exactly when there is something to
    // open.
    EXPECT_EQ(HelpPageSet(c.address), !c.opens.empty()) << c.address;
  }
  // Only the unset text and an empty one are no address at all; the others were written.
  for (const std::string_view unset : {kCommandsUrlUnset, std::string_view(""), std::string_view("  ")}) {
    EXPECT_TRUE(HelpPageUnset(unset)) << unset;
  }
  // HelpPageUnset is not the opposite of HelpPageSet. "commands" opens nothing, so it is not set,
  // yet somebody typed it, so it is not unset either.
  for (const std::string_view written : {"commands", "ftp://help.example/a", "https://"}) {
    EXPECT_FALSE(HelpPageUnset(written)) << written;
  }
}

// The writer's order is the table's, whatever order the file had.
TEST(CfgRoundTrip, WriterOrderIsTheTableOrder) {
  Settings s = Read(CrLf({"Console Port^1", "Local Node^B", "Cluster Call^X", "Local Node^A"}));
  const auto keys = KeysOf(BuildCfgLines(s, kVersion));
  std::vector<std::string> table;
  for (const auto& row : CfgKeyTable()) table.emplace_back(row.key);
  // Walk the written keys through the table: each one is found at or after the last.
  size_t at = 0;
  // The search begins at the last match itself, not after it, so the two "Local Node" lines both
  // match one row. Starting there rather than at the top also lets a repeated key be found at its
  // later row.
  for (const auto& key : keys) {
    // The table has a single row "Logon Port ", with its trailing blank, for the port texts.
    // Written keys such as "Logon Port 1" carry the digit and must be mapped back to that row.
    auto it = std::find(table.begin() + at, table.end(), key.starts_with("Logon Port ") ? "Logon Port " : key);
    ASSERT_NE(it, table.end()) << key << " out of order";
    at = static_cast<size_t>(it - table.begin());
  }
  EXPECT_EQ(keys.front(), "Cluster Call");
  EXPECT_EQ(keys.back(), "Console Port");
}

struct ReadCase {
  std::string_view text;
  std::function<bool(const Settings&)> holds;
  std::string_view what;
};

TEST(CfgReader, Conversions) {
  // Read these against the defaults. MaxMem 799 leaves the default 1200, so it was ignored, while
  // "abc" turns the default Font 8 into 0, so it was stored. Halves go to the even neighbour: 2.5
  // gives 2 and 3.5 gives 4.
  const std::vector<ReadCase> cases{
      {"MaxMem^800", [](const Settings& s) { return s.ClusterMemoryMax == 800; }, "MaxMem 800 taken"},
      {"MaxMem^799", [](const Settings& s) { return s.ClusterMemoryMax == 1200; }, "MaxMem 799 ignored"},
      {"NewMaxSpotsPerMin^20", [](const Settings& s) { return s.NewMaxSpotsPerMin == 100; }, "raised to 100"},
      {"NewMaxSpotsPerMinPerSpotter^3", [](const Settings& s) { return s.NewMaxSpotsPerMinPerSpotter == 10; }, "to 10"},
      {"Top^-300", [](const Settings& s) { return s.MainTop == 0; }, "Top below 0"},
      {"Left^-300", [](const Settings& s) { return s.MainLeft == -300; }, "Left unchanged"},
      {"Width^1234,5", [](const Settings& s) { return s.MainWidth == 1234; }, "decimal stops at a comma"},
      {"Font^2.5", [](const Settings& s) { return s.Font == 2; }, "half to even"},
      {"Font^3.5", [](const Settings& s) { return s.Font == 4; }, "half to even up"},
      {"Font^ 1 2x", [](const Settings& s) { return s.Font == 12; }, "leading number skips blanks"},
      {"Font^abc", [](const Settings& s) { return s.Font == 0; }, "no number gives 0"},
      {"Auto Start^True", [](const Settings& s) { return !s.AutoStart; }, "Auto Start True is off"},
      {"Auto Start^5", [](const Settings& s) { return s.AutoStart; }, "any number but 0 on"},
      {"IP Required^True", [](const Settings& s) { return s.IpRequired; }, "IP Required takes True"},
      {"Get WWV^fAlSe", [](const Settings& s) { return !s.GetWwv; }, "Boolean any case"},
      {"Get WWV^0", [](const Settings& s) { return !s.GetWwv; }, "Boolean number 0"},
      {"Modes^6", [](const Settings& s) { return s.Modes == 6; }, "Modes ticks CW and FT8"},
      {"Modes^4096", [](const Settings& s) { return s.Modes == 0; }, "unstored box ignored"},
      {"raw HEIGHT^2500", [](const Settings& s) { return s.RawHeight == 2500; }, "Raw Height any case"},
      {"maxmem^900", [](const Settings& s) { return s.ClusterMemoryMax == 1200; }, "other keys exact"},
      {"Cluster Call ^X", [](const Settings& s) { return s.ClusterCall == "Node Call"; }, "keys not trimmed"},
      {"Logon Port 0^x", [](const Settings& s) { return s.PortLogonText == std::array<std::string, 9>{}; }, "port 0"},
      {"Logon Port 9^x", [](const Settings& s) { return s.PortLogonText == std::array<std::string, 9>{}; }, "port 9"},
      {"Logon Port 21^x", [](const Settings& s) { return s.PortLogonText[1] == "x"; }, "last character picks"},
      {"Bulletin Addresses^ALL", [](const Settings& s) { return s.BullAddress.count == 1; }, "ALL adds nothing"},
      {"Auto Update^3", [](const Settings& s) { return s.AutoUpdateEnabled; }, "bit 9 clear"},
      {"Connection Retry^90", [](const Settings& s) { return s.ConnectionRetry == 90; }, "not clamped"},
      {"Mail Purge^\"7\"", [](const Settings& s) { return s.MailPurge == "7"; }, "quotes removed"},
      {"Cluster Call^A,B", [](const Settings& s) { return s.ClusterCall == "A,B"; }, "comma kept in ^ file"},
      {"Winsock IP^1.2.3.4\r\n  10.0.0.9  ", [](const Settings& s) { return s.WinsockIp == "10.0.0.9"; },
       "bare line after Winsock IP, trimmed"},
      {"Log Out^a\r\nb", [](const Settings& s) { return s.LogOut == "b"; }, "last line wins"},
      {"Node Call^A\r\nNode Call^B\r\nNode Type^QZC",
       [](const Settings& s) { return s.NodeTable.NodeType == std::vector<std::string>{"", "", "QZC"}; },
       "two Node Call lines then a type"},
      {"IP Port^7300\r\nOutgoing Cluster^X",
       [](const Settings& s) { return s.OutgoingConnection[0].Port == "7300" && s.OutgoingCount == 1; },
       "fields before any connection fill entry 0"},
      {"Local Node^A\r\nB", [](const Settings& s) { return s.LocalNodes.count == 2 && s.LocalNodes.items[2] == "B"; },
       "bare line after a list key is one more entry"},
      {"Skimmer Spots Verified^True", [](const Settings& s) { return s.SkimmerCwSpotsVerified; }, "older key"},
      {"Last Version Reported^x\r\nCluster Call^Y", [](const Settings& s) { return s.ClusterCall == "Y"; }, "version"},
      {"Special Node Calls^QZ1SP  QZ2SP a b c d e f",
       [](const Settings& s) {
         // The text has eight words for seven places, so "f" is dropped. The double blank after
         // QZ1SP makes no empty entry.
         return s.SpecialNodeCalls == std::array<std::string, 7>{"QZ1SP", "QZ2SP", "a", "b", "c", "d", "e"};
       },
       "special node calls split at blanks, seven at most"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    Settings s;
    ReadCfgText(c.text, s, kVersion);
    EXPECT_TRUE(c.holds(s));
  }
}

TEST(CfgReader, NodeDirectoryPageOnlyWhenTheVersionDiffers) {
  // One Settings serves all the calls, and reading doesn't reset it: the call sign X from the
  // third text is what the address at the end contains.
  Settings s;
  EXPECT_TRUE(ReadCfgText("Last Version Reported^3.396", s, kVersion).NodeDirectoryPageDue);
  EXPECT_FALSE(ReadCfgText("Last Version Reported^3.397", s, kVersion).NodeDirectoryPageDue);
  EXPECT_FALSE(ReadCfgText("Cluster Call^X", s, kVersion).NodeDirectoryPageDue);
  s.NodeDirectoryUrl = "https://d.example/n";
  EXPECT_EQ(s.NodeDirectoryAddress(), "https://d.example/n?node=X");
}

struct FailCase {
  std::string_view line, description, value;
};

// These values end the start-up sequence; what was read before the line stays.
TEST(CfgReader, FailedConversionsRaiseWithTheValue) {
  // Strictness depends on the key: "Font^abc" quietly gives 0, but "Winsock Top^12x" raises. PC9x
  // Data has 12 places, so a thirteenth number is out of range, and 99999999999 is beyond a 32-bit
  // integer.
  const std::vector<FailCase> cases{
      {"IP Required^", "Type mismatch", ""},
      {"IP Required^maybe", "Type mismatch", "maybe"},
      {"Get WWV^", "Type mismatch", ""},
      {"Cluster Active^yes", "Type mismatch", "yes"},
      {"Winsock Top^12x", "Type mismatch", "12x"},
      {"LocalBadIp Width^", "Type mismatch", ""},
      {"PC9x Data^1,2,3,4,5,6,7,8,9,10,11,12,13", "Subscript out of range", "1,2,3,4,5,6,7,8,9,10,11,12,13"},
      {"Raw Window Monitor^17", "Invalid property value", "17"},
      {"Raw Window Monitor^-1", "Invalid property value", "-1"},
      {"Font^99999999999", "Overflow", "99999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    Settings s;
    // The tested line sits between two good ones, so the checks after the catch can tell what was
    // applied before the error from what was never reached.
    const std::string text = "Cluster Call^QZ1ABC\r\n" + std::string(c.line) + "\r\nFont^5\r\n";
    try {
      ReadCfgText(text, s, kVersion);
      ADD_FAILURE() << "no error";
    } catch (const CfgReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.description);
      EXPECT_EQ(e.value(), c.value);
    }
    EXPECT_EQ(s.ClusterCall, "QZ1ABC");
    // 8 is the default, so the "Font^5" after the failing line was not read. In the overflow case
    // it also shows that the failed value left the old one in place.
    EXPECT_EQ(s.Font, 8);
  }
}

TEST(CfgReader, PartialPc9xDataLeavesTheRest) {
  Settings s;
  // Filled with 7 rather than left at the default 0, so places the reader leaves alone differ from
  // places it would clear.
  s.PC9xData.fill(7);
  ReadCfgText("PC9x Data^1,2,3", s, kVersion);
  EXPECT_EQ(s.PC9xData, (std::array<int, 12>{1, 2, 3, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
}

// Mended: a line with more than two fields used to end the reading, so every later setting
// stayed at its default and the next save wrote the defaults over the stored values.
TEST(CfgReader, LineWithMoreThanTwoFieldsKeepsTheLinesAfterIt) {
  const std::string text = CrLf({"Logon 1^Use SH^DX to see spots", "Cluster Call^QZ1ABC", "MaxMem^2000"});
  Settings s = Read(text);
  EXPECT_EQ(s.Logon1, "Use SH^DX to see spots");
  EXPECT_EQ(s.ClusterCall, "QZ1ABC");
  EXPECT_EQ(s.ClusterMemoryMax, 2000);

  // The writer puts the second '^' out as it stands, so the saved line has three fields again and
  // must be split at the first '^' alone.
  Settings reloaded = Read(CfgFileText(s, kVersion));
  EXPECT_EQ(reloaded.ClusterCall, "QZ1ABC");
  EXPECT_EQ(reloaded.ClusterMemoryMax, 2000);
  EXPECT_EQ(reloaded.Logon1, "Use SH^DX to see spots");
}

// The same fault reached whole files whose lines end in LF alone: they read as one line.
TEST(CfgReader, FileWithBareLineFeedsIsReadLineByLine) {
  Settings s = Read("Cluster Call^QZ1ABC\nMaxMem^2000\nLocal Node^A\nLocal Node^B\n");
  EXPECT_EQ(s.ClusterCall, "QZ1ABC");
  EXPECT_EQ(s.ClusterMemoryMax, 2000);
  // The text ends in a line feed, and a bare line after a list key counts as one more entry, so a
  // count of 2 also shows that the end of the file adds no empty one.
  EXPECT_EQ(s.LocalNodes.count, 2);
}

TEST(CfgReader, CommaValuesInAnOldFile) {
  // No '^' occurs in this text, so the comma is the separator, and just the first one on a line:
  // the greeting keeps its own. In a file with '^', a comma is plain text.
  Settings s = Read(CrLf({"Logon 1,Hello, and welcome", "Font,6"}));
  EXPECT_EQ(s.Logon1, "Hello, and welcome");
  EXPECT_EQ(s.Font, 6);
}

TEST(CfgWriter, ChangesTwoSettingsAsItWrites) {
  Settings s;
  s.SpotterNok.Append("AB1CD-7");
  s.SkimmerDoNotVerify.Append("SK1MM-2");
  s.MonitorMode = 7;
  const auto lines = BuildCfgLines(s, kVersion);
  auto has = [&](std::string_view l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("SpotterNok^AB1CD"));
  // The suffix is cut in the stored list too, so the running settings change with the save. For
  // SkimmerDoNotVerify below, the cut is made in the written line alone and the list keeps
  // "SK1MM-2".
  EXPECT_EQ(s.SpotterNok.items[1], "AB1CD");
  EXPECT_TRUE(has("SkimmerDoNotVerify^SK1MM"));
  EXPECT_EQ(s.SkimmerDoNotVerify.items[1], "SK1MM-2");
  EXPECT_TRUE(has("Raw Window Monitor^0"));
  EXPECT_EQ(s.MonitorMode, 0);
}

// Spare capacity that the list helpers keep above the count is never written.
TEST(CfgWriter, WritesListsUpToTheirCount) {
  Settings s;
  // Set directly instead of through Append, to get five items with a count of 2. Entries 1 and 2
  // are written; the placeholder at 0 and the two spare places are not.
  s.AnnNok.items = {"", "A", "B", "", ""};
  s.AnnNok.count = 2;
  const auto keys = KeysOf(BuildCfgLines(s, kVersion));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "AnnNok"), 2);
}

TEST(CfgWriter, SpecialNodeCallsAreWrittenOnOneLine) {
  Settings s;
  s.SpecialNodeCalls[0] = "QZ1SP";
  // The gap at places 1 and 2 leaves no extra blank in the line. As the reader fills places from
  // the front, QZ2SP would come back at place 1, not 3.
  s.SpecialNodeCalls[3] = "QZ2SP";
  const auto lines = BuildCfgLines(s, kVersion);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Special Node Calls^QZ1SP QZ2SP"), lines.end());
}

TEST(CfgWriter, SavingTwiceGivesTheSameText) {
  Settings s = Read(Fixture("cluster.cfg"));
  // The first call may already have changed the settings, so the second starts from altered
  // values; equal texts show that those changes don't add up from save to save.
  const std::string first = CfgFileText(s, kVersion);
  EXPECT_EQ(CfgFileText(s, kVersion), first);
}

}  // namespace
}  // namespace qz::app::test
