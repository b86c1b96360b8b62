// TALK between users of this node and over the node links, and talk arriving from links.
#include "bulletins/traffic_test_support.h"

namespace qz::bulletins::test {
namespace {

// Sends talk in from a user's TALK command or from a node link and compares the records that the
// fake front end receives, which From builds per stream. The call tables filled in by SetUp decide
// the road: a user here gets a "de" line, one known behind a link gets a PC10 on that link's
// stream, and an unknown one is asked for with a PC93 on the PC9x link. Available hands out what
// has arrived since it was last read, so each check must read before the next talk is sent. The
// prompt counts show what the sender's terminal saw.
std::string From(int stream, std::string_view text) {
  return Out({"0", std::to_string(stream), text, std::to_string(10 + stream)});
}

// Types commands as G4ABC on stream 3. An entry of RemoteCallList is call, node and link stream,
// so DL1ABC is reached over stream 1; entries begin at index 1.
struct TalkTest : TrafficTest {
  void SetUp() override {
    TrafficTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to leave by
    // itself.
    if (IsSkipped()) return;
    t.node.nodes.RemoteCallList = {"", "DL1ABC QZ2NODE 1", "K1ABC QZ3NODE 2"};
  }
  std::string Talk(std::string_view command) {
    Dx(3, command);
    return Available();
  }
};

TEST_F(TalkTest, ToALocalUser) {
  const std::string got = Talk("TALK w1aw hello there");
  EXPECT_NE(got.find(From(4, "W1AW de G4ABC: hello there\r\n")), std::string::npos) << got;
  EXPECT_EQ(prompts[3], 1);
  // No PC sentence at all: a talk between two users here stays off the links.
  EXPECT_EQ(got.find("PC"), std::string::npos) << got;
}

TEST_F(TalkTest, ToALocalUserWithTalkOff) {
  // Bit 0x80 of UserFlags is the one that lets talk through to W1AW.
  Row(4).UserFlags &= ~0x80u;
  const std::string got = Talk("TALK W1AW hello there");
  EXPECT_NE(got.find(From(3, "Talk Aborted.  W1AW has talk disabled.\r\n")), std::string::npos) << got;
  EXPECT_EQ(got.find("hello there"), std::string::npos) << got;
  EXPECT_EQ(prompts[3], 2);
}

TEST_F(TalkTest, ABaseCallReachesEveryStreamOfItAndAnSsidOnlyItsOwn) {
  // W1AW-2 joins W1AW, who is on stream 4, so the base call now matches two streams.
  User(5, "W1AW-2", 7, 15);
  std::string got = Talk("TALK W1AW hi");
  EXPECT_NE(got.find(From(4, "W1AW de G4ABC: hi\r\n")), std::string::npos) << got;
  EXPECT_NE(got.find(From(5, "W1AW de G4ABC: hi\r\n")), std::string::npos) << got;
  got = Talk("TALK W1AW-2 hi");
  // A record for stream 4 would begin this way. The literal is split because \x03 followed
  // directly by 4 would be read as one longer hex escape.
  EXPECT_EQ(got.find(std::string("0\x03" "4\x03")), std::string::npos) << got;
  EXPECT_NE(got.find(From(5, "W1AW-2 de G4ABC: hi\r\n")), std::string::npos) << got;
}

TEST_F(TalkTest, ToAUserKnownBehindALink) {
  // The caret separates the fields of a PC sentence, so it is taken out of the text; left in,
  // "all" would become a field of its own.
  const std::string got = Talk("TALK DL1ABC hi there^all");
  EXPECT_NE(got.find(From(1, "PC10^G4ABC^DL1ABC^hi thereall^*^ ^QZ1NODE^~\r\n")), std::string::npos) << got;
  EXPECT_EQ(prompts[3], 1);
}

TEST_F(TalkTest, ThroughANamedNodeInEveryForm) {
  // The node named after ">" fills the addressee field and the user moves to the field behind "*",
  // however the blanks fall around the ">".
  for (const char* command : {"TALK dl9zzz>qz3node hi there", "TALK DL9ZZZ > QZ3NODE hi there",
                              "TALK DL9ZZZ >QZ3NODE hi there", "TALK DL9ZZZ> QZ3NODE hi there"}) {
    prompts.clear();
    const std::string got = Talk(command);
    // Only the first record is pinned: whatever follows the first \x04 is appended to the expected
    // side unchanged. Without a \x04, npos + 1 is 0 and the comparison fails.
    EXPECT_EQ(got, From(2, "PC10^G4ABC^QZ3NODE^hi there^*^DL9ZZZ^QZ1NODE^~\r\n") +
                       got.substr(got.find('\x04') + 1))
        << command;
    EXPECT_EQ(prompts[3], 1) << command;
  }
}

TEST_F(TalkTest, AnUnknownTargetGoesOutAsPc93) {
  const std::string got = Talk("TALK dl9zzz hi there");
  const std::size_t pc93 = got.find("PC93^QZ1NODE^");
  // Must stop the test here, since the next check steps back four characters from this position.
  ASSERT_NE(pc93, std::string::npos) << got;
  EXPECT_EQ(got.substr(pc93 - 4, 4), std::string("0\x03" "2\x03")) << "only the PC9x link";
  // The time field after QZ1NODE is passed over, and the search goes on from the fields behind it.
  EXPECT_NE(got.find("^DL9ZZZ^G4ABC^*^hi there^H99^\r\n\x03" "12\x04", pc93), std::string::npos) << got;
  EXPECT_EQ(prompts[3], 1);
}

// A talk that leaves on no road is told to its sender, with his prompt; one that goes out
// (or waits for a link to settle) is not.
TEST_F(TalkTest, ATalkThatGoesNowhereIsToldToItsSender) {
  // Kept as a copy because the loop replaces the node's list for each case.
  const core::StringArray known = t.node.nodes.RemoteCallList;
  const std::string nobody = "Talk not sent: DL9ZZZ is not logged in here, and no linked node knows of him.\r\n";
  const struct {
    const char* what;
    core::StringArray remote;
    int pc9xLinkState;  // of stream 2; 18 is a link of the old style, which reads no PC93
    const char* command;
    std::string told;  // empty: nothing
  } cases[] = {
      {"nobody known behind the links", {""}, 118, "TALK dl9zzz hi", nobody},
      {"no link reads PC93", known, 18, "TALK dl9zzz hi", nobody},
      {"the link towards him is gone", {"", "DL1ABC QZ2NODE 0"}, 118, "TALK DL1ABC hi",
       "Talk not sent: DL1ABC is not logged in here, and no linked node knows of him.\r\n"},
      {"the named node is not linked", known, 118, "TALK DL9ZZZ>QZ9NODE hi",
       "Talk not sent: QZ9NODE is not linked to this node.\r\n"},
      {"known behind a link", known, 118, "TALK DL1ABC hi", ""},
      {"asked of the PC9x links", known, 118, "TALK dl9zzz hi", ""},
      {"through a named node", known, 118, "TALK DL9ZZZ>QZ3NODE hi", ""},
  };
  // In the third case the entry carries stream 0, so DL1ABC is known but has no link; he is
  // reported as unreachable even though the PC9x link is up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.node.nodes.RemoteCallList = c.remote;
    Row(2).StreamState = c.pc9xLinkState;
    // The counts add up over the commands, so they start afresh for each case.
    prompts.clear();
    const std::string got = Talk(c.command);
    if (c.told.empty()) {
      EXPECT_EQ(got.find("Talk not sent"), std::string::npos) << got;
    } else {
      EXPECT_NE(got.find(From(3, c.told)), std::string::npos) << got;
    }
    // One prompt in either outcome: the notice neither replaces it nor adds another.
    EXPECT_EQ(prompts[3], 1);
  }
}

// Control bytes and DEL of a talk text reach neither the target's terminal nor the links,
// as with an announcement: each becomes a blank. Latin-1 and UTF-8 letters stay.
TEST_F(TalkTest, ControlBytesBecomeBlanks) {
  // Each control byte gives exactly one blank, while bytes from 0x80 up pass unchanged. The
  // literals are split where a hex digit such as A would otherwise join the escape before it.
  std::string got = Talk("TALK w1aw t\x01" "A\x07" "B\x1b" "C\x7f" "D \xe9t\xc3\xa9 end");
  EXPECT_NE(got.find(From(4, "W1AW de G4ABC: t A B C D \xe9t\xc3\xa9 end\r\n")), std::string::npos) << got;
  got = Talk("TALK DL1ABC t\x01" "A\x07" "B\x1b" "C\x7f" "D end");
  EXPECT_NE(got.find(From(1, "PC10^G4ABC^DL1ABC^t A B C D end^*^ ^QZ1NODE^~\r\n")), std::string::npos) << got;
}

TEST_F(TalkTest, ErrorsAndShortForms) {
  // One ">" at most may stand in the target; with two the whole command is echoed as an error.
  std::string got = Talk("TALK A>B>C hi");
  EXPECT_NE(got.find(From(3, "Error - TALK A>B>C hi\r\n")), std::string::npos) << got;
  EXPECT_EQ(prompts[3], 1);
  got = Talk("TALK W1AW");
  EXPECT_NE(got.find(From(3, "\"Talk Through\" mode not implemented.\r\n")), std::string::npos) << got;
  EXPECT_EQ(prompts[3], 2) << "a prompt after the talk-through text";
  // The second blank makes the target an empty word, and W1AW is not taken in its place.
  got = Talk("TALK  W1AW hi");
  EXPECT_NE(got.find(From(3, "Error - to callsign is empty.\r\n")), std::string::npos) << got;
}

// ------------------------------------------------------------- talk from the links

struct Pc10Test : TalkTest {
  // Here element 0 is a heading that the count leaves out, so two users give a count of 2. The
  // last word of an entry is the stream: link 2 for K1ABC, W1AW's own stream 4.
  void SetUp() override {
    TalkTest::SetUp();
    if (IsSkipped()) return;
    t.node.nodes.UsersSortedByUser = {"  UsersSortedByUser", "K1ABC QZ3NODE 2", "W1AW QZ1NODE 4"};
    t.node.nodes.UsersSortedByUserCount = 2;
  }
  // CurrentStream tells the node which link the sentence came from. With false, ProcessPC10 reads
  // the line; with true it takes the fields of a PC93 from RxSplit, which must be split
  // beforehand.
  bool Pc10(int stream, std::string_view line) {
    link.CurrentStream = stream;
    return b.ProcessPC10(line, false);
  }
};

TEST_F(Pc10Test, ToALocalUserOnceAMinute) {
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC^W1AW^hi there^*^ ^QZ2NODE^~"));
  EXPECT_EQ(Available(), From(4, "W1AW de DL1ABC: hi there\r\n"));
  // Writing to stream 4 must leave the current stream on the link being read.
  EXPECT_EQ(link.CurrentStream, 1);
  // The same sentence within the minute is a repeat and is refused; once the clock has moved a
  // minute it counts as new.
  EXPECT_FALSE(Pc10(1, "PC10^DL1ABC^W1AW^hi there^*^ ^QZ2NODE^~"));
  Minutes(1);
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC^W1AW^hi there^*^ ^QZ2NODE^~"));
}

TEST_F(Pc10Test, AddressedToThisNodeForALocalUser) {
  // With this node as addressee, the real target is taken from the field behind "*".
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC^QZ1NODE^hi there^*^W1AW^QZ2NODE^~"));
  EXPECT_EQ(Available(), From(4, "W1AW de DL1ABC: hi there\r\n"));
  EXPECT_FALSE(Pc10(1, "PC10^DL1ABC^QZ9NODE^hi there^*^W1AW^QZ2NODE^~")) << "another node's";
}

TEST_F(Pc10Test, PassedOnTowardTheTargetOnlyOnce) {
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC^K1ABC^hi there^*^ ^QZ2NODE^~"));
  // The relaying node adds its own call to the sender field, so the next node sees the way the
  // talk came.
  EXPECT_EQ(Available(), From(2, "PC10^DL1ABC > QZ1NODE^K1ABC^hi there^*^ ^QZ2NODE^~\r\n"));
  // Back again from a node that thinks K1ABC is here.
  EXPECT_FALSE(Pc10(2, "PC10^DL1ABC > QZ1NODE > QZ3NODE^K1ABC^hi there^*^ ^QZ2NODE^~"));
  EXPECT_EQ(Available(), "");
}

// A DXSpider drops a PC10 whose sender field is not a call: toward it the talk goes on with
// the sender alone.
TEST_F(Pc10Test, PassedOnToADxSpiderWithTheSenderAlone) {
  // NodeCall and NodeType are parallel lists, so both must grow together for the type to belong to
  // QZ3NODE.
  t.node.settings.NodeTable.NodeCall.push_back("QZ3NODE");
  t.node.settings.NodeTable.NodeType.push_back("DXS");
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC^K1ABC^hi there^*^ ^QZ2NODE^~"));
  EXPECT_EQ(Available(), From(2, "PC10^DL1ABC^K1ABC^hi there^*^ ^QZ2NODE^~\r\n"));
  // The path added by an earlier node is cut off as well, not just this node's own part.
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC > QZ5NODE^K1ABC^and again^*^ ^QZ2NODE^~"));
  EXPECT_EQ(Available(), From(2, "PC10^DL1ABC^K1ABC^and again^*^ ^QZ2NODE^~\r\n"));
}

// A target that no table here names may have left this side of the network a moment ago:
// the talk goes on as a PC93 of this node to the PC9x links, which may know where he is.
TEST_F(Pc10Test, UnknownTargetsGoOnAsPc93AndBrokenSentencesNowhere) {
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC^DL9ZZZ^hi there^*^ ^QZ2NODE^~"));
  // The time is in seconds since midnight: 04:40 is 4 * 3600 + 40 * 60 = 16800.
  EXPECT_EQ(Available(), From(2, "PC93^QZ1NODE^16800^DL9ZZZ^DL1ABC^*^hi there^H99^\r\n"));
  // Without the closing "~" field the sentence is incomplete and is dropped, though W1AW is here.
  EXPECT_FALSE(Pc10(1, "PC10^DL1ABC^W1AW^hi there^*^ ^QZ2NODE"));
  // An entry without its stream number offers no stream to write to, so the talk below is refused.
  t.node.nodes.UsersSortedByUser = {"  UsersSortedByUser", "W1AW QZ1NODE"};
  t.node.nodes.UsersSortedByUserCount = 1;
  EXPECT_FALSE(Pc10(1, "PC10^DL1ABC^W1AW^hi there again^*^ ^QZ2NODE^~"));
  EXPECT_EQ(Available(), "");
}

TEST_F(Pc10Test, ControlBytesFromALinkBecomeBlanks) {
  // The sender field is treated like the text: the escape byte becomes a blank and the harmless
  // "[2J" stays as plain characters.
  EXPECT_TRUE(Pc10(1, "PC10^DL1\x1b[2J^W1AW^t\x01" "A\x07" "B\x1b" "C end^*^ ^QZ2NODE^~"));
  EXPECT_EQ(Available(), From(4, "W1AW de DL1 [2J: t A B C end\r\n"));
  EXPECT_TRUE(Pc10(1, "PC10^DL1ABC^K1ABC^bell\x07^*^ ^QZ2NODE^~"));
  EXPECT_EQ(Available(), From(2, "PC10^DL1ABC > QZ1NODE^K1ABC^bell ^*^ ^QZ2NODE^~\r\n"));
  core::SplitToArray("PC93^QZ3NODE^1234.00^W1AW^DL1ABC^*^hi\x1b[5m there^H98^\r\n", t.node.nodes.RxSplit, "^");
  EXPECT_TRUE(b.ProcessPC10("", true));
  EXPECT_EQ(Available(), From(4, "W1AW de DL1ABC: hi [5m there\r\n"));
}

TEST_F(Pc10Test, FromAPc93) {
  // A PC93 names the target before the sender, the reverse of a PC10.
  core::SplitToArray("PC93^QZ3NODE^1234.00^W1AW^DL1ABC^*^hi there^H98^\r\n", t.node.nodes.RxSplit, "^");
  link.CurrentStream = 2;
  EXPECT_TRUE(b.ProcessPC10("", true));
  EXPECT_EQ(Available(), From(4, "W1AW de DL1ABC: hi there\r\n"));
  core::SplitToArray("PC93^QZ3NODE^1234.00^DL9ZZZ^DL1ABC^*^hi there^H98^\r\n", t.node.nodes.RxSplit, "^");
  EXPECT_FALSE(b.ProcessPC10("", true)) << "the PC93 handler relays it";
}

}  // namespace
}  // namespace qz::bulletins::test
