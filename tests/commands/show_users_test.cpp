// SH/USERS and SH/CONFIGURATION: columns of five, the busy refusal, the node and skimmer
// forms.
#include <gtest/gtest.h>

#include "commands/commands_test_support.h"

namespace qz::test {
namespace {

// Checks the column listings of SH/USERS and SH/CONFIGURATION character by character. The tests
// set the local users or mark streams as node links, type a command and compare the reply with
// cells padded to 13 or 12 characters. The listings are refused when the scheduler's last
// heartbeat is too old, so the constructor sends one before each test. The cell helpers need a
// text no longer than the cell, which is why the cut calls are written out in full.
class Listings : public CommandsTest {
 protected:
  Listings() { Heartbeat(); }
  static std::string Cell13(std::string s) { return s.append(13 - s.size(), ' '); }
  static std::string Cell12(std::string s) { return s.append(12 - s.size(), ' '); }
  // A stream linked to a node (the NODES form lists the established node links).
  void LinkedNode(int stream, const char* call) {
    link::Stream& row = t.node.link.StreamTable.at(stream);
    row.Callsign = call;
    // The NODES form picks its rows by the state and kind of the stream, so both have to be set
    // along with the call.
    row.StreamState = 117;
    row.LinkKind = 3;
  }
};

// Each entry is a call and its stream number; the listing shows only the call. A blank line
// follows the last row.
TEST_F(Listings, UsersInOneRow) {
  SetLocalUsers({"K1ABC 3", "N2XYZ 5", "W1AW 4"});
  EXPECT_EQ(Type("sh/users"), "Node         Callsigns\r\n\r\n" + Cell13("QZ1NODE") + Cell13("K1ABC") +
                                  Cell13("N2XYZ") + Cell13("W1AW") + "\r\n" + "\r\n<P>");
  EXPECT_EQ(Type("sh/u"), out);
}

// A row holds five calls. The sixth goes under the first, behind 13 blanks in place of the node's
// name.
TEST_F(Listings, SixthUserStartsASecondRow) {
  SetLocalUsers({"A1A 1", "B1B 2", "C1C 3", "D1D 4", "E1E 5", "F1F 6"});
  EXPECT_EQ(Type("sh/users"), "Node         Callsigns\r\n\r\n" + Cell13("QZ1NODE") + Cell13("A1A") +
                                  Cell13("B1B") + Cell13("C1C") + Cell13("D1D") + Cell13("E1E") +
                                  "\r\n" + std::string(13, ' ') + Cell13("F1F") + "\r\n\r\n<P>");
}

// The fifth call already ends its row, so the end of the list must not add another empty row
// before the closing blank line.
TEST_F(Listings, FiveUsersCloseTheRowOnce) {
  SetLocalUsers({"A1A 1", "B1B 2", "C1C 3", "D1D 4", "E1E 5"});
  EXPECT_EQ(Type("sh/users"), "Node         Callsigns\r\n\r\n" + Cell13("QZ1NODE") + Cell13("A1A") +
                                  Cell13("B1B") + Cell13("C1C") + Cell13("D1D") + Cell13("E1E") +
                                  "\r\n\r\n<P>");
}

// The cut follows the cell width: 13 characters keep the slash for SH/USERS, 12 drop it in the
// NODES form. No blank is left between a cut call and the next column.
TEST_F(Listings, LongCallsAreCut) {
  SetLocalUsers({"VERYLONGCALL/P/MM 3"});
  EXPECT_EQ(Type("sh/users"), "Node         Callsigns\r\n\r\n" + Cell13("QZ1NODE") +
                                  "VERYLONGCALL/" + "\r\n\r\n<P>");
  LinkedNode(4, "VERYLONGCALL/P/MM");
  EXPECT_EQ(Type("sh/c/n"), "Node         Connected Nodes\r\n" + Cell12("QZ1NODE") + "VERYLONGCALL" +
                                "\r\n<P>");
}

TEST_F(Listings, NoUsers) {
  SetLocalUsers({});
  EXPECT_EQ(Type("sh/users"), "Node         Callsigns\r\n\r\n" + Cell13("QZ1NODE") + "\r\n<P>");
  EXPECT_EQ(Type("sh/c"), "Cluster Configuration:\r\n" + Cell13("QZ1NODE") + "\r\n<P>");
  // Without links or skimmers the node's own line still ends before the prompt.
  EXPECT_EQ(Type("sh/c/n"), "Node         Connected Nodes\r\n" + Cell12("QZ1NODE") + "\r\n<P>");
  EXPECT_EQ(Type("sh/c/s"), "Node        Skimmers\r\n" + Cell12("QZ1NODE") + "\r\n<P>");
}

TEST_F(Listings, TooBusy) {
  SetLocalUsers({"K1ABC 3"});
  // The heartbeat is made 12 seconds old, the number the refusal quotes. Two seconds are then
  // added, and an age of 10 is accepted.
  t.node.scheduler.HeartbeatTime =
      static_cast<int>(t.node.utc.LocalSecondsSinceMidnight()) - 12;
  EXPECT_EQ(Type("sh/users"), "Show/Users:  System too busy (12)  Please try later.\r\n<P>");
  EXPECT_EQ(Type("sh/c/n"), "Show/Config:  System too busy (12)  Please try later.\r\n<P>");
  EXPECT_EQ(Type("sh/conf"), "Show/Config:  System too busy (12)  Please try later.\r\n<P>");
  t.node.scheduler.HeartbeatTime += 2;
  EXPECT_EQ(Type("sh/users").substr(0, 22), "Node         Callsigns");
}

TEST_F(Listings, Configuration) {
  SetLocalUsers({"K1ABC 3", "W1AW 4"});
  const std::string section = Cell13("QZ1NODE") + Cell13("K1ABC") + Cell13("W1AW") + "\r\n";
  EXPECT_EQ(Type("sh/c"), "Cluster Configuration:\r\n" + section + "<P>");
  EXPECT_EQ(t.node.link.ItemKind, 3);
  EXPECT_EQ(Type("sh/con"), out);
  // Naming a node puts a blank line after the heading and lists that node alone; an unknown name
  // leaves only the blank line. Two words or a fourth part are ignored and give the plain listing.
  EXPECT_EQ(Type("sh/c qz1node"), "Cluster Configuration:\r\n\r\n" + section + "<P>");
  EXPECT_EQ(Type("sh/c w1xyz"), "Cluster Configuration:\r\n\r\n<P>");
  EXPECT_EQ(Type("sh/c a b"), "Cluster Configuration:\r\n" + section + "<P>");
  EXPECT_EQ(Type("sh/c/n/x"), "Cluster Configuration:\r\n" + section + "<P>");
}

// The two commands differ on an entry without a call: SH/CONFIGURATION skips it, while SH/USERS
// spends an empty cell on it.
TEST_F(Listings, ConfigurationPassesOverEmptyCalls) {
  SetLocalUsers({" 3", "K1ABC 4"});
  EXPECT_EQ(Type("sh/c"), "Cluster Configuration:\r\n" + Cell13("QZ1NODE") + Cell13("K1ABC") +
                              "\r\n<P>");
  EXPECT_EQ(Type("sh/users"), "Node         Callsigns\r\n\r\n" + Cell13("QZ1NODE") +
                                  std::string(13, ' ') + Cell13("K1ABC") + "\r\n\r\n<P>");
}

// The links are made in the order QZ3NODE, QZ2NODE and come out sorted by call, not by stream. The
// list used for this is shared with the skimmer form and is left with a single empty element.
TEST_F(Listings, NodesFormListsAndEmptiesTheList) {
  LinkedNode(4, "QZ3NODE");
  LinkedNode(5, "QZ2NODE");
  EXPECT_EQ(Type("sh/c/n"), "Node         Connected Nodes\r\n" + Cell12("QZ1NODE") +
                                Cell12("QZ2NODE") + Cell12("QZ3NODE") + "\r\n<P>");
  EXPECT_EQ(t.node.link.LocalSkimmerList, std::vector<std::string>{""});
}

// An unknown third part gets the prompt alone, without heading or error text, and so does a known
// one followed by a further word.
TEST_F(Listings, OtherThirdPartsListNothing) {
  EXPECT_EQ(Type("sh/c/x"), "<P>");
  EXPECT_EQ(Type("sh/c/nodes more"), "<P>");
}

TEST_F(Listings, SkimmerForm) {
  const std::string reply = Type("sh/c/s");
  EXPECT_TRUE(reply.starts_with("Node        Skimmers\r\n" + Cell12("QZ1NODE"))) << reply;
  EXPECT_TRUE(reply.ends_with("<P>"));
  EXPECT_EQ(t.node.link.LocalSkimmerList, std::vector<std::string>{""});
}

}  // namespace
}  // namespace qz::test
