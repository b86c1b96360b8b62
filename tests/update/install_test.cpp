// Installation runs against a local HTTP server: data files, the country file from the
// feed check, bad downloads that must change nothing, and signed program archives.
#include <sodium.h>

#include <chrono>

#include "update/updater_test_support.h"

namespace qz::update::test {

namespace {

using qz::test::LocalHttpServer;
using qz::test::MakeZip;
using qz::test::Put;
using qz::test::Slurp;

// The shipped country file with its version mark changed.
std::string CountryFileOfVersion(std::string_view version) {
  std::string text = Slurp(qz::test::ShippedCountryFile());
  const std::size_t at = text.find("VER20");
  text.replace(at + 3, 8, version);
  return text;
}

std::string Feed(std::string_view first, std::string_view second) {
  return "<rss><item><title><![CDATA[VER" + std::string(first) + "]]></title></item><item><title><![CDATA[VER" +
         std::string(second) + "]]></title></item></rss>";
}

TEST_F(UpdaterTest, FeedWithANewerFirstMarkerInstallsTheCountryFileAndReloadsItTenSecondsLater) {
  ASSERT_TRUE(qz::test::PutShippedCountryFile(node.home));
  node.geo.cty.ReadWT_Mod();
  const std::int32_t old = node.geo.cty.CtyFileVersion;
  ASSERT_GT(old, 20200000);
  const std::string served = CountryFileOfVersion("20991231");
  http.Serve("/cty/cty_wt_mod.dat", served);

  // Only the first marker counts: an older first marker installs nothing.
  http.Serve("/feed/", Feed("20200101", "20991231"));
  u.DownloadCtyFile();
  Settle();
  EXPECT_EQ(http.Requests(), std::vector<std::string>{"/feed/"});
  // Each check is in the log, its start and what came of it.
  const std::string ours = std::to_string(old);
  EXPECT_NE(ErrorLog().find("CountryFeed checking " + http.Url("/feed/")), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("CountryFeed the feed names country file 20200101, ours is " + ours + ": up to date"),
            std::string::npos)
      << ErrorLog();

  http.Serve("/feed/", Feed("20991231", "20200101"));
  u.DownloadCtyFile();
  Settle();
  EXPECT_NE(ErrorLog().find("CountryFeed the feed names country file 20991231, ours is " + ours +
                            ": fetching the new one"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Slurp(Files("cty_wt_mod.dat")), served);
  EXPECT_TRUE(Unzipped().empty());
  EXPECT_EQ(node.geo.cty.CtyFileVersion, old) << "not before the ten seconds";
  t.loop.advance(std::chrono::seconds(10));
  EXPECT_EQ(node.geo.cty.CtyFileVersion, 20991231);
  EXPECT_NE(ErrorLog().find("File Copy Successful"), std::string::npos);
}

// The feed page is the server's text: its version reaches the error log (which a watchdog
// reads) only as the eight digits of a date, anything else by its size.
TEST_F(UpdaterTest, TheFeedsVersionIsLoggedOnlyAsADate) {
  ASSERT_TRUE(qz::test::PutShippedCountryFile(node.home));
  node.geo.cty.ReadWT_Mod();
  const std::string ours = std::to_string(node.geo.cty.CtyFileVersion);
  const struct {
    std::string page;
    std::string logged;
  } cases[] = {
      {Feed("20200101", "20991231"), "the feed names country file 20200101, ours is " + ours},
      {"<![CDATA[VER20 restart", "the feed names a country file version that is no date, of 8 bytes, ours is " + ours},
      {"<![CDATA[VER20-1", "the feed names a country file version that is no date, of 4 bytes, ours is " + ours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    http.Serve("/feed/", c.page);
    u.DownloadCtyFile();
    Settle();
    EXPECT_NE(ErrorLog().find("CountryFeed " + c.logged + ": up to date"), std::string::npos) << ErrorLog();
  }
  EXPECT_EQ(ErrorLog().find("resta"), std::string::npos);  // what the second page names
  EXPECT_EQ(http.Requests(), std::vector<std::string>(3, "/feed/"));
}

TEST_F(UpdaterTest, ACountryFileThatIsAnErrorPageIsNotInstalledAndTheTablesStay) {
  ASSERT_TRUE(qz::test::PutShippedCountryFile(node.home));
  node.geo.cty.ReadWT_Mod();
  const std::size_t prefixes = node.geo.cty.PrefixTable.size();
  ASSERT_GT(prefixes, 1000u);
  const std::string installed = Slurp(Files("cty_wt_mod.dat"));
  // A captive portal answers 200 with its own page.
  http.Serve("/cty/cty_wt_mod.dat", "<html><body>Please log in: access denied</body></html>\r\n");
  http.Serve("/feed/", Feed("20991231", "20200101"));
  u.DownloadCtyFile();
  Settle();
  t.loop.advance(std::chrono::seconds(10));
  EXPECT_EQ(Slurp(Files("cty_wt_mod.dat")), installed);
  EXPECT_TRUE(Unzipped().empty());
  EXPECT_EQ(node.geo.cty.PrefixTable.size(), prefixes);
  EXPECT_NE(ErrorLog().find("cty_wt_mod.dat not installed: it gives 0 prefixes"), std::string::npos) << ErrorLog();
}

TEST_F(UpdaterTest, DataArchiveIsUnpackedInstalledAndReloaded) {
  http.Serve("/files/badwords.zip", MakeZip({{"badwords.dat", "20250101\r\nFOO\r\n"}, {"extra.txt", "not ours"}}));
  http.Serve("/files/SpecialCalls.dat", "20250202\r\nQZ1ABC\r\n");
  Install(4);
  EXPECT_EQ(node.users.lists.BadWords.at(0), "20250101");
  EXPECT_FALSE(fs::exists(Files("extra.txt"))) << "a name the row does not expect stays out";
  Install(6);
  EXPECT_EQ(node.users.lists.SpecialCalls.at(0), "20250202");
  EXPECT_TRUE(Unzipped().empty());
  EXPECT_TRUE(u.frmUpdate.Visible()) << "the window opens again at the end of a run";
  EXPECT_NE(ErrorLog().find("Attempting Download  badwords.zip"), std::string::npos) << ErrorLog();
}

// Each bad download leaves the installed file as it was and writes its log line.
TEST_F(UpdaterTest, BadDownloadsLeaveEveryInstalledFileUnchanged) {
  const std::string good = MakeZip({{"badwords.dat", std::string(20000, 'W')}});
  struct Case {
    const char* name;
    LocalHttpServer::Route route;
    const char* logged;
  };
  const Case cases[] = {
      {"404", {404, "gone", LocalHttpServer::Mode::Whole}, "discarded: HTTP status 404"},
      {"dropped", {200, good, LocalHttpServer::Mode::DropHalfway}, "badwords.zip discarded"},
      {"escaping entry", {200, MakeZip({{"../badwords.dat", "X"}}), LocalHttpServer::Mode::Whole}, "outside its folder"},
      {"cut short", {200, good.substr(0, good.size() - 30), LocalHttpServer::Mode::Whole}, "cannot open the archive"},
      {"stalled", {200, good, LocalHttpServer::Mode::Stall}, "stalled; download given up"},
  };
  Put(Files("badwords.dat"), "20200101\r\nOLD\r\n");
  for (const Case& c : cases) {
    http.Serve("/files/badwords.zip", c.route);
    u.cmdinstall_Click(4);
    if (c.route.mode == LocalHttpServer::Mode::Stall) {
      // Each chunk that arrives restarts the wait, and the last one may reach the loop
      // after any one step of the clock: step it until the transfer is given up.
      ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] {
        t.loop.advance(std::chrono::milliseconds(kStallMs));
        return !u.DownloadRunning();
      }));
    }
    Settle();
    EXPECT_EQ(Slurp(Files("badwords.dat")), "20200101\r\nOLD\r\n") << c.name;
    EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << c.name << "\n" << ErrorLog();
    EXPECT_TRUE(Unzipped().empty()) << c.name;
    EXPECT_FALSE(fs::exists(node.home / "data" / "badwords.dat")) << c.name;
  }
}

// A run starts without the last run's error and status, and a plain file's run ends with
// its own end state.
TEST_F(UpdaterTest, EachRunShowsItsOwnStatusAndError) {
  u.frmUpdate.Show();
  // Looked up each time: the window may be loaded again in a run.
  const auto status = [&]() -> const ui::Control& { return u.frmUpdate("lblCluster", 2); };
  const auto error = [&]() -> const ui::Control& { return u.frmUpdate("lblError"); };
  http.Serve("/files/badwords.zip", MakeZip({{"../badwords.dat", "X"}}));
  Install(4);
  ASSERT_TRUE(error().Visible);
  ASSERT_FALSE(error().Caption.empty());
  EXPECT_EQ(status().Caption, "Finished Unzipping  ..standby");

  http.Serve("/files/SpecialCalls.dat", "20250202\r\nQZ1ABC\r\n");
  u.cmdinstall_Click(6);
  EXPECT_FALSE(error().Visible);
  EXPECT_EQ(error().Caption, "");
  EXPECT_EQ(status().Caption, "") << "not the last run's end";
  Settle();
  EXPECT_EQ(node.users.lists.SpecialCalls.at(0), "20250202");
  EXPECT_EQ(status().Caption, "Finished");
  EXPECT_EQ(u.LastUnzipError, "");
}

// A failed download's status names what failed: the WWV page and the country-file feed are
// read through the same downloader as the updates, and no update ran for them.
TEST_F(UpdaterTest, AFailedDownloadsStatusNamesWhatFailed) {
  u.frmUpdate.Show();
  struct FailedCase {
    const char* kind;
    const char* path;
    const char* status;
  };
  const FailedCase cases[] = {
      {"WwvPage", "/wwv/", "WWV page download failed"},
      {"CtyFile", "/feed/", "Country file feed download failed"},
      {"badwords.zip", "/files/badwords.zip", "badwords.zip download failed"},
  };
  for (const FailedCase& c : cases) {
    http.Serve(c.path, {404, "gone", LocalHttpServer::Mode::Whole});
    bool failed = false;
    u.CopyURLToFile({c.kind, http.Url(c.path), [&](bool ok) { failed = !ok; }});
    Settle();
    EXPECT_TRUE(failed) << c.kind;
    EXPECT_EQ(u.frmUpdate("lblCluster", 2).Caption, c.status) << c.kind;
    EXPECT_EQ(u.StatusText, c.status) << c.kind;
  }
}

// The second request waits for the first download to finish.
TEST_F(UpdaterTest, OneDownloadAtATime) {
  http.Serve("/files/SpecialCalls.dat", "20250202\r\n");
  http.Serve("/feed/", "<rss></rss>");
  u.cmdinstall_Click(6);
  u.DownloadCtyFile();
  EXPECT_EQ(u.DownloadsWaiting(), 1U);
  Settle();
  EXPECT_EQ(http.Requests(), (std::vector<std::string>{"/files/SpecialCalls.dat", "/feed/"}));
}

// The files are asked for in the folder the setting names, written with or without its last "/".
TEST_F(UpdaterTest, AFileIsAskedForInTheFolderOfTheFilesAddress) {
  http.Serve("/files/SpecialCalls.dat", "20250202\r\n");
  node.settings.UpdateFilesUrl = http.Url("/files");
  u.cmdinstall_Click(6);
  Settle();
  EXPECT_EQ(http.Requests(), (std::vector<std::string>{"/files/SpecialCalls.dat"}));
}

// The hourly feed check of an address that fails writes one line, not one an hour, until
// it works again or the address changes; an empty address asks nothing at all.
TEST_F(UpdaterTest, AFailingFeedAddressIsLoggedOnceUntilItWorksOrChanges) {
  const auto logged = [&] {
    const std::string log = ErrorLog();
    std::size_t n = 0;
    for (std::size_t at = log.find("CtyFile discarded"); at != std::string::npos; at = log.find("CtyFile discarded", at + 1)) ++n;
    return n;
  };
  const auto check = [&] {
    u.DownloadCtyFile();
    Settle();
  };
  http.Serve("/feed/", {404, "gone", LocalHttpServer::Mode::Whole});
  for (int hour = 0; hour < 3; ++hour) check();
  EXPECT_EQ(logged(), 1U) << ErrorLog();
  // Each check still says that it ran and failed; the reason stands once, above.
  const std::string log = ErrorLog();
  std::size_t failed = 0;
  for (std::size_t at = log.find("CountryFeed check failed: the feed could not be read"); at != std::string::npos;
       at = log.find("CountryFeed check failed", at + 1)) {
    ++failed;
  }
  EXPECT_EQ(failed, 3U) << log;
  EXPECT_NE(ErrorLog().find("HTTP status 404 (" + http.Url("/feed/") + ")"), std::string::npos) << "the line names the address";
  node.settings.CountryFeedUrl = http.Url("/other/");
  check();
  check();
  EXPECT_EQ(logged(), 2U) << "a changed address is logged once again";
  http.Serve("/other/", "<rss></rss>");
  check();
  http.Serve("/other/", {404, "gone", LocalHttpServer::Mode::Whole});
  check();
  EXPECT_EQ(logged(), 3U) << "a failure after a success is logged again";
  const std::size_t asked = http.Requests().size();
  const std::string before = ErrorLog();
  node.settings.CountryFeedUrl.clear();
  check();
  EXPECT_EQ(http.Requests().size(), asked);
  EXPECT_EQ(ErrorLog(), before) << "an empty address is no fault";
}

// One automatic installation per version check, each row at most once per quarter hour.
TEST_F(UpdaterTest, AutomaticInstallTakesOneRowPerCheck) {
  http.Serve("/files/badwords.zip", MakeZip({{"badwords.dat", "20250101\r\nFOO\r\n"}}));
  http.Serve("/files/SpecialCalls.dat", "20250101\r\n");  // older than the list says
  node.settings.AutoUpdateMask = (1 << 4) | (1 << 6);
  u.UpdateReply = {"", "QZC", "2", "", "", "3.397", "0", "0", "20240323", "20250101", "", "20250202"};
  u.UpdateForm();
  Settle();
  EXPECT_EQ(http.Requests().size(), 1U);
  u.UpdateForm();  // the check that ends the run
  Settle();
  u.UpdateForm();  // special calls are still behind, but their turn this quarter is spent
  Settle();
  EXPECT_EQ(http.Requests(), (std::vector<std::string>{"/files/badwords.zip", "/files/SpecialCalls.dat"}));
  EXPECT_EQ(u.AutoInstalledMask, (1 << 4) | (1 << 6));
}

struct ProgramTest : UpdaterTest {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  const std::string program = "#!/bin/sh\nexit 0\n";
  std::string archive;

  ProgramTest() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    node.settings.UpdateSigningKey = hex;
    archive = MakeZip({{"qzcluster", program}});
    http.Serve("/files/clusterexe.zip", archive);
  }
  std::string Sign(std::string_view data) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    return sig;
  }
};

TEST_F(ProgramTest, SignedProgramReplacesTheOldOneAndRestarts) {
  Put(node.home / "bin" / "qzcluster", "old program");
  http.Serve("/files/clusterexe.zip.sig", Sign(archive));
  u.cmdinstall_Click(0);
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return !u.InstallBusy; }));
  const fs::path installed = node.home / "bin" / "qzcluster";
  EXPECT_EQ(Slurp(installed), program);
  EXPECT_NE(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::none);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].first, installed);
  EXPECT_EQ(started[0].second, (std::vector<std::string>{"wait", "--home", node.home.string()}));
  EXPECT_TRUE(node.app.ProcessEnded);
}

// A wrong signature, a missing one and a missing key: the program stays as it was, nothing
// is started, and nothing is left in data/unzipped/ to become a program later.
TEST_F(ProgramTest, UnsignedProgramIsNeverInstalled) {
  Put(node.home / "bin" / "qzcluster", "old program");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logged;
  };
  const Case cases[] = {
      {"wrong signature", [&] { http.Serve("/files/clusterexe.zip.sig", Sign("another archive")); },
       "the signature does not verify"},
      {"no signature", [&] { http.Serve("/files/clusterexe.zip.sig", LocalHttpServer::Route{404, "", LocalHttpServer::Mode::Whole}); },
       "clusterexe.zip.sig discarded"},
      {"no key", [&] {
         http.Serve("/files/clusterexe.zip.sig", Sign(archive));
         node.settings.UpdateSigningKey.clear();
       },
       "no valid \"Update Signing Key\""},
  };
  for (const Case& c : cases) {
    c.arrange();
    Install(0);
    EXPECT_EQ(Slurp(node.home / "bin" / "qzcluster"), "old program") << c.name;
    EXPECT_TRUE(started.empty()) << c.name;
    EXPECT_TRUE(Unzipped().empty()) << c.name;
    EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << c.name << "\n" << ErrorLog();
  }
  // A program file that reached data/unzipped/ some other way is removed, never run.
  Put(node.home / "data" / "unzipped" / "qzcluster", "stray");
  http.Serve("/files/SpecialCalls.dat", "20250202\r\n");
  Install(6);
  EXPECT_TRUE(Unzipped().empty());
  EXPECT_EQ(Slurp(node.home / "bin" / "qzcluster"), "old program");
  EXPECT_TRUE(started.empty());
}

TEST(UpdaterHelpers, ProgressAndVersions) {
  EXPECT_EQ(ProgressPercent(0, 0), 0);
  EXPECT_EQ(ProgressPercent(500, 1000), 50);
  EXPECT_EQ(ProgressPercent(25, 1000), 2);  // 2.5 to the even neighbour
  EXPECT_EQ(ProgressPercent(5000, 1000), 100);
  EXPECT_EQ(ExpectedDownloadBytes("griddat.zip"), 315000);
  EXPECT_EQ(ExpectedDownloadBytes("unknown"), 170000000);
  EXPECT_EQ(FeedVersion("x[CDATA[VER20250102]]"), "20250102");
  EXPECT_EQ(FeedVersion("[CDATA[VER19990101]]"), "");
  EXPECT_EQ(VersionValue(""), 0);
  EXPECT_EQ(VersionValue("123456789"), 0);
  EXPECT_EQ(VersionValue("20240101"), 20240101);
}

}  // namespace
}  // namespace qz::update::test
