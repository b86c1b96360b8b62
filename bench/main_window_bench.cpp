// The main window's share of one spot with a console connected: the spot's monitor line
// into a pane kept full (about 20,000 characters), its statistic texts written, the label
// refresh re-armed, and the console's pushes of the pane and the form every 100 ms. Spots
// come one per millisecond, so the 5 ms refresh fires only when a burst pauses.
//
// The cost per spot should depend neither on how full the pane is nor on how many
// statistic texts a spot changes.
//
//   main_window_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/node.h"
#include "console/console.h"
#include "support/test_node.h"

namespace {

using namespace qz;

struct WindowRig {
  WindowRig(int paneChars, bool console) : console_(t.node) {
    Node& n = t.node;
    n.app.StartingUp = false;
    n.settings.MonitorMode = 1;  // ALL: every line reaches the pane
    n.ui.frmCluster.Show();
    n.ui.Rtb[0].SetText(std::string(static_cast<std::size_t>(paneChars), 'x'));
    if (console) {
      console_.Send = [this](int, std::string message) { sent += message.size(); };
      console_.Opened(1);
    }
  }

  // One spot: its line into the monitor, its texts, the deferred refresh.
  void Spot(int n, int labels) {
    ui::MainWindow& ui = t.node.ui;
    ui.ClearSpotDataDisplay();
    for (int i = 0; i < labels; ++i) {
      ui.SpotDataText[static_cast<std::size_t>(i % 91)] = std::to_string(n + i);
    }
    line_ = "    7 QZ2NODE -> PC61^14025.0^K1ABC^14-Dec-2026^0440Z^cq " + std::to_string(n) + "^W1AW^1.2.3.4^H27^~\r\n";
    ui.DisplayText(line_);
    t.node.scheduler.Timer1[17].Restart();
    t.loop.advance(std::chrono::milliseconds(1));
  }

  test::TestNode t;
  console::Console console_;
  std::size_t sent = 0;
  std::string line_;
};

void BM_SpotOnTheWindow(benchmark::State& state) {
  WindowRig rig(static_cast<int>(state.range(0)), state.range(2) != 0);
  const int labels = static_cast<int>(state.range(1));
  int n = 0;
  for (auto _ : state) rig.Spot(++n, labels);
  state.SetItemsProcessed(state.iterations());
  state.counters["pane"] = static_cast<double>(rig.t.node.ui.Rtb[0].Length());
  state.counters["pushedBytesPerSpot"] =
      benchmark::Counter(static_cast<double>(rig.sent) / static_cast<double>(state.iterations()));
}
// {pane characters at start, texts written per spot, console connected}
BENCHMARK(BM_SpotOnTheWindow)
    ->Args({0, 20, 1})
    ->Args({19000, 20, 1})
    ->Args({19000, 5, 1})
    ->Args({19000, 90, 1})
    ->Args({19000, 20, 0});

// One refresh of every statistic label after a burst: what timer 17 does when it fires.
void BM_RefreshAllStatLabels(benchmark::State& state) {
  test::TestNode t;
  ui::MainWindow& ui = t.node.ui;
  int n = 0;
  for (auto _ : state) {
    ++n;
    for (std::size_t i = 0; i < 91; ++i) ui.SpotDataText[i] = std::to_string(n + static_cast<int>(i));
    ui.RefreshAllStatLabels();
  }
}
BENCHMARK(BM_RefreshAllStatLabels);

}  // namespace

BENCHMARK_MAIN();
