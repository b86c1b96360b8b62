// SH/STATION: the six lines from the PC41 records and the network's user table, the PC34
// query to a directly linked node; the PC41 values the spot intake and SH/HEADING read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link_test_support.h"
#include "support/files.h"

namespace qz::users {
namespace {

using qz::test::Put;
using qz::test::Slurp;

constexpr int kStationUser = 5;

// Every test runs as K1ABC on stream 5 of the node QZ1NODE. The user has no Location at first, so
// a test that expects a heading sets one itself.
struct StationTest : ::testing::Test, link::test::LinkHarness {
  StationTest() {
    t.node.settings.ClusterCall = "QZ1NODE";
    Streams(8);
    ConnectLink();
    User(kStationUser, "K1ABC", 7, 123);
    Row(kStationUser).CustomPrompt = "P>";
    link.CurrentStream = kStationUser;
  }
  void UserFile(const std::string& name, std::string_view text) {
    Put(t.node.home / "data/user" / (name + ".dat"), text);
  }
  // Replaces the whole network user list. Element 0 holds only a label, so the entries start at 1
  // and the count leaves the label out. With two entries the count is 2, while the vector ends up
  // with eight elements, the last five of them empty.
  void Network(std::initializer_list<const char*> entries) {
    nodes::Nodes& n = t.node.nodes;
    n.FullUserList.assign(1, " FullUserList");
    for (const char* e : entries) n.FullUserList.emplace_back(e);
    n.FullUserListCount = static_cast<int>(entries.size());
    n.FullUserList.resize(n.FullUserList.size() + 5);  // spare slots above the count
  }
  // Runs the command as the test user and returns only the text sent to his stream. The output is
  // cut at each \x04, and records for other streams are passed over. From a record such as 0, 5,
  // text, tail, parted by \x03, the text between the head and the last \x03 is kept.
  std::string Ask(std::string_view line) {
    link.CurrentStream = kStationUser;
    t.node.commands.UsersRequest(line);
    const std::string bytes = Available();
    std::string text;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\x04'); end != std::string::npos; end = bytes.find('\x04', start)) {
      const std::string record = bytes.substr(start, end - start);
      start = end + 1;
      // The stream number is joined on at run time. Written into the literal straight after \x03,
      // its digit would be read as part of the hex escape.
      const std::string head = std::string("0\x03") + std::to_string(kStationUser) + "\x03";
      if (record.starts_with(head)) text += record.substr(head.size(), record.rfind('\x03') - head.size());
    }
    return text;
  }
};

TEST_F(StationTest, AnUnknownCallGivesTheBareLabels) {
  EXPECT_EQ(Ask("sh/station q9zzz"),
            "User         : Q9ZZZ\r\n"
            "Home Node    : \r\n"
            "Name         : \r\n"
            "QTH          : \r\n"
            "Location     : \r\n"
            "Heading      :\r\n"
            "P>\r\n");
  // The command must leave the current stream as it found it, since whatever runs next works on
  // that stream.
  EXPECT_EQ(link.CurrentStream, kStationUser);
}

// Without a call, SH/STATION once answered nothing and logged a fault.
TEST_F(StationTest, WithoutACallTheUsersOwnStation) {
  UserFile("K1ABC", "PC41^K1ABC^1^Ann\r\nPC41^K1ABC^2^Boston\r\n");
  EXPECT_EQ(Ask("sh/station"),
            "User         : K1ABC\r\n"
            "Home Node    : \r\n"
            "Name         : Ann\r\n"
            "QTH          : Boston\r\n"
            "Location     : \r\n"
            "Heading      :\r\n"
            "P>\r\n");
  EXPECT_EQ(ErrorLog(), "");
}

// The values came from a user or a peer: their control bytes reach no one's terminal.
TEST_F(StationTest, ControlBytesOfTheValuesAreShownAsBlanks) {
  // Each control byte, DEL (\x7f) included, becomes one blank and is not dropped: Bos\x07ton\x01
  // is shown as "Bos ton " with a blank at its end. The byte \xe9 is above the control range and
  // passes unchanged.
  UserFile("K1ABC", "PC41^K1ABC^1^A\x1b[2Jn\x7fn\xe9\r\nPC41^K1ABC^2^Bos\x07ton\x01\r\nPC41^K1ABC^4^QZ2\x08NODE\r\n");
  EXPECT_EQ(Ask("sh/station"),
            "User         : K1ABC\r\n"
            "Home Node    : QZ2 NODE\r\n"
            "Name         : A [2Jn n\xe9\r\n"
            "QTH          : Bos ton \r\n"
            "Location     : \r\n"
            "Heading      :\r\n"
            "P>\r\n");
}

TEST_F(StationTest, AStationWithPc41DataAtTwoNodes) {
  UserFile("N0CALL",
           "PC41^N0CALL^1^John\r\nPC41^N0CALL^2^Boston\r\nPC41^N0CALL^3^42 21 n 71 3 w\r\n"
           "PC41^N0CALL^4^QZ2AAA\r\nPC41^N0CALL^5^FN42\r\nOPTIONS^254\r\n");
  // The heading needs both ends: this is the user's own position, and the station's comes from its
  // PC41 record 3, stored in lower case and shown in upper case.
  Row(kStationUser).Location = "51 30 N 0 7 W";
  // The call asked for without an SSID also finds N0CALL-2, but not N0CALLX, which merely begins
  // with the same letters. The last entry repeats N0CALL at another node and gets no line of its
  // own, though the count includes it.
  Network({"A1B QZ2AAA", "N0CALL QZ2AAA", "N0CALL-2 QZ3BBB", "N0CALLX QZ3BBB", "N0CALL QZ9ZZZ"});
  User(6, "QZ2AAA", 118, 200);
  EXPECT_EQ(Ask("sh/station n0call"),
            "User         : N0CALL (at QZ2AAA)\r\n"
            "User         : N0CALL-2 (at QZ3BBB)\r\n"
            "Home Node    : QZ2AAA\r\n"
            "Name         : John\r\n"
            "QTH          : Boston\r\n"
            "Location     : 42 21 N 71 3 W (FN42)\r\n"
            "Heading      : 288 deg  3273 mi.  5267 km.\r\n"
            "P>\r\n");
  // The station's node is linked and speaks PC92: it is asked for fresh data.
  ASSERT_EQ(link.SendQueue.size(), 2u);  // element 0 is never used
  // The query names the station's node first, then this node's ClusterCall. QZ3BBB, where N0CALL-2
  // is logged in, has no stream here and gets no query.
  EXPECT_NE(link.SendQueue[1].find("PC34^QZ2AAA^QZ1NODE^FOR/OPERNAM N0CALL^~"), std::string::npos);
}

// The query goes neither to a linked node whose stream has the value 29, where the test above has
// 118, nor to this node itself.
TEST_F(StationTest, NoQueryToAnOldNodeOrTheOwnNode) {
  Network({"N0CALL QZ2AAA"});
  User(6, "QZ2AAA", 29, 200);
  Ask("sh/station N0CALL");
  // A size of 1 means that nothing was queued, because the unused element 0 is counted too.
  EXPECT_EQ(link.SendQueue.size(), 1u);
  Network({"N0CALL QZ1NODE"});
  // Asked with an SSID, the call must match exactly: the list holds only N0CALL, so no "(at
  // QZ1NODE)" follows N0CALL-2. The 34 characters compared run up to the end of "Home Node".
  EXPECT_EQ(Ask("sh/station N0CALL-2").substr(0, 34), "User         : N0CALL-2\r\nHome Node");
  Ask("sh/station N0CALL");
  EXPECT_EQ(link.SendQueue.size(), 1u);
}

TEST_F(StationTest, AnUnreadableLocationLeavesTheHeadingBare) {
  UserFile("N0CALL", "PC41^N0CALL^3^somewhere\r\n");
  // With the user's own position known, the bare heading can only be due to the station's
  // location.
  Row(kStationUser).Location = "51 30 N 0 7 W";
  const std::string reply = Ask("sh/station N0CALL");
  EXPECT_NE(reply.find("Location     : SOMEWHERE\r\nHeading      :\r\n"), std::string::npos) << reply;
}

TEST_F(StationTest, Pc41ValuesForTheSpotIntakeAndHeading) {
  // The slash of the call is a p in the file name. Both records are wrapped in quotes, which the
  // read must strip before it can use them.
  UserFile("EA8pN0CALL", "\"PC41^EA8/N0CALL^3^28 5 N 15 25 W\"\r\n\"PC41^EA8/N0CALL^5^IL18\"\r\n");
  std::array<std::string, 6> info{};
  // An unset hook ends the test here, before it is called. Value n of the PC41 records lands in
  // element n of the array.
  ASSERT_TRUE(t.node.geo.PC41forCall);
  EXPECT_TRUE(t.node.geo.PC41forCall("EA8/N0CALL", info));
  EXPECT_EQ(info[3], "28 5 N 15 25 W");
  EXPECT_EQ(info[5], "IL18");
  // The quoted file is written back without its quotes.
  EXPECT_EQ(Slurp(t.node.home / "data/user/EA8pN0CALL.dat"),
            "PC41^EA8/N0CALL^3^28 5 N 15 25 W\r\nPC41^EA8/N0CALL^5^IL18\r\n\r\n");
  EXPECT_FALSE(t.node.geo.PC41forCall("Q9ZZZ", info));
  // The array still held the values of EA8/N0CALL, so a call that is not found must clear it.
  // Otherwise a caller could take one station's position for another's.
  EXPECT_EQ(info, (std::array<std::string, 6>{}));
}

// Calls from other nodes reach a file path only when they are plain callsigns.
TEST_F(StationTest, OnlyAValidCallBecomesAFileName) {
  // The bait lies where the bad calls below would lead: from data/user, "../secret" gives
  // data/secret.dat and "/../../secret" gives secret.dat in the home folder.
  Put(t.node.home / "data/secret.dat", "PC41^X^1^leaked\r\n");
  Put(t.node.home / "secret.dat", "PC41^X^1^leaked\r\n");
  std::array<std::string, 6> info{};
  // Lower case is refused as well, so callers have to pass the call in upper case. Had a bait file
  // been read, info[1] would hold "leaked".
  for (const char* call : {"../secret", "/../../secret", "..", "K1?BC", "", "k1abc"}) {
    SCOPED_TRACE(call);
    EXPECT_FALSE(t.node.geo.PC41forCall(call, info));
    EXPECT_EQ(info[1], "");
  }
  EXPECT_FALSE(t.node.users.RemoveQuotedPC41Location("../secret"));
  EXPECT_EQ(Slurp(t.node.home / "data/secret.dat"), "PC41^X^1^leaked\r\n");
}

TEST_F(StationTest, QuotedLocationsAreRemoved) {
  UserFile("N0CALL", "\"PC41^N0CALL^3^42 21 N 71 3 W\"\r\nOPTIONS^254\r\n\"PC41^N0CALL^1^John\"\r\n\r\n");
  // PC41Values is shared by successive calls, so a value left by an earlier one must not survive.
  t.node.users.PC41Values[1] = "stale";
  // The answer is false even though a line is removed, so the result cannot be used to tell
  // whether the file changed.
  EXPECT_FALSE(t.node.users.RemoveQuotedPC41Location("N0CALL"));
  EXPECT_EQ(t.node.users.PC41Values[1], "");
  // Only the quoted location record goes. The quoted name record keeps its quotes, and the empty
  // line at the end is dropped.
  EXPECT_EQ(Slurp(t.node.home / "data/user/N0CALL.dat"), "OPTIONS^254\r\n\"PC41^N0CALL^1^John\"\r\n");
  // A file that would be left empty stays as it is.
  UserFile("G0ABC", "\"PC41^G0ABC^3^1 2 N 3 4 W\"\r\n");
  t.node.users.RemoveQuotedPC41Location("G0ABC");
  EXPECT_EQ(Slurp(t.node.home / "data/user/G0ABC.dat"), "\"PC41^G0ABC^3^1 2 N 3 4 W\"\r\n");
}

}  // namespace
}  // namespace qz::users
