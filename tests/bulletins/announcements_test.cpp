// Announcements and WX from node links and from the ANNOUNCE and WX commands: what the
// users, the other links and the logs get for each sentence or command.
#include <functional>

#include "bulletins/traffic_test_support.h"

namespace qz::bulletins::test {
namespace {

// Each third character is a blank, so Words(8) is "ab de gh". The size must be at least 1, because
// the last character is looked at.
std::string Words(std::size_t size) {
  // "ab cd ef ..." cut to size: a text with blanks, unchanged by the text repair.
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += (i % 3 == 2) ? ' ' : static_cast<char>('a' + i % 26);
  out.resize(size);
  // A blank at the end would be trimmed on intake and make the text one shorter than asked for,
  // which would spoil the length cases: Words(201) would end in one.
  if (out.back() == ' ') out.back() = 'z';
  return out;
}

// The file has to be in the home folder before LoadBadWords reads it. The list has PIRATE in
// capitals, while the cases send it in small letters and still expect a match.
void BadWords(TrafficHarness& h) {
  spots::test::PutFile(h.t.node.home / "data/files/badwords.dat", "100\r\nPIRATE\r\n");
  h.t.node.users.lists.LoadBadWords();
}

// One row of the intake table. The defaults stand for a sentence that is accepted and stored but
// shown to nobody and not relayed, so a row names just what differs from that.
struct AnnCase {
  std::string name;
  std::string line;                                        // a PC12 from QZ2NODE on stream 1
  // What Pc12FromNode returns. True does not mean shown: SysopAnnouncement returns true although
  // nothing is sent or stored, and a dupe returns false while the earlier record stays in the
  // ring.
  bool result = true;
  std::string user = "";                                      // what G4ABC gets; empty: nothing
  std::string node = "";                                      // the node line; empty: none
  std::size_t stored = 1;                                  // records in the ring afterwards
  // Runs on the fixture ahead of the sentence. The empty default lets the test call it without
  // asking whether it is set.
  std::function<void(TrafficHarness&)> before = [](TrafficHarness&) {};  // earlier traffic
  std::string reject = "";                                 // the day's reject log holds it
  std::string error = "";                                  // the day's error log holds it
};

// GoogleTest finds this by the argument's type and prints the row's name in a failure instead of
// the bytes of the struct.
void PrintTo(const AnnCase& c, std::ostream* os) { *os << c.name; }

// These constants stand above the tables that use them, since objects in one source file are
// initialised in the order of their definitions.
const std::string kShown = "To ALL de G4XYZ <0440Z> : hello all \r\n";
// The origin QZ2NODE is kept, and the hop count is one less than the H30 that Pc12 puts in by
// default.
const std::string kRelayed = "PC12^G4XYZ^*^hello all^ ^QZ2NODE^0^H29^~\r\n";
// Two lengths on either side of a limit: the first 80 characters count as a cut copy of an earlier
// text when that text had 150 characters, but as a new text when it had 130. Character 80 is a
// letter, so trimming leaves the cut text alone.
const std::string k150 = Words(150);
const std::string k130 = Words(130);

// Sends a sentence that came before the one under test. Available empties the output, so that what
// the users got for this one is not mistaken for the result of the case.
void Earlier(TrafficHarness& h, const std::string& line) {
  h.Pc12FromNode(1, line);
  h.Available();
}

// Hops go down by one, H30 to H29 and H1 to H0, while H100 is refused. A dupe needs the same
// announcer, leaving out the SSID, and the same text in the same case, for up to 6000 minutes. At
// 6001 minutes, which is 4 days, 4 hours and 1 minute, the text is new again and the time shown
// goes from 0440Z to 0841Z. The stored count of a dupe is the 1 record of the earlier traffic.
const AnnCase kCases[] = {
    {.name = "Shown", .line = Pc12("hello all"), .user = kShown, .node = kRelayed},
    {.name = "TextTrimmed", .line = Pc12("  hello all  "), .user = kShown, .node = kRelayed},
    {.name = "LastHop", .line = Pc12("hello all", "H1"), .user = kShown,
     .node = "PC12^G4XYZ^*^hello all^ ^QZ2NODE^0^H0^~\r\n"},
    {.name = "TooManyHops", .line = Pc12("hello all", "H100"), .result = false, .stored = 0},
    {.name = "OneWord", .line = Pc12("hello"), .result = false, .stored = 0},
    {.name = "Cq", .line = Pc12("cq de G4XYZ"), .result = false, .stored = 0,
     .reject = "QZ2NODE^Bad word = CQ cq de G4XYZ  PC12^G4XYZ^*^cq de G4XYZ^ ^QZ2NODE^0^H30^~"},
    {.name = "SysopAnnouncement", .line = Pc12("hello all", "H30", "G4XYZ", "*", "0", "*"), .stored = 0},
    {.name = "WrongFieldCount", .line = "PC12^G4XYZ^*^hello all^ ^QZ2NODE^0^H30", .result = false,
     .stored = 0, .error = "where = 40"},
    {.name = "InvalidAnnouncer", .line = Pc12("hello all", "H30", "QQ1ABC"), .result = false, .stored = 0,
     .error = "where = 59"},
    {.name = "BadWordInText", .line = Pc12("hello pirate all"), .result = false, .stored = 0,
     .before = BadWords, .reject = "Bad word = hello pirate all  PC12^"},
    {.name = "BadAnnouncer", .line = Pc12("hello all"), .result = false, .stored = 0,
     .before = [](TrafficHarness& h) { h.t.node.settings.AnnNok.Append("G4XYZ"); }},
    {.name = "FromAPc9xNode", .line = Pc12("hello all"), .result = false, .stored = 0,
     .before = [](TrafficHarness& h) { h.t.node.nodes.Pc9xNodeList = {" Pc9xNodeList", "QZ2NODE"}; }},
    {.name = "EmptyOrigin", .line = Pc12("hello all", "H30", "G4XYZ", "*", "0", " ", ""), .result = false},
    {.name = "ShortWxStoredNotShown", .line = Pc12("a bc", "H30", "G4XYZ", "*", "1"), .result = false},
    {.name = "Wx", .line = Pc12("rain expected", "H30", "G4XYZ", "*", "1"),
     .user = "WX de G4XYZ <0440Z> : rain expected \r\n",
     .node = "PC12^G4XYZ^*^rain expected^ ^QZ2NODE^1^H29^~\r\n"},
    {.name = "OtherWxFlagStoredNotShown", .line = Pc12("hello all", "H30", "G4XYZ", "*", "2")},
    {.name = "Dupe", .line = Pc12("hello all"), .result = false,
     .before = [](TrafficHarness& h) { Earlier(h, Pc12("hello all")); }},
    {.name = "DupeWithSsid", .line = Pc12("hello all", "H30", "G4XYZ-2"), .result = false,
     .before = [](TrafficHarness& h) { Earlier(h, Pc12("hello all")); }},
    {.name = "DupeAt6000Minutes", .line = Pc12("hello all"), .result = false,
     .before = [](TrafficHarness& h) { Earlier(h, Pc12("hello all")), h.Minutes(6000); }},
    {.name = "NewAgainAt6001Minutes", .line = Pc12("hello all"), .user = "To ALL de G4XYZ <0841Z> : hello all \r\n",
     .node = kRelayed, .stored = 2, .before = [](TrafficHarness& h) { Earlier(h, Pc12("hello all")), h.Minutes(6001); }},
    {.name = "OtherAnnouncerNoDupe", .line = Pc12("hello all"), .user = kShown, .node = kRelayed, .stored = 2,
     .before = [](TrafficHarness& h) { Earlier(h, Pc12("hello all", "H30", "G4ABD")); }},
    {.name = "OtherCaseNoDupe", .line = Pc12("hello all"), .user = kShown, .node = kRelayed, .stored = 2,
     .before = [](TrafficHarness& h) { Earlier(h, Pc12("Hello all")); }},
    {.name = "CutCopyOfA131PlusText", .line = Pc12(k150.substr(0, 80)), .result = false,
     .before = [](TrafficHarness& h) { Earlier(h, Pc12(k150)); }},
    {.name = "CutCopyOfA130Text", .line = Pc12(k130.substr(0, 80)), .user = "To ALL de G4XYZ <0440Z> : " +
     k130.substr(0, 80) + " \r\n", .node = "PC12^G4XYZ^*^" + k130.substr(0, 80) + "^ ^QZ2NODE^0^H29^~\r\n",
     .stored = 2, .before = [](TrafficHarness& h) { Earlier(h, Pc12(k130)); }},
    {.name = "Exactly200", .line = Pc12(Words(200)), .user = "To ALL de G4XYZ <0440Z> : " + Words(200) + " \r\n",
     .node = "PC12^G4XYZ^*^" + Words(200) + "^ ^QZ2NODE^0^H29^~\r\n"},
    {.name = "Over200", .line = Pc12(Words(201)), .result = false, .stored = 0, .error = "where = 140"},
};

// TrafficTest brings the node, its links and its users; WithParamInterface adds the row of the
// table.
class AnnIntake : public TrafficTest, public ::testing::WithParamInterface<AnnCase> {};

// Plays the earlier traffic, sends the row's line from stream 1, then compares the return value,
// the output of all streams taken together, the ring and both logs.
TEST_P(AnnIntake, UsersLinksAndLogs) {
  const AnnCase& c = GetParam();
  c.before(*this);
  // Taken after the earlier traffic, so the count below concerns the sentence under test alone.
  const int dupesBefore = b.AnnDupeCount;
  EXPECT_EQ(Pc12FromNode(1, c.line), c.result);
  const std::string got = Available();
  if (c.user.empty()) {
    // The blanks around the call match the line shown to users but not a sentence, where carets
    // enclose the call.
    EXPECT_EQ(got.find(" de G4XYZ "), std::string::npos) << got;
  } else {
    // Both users, on streams 3 and 4, must get the same line.
    EXPECT_NE(got.find(Out({"0", "3", c.user, "13"})), std::string::npos) << got;
    EXPECT_NE(got.find(Out({"0", "4", c.user, "14"})), std::string::npos) << got;
  }
  if (c.node.empty()) {
    // Neither form may go out: not the PC12 for old-style links, and not the PC93 for the others.
    EXPECT_EQ(got.find("PC12^"), std::string::npos) << got;
    EXPECT_EQ(got.find("PC93^"), std::string::npos) << got;
  } else {
    // The node line is what a link of the old style gets, and the only one here is the link
    // it came from. QZ3NODE takes no PC12: it gets the item as a PC93 of this node, unless
    // its hops are spent.
    EXPECT_EQ(t.node.spots.AnnNodeLine, c.node);
    EXPECT_EQ(got.find("PC12^"), std::string::npos) << got;
    // The views point into c.node, which outlives them. In kRelayed f[1] is G4XYZ, f[3] the text,
    // f[6] the WX flag 0 and f[7] the hops H29.
    const std::vector<std::string_view> f = core::SplitViews(c.node, '^');
    const std::size_t pc93 = got.find("PC93^QZ1NODE^");
    if (f[7] == "H0") {
      EXPECT_EQ(pc93, std::string::npos) << got;
    } else {
      ASSERT_NE(pc93, std::string::npos) << got;
      // The four characters ahead of the sentence open its frame and name the stream it goes to,
      // here 2, the link of QZ3NODE. The literal is split because a hex escape takes in all hex
      // digits that follow it.
      EXPECT_EQ(got.substr(pc93 - 4, 4), std::string("0\x03" "2\x03"));
      // The part after the time field, which the test does not predict. For kRelayed it is
      // ^*^G4XYZ^*^hello all^H99^ and the end of the frame; a WX flag of 1 puts WX in the first
      // place. The hops start afresh at H99, whatever the PC12 had left.
      const std::string tail = std::string("^") + (f[6] == "1" ? "WX" : "*") + "^" + std::string(f[1]) + "^*^" +
                               std::string(f[3]) + "^H99^\r\n\x03" "12\x04";
      EXPECT_NE(got.find(tail, pc93), std::string::npos) << got;
    }
  }
  EXPECT_EQ(AnnRecords().size(), c.stored);
  // The rows are picked by the start of their names, so renaming a dupe row silently drops this
  // check for it.
  if (c.name.starts_with("Dupe") || c.name.starts_with("CutCopyOfA131")) {
    EXPECT_EQ(b.AnnDupeCount, dupesBefore + 1);
  }
  const std::string rejects = Log("badspots/14-Dec-2026.log");
  // A row without a reject text demands an empty log, so a refusal for any other reason must leave
  // no entry there.
  if (c.reject.empty()) {
    EXPECT_EQ(rejects, "");
  } else {
    EXPECT_NE(rejects.find(c.reject), std::string::npos) << rejects;
  }
  const std::string errors = ErrorLog();
  // The log must name the routine and the place in it where the sentence was dropped, such as 40
  // for a wrong field count, so these numbers have to change along with those in the code.
  if (!c.error.empty()) {
    EXPECT_NE(errors.find("ProcessPC12"), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
  }
  // Checked for each row, also where no error is expected: an error may tell where it arose but
  // not repeat what the link sent.
  for (const char* remote : {"hello", "QQ1ABC", "G4XYZ"}) {
    EXPECT_EQ(errors.find(remote), std::string::npos) << "remote text in the error log: " << errors;
  }
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, AnnIntake, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnnCase>& i) { return i.param.name; });

// The sender arrives as G4XYZ-2 and is stored without the SSID, which is what lets DupeWithSsid
// match. The index head leads to the newest record, and senders runs parallel to records under the
// same index.
TEST_F(TrafficTest, AStoredAnnouncementIsOneRecordInTheDayFileAndTheRing) {
  ASSERT_TRUE(Pc12FromNode(1, Pc12("hello all", "H30", "G4XYZ-2")));
  const std::string record = b.AnnStore.records[static_cast<std::size_t>(b.AnnStore.head)];
  const std::vector<std::string> f = qz::test::SplitCaret(record);
  ASSERT_EQ(f.size(), 13u) << record;
  // These 44 characters are the first six fields, with the addressee and the sender padded to a
  // fixed width.
  EXPECT_EQ(record.substr(0, 44), "14-Dec^0440Z^ALL    ^G4XYZ:    ^hello all^ ^");
  EXPECT_EQ(f[6], "QZ2NODE");
  // The origin and the hops are kept as received, H30 and not the H29 that is sent on.
  EXPECT_EQ(f[8], "H30");
  EXPECT_EQ(f[9], "G");
  EXPECT_EQ(f[12], std::to_string(t.node.utc.EpochMinutes));
  // The day file gets the same record as the ring, plus a line end.
  EXPECT_EQ(Log("ann/ann-14-Dec-2026.txt"), record + "\r\n");
  EXPECT_EQ(b.AnnStore.senders[static_cast<std::size_t>(b.AnnStore.head)], "G4XYZ");
}

TEST_F(TrafficTest, AReusedSlotTakesItsOwnSenderAndText) {
  // Four slots: the record of "hello all" is overwritten by WX items too short to show,
  // and a later "hello all" of the same announcer is new again.
  b.DimSpotAndAnnStores(50, 3);
  // The WX items are too short to be shown, so their result of false is not checked, but they are
  // stored all the same and push the first record out.
  ASSERT_TRUE(Pc12FromNode(1, Pc12("hello all")));
  for (const char* text : {"a b", "c d", "e f", "g h"}) Pc12FromNode(1, Pc12(text, "H30", "W1XYZ", "*", "1"));
  // Makes sure the record is really gone; otherwise the last part would prove nothing about a
  // reused slot.
  for (const std::string& r : AnnRecords()) ASSERT_EQ(r.find("hello all"), std::string::npos) << r;
  // Drops the first showing of the text, so that the line found below can come from the second one
  // alone.
  Available();
  EXPECT_TRUE(Pc12FromNode(1, Pc12("hello all")));
  EXPECT_NE(Available().find(kShown), std::string::npos);
  EXPECT_EQ(b.AnnDupeCount, 0);
}

// Five texts go into a ring that keeps three. AnnRecords lists the newest first, so five, four and
// three are left.
TEST_F(TrafficTest, TheRingNeverHoldsMoreThanItsCapacity) {
  b.DimSpotAndAnnStores(50, 3);
  for (const char* text : {"one x", "two x", "three x", "four x", "five x"}) ASSERT_TRUE(Pc12FromNode(1, Pc12(text)));
  const std::vector<std::string> kept = AnnRecords();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_NE(kept.front().find("five x"), std::string::npos);
  EXPECT_NE(kept.back().find("three x"), std::string::npos);
}

// The PC9x links get a PC93 from its relay; the old-style link hears it as PC12, once.
TEST_F(TrafficTest, APc93AnnouncementIsShownAndSentOnAsPc12ToTheOldStyleLinkOnly) {
  // Comes in on stream 2 with 20 hops and leaves as a PC12 with 19, still naming QZ3NODE as its
  // origin.
  EXPECT_TRUE(Pc93Ann(2, "PC93^QZ3NODE^1234.00^*^DL1ABC^*^hello all^H20^\r\n"));
  const std::string got = Available();
  EXPECT_NE(got.find(Out({"0", "3", "To ALL de DL1ABC <0440Z> : hello all \r\n", "13"})), std::string::npos) << got;
  const std::string pc12 = Out({"0", "1", "PC12^DL1ABC^*^hello all^ ^QZ3NODE^0^H19^~\r\n", "11"});
  EXPECT_NE(got.find(pc12), std::string::npos) << got;
  // The first and the last match are at the same place, so there is exactly one PC12 in all the
  // output.
  EXPECT_EQ(got.find("PC12^"), got.rfind("PC12^")) << got;
  // The time field is 1235.00 now and the link is another one, yet the same announcer and text
  // still make it a dupe.
  EXPECT_FALSE(Pc93Ann(1, "PC93^QZ3NODE^1235.00^*^DL1ABC^*^hello all^H20^\r\n")) << "a dupe";
}

// The sentence is split and the stream set by hand, so the input is complete and the refusal goes
// back to the argument false.
TEST_F(TrafficTest, APc12WithoutTheDispatcherIsIgnored) {
  Split(Pc12("hello all"));
  link.CurrentStream = 1;
  EXPECT_FALSE(b.ProcessPC12(false));
  EXPECT_TRUE(AnnRecords().empty());
}

// ------------------------------------------------------------- ANNOUNCE and WX

struct CommandCase {
  std::string name;
  std::string command;                // typed by G4ABC on stream 3
  std::string user;                   // what W1AW gets; empty: nothing
  std::string pc93;                   // the end of the PC93 QZ3NODE gets; empty: none
  // A reply with " not sent" in it also makes the test check that nothing was stored, so the
  // wording decides what is checked.
  std::string reply = "";             // what G4ABC gets besides
  std::string pc12 = "";              // the PC12 QZ2NODE (old style) gets; empty: none
  std::function<void(TrafficHarness&)> before = [](TrafficHarness&) {};
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// An announcement of this node's own: it is the origin, and the PC12 starts with 98 hops where the
// PC93 has 99.
const std::string kFullPc12 = "PC12^G4ABC^*^hello all^ ^QZ1NODE^0^H98^~\r\n";
// The date and time are fixed, so a row that uses it must not move the clock.
constexpr const char* kPrompt3 = "G4ABC de QZ1NODE 14-Dec-2026 0440Z   QZC >\r\n";

// ANNOUNCE stays on this node unless FULL is given as a word, as /FULL or as /F; /LO is local too,
// but /L is an error. WX goes to the links even with /LOCAL. The limits are tried just past their
// edge: "hello " and 195 letters make 201 characters, one over 200, and "a b" has 3 where WX needs
// 5.
const CommandCase kCommands[] = {
    {.name = "PlainIsLocal", .command = "ANNOUNCE hello all", .user = "To LOCAL de G4ABC <0440Z> : hello all \r\n",
     .pc93 = ""},
    {.name = "FullWord", .command = "ANNOUNCE FULL hello all", .user = "To ALL de G4ABC <0440Z> : hello all \r\n",
     .pc93 = "^*^G4ABC^*^hello all^H99^\r\n", .pc12 = kFullPc12},
    {.name = "FullQualifier", .command = "ANNOUNCE/FULL hello all",
     .user = "To ALL de G4ABC <0440Z> : hello all \r\n", .pc93 = "^*^G4ABC^*^hello all^H99^\r\n",
     .pc12 = kFullPc12},
    {.name = "F", .command = "AN/F hello all", .user = "To ALL de G4ABC <0440Z> : hello all \r\n",
     .pc93 = "^*^G4ABC^*^hello all^H99^\r\n", .pc12 = kFullPc12},
    {.name = "Lo", .command = "ANNOUNCE/LO hello all", .user = "To LOCAL de G4ABC <0440Z> : hello all \r\n",
     .pc93 = ""},
    {.name = "UnknownQualifier", .command = "ANNOUNCE/L hello all", .user = "", .pc93 = "",
     .reply = "Command error - ANNOUNCE/L hello all\r\n"},
    {.name = "WxIsNetworkWide", .command = "WX/LOCAL rain expected",
     .user = "WX de G4ABC <0440Z> : RAIN EXPECTED \r\n", .pc93 = "^WX^G4ABC^*^RAIN EXPECTED^H99^\r\n",
     .pc12 = "PC12^G4ABC^*^RAIN EXPECTED^ ^QZ1NODE^1^H98^~\r\n"},
    {.name = "OneWordGoesNowhere", .command = "ANNOUNCE FULL hello", .user = "", .pc93 = "",
     .reply = "Announcement not sent - the text needs two words or more\r\n"},
    {.name = "OneWordLocal", .command = "ANN hello", .user = "", .pc93 = "",
     .reply = "Announcement not sent - the text needs two words or more\r\n"},
    {.name = "CqGoesNowhere", .command = "ANNOUNCE FULL cq de G4ABC", .user = "", .pc93 = "",
     .reply = "Announcement not sent - a text may not begin with CQ\r\n"},
    {.name = "BadWordGoesNowhere", .command = "ANNOUNCE FULL hello pirate", .user = "", .pc93 = "",
     .reply = "Announcement not sent - the text holds a word this node does not take\r\n", .before = BadWords},
    {.name = "DupeGoesNowhere", .command = "ANNOUNCE FULL hello all", .user = "", .pc93 = "",
     .reply = "Announcement not sent - the same text was announced before\r\n",
     .before = [](TrafficHarness& h) { h.Pc12FromNode(1, Pc12("hello all", "H30", "G4ABC")), h.Available(); }},
    {.name = "TooLongGoesNowhere", .command = "ANNOUNCE hello " + std::string(195, 'x'), .user = "", .pc93 = "",
     .reply = "Announcement not sent - the text is longer than 200 characters\r\n"},
    {.name = "WxShortGoesNowhere", .command = "WX a b", .user = "", .pc93 = "",
     .reply = "WX not sent - the text needs 5 characters or more\r\n"},
    {.name = "OwnOptionsHideItFromTheSender", .command = "ANNOUNCE hello all",
     .user = "To LOCAL de G4ABC <0440Z> : hello all \r\n", .pc93 = "",
     .before = [](TrafficHarness& h) { h.Row(3).UserFlags &= ~8u; }},  // announcements off
};

class AnnCommand : public TrafficTest, public ::testing::WithParamInterface<CommandCase> {};

// G4ABC types the command on stream 3. The output is then searched for what W1AW gets on stream 4,
// the sender himself on 3, the old-style link on 1 and the PC9x link on 2.
TEST_P(AnnCommand, LocalUsersAndPc9xLinks) {
  const CommandCase& c = GetParam();
  c.before(*this);
  // Counted after the earlier traffic, because DupeGoesNowhere has already stored a record by
  // then.
  const std::size_t storedBefore = AnnRecords().size();
  Dx(3, c.command);
  const std::string got = Available();
  // What the sender is told went nowhere is not kept either (SH/WX and SH/ANN would list it).
  if (c.reply.find(" not sent") != std::string::npos) {
    EXPECT_EQ(AnnRecords().size(), storedBefore);
  }
  if (c.user.empty()) {
    // Looks for the start of a frame to stream 4, so W1AW may get nothing at all, not just no
    // announcement.
    EXPECT_EQ(got.find(std::string("0\x03" "4\x03")), std::string::npos) << got;
  } else {
    EXPECT_NE(got.find(Out({"0", "4", c.user, "14"})), std::string::npos) << got;
    // Clearing bit 8 of UserFlags in the row of stream 3 hides the line from the sender, while
    // W1AW still gets it.
    if (c.name.starts_with("Own")) {
      EXPECT_EQ(got.find(Out({"0", "3", c.user, "13"})), std::string::npos) << got;
    } else {
      EXPECT_NE(got.find(Out({"0", "3", c.user, "13"})), std::string::npos) << "the sender sees it too: " << got;
      // His client waits for the prompt: it comes after his announcement.
      EXPECT_LT(got.find(Out({"0", "3", c.user, "13"})), got.find(Out({"0", "3", kPrompt3, "13"}))) << got;
    }
  }
  // Whatever became of it, the sender gets one prompt, after the announcement or the reason.
  EXPECT_EQ(prompts[3], 1);
  EXPECT_NE(got.find(Out({"0", "3", kPrompt3, "13"})), std::string::npos) << got;
  const std::size_t pc93 = got.find("PC93^QZ1NODE^");
  if (c.pc93.empty()) {
    EXPECT_EQ(pc93, std::string::npos) << got;
  } else {
    ASSERT_NE(pc93, std::string::npos) << got;
    EXPECT_EQ(got.substr(pc93 - 4, 4), std::string("0\x03" "2\x03"));
    // The row holds just the end of the sentence, as the time field before it is not predicted.
    // Searching from pc93 keeps the match from lying ahead of that sentence.
    EXPECT_NE(got.find(c.pc93 + "\x03" "12\x04", pc93), std::string::npos) << got;
  }
  // One sentence per link: the old-style link gets the PC12 and no PC93, the PC9x link no
  // PC12.
  if (c.pc12.empty()) {
    EXPECT_EQ(got.find("PC12^"), std::string::npos) << got;
  } else {
    EXPECT_NE(got.find(Out({"0", "1", c.pc12, "11"})), std::string::npos) << got;
    EXPECT_EQ(got.find("PC12^"), got.rfind("PC12^")) << got;
  }
  EXPECT_EQ(got.find(std::string("0\x03" "1\x03" "PC93^")), std::string::npos) << got;
  if (!c.reply.empty()) {
    // The reason and the prompt are searched as one string, so nothing may come between them.
    EXPECT_NE(got.find(Out({"0", "3", c.reply, "13"}) + Out({"0", "3", kPrompt3, "13"})), std::string::npos) << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AnnCommand, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& i) { return i.param.name; });

// A caret separates the fields of a sentence. If it stayed in the text, "hello^H5" would put H5
// where the hop count belongs; with the carets taken out it is plain text, for the users as well.
TEST_F(TrafficTest, CaretsInAnAnnouncementCannotAddFields) {
  Dx(3, "ANNOUNCE FULL hello^H5^~^ all");
  const std::string got = Available();
  EXPECT_NE(got.find("^*^G4ABC^*^helloH5~ all^H99^\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("To ALL de G4ABC <0440Z> : helloH5~ all \r\n"), std::string::npos) << got;
}

// WX goes once to each link, of the kind it reads: PC12 (addressed to all, as a PC12 WX is)
// to the old-style link, PC93 alone to the PC9x link, which refuses PC12.
TEST_F(TrafficTest, AWxCommandGoesOnceToEachLinkAsWhatItReads) {
  Dx(3, "WX rain expected");
  const std::string got = Available();
  const std::string pc12 = "PC12^G4ABC^*^rain expected^ ^QZ1NODE^1^H98^~\r\n";
  EXPECT_NE(got.find(Out({"0", "1", pc12, "11"})), std::string::npos) << got;
  EXPECT_EQ(got.find("PC12^"), got.rfind("PC12^")) << got;
  const std::size_t pc93 = got.find("PC93^QZ1NODE^");
  ASSERT_NE(pc93, std::string::npos) << got;
  EXPECT_EQ(got.substr(pc93 - 4, 4), std::string("0\x03" "2\x03"));
  // Searches from the end for a PC93 of any origin, so this also rules out a second one on another
  // link.
  EXPECT_EQ(pc93, got.rfind("PC93^")) << got;
}

TEST_F(TrafficTest, AnAnnouncementWithoutTextIsACommandError) {
  // UserAnn is called directly here, so the stream its answer goes to has to be set first.
  link.CurrentStream = 3;
  b.UserAnn("ANNOUNCE", 0);
  // Compares the whole output, so beyond the error and one prompt nothing may go to another user
  // or to a link.
  EXPECT_EQ(Available(), Out({"0", "3", "Command error - ANNOUNCE\r\n", "13"}) +
                             Out({"0", "3", "G4ABC de QZ1NODE 14-Dec-2026 0440Z   QZC >\r\n", "13"}));
  EXPECT_EQ(prompts[3], 1);
}

}  // namespace
}  // namespace qz::bulletins::test
