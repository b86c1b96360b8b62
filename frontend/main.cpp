// qzfront: the front-end program. Holds every user, node and feed connection and speaks
// the front-end link to the node (docs/frontend-link.md).
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config.h"
#include "front.h"
#include "front_log.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/process.h"

namespace {

// Every connection is a descriptor; the usual soft limit of 1024 is far below the
// thousands of users a node may carry.
void RaiseDescriptorLimit() {
  rlimit lim{};
  // A soft limit already at the hard one needs no change. Otherwise a soft limit of 1024 under a
  // hard one of 4096 becomes 4096, which needs no privilege.
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

int main(int argc, char** argv) {
  qz::platform::TakeFileSizeLimitAsWriteError();
  qz::front::CommandLine flags;
  // A fault ends the program with status 2, before the configuration is read or a log exists, so
  // it goes to stderr.
  if (auto fault = qz::front::ParseCommandLine(argc, argv, flags)) {
    std::fprintf(stderr, "%s\n", fault->c_str());
    return 2;
  }
  if (flags.version) {
    std::printf("%s %s\n", std::string(qz::front::kProgramName).c_str(),
                std::string(qz::front::kProgramVersion).c_str());
    return 0;
  }
  std::vector<std::string> problems;
  qz::front::Config cfg = qz::front::LoadConfig(flags, problems);
  std::error_code ec;
  // The log is given this folder, so it has to exist first. A folder that is already there sets no
  // error.
  std::filesystem::create_directories(cfg.home, ec);
  if (ec) {
    std::fprintf(stderr, "qzfront: cannot create %s: %s\n", cfg.home.c_str(), ec.message().c_str());
    return 1;
  }
  RaiseDescriptorLimit();

  // Locals are destroyed in reverse order, so front goes before the log, loop and clock declared
  // ahead of it.
  qz::platform::SystemClock clock;
  qz::platform::EventLoop loop(clock);
  qz::front::FrontLog log(clock, cfg.home);
  // Configuration problems were gathered before there was a log. They are written now and do not
  // stop the start.
  for (const auto& p : problems) log.ErrorHandler("frontend.cfg", p);

  qz::front::Front front(loop, cfg, log);
  std::string error;
  if (!front.Start(error)) {
    log.ErrorHandler("Start", error);
    return 1;
  }
  std::string ports;
  // Ports 23 and 7300 give "23,7300".
  for (int p : front.TelnetPorts()) ports += (ports.empty() ? "" : ",") + std::to_string(p);
  log.ErrorHandler("Start", std::string(qz::front::kProgramName) + " " +
                                std::string(qz::front::kProgramVersion) + " waits for the node on " +
                                cfg.linkAddress + ":" + std::to_string(front.LinkPort()) +
                                ", telnet on " + cfg.telnetAddress + " port " + ports);
  // The handler captures main's locals by reference, which holds because main stays in run() below
  // until loop.stop().
  loop.OnSignal([&](int) {
    front.Stop();
    loop.stop();
  });
  loop.run();
  log.ErrorHandler("Stop", std::string(qz::front::kProgramName) + " stopped");
  return 0;
}
