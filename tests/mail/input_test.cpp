// What users and peers may put into the store: a bound on one message's size, plain text
// only, addresses that are addresses, an answer to every command line, and the truth when
// the disk is full.
#include "mail/mail_test_support.h"

namespace qz::mail::test {
namespace {

constexpr std::string_view kOffer = "PC28^GB7AAA^GB7BBB^ALL^DL1XYZ^14-Dec-2026^0450Z^0^big^ ^5^0^ ^GB7BBB^~";

std::string BodyOf(const std::string& file) { return file.substr(file.find("\r\n") + 2); }

struct BoundTest : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    t.node.settings.MaxMailLines = 12;
    t.node.settings.MaxMailBytes = 100;
  }
};

TEST_F(BoundTest, AUsersMessagePastTheBoundIsRefusedAndNoLineOfItRunsAsACommand) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
  } cases[] = {
      {"too many lines", std::vector<std::string>(13, "x")},
      {"too many bytes", {std::string(60, 'a'), std::string(60, 'b')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session(3, {"SP W1AW", "subject"});
    Out();
    for (const std::string& l : c.body) Type(3, l);
    EXPECT_EQ(Out()[3],
              "*** Message too long - more than 12 lines or 100 bytes; it will not be stored. /EXit or /CAncel to "
              "end\r\n");
    EXPECT_TRUE(Row(3).ComposeBuffer.body.empty()) << "what was gathered is freed at once";
    // Lines after the bound still belong to the message, commands included.
    EXPECT_EQ(Session(3, {"KILL 1", "DX 14025 K1ABC"}), "");
    EXPECT_EQ(Session(3, {"/EX"}), "*** Message not stored - it was longer than 12 lines or 100 bytes\r\n>\r\n");
    EXPECT_TRUE(Row(3).ComposeBuffer.empty());
  }
  EXPECT_TRUE(Files().empty());
  // At the bound itself the message is stored.
  Session(3, {"SP W1AW", "subject"});
  for (int i = 0; i < 12; ++i) Type(3, "l" + std::to_string(i));
  EXPECT_EQ(Session(3, {"/EX"}), "Message #3 accepted\r\n>\r\n");
}

TEST_F(BoundTest, APeersTransferPastTheBoundIsRefusedWithPc42AndOneLogLine) {
  Out();
  FromNode(1, kOffer);
  EXPECT_EQ(Out()[1], "PC30^GB7BBB^GB7AAA^1^\r\n");
  std::string answers;
  for (int i = 1; i <= 200; ++i) {
    FromNode(1, "PC29^GB7AAA^GB7BBB^7^line " + std::to_string(i) + "^~");
    answers += Out()[1];
  }
  // Two PC31 for the first ten lines; the thirteenth is one too many.
  EXPECT_EQ(answers, "PC31^GB7BBB^GB7AAA^1^\r\nPC31^GB7BBB^GB7AAA^1^\r\nPC42^GB7BBB^GB7AAA^1^\r\n");
  EXPECT_TRUE(Row(1).ComposeBuffer.body.empty());
  FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  EXPECT_EQ(Out()[1], "");
  EXPECT_TRUE(Row(1).ComposeBuffer.empty());
  EXPECT_TRUE(Files().empty());
  const std::string log = ErrorLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("PC29 from GB7BBB refused with PC42: message 1 longer than 12 lines or 100 bytes"),
            std::string::npos)
      << log;
  // The next message of the same peer is taken as ever.
  FromNode(1, kOffer);
  FromNode(1, "PC29^GB7AAA^GB7BBB^7^small^~");
  FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  EXPECT_EQ(Out()[1], "PC30^GB7BBB^GB7AAA^2^\r\nPC33^GB7BBB^GB7AAA^2^\r\n");
  EXPECT_EQ(BodyOf(Slurp(mail.MessagePath(2))), "small\r\n");
}

TEST_F(MailTest, ControlBytesNeverReachTheStore) {
  Session(3, {"SP W1AW", "sub\x07ject", std::string("be\x01ll\x07\x1b[2J\ttab\x7f"), "/EX"});
  const std::string mine = Slurp(mail.MessagePath(1));
  EXPECT_EQ(BodyOf(mine), "bell[2J tab\r\n");
  EXPECT_NE(mine.find("^subject^"), std::string::npos) << mine;
  FromNode(1, "PC28^GB7AAA^GB7BBB^ALL^DL1XYZ^14-Dec-2026^0450Z^0^s\x01^ ^5^0^ ^GB7BBB^~");
  FromNode(1, "PC29^GB7AAA^GB7BBB^7^ring\x07\x07 me\x1b^~");
  FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  const std::string theirs = Slurp(mail.MessagePath(2));
  EXPECT_EQ(BodyOf(theirs), "ring me\r\n");
  EXPECT_NE(theirs.find("^s^"), std::string::npos) << theirs;
  // READ sends what was stored.
  const std::string read = Session(4, {"READ 2"});
  EXPECT_EQ(read.find_first_of("\x01\x07\x1b"), std::string::npos);
}

TEST_F(MailTest, OnlyACallsignOrABulletinAddressOpensAMessage) {
  struct Case {
    std::string line;
    std::string reply;
  } cases[] = {
      {"SP ../../../x", "*** No station specified ***\r\n>\r\n"},
      {"SP *", "*** No station specified ***\r\n>\r\n"},
      {"SP " + std::string(300, 'K'), "*** No station specified ***\r\n>\r\n"},
      {"SP 1234", "*** No station specified ***\r\n>\r\n"},
      {std::string("SP G4ABC\0X", 10), "*** No station specified ***\r\n>\r\n"},
      {"SP A B C", "*** Only one station can be specified ***\r\n>\r\n"},
      {"SEND W1AW K1ABC", "*** Only one station can be specified ***\r\n>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    link.CurrentStream = 3;
    Out();
    mail.UserSendMail(c.line);
    EXPECT_EQ(Out()[3], c.reply);
    EXPECT_TRUE(Row(3).ComposeBuffer.empty());
  }
  EXPECT_EQ(mail.LastMessageNumber, 0);
  // What is taken: a callsign with or without SSID, a bulletin address, and the receipt word.
  Session(3, {"SP W1AW RR", "s", "/ex"});
  Session(3, {"SEND ALL", "s", "/ex"});
  EXPECT_EQ(Split(HeaderLineOf(Slurp(mail.MessagePath(1))), '^')[9], "1");
  EXPECT_TRUE(fs::exists(mail.MessagePath(2)));
}

TEST_F(MailTest, EveryMailCommandLineIsAnswered) {
  PutMessage(1, Header("G4ABC", "W1AW", "one"));
  mail.NodeMail();
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"KILL 99999999999", "KILL 99999999999 - not a valid command\r\n>\r\n"},
      {"KILL -1", "KILL -1 - not a valid command\r\n>\r\n"},
      {"KILL ../x", "KILL ../x - not a valid command\r\n>\r\n"},
      {"KILL *", "KILL * - not a valid command\r\n>\r\n"},
      {"DELETE 2147483647", "DELETE 2147483647 - not a valid command\r\n>\r\n"},
      {"READ 1 2 3", "READ 1 2 3 - not a valid command\r\n>\r\n"},
      {"READ 1 DELETE", "READ 1 DELETE - not a valid command\r\n>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Session(3, {c.line}), c.reply);
  }
  EXPECT_TRUE(fs::exists(mail.MessagePath(1)));
  EXPECT_EQ(ErrorLog().find("not numeric"), std::string::npos) << "a user's typing is no fault of the node";
}

// A receipt asked by a sender that is no address is not made, and its lines never become
// a message to something else (here the subject line "Re: ALL" would open a bulletin).
TEST_F(MailTest, NoReceiptToASenderThatIsNoAddress) {
  PutMessage(1, " ^1^6^W1AW^1234^14-Dec-2026^0400Z^ALL^^1^GB7AAA^1^0");
  mail.NodeMail();
  EXPECT_NE(Session(4, {"READ 1"}).find("Subj: ALL"), std::string::npos);
  EXPECT_TRUE(Row(4).ComposeBuffer.empty());
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg"}));
}

TEST_F(MailTest, AFullDiskIsToldAndWhatWasStoredIsListed) {
  // The message fits but its tidy-up rewrite does not: it is stored and listed.
  t.node.core.files.WriteFault = [](const fs::path& p) {
    return p.extension() == ".msg" ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  };
  EXPECT_EQ(Session(3, {"SP W1AW", "first", "text", "/EX"}), "Enter Subject (30 characters max):\r\n"
                                                             "Enter body of message,  Ctrl-Z or /EXit to end, "
                                                             "/CAncel to cancel\r\nMessage #1 accepted\r\n>\r\n");
  EXPECT_NE(Session(3, {"DIR"}).find("first"), std::string::npos);
  // Nothing can be written: the user is told, and no file is left.
  t.node.core.files.WriteFault = [](const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); };
  EXPECT_TRUE(Session(3, {"SP W1AW", "second", "text", "/EX"})
                  .ends_with("/CAncel to cancel\r\n*** Message not stored - the node could not write it\r\n>\r\n"));
  const std::string dir = Session(3, {"DIR"});
  EXPECT_NE(dir.find("first"), std::string::npos) << dir;
  EXPECT_EQ(dir.find("second"), std::string::npos) << dir;
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg"}));
}

}  // namespace
}  // namespace qz::mail::test
