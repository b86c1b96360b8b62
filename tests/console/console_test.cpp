// The console: its token, who may use it, the page's protocol (forms, panes, questions and
// the sysop's actions), and the real server on loopback.
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/server.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::console {
namespace {

using nlohmann::json;

TEST(Cp1252, EveryByteCrossesToUtf8AndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80\xE9\x93"), "\u20AC\u00E9\u201C");
  EXPECT_EQ(Utf8ToCp1252("\u20AC \u4E2D \xFF"), "\x80 ? ?");
}

TEST(CssColour, WindowColoursBecomeRgb) {
  EXPECT_EQ(CssColour(255), "#ff0000");
  EXPECT_EQ(CssColour(0xFF0000), "#0000ff");
  EXPECT_EQ(CssColour(0xFFFFE6), "#e6ffff");
  EXPECT_EQ(CssColour(0x80000005), "#ffffff");
  EXPECT_EQ(CssColour(0x8000000F), "#f0f0f0");
}

struct ConsoleTest : ::testing::Test {
  ConsoleTest() { t.node.settings.ConsolePort = 0; }
  ~ConsoleTest() override { console.Stop(); }

  test::TestNode t;
  Console console{t.node};
  std::vector<json> sent;

  void Attach() {
    console.Send = [this](int, std::string message) { sent.push_back(json::parse(message)); };
  }
  // The last message of that type sent to the page.
  const json* Last(std::string_view type) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if ((*it)["type"] == type) return &*it;
    }
    return nullptr;
  }
  const json* FormSent(std::string_view name) const {
    const json* forms = Last("forms");
    if (forms == nullptr) return nullptr;
    for (const json& f : (*forms)["forms"]) {
      if (f["name"] == name) return &f;
    }
    return nullptr;
  }
  static const json* ControlIn(const json& form, std::string_view key) {
    for (const json& c : form["controls"]) {
      if (c["key"] == key) return &c;
    }
    return nullptr;
  }
  // A message from the page, and the end of the loop turn that pushes its effect.
  void Say(const json& m) {
    console.Received(1, m.dump());
    t.loop.poll();
  }
};

TEST_F(ConsoleTest, TheTokenFileIsMadeOnceWithModeSixHundred) {
  ASSERT_TRUE(console.Start());
  struct stat st {};
  ASSERT_EQ(::stat(console.TokenPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(console.Token().size(), 64u);
  EXPECT_EQ(console.Url(), "http://127.0.0.1:" + std::to_string(console.Port()) + "/?token=" + console.Token());
  const std::string token = console.Token();
  console.Stop();
  ::chmod(console.TokenPath().c_str(), 0644);
  Console again(t.node);
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(again.Token(), token) << "the ready URL stays the same across starts";
  ASSERT_EQ(::stat(again.TokenPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A port another program holds at the start (the node that ran before, not quite gone) is
// bound again, on the node's clock, as soon as it is free; said once, in the error log and
// on standard error, however long it takes.
TEST_F(ConsoleTest, APortTakenAtTheStartIsBoundOnceItIsFree) {
  boost::asio::io_context io;
  auto holder = std::make_unique<boost::asio::ip::tcp::acceptor>(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const std::uint16_t port = holder->local_endpoint().port();
  t.node.settings.ConsolePort = port;
  std::vector<std::string> warned;
  t.node.startup.OnWarning = [&](std::string_view text) { warned.emplace_back(text); };
  EXPECT_FALSE(console.Start());
  t.loop.advance(std::chrono::milliseconds(3 * Console::kBindRetryMs));
  EXPECT_FALSE(console.Started());
  const std::string said = "Console Port " + std::to_string(port) +
                           " is taken by another program: the console binds it again every 5 s until it is free";
  EXPECT_EQ(warned, std::vector<std::string>{said});
  holder.reset();
  t.loop.advance(std::chrono::milliseconds(Console::kBindRetryMs));
  ASSERT_TRUE(console.Started());
  EXPECT_EQ(console.Port(), port);
  EXPECT_EQ(warned.size(), 1u);
  const std::string log =
      test::Slurp(t.node.home / "data/debug" / ("error-" + t.node.core.dates.EnglishDate(0) + ".log"));
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find(said), log.rfind(said)) << log;
}

// A token file of the sysop's own: one of 64 to 1,024 characters (what a cookie carries)
// that an address carries as it is is taken; a shorter or longer one, one with a character
// an address would escape, or a file the node cannot read (no file at all, or one it may
// not read) is replaced by a private file, and the replacement is logged and told on
// standard error; a file of megabytes is not read to say so. A missing file is simply made.
TEST_F(ConsoleTest, AShortTokenOfTheSysopsOwnIsReplacedAndLogged) {
  const std::string own(70, 'k');
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool kept;
    std::string logged;  // the line logged and told; empty: none
  };
  const std::string replaced = ": a new random token replaces it";
  const Case cases[] = {
      {"no file", std::nullopt, false, ""},
      {"a short token", "secret\n", false, "data/console.token holds 6 characters, fewer than 64" + replaced},
      {"a long one", own + "\n", true, ""},
      {"a long one of letters, digits and - . _ ~", std::string(66, 'a') + "09-._~\n", true, ""},
      {"a long one with a blank", own + " x\n", false,
       "data/console.token holds a character other than letters, digits and - . _ ~" + replaced},
      {"a long one with a slash", own + "/x\n", false,
       "data/console.token holds a character other than letters, digits and - . _ ~" + replaced},
      {"the longest a cookie carries", std::string(1024, 'k') + "\r\n", true, ""},
      {"the longest with blank lines after it", std::string(1024, 'k') + "\n" + std::string(40, '\n'), true, ""},
      {"a link to nothing", std::nullopt, false, "data/console.token is a link to nothing" + replaced},
      {"one longer", std::string(1025, 'k') + "\n", false,
       "data/console.token holds 1025 characters, more than 1024" + replaced},
      {"200 MB", std::nullopt, false, "data/console.token holds more than 1024 characters" + replaced},
      {"a FIFO", std::nullopt, false, "data/console.token cannot be read (not a regular file)" + replaced},
      {"a link to /dev/zero", std::nullopt, false, "data/console.token cannot be read (not a regular file)" + replaced},
      {"a file the node may not read", std::nullopt, false,
       "data/console.token cannot be read (Permission denied)" + replaced},
  };
  // A file the system keeps write-only stands in for one the node may not read, as no mode
  // keeps a privileged process out of its own files.
  const std::filesystem::path writeOnly = "/sys/bus/pci/rescan";
  std::error_code ec;
  const bool unreadable = std::filesystem::is_regular_file(writeOnly, ec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view name = c.name;
    if (name == "a file the node may not read" && !unreadable) continue;
    test::TestNode site;
    site.node.settings.ConsolePort = 0;
    std::vector<std::string> warnings;
    site.node.startup.OnWarning = [&](std::string_view text) { warnings.emplace_back(text); };
    Console fresh(site.node);
    if (c.file) test::Put(fresh.TokenPath(), *c.file);
    std::filesystem::create_directories(fresh.TokenPath().parent_path());
    if (name == "200 MB") {
      test::Put(fresh.TokenPath(), own);
      std::filesystem::resize_file(fresh.TokenPath(), 200 << 20);
    }
    if (name == "a FIFO") {
      ASSERT_EQ(::mkfifo(fresh.TokenPath().c_str(), 0600), 0);
    }
    if (name == "a link to /dev/zero") std::filesystem::create_symlink("/dev/zero", fresh.TokenPath());
    if (name == "a link to nothing") std::filesystem::create_symlink(site.node.home / "gone", fresh.TokenPath());
    if (name == "a file the node may not read") std::filesystem::create_symlink(writeOnly, fresh.TokenPath());
    ASSERT_TRUE(fresh.Start());
    if (c.kept) {
      EXPECT_EQ(fresh.Token(), c.file->substr(0, c.file->find_first_of("\r\n")));
    } else {
      EXPECT_EQ(fresh.Token().size(), 64u);
      EXPECT_EQ(fresh.Token().find_first_not_of("0123456789abcdef"), std::string::npos);
      struct stat st {};
      ASSERT_EQ(::lstat(fresh.TokenPath().c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(test::Slurp(fresh.TokenPath()), fresh.Token() + "\n");
    }
    const std::string log =
        test::Slurp(site.node.home / "data/debug" / ("error-" + site.node.core.dates.EnglishDate(0) + ".log"));
    if (c.logged.empty()) {
      EXPECT_EQ(log.find("data/console.token"), std::string::npos) << log;
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(warnings, std::vector<std::string>{c.logged});
    }
    fresh.Stop();
  }
}

// A token file that is a link is never followed to change a mode: the file it leads to
// keeps its own, and a private file of the same token takes the link's place.
TEST_F(ConsoleTest, ATokenBehindALinkBecomesAPrivateFileAndItsTargetKeepsItsMode) {
  const std::string own(70, 'k');
  const std::filesystem::path target = t.node.home / "kept-token";
  test::Put(target, own + "\n");
  ::chmod(target.c_str(), 0644);
  std::filesystem::create_directories(console.TokenPath().parent_path());
  std::filesystem::create_symlink(target, console.TokenPath());
  ASSERT_TRUE(console.Start());
  EXPECT_EQ(console.Token(), own);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(test::Slurp(target), own + "\n");
  ASSERT_EQ(::lstat(console.TokenPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::Slurp(console.TokenPath()), own + "\n");
  const std::string log =
      test::Slurp(t.node.home / "data/debug" / ("error-" + t.node.core.dates.EnglishDate(0) + ".log"));
  EXPECT_NE(log.find("data/console.token is a link: a private file of the same token takes its place"),
            std::string::npos) << log;
}

TEST_F(ConsoleTest, OnlyTheTokenFromTheConsolesOwnOriginIsLetIn) {
  ASSERT_TRUE(console.Start());
  const std::string port = std::to_string(console.Port());
  const std::string host = "127.0.0.1:" + port;
  const std::string good = "/?token=" + console.Token();
  const std::string cookie = "a=b; qz_console_token_" + port + "=" + console.Token();
  // Another node's console on this machine keeps its own cookie beside this one's.
  const std::string otherNodes = "qz_console_token_" + std::to_string(console.Port() + 1) + "=" + console.Token();
  std::string wrong = console.Token();
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    std::string target, host, origin, cookie, auth;
    bool allowed;
  };
  const Case cases[] = {
      {good, host, "", "", "", true},
      {good, "localhost:" + port, "http://localhost:" + port, "", "", true},
      {"/console.js", host, "", cookie, "", true},
      {"/ws", host, "http://" + host, cookie, "", true},
      {"/x", host, "", "", "Bearer " + console.Token(), true},
      {"/", host, "", "", "", false},
      {"/?token=" + wrong, host, "", "", "", false},
      {"/?token=", host, "", "", "", false},
      {"/?token=" + console.Token().substr(1), host, "", "", "", false},
      {good, host, "http://evil.example", "", "", false},
      {"/ws", host, "http://127.0.0.1:1", cookie, "", false},
      {"/console.js", host, "", otherNodes, "", false},
      {"/console.js", host, "", "qz_console_token=" + console.Token(), "", false},
      {"/console.js", host, "", otherNodes + "; " + cookie, "", true},
      {good, "evil.example:" + port, "", "", "", false},
      {good, "127.0.0.1:1", "", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console.Allowed({c.target, c.host, c.origin, c.cookie, c.auth}), c.allowed)
        << c.target << " host " << c.host << " origin " << c.origin << " cookie " << c.cookie;
  }
}

TEST_F(ConsoleTest, ServesThePageAndItsFilesOnly) {
  auto page = console.Get("/?token=x");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("console.js"), std::string::npos);
  EXPECT_TRUE(page->setTokenCookie);
  EXPECT_EQ(console.Get("/console.css")->contentType, "text/css; charset=utf-8");
  EXPECT_FALSE(console.Get("/console.css")->setTokenCookie);
  EXPECT_FALSE(console.Get("/../../etc/passwd"));
  EXPECT_FALSE(console.Get("/data/console.token"));
}

TEST_F(ConsoleTest, ANewSessionGetsTheFormsThePaneAndNoQuestions) {
  Attach();
  t.node.ui.frmCluster.Show();
  t.node.ui.ForceMonitorLine = true;
  t.node.ui.DisplayText("*** READY ***\r\n");
  console.Opened(1);
  const json* main = FormSent("frmCluster");
  ASSERT_NE(main, nullptr);
  EXPECT_NE(ControlIn(*main, "Sysop"), nullptr);
  EXPECT_EQ((*ControlIn(*main, "Sysop"))["caption"], "Sysop/Passwords");
  const json* rich = Last("rich");
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ((*rich)["key"], "Rtb(0)");
  EXPECT_TRUE((*rich)["full"]);
  EXPECT_EQ((*rich)["text"], "*** READY ***\r\n");
  EXPECT_EQ(Last("questions")->at("questions").size(), 0u);
}

// Opening the link empties the monitor at the end of start-up, seconds before a sysop can
// open the console: what start-up said is shown when the first console opens, once.
TEST_F(ConsoleTest, StartUpsMonitorLinesAreShownWhenAConsoleOpensLater) {
  Attach();
  t.node.startup.Form_Load();
  ASSERT_EQ(t.node.ui.Monitor, std::string(14, ' ') + "\r\n");
  t.node.ui.frmCluster.Show();
  console.Opened(1);
  const json* rich = Last("rich");
  ASSERT_NE(rich, nullptr);
  EXPECT_TRUE((*rich)["full"]);
  const std::string text = (*rich)["text"];
  const std::size_t note = text.find("Country file cty_wt_mod.dat installed from the starter data\r\n");
  const std::size_t ready = text.find("*** READY ***");
  ASSERT_NE(note, std::string::npos) << text;
  ASSERT_NE(ready, std::string::npos) << text;
  EXPECT_LT(note, ready);
  EXPECT_TRUE(text.ends_with("*** READY ***\r\n" + std::string(14, ' ') + "\r\n")) << text;

  // A second page sees the same pane; nothing comes twice.
  sent.clear();
  console.Opened(2);
  rich = Last("rich");
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ((*rich)["text"], text);
  EXPECT_EQ(t.node.ui.Monitor, text);

  // With every page closed, what the pane loses waits for the next one.
  console.Closed(1);
  console.Closed(2);
  t.node.ui.ForceMonitorLine = true;
  t.node.ui.DisplayText("while away\r\n");
  t.node.ui.Rtb[0].Clear();
  sent.clear();
  console.Opened(3);
  rich = Last("rich");
  ASSERT_NE(rich, nullptr);
  EXPECT_TRUE((*rich)["text"].get<std::string>().ends_with("while away\r\n"));
}

TEST_F(ConsoleTest, MonitorLinesStreamAsAdditionsAndCuts) {
  Attach();
  t.node.settings.MonitorMode = 1;
  t.node.ui.frmCluster.Show();
  console.Opened(1);
  sent.clear();
  t.node.ui.DisplayText("K1ABC -> PC61^x\r\n");
  console.Push();
  ASSERT_EQ(sent.size(), 1u) << "the forms did not change";
  EXPECT_FALSE(sent[0]["full"]);
  EXPECT_EQ(sent[0]["cut"], 0);
  EXPECT_EQ(sent[0]["text"], "K1ABC -> PC61^x\r\n");
  EXPECT_EQ(sent[0]["runs"], json::parse(R"([[17,"#ff0000"]])"));
  sent.clear();
  console.Push();
  EXPECT_TRUE(sent.empty()) << "nothing new, nothing sent";
  t.node.ui.DisplayText(std::string(20000, 'x'));
  console.Push();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0]["full"]);
  EXPECT_EQ(sent[0]["cut"], 17) << "the pane cut its front to make room";
}

TEST_F(ConsoleTest, TheSysopsActionsReachTheForms) {
  Attach();
  t.node.ui.frmCluster.Show();
  console.Opened(1);
  Say({{"type", "click"}, {"form", "frmCluster"}, {"key", "Sysop"}});
  ASSERT_TRUE(t.node.ui.frmSysop.Visible());
  ASSERT_NE(FormSent("frmSysop"), nullptr) << "the new window is drawn at once";
  Say({{"type", "focus"}, {"form", "frmSysop"}, {"key", "txtAddCall"}});
  for (const char* ch : {"k", "1", "\u00e9"}) Say({{"type", "key"}, {"form", "frmSysop"}, {"key", "txtAddCall"}, {"char", ch}});
  EXPECT_EQ(t.node.ui.frmSysop("txtAddCall").Text(), "K1\xE9");
  const json* box = ControlIn(*FormSent("frmSysop"), "txtAddCall");
  EXPECT_EQ((*box)["text"], "K1\u00e9");
  EXPECT_EQ((*box)["selStart"], 3);
  Say({{"type", "edit"}, {"form", "frmSysop"}, {"key", "txtAddIpAdd"}, {"text", "pasted"}, {"selStart", 6}});
  EXPECT_EQ(t.node.ui.frmSysop("txtAddIpAdd").Text(), "pasted");
  Say({{"type", "move"}, {"form", "frmSysop"}, {"left", 300}, {"top", 450}});
  EXPECT_EQ(t.node.ui.frmSysop.Left, 300);
  Say({{"type", "close"}, {"form", "frmSysop"}});
  EXPECT_FALSE(t.node.ui.frmSysop.Loaded());
  EXPECT_EQ(FormSent("frmSysop"), nullptr);
}

// Keys typed fast are still on their way when the sysop selects: the page then shows less
// than the box holds. A selection to the end of what the page shows reaches the end of the
// box, and every drawing tells the page how many of its messages the node has taken.
TEST_F(ConsoleTest, ASelectionToThePagesEndReachesTheEndOfTheBox) {
  Attach();
  t.node.ui.frmCluster.Show();
  t.node.ui.frmSysop.Show();
  console.Opened(1);
  const auto say = [&](json m) {
    m["form"] = "frmSysop";
    m["key"] = "txtAddCall";
    console.Received(1, m.dump());
  };
  for (const char* ch : {"z", "z", "9", "z", "z"}) say({{"type", "key"}, {"char", ch}});
  // The page had drawn "ZZ9" when the sysop pressed Ctrl+A.
  say({{"type", "sel"}, {"start", 0}, {"length", 3}, {"toEnd", true}});
  for (const char* ch : {"d", "l"}) say({{"type", "key"}, {"char", ch}});
  t.loop.poll();
  EXPECT_EQ(t.node.ui.frmSysop("txtAddCall").Text(), "DL");
  EXPECT_EQ(Last("forms")->at("seen"), 8);
  // A caret at the end of what the page shows is at the end of the box.
  for (const char* ch : {"9", "b"}) say({{"type", "key"}, {"char", ch}});
  say({{"type", "sel"}, {"start", 3}, {"length", 0}, {"toEnd", true}});
  say({{"type", "key"}, {"char", "a"}});
  say({{"type", "sel"}, {"start", 1}, {"length", 1}});
  say({{"type", "key"}, {"char", "x"}});
  t.loop.poll();
  EXPECT_EQ(t.node.ui.frmSysop("txtAddCall").Text(), "DX9BA");
  const json* box = ControlIn(*FormSent("frmSysop"), "txtAddCall");
  EXPECT_EQ((*box)["selStart"], 2);
  EXPECT_EQ((*box)["selLength"], 0);
  // A selection that keeps its start is drawn too; a message that changes nothing is still
  // counted, and told.
  say({{"type", "sel"}, {"start", 2}, {"length", 3}});
  t.loop.poll();
  EXPECT_EQ(ControlIn(*FormSent("frmSysop"), "txtAddCall")->at("selLength"), 3);
  sent.clear();
  say({{"type", "sel"}, {"start", 2}, {"length", 3}});
  t.loop.poll();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["seen"], 16);
  EXPECT_TRUE(sent[0]["forms"].empty());
}

TEST_F(ConsoleTest, AnIdleConsoleIsSentNothingAndBuildsNothing) {
  Attach();
  t.node.ui.frmCluster.Show();
  t.node.ui.frmSysop.Show();
  console.Opened(1);
  ASSERT_NE(FormSent("frmSysop"), nullptr);
  sent.clear();
  const std::size_t built = console.Built();
  t.loop.advance(std::chrono::seconds(10));
  EXPECT_TRUE(sent.empty()) << sent.front().dump().substr(0, 300);
  EXPECT_EQ(console.Built(), built);
  // One property set: that control alone is described and sent, in the next push.
  t.node.ui.frmSysop("txtAddCall").BackColor = 0xFF;
  t.loop.advance(std::chrono::milliseconds(Console::kPushIntervalMs));
  EXPECT_EQ(console.Built(), built + 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["open"], json::parse(R"(["frmCluster","frmSysop"])"));
  ASSERT_EQ(sent[0]["forms"].size(), 1u);
  const json& sysop = sent[0]["forms"][0];
  EXPECT_EQ(sysop["name"], "frmSysop");
  EXPECT_FALSE(sysop["whole"]);
  ASSERT_EQ(sysop["controls"].size(), 1u);
  EXPECT_EQ(sysop["controls"][0]["key"], "txtAddCall");
  EXPECT_EQ(sysop["controls"][0]["back"], "#ff0000");
  // Setting it to what it already is changes nothing.
  sent.clear();
  t.node.ui.frmSysop("txtAddCall").BackColor = 0xFF;
  t.loop.advance(std::chrono::milliseconds(500));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(console.Built(), built + 1);
}

// Two consoles in browser windows of different sizes: each is shown the main window laid
// out for its own size, whichever spoke last, and an idle pair costs nothing.
TEST_F(ConsoleTest, EachConsoleIsShownTheMainWindowLaidOutForItsOwnSize) {
  std::map<int, std::vector<json>> to;
  console.Send = [&](int id, std::string message) { to[id].push_back(json::parse(message)); };
  t.node.ui.frmCluster.Show();
  // The main window and its monitor as the page was last told them.
  const auto shown = [&](int id) {
    std::pair<int, int> widths{-1, -1};
    for (const json& m : to[id]) {
      if (m["type"] != "forms") continue;
      for (const json& f : m["forms"]) {
        if (f["name"] != "frmCluster") continue;
        widths.first = f["width"];
        if (const json* monitor = ControlIn(f, "Rtb(0)")) widths.second = (*monitor)["width"];
      }
    }
    return widths;
  };
  const auto size = [&](int id, int width, int height) {
    console.Received(id, json{{"type", "resize"}, {"form", "frmCluster"}, {"width", width}, {"height", height}}.dump());
    t.loop.poll();
  };
  console.Opened(1);
  size(1, 19200, 12000);
  console.Opened(2);
  size(2, 28800, 16200);
  t.loop.advance(std::chrono::milliseconds(Console::kPushIntervalMs));
  EXPECT_EQ(shown(1), std::make_pair(19200, 19200 - 360));
  EXPECT_EQ(shown(2), std::make_pair(28800, 28800 - 360));
  EXPECT_EQ(t.node.ui.frmCluster.Width, 28800) << "the window has the size of the console last used";
  EXPECT_EQ(t.node.ui.frmCluster("SSTab1").List[1].rfind("Users", 0), 0u);

  // The smaller console is used: the window takes its size, and the larger keeps its own.
  console.Received(1, json{{"type", "click"}, {"form", "frmCluster"}, {"key", "Option1(4)"}}.dump());
  t.loop.advance(std::chrono::milliseconds(Console::kPushIntervalMs));
  EXPECT_EQ(t.node.ui.frmCluster.Width, 19200);
  EXPECT_EQ(shown(1), std::make_pair(19200, 19200 - 360));
  EXPECT_EQ(shown(2), std::make_pair(28800, 28800 - 360));

  // Once the figures the click refreshes have settled, nothing more.
  t.loop.advance(std::chrono::seconds(10));
  to.clear();
  const std::size_t built = console.Built();
  t.loop.advance(std::chrono::seconds(10));
  EXPECT_TRUE(to.empty()) << (to.empty() ? "" : to.begin()->second.front().dump().substr(0, 600));
  EXPECT_EQ(console.Built(), built);
}

// Two consoles typing into one window at once, each into a box of its own: each is told the
// focus of the box it types in, whatever the other does, and each box gets only its keys. A
// focus the node moves by itself reaches both.
TEST_F(ConsoleTest, TwoConsolesTypingAtOnceKeepTheirOwnFocus) {
  std::map<int, std::vector<json>> to;
  console.Send = [&](int id, std::string message) { to[id].push_back(json::parse(message)); };
  t.node.ui.frmCluster.Show();
  ui::Form& composer = t.node.ui.mail.frmMailTx;
  composer.Show();
  const auto told = [&](int id) {
    std::string focus = "(never told)";
    for (const json& m : to[id]) {
      if (m["type"] != "forms") continue;
      for (const json& f : m["forms"]) {
        if (f["name"] == "frmMailTx") focus = f.at("focus");
      }
    }
    return focus;
  };
  const auto say = [&](int id, json m) {
    m["form"] = "frmMailTx";
    console.Received(id, m.dump());
    t.loop.poll();
  };
  console.Opened(1);
  console.Opened(2);
  say(1, {{"type", "focus"}, {"key", "txtMailInfo(0)"}});
  say(2, {{"type", "focus"}, {"key", "txtMailInfo(5)"}});
  for (int i = 0; i < 4; ++i) {
    say(1, {{"type", "key"}, {"key", "txtMailInfo(0)"}, {"char", "a"}});
    say(2, {{"type", "key"}, {"key", "txtMailInfo(5)"}, {"char", "b"}});
    EXPECT_EQ(told(1), "txtMailInfo(0)") << "after key " << i;
    EXPECT_EQ(told(2), "txtMailInfo(5)") << "after key " << i;
  }
  EXPECT_EQ(composer("txtMailInfo", 0).Text(), "AAAA");
  EXPECT_EQ(composer("txtMailInfo", 5).Text(), "bbbb");
  // A click of the second console elsewhere in the window moves only its own caret.
  say(2, {{"type", "focus"}, {"key", "txtMail"}});
  EXPECT_EQ(told(1), "txtMailInfo(0)");
  EXPECT_EQ(told(2), "txtMail");
  // The node puts the focus somewhere by itself: both consoles follow.
  composer("txtMailInfo", 1).SetFocus();
  t.loop.advance(std::chrono::milliseconds(Console::kPushIntervalMs));
  EXPECT_EQ(told(1), "txtMailInfo(1)");
  EXPECT_EQ(told(2), "txtMailInfo(1)");
}

// The main window's pages are frames on a tab strip: what changes on a page that is not
// shown is neither described nor sent until its tab is chosen.
TEST_F(ConsoleTest, PagesThatAreNotShownAreSentWhenTheyShow) {
  Attach();
  ui::Form& main = t.node.ui.frmCluster;
  main.Show();
  console.Opened(1);
  const json* first = FormSent("frmCluster");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE((*first)["whole"]);
  EXPECT_NE(ControlIn(*first, "lblSpotData(0)"), nullptr) << "the first page shows";
  EXPECT_EQ(ControlIn(*first, "txtPurge"), nullptr) << "the mail page does not";
  sent.clear();
  const std::size_t built = console.Built();
  main("txtPurge").SetText("12");
  t.loop.advance(std::chrono::seconds(1));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(console.Built(), built);
  Say({{"type", "select"}, {"form", "frmCluster"}, {"key", "SSTab1"}, {"index", 2}});
  const json* shown = FormSent("frmCluster");
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE((*shown)["whole"]);
  const json* purge = ControlIn(*shown, "txtPurge");
  ASSERT_NE(purge, nullptr);
  EXPECT_EQ((*purge)["text"], "12");
  EXPECT_EQ(ControlIn(*shown, "lblSpotData(0)"), nullptr) << "the page it left is not sent again";
  // Back on the first page, the page still holds its controls: nothing of them is sent.
  Say({{"type", "select"}, {"form", "frmCluster"}, {"key", "SSTab1"}, {"index", 0}});
  EXPECT_EQ(ControlIn(*FormSent("frmCluster"), "lblSpotData(0)"), nullptr);
}

TEST_F(ConsoleTest, ABurstOfMessagesCostsOnePush) {
  Attach();
  t.node.ui.frmCluster.Show();
  t.node.ui.frmSysop.Show();
  console.Opened(1);
  sent.clear();
  const std::size_t built = console.Built();
  for (int i = 0; i < 500; ++i) {
    console.Received(1, json{{"type", "key"}, {"form", "frmSysop"}, {"key", "txtAddCall"}, {"char", "x"}}.dump());
  }
  t.loop.poll();
  EXPECT_EQ(t.node.ui.frmSysop("txtAddCall").Text().size(), 500u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ControlIn(*FormSent("frmSysop"), "txtAddCall")->at("text").get<std::string>().size(), 500u);
  EXPECT_LE(console.Built(), built + 3) << "the box, the window's focus, and little else";
}

// A control unloaded goes from the page; a window closed is no longer named open, and comes
// whole when it opens again.
TEST_F(ConsoleTest, ControlsAndWindowsThatGoAreDroppedByThePage) {
  Attach();
  ui::Form& main = t.node.ui.frmCluster;
  main.Show();
  t.node.ui.frmSysop.Show();
  console.Opened(1);
  main.LoadControl("lblSpotData", 900).Visible = true;
  console.Push();
  ASSERT_NE(ControlIn(*FormSent("frmCluster"), "lblSpotData(900)"), nullptr);
  main.UnloadControl("lblSpotData", 900);
  console.Push();
  EXPECT_EQ(FormSent("frmCluster")->at("gone"), json::parse(R"j(["lblSpotData(900)"])j"));
  t.node.ui.frmSysop.Unload();
  console.Push();
  EXPECT_EQ(Last("forms")->at("open"), json::parse(R"(["frmCluster"])"));
  t.node.ui.frmSysop.Show();
  console.Push();
  const json* again = FormSent("frmSysop");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE((*again)["whole"]);
  EXPECT_NE(ControlIn(*again, "txtAddCall"), nullptr);
}

TEST_F(ConsoleTest, MessagesThatMakeNoSenseChangeNothing) {
  Attach();
  t.node.ui.frmCluster.Show();
  console.Opened(1);
  for (std::string_view bad : {"", "not json", "[]", R"j({"type":1})j", R"j({"type":"click","form":"frmNone","key":"x"})j",
                               R"j({"type":"click","form":"frmCluster","key":"nothing(3)"})j",
                               R"j({"type":"click","form":"frmSysop","key":"cmdSysop(0)"})j",
                               R"j({"type":"key","form":"frmCluster","key":"Rtb(0)","char":"x"})j"}) {
    console.Received(1, bad);
  }
  EXPECT_EQ(t.node.ui.Rtb[0].Text(), "") << "the monitor takes no typing";
  EXPECT_FALSE(t.node.ui.frmSysop.Loaded()) << "a window that is not open takes no click";
  console.Received(7, R"j({"type":"click","form":"frmCluster","key":"Sysop"})j");
  EXPECT_FALSE(t.node.ui.frmSysop.Loaded()) << "no session 7";
}

TEST_F(ConsoleTest, QuestionsAreShownAndAnswered) {
  Attach();
  console.Opened(1);
  ui::MsgAnswer answer = ui::MsgAnswer::Ok;
  ui::Question q;
  q.Text = "Do you really want to end program? ";
  q.Buttons = ui::MsgButtons::YesNo;
  q.DefaultAnswer = ui::MsgAnswer::No;
  q.OnAnswer = [&](ui::MsgAnswer a) { answer = a; };
  const int id = t.node.ui.Ask(std::move(q));
  console.Push();
  const json& shown = Last("questions")->at("questions").at(0);
  EXPECT_EQ(shown["text"], "Do you really want to end program? ");
  EXPECT_EQ(shown["buttons"], json::parse(R"(["Yes","No"])"));
  EXPECT_EQ(shown["default"], "No");
  Say({{"type", "answer"}, {"id", id}, {"answer", "Yes"}});
  EXPECT_EQ(answer, ui::MsgAnswer::Yes);
  EXPECT_EQ(Last("questions")->at("questions").size(), 0u);
}

TEST_F(ConsoleTest, HelpPagesOpenInTheSysopsBrowserAndOnlyWebPages) {
  Attach();
  console.Opened(1);
  t.node.ui.ShellOpen("https://help.example/page");
  t.node.ui.ShellOpen("file:///etc/passwd");
  t.node.ui.ShellOpen("javascript:alert(1)");
  std::vector<std::string> opened;
  for (const json& m : sent) {
    if (m["type"] == "open") opened.push_back(m["url"]);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://help.example/page"});
}

// The start-up's page comes before any console is open: the first console to open gets it,
// and only that one.
TEST_F(ConsoleTest, APageAskedForBeforeAnyConsoleOpensWaitsForTheFirst) {
  Attach();
  t.node.ui.ShellOpen("https://d.example/nodes?node=QZ1ABC");
  EXPECT_TRUE(sent.empty());
  console.Opened(1);
  auto pages = [&] {
    std::vector<std::string> urls;
    for (const json& m : sent) {
      if (m["type"] == "open") urls.push_back(m["url"]);
    }
    return urls;
  };
  EXPECT_EQ(pages(), std::vector<std::string>{"https://d.example/nodes?node=QZ1ABC"});
  console.Closed(1);
  console.Opened(2);
  EXPECT_EQ(pages().size(), 1u);
}

// --- the real server on loopback

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Raw {
  Raw(asio::io_context& io, std::uint16_t port) : socket(io) {
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  tcp::socket socket;
};

struct ConsoleServerTest : ConsoleTest {
  void SetUp() override { ASSERT_TRUE(console.Start()); }

  // Sends a request on a fresh connection and returns the whole answer; the loop runs
  // while the client waits.
  std::string Exchange(const std::string& request, std::size_t at_least = 1) {
    asio::io_context io;
    Raw raw(io, console.Port());
    asio::write(raw.socket, asio::buffer(request));
    std::string answer;
    raw.socket.non_blocking(true);
    test::RunUntil(t.loop, [&] {
      char buf[65536];
      boost::system::error_code ec;
      const std::size_t n = raw.socket.read_some(asio::buffer(buf), ec);
      if (n > 0) answer.append(buf, n);
      if (ec == asio::error::eof) return true;
      return answer.size() >= at_least && answer.find("\r\n\r\n") != std::string::npos &&
             answer.find("Content-Length: 0") != std::string::npos;
    }, std::chrono::seconds(5));
    return answer;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(console.Port()); }
};

// A page reloaded with a token the node no longer takes (a stale cookie) shows why, not a
// bare 403: the words only, nothing of the page or of the token.
TEST_F(ConsoleServerTest, WithoutTheTokenTheAnswerSaysWhyAndNoMore) {
  const std::string stale = "\r\nCookie: " + console.CookieName() + "=" + std::string(64, 'b');
  for (const std::string& cookie : {std::string(), stale}) {
    SCOPED_TRACE(cookie);
    const std::string answer =
        Exchange("GET / HTTP/1.1\r\nHost: " + Host() + cookie + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n\r\nThe node's console token has changed, or this address carries none: open the "
                          "console's address with the new token"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("<html"), std::string::npos);
    EXPECT_EQ(answer.find(console.Token()), std::string::npos);
    EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
  }
}

TEST_F(ConsoleServerTest, FromAnotherOriginTheAnswerIsEmpty) {
  const std::string answer = Exchange("GET /?token=" + console.Token() + " HTTP/1.1\r\nHost: " + Host() +
                                      "\r\nOrigin: http://evil.example\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
}

TEST_F(ConsoleServerTest, WithTheTokenThePageComesWithItsCookie) {
  const std::string answer =
      Exchange("GET /?token=" + console.Token() + " HTTP/1.1\r\nHost: " + Host() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find("Set-Cookie: qz_console_token_" + std::to_string(console.Port()) + "=" + console.Token() +
                        "; Path=/; HttpOnly; SameSite=Strict"),
            std::string::npos);
  EXPECT_NE(answer.find("<script src=\"console.js\""), std::string::npos);
}

TEST_F(ConsoleServerTest, TheWebSocketDeliversTheFormsAndTakesClicks) {
  t.node.ui.frmCluster.Show();
  asio::io_context io;
  Raw raw(io, console.Port());
  const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://" + Host() +
                              "\r\nCookie: " + console.CookieName() + "=" + console.Token() +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  asio::write(raw.socket, asio::buffer(upgrade));
  raw.socket.non_blocking(true);
  std::string in;
  auto pump = [&] {
    char buf[65536];
    boost::system::error_code ec;
    const std::size_t n = raw.socket.read_some(asio::buffer(buf), ec);
    if (n > 0) in.append(buf, n);
  };
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { pump(); return in.find("\r\n\r\n") != std::string::npos; }));
  ASSERT_EQ(in.rfind("HTTP/1.1 101", 0), 0u) << in;
  EXPECT_NE(in.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
  in.erase(0, in.find("\r\n\r\n") + 4);
  // The first message: the forms. Server frames are not masked; a long message comes in
  // several frames, the last with its FIN bit.
  std::string message;
  auto frame = [&](std::string& payload) {
    while (true) {
      if (in.size() < 2) return false;
      const bool fin = (static_cast<unsigned char>(in[0]) & 0x80) != 0;
      std::size_t length = static_cast<unsigned char>(in[1]) & 0x7F;
      std::size_t header = 2;
      if (length == 126) {
        if (in.size() < 4) return false;
        length = (static_cast<unsigned char>(in[2]) << 8) | static_cast<unsigned char>(in[3]);
        header = 4;
      } else if (length == 127) {
        if (in.size() < 10) return false;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(in[i]);
        header = 10;
      }
      if (in.size() < header + length) return false;
      message += in.substr(header, length);
      in.erase(0, header + length);
      if (fin) {
        payload.swap(message);
        message.clear();
        return true;
      }
    }
  };
  std::string payload;
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { pump(); return frame(payload); }));
  const json forms = json::parse(payload);
  EXPECT_EQ(forms["type"], "forms");
  EXPECT_EQ(forms["forms"][0]["name"], "frmCluster");
  EXPECT_EQ(console.Sessions(), 1u);

  // A masked text frame from the page: a click on "Sysop/Passwords".
  const std::string click = R"j({"type":"click","form":"frmCluster","key":"Sysop"})j";
  std::string out;
  out.push_back(static_cast<char>(0x81));
  out.push_back(static_cast<char>(0x80 | click.size()));
  const char mask[4] = {1, 2, 3, 4};
  out.append(mask, 4);
  for (std::size_t i = 0; i < click.size(); ++i) out.push_back(static_cast<char>(click[i] ^ mask[i % 4]));
  raw.socket.non_blocking(false);
  asio::write(raw.socket, asio::buffer(out));
  raw.socket.non_blocking(true);
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return t.node.ui.frmSysop.Visible(); }));
  raw.socket.close();
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return console.Sessions() == 0; }));
}

// A page's WebSocket over a raw socket: the upgrade with the token, then whole messages.
struct PageSocket {
  PageSocket(ConsoleServerTest& test) : test_(test), raw_(io_, test.console.Port()) {
    const std::string host = test.Host();
    const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                "\r\nCookie: " + test.console.CookieName() + "=" + test.console.Token() +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(raw_.socket, asio::buffer(upgrade));
    raw_.socket.non_blocking(true);
  }
  void Pump() {
    char buf[65536];
    boost::system::error_code ec;
    const std::size_t n = raw_.socket.read_some(asio::buffer(buf), ec);
    if (n > 0) in_.append(buf, n);
  }
  bool Upgraded() {
    if (!test::RunUntil(test_.t.loop, [&] { Pump(); return in_.find("\r\n\r\n") != std::string::npos; })) return false;
    const bool ok = in_.rfind("HTTP/1.1 101", 0) == 0;
    in_.erase(0, in_.find("\r\n\r\n") + 4);
    return ok;
  }
  // The next whole message from the server (its frames are not masked), or "" after a while.
  std::string Next() {
    std::string payload;
    test::RunUntil(test_.t.loop, [&] { Pump(); return Frame(payload); }, std::chrono::seconds(5));
    return payload;
  }
  // Whether nothing at all arrives while the loop runs for that long.
  bool Quiet(std::chrono::milliseconds spell) {
    test::RunUntil(test_.t.loop, [&] { Pump(); return !in_.empty(); }, spell);
    return in_.empty();
  }
  // The opcode of the last message Next() returned: 1 text, 0xA pong.
  int Opcode() const { return opcode_; }
  void SendText(const std::string& text) { SendFrame(0x1, text); }
  void SendFrame(int opcode, const std::string& text) {
    std::string out;
    out.push_back(static_cast<char>(0x80 | opcode));
    out.push_back(static_cast<char>(0x80 | text.size()));
    const char mask[4] = {1, 2, 3, 4};
    out.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i) out.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    raw_.socket.non_blocking(false);
    asio::write(raw_.socket, asio::buffer(out));
    raw_.socket.non_blocking(true);
  }

 private:
  bool Frame(std::string& payload) {
    while (true) {
      if (in_.size() < 2) return false;
      const bool fin = (static_cast<unsigned char>(in_[0]) & 0x80) != 0;
      if ((in_[0] & 0x0F) != 0) opcode_ = in_[0] & 0x0F;  // 0: a continuation
      std::size_t length = static_cast<unsigned char>(in_[1]) & 0x7F;
      std::size_t header = 2;
      if (length == 126) {
        if (in_.size() < 4) return false;
        length = (static_cast<unsigned char>(in_[2]) << 8) | static_cast<unsigned char>(in_[3]);
        header = 4;
      } else if (length == 127) {
        if (in_.size() < 10) return false;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(in_[i]);
        header = 10;
      }
      if (in_.size() < header + length) return false;
      message_ += in_.substr(header, length);
      in_.erase(0, header + length);
      if (fin) {
        payload.swap(message_);
        message_.clear();
        return true;
      }
    }
  }

  ConsoleServerTest& test_;
  asio::io_context io_;
  Raw raw_;
  std::string in_, message_;
  int opcode_ = 0;
};

TEST_F(ConsoleServerTest, OpeningTheWebSocketSendsEachFirstMessageOnceAndInOrder) {
  // Opening the session pushes three messages at once; they leave one write at a time.
  t.node.ui.frmCluster.Show();
  t.node.ui.ForceMonitorLine = true;
  t.node.ui.DisplayText("*** READY ***\r\n");
  PageSocket page(*this);
  ASSERT_TRUE(page.Upgraded());
  std::vector<std::string> types;
  for (int i = 0; i < 3; ++i) {
    const std::string message = page.Next();
    ASSERT_FALSE(message.empty()) << i;
    const json m = json::parse(message, nullptr, false);
    ASSERT_TRUE(m.is_object()) << message.substr(0, 200);
    types.push_back(m["type"]);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"forms", "rich", "questions"}));
  // A ping is answered, and nothing else comes with the answer (a second write started
  // at the opening would be let go here, with a message long since dropped).
  page.SendFrame(0x9, "p");
  EXPECT_EQ(page.Next(), "p");
  EXPECT_EQ(page.Opcode(), 0xA);
  // Later changes follow in turn on the same session, after the page has spoken too: the
  // first message after a click is the window it opened, never an old one again.
  page.SendText(R"j({"type":"click","form":"frmCluster","key":"Sysop"})j");
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return t.node.ui.frmSysop.Visible(); }));
  const json drawn = json::parse(page.Next(), nullptr, false);
  ASSERT_TRUE(drawn.is_object());
  EXPECT_EQ(drawn["type"], "forms");
  EXPECT_NE(drawn.dump().find("frmSysop"), std::string::npos);
  t.node.ui.ForceMonitorLine = true;
  t.node.ui.DisplayText("next line\r\n");
  console.Push();
  std::string line;
  for (int i = 0; i < 3 && line.empty(); ++i) {
    const json m = json::parse(page.Next(), nullptr, false);
    ASSERT_TRUE(m.is_object());
    if (m["type"] == "rich") line = m["text"];
  }
  EXPECT_EQ(line, "next line\r\n");
}

// Whether the server has closed the connection (what it sent before is read and dropped).
bool ClosedByServer(Raw& raw) {
  raw.socket.non_blocking(true);
  char buf[4096];
  boost::system::error_code ec;
  while (raw.socket.read_some(asio::buffer(buf), ec) > 0) {
  }
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

// While nothing changes, an open page is sent not a single frame, and nothing is built.
TEST_F(ConsoleServerTest, AnIdlePageGetsNoFrames) {
  t.node.ui.frmCluster.Show();
  t.node.ui.frmSysop.Show();
  PageSocket page(*this);
  ASSERT_TRUE(page.Upgraded());
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(page.Next().empty()) << "the opening forms and questions";
  const std::size_t built = console.Built();
  t.loop.advance(std::chrono::seconds(10));
  EXPECT_TRUE(page.Quiet(std::chrono::milliseconds(300)));
  EXPECT_EQ(console.Built(), built);
  t.node.ui.frmSysop("txtAddCall").SetText("K1ABC");
  t.loop.advance(std::chrono::milliseconds(Console::kPushIntervalMs));
  const json m = json::parse(page.Next(), nullptr, false);
  ASSERT_TRUE(m.is_object());
  EXPECT_EQ(m["forms"][0]["controls"][0]["text"], "K1ABC");
}

TEST_F(ConsoleServerTest, ConnectionsBeyondTheBoundAreClosedAndTheRestServedAsBefore) {
  t.node.ui.frmCluster.Show();
  PageSocket page(*this);
  ASSERT_TRUE(page.Upgraded());
  ASSERT_EQ(json::parse(page.Next())["type"], "forms");
  // The sysop's connections up to the bound are held: page loads kept alive.
  const std::string load = "GET /console.css?token=" + console.Token() + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
  asio::io_context io;
  std::vector<std::unique_ptr<Raw>> loads;
  while (loads.size() + 1 < Server::kMaxConnections) {
    loads.push_back(std::make_unique<Raw>(io, console.Port()));
    asio::write(loads.back()->socket, asio::buffer(load));
  }
  ASSERT_TRUE(test::RunUntil(t.loop, [&] {
    return console.Connections() == Server::kMaxConnections && console.Waiting() == 0;
  })) << console.Connections() << " " << console.Waiting();
  // One more that shows the token is closed, unanswered.
  Raw extra(io, console.Port());
  asio::write(extra.socket, asio::buffer(load));
  std::string answer;
  ASSERT_TRUE(test::RunUntil(t.loop, [&] {
    char buf[4096];
    boost::system::error_code ec;
    extra.socket.non_blocking(true);
    const std::size_t n = extra.socket.read_some(asio::buffer(buf), ec);
    answer.append(buf, n);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }));
  EXPECT_EQ(answer, "");
  EXPECT_EQ(console.Connections(), Server::kMaxConnections);
  // The page's session still works both ways.
  page.SendText(R"j({"type":"click","form":"frmCluster","key":"Sysop"})j");
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return t.node.ui.frmSysop.Visible(); }));
  bool drawn = false;
  for (int i = 0; i < 5 && !drawn; ++i) {
    const json m = json::parse(page.Next(), nullptr, false);
    drawn = m.is_object() && m["type"] == "forms" && m["forms"].dump().find("frmSysop") != std::string::npos;
  }
  EXPECT_TRUE(drawn);
  // A place that comes free is taken by the next page load.
  loads.pop_back();
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return console.Connections() < Server::kMaxConnections; }));
  answer = Exchange("GET /?token=" + console.Token() + " HTTP/1.1\r\nHost: " + Host() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
}

// Connections that never show the token take none of the sysop's places: with 40 of them
// open, a request with the token gets its page at once. They are closed when their time to
// show it is up; the sysop's session stays.
TEST_F(ConsoleServerTest, IdleConnectionsWithoutTheTokenNeverKeepTheSysopOut) {
  t.node.ui.frmCluster.Show();
  asio::io_context io;
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Raw>(io, console.Port()));
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return console.Waiting() == Server::kMaxWaiting; }))
      << console.Waiting();
  const std::string answer =
      Exchange("GET /?token=" + console.Token() + " HTTP/1.1\r\nHost: " + Host() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find("<script src=\"console.js\""), std::string::npos);
  PageSocket page(*this);
  ASSERT_TRUE(page.Upgraded());
  ASSERT_EQ(json::parse(page.Next())["type"], "forms");
  // Not yet: the idle ones have only just come (the sysop's made room for themselves).
  const std::size_t held = console.Waiting();
  EXPECT_GE(held, Server::kMaxWaiting - 2);
  t.loop.advance(std::chrono::milliseconds(Server::kTokenWaitMs / 2));
  EXPECT_EQ(console.Waiting(), held);
  t.loop.advance(std::chrono::milliseconds(Server::kTokenWaitMs));
  EXPECT_EQ(console.Waiting(), 0u);
  for (auto& raw : idle) {
    EXPECT_TRUE(test::RunUntil(t.loop, [&] { return ClosedByServer(*raw); }));
  }
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return console.Connections() == 1; })) << console.Connections();
  EXPECT_EQ(console.Sessions(), 1u);
}

// The descriptors of this process, all but a few, are taken while it lives.
class FewDescriptors {
 public:
  FewDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int probe = ::open("/dev/null", O_RDONLY);
    ::close(probe);
    // Descriptors are handed out lowest first: with the limit just above the lowest free
    // one and the gaps below it filled, nothing is left.
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(probe) + 8;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken_.push_back(fd);
  }
  ~FewDescriptors() { Release(); }
  void Release() {
    for (const int fd : taken_) ::close(fd);
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST_F(ConsoleServerTest, AFailedAcceptWaitsOnATimerInsteadOfSpinning) {
  asio::io_context io;
  tcp::socket client(io);
  client.open(tcp::v4());  // its descriptor is had before they run out
  const std::size_t timers = t.loop.pendingTimers();
  {
    FewDescriptors none;
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), console.Port()));
    // The server is told of the connection, cannot take it, and arms its retry.
    ASSERT_TRUE(test::RunUntil(t.loop, [&] { return t.loop.pendingTimers() > timers; }));
  }
  const std::string request = "GET /?token=" + console.Token() + " HTTP/1.1\r\nHost: " + Host() +
                              "\r\nConnection: close\r\n\r\n";
  asio::write(client, asio::buffer(request));
  client.non_blocking(true);
  std::string answer;
  auto pump = [&] {
    char buf[65536];
    boost::system::error_code ec;
    const std::size_t n = client.read_some(asio::buffer(buf), ec);
    if (n > 0) answer.append(buf, n);
    return answer.find("\r\n\r\n") != std::string::npos;
  };
  // Descriptors are free again, yet nobody accepts before the retry is due.
  EXPECT_FALSE(test::RunUntil(t.loop, pump, std::chrono::milliseconds(100)));
  EXPECT_EQ(console.Connections(), 0u);
  t.loop.advance(std::chrono::milliseconds(Server::kAcceptRetryMs));
  ASSERT_TRUE(test::RunUntil(t.loop, pump)) << answer;
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
}

}  // namespace
}  // namespace qz::console
