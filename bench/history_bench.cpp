// The history load and SH/DX on a full spot store: 200,000 spots read back from 90 day
// files, and SH/DX walking the whole store without finding a match, with and without the
// user's own filters.
//
//   history_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bulletins/history_test_support.h"
#include "support/test_node.h"

namespace {

using namespace qz;

constexpr int kSpots = 200000;
constexpr int kDays = 90;

// A node whose home holds 90 day files of spots, 200,000 in all, ending today.
struct History {
  History() {
    node.node.settings.MaxSpots = kSpots;
    static constexpr const char* kCalls[] = {"K1ABC", "JA1XYZ", "ZL2AB", "DL0XX", "VK9NS", "PY2AA"};
    static constexpr const char* kFreqs[] = {"14025.0", "7010.5", "21074.0", "3505.2", "28400.0", "10106.0"};
    int made = 0;
    for (int day = 0; day < kDays; ++day) {
      const std::string date = node.node.core.dates.EnglishDate(day);
      const int perDay = kSpots / kDays + (day < kSpots % kDays ? 1 : 0);
      std::vector<std::string> lines;
      lines.reserve(static_cast<std::size_t>(perDay));
      for (int i = 0; i < perDay; ++i, ++made) {
        test::SpotFields f;
        f.dx = kCalls[made % 6];
        f.freq = kFreqs[(made / 6) % 6];
        f.date = date;
        f.comment = made % 3 ? "CQ CQ up 2 strong signal" : "";
        f.epoch = std::to_string(31'000'000 + made);
        lines.push_back(f.Line());
      }
      test::PutSpotDay(node.home.path(), date, lines);
    }
  }
  bulletins::LoadResult Load() {
    bulletins::Bulletins& b = node.node.bulletins;
    b.DimSpotAndAnnStores(kSpots, 10);
    const bulletins::LoadResult r = b.LoadDataFromFile("DxSpots", node.home.path() / "data/dx/dx-", kSpots, 90);
    b.SpotStore.head = r.head;
    b.SpotStore.SpotWindowStart = r.oldest;
    return r;
  }

  test::TestNode node;
};

History& Shared() {
  static History h;
  return h;
}

void BM_LoadSpotHistory(benchmark::State& state) {
  History& h = Shared();
  int oldest = 0;
  for (auto _ : state) oldest = h.Load().oldest;
  if (oldest != 1) state.SkipWithError("the store was not filled");
  state.SetItemsProcessed(state.iterations() * kSpots);
}
BENCHMARK(BM_LoadSpotHistory)->Unit(benchmark::kMillisecond);

void BM_ShowDxWholeStore(benchmark::State& state) {
  History& h = Shared();
  h.Load();
  Node& n = h.node.node;
  n.link.StreamTable.resize(8);
  if (n.ui.lblcalls.size() < 8) n.ui.lblcalls.resize(8);
  link::Stream& s = n.link.StreamTable[3];
  s.Callsign = "K1ABC";
  s.StreamState = 7;
  s.UserFlags = 254;
  n.link.CurrentStream = 3;
  std::string reply;
  n.bulletins.OnReply = [&](int, std::string_view text) { reply = text; };
  const std::string command = state.range(0) ? "SH/DX FILTER NOSUCHCALL" : "SH/DX NOSUCHCALL";
  for (auto _ : state) {
    n.commands.SuppressNextPrompt = true;  // a prompt a loop turn would count as a runaway
    std::string line = command;
    n.bulletins.ShowDx(line, 0);
  }
  if (reply.find("no records") == std::string::npos) state.SkipWithError(reply.c_str());
  state.SetItemsProcessed(state.iterations() * kSpots);
}
BENCHMARK(BM_ShowDxWholeStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
