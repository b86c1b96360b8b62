// What the node's own files hold it to: a FIFO where it appends a log, or a sysop list of
// many passwords in clear, neither keeps the real node from starting, answering its users
// and stopping at a SIGTERM.
#include <sys/stat.h>

#include "core/dates.h"
#include "e2e_support.h"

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

}  // namespace
}  // namespace qz::e2e
