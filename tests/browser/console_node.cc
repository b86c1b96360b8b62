// The node as the browser test runs it: the real start-up on a home folder, then the web
// console, once cluster.cfg has given the console's port.
//   qzconsolenode --home DIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/node.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/event_loop.h"

int main(int argc, char** argv) {
  std::filesystem::path home = std::filesystem::current_path();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) home = argv[++i];
  }
  qz::platform::SystemClock clock;
  qz::platform::EventLoop loop(clock);
  qz::Node node(loop, clock, std::filesystem::absolute(home));
  qz::console::Console console(node);
  // The monitor also goes to standard output, where the test compares it with the page.
  node.startup.MonitorEcho = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  loop.AddBeforeSleep([&node] { node.startup.EchoMonitor(); });
  loop.OnSignal([&node](int) { node.app.CloseMainWindow(qz::app::vbFormCode); });
  node.startup.Form_Load();
  if (!console.Start()) return 1;
  if (!node.app.ProcessEnded) loop.run();
  return node.app.ProcessEnded ? node.app.ExitCode : 0;
}
