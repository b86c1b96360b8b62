// The access lists: their files and loaders, the checks the item handlers ask, the
// address lock-outs and the reject logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

#include "core/files.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::users {
namespace {

namespace fs = std::filesystem;

// Each test gets its own node whose current stream, row 1, carries the callsign QZ2NODE; the
// reject logs below put that name on their lines. The test clock stands at 14-Dec-2026 04:40Z,
// which is where the dated file names and the 0440 stamp come from.
struct AccessListsTest : ::testing::Test {
  AccessListsTest() {
    t.node.link.LoadStreams(1, 2, 0);
    t.node.link.Row(1).Callsign = "QZ2NODE";
    t.node.link.CurrentStream = 1;
  }
  // Binary mode keeps the line ends exactly as a test gives them, so CRLF and LF files can be told
  // apart. An earlier file of the same name is replaced whole.
  void Put(const std::string& relative, std::string_view bytes) {
    const fs::path path = t.node.home / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A missing file reads as an empty string, so a test that must know a file is gone asks
  // fs::exists instead.
  std::string Read(const std::string& relative) {
    std::ifstream in(t.node.home / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  qz::test::TestNode t;  // 14-Dec-2026 04:40Z
  AccessLists& lists = t.node.users.lists;
};

TEST_F(AccessListsTest, BadWordsLoadSortedWithRemovalsAndPhrasesTakenOut) {
  Put("data/files/badwords.dat", "102\r\npirate\r\nJammer 7\r\nLID\r\nBUY NOW 1\r\n-LID\r\n");
  Put("data/files/badwords.txt", "Spammer\r\n");
  lists.LoadBadWords();
  EXPECT_EQ(lists.BadWords, (core::StringArray{"102", "JAMMER 7", "PIRATE", "SPAMMER"}));
  EXPECT_EQ(lists.BadPhrases, (std::vector<std::string>{"BUY NOW"}));
  // The import is merged and gone; the file keeps the phrase line, not the removals.
  EXPECT_FALSE(fs::exists(t.node.home / "data/files/badwords.txt"));
  EXPECT_EQ(Read("data/files/badwords.dat"), "102\r\nBUY NOW 1\r\nJAMMER 7\r\nPIRATE\r\nSPAMMER\r\n");
}

// One text and what BadWordCheck must leave behind: the word found and its lock-out days, which
// are empty and 0 when nothing hits.
struct WordCase {
  std::string text;
  bool hit;
  std::string word;
  int days;
};

TEST_F(AccessListsTest, BadWordCheckTakesWholeWordsAndTheirParts) {
  Put("data/files/badwords.dat", "100\r\nPIRATE\r\nJAMMER 7\r\nNOISE X\r\nAB\r\nXY.\r\n");
  lists.LoadBadWords();
  const WordCase cases[] = {
      {"a pirate!", true, "PIRATE", 60},   {"jammer,here", true, "JAMMER", 7},
      {"PIRATE...", true, "PIRATE", 60},   {"PIRATES", false, "", 0},
      {"K1ABC/PIRATE", true, "PIRATE", 60}, {"noise", true, "NOISE", 0},
      {"ab ab", false, "", 0},             {"12345 100", false, "", 0},
      {"W1AW/AB", true, "AB", 60},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(lists.BadWordCheck(c.text, "PC11"), c.hit) << c.text;
    EXPECT_EQ(lists.BadWordFound, c.word) << c.text;
    EXPECT_EQ(lists.BadWordLockoutDays, c.days) << c.text;
  }
  EXPECT_NE(Read("data/badinfo/14-Dec-2026.log").find("0440 ^QZ2NODE^PC11^PIRATE\r\n"), std::string::npos);
}

// The first two checks run before anything is loaded. A phrase is looked for anywhere in the text
// whatever its case, so BUY NOW is found inside "xbuy nowadays", where a word entry would need a
// word boundary.
TEST_F(AccessListsTest, PhrasesHitInsideWordsAndWithoutAListNothingHits) {
  EXPECT_FALSE(lists.BadWordCheck("anything", "PC11"));
  EXPECT_FALSE(lists.BadPhraseCheck("anything"));
  Put("data/files/badwords.dat", "100\r\nBUY NOW 5\r\n");
  lists.LoadBadWords();
  EXPECT_TRUE(lists.BadPhraseCheck("xbuy nowadays"));
  EXPECT_FALSE(lists.BadPhraseCheck("buy later"));
}

// The value arrays run parallel to the sorted list, version line included: AA0AA is element 1 with
// value V, and XX9XX is element 3 with second value 2. The repeated line is kept once, and a line
// with more than two values, BB1 A B C, stays whole as the entry.
TEST_F(AccessListsTest, SpecialCallsAndBadSkimmerDxLoadNormalised) {
  Put("data/files/SpecialCalls.dat", "5\r\nxx9xx 1 2\r\nAA0AA v\r\nBB1 a b c\r\nxx9xx 1 2");
  lists.LoadSpecialCalls(true);
  EXPECT_EQ(lists.SpecialCalls, (core::StringArray{"5", "AA0AA", "BB1 A B C", "XX9XX"}));
  EXPECT_EQ(lists.SpecialCallValues[1], "V");
  EXPECT_EQ(lists.SpecialCallValues2[3], "2");
  // The count leaves out the version in element 0, so it is one less than the list's size.
  EXPECT_EQ(lists.SpecialCallCount, 3);
  // The values are not written back: after this rewrite the file holds the calls alone.
  EXPECT_EQ(Read("data/files/SpecialCalls.dat"), "5\r\nAA0AA\r\nBB1 A B C\r\nXX9XX\r\n");

  // With one caret the entry is the part before it, so k1abc^busted gives K1ABC; with two carets
  // the whole line is the entry.
  Put("data/files/BadCwSkDx.dat", "1\r\nk1abc^busted\r\nW1X^a^b\r\n");
  lists.LoadBadCwSkDx(false);
  EXPECT_EQ(lists.BadCwSkDxList, (core::StringArray{"1", "K1ABC", "W1X^A^B"}));
  // A missing file, unlike one that is too large or unreadable, empties the list down to version
  // 0.
  fs::remove(t.node.home / "data/files/BadCwSkDx.dat");
  lists.LoadBadCwSkDx(false);
  EXPECT_EQ(lists.BadCwSkDxList, (core::StringArray{"0"}));
}

// A list file past the size any list needs, or one whose read fails, is not read, nor
// rewritten from what was not read: the list in use stays, the file stays, and the sysop
// hears why (the error log, the monitor, standard error), with the file's size.
TEST_F(AccessListsTest, AListFileNotReadIsNamedAndLeftAlone) {
  // The lists differ in loader and member, so each case carries both as functions. The list comes
  // back as a copy, which lets the test compare the state before and after a refused load.
  struct Case {
    std::string file;
    std::string small;
    std::function<void()> load;
    std::function<core::StringArray()> list;
    std::string entry;  // what the small file gives the list
  };
  const std::vector<Case> cases = {
      {"BadCwSkDx.dat", "1\r\nK1ABC\r\n", [&] { lists.LoadBadCwSkDx(true); }, [&] { return lists.BadCwSkDxList; }, "K1ABC"},
      {"badwords.dat", "BADWORD\r\n", [&] { lists.LoadBadWords(); }, [&] { return lists.BadWords; }, "BADWORD"},
      {"torlist.dat", "192.0.2.10\r\n", [&] { lists.LoadIpNotOk(); }, [&] { return lists.TorList; }, "192.0.2.10"},
  };
  std::string warned;
  t.node.startup.OnWarning = [&](std::string_view text) { warned.append(text).append("\n"); };
  for (const bool tooLarge : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file + (tooLarge ? " too large" : " unreadable"));
      const fs::path path = t.node.home / "data/files" / c.file;
      // A good load comes first, so that there is a list in use which the refused load could
      // damage.
      Put("data/files/" + c.file, c.small);
      c.load();
      const core::StringArray loaded = c.list();
      ASSERT_NE(std::find(loaded.begin(), loaded.end(), c.entry), loaded.end());
      std::string said = "data/files/" + c.file;
      if (tooLarge) {
        // The oversized file begins with a valid version and call. Had any of it been read, the
        // list would differ from the one loaded before.
        qz::test::PutPastListBound(path, "2\r\nW1XYZ^busted\r\n");
        said += " holds " + std::to_string(core::Files::kListFileMost + 1) + " bytes, more than the " +
                std::to_string(core::Files::kListFileMost) + " a list file may hold: it is not read";
      } else {
        // The fault strikes this one path and lets other reads through. It refers to the loop's
        // path variable, so it has to be removed before the iteration ends, and also because the
        // next case starts with a load that must succeed.
        t.node.core.files.ReadFault = [&](const fs::path& read) {
          return read == path ? std::make_error_code(std::errc::io_error) : std::error_code();
        };
        said += " cannot be read (Input/output error): it is not read";
      }
      // The size is taken just before the refused load; an equal size afterwards shows that the
      // loader did not write its own version over the file.
      const std::uintmax_t size = fs::file_size(path);
      c.load();
      t.node.core.files.ReadFault = nullptr;
      EXPECT_EQ(c.list(), loaded);
      EXPECT_EQ(fs::file_size(path), size);
      const std::string log = Read("data/debug/error-14-Dec-2026.log");
      EXPECT_NE(log.find("GetListData " + said), std::string::npos) << log;
      EXPECT_NE(t.node.ui.Monitor.find(said), std::string::npos) << t.node.ui.Monitor;
      EXPECT_NE(warned.find(said + "\n"), std::string::npos) << warned;
    }
  }
}

// A list of any size a node could really hold is read: the last word of a bad-word list of
// 1.6 MB is refused like the first.
TEST_F(AccessListsTest, ALongBadWordListIsReadWhole) {
  std::string words = "100\r\n";
  int n = 0;
  while (words.size() < 1'600'000) words += "BADWORD" + std::to_string(++n) + "X\r\n";
  Put("data/files/badwords.dat", words);
  lists.LoadBadWords();
  // One more than the words written, for the version line in element 0. The loop makes about
  // 107,000 different words, so neither a cut nor a lost entry could go unnoticed here.
  EXPECT_EQ(lists.BadWords.size(), static_cast<std::size_t>(n) + 1);
  EXPECT_TRUE(lists.BadWordCheck("a BADWORD" + std::to_string(n) + "X here", "PC11"));
}

// A short address at the end of the file is an entry like any other; only blank lines
// are cut.
TEST_F(AccessListsTest, TorListReadsLfFilesAndKeepsShortAddressesAtItsEnd) {
  Put("data/files/torlist.dat", "203.0.113.200\n192.0.2.10\n203.0.113.200\n9.9.9.9\n");
  lists.LoadIpNotOk();
  EXPECT_EQ(lists.TorList, (core::StringArray{"192.0.2.10", "203.0.113.200", "9.9.9.9"}));
  EXPECT_EQ(Read("data/files/torlist.dat"), "192.0.2.10\r\n203.0.113.200\r\n9.9.9.9\r\n");
  Put("data/files/torlist.dat", "9.9.9.9\r\n1.1.1.1\r\n\r\n  \r\n");
  lists.LoadIpNotOk();
  EXPECT_EQ(lists.TorList, (core::StringArray{"1.1.1.1", "9.9.9.9"}));
  EXPECT_TRUE(lists.IsBadIp("9.9.9.9", "PC61^1^DX^d^t^c^K1ABC^QZ2NODE^9.9.9.9^H5^~"));
}

TEST_F(AccessListsTest, BadAddressesAndTheCallsSeenFromThem) {
  Put("data/files/torlist.dat", "192.0.2.10\r\n127.0.0.1xxxx\r\n");
  lists.LoadIpNotOk();
  t.node.settings.LocalBadIp.Append("198.51.100.7 a comment");
  const std::string sentence = "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^192.0.2.1^H5^~";
  EXPECT_FALSE(lists.IsBadIp("127.0.0.1", sentence));
  EXPECT_FALSE(lists.IsBadIp("192.0.2.1", sentence));  // 192.0.2.10 is another address
  EXPECT_TRUE(lists.IsBadIp("192.0.2.10", sentence));
  EXPECT_TRUE(lists.IsBadIp("192.0.2.10", sentence));  // remembered: no second log line
  EXPECT_FALSE(lists.IsBadIp("198.51.100.70", sentence));
  EXPECT_TRUE(lists.IsBadIp("198.51.100.7", sentence));
  EXPECT_FALSE(lists.IsBadIp("", sentence));
  const std::string tor = Read("data/badspotsTor/Bad-14-Dec-2026.txt");
  EXPECT_EQ(tor, " badtor = 192.0.2.10 node QZ2NODE = " + sentence + "\r\n");
  EXPECT_NE(Read("data/badspotsIP/Bad-14-Dec-2026.txt").find(" Local bad = 198.51.100.7 node QZ2NODE = "),
            std::string::npos);

  // A PC11 sentence has no address field. It is refused because its spotter, DL1ABC in element 6,
  // was remembered when IsBadIp refused the PC61 sentences, and it passes again once
  // InitBadCallList has forgotten the calls.
  const core::StringArray pc11 = {"PC11", "14025.0", "K1ABC", "14-Dec-2026", "0440Z", "CQ", "DL1ABC", "QZ2NODE", "H5", "~"};
  EXPECT_TRUE(lists.IsBadCallTor(pc11, "the PC11"));
  EXPECT_EQ(Read("data/badspotsTor/BadCall-14-Dec-2026.txt"), " badCall= DL1ABC QZ2NODE = the PC11\r\n");
  lists.InitBadCallList();
  EXPECT_FALSE(lists.IsBadCallTor(pc11, "the PC11"));
}

// The one-entry memory of the last address saves the log line, not the spotter: a second
// spotter behind the same refused address is kept for its PC11 spots too.
TEST_F(AccessListsTest, ASecondSpotterBehindTheSameRefusedAddressIsRemembered) {
  t.node.settings.LocalBadIp.Append("198.51.100.7");
  const std::string first = "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^198.51.100.7^H5^~";
  const std::string second = "PC61^14025.0^K1ABC^14-Dec-2026^0441Z^CQ^DL2XYZ^QZ2NODE^198.51.100.7^H5^~";
  EXPECT_TRUE(lists.IsBadIp("198.51.100.7", first));
  EXPECT_TRUE(lists.IsBadIp("198.51.100.7", second));
  // Element 0 of the list is no remembered call, so the comparison starts behind it.
  EXPECT_EQ(core::StringArray(lists.BadCallList.begin() + 1, lists.BadCallList.end()),
            (core::StringArray{"DL1ABC", "DL2XYZ"}));
  const core::StringArray pc11 = {"PC11", "14025.0", "K1ABC", "14-Dec-2026", "0442Z", "CQ", "DL2XYZ", "QZ2NODE", "H5", "~"};
  EXPECT_TRUE(lists.IsBadCallTor(pc11, "the PC11"));
  // One log line per refused run of the address.
  const std::string log = Read("data/badspotsIP/Bad-14-Dec-2026.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(AccessListsTest, TheFixedTorExitIsASettingAndEmptyByDefault) {
  const std::string sentence = "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^203.0.113.9^H5^~";
  EXPECT_EQ(t.node.settings.FixedTorExit, "");
  EXPECT_FALSE(lists.IsBadIp("203.0.113.9", sentence));
  // An empty address must not match the empty setting, or sentences without an address would be
  // refused by default.
  EXPECT_FALSE(lists.IsBadIp("", sentence));
  t.node.settings.FixedTorExit = "203.0.113.9";
  lists.LastCheckedIp = "x";
  EXPECT_TRUE(lists.IsBadIp("203.0.113.9", sentence));
}

// A file without a version line keeps every call: version 0 stands in element 0.
TEST_F(AccessListsTest, ListsWithoutAVersionLineKeepTheirFirstCall) {
  Put("data/files/SpecialCalls.dat", "zz9zz\r\nAA0AA 1\r\n");
  lists.LoadSpecialCalls(true);
  EXPECT_EQ(lists.SpecialCalls, (core::StringArray{"0", "AA0AA", "ZZ9ZZ"}));
  // The inserted version 0 moves the calls up by one, and their values have to move with them.
  EXPECT_EQ(lists.SpecialCallValues[1], "1");
  EXPECT_TRUE(lists.IsSpecialCall("AA0AA"));
  EXPECT_EQ(Read("data/files/SpecialCalls.dat"), "0\r\nAA0AA\r\nZZ9ZZ\r\n");
  lists.LoadSpecialCalls(false);  // the rewritten file reads the same
  EXPECT_EQ(lists.SpecialCalls, (core::StringArray{"0", "AA0AA", "ZZ9ZZ"}));

  Put("data/files/BadCwSkDx.dat", "k1abc^busted\r\nW1X\r\n");
  lists.LoadBadCwSkDx(false);
  EXPECT_EQ(lists.BadCwSkDxList, (core::StringArray{"0", "K1ABC", "W1X"}));
  // The hit counters match the list element for element, with one for the version as well.
  EXPECT_EQ(lists.BadCwSkDxHits.size(), 3u);
}

// The first argument is the number of days from today. With 0 days nothing is stored, 10 days
// stores today + 10, and the later call with 3 days does not shorten that. All four calls are
// logged, whether or not they change the list.
TEST_F(AccessListsTest, LockOutsKeepTheLaterDay) {
  lists.AddIpNotOk(0, "Bad Word^", "s1", 60, "", "192.0.2.44");
  lists.AddIpNotOk(5, "Bad Word^", "s2", 60, "", "1.2.3.4");  // seven characters: log only
  // Element 0 is there from the start, so a size of 1 means no address is locked out.
  EXPECT_EQ(lists.IpNotOk.size(), 1u);
  lists.AddIpNotOk(10, "Bad Word^", "s3", 60, "", "192.0.2.44");
  lists.AddIpNotOk(3, "Bad Word^", "s4", 60, "", "192.0.2.44");
  ASSERT_EQ(lists.IpNotOk.size(), 2u);
  // The status label holds today as a day number, the same unit in which the lock-out's end is
  // stored after the address.
  const std::string today = t.node.ui.lblSpotData[48].Caption;
  EXPECT_EQ(lists.IpNotOk[1], "192.0.2.44 " + std::to_string(std::stoi(today) + 10));
  // The empty element 0 is written too, which gives the file its blank first line.
  EXPECT_EQ(Read("data/files/ipnotok.dat"), "\r\n" + lists.IpNotOk[1] + "\r\n");
  EXPECT_EQ(Read("data/badspots/14-Dec-2026.log"),
            "QZ2NODE^Bad Word^ s1\r\nQZ2NODE^Bad Word^ s2\r\nQZ2NODE^Bad Word^ s3\r\nQZ2NODE^Bad Word^ s4\r\n");
}

TEST_F(AccessListsTest, AddressKeysAndTheirTable) {
  EXPECT_EQ(AccessLists::IpToKey("192.0.2.1"), "3221225985");
  EXPECT_EQ(AccessLists::IpToKey("0.0.1.2"), "00258");
  EXPECT_EQ(AccessLists::IpToKey("1.2.3.x"), "");
  EXPECT_EQ(AccessLists::IpToKey("1.2.3"), "");
  Put("data/files/ip.dat", "2,x\n0016777216,one\n3221225472,test-net\nlast,never\n");
  lists.LoadIps();
  EXPECT_EQ(lists.LookupIp("192.0.2.1"), "test-net");
  EXPECT_EQ(lists.LookupIp("1.0.0.9"), "one");
  EXPECT_EQ(lists.LookupIp("0.0.0.1"), "");
}

// The reason text picks the folder. The local spotter reason goes to badspotters and also clears
// slot 3, the first call goes to badnodes, and the lower-case spelling is not recognised, so it
// lands in badspots and leaves its slot as it was.
TEST_F(AccessListsTest, RejectLogsChooseTheirFolderAndStatusSlot) {
  std::array<std::string, 91>& slots = t.node.ui.SpotDataText;
  slots[3] = "old";
  slots[60] = "";
  std::string reason = "SpotterNok - x^";
  lists.LogRejected(reason, "line7", 7, "NODE");
  // The caller's own string is changed, and the log line carries the new reason.
  EXPECT_EQ(reason, "Bad Node");
  EXPECT_EQ(slots[7], "NODE");
  EXPECT_EQ(slots[3], "old");
  lists.LogRejected("SpotterNok - local spotter^", "line5", 5, "G4ABC");
  EXPECT_EQ(slots[3], "");
  EXPECT_EQ(slots[5], "G4ABC");
  lists.LogRejected("spotterNok - x^", "lower", 60, "ignored");
  EXPECT_EQ(slots[60], "");
  EXPECT_EQ(Read("data/badnodes/14-Dec-2026.log"), "QZ2NODE^Bad Node line7\r\n");
  EXPECT_EQ(Read("data/badspotters/14-Dec-2026.log"), "QZ2NODE^SpotterNok - local spotter^ line5\r\n");
  EXPECT_EQ(Read("data/badspots/14-Dec-2026.log"), "QZ2NODE^spotterNok - x^ lower\r\n");
}

TEST_F(AccessListsTest, BadNodesMatchExactlyOrByPrefix) {
  // Builds a PC11 sentence with the call in element 7, the field IsBadNode compares.
  auto origin = [](std::string call) {
    return core::StringArray{"PC11", "1", "2", "3", "4", "5", "6", std::move(call), "H5", "~"};
  };
  // A trailing star makes the entry a prefix, so QZ, shorter than QZ9, does not match. Without a
  // star the case and the SSID count too. A star alone is an empty prefix and matches even an
  // empty call.
  t.node.settings.BadNodes.Append("QZ9*");
  t.node.settings.BadNodes.Append("GB7XX");
  EXPECT_TRUE(lists.IsBadNode(origin("QZ9ABC")));
  EXPECT_FALSE(lists.IsBadNode(origin("QZ")));
  EXPECT_TRUE(lists.IsBadNode(origin("GB7XX")));
  EXPECT_FALSE(lists.IsBadNode(origin("gb7xx")));
  EXPECT_FALSE(lists.IsBadNode(origin("GB7XX-1")));
  t.node.settings.BadNodes.Append("*");
  EXPECT_TRUE(lists.IsBadNode(origin("")));
}

TEST_F(AccessListsTest, BadSkimmerDxMarksTheSlot) {
  t.node.settings.SkimmerDxNok.Append("K1ABC");
  geo::Lookup& lookup = t.node.geo.lookup;
  // Slot() follows LookupSlot, so the index is set before the slot is filled. The check takes the
  // call from that slot and writes its verdict there; the three blanks after the reason are part
  // of the text.
  lookup.LookupSlot = 3;
  lookup.Slot().DxCall = "K1ABC";
  EXPECT_TRUE(lists.Isbadskimdx());
  EXPECT_EQ(lookup.Slot().Reason, "LocalBadSkDx   ");
  EXPECT_TRUE(lookup.Slot().NotResolved);
  lookup.Slot().DxCall = "k1abc";
  EXPECT_FALSE(lists.Isbadskimdx());
}

// One hop field and the state HopsOk must leave: the field itself, the hop count and the last-hop
// flag.
struct HopCase {
  std::string field;
  bool result;
  std::string after;
  int count;
  bool lastHop;
};

TEST(HopsOkTest, ReadsAndLowersTheHopField) {
  qz::test::TestNode t;
  nodes::Nodes& n = t.node.nodes;
  // HopCount gets the value before the lowering: H5 becomes H4 with count 5. H1 is lowered as
  // well, but the answer is false and the flag is set. 100 is the highest count accepted, and H101
  // stays unchanged. An empty field becomes H0 and counts as the last hop without a count being
  // stored.
  const HopCase cases[] = {
      {"H5", true, "H4", 5, false},     {"H100", true, "H99", 99, false}, {"H1", false, "H0", 1, true},
      {"H0", false, "H0", 0, false},    {"H101", false, "H101", 101, false}, {"", false, "H0", -7, true},
      {"X5", false, "X5", -7, false},
  };
  for (const HopCase& c : cases) {
    // No case yields -7, so finding it afterwards shows that HopsOk left the count alone.
    n.HopCount = -7;
    n.LastHopFlag = false;
    std::string field = c.field;
    EXPECT_EQ(n.HopsOk(field), c.result) << c.field;
    EXPECT_EQ(field, c.after) << c.field;
    EXPECT_EQ(n.HopCount, c.count) << c.field;
    EXPECT_EQ(n.LastHopFlag, c.lastHop) << c.field;
  }
}

}  // namespace
}  // namespace qz::users

namespace qz::users {
namespace {

// The main window's buttons for the lists, clicked as the sysop clicks them.
TEST_F(AccessListsTest, TheMainWindowsListButtons) {
  ui::MainForm& form = t.node.ui.frmCluster;
  form.Show();
  EXPECT_EQ(form("cmdBadWords").Caption, "Bad Words+");
  EXPECT_EQ(form("cmdBadWords").ToolTipText, "Re-load bad words & Bad IP");
  EXPECT_EQ(form("cmdLoadIp").Caption, "Special");
  EXPECT_EQ(form("cmdLoadIp").ToolTipText, "Re-load Special Calls.");
  EXPECT_EQ(form("Command14", 0).Caption, "Find IP Cty");

  Put("data/files/badwords.dat", "7\r\npirate\r\n");
  Put("data/files/torlist.dat", "192.0.2.10\n");
  // A remembered call, to show that the button for bad words also clears this list, down to its
  // element 0, besides loading both files.
  lists.BadCallList.push_back("DL1ABC");
  form.UserClick("cmdBadWords");
  EXPECT_EQ(lists.BadWords, (core::StringArray{"7", "PIRATE"}));
  EXPECT_EQ(lists.TorList, (core::StringArray{"192.0.2.10"}));
  EXPECT_EQ(lists.BadCallList.size(), 1u);

  Put("data/files/SpecialCalls.dat", "3\r\nxx9xx 1\r\n");
  form.UserClick("cmdLoadIp");
  EXPECT_EQ(lists.SpecialCalls, (core::StringArray{"3", "XX9XX"}));
  EXPECT_EQ(Read("data/files/SpecialCalls.dat"), "3\r\nXX9XX\r\n");

  Put("data/files/ip.dat", "2,x\n3221225984,test-net\n3221226240,next\n\n");
  lists.LoadIps();
  form("txtIP", 0).SetText("192.0.2.1");
  form.UserClick("Command14", 0);
  EXPECT_EQ(form("txtIP", 1).Text(), "test-net");
}

}  // namespace
}  // namespace qz::users
