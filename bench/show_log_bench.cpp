// SH/LOG over two years of day files (731 days of 1,000 events each): by call, where each
// day's file is searched by halving and the walk stops at the count, and by time.
//
//   show_log_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_node.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDays = 731;
constexpr int kEventsPerDay = 1000;

// The three files of each day as the node writes them: by call and by address sorted,
// by time in arrival order behind an empty first line. "RARE1" logs in only on the oldest
// day; "DAILY1" once a day.
void PutDayFiles(qz::Node& node) {
  const fs::path folder = node.home / "data/log/user";
  fs::create_directories(folder);
  char line[96];
  for (int d = 0; d < kDays; ++d) {
    std::vector<std::string> cs, ip;
    std::string time = "\r\n";
    for (int i = 0; i < kEventsPerDay; ++i) {
      std::string call = "DL" + std::to_string(1000 + (i * 7 + d) % 5000);
      if (i == 0) call = "DAILY1";
      if (i == 1 && d == kDays - 1) call = "RARE1";
      const int sec = i * 86;
      char when[16];
      std::snprintf(when, sizeof when, "%02d%02d:%02d", sec / 3600, sec / 60 % 60, sec % 60);
      const std::string address = "10." + std::to_string(i % 200) + ".0." + std::to_string(d % 250);
      const char* code = i % 2 ? "0" : "1";
      std::snprintf(line, sizeof line, "%s %s %s %s 0", call.c_str(), when, address.c_str(), code);
      cs.emplace_back(line);
      std::snprintf(line, sizeof line, "%s %s %s %s", address.c_str(), when, call.c_str(), code);
      ip.emplace_back(line);
      std::snprintf(line, sizeof line, "%s %s %s %s\r\n", call.c_str(), when, address.c_str(), code);
      time += line;
    }
    std::sort(cs.begin(), cs.end());
    std::sort(ip.begin(), ip.end());
    const std::string date = node.core.dates.EnglishDate(d);
    const auto write = [&](const std::string& suffix, const std::vector<std::string>& lines) {
      std::ofstream out(folder / (date + suffix), std::ios::binary);
      for (const std::string& l : lines) out << l << "\r\n";
    };
    write("-cs.dat", cs);
    write("-ip.dat", ip);
    std::ofstream(folder / (date + "-time.dat"), std::ios::binary) << time;
  }
}

struct Site {
  Site() {
    t.node.link.LoadStreams(1, 4, 0);
    t.node.link.Row(1).Callsign = "K1ABC";
    t.node.link.Row(1).ConnId = 7;
    t.node.link.Row(1).SysopLevel = 1;
    PutDayFiles(t.node);
  }
  // One request from its acceptance to its (unsent: no front end) reply.
  void Search(const std::string& line, int count) {
    t.node.link.CurrentStream = 1;
    t.node.commands.ShowCount = count;
    t.node.users.ShowLogRequest(line);
    while (t.node.users.ShowLogBusy) t.loop.advance(std::chrono::milliseconds(1));
  }
  qz::test::TestNode t;
};

Site& TheSite() {
  static Site site;  // 2,193 files: made once for all the cases
  return site;
}

void BM_ShowLogByCallThroughAllDays(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) site.Search("SH/LOG RARE1", 0);
  state.SetItemsProcessed(state.iterations() * kDays);
}
BENCHMARK(BM_ShowLogByCallThroughAllDays)->Unit(benchmark::kMillisecond);

void BM_ShowLogByCallStopsAtTheCount(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) site.Search("SH/LOG DAILY1", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ShowLogByCallStopsAtTheCount)->Arg(30)->Arg(731)->Unit(benchmark::kMillisecond);

void BM_ShowLogByPrefix(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) site.Search("SH/LOG DL10*", 0);
}
BENCHMARK(BM_ShowLogByPrefix)->Unit(benchmark::kMillisecond);

void BM_ShowLogByTime(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) site.Search("SH/LOG", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ShowLogByTime)->Arg(30)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
