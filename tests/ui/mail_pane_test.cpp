// The Mail page and the reader and composer windows through their models: the directory
// rows, the queue view, the purge box, the reader's fields, body and links, the reply and
// the composer's formatting and Send.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mail/mail.h"
#include "mail/mail_test_support.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::ui {
namespace {

using test::Put;
using test::Slurp;

struct MailPaneTest : ::testing::Test {
  test::TestNode t;
  MainWindow& ui = t.node.ui;
  MailPane& pane = ui.mail;
  Form& main = ui.frmCluster;
  MailReader& reader = ui.mail.frmMailRx;
  MailComposer& composer = ui.mail.frmMailTx;
  std::vector<std::string> opened;

  void SetUp() override {
    t.node.settings.ClusterCall = "GB7AAA";
    ui.OnShellOpen = [this](const std::string& url) { opened.push_back(url); };
    main.Show();
  }
  void Message(int number, std::string_view header, std::string_view body = "line\r\n") {
    Put(t.node.mail.MessagePath(number), "\"" + std::string(header) + "\"\r\n" + std::string(body));
  }
  void MailTab() {
    t.node.mail.NodeMail();
    main.UserSelect("SSTab1", -1, 2);
  }
  std::vector<std::string> Rows() { return main("lstDir").List; }
};

TEST_F(MailPaneTest, DirectoryRowsUnderTheExactHeader) {
  Message(7, " ^0^6^ALL^W1AW^05-Mar-2026^0400Z^QSL info for the whole of the network this week^^0^GB7AAA^1^0");
  Message(12345, "-^1^25^GB7AAA-2^G4ABC^14-Dec-2026^1201Z^hello^^0^GB7AAA^1^0");
  // Not shown: the list holds only its header, and the indicator is not looked at.
  t.node.mail.NodeMail();
  pane.LocalDirectory();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  Msg   Size         To        From     Date     Time  Subject"}));
  MailTab();
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "  Msg   Size         To        From     Date     Time  Subject",
                        "12345-p   25    GB7AAA-2       G4ABC 14-Dec-2026 1201Z hello",
                        "    7      6         ALL        W1AW 05-Mar-2026 0400Z QSL info for the whole of the network this w",
                    }));
  ASSERT_EQ(pane.MailDirRows.size(), 3u);
  EXPECT_EQ(pane.MailDirRows[1], (std::array<std::string, 8>{"12345", "1201Z", "1", "25", "GB7AAA-2", "G4ABC",
                                                             "14-Dec-2026", "hello"}));
  EXPECT_EQ(pane.MailDirRows[2][7], "QSL info for the whole of the network this week");
  main.UserSelect("lstDir", -1, 1);
  EXPECT_EQ(reader("txtMailInfo", 2).Text(), "12345");
  EXPECT_EQ(reader("rtbMailRx").Rich().Text(), " line\r\n ");
  // Mail to the call with an SSID does not light "Sysop Mail"; unread mail to the call does.
  EXPECT_FALSE(ui.lblTick[6].Visible);
  Message(8, " ^1^6^GB7AAA^G4ABC^14-Dec-2026^1202Z^for you^^0^GB7AAA^1^0");
  main.UserClick("cmdDir", 0);
  EXPECT_TRUE(ui.lblTick[6].Visible);
  EXPECT_EQ(ui.lblTick[6].Caption, "Sysop Mail");
}

TEST_F(MailPaneTest, TheQueueViewOpensTheMessageItsRowNames) {
  Message(3, " ^0^6^W1AW^G4ABC^14-Dec-2026^0400Z^three^^0^GB7AAA^1^0");
  Message(4, " ^0^6^ALL^G4ABC^14-Dec-2026^0401Z^four^^0^GB7AAA^1^0");
  MailTab();
  t.node.mail.ForwardQueue = {"", "GB7BBB B 000004"};
  main.UserClick("cmdDir", 4);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  To     Msg#", " ", "GB7BBB B 000004"}));
  // The blank row opens nothing; the entry opens its own message, not message 3 of the
  // directory row with the same index.
  main.UserSelect("lstDir", -1, 1);
  EXPECT_FALSE(reader.Loaded());
  main.UserSelect("lstDir", -1, 2);
  ASSERT_TRUE(reader.Visible());
  EXPECT_EQ(reader("txtMailInfo", 2).Text(), "4");
  // With the directory back, row 2 is message 3; the header row opens nothing.
  main.UserClick("cmdDir", 0);
  reader.Unload();
  main.UserSelect("lstDir", -1, 0);
  EXPECT_FALSE(reader.Loaded());
  main.UserSelect("lstDir", -1, 2);
  EXPECT_EQ(reader("txtMailInfo", 2).Text(), "3");
  EXPECT_EQ(reader("txtMailInfo", 5).Text(), " three");
}

TEST_F(MailPaneTest, ThePurgeBoxStaysInItsRange) {
  Control& box = main("txtPurge");
  EXPECT_EQ(box.Text(), "3");
  for (const auto& [typed, kept] : std::vector<std::pair<std::string, std::string>>{
           {"0", "1"}, {"30", "24"}, {"", "1"}, {"2.5", "2.5"}, {"12", "12"}}) {
    main.UserEdit("txtPurge", -1, typed, 0);
    EXPECT_EQ(box.Text(), kept) << typed;
  }
  EXPECT_EQ(t.node.settings.MailPurge, "12");
  // The Purge button purges with the box's period, its prompt going to the console.
  Message(1, " ^0^6^ALL^G4ABC^01-Jan-2025^0400Z^old^^0^GB7AAA^1^0");
  Message(2, " ^0^6^ALL^G4ABC^14-Dec-2026^0400Z^new^^0^GB7AAA^1^0");
  MailTab();
  main.UserClick("cmdDir", 3);
  EXPECT_FALSE(std::filesystem::exists(t.node.mail.MessagePath(1)));
  EXPECT_EQ(Rows().size(), 2u);
}

// Every key into the box is a change of the setting; a burst of them writes cluster.cfg once,
// when the box has been still a moment, and a change still waiting is written at shut-down.
TEST_F(MailPaneTest, ABurstOfPurgeChangesSavesOnce) {
  const std::filesystem::path cfg = t.node.home / "cluster.cfg";
  std::filesystem::remove(cfg);
  for (int i = 0; i < 500; ++i) main.UserEdit("txtPurge", -1, std::to_string(1 + i % 24), 1);
  EXPECT_EQ(t.node.settings.MailPurge, "20");
  t.loop.advance(std::chrono::milliseconds(MailPane::kPurgeSaveDelayMs - 1));
  EXPECT_FALSE(std::filesystem::exists(cfg));
  t.loop.advance(std::chrono::milliseconds(1));
  EXPECT_NE(Slurp(cfg).find("Mail Purge^20\r\n"), std::string::npos);
  std::filesystem::remove(cfg);
  t.loop.advance(std::chrono::seconds(5));
  EXPECT_FALSE(std::filesystem::exists(cfg)) << "saved more than once";

  main.UserEdit("txtPurge", -1, "7", 1);
  t.node.app.ShutDown();
  EXPECT_NE(Slurp(cfg).find("Mail Purge^7\r\n"), std::string::npos);
}

// The Mail frame's counts say what they count.
TEST_F(MailPaneTest, TheMailCountsAreNamed) {
  const std::vector<Control*> controls = main.Controls();
  for (const auto& [index, name] : {std::pair{38, "Unread"}, std::pair{39, "Queued"}}) {
    const Control* count = main.Find("lblSpotData", index);
    ASSERT_NE(count, nullptr);
    const auto named = std::ranges::find_if(controls, [&](const Control* c) {
      return c->Kind == ControlKind::Label && c->Container == "fraMail" && c->Caption == name && c->Top == count->Top &&
             c->Left + c->Width <= count->Left;
    });
    EXPECT_NE(named, controls.end()) << name;
  }
}

TEST_F(MailPaneTest, ARowClickFillsTheReader) {
  Message(9, " ^0^20^W1AW^G4ABC^14-Dec-2026^0400Z^Re: Re: x^^0^GB7AAA^2^0", "line one\r\nline two\r\n");
  MailTab();
  main.UserSelect("lstDir", -1, 1);
  ASSERT_TRUE(reader.Visible());
  const std::vector<std::pair<int, std::string>> fields{{0, " W1AW"}, {1, " G4ABC"}, {2, "9"},           {3, " 14-Dec-2026"},
                                                        {4, "0400Z"}, {5, " Re: Re: x"}, {7, "20"}};
  for (const auto& [i, text] : fields) EXPECT_EQ(reader("txtMailInfo", i).Text(), text) << i;
  EXPECT_EQ(reader("rtbMailRx").Rich().Text(), " line one\r\n line two\r\n ");
  EXPECT_EQ(reader.Top, 200);
  EXPECT_EQ(reader.Left, 1200);
  EXPECT_EQ(reader.Height, 8400);

  // Reply: to the sender, from the node, one "Re: ".
  reader.UserClick("cmdMail", 1);
  ASSERT_TRUE(composer.Visible());
  EXPECT_EQ(composer("txtMailInfo", 0).Text(), "G4ABC");
  EXPECT_EQ(composer("txtMailInfo", 1).Text(), "GB7AAA");
  EXPECT_EQ(composer("txtMailInfo", 5).Text(), "Re: x");
  EXPECT_EQ(ReplySubject("  "), "");
  EXPECT_EQ(ReplySubject("RE:hello"), "Re: ello");
  // Compose opens it empty.
  main.UserClick("cmdDir", 2);
  EXPECT_EQ(composer("txtMailInfo", 0).Text(), "");
  EXPECT_FALSE(pane.ComposeNew);

  // Delete: the message becomes ".del", the reader closes and the list follows.
  reader.UserClick("cmdMail", 2);
  EXPECT_TRUE(std::filesystem::exists(t.node.mail.MessagePath(9, ".del")));
  EXPECT_FALSE(reader.Loaded());
  EXPECT_EQ(Rows().size(), 1u);
}

// The sender killed the message while the reader showed it: Delete says so.
TEST_F(MailPaneTest, DeleteOfAMessageAlreadyKilledSaysWhy) {
  Message(9, " ^0^6^GB7AAA^G4ABC^14-Dec-2026^0400Z^one^^0^GB7AAA^1^0");
  MailTab();
  main.UserSelect("lstDir", -1, 1);
  ASSERT_TRUE(reader.Visible());
  std::filesystem::rename(t.node.mail.MessagePath(9), t.node.mail.MessagePath(9, ".del"));
  reader.UserClick("cmdMail", 2);
  ASSERT_EQ(ui.OpenQuestions().size(), 1u);
  EXPECT_EQ(ui.OpenQuestions()[0].Text, "Message 9 was deleted already, by its sender or by a command.");
  EXPECT_FALSE(reader.Loaded());
  EXPECT_EQ(Rows().size(), 1u) << "the list no longer shows it";
}

TEST_F(MailPaneTest, DeleteTakesTheMessageShownAfterTheListChanged) {
  Message(1, " ^0^6^GB7AAA^G4ABC^14-Dec-2026^0400Z^one^^0^GB7AAA^1^0");
  Message(2, " ^0^6^GB7AAA^G4ABC^14-Dec-2026^0401Z^two^^0^GB7AAA^1^0");
  MailTab();
  main.UserSelect("lstDir", -1, 2);
  ASSERT_EQ(reader("txtMailInfo", 2).Text(), "1");
  // New mail, and DIR: the row the reader was opened from now names message 2.
  Message(3, " ^0^6^GB7AAA^W1AW^14-Dec-2026^0402Z^three^^0^GB7AAA^1^0");
  main.UserClick("cmdDir", 0);
  ASSERT_EQ(pane.MailDirRows[2][0], "2");
  reader.UserClick("cmdMail", 2);
  EXPECT_TRUE(std::filesystem::exists(t.node.mail.MessagePath(1, ".del")));
  for (int kept : {2, 3}) EXPECT_TRUE(std::filesystem::exists(t.node.mail.MessagePath(kept))) << kept;
}

TEST_F(MailPaneTest, FormatWrapsAt79) {
  const std::string word80(80, 'w');
  const std::string line79(79, 'a');
  struct Case {
    std::string in, out;
  } cases[] = {
      {line79, line79},
      {word80, std::string(78, 'w') + "-\r\nww"},
      {" " + word80, "\r\n" + std::string(78, 'w') + "-\r\nww"},
      {std::string(70, 'b') + " " + std::string(20, 'c') + "   ", std::string(70, 'b') + "\r\n" + std::string(20, 'c')},
      {"short\r\n" + word80, "short\r\n" + std::string(78, 'w') + "-\r\nww"},
  };
  for (const Case& c : cases) EXPECT_EQ(MyJustify(c.in, 79), c.out) << c.in;
  main.UserClick("cmdDir", 2);
  composer("txtMail").SetText(word80);
  EXPECT_FALSE(composer("txtMailInfo", 2).Visible);
  composer.UserClick("cmdMail", 0);
  EXPECT_EQ(composer("txtMail").Text(), std::string(78, 'w') + "-\r\nww");
  EXPECT_EQ(composer("txtMailInfo", 2).Text(), "83");
  EXPECT_TRUE(composer("txtMailInfo", 2).Visible);
}

TEST_F(MailPaneTest, CleanUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {" www.example.org).", "http://www.example.org"},
      {" WWW.Example.org\r\n", "http://WWW.Example.org"},
      {"http://a.example/x];,>", "http://a.example/x"},
      {"http://a.example/", "http://a.example/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanUrl(in), out) << in;
}

TEST_F(MailPaneTest, LinksAreMarkedAndOpenOnlyAsWebAddresses) {
  Message(5, " ^0^6^W1AW^G4ABC^14-Dec-2026^0400Z^links^^0^GB7AAA^1^0",
          "see http://a.example/x, now\r\nno link here\r\nfile http:/etc/passwd\r\n"
          "last https://c.example/end and www.first.org).");
  MailTab();
  main.UserSelect("lstDir", -1, 1);
  RichText& body = reader("rtbMailRx").Rich();
  std::vector<std::string> texts;
  for (const MailReader::Link& l : reader.Links()) texts.push_back(l.text);
  // "www." links are looked for behind the last "http" one.
  EXPECT_EQ(texts, (std::vector<std::string>{"http://a.example/x,", "http:/etc/passwd\r\n", "https://c.example/end",
                                             " www.first.org)."}));
  EXPECT_EQ(body.ColourAt(body.Text().find("https://c.example/end") + 20), ColorBlue);
  const auto openAt = [&](std::string_view at) {
    opened.clear();
    RichText& shown = reader("rtbMailRx").Rich();
    shown.SetSelStart(static_cast<int>(shown.Text().find(at)));
    reader.UserDblClick("rtbMailRx");
    return opened.empty() ? std::string() : opened.front();
  };
  EXPECT_EQ(openAt("www.first"), "http://www.first.org");
  EXPECT_EQ(openAt("see"), "http://a.example/x");
  EXPECT_EQ(openAt("no link"), "");
  EXPECT_EQ(openAt("/etc/passwd"), "") << "not a web address";
  EXPECT_EQ(openAt("c.example"), "https://c.example/end") << "a link that ends the text";

  // A body that begins with "www." has that link: the shown body starts with a blank.
  Message(6, " ^0^6^W1AW^G4ABC^14-Dec-2026^0401Z^www^^0^GB7AAA^1^0", "www.start.org first\r\n");
  main.UserClick("cmdDir", 0);
  main.UserSelect("lstDir", -1, 1);
  ASSERT_EQ(reader.Links().size(), 1u);
  EXPECT_EQ(reader.Links()[0].text, " www.start.org");
  EXPECT_EQ(openAt("start.org"), "http://www.start.org");
  EXPECT_EQ(openAt("first"), "") << "past the link's end";
}

TEST_F(MailPaneTest, SendStoresAGuardedHeaderAndListsIt) {
  MailTab();
  main.UserClick("cmdDir", 2);
  composer.UserType("txtMailInfo", 0, "w1aw^x");
  composer("txtMailInfo", 1).SetText("GB7AAA");
  composer("txtMailInfo", 5).SetText("a \"quoted\" ^subject");
  composer.UserClick("chkMail", 0);
  composer.UserClick("chkMail", 1);
  composer.UserClick("chkMail", 2);
  EXPECT_EQ(composer("chkMail", 0).Value(), vbUnchecked);
  EXPECT_EQ(composer("chkMail", 1).Value(), vbUnchecked);
  composer.UserClick("chkMail", 2);
  composer.UserClick("chkMail", 0);
  composer("txtMail").SetText("hello\r\nthere");
  composer.UserClick("cmdMail", 2);
  EXPECT_FALSE(composer.Loaded());
  const std::string file = Slurp(t.node.mail.MessagePath(1));
  EXPECT_EQ(file, "\" ^1^12^W1AW X^GB7AAA^14-Dec-2026^0440Z^a 'quoted'  subject^ ^0^GB7AAA^5^0\"\r\nhello\r\nthere\r\n");
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_NE(Rows()[1].find("a 'quoted'  subject"), std::string::npos);
}

// A node with users on the air: mail they send, or a linked node passes on, is listed
// while the Mail page shows the directory, without DIR; the queue view the sysop asked
// for stays as it is.
struct MailTabOnTheAirTest : ::testing::Test, mail::test::MailHarness {
  Form& main = t.node.ui.frmCluster;
  void SetUp() override {
    ConnectLink();
    main.Show();
  }
  std::vector<std::string> Rows() { return main("lstDir").List; }
};

TEST_F(MailTabOnTheAirTest, NewMailIsListedAsItArrives) {
  main.UserSelect("SSTab1", -1, 2);
  ASSERT_EQ(Rows().size(), 1u);
  Session(3, {"SP w1aw", "first", "line", "/EX"});
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_NE(Rows()[1].find("first"), std::string::npos) << Rows()[1];
  FromNode(1, "PC28^GB7AAA^GB7BBB^W1AW^K9XYZ^14-Dec-2026^0450Z^1^from afar^ ^5^0^ ^GB7BBB^~");
  FromNode(1, "PC29^GB7AAA^GB7BBB^7^hello^~");
  FromNode(1, "PC32^GB7AAA^GB7BBB^7^~");
  ASSERT_EQ(Rows().size(), 3u);
  EXPECT_NE(Rows()[1].find("from afar"), std::string::npos) << Rows()[1];
  // The forwarding queue on show stays on show.
  main.UserClick("cmdDir", 4);
  const std::vector<std::string> queue = Rows();
  Session(4, {"SP g4abc", "second", "line", "/EX"});
  EXPECT_EQ(Rows(), queue);
  // Another page shown: the list waits until the Mail page is chosen again.
  main.UserSelect("SSTab1", -1, 0);
  const std::vector<std::string> before = Rows();
  Session(3, {"SP w1aw", "third", "line", "/EX"});
  EXPECT_EQ(Rows(), before);
  main.UserSelect("SSTab1", -1, 2);
  ASSERT_EQ(Rows().size(), 5u);
  EXPECT_NE(Rows()[1].find("third"), std::string::npos) << Rows()[1];
}

}  // namespace
}  // namespace qz::ui
