// The writing dialogue (SEND, SP, REPLY) and the files it writes.
#include <utility>

#include "mail/mail_test_support.h"

namespace qz::mail::test {
namespace {

constexpr std::string_view kSubjectAsk = "Enter Subject (30 characters max):\r\n";
constexpr std::string_view kBodyAsk = "Enter body of message,  Ctrl-Z or /EXit to end, /CAncel to cancel\r\n";

std::vector<std::string> HeaderOf(const std::string& file) {
  return Split(HeaderLineOf(file.substr(0, file.find("\r\n"))), '^');
}

TEST_F(MailTest, TheSendDialogueAndTheExactFile) {
  const std::string got = Session(3, {"SP w1aw", "test", "line one", "line two", "/EX"});
  EXPECT_EQ(got, std::string(kSubjectAsk) + std::string(kBodyAsk) + "Message #1 accepted\r\n>\r\n");
  // Written with a blank line after the body; the index rebuild of the forwarding run
  // that follows at once leaves one line break.
  EXPECT_EQ(Slurp(Msg("000001.msg")),
            "\" ^1^20^W1AW^G4ABC^14-Dec-2026^0440Z^test^^0^GB7AAA^2^0\"\r\nline one\r\nline two\r\n");
  EXPECT_TRUE(Row(3).ComposeBuffer.empty());
  ASSERT_EQ(mail.MessageIndex.size(), 2u);
  EXPECT_EQ(mail.MessageIndex[1], "000001^ ^1^20^W1AW^G4ABC^14-Dec-2026^0440Z^test^^0^GB7AAA^2^0");
}

TEST_F(MailTest, CommandLinesSetAddresseePrivacyAndReceipt) {
  struct Case {
    const char* line;
    const char* to;
    const char* priv;
    const char* receipt;
  } cases[] = {
      {"SEND W1AW-7", "W1AW", "0", "0"},       {"SP W1AW-7", "W1AW", "1", "0"},
      {"SP ALL", "ALL", "0", "0"},             {"SP/RR W1AW", "W1AW", "1", "1"},
      {"SEND/RR/P W1AW", "W1AW", "0", "1"},    {"SEND/P/RR W1AW", "W1AW", "1", "1"},
      {"SEND/PRIV W1AW", "W1AW", "1", "0"},    {"SP/RR ALL", "ALL", "0", "0"},
      {"send/private/rr dl1xyz", "DL1XYZ", "1", "1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Session(3, {c.line, "subject", "body", "/ex"});
    const std::vector<std::string> h = HeaderOf(Slurp(mail.MessagePath(++n)));
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(h[3], c.to);
    EXPECT_EQ(h[1], c.priv);
    EXPECT_EQ(h[9], c.receipt);
  }
}

TEST_F(MailTest, SendAloneOrWithTooManyWords) {
  EXPECT_EQ(Session(3, {"SEND"}), "*** No station specified ***\r\n>\r\n");
  EXPECT_EQ(Session(3, {"SEND W1AW K1ABC"}), "*** Only one station can be specified ***\r\n>\r\n");
  EXPECT_TRUE(Row(3).ComposeBuffer.empty());
  EXPECT_EQ(mail.LastMessageNumber, 0);
}

TEST_F(MailTest, BodyLinesThatEndOrCancelTheMessage) {
  struct Case {
    std::vector<std::string> body;
    bool stored;
    std::string text;
  } cases[] = {
      {{"one", "/ex"}, true, "one\r\n"},
      {{"one", "/Exit now"}, true, "one\r\n"},
      {{"/EXTRA"}, true, ""},
      {{"one", "/cancel"}, false, ""},
      {{"one", "/abort"}, false, ""},
      {{"one", "two\x1Athree"}, true, "one\r\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.back());
    const int before = mail.LastMessageNumber;
    Session(3, {"SP W1AW", "s"});
    Out();
    for (const std::string& l : c.body) Type(3, l);
    const std::string got = Out()[3];
    const fs::path file = mail.MessagePath(before + 1);
    EXPECT_EQ(fs::exists(file), c.stored);
    EXPECT_TRUE(Row(3).ComposeBuffer.empty());
    if (c.stored) {
      const std::string bytes = Slurp(file);
      EXPECT_EQ(bytes.substr(bytes.find("\r\n") + 2), c.text.empty() ? "\r\n" : c.text);
      EXPECT_EQ(got, "Message #" + std::to_string(before + 1) + " accepted\r\n>\r\n");
    } else {
      EXPECT_EQ(got, "Message cancelled\r\n");
    }
  }
  // The cancelled numbers are gaps.
  EXPECT_EQ(mail.LastMessageNumber, 6);
}

TEST_F(MailTest, TheSubjectLineIsNeverACommand) {
  Session(3, {"SP W1AW", "/CA", "/EX"});
  const std::vector<std::string> h = HeaderOf(Slurp(mail.MessagePath(1)));
  EXPECT_EQ(h[7], "/CA");
}

// A "^" or a double quote anywhere in the dialogue once moved it to another stage (the
// stage was the count of "^" in the text) and could keep a user from every command; and in
// a header it added fields, so the next purge deleted the message as malformed.
TEST_F(MailTest, CaretsAndQuotesNeitherWedgeTheUserNorBreakTheHeader) {
  // The link reader cuts a user's line at a "^"; the dialogue itself must not rely on it.
  Out();
  link.CurrentStream = 3;
  // An addressee with a "^" is no address.
  mail.UserSendMail("SP W1AW^X^Y");
  EXPECT_EQ(Out()[3], "*** No station specified ***\r\n>\r\n");
  for (const char* l : {"SP W1AW", "a^b\"c^", "x^y^z", "\"quoted\"", "/EX"}) mail.UserSendMail(l);
  const std::string got = Out()[3];
  EXPECT_NE(got.find("Message #1 accepted"), std::string::npos) << got;
  EXPECT_TRUE(Row(3).ComposeBuffer.empty());
  const std::string file = Slurp(mail.MessagePath(1));
  const std::vector<std::string> h = HeaderOf(file);
  ASSERT_EQ(h.size(), 13u) << file;
  EXPECT_EQ(h[3], "W1AW");
  EXPECT_EQ(h[7], "a b'c ");
  EXPECT_EQ(file.substr(file.find("\r\n") + 2), "x^y^z\r\n\"quoted\"\r\n");
  // Commands work again, and the purge keeps the message.
  EXPECT_NE(Session(3, {"DIR"}).find("a b'c"), std::string::npos);
  mail.Purge("purge/mail 3", true);
  EXPECT_TRUE(fs::exists(mail.MessagePath(1)));
}

TEST_F(MailTest, ReplyOpensAPrivateAnswerToTheSender) {
  PutMessage(12, Header("G4ABC", "W1AW", "hello"));
  mail.NodeMail();
  EXPECT_EQ(Session(3, {"REPLY"}), "No current message.\r\n>\r\n");
  EXPECT_EQ(Session(3, {"REPLY 99999"}), "Message not found.\r\n>\r\n");
  EXPECT_EQ(Session(3, {"REPLY ..\\abc"}), "Message not found.\r\n>\r\n");
  Session(3, {"READ 12"});
  EXPECT_EQ(Session(3, {"REPLY"}), std::string(kBodyAsk));
  Session(3, {"thanks", "/ex"});
  std::vector<std::string> h = HeaderOf(Slurp(mail.MessagePath(13)));
  EXPECT_EQ(h[3], "W1AW");
  EXPECT_EQ(h[1], "1");
  EXPECT_EQ(h[7], "Re: hello");
  // Another user's READ takes the current message away.
  Session(4, {"READ 13"});
  EXPECT_EQ(Session(3, {"REPLY"}), "No current message.\r\n>\r\n");
  // REPLY/DELETE stores the reply, then deletes the message answered.
  EXPECT_EQ(Session(3, {"REPLY/DE/RR 12", "more", "/ex"}),
            std::string(kBodyAsk) + "Message #14 accepted\r\nMessage #  12 deleted\r\n>\r\n");
  h = HeaderOf(Slurp(mail.MessagePath(14)));
  EXPECT_EQ(h[7], "Re: hello");
  EXPECT_EQ(h[9], "1");
  EXPECT_TRUE(fs::exists(mail.MessagePath(12, ".del")));
}

// The front end keeps its users through a node restart; the message a user was writing
// must survive it too, or his next body lines would run as commands. He is told that it is
// still open, to whom, how far it got and how to end it: what he typed while the node was
// away (his "/EX" perhaps) never reached it.
TEST_F(MailTest, AnUnfinishedMessageOutlivesANodeRestart) {
  const fs::path draft = t.node.home / "data/user/compose/G4ABC.txt";
  const auto restart = [&](int connId) {
    // What a new node process knows of the stream: nothing, until the front end reports it.
    Row(3) = link::Stream{};
    mail.LastMessageNumber = 0;
    Out();
    Feed("AA38^G4ABC^3^2^10.0.0.1^yellow^04:41^1^" + std::to_string(connId) + "\x03");
    const std::string told = Out()[3];
    Row(3).CustomPrompt = ">";
    return told;
  };
  Session(3, {"SP W1AW", "kept subject", "line one", "KILL 4"});
  ASSERT_TRUE(fs::exists(draft));
  EXPECT_EQ(restart(13),
            "*** The node restarted while you were writing to W1AW. Your message is still open: subject "
            "\"kept subject\", 2 lines so far.\r\n"
            "*** What you type now goes into it: /EX to send it, /ABORT to drop it.\r\n");
  EXPECT_EQ(Session(3, {"more body after restart", "/EX"}), "Message #1 accepted\r\n>\r\n");
  const std::string file = Slurp(mail.MessagePath(1));
  EXPECT_EQ(HeaderOf(file)[7], "kept subject");
  EXPECT_EQ(file.substr(file.find("\r\n") + 2), "line one\r\nKILL 4\r\nmore body after restart\r\n");
  EXPECT_FALSE(fs::exists(draft)) << "removed once stored";

  // Kept while the subject is awaited too; the next number stays clear of the held one.
  Session(3, {"SP W1AW"});
  EXPECT_EQ(restart(13),
            "*** The node restarted while you were writing to W1AW. Your message is still open, with no "
            "subject yet.\r\n"
            "*** Type its subject, then its lines: /EX to send it, /ABORT to drop it.\r\n" +
                std::string(kSubjectAsk));
  EXPECT_EQ(Session(3, {"subj", "/EX"}), std::string(kBodyAsk) + "Message #2 accepted\r\n>\r\n");

  // One line; and one grown past the bound, whose lines are let go to its end.
  Session(3, {"SP W1AW", "s", "x"});
  EXPECT_NE(restart(13).find("subject \"s\", 1 line so far."), std::string::npos);
  const int maxLines = std::exchange(t.node.settings.MaxMailLines, 1);
  Session(3, {"y"});
  EXPECT_EQ(restart(13),
            "*** The node restarted while you were writing to W1AW. Your message is still open, too long "
            "to be stored.\r\n"
            "*** Nothing more goes into it: /EX or /ABORT to end it.\r\n");
  EXPECT_EQ(Session(3, {"/ABORT"}), "Message cancelled\r\n");
  t.node.settings.MaxMailLines = maxLines;

  // Cancelled, or its connection closed: gone. Another connection never takes it up.
  Session(3, {"SP W1AW", "s", "x", "/CA"});
  EXPECT_FALSE(fs::exists(draft));
  Session(3, {"SP W1AW", "s", "x"});
  Feed("AA17^G4ABC^3^x\x03");
  EXPECT_FALSE(fs::exists(draft));
  Row(3) = link::Stream{};
  UserRow(3, "G4ABC", 0);
  Session(3, {"SP W1AW", "s", "x"});
  EXPECT_EQ(restart(99), "");
  EXPECT_FALSE(fs::exists(draft));
  EXPECT_TRUE(Row(3).ComposeBuffer.empty());
}

TEST_F(MailTest, ABulletinIsQueuedForEveryLinkedNode) {
  Out();
  for (const char* l : {"SEND ALL", "for all", "text", "/ex"}) Type(3, l);
  const std::map<int, std::string> out = Out();
  ASSERT_GE(mail.ForwardQueue.size(), 3u);
  EXPECT_EQ(mail.ForwardQueue[1], "GB7BBB B 000001");
  EXPECT_EQ(mail.ForwardQueue[2], "GB7CCC B 000001");
  // The first is offered at once.
  EXPECT_TRUE(mail.MailForwardBusy);
  EXPECT_EQ(out.at(1), "PC28^GB7BBB^GB7AAA^ALL^G4ABC^14-Dec-2026^0440Z^0^for all^ ^5^0^ ^GB7AAA^~\r\n");
}

}  // namespace
}  // namespace qz::mail::test
