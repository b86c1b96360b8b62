// The WWV bulletin read from the web page: fetched from a local HTTP server, parsed and
// entered as a PC23 with "H25".
#include <filesystem>

#include "bulletins/traffic_test_support.h"
#include "support/local_servers.h"

namespace qz::bulletins::test {

namespace {

// A page in the service's form; the clock stands at 04:40 UTC on 14 December 2026, so the
// K report of 0300 UTC is today's bulletin of slot 3.
std::string Page(std::string_view issued = "2026 Dec 14 0405 UTC", std::string_view kAt = "0300 UTC on 14 December") {
  return ":Product: Geophysical Alert Message wwv.txt\n"
         ":Issued: " + std::string(issued) + "\n"
         "# Prepared by the space weather service\n"
         "#\n"
         "#          Geophysical Alert Message\n"
         "#\n"
         "Solar-terrestrial indices for 13 December follow.\n"
         "Solar flux 182 and estimated planetary A-index 8.\n"
         "The estimated planetary K-index at " + std::string(kAt) + " was 2.67.\n"
         "\n"
         "Space weather for the past 24 hours has been minor.\n"
         "Geomagnetic storms reaching the G1 level occurred.\n"
         "\n"
         "Space weather for the next 24 hours is predicted to be moderate.\n"
         "Geomagnetic storms reaching the G2 level are likely.\n"
         "Solar radiation storms reaching the S1 level are likely.\n";
}

struct WwvWebTest : TrafficTest {
  qz::test::LocalHttpServer http;

  void SetUp() override {
    TrafficTest::SetUp();
    t.node.settings.WwvPageUrl = http.Url("/text/wwv.txt");
    t.node.app.StartupComplete = true;
    t.node.ui.SpecialNode = true;
  }
  void Load() {
    b.Command7_Click();
    ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return !b.WebPagePending; }));
  }
  std::string Newest() const { return b.WwvStore.records[static_cast<std::size_t>(b.WwvStore.head)]; }
};

TEST_F(WwvWebTest, PageBecomesAnAcceptedBulletinOnceAndTheLogTakesEachIssueOnce) {
  http.Serve("/text/wwv.txt", Page());
  Load();
  const std::string call = t.node.settings.ClusterCall;
  EXPECT_EQ(Newest(), "PC23^14-Dec-2026^03^182^8^3^Minor w/G1 -> Moderate w/G2 S1 ^" + call + "^" + call + "^H25^~");
  EXPECT_EQ(b.LastWwvHour, 3);
  const std::string got = Available();
  EXPECT_NE(got.find("PC23^14-Dec-2026^03^182^8^3^Minor w/G1 -> Moderate w/G2 S1 ^" + call + "^" + call + "^H19^~"),
            std::string::npos)
      << got;
  EXPECT_EQ(t.node.update.StatusText, "WWV page read: 03 UTC, flux 182, A 8, K 3");
  const int head = b.WwvStore.head;
  // The same issue again is not entered: the page reader knows it, and ProcessPC23 refuses
  // it as a repeat when the reader is made to forget.
  Load();
  EXPECT_EQ(b.WwvStore.head, head);
  b.LastIssuedLine.clear();
  Load();
  EXPECT_EQ(b.WwvStore.head, head);
  Load();
  EXPECT_EQ(t.node.update.StatusText, "WWV page read: no new issue");
  const std::string log = qz::test::Slurp(t.node.home / "wwvrpt2026.log");
  EXPECT_EQ(log.find(":Issued: "), log.rfind(":Issued: ")) << "one copy of the issue";
  EXPECT_EQ(http.Requests().size(), 4U);
}

// The WWV pane's button fetches the page: its Site label turns yellow with the address
// while the page loads and light green once the page was read.
TEST_F(WwvWebTest, TheWwvWebButtonShowsTheSiteYellowThenLightGreen) {
  http.Serve("/text/wwv.txt", Page());
  ui::MainForm& form = t.node.ui.frmCluster;
  form.Show();
  ASSERT_TRUE(form("fraWeb").Visible);
  EXPECT_EQ(form("lblWeb1").Caption, "Site");
  form.UserClick("Command7");
  form.Paint();
  EXPECT_EQ(form("lblWeb1").Caption, t.node.settings.WwvPageUrl);
  EXPECT_EQ(form("lblWeb1").BackColor, ui::ColorYellow);
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return !b.WebPagePending; }));
  form.Paint();
  EXPECT_EQ(form("lblWeb1").BackColor, 0xC0FFC0U);
  EXPECT_EQ(b.LastWwvHour, 3);
}

// A page that cannot be read, or is too short to be the page, turns the Site label light
// red with the address, not yellow as while a page loads; the next read that works turns it
// light green again.
TEST_F(WwvWebTest, ASiteThatCannotBeReadShowsItOnTheSiteLabel) {
  http.Serve("/short", "one line\n");
  http.Serve("/text/wwv.txt", Page());
  ui::MainForm& form = t.node.ui.frmCluster;
  form.Show();
  for (const char* path : {"/missing", "/short"}) {
    SCOPED_TRACE(path);
    t.node.settings.WwvPageUrl = http.Url(path);
    Load();
    form.Paint();
    EXPECT_EQ(form("lblWeb1").BackColor, 0xC0C0FFU);
    EXPECT_EQ(form("lblWeb1").Caption, "Not read: " + t.node.settings.WwvPageUrl);
    EXPECT_EQ(form("lblWeb1").ToolTipText, "The WWV page could not be read.");
  }
  t.node.settings.WwvPageUrl = http.Url("/text/wwv.txt");
  form.UserClick("Command7");
  form.Paint();
  EXPECT_EQ(form("lblWeb1").BackColor, ui::ColorYellow);
  EXPECT_EQ(form("lblWeb1").ToolTipText, "");
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return !b.WebPagePending; }));
  form.Paint();
  EXPECT_EQ(form("lblWeb1").BackColor, 0xC0FFC0U);
  EXPECT_EQ(form("lblWeb1").Caption, t.node.settings.WwvPageUrl);
}

TEST_F(WwvWebTest, NothingIsReadOffANormalNodeOrWithGetWwvOff) {
  http.Serve("/text/wwv.txt", Page());
  t.node.ui.SpecialNode = false;
  b.Command7_Click();
  EXPECT_FALSE(b.WebPagePending);
  t.node.ui.SpecialNode = true;
  t.node.settings.GetWwv = false;
  Load();
  EXPECT_TRUE(Newest().empty());
  EXPECT_EQ(b.LastWwvHour, 99);
  EXPECT_EQ(t.node.update.StatusText, "WWV page not read: WWV is off");
  EXPECT_TRUE(http.Requests().empty()) << "the page is not even fetched";
}

// A page that is not the alert is a read that failed, however often it is read, before any
// bulletin was taken and after one was: never "no new issue" under a light green Site
// label, which would show a site's whole outage, or a wrong address, as all well. So is a
// page without the alert's ":Issued:" line (a site's error page, some other text), and one
// of another of the service's products, which has an ":Issued:" line of its own.
TEST_F(WwvWebTest, APageThatIsNotTheAlertIsAFailedRead) {
  std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<title>502 Bad Gateway</title>\n</head>\n<body>\n";
  for (int i = 0; i < 10; ++i) html += "<p>The service is down for maintenance.</p>\n";
  html += "</body>\n</html>\n";
  std::string text;
  for (int i = 0; i < 15; ++i) text += "line " + std::to_string(i) + " of some other page\n";
  std::string outlook = Page("2026 Dec 14 0330 UTC");
  outlook.replace(0, outlook.find('\n'), ":Product: 27-day Space Weather Outlook Table 27DO.txt");
  http.Serve("/text/wwv.txt", Page());
  http.Serve("/html", html);
  http.Serve("/text", text);
  http.Serve("/outlook", outlook);
  const std::string noIssue = "WWV page not read: not the geophysical alert (no \":Issued:\" line)";
  const struct {
    const char* path;
    std::string status;
  } cases[] = {{"/html", noIssue}, {"/text", noIssue}, {"/outlook", "WWV page read: not a geophysical alert"}};
  ui::MainForm& form = t.node.ui.frmCluster;
  form.Show();
  for (const bool taken : {false, true}) {
    if (taken) {
      t.node.settings.WwvPageUrl = http.Url("/text/wwv.txt");
      Load();
      ASSERT_EQ(b.LastWwvHour, 3);
    }
    for (const auto& c : cases) {
      for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE(std::string(c.path) + " read " + std::to_string(read) + (taken ? ", after a bulletin" : ""));
        t.node.settings.WwvPageUrl = http.Url(c.path);
        Load();
        form.Paint();
        EXPECT_EQ(t.node.update.StatusText, c.status);
        EXPECT_EQ(form("lblWeb1").BackColor, 0xC0C0FFU);
        EXPECT_EQ(form("lblWeb1").Caption, "Not read: " + t.node.settings.WwvPageUrl);
      }
    }
  }
  EXPECT_EQ(qz::test::Slurp(t.node.home / "wwvrpt2026.log").find("Bad Gateway"), std::string::npos)
      << "an error page is no issue for the page log";
}

// A page of another day, one without the flux and a missing page enter nothing; the log
// names the step, never the page, and the Updater's status what came of each.
TEST_F(WwvWebTest, PagesThatCannotBeReadEnterNothing) {
  std::string noFlux = Page();
  noFlux.replace(noFlux.find("Solar flux"), 10, "Solar-flux");
  http.Serve("/yesterday", Page("2026 Dec 13 0405 UTC", "0300 UTC on 13 December"));
  http.Serve("/noflux", noFlux);
  const struct {
    const char* path;
    const char* status;  // the Updater's
  } cases[] = {
      {"/yesterday", "WWV page read: no K index of today"},
      {"/noflux", "WWV page not read: see the error log"},
      {"/missing", "WWV page download failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    t.node.settings.WwvPageUrl = http.Url(c.path);
    Load();
    EXPECT_TRUE(Newest().empty());
    EXPECT_EQ(t.node.update.StatusText, c.status);
  }
  EXPECT_TRUE(b.WebLoadFailed);
  const std::string log = qz::test::Slurp(t.node.core.errors.ErrorLogPath(t.clock.Now()));
  EXPECT_NE(log.find("Capture Error = "), std::string::npos) << log;
  EXPECT_EQ(log.find("Solar-flux"), std::string::npos) << log;
}

// What each read came to, in the Updater's status and on the Site label: light green for a
// page that was read as the geophysical alert, light red for one that was not, and the
// label's own colour when WWV is off (no load is under way then).
TEST_F(WwvWebTest, TheStatusAndTheSiteLabelTellWhatTheReadCameTo) {
  constexpr std::uint32_t kGreen = 0xC0FFC0U, kRed = 0xC0C0FFU;
  std::string noFlux = Page();
  noFlux.replace(noFlux.find("Solar flux"), 10, "Solar-flux");
  std::string notAlert = Page();
  notAlert.replace(0, notAlert.find('\n'), ":Product: Something else");
  http.Serve("/good", Page());
  http.Serve("/earlierslot", Page("2026 Dec 14 0105 UTC", "0000 UTC on 14 December"));
  http.Serve("/noflux", noFlux);
  http.Serve("/notalert", notAlert);
  const struct {
    const char* path;
    bool wwvOn;
    const char* status;
    std::uint32_t site;
    bool entered;
  } cases[] = {
      {"/good", true, "WWV page read: 03 UTC, flux 182, A 8, K 3", kGreen, true},
      {"/earlierslot", true, "WWV page read: the 00 UTC bulletin refused", kGreen, false},
      {"/noflux", true, "WWV page not read: see the error log", kRed, false},
      {"/notalert", true, "WWV page read: not a geophysical alert", kRed, false},
      {"/good", false, "WWV page not read: WWV is off", ui::ColorDefault, false},
  };
  ui::MainForm& form = t.node.ui.frmCluster;
  form.Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.wwvOn ? "" : ", WWV off"));
    t.node.settings.WwvPageUrl = http.Url(c.path);
    t.node.settings.GetWwv = c.wwvOn;
    b.WwvStore.records[static_cast<std::size_t>(b.WwvStore.head)].clear();
    b.LastWwvHour = 99;
    Load();
    form.Paint();
    EXPECT_EQ(t.node.update.StatusText, c.status);
    EXPECT_EQ(form("lblWeb1").BackColor, c.site);
    EXPECT_EQ(Newest().empty(), !c.entered);
  }
}

TEST(StormLevelText, HighestDigitNamesTheLevel) {
  struct Case {
    std::string_view levels, text;
  };
  const Case cases[] = {{"G1 ", "Minor w/G1 "},       {"G2 S1 ", "Moderate w/G2 S1 "}, {"S1 R3 ", "Strong w/S1 R3 "},
                        {"G4 ", "Severe w/G4 "},      {"R5 G1 ", "Extreme w/R5 G1 "},  {"No Storms ", "No Storms "},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(Bulletins::StormLevelText(c.levels), c.text) << c.levels;
}

}  // namespace
}  // namespace qz::bulletins::test
