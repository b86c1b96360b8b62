// What the node's own files hold it to: a FIFO where it appends a log, or a sysop list of
// many passwords in clear, neither keeps the real node from starting, answering its users
// and stopping at a SIGTERM.
#include <sys/stat.h>

#include "core/dates.h"
#include "e2e_support.h"
#include "support/files.h"

namespace qz::e2e {
namespace {

// The file a case puts in the home before the start; a FIFO unless it has content.
struct HomeFileCase {
  const char* name;
  std::string path;      // within the home
  std::string content;   // empty: a FIFO
};

std::vector<HomeFileCase> HomeFileCases() {
  const std::string today = core::EnglishDateOf(std::chrono::system_clock::now());
  std::string sysops = "Sysop\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n6000\r\n4300\r\n[Items]\r\n";
  for (int i = 0; i < 1000; ++i) sysops += "G" + std::to_string(i % 10) + "S" + std::to_string(i) + " pass" + std::to_string(i) + " 1\r\n";
  return {
      {"error log FIFO", "data/debug/error-" + today + ".log", ""},
      {"day log FIFO", "data/log/user/" + today + "-time.dat", ""},
      {"ann log FIFO", "data/ann/ann-" + today + ".txt", ""},
      {"gridfix FIFO", "data/grid/gridfix.dat", ""},
      {"1000 clear sysop passwords", "data/cfg/Sysop.cfg", sysops},
  };
}

TEST(FilesE2e, NoFileOfTheNodesHoldsItsStartItsAnswersOrItsStop) {
  AwayFromMinuteEnd();
  const std::string today = core::EnglishDateOf(std::chrono::system_clock::now());
  for (const HomeFileCase& c : HomeFileCases()) {
    SCOPED_TRACE(c.name);
    Site site;
    const std::filesystem::path path = site.home.path() / c.path;
    std::filesystem::create_directories(path.parent_path());
    if (c.content.empty()) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      std::ofstream(path, std::ios::binary) << c.content;
    }
    site.Start();
    Client user;
    ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
    Command(user, "G4ABC", "ANN hello all");
    Command(user, "G4ABC", "SET/QRA JO01AA");
    std::this_thread::sleep_for(1500ms);  // the day log takes its lines a second after the log-in
    Command(user, "G4ABC", "SHOW/TIME");
    EXPECT_TRUE(site.node->Stop(10s)) << "no stop at SIGTERM\n" << site.Outputs();
    if (!c.content.empty()) continue;
    // The FIFO is named: the error log's own on standard error, any other in the error log.
    const bool errorLog = c.path.starts_with("data/debug/");
    const std::string told = errorLog ? site.node->Output()
                                      : test::Slurp(site.home.path() / ("data/debug/error-" + today + ".log"));
    EXPECT_NE(told.find((errorLog ? path.string() : c.path) + " is not a regular file"), std::string::npos) << told;
  }
}

// The day's spot file where the real node cannot append: users' spots reach the others
// all the same, and the file is named once in the error log, not once a spot.
TEST(FilesE2e, SpotsGoOutWhenTheDaysSpotFileTakesNone) {
  const std::string today = core::EnglishDateOf(std::chrono::system_clock::now());
  for (const test::UnwritableFile& kind : {test::kUnwritableFiles[0], test::kUnwritableFiles[1]}) {
    SCOPED_TRACE(kind.name);
    Site site;
    const std::filesystem::path file = site.home.path() / ("data/dx/dx-" + today + ".txt");
    test::PutUnwritable(file, kind);
    site.Start();
    Client poster, other;
    ASSERT_TRUE(site.LogIn(poster, "G4ABC")) << poster.Received() << site.Outputs();
    ASSERT_TRUE(site.LogIn(other, "W1AW")) << other.Received();
    Command(poster, "G4ABC", "DX 14025 K1ABC cq cq");
    EXPECT_TRUE(other.WaitFor("DX de G4ABC:     14025.0  K1ABC        cq cq", 10s)) << other.Received();
    Command(other, "W1AW", "DX 7010 JA1XYZ up 2");
    EXPECT_TRUE(poster.WaitFor("DX de W1AW:", 10s)) << poster.Received();
    EXPECT_TRUE(site.node->Stop(10s)) << site.Outputs();
    const std::string log = test::Slurp(site.home.path() / ("data/debug/error-" + today + ".log"));
    EXPECT_EQ(test::TimesIn(log, file.string()), 1u) << log;
  }
}

}  // namespace
}  // namespace qz::e2e
