// Mail between nodes: the receiving side against a scripted peer, and both sides of a
// transfer between two nodes on the manual clock.
#include "mail/mail_test_support.h"
#include "nodes/node_link_harness.h"
#include "nodes/remote_users.h"

namespace qz::mail::test {
namespace {

const std::string kBulletinOffer = "PC28^GB7AAA^GB7BBB^ALL^DL1XYZ-2^14-Dec-2026^0450Z^0^test bull^ ^5^0^ ^GB7BBB^~";

std::string Pc29(int i, std::string_view to = "GB7AAA", std::string_view from = "GB7BBB") {
  return "PC29^" + std::string(to) + "^" + std::string(from) + "^7^line " + std::to_string(i) + "^~";
}

TEST_F(MailTest, IncomingMailIsAnsweredStoredOnceAndPassedOn) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Out();
    FromNode(1, kBulletinOffer);
    std::map<int, std::string> out = Out();
    EXPECT_EQ(out[1], "PC30^GB7BBB^GB7AAA^" + std::to_string(round) + "^\r\n");
    std::string acks;
    for (int i = 1; i <= 7; ++i) {
      FromNode(1, Pc29(i));
      acks += Out()[1];
    }
    EXPECT_EQ(acks, "PC31^GB7BBB^GB7AAA^" + std::to_string(round) + "^\r\n");
    FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
    out = Out();
    EXPECT_EQ(out[1], "PC33^GB7BBB^GB7AAA^" + std::to_string(round) + "^\r\n");
    if (round == 1) {
      // Stored once, and passed on to the other linked node at once, not back.
      EXPECT_EQ(out[2], "PC28^GB7CCC^GB7AAA^ALL^DL1XYZ^14-Dec-2026^0450Z^0^test bull^ ^5^0^ ^GB7BBB^~\r\n");
      EXPECT_EQ(mail.ForwardQueue, (core::StringArray{"", "GB7CCC B 000001"}));
    } else {
      EXPECT_EQ(out[2], "");
    }
  }
  std::string body;
  for (int i = 1; i <= 7; ++i) body += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg"}));
  EXPECT_EQ(Slurp(Msg("000001.msg")), "\" ^0^" + std::to_string(body.size() + 2) +
                                          "^ALL^DL1XYZ^14-Dec-2026^0450Z^test bull^GB7BBB^0^GB7BBB^5^0\"\r\n" + body);
  // The duplicate used up a number all the same.
  EXPECT_EQ(mail.LastMessageNumber, 2);
}

TEST_F(MailTest, BadSentencesFromAPeerAreDroppedAndLogged) {
  Out();
  for (const char* line : {"PC30^GB7AAA^GB7BBB", "PC31^GB7AAA^GB7BBB^x^", "PC33^GB7AAA", "PC29^GB7AAA^GB7BBB^7^stray^~",
                           "PC32^GB7AAA^GB7BBB^7^~", "PC28^GB7AAA^GB7BBB^ALL^~", "PC42^GB7AAA^GB7BBB^7^",
                           "PC30^GB7AAA^GB7BBB^99999999999999999999^"}) {
    FromNode(1, line);
  }
  // Offered to another node: neither answered nor passed on.
  FromNode(1, "PC28^GB7ZZZ^GB7BBB^ALL^DL1XYZ^14-Dec-2026^0450Z^0^s^ ^5^0^ ^GB7BBB^~");
  EXPECT_EQ(Out()[1], "");
  EXPECT_EQ(mail.LastMessageNumber, 0);
  EXPECT_FALSE(mail.MailForwardBusy);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("RunMailQueue short or malformed PC30 of 3 fields from GB7BBB dropped"), std::string::npos) << log;
  EXPECT_NE(log.find("RunMailQueue short or malformed PC31 of 5 fields from GB7BBB dropped"), std::string::npos);
  EXPECT_NE(log.find("RunMailQueue short or malformed PC33 of 2 fields from GB7BBB dropped"), std::string::npos);
  EXPECT_NE(log.find("PC29 from GB7BBB without an open transfer dropped"), std::string::npos);
  EXPECT_NE(log.find("PC28 from GB7BBB of 5 fields dropped"), std::string::npos);
  EXPECT_EQ(log.find("stray"), std::string::npos) << "remote text stays out of the log";
  EXPECT_EQ(t.node.app.RestartRequests, 0) << "no peer sentence schedules a restart";

  // A PC32 of the wrong shape leaves the transfer open; PC42 drops it.
  FromNode(1, kBulletinOffer);
  FromNode(1, Pc29(1));
  FromNode(1, "PC32^GB7AAA^GB7BBB^7");
  EXPECT_EQ(Out()[1], "PC30^GB7BBB^GB7AAA^1^\r\n");
  EXPECT_EQ(Row(1).ComposeBuffer.stage, ComposeBuffer::Stage::NodeMail);
  FromNode(1, "PC42^GB7AAA^GB7BBB^1^");
  FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  EXPECT_EQ(Out()[1], "");
  EXPECT_TRUE(Files().empty());
}

TEST_F(MailTest, TwoNodesSendingAtOnceKeepTheirOwnTransfers) {
  Out();
  FromNode(1, kBulletinOffer);
  FromNode(2, "PC28^GB7AAA^GB7CCC^K1ABC^G4XYZ^14-Dec-2026^0451Z^1^personal^ ^5^0^ ^GB7CCC^~");
  for (int i = 1; i <= 5; ++i) {
    FromNode(1, Pc29(i));
    FromNode(2, Pc29(10 + i, "GB7AAA", "GB7CCC"));
  }
  std::map<int, std::string> out = Out();
  EXPECT_EQ(out[1], "PC30^GB7BBB^GB7AAA^1^\r\nPC31^GB7BBB^GB7AAA^1^\r\n");
  EXPECT_EQ(out[2], "PC30^GB7CCC^GB7AAA^2^\r\nPC31^GB7CCC^GB7AAA^2^\r\n");
  FromNode(2, "PC32^GB7AAA^GB7CCC^7^~");
  FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  out = Out();
  EXPECT_NE(out[2].find("PC33^GB7CCC^GB7AAA^2^\r\n"), std::string::npos);
  EXPECT_NE(out[1].find("PC33^GB7BBB^GB7AAA^1^\r\n"), std::string::npos);
  EXPECT_NE(Slurp(Msg("000002.msg")).find("line 11\r\nline 12"), std::string::npos);
  EXPECT_NE(Slurp(Msg("000001.msg")).find("line 1\r\nline 2"), std::string::npos);
}

TEST_F(MailTest, TheHourlyRebuildQueuesPersonalMailAndKeepsWaitingBulletins) {
  PutMessage(3, Header("DL1XYZ", "G4ABC", "far"));
  PutMessage(4, Header("W1AW", "G4ABC", "here"));
  PutMessage(5, Header("GB7AAA", "G4ABC", "for the sysop"));
  PutMessage(9, Header("ALL", "G4ABC", "bulletin"));
  // A bulletin that never reached GB7ZZZ stays; one whose message is gone does not.
  mail.ForwardQueue.push_back("GB7ZZZ B 000009");
  mail.ForwardQueue.push_back("GB7ZZZ B 000010");
  Out();
  mail.MailForwardQue();
  EXPECT_EQ(mail.ForwardQueue, (core::StringArray{"", "GB7ZZZ B 000009", "DL1XYZ P 000003", "GB7AAA P 000005"}));
  // The addressee here is told instead.
  EXPECT_EQ(Out()[4], "You have mail from G4ABC.  Please enter READ 4\r\n");
  EXPECT_TRUE(t.node.ui.lblTick[6].Visible);
  EXPECT_EQ(t.node.ui.SpotDataText[38], "3");
  // The logged-in addressee sees the notice at log-in too.
  link.CurrentStream = 4;
  link.WelcomeMsg();
  EXPECT_NE(Out()[4].find("You have mail from G4ABC.   Message # 4.\r\n"), std::string::npos);
}

// A user hears of each waiting message once on a connection: at log-in, or when it comes.
// A mail pass soon after (the first ping answer of a link that came up with him, the hourly
// pass) does not tell him again; a message new to him it does.
TEST_F(MailTest, EachMessageIsNoticedOnceAConnection) {
  PutMessage(3, Header("G4XYZ", "W1AW", "one"));
  PutMessage(4, Header("G4XYZ", "K1ABC", "two"));
  mail.NodeMail();
  Feed("AA03^Connect Request^6^7300^10.0.0.1^1^106\x03");
  t.loop.advance(std::chrono::milliseconds(500));
  Out();
  const auto notices = [](const std::string& seen) {
    std::size_t n = 0;
    for (std::size_t at = seen.find("You have mail"); at != std::string::npos; at = seen.find("You have mail", at + 1)) ++n;
    return n;
  };
  Feed("AA03^6^g4xyz\r\n\x03");
  FromNode(1, "PC51^GB7AAA^GB7BBB^0^");
  t.loop.advance(std::chrono::seconds(2));
  std::string seen = Out()[6];
  EXPECT_EQ(notices(seen), 2u) << seen;
  EXPECT_NE(seen.find("You have mail from K1ABC.   Message # 4.\r\n"), std::string::npos) << seen;
  EXPECT_EQ(ToldByTheNextPass(6), "");

  for (const char* line : {"SP G4XYZ", "three", "/ex"}) Type(3, line);
  EXPECT_EQ(Out()[6], "You have mail from G4ABC.  Please enter READ 5\r\n");
  EXPECT_EQ(ToldByTheNextPass(6), "");
}

// The front end keeps its users through a restart of the node. A connection taken back
// heard of its mail when it logged in, and of each message since as it came: the mail pass
// of the new process does not tell it again; a message new to it, it does.
TEST_F(MailTest, AConnectionTakenBackAfterARestartIsNotToldOfItsMailAgain) {
  PutMessage(3, Header("G4XYZ", "W1AW", "one"));
  PutMessage(4, Header("G4XYZ", "K1ABC", "two", "0", "14-Dec-2026", "-"));  // read already
  mail.NodeMail();
  Feed("AA03^Connect Request^6^7300^10.0.0.1^1^106\x03");
  t.loop.advance(std::chrono::milliseconds(500));
  Feed("AA03^6^g4xyz\r\n\x03");
  ASSERT_NE(Out()[6].find("You have mail from W1AW.   Message # 3.\r\n"), std::string::npos);

  // What a new node process knows of the stream: nothing, until the front end reports it.
  Row(6) = link::Stream{};
  Feed("AA38^G4XYZ^6^2^10.0.0.1^yellow^04:41^1^106\x03");
  ASSERT_EQ(Row(6).StreamState, 7);
  Out();
  EXPECT_EQ(ToldByTheNextPass(6), "");

  for (const char* line : {"SP G4XYZ", "three", "/ex"}) Type(3, line);
  EXPECT_EQ(Out()[6], "You have mail from G4ABC.  Please enter READ 5\r\n");
  EXPECT_EQ(ToldByTheNextPass(6), "");
}

// A message handed to a node may come back: G0NEW was nobody here when his message went up
// the lone link, and once he has logged in here the peer sends it back. The copy that left
// is deleted, so the one that comes back is no copy of a message the store holds, also
// before the index is next rebuilt; and at his log-in he hears of no message that is gone.
TEST_F(MailTest, AMessageThatComesBackToTheNodeItLeftIsStored) {
  Row(2).LinkKind = 0;  // GB7BBB is the one link
  Out();
  for (const char* line : {"SP G0NEW", "hello", "text", "/ex"}) Type(3, line);
  std::map<int, std::string> out = Out();
  ASSERT_TRUE(out[1].starts_with("PC28^GB7BBB^GB7AAA^G0NEW^G4ABC^14-Dec-2026^0440Z^1^hello^ ^5^0^ ^GB7AAA^~"))
      << out[1];
  FromNode(1, "PC30^GB7AAA^GB7BBB^3^");
  FromNode(1, "PC33^GB7AAA^GB7BBB^3^");
  ASSERT_EQ(Files(), (std::vector<std::string>{"000001.del"}));

  Feed("AA03^Connect Request^6^7300^10.0.0.1^1^106\x03");
  t.loop.advance(std::chrono::milliseconds(500));
  Feed("AA03^6^g0new\r\n\x03");
  out = Out();
  EXPECT_EQ(out[6].find("You have mail"), std::string::npos) << out[6];

  FromNode(1, "PC28^GB7AAA^GB7BBB^G0NEW^G4ABC^14-Dec-2026^0440Z^1^hello^ ^5^0^ ^GB7AAA^~");
  FromNode(1, "PC29^GB7AAA^GB7BBB^3^text^~");
  FromNode(1, "PC32^GB7AAA^GB7BBB^3^~");
  out = Out();
  EXPECT_NE(out[1].find("PC33^GB7BBB^GB7AAA^"), std::string::npos) << out[1];
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.del", "000002.msg"}));
  EXPECT_EQ(out[6], "You have mail from G4ABC.  Please enter READ 2\r\n");
}

// Round a loop of three nodes a message comes back to a node that has passed it on: that
// node takes it once, and refuses the copy with a PC42, so that the node offering it keeps
// its own and stores nothing new. A message of another origin, or another text, is another
// message.
TEST_F(MailTest, ACopyOfAMessagePassedOnIsRefused) {
  FromNode(2, "PC92^GB7CCC^12345^A^^1DL1XYZ^H99^");
  const auto offer = [&](int via, std::string_view origin, std::string_view text) {
    const std::string peer = via == 1 ? "GB7BBB" : "GB7CCC";
    Out();
    FromNode(via, "PC28^GB7AAA^" + peer + "^DL1XYZ^G4XYZ^14-Dec-2026^0450Z^1^round^ ^5^0^ ^" + std::string(origin) +
                      "^~");
    FromNode(via, "PC29^GB7AAA^" + peer + "^7^" + std::string(text) + "^~");
    FromNode(via, "PC32^GB7AAA^" + peer + "^7^~");
    return Out();
  };
  std::map<int, std::string> out = offer(1, "GB7BBB", "text");
  EXPECT_NE(out[1].find("PC33^GB7BBB^GB7AAA^1^"), std::string::npos) << out[1];
  ASSERT_TRUE(out[2].starts_with("PC28^GB7CCC^GB7AAA^DL1XYZ^")) << out[2];
  FromNode(2, "PC30^GB7AAA^GB7CCC^5^");
  FromNode(2, "PC33^GB7AAA^GB7CCC^5^");
  t.loop.advance(std::chrono::milliseconds(1100));
  ASSERT_EQ(Files(), (std::vector<std::string>{"000001.del"}));

  struct Case {
    const char* origin;
    const char* text;
    bool taken;
  } cases[] = {
      {"GB7BBB", "text", false},  // the same message, back round the loop
      {"GB7ZZZ", "text", true},   // written elsewhere
      {"GB7BBB", "other", true},  // another text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.text);
    const std::vector<std::string> before = Files();
    out = offer(1, c.origin, c.text);
    EXPECT_EQ(out[1].find(c.taken ? "PC42" : "PC33"), std::string::npos) << out[1];
    EXPECT_NE(out[1].find(c.taken ? "PC33" : "PC42^GB7BBB^GB7AAA^"), std::string::npos) << out[1];
    EXPECT_EQ(Files().size(), before.size() + (c.taken ? 1 : 0));
    t.loop.advance(std::chrono::milliseconds(61000));
  }
  EXPECT_NE(ErrorLog().find("PC32 from GB7BBB refused with PC42: message 2 is a copy of one passed on before"),
            std::string::npos)
      << ErrorLog();
}

// What a copy is compared with is kept from when each message was passed on, and read from
// the store's deleted messages at a start: a message coming in is checked without a read of
// the store (here the deleted file is emptied behind the node's back, and the copy is still
// known). After PURGE, which removes the deleted messages, no copy is known any more.
TEST_F(MailTest, MessagesPassedOnAreKnownWithoutReadingTheStore) {
  FromNode(2, "PC92^GB7CCC^12345^A^^1DL1XYZ^H99^");
  const auto offer = [&](std::string_view subject) {
    Out();
    FromNode(1, "PC28^GB7AAA^GB7BBB^DL1XYZ^G4XYZ^14-Dec-2026^0450Z^1^" + std::string(subject) +
                    "^ ^5^0^ ^GB7BBB^~");
    FromNode(1, "PC29^GB7AAA^GB7BBB^7^text^~");
    FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
    return Out()[1];
  };
  ASSERT_NE(offer("round").find("PC33^GB7BBB^GB7AAA^"), std::string::npos);
  FromNode(2, "PC30^GB7AAA^GB7CCC^5^");
  FromNode(2, "PC33^GB7AAA^GB7CCC^5^");
  t.loop.advance(std::chrono::milliseconds(1100));
  ASSERT_EQ(Files(), (std::vector<std::string>{"000001.del"}));
  Put(Msg("000001.del"), "");
  EXPECT_NE(offer("round").find("PC42^GB7BBB^GB7AAA^"), std::string::npos) << "passed on before";

  // At a start the store's deleted messages are read.
  Put(Msg("000007.del"), "\" ^1^9^DL1XYZ^G4XYZ^14-Dec-2026^0450Z^kept^GB7BBB^0^GB7BBB^5^0\"\r\ntext\r\n\r\n");
  mail.ReadPassedOn();
  EXPECT_NE(offer("kept").find("PC42^GB7BBB^GB7AAA^"), std::string::npos) << "deleted before the start";

  Type(5, "PURGE/MAIL 1");
  EXPECT_EQ(Files(), std::vector<std::string>{});
  EXPECT_NE(offer("kept").find("PC33^GB7BBB^GB7AAA^"), std::string::npos) << "no copy after PURGE";
}

// A peer that refuses a message with a PC42 frees the queue at once: the message stays
// here, and the passes of the next hour offer it to that node no more; after that hour it
// is offered again, as the cause of the refusal may have passed. A PC42 that aborts the
// peer's own transfer to this node, on the same link, names that one's number and refuses
// nothing.
TEST_F(MailTest, AMessageAPeerRefusesStaysAndIsOfferedToItAgainAnHourLater) {
  FromNode(2, "PC92^GB7CCC^12345^A^^1DL1XYZ^H99^");
  for (const char* line : {"SP DL1XYZ", "s", "text", "/ex"}) Type(3, line);
  ASSERT_TRUE(Out()[2].starts_with("PC28^GB7CCC^GB7AAA^DL1XYZ^"));
  FromNode(2, "PC30^GB7AAA^GB7CCC^5^");
  ASSERT_TRUE(Out()[2].starts_with("PC29^GB7CCC^GB7AAA^5^text^~"));
  FromNode(2, "PC28^GB7AAA^GB7CCC^W1AW^G4XYZ^14-Dec-2026^0451Z^1^other way^ ^5^0^ ^GB7CCC^~");
  ASSERT_EQ(Out()[2], "PC30^GB7CCC^GB7AAA^1^\r\n");
  FromNode(2, "PC42^GB7AAA^GB7CCC^1^");
  FromNode(2, "PC31^GB7AAA^GB7CCC^5^");
  EXPECT_EQ(Out()[2], "PC32^GB7CCC^GB7AAA^5^~\r\n") << "still sending";
  FromNode(2, "PC42^GB7AAA^GB7CCC^5^");
  FromNode(2, "PC31^GB7AAA^GB7CCC^5^");
  EXPECT_EQ(Out()[2], "") << "nothing more is sent";
  t.loop.advance(std::chrono::milliseconds(1100));
  EXPECT_FALSE(mail.MailForwardBusy);
  EXPECT_EQ(Files(), (std::vector<std::string>{"000001.msg"}));
  mail.MailForwardQue();
  EXPECT_EQ(Out()[2], "");
  EXPECT_FALSE(mail.MailForwardBusy);

  // The hourly pass may come meanwhile; either pass offers the message only once the hour
  // since the refusal is over.
  t.loop.advance(std::chrono::minutes(58));
  std::string said = Out()[2];
  said += ToldByTheNextPass(2);
  EXPECT_EQ(said.find("PC28"), std::string::npos) << said;
  t.loop.advance(std::chrono::minutes(2));
  said = Out()[2];
  said += ToldByTheNextPass(2);
  EXPECT_NE(said.find("PC28^GB7CCC^GB7AAA^DL1XYZ^"), std::string::npos) << said;
}

// Two messages alike in addressee, sender, subject and minute are two messages when their
// texts differ, and both are stored. Only the same text again is a repeat: answered like
// any other, not stored.
TEST_F(MailTest, MessagesAlikeButForTheirTextAreEachStored) {
  struct Case {
    std::vector<std::string> lines;
    bool stored;
  } cases[] = {
      {{"first"}, true},
      {{"second"}, true},
      {{"first"}, false},  // a repeat of message 1
      {{"first", "and more"}, true},
      {{"second"}, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    ++number;
    SCOPED_TRACE(number);
    Out();
    FromNode(1, "PC28^GB7AAA^GB7BBB^W1AW^G4XYZ^14-Dec-2026^0450Z^1^same^ ^5^0^ ^GB7BBB^~");
    for (const std::string& line : c.lines) FromNode(1, "PC29^GB7AAA^GB7BBB^7^" + line + "^~");
    FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
    EXPECT_NE(Out()[1].find("PC33^GB7BBB^GB7AAA^" + std::to_string(number) + "^"), std::string::npos);
    EXPECT_EQ(fs::exists(mail.MessagePath(number)), c.stored);
  }
}

// In a triangle a bulletin written here goes out over both links, and each peer passes it on
// to the other, so it comes back over either link. The copy that comes back is a repeat of
// the message written here, known as one from the moment it was stored; the same header
// with another text is another message.
TEST_F(MailTest, ABulletinWrittenHereIsARepeatWhenItComesBack) {
  struct Case {
    const char* subject;
    int via;  // the link it comes back over
    const char* text;
    bool stored;
  } cases[] = {
      {"round one", 2, "text", false},
      {"round two", 1, "text", false},
      {"round three", 2, "other text", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    for (const char* line : {"SEND ALL", c.subject, "text", "/ex"}) Type(3, line);
    const std::vector<std::string> before = Files();
    const std::string peer = c.via == 1 ? "GB7BBB" : "GB7CCC";
    Out();
    FromNode(c.via, "PC28^GB7AAA^" + peer + "^ALL^G4ABC^14-Dec-2026^0440Z^0^" + c.subject + "^ ^5^0^ ^GB7AAA^~");
    FromNode(c.via, "PC29^GB7AAA^" + peer + "^7^" + c.text + "^~");
    FromNode(c.via, "PC32^GB7AAA^" + peer + "^7^~");
    EXPECT_NE(Out()[c.via].find("PC33^" + peer + "^GB7AAA^"), std::string::npos);
    EXPECT_EQ(Files().size(), before.size() + (c.stored ? 1 : 0));
  }
}

// The users a linked node names in its PC92 A, C and D records are where mail finds them.
TEST_F(MailTest, Pc92RecordsTellWhereRemoteUsersAre) {
  const nodes::Nodes& n = t.node.nodes;
  const auto listed = [&] { return qz::test::NetworkUsers(n); };
  FromNode(1, "PC92^GB7BBB^12345^A^^1DL1XYZ^1K1ABC-2^5GB7XYZ:5457^H99^");
  // A long record, and a configuration record with the node's own entry first.
  FromNode(2, "PC92^GB7CCC^12346^C^5GB7CCC:5457^1EA1ABC^1EA2ABC^1EA3ABC^1EA4ABC^1EA5ABC^1EA6ABC^H99^");
  EXPECT_EQ(listed(), (std::vector<std::string>{"DL1XYZ GB7BBB", "EA1ABC GB7CCC", "EA2ABC GB7CCC", "EA3ABC GB7CCC",
                                                "EA4ABC GB7CCC", "EA5ABC GB7CCC", "EA6ABC GB7CCC", "K1ABC-2 GB7BBB"}));
  Out();
  for (const char* l : {"SP DL1XYZ", "s", "text", "/ex"}) Type(3, l);
  EXPECT_TRUE(Out()[1].starts_with("PC28^GB7BBB^GB7AAA^DL1XYZ^G4ABC^")) << "routed to the node that named him";
  FromNode(1, "PC92^GB7BBB^12347^D^^1DL1XYZ^H99^");
  // B lost its link to C, which is linked here: C and its users stay, and GB7XYZ, named only
  // by B, goes with nothing to do with it.
  FromNode(1, "PC92^GB7BBB^12348^D^^5GB7CCC^5GB7XYZ^H99^");
  EXPECT_EQ(listed(), (std::vector<std::string>{"EA1ABC GB7CCC", "EA2ABC GB7CCC", "EA3ABC GB7CCC", "EA4ABC GB7CCC",
                                                "EA5ABC GB7CCC", "EA6ABC GB7CCC", "K1ABC-2 GB7BBB"}));
  EXPECT_EQ(nodes::LinkTowards(t.node, "GB7XYZ"), "");
  EXPECT_EQ(nodes::LinkTowards(t.node, "GB7CCC"), "GB7CCC");
}

// Personal mail that a peer hands over goes on as mail written here does: the addressee
// logged in here hears of it at once, and mail for a user seen behind another link leaves
// over that link at once. While a transfer is under way the notice still goes at once, and
// what came meanwhile leaves when that transfer is over, not at the next hourly pass.
TEST_F(MailTest, PersonalMailFromAPeerGoesOnAtOnce) {
  const auto receive = [&](int number, std::string_view to, std::string_view subject) {
    FromNode(1, "PC28^GB7AAA^GB7BBB^" + std::string(to) + "^G4XYZ^14-Dec-2026^0450Z^1^" + std::string(subject) +
                    "^ ^5^0^ ^GB7BBB^~");
    FromNode(1, Pc29(number));
    FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  };
  FromNode(2, "PC92^GB7CCC^12345^A^^1DL1XYZ^H99^");
  Out();
  receive(1, "W1AW", "for you");
  std::map<int, std::string> out = Out();
  EXPECT_EQ(out[4], "You have mail from G4XYZ.  Please enter READ 1\r\n");
  EXPECT_EQ(out[2], "");

  receive(2, "DL1XYZ", "passing by");
  out = Out();
  EXPECT_EQ(out[2], "PC28^GB7CCC^GB7AAA^DL1XYZ^G4XYZ^14-Dec-2026^0450Z^1^passing by^ ^5^0^ ^GB7BBB^~\r\n");
  ASSERT_TRUE(mail.MailForwardBusy);

  // GB7CCC has not answered yet.
  receive(3, "W1AW", "second");
  receive(4, "DL1XYZ", "waits for the first");
  out = Out();
  EXPECT_EQ(out[4], "You have mail from G4XYZ.  Please enter READ 3\r\n");
  EXPECT_EQ(out[2], "");
  FromNode(2, "PC30^GB7AAA^GB7CCC^5^");
  FromNode(2, "PC33^GB7AAA^GB7CCC^5^");
  EXPECT_TRUE(fs::exists(Msg("000002.del")));
  Out();
  t.loop.advance(std::chrono::milliseconds(1100));
  out = Out();
  EXPECT_TRUE(out[2].starts_with("PC28^GB7CCC^GB7AAA^DL1XYZ^G4XYZ^14-Dec-2026^0450Z^1^waits for the first^"))
      << out[2];
}

// Mail to a call with an SSID is its holder's, whichever of his calls he logs in with: a
// peer's keeps the SSID it was sent with, a message written here has it dropped as it is
// written. He is told of it as it comes and at log-in, bare READ and READ n show it to him
// and mark it read, DIR/OWN lists it and KILL deletes it.
TEST(MailToACallWithAnSsid, IsItsHoldersWhicheverCallHeLogsInWith) {
  struct Case {
    bool fromPeer;
    const char* to;
    const char* reader;
  } cases[] = {
      {true, "G0ABC", "G0ABC"},       {true, "G0ABC", "G0ABC-2"},   {true, "G0ABC-2", "G0ABC"},
      {true, "G0ABC-2", "G0ABC-2"},   {true, "G0ABC-2", "G0ABC-3"}, {false, "G0ABC-2", "G0ABC"},
      {false, "G0ABC-2", "G0ABC-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fromPeer ? "peer's mail to " : "mail written here to ") + c.to + " read by " +
                 c.reader);
    MailHarness h;
    h.ConnectLink();
    h.Feed("AA03^Connect Request^6^7300^10.0.0.1^1^106\x03");
    h.t.loop.advance(std::chrono::milliseconds(500));
    h.Feed("AA03^6^" + std::string(c.reader) + "\r\n\x03");
    ASSERT_EQ(h.Row(6).StreamState, 7);
    h.Row(6).CustomPrompt = ">";
    h.Out();
    std::string sender = "G4XYZ";
    if (c.fromPeer) {
      h.FromNode(1, "PC28^GB7AAA^GB7BBB^" + std::string(c.to) + "^G4XYZ^14-Dec-2026^0450Z^1^for you^ ^5^0^ ^GB7BBB^~");
      h.FromNode(1, "PC29^GB7AAA^GB7BBB^7^hello^~");
      h.FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
    } else {
      sender = "G4ABC";
      for (const std::string& line : {"SP " + std::string(c.to), std::string("for you"), std::string("hello"),
                                      std::string("/ex")}) {
        h.Type(3, line);
      }
    }
    EXPECT_EQ(h.Out()[6], "You have mail from " + sender + ".  Please enter READ 1\r\n");
    h.link.CurrentStream = 6;
    h.link.WelcomeMsg();
    EXPECT_NE(h.Out()[6].find("You have mail from " + sender + ".   Message # 1.\r\n"), std::string::npos);
    const std::string shown = "From: " + sender + " Date: 14-Dec-2026 ";
    EXPECT_NE(h.Session(6, {"READ"}).find("Msg: 1 " + shown), std::string::npos);
    EXPECT_NE(h.Session(6, {"READ 1"}).find("Msg: 1 " + shown), std::string::npos);
    EXPECT_NE(h.Session(6, {"DIR/OWN"}).find("     1-p"), std::string::npos) << "listed, and read";
    EXPECT_EQ(h.Session(6, {"KILL 1"}), "Message #  1 deleted\r\n>\r\n");
  }
}

// Both sides on the manual clock: node 0 (GB7AAA) with G4ABC, node 1 (GB7BBB) with DL1XYZ.
struct TwoNodeMail : ::testing::Test {
  nodes::test::NodeLinkRig rig{2};

  void SetUp() override {
    rig.node(0).settings.ClusterCall = "GB7AAA";
    rig.node(1).settings.ClusterCall = "GB7BBB";
    nodes::test::NodeTableEntry(rig.node(0), "GB7BBB", "QZC");
    nodes::test::NodeTableEntry(rig.node(1), "GB7AAA", "QZC");
    nodes::test::OutgoingEntry(rig.node(1), "GB7AAA", "127.0.0.1");
    rig.Streams(0, 10);
    rig.Streams(1, 10);
    rig.Connect(0, 1, 1001, 0);
    rig.Connect(1, 1, 2001, 1);
    rig.Run(std::chrono::milliseconds(1000));
    rig.Settle();
    for (auto& f : rig.fronts) f->Take();
    rig.joins.push_back({0, 1, 1, 1});
    rig.LogIn(1, 1, "GB7AAA");
    rig.LogIn(0, 1, "GB7BBB");
    rig.Run(std::chrono::milliseconds(1000));
    ASSERT_EQ(rig.node(0).link.Row(1).LinkKind, 3);
    rig.Connect(0, 2, 1002, 1, "10.0.0.8");
    rig.LogIn(0, 2, "G4ABC");
    rig.Connect(1, 2, 2002, 1, "10.0.0.9");
    rig.LogIn(1, 2, "DL1XYZ");
    rig.Run(std::chrono::milliseconds(1000));
    ASSERT_EQ(rig.node(0).link.Row(2).StreamState, 7);
    // Where node 0 sees DL1XYZ.
    rig.node(0).nodes.FullUserList = {"", "DL1XYZ GB7BBB"};
    rig.node(0).nodes.FullUserListCount = 1;
    rig.sent[0].clear();
    rig.sent[1].clear();
  }

  void Type(int node, std::string_view line) { rig.front(node).Lines(2, std::string(line) + "\r\n"); }
  std::vector<std::string> Mail(int node) {
    std::vector<std::string> out;
    for (const std::string& s : rig.sent[static_cast<std::size_t>(node)]) {
      if (s.starts_with("PC2") || s.starts_with("PC3") || s.starts_with("PC42")) out.push_back(s);
    }
    return out;
  }
};

TEST_F(TwoNodeMail, TheTransferWithAPc31EveryFifthLineAndBothTimeOuts) {
  Type(0, "SP DL1XYZ");
  Type(0, "test");
  for (int i = 1; i <= 7; ++i) Type(0, "line " + std::to_string(i));
  Type(0, "/EX");
  rig.Relay();
  std::vector<std::string> a = {"PC28^GB7BBB^GB7AAA^DL1XYZ^G4ABC^14-Dec-2026^0440Z^1^test^ ^5^0^ ^GB7AAA^~"};
  for (int i = 1; i <= 7; ++i) a.push_back("PC29^GB7BBB^GB7AAA^1^line " + std::to_string(i) + "^~");
  a.push_back("PC32^GB7BBB^GB7AAA^1^~");
  EXPECT_EQ(Mail(0), a);
  EXPECT_EQ(Mail(1), (std::vector<std::string>{"PC30^GB7AAA^GB7BBB^1^", "PC31^GB7AAA^GB7BBB^1^",
                                               "PC33^GB7AAA^GB7BBB^1^"}));
  const fs::path sentFile = rig.node(0).mail.MessagePath(1);
  EXPECT_FALSE(fs::exists(sentFile));
  EXPECT_TRUE(fs::exists(rig.node(0).mail.MessagePath(1, ".del")));
  EXPECT_NE(qz::test::Slurp(rig.node(1).mail.MessagePath(1)).find("^DL1XYZ^G4ABC^14-Dec-2026^0440Z^test^"),
            std::string::npos);
  // Busy until the tick one second after the PC33.
  EXPECT_TRUE(rig.node(0).mail.MailForwardBusy);
  rig.Run(std::chrono::milliseconds(900));
  EXPECT_TRUE(rig.node(0).mail.MailForwardBusy);
  rig.Run(std::chrono::milliseconds(200));
  EXPECT_FALSE(rig.node(0).mail.MailForwardBusy);

  // A peer that stops answering holds the queue for 60 seconds, and the message stays.
  rig.joins.clear();
  rig.sent[0].clear();
  Type(0, "SP DL1XYZ");
  Type(0, "again");
  Type(0, "/EX");
  rig.Run(std::chrono::milliseconds(200));
  ASSERT_TRUE(rig.node(0).mail.MailForwardBusy);
  rig.Run(std::chrono::milliseconds(59500));
  EXPECT_TRUE(rig.node(0).mail.MailForwardBusy);
  rig.Run(std::chrono::milliseconds(600));
  EXPECT_FALSE(rig.node(0).mail.MailForwardBusy);
  EXPECT_TRUE(fs::exists(rig.node(0).mail.MessagePath(2)));
}

// A user who sends two messages with one subject in one minute: both reach the other node,
// none is taken there for a copy of the other and lost while the sender deletes its own.
TEST_F(TwoNodeMail, TwoMessagesWithOneSubjectInOneMinuteBothArrive) {
  for (const char* text : {"the first", "the second"}) {
    Type(0, "SP DL1XYZ");
    Type(0, "same subject");
    Type(0, text);
    Type(0, "/EX");
    rig.Relay();
    rig.Run(std::chrono::milliseconds(1100));
    rig.Relay();
  }
  for (int n : {1, 2}) EXPECT_TRUE(fs::exists(rig.node(0).mail.MessagePath(n, ".del"))) << n;
  const std::string first = qz::test::Slurp(rig.node(1).mail.MessagePath(1));
  const std::string second = qz::test::Slurp(rig.node(1).mail.MessagePath(2));
  EXPECT_NE(first.find("^same subject^"), std::string::npos);
  EXPECT_TRUE(first.ends_with("\r\nthe first\r\n")) << first;
  EXPECT_TRUE(second.ends_with("\r\nthe second\r\n")) << second;
}

// Cut off from the rest, each of two nodes still names the addressee behind the other: a
// message goes across once and waits there, not back and forth with a new file at each hop.
TEST_F(TwoNodeMail, AMessageForAUserEachNodeSeesBehindTheOtherCrossesOnce) {
  rig.node(0).nodes.FullUserList = {"", "G2AAA GB7BBB"};
  rig.node(1).nodes.FullUserList = {"", "G2AAA GB7AAA"};
  rig.node(1).nodes.FullUserListCount = 1;
  Type(0, "SP G2AAA");
  Type(0, "hello");
  Type(0, "text");
  Type(0, "/EX");
  for (int i = 0; i < 10; ++i) {
    rig.Relay();
    rig.Run(std::chrono::milliseconds(1100));
  }
  rig.Relay();
  EXPECT_TRUE(fs::exists(rig.node(0).mail.MessagePath(1, ".del")));
  EXPECT_TRUE(fs::exists(rig.node(1).mail.MessagePath(1)));
  std::size_t offers = 0;
  for (const std::string& s : Mail(1)) offers += s.starts_with("PC28") ? 1 : 0;
  EXPECT_EQ(offers, 0u);
  EXPECT_EQ(rig.node(0).mail.LastMessageNumber, 1);
}

TEST_F(TwoNodeMail, ABulletinReachesTheOtherNodeOnceAndLeavesTheQueue) {
  Type(0, "SEND ALL");
  Type(0, "for all");
  Type(0, "text");
  Type(0, "/EX");
  rig.Relay();
  EXPECT_EQ(Mail(1), (std::vector<std::string>{"PC30^GB7AAA^GB7BBB^1^", "PC33^GB7AAA^GB7BBB^1^"}));
  // A bulletin's file stays where it was written.
  EXPECT_TRUE(fs::exists(rig.node(0).mail.MessagePath(1)));
  EXPECT_TRUE(fs::exists(rig.node(1).mail.MessagePath(1)));
  EXPECT_EQ(rig.node(0).mail.ForwardQueue, (core::StringArray{""}));
  rig.Run(std::chrono::milliseconds(1100));
  rig.node(0).mail.MailForwardQue();
  rig.Relay();
  EXPECT_EQ(Mail(0).size(), 3u) << "PC28, PC29, PC32 once";
}

}  // namespace
}  // namespace qz::mail::test
