// scripts/run-both.sh, which ./run.sh runs once it has built the programs: the front end and
// the node on one home, a node that dies started again as the service unit does, and
// Ctrl-C stopping both.
#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/files.h"

namespace qz::e2e {
namespace {

const std::filesystem::path kScript = std::filesystem::path(QZ_SOURCE_DIR) / "scripts" / "run-both.sh";

// The processes of a program started on this home: its file name and "--home <home>" in
// its command line. A process that has ended has none.
std::vector<pid_t> ProcessesOf(const std::string& program, const std::filesystem::path& home) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  for (dirent* e = readdir(proc); e != nullptr; e = readdir(proc)) {
    const std::string name = e->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    if (args.empty() || std::filesystem::path(args[0]).filename() != program) continue;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
      if (args[i] == "--home" && args[i + 1] == home.string()) found.push_back(std::stoi(name));
    }
  }
  closedir(proc);
  return found;
}

// Polls until done() holds or the limit passes.
bool Within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The script in a process group of its own, as a terminal runs a command: Ctrl-C is SIGINT
// to the whole group. Slowed, the script pauses 0.3 s before each "kill -- " (the stop of
// the node's process group), as a busy machine may pause it anywhere: the pause the test
// holds a Ctrl-C against.
class Script {
 public:
  explicit Script(const std::filesystem::path& home, bool slowed = false, const char* out = "run-both.out")
      : out_(home / out) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (slowed) {
        const char* run = "kill() { if [ \"$1\" = -- ]; then sleep 0.3; fi; builtin kill \"$@\"; }; . \"$0\" \"$@\"";
        execl("/bin/bash", "bash", "-c", run, kScript.c_str(), home.c_str(), BinDir().c_str(), static_cast<char*>(nullptr));
      } else {
        execl("/bin/bash", "bash", kScript.c_str(), home.c_str(), BinDir().c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    setpgid(pid_, pid_);
  }
  ~Script() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void CtrlC() { kill(-pid_, SIGINT); }
  // Ctrl-C pressed again while the script stops the two (or passed on again by a wrapper):
  // a SIGINT every few milliseconds for a while.
  void CtrlCs(std::chrono::milliseconds during) {
    const auto end = Clock::now() + during;
    while (Clock::now() < end && kill(-pid_, SIGINT) == 0) std::this_thread::sleep_for(5ms);
  }
  // True once the script has ended.
  bool Ended(std::chrono::seconds limit) {
    return Within(limit, [&] {
      if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
      pid_ = -1;
      return true;
    });
  }
  std::string Output() const { return test::Slurp(out_); }

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_;
};

// The home of a site with its ports in the two files, as a sysop writes them.
void WriteHome(const Site& site) {
  const std::filesystem::path& home = site.home.path();
  std::ofstream(home / "cluster.cfg", std::ios::binary)
      << Cfg({{"Cluster Call", site.call}, {"Winsock IP", "127.0.0.1"}, {"Winsock Port", std::to_string(site.linkPort)},
              {"Console Port", std::to_string(site.consolePort)}});
  std::ofstream(home / "frontend.cfg", std::ios::binary) << Cfg({{"Telnet Ports", std::to_string(site.telnetPort)}});
}

// The user's command answered with his prompt, tried until the node answers.
bool Answered(Client& user, const std::string& prompt) {
  return Within(kNodeStartLimit, [&] {
    const std::size_t mark = user.Received().size();
    user.Send("sh/time\r\n");
    return user.WaitFor(prompt, 2s, mark);
  });
}

// One process of the program runs again, another than the one that ended.
bool StartedAgain(const std::string& program, const std::filesystem::path& home, pid_t ended) {
  return Within(kNodeStartLimit, [&] {
    const std::vector<pid_t> now = ProcessesOf(program, home);
    return now.size() == 1 && now[0] != ended;
  });
}

void CtrlCStopsBoth(Script& script, const std::filesystem::path& home) {
  script.CtrlC();
  EXPECT_TRUE(script.Ended(20s)) << script.Output();
  EXPECT_TRUE(Within(20s, [&] {
    return ProcessesOf("qzcluster", home).empty() && ProcessesOf("qzfront", home).empty();
  })) << script.Output();
}

TEST(RunBoth, ANodeThatDiesIsStartedAgainAndCtrlCStopsBoth) {
  Site site;
  const std::filesystem::path& home = site.home.path();
  WriteHome(site);
  Script script(home);

  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << script.Output();
  const std::vector<pid_t> first = ProcessesOf("qzcluster", home);
  ASSERT_EQ(first.size(), 1u) << script.Output();

  // Killed without warning: a node of its own starts again, and the user who stayed with
  // the front end has his commands answered once more.
  kill(first[0], SIGKILL);
  ASSERT_TRUE(StartedAgain("qzcluster", home, first[0])) << script.Output();
  EXPECT_TRUE(Answered(user, "G4ABC de " + site.call)) << user.Received() << script.Output();

  CtrlCStopsBoth(script, home);
}

// Ctrl-C after Ctrl-C while the script stops the two, however slowly it gets to them: both
// are stopped all the same, neither left running alone on the home.
TEST(RunBoth, CtrlCsOneAfterAnotherStopBoth) {
  Site site;
  const std::filesystem::path& home = site.home.path();
  WriteHome(site);
  Script script(home, true);
  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << script.Output();

  script.CtrlCs(1s);
  EXPECT_TRUE(script.Ended(20s)) << script.Output();
  const bool stopped = Within(20s, [&] {
    return ProcessesOf("qzcluster", home).empty() && ProcessesOf("qzfront", home).empty();
  });
  EXPECT_TRUE(stopped) << script.Output();
  // What a failure left running goes now: the node runs in a process group of its own.
  for (const char* program : {"qzcluster", "qzfront"}) {
    for (const pid_t pid : ProcessesOf(program, home)) kill(pid, SIGKILL);
  }
}

// The front end killed without warning: its users lose their connections, the node stays,
// and a front end of its own starts again that the node links to, so users log in again.
TEST(RunBoth, AFrontEndThatDiesIsStartedAgainAndTheNodeStays) {
  Site site;
  const std::filesystem::path& home = site.home.path();
  WriteHome(site);
  Script script(home);

  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << script.Output();
  const std::vector<pid_t> front = ProcessesOf("qzfront", home);
  const std::vector<pid_t> node = ProcessesOf("qzcluster", home);
  ASSERT_EQ(front.size(), 1u) << script.Output();
  ASSERT_EQ(node.size(), 1u) << script.Output();

  kill(front[0], SIGKILL);
  EXPECT_TRUE(user.WaitForEnd(10s));
  ASSERT_TRUE(StartedAgain("qzfront", home, front[0])) << script.Output();
  EXPECT_EQ(ProcessesOf("qzcluster", home), node) << script.Output();
  EXPECT_NE(script.Output().find("qzfront ended (status 137); it starts again in 5 s"), std::string::npos)
      << script.Output();

  Client again;
  ASSERT_TRUE(site.LogIn(again, "G4ABC")) << again.Received() << script.Output();
  EXPECT_TRUE(Answered(again, "G4ABC de " + site.call)) << again.Received() << script.Output();

  CtrlCStopsBoth(script, home);
}

// The script run again on a home where a node runs (a second ./run.sh, say) says so and
// ends, the one that runs untouched; so does one on a home whose telnet port a running
// front end has.
TEST(RunBoth, ASecondRunOnAHomeInUseSaysANodeRunsThere) {
  Site site;
  const std::filesystem::path& home = site.home.path();
  WriteHome(site);
  Script script(home);
  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << script.Output();
  const std::vector<pid_t> front = ProcessesOf("qzfront", home);
  const std::vector<pid_t> node = ProcessesOf("qzcluster", home);

  Script second(home, false, "second.out");
  ASSERT_TRUE(second.Ended(20s)) << second.Output();
  EXPECT_NE(second.Output().find("A node runs on " + home.string() + " already: this one does not start."),
            std::string::npos)
      << second.Output();
  EXPECT_EQ(second.Output().find("qzfront did not start"), std::string::npos) << second.Output();
  EXPECT_EQ(ProcessesOf("qzfront", home), front);
  EXPECT_EQ(ProcessesOf("qzcluster", home), node);
  EXPECT_TRUE(Answered(user, "G4ABC de " + site.call)) << user.Received() << script.Output();

  // Another home on the same telnet port: the front end that listens there tells of a
  // node that runs.
  test::TempDir other;
  std::ofstream(other.path() / "frontend.cfg", std::ios::binary)
      << Cfg({{"Telnet Ports", std::to_string(site.telnetPort)}});
  Script third(other.path());
  ASSERT_TRUE(third.Ended(20s)) << third.Output();
  EXPECT_NE(third.Output().find("Port " + std::to_string(site.telnetPort) + " answers already"), std::string::npos)
      << third.Output();
  EXPECT_TRUE(ProcessesOf("qzfront", other.path()).empty());

  CtrlCStopsBoth(script, home);
}

// The sysop's SHUTDOWN stops the node and its front end for good: the script ends, and
// neither program starts again.
TEST(RunBoth, TheSysopsShutDownStopsBothForGood) {
  Site site;
  const std::filesystem::path& home = site.home.path();
  WriteHome(site);
  std::filesystem::create_directories(home / "data/cfg");
  std::ofstream(home / "data/cfg/Sysop.cfg", std::ios::binary)
      << "Sysop\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n6000\r\n4300\r\n[Items]\r\n"
      << "K1SYS Secret-7 1\r\n";
  Script script(home);

  Client sysop;
  ASSERT_TRUE(sysop.Connect(site.telnetPort)) << script.Output();
  ASSERT_TRUE(sysop.WaitFor("login: ", kNodeStartLimit)) << sysop.Received() << script.Output();
  sysop.Send("K1SYS\r\n");
  ASSERT_TRUE(sysop.WaitFor("password: ", 20s)) << sysop.Received();
  sysop.Send("Secret-7\r\n");
  ASSERT_TRUE(sysop.WaitFor("K1SYS de " + site.call, 60s)) << sysop.Received();
  sysop.Send("shutdown\r\n");

  EXPECT_TRUE(script.Ended(30s)) << script.Output();
  EXPECT_TRUE(Within(20s, [&] {
    return ProcessesOf("qzcluster", home).empty() && ProcessesOf("qzfront", home).empty();
  })) << script.Output();
  EXPECT_NE(script.Output().find("qzcluster was shut down (SHUTDOWN): qzfront stops too"), std::string::npos)
      << script.Output();
}

}  // namespace
}  // namespace qz::e2e
