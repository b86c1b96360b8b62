// The message store (NodeMail, PURGE/MAIL, REBUILD/MSGDIR) and the reading commands.
#include <sys/stat.h>

#include "mail/mail_test_support.h"

namespace qz::mail::test {
namespace {

struct ReadingTest : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    PutMessage(5, Header("G4ABC", "W1AW", "to g4abc"));
    PutMessage(6, Header("W1AW", "K1ABC", "private for w1aw", "1"));
    PutMessage(7, Header("W1AW", "K1ABC", "old private", "p"));
    PutMessage(8, Header("ALL", "W1AW", "QSL info"));
    mail.NodeMail();
  }
};

TEST_F(ReadingTest, DirListsNewestFirstInItsColumns) {
  EXPECT_EQ(Session(3, {"DIR"}),
            "   Msg   Size       To    From   Date  Time  Subject\r\n"
            "     8      6      ALL     W1AW 14-Dec 0400Z QSL info\r\n"
            "     7 p    6     W1AW    K1ABC 14-Dec 0400Z old private\r\n"
            "     6 p    6     W1AW    K1ABC 14-Dec 0400Z private for w1aw\r\n"
            "     5      6    G4ABC     W1AW 14-Dec 0400Z to g4abc\r\n"
            ">\r\n");
  EXPECT_EQ(Row(3).MailNumber, 8);
  EXPECT_EQ(Session(3, {"DIR/NEW"}), "Mailbox is empty\r\n>\r\n");
  EXPECT_EQ(Session(3, {"DIR/2"}).find("     6 p"), std::string::npos);
  const std::string own = Session(3, {"DIR/OWN"});
  EXPECT_NE(own.find("to g4abc"), std::string::npos);
  EXPECT_EQ(own.find("QSL"), std::string::npos);
  EXPECT_NE(Session(3, {"DIR/SUBJECT QSL"}).find("QSL info"), std::string::npos);
  EXPECT_EQ(Session(3, {"DIR/SUBJECT qsl"}).find("Mailbox is empty"), std::string::npos)
      << "upper-cased search finds the capitals";
  // A one-digit day shows a blank for its leading zero.
  PutMessage(9, Header("ALL", "W1AW", "early", "0", "05-Mar-2026", "-"));
  const std::string one = Session(3, {"DIR/1"});
  EXPECT_NE(one.find("     9-     6      ALL     W1AW  5-Mar 0400Z early\r\n"), std::string::npos) << one;
}

// A size wider than its column is not cut into another number: it goes in kilobytes, or
// whole when even that is too wide.
TEST_F(ReadingTest, DirShowsABigSizeInKilobytesOrWhole) {
  const struct {
    const char* size;
    const char* shown;
  } cases[] = {
      {"99999", "99999"},  {"100000", " 98k"}, {"300300", " 294k"}, {"10238976", "9999k"},
      {"10238977", "10238977"}, {"1234567890", "12345"},  // no number this node writes: as it stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string header = Header("ALL", "W1AW", "big");
    header.replace(header.find("^6^"), 3, "^" + std::string(c.size) + "^");
    PutMessage(9, header);
    const std::string one = Session(3, {"DIR/1"});
    std::string shown = c.shown;
    if (shown.size() < 5) shown.insert(0, 5 - shown.size(), ' ');
    EXPECT_NE(one.find("     9  " + shown + "      ALL     W1AW 14-Dec 0400Z big\r\n"), std::string::npos) << one;
  }
}

TEST_F(ReadingTest, ReadAndKillRepliesAsOneTable) {
  struct Case {
    int stream;
    const char* line;
    const char* reply;
  } cases[] = {
      // own, another's private (also an old "p" header), missing, not a number
      {3, "READ 5", "Msg: 5 From: W1AW Date: 14-Dec-2026 0400Z Subj: to g4abc\r\nline\r\n\r\n>\r\n"},
      {3, "READ 6", "Access denied\r\n>\r\n"},
      {3, "READ 7", "Access denied\r\n>\r\n"},
      {5, "READ 000006", "Msg: 000006 From: K1ABC Date: 14-Dec-2026 0400Z Subj: private for w1aw\r\nline\r\n\r\n>\r\n"},
      {3, "READ 99", "Message not found\r\n>\r\n"},
      {3, "READ ..\\abc", "Message not found\r\n>\r\n"},
      {3, "READ ../../cluster.cfg", "Message not found\r\n>\r\n"},
      {3, "READ 5 6", "READ 5 6 - not a valid command\r\n>\r\n"},
      {3, "READ 1000005", "Msg: 1000005 From: W1AW Date: 14-Dec-2026 0400Z Subj: to g4abc\r\nline\r\n\r\n>\r\n"},
      // no current message for W1AW: G4ABC read last
      {4, "KILL", "No current message\r\n>\r\n"},
      {3, "KILL 6", "Not Allowed to delete mail message #  6\r\n>\r\n"},
      {4, "KILL 99", "Message 99 not found\r\n>\r\n"},
      {4, "KILL 1 2 3", "KILL 1 2 3 - not a valid command\r\n>\r\n"},
      {4, "KILL 7-5", ">\r\n"},
      {4, "KILL 6-8", "Message #  6 deleted\r\nMessage #  7 deleted\r\nMessage #  8 deleted\r\n>\r\n"},
      // the range stops at the highest number in use
      {3, "KILL 5-99999999",
       "Message #  5 deleted\r\nMessage 6 not found\r\nMessage 7 not found\r\nMessage 8 not found\r\n>\r\n"},
      {3, "KILL", "Message 5 not found\r\n>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Session(c.stream, {c.line}), c.reply);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"000005.del", "000006.del", "000007.del", "000008.del"}));
}

// A message file that DIR leaves out is not there for READ either: "Message not found",
// however it is damaged, and the error log names it once however often it is asked for.
// A file the system keeps write-only stands in for one the node may not read.
TEST_F(ReadingTest, ReadOfAMessageDirLeavesOutIsNotFoundAndNamedOnce) {
  const fs::path writeOnly = "/sys/bus/pci/rescan";
  const struct {
    const char* number;
    const char* reason;
  } cases[] = {
      {"11", "header of 3 fields"}, {"12", "empty"}, {"13", "not a regular file"}, {"14", "Permission denied"},
  };
  PutMessage(11, "too^few^fields");
  Put(Msg("000012.msg"), "");
  ASSERT_EQ(::mkfifo(Msg("000013.msg").c_str(), 0600), 0);
  std::error_code ec;
  const bool unreadable = fs::is_regular_file(writeOnly, ec);
  if (unreadable) fs::create_symlink(writeOnly, Msg("000014.msg"));
  mail.NodeMail();
  EXPECT_EQ(Session(3, {"DIR"}).find("\r\n    1"), std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    if (std::string_view(c.number) == "14" && !unreadable) continue;
    for (int read = 0; read < 3; ++read) {
      EXPECT_EQ(Session(3, {"READ " + std::string(c.number)}), "Message not found\r\n>\r\n");
    }
    const std::string log = ErrorLog();
    const std::string name = "0000" + std::string(c.number) + ".msg";
    const std::size_t at = log.find(name);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(name, at + 1), std::string::npos) << log;
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.reason), std::string::npos) << log;
  }
}

// A damaged or received message file may hold control bytes in its subject or text; DIR and
// READ show blanks for them, and the text keeps its line breaks.
TEST_F(ReadingTest, DirAndReadShowNoControlBytes) {
  PutMessage(9, Header("ALL", "W1AW", "\x1b[2Jclear\x07"), "a\x1b[2Jb\x07\r\nc\rd\x7f");
  mail.NodeMail();
  EXPECT_NE(Session(3, {"DIR/1"}).find("W1AW 14-Dec 0400Z  [2Jclear \r\n"), std::string::npos);
  EXPECT_EQ(Session(3, {"READ 9"}),
            "Msg: 9 From: W1AW Date: 14-Dec-2026 0400Z Subj:  [2Jclear \r\na [2Jb \r\nc d \r\n\r\n>\r\n");
}

// READ alone, as the new-mail notice asks for it: the user's oldest unread message, then
// the next; mail to others is not his to be shown this way.
TEST_F(ReadingTest, ReadAloneReadsTheNextUnreadMessage) {
  EXPECT_EQ(Session(4, {"READ"}),
            "Msg: 6 From: K1ABC Date: 14-Dec-2026 0400Z Subj: private for w1aw\r\nline\r\n\r\n>\r\n");
  EXPECT_EQ(Session(4, {"read"}),
            "Msg: 7 From: K1ABC Date: 14-Dec-2026 0400Z Subj: old private\r\nline\r\n\r\n>\r\n");
  EXPECT_EQ(Session(4, {"READ"}), "No unread mail\r\n>\r\n");
  EXPECT_EQ(Session(3, {"REA"}), "Msg: 5 From: W1AW Date: 14-Dec-2026 0400Z Subj: to g4abc\r\nline\r\n\r\n>\r\n");
  EXPECT_EQ(Session(5, {"READ"}), "No unread mail\r\n>\r\n");
  // KILL alone now deletes what READ alone showed.
  EXPECT_EQ(Session(3, {"KILL"}), "Message #  5 deleted\r\n>\r\n");
}

// A message shown brings the hidden monitor pane back; a READ that shows none leaves it.
TEST_F(ReadingTest, AMessageShownBringsTheHiddenMonitorPaneBack) {
  ui::MainWindow& ui = t.node.ui;
  const auto hide = [&] {
    ui.MonitorVisible = false;
    t.node.scheduler.MonitorShown = false;
  };
  hide();
  Session(3, {"READ 99"});
  EXPECT_FALSE(ui.MonitorVisible) << "no message shown";
  hide();
  Session(3, {"READ 5"});
  EXPECT_TRUE(ui.MonitorVisible);
  EXPECT_TRUE(t.node.scheduler.MonitorShown);
}

TEST_F(ReadingTest, TheAddresseesFirstReadMarksItAndSendsOneReceipt) {
  PutMessage(9, " ^1^6^W1AW^G4ABC^14-Dec-2026^0400Z^with receipt^^1^GB7AAA^1^0");
  mail.NodeMail();
  // The sysop reads without marking it.
  Session(5, {"READ 9"});
  EXPECT_EQ(Split(mail.MessageIndex.back(), '^')[1], " ");
  Session(4, {"READ 9"});
  const std::string marked = Slurp(mail.MessagePath(9));
  EXPECT_EQ(marked.substr(0, marked.find("\r\n")), "\"-^1^6^W1AW^G4ABC^14-Dec-2026^0400Z^with receipt^^1^GB7AAA^1^ 0\"");
  // The receipt: a private message from the node to the sender.
  const std::string receipt = Slurp(mail.MessagePath(10));
  EXPECT_EQ(receipt, "\" ^1^79^G4ABC^GB7AAA^14-Dec-2026^0440Z^Re: with receipt^^0^GB7AAA^2^0\"\r\n"
                     "Return receipt from delivering node.\r\nMessage read by W1AW 0440Z 14-Dec-2026.\r\n");
  Session(4, {"READ 9"});
  EXPECT_FALSE(fs::exists(mail.MessagePath(11)));
  EXPECT_TRUE(Row(4).ComposeBuffer.empty());
}

TEST_F(MailTest, NodeMailNumbersRepairsAndGoesOnPastABadFile) {
  PutMessage(7, Header("ALL", "W1AW", "seven"), "body\r\n");
  PutMessage(12, Header("ALL", "W1AW", "gone"), "x", ".del");
  PutMessage(3, "bad^header");
  Put(Msg("000004.msg"), "");
  PutMessage(2, " ^p^6^W1AW^G4ABC^05-Mar^0400Z^old", "line");
  Put(Msg("notes.txt"), "not a message");
  mail.NodeMail();
  EXPECT_EQ(mail.LastMessageNumber, 12);
  ASSERT_EQ(mail.MessageIndex.size(), 3u);
  EXPECT_EQ(mail.MessageIndex[1], "000002^ ^1^6^W1AW^G4ABC^05-Mar-2006^0400Z^old^ ^0^GB7AAA^0^0");
  EXPECT_EQ(mail.MessageIndex[2].substr(0, 7), "000007^");
  // Two line breaks after the body become one; one is left alone.
  EXPECT_EQ(Slurp(Msg("000007.msg")), "\"" + Header("ALL", "W1AW", "seven") + "\"\r\nbody\r\n");
  const std::string before = Slurp(Msg("000002.msg"));
  mail.NodeMail();
  EXPECT_EQ(Slurp(Msg("000002.msg")), before);
  EXPECT_NE(ErrorLog().find("NodeMail"), std::string::npos);
  // The next new message takes 13.
  Session(3, {"SP W1AW", "s", "/ex"});
  EXPECT_TRUE(fs::exists(Msg("000013.msg")));
}

TEST_F(MailTest, PurgeAtTheThirtyDayEdge) {
  PutMessage(1, Header("ALL", "W1AW", "31 days", "0", "13-Nov-2026"));
  PutMessage(2, Header("ALL", "W1AW", "30 days", "0", "14-Nov-2026"));
  PutMessage(4, Header("ALL", "W1AW", "deleted"), "x", ".del");
  EXPECT_EQ(Session(5, {"PURGE/MAIL 1"}), ">\r\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"000002.msg"}));
  for (const char* bad : {"PURGE/MAIL 0", "PURGE/MAIL X", "PURGE/MAIL", "PURGE/MAIL 3 X"}) {
    EXPECT_EQ(Session(5, {bad}), "Command Error - " + std::string(bad) + "\r\n>\r\n") << bad;
  }
  EXPECT_EQ(Session(3, {"PURGE/MAIL 1"}), "Command Error - PURGE/MAIL 1\r\n>\r\n");
}

// The purge removes only a message whose date it read: a file it cannot read, or one
// without a whole header (restored badly, or damaged), stays for the sysop. The error log
// names each such file with the reason once, however often the store is read again.
TEST_F(MailTest, PurgeLeavesWhatItCannotReadAndNamesItOnce) {
  PutMessage(1, Header("ALL", "W1AW", "old", "0", "13-Nov-2026"));
  const struct {
    const char* name;
    const char* reason;  // empty where the system's wording is its own
  } cases[] = {
      {"000003.msg", ""},  // not a file: the loader cannot read it
      {"000004.msg", "header of 3 fields"},
      {"000005.msg", "header of 12 fields"},
      {"000006.msg", "empty"},
      {"000007.msg", "no date"},
      {"000008.msg", "not a regular file"},  // a FIFO: read, it would hold the node for good
  };
  fs::create_directories(Msg("000003.msg"));
  ASSERT_EQ(::mkfifo(Msg("000008.msg").c_str(), 0600), 0);
  PutMessage(4, "too^few^fields");
  std::string twelve = Header("ALL", "W1AW", "cut");
  PutMessage(5, twelve.substr(0, twelve.rfind('^')), "x");  // one line break: nothing to repair
  Put(Msg("000006.msg"), "");
  PutMessage(7, Header("ALL", "W1AW", "bad date", "0", "14-De"));
  for (int round = 0; round < 2; ++round) {
    mail.NodeMail();
    mail.Purge("purge/mail 1", true);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"000003.msg", "000004.msg", "000005.msg", "000006.msg", "000007.msg",
                                               "000008.msg"}));
  const std::string log = ErrorLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t at = log.find(c.name);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(c.name, at + 1), std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("LoadFile"), std::string::npos) << log;
}

// A sysop as the Passwords window makes him (level 1) runs the mail sysop commands as one
// of level -1 does; a user of level 0 does not.
TEST_F(MailTest, EverySysopLevelRunsPurgeAndRebuild) {
  for (const int level : {1, -1, 2}) {
    SCOPED_TRACE(level);
    Row(5).SysopLevel = level;
    PutMessage(1, Header("ALL", "W1AW", "old", "0", "13-Nov-2026"));
    PutMessage(3, Header("ALL", "W1AW", "new"));
    EXPECT_EQ(Session(5, {"PURGE/MAIL 1"}), ">\r\n");
    EXPECT_EQ(Session(5, {"REBUILD/MSGDIR"}), ">\r\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg"}));
    fs::remove(Msg("000001.msg"));
  }
  Row(5).SysopLevel = 0;
  EXPECT_EQ(Session(5, {"REBUILD/MSGDIR"}), "Command Error - REBUILD/MSGDIR\r\n>\r\n");
}

TEST_F(MailTest, RebuildRenumbersAndNothingHeldOverwritesAMessage) {
  PutMessage(2, Header("ALL", "W1AW", "two"));
  PutMessage(3, Header("ALL", "W1AW", "three"), "x", ".del");
  PutMessage(5, Header("ALL", "W1AW", "five"));
  mail.NodeMail();
  // W1AW's dialogue holds number 6; G4ABC's bulletin becomes 7 and is queued.
  Session(4, {"SP G4ABC", "held"});
  Session(3, {"SEND ALL", "seven", "/ex"});
  ASSERT_EQ(mail.ForwardQueue.size(), 3u);
  EXPECT_EQ(Session(3, {"REBUILD/MSGDIR"}), "Command Error - REBUILD/MSGDIR\r\n>\r\n");
  EXPECT_EQ(Session(5, {"REBUILD/MSGDIR"}), ">\r\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg", "000002.msg", "000003.msg"}));
  EXPECT_EQ(mail.LastMessageNumber, 3);
  // The queue follows its message to the new number.
  EXPECT_EQ(mail.ForwardQueue[1], "GB7BBB B 000003");
  EXPECT_EQ(mail.transfer.number, 3);
  // The next new message is 4; the held 6 is free and stays 6.
  Session(3, {"SP W1AW", "four", "/ex"});
  EXPECT_NE(Slurp(Msg("000004.msg")).find("^four^"), std::string::npos);
  // A held number that another message took meanwhile moves on to a free one.
  Session(3, {"SP W1AW", "five", "/ex"});
  Session(3, {"SP W1AW", "six", "/ex"});
  EXPECT_EQ(Session(4, {"body", "/ex"}), "Message #7 accepted\r\n>\r\n");
  EXPECT_NE(Slurp(Msg("000006.msg")).find("^six^"), std::string::npos);
  EXPECT_NE(Slurp(Msg("000007.msg")).find("^held^"), std::string::npos);
}

}  // namespace
}  // namespace qz::mail::test
