// qzcluster: the cluster node.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/node.h"
#include "platform/clock.h"
#include "platform/event_loop.h"

namespace {

void Usage() { std::fprintf(stderr, "usage: qzcluster [wait] [--home DIR] [--version]\n"); }

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path home = std::filesystem::current_path();
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("QZ Cluster %s\n", QZ_VERSION);
      return 0;
    } else if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home = argv[++i];
    } else if (std::strcmp(argv[i], "wait") == 0) {
      commandLine = "wait";
    } else {
      Usage();
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) {
    std::fprintf(stderr, "qzcluster: cannot create %s: %s\n", home.c_str(), ec.message().c_str());
    return 1;
  }

  qz::platform::SystemClock clock;
  qz::platform::EventLoop loop(clock);
  qz::Node node(loop, clock, home);
  node.app.CommandLine = commandLine;
  // A signal closes the node as a close by code does: the node lists are written and the
  // node shuts down in order, without asking.
  loop.OnSignal([&node](int) { node.app.CloseMainWindow(qz::app::vbFormCode); });
  loop.run();
  return node.app.ProcessEnded ? node.app.ExitCode : 0;
}
