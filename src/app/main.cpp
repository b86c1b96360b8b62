// qzcluster: the cluster node.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/node.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/process.h"

namespace {

void Usage() { std::fprintf(stderr, "usage: qzcluster [wait] [--home DIR] [--version]\n"); }

// QZ_MONITOR_STDOUT=1 copies the monitor pane to standard output, for a node run in a
// terminal or watched by a script.
bool EchoMonitorWanted() {
  const char* value = std::getenv("QZ_MONITOR_STDOUT");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  qz::platform::TakeFileSizeLimitAsWriteError();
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
  if (!ec) home = std::filesystem::absolute(home, ec);
  if (ec) {
    std::fprintf(stderr, "qzcluster: cannot use %s: %s\n", home.c_str(), ec.message().c_str());
    return 1;
  }

  qz::platform::SystemClock clock;
  qz::platform::EventLoop loop(clock);
  qz::Node node(loop, clock, home);
  node.app.CommandLine = commandLine;
  // Without its console the node runs on: Start logs why, and binds a port another program
  // holds again once it is free.
  qz::console::Console console(node);
  node.startup.StartConsole = [&console] { console.Start(); };
  node.startup.OnWarning = [](std::string_view text) {
    std::fprintf(stderr, "qzcluster: %.*s\n", static_cast<int>(text.size()), text.data());
  };
  if (EchoMonitorWanted()) {
    node.startup.MonitorEcho = [](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    };
    loop.AddBeforeSleep([&node] { node.startup.EchoMonitor(); });
  }
  // A signal closes the node as a close by code does: the node lists are written and the
  // node shuts down in order, without asking.
  loop.OnSignal([&node](int) { node.app.CloseMainWindow(qz::app::vbFormCode); });
  node.startup.Form_Load();
  if (!node.app.ProcessEnded) loop.run();
  if (!node.startup.FatalMessage.empty()) {
    std::fprintf(stderr, "qzcluster: %s\n", node.startup.FatalMessage.c_str());
  }
  return node.app.ProcessEnded ? node.app.ExitCode : 0;
}
