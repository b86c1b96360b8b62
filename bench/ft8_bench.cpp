// The FT8/PSK-reporter feed reader on a stream of reporter lines, every check included:
// the assembly of lines cut across reads (the stream arrives in reads of 1,400 bytes, so
// most reads cut a line), the clock check, the mode word, the spotter and DX checks with
// their look-ups, the windows, the rewrite, the parser, the builder, the verification and
// the fan-out to 200 users (with and without the per-user repeat test; and to none) (the bytes to the front-end link; a
// fake front end on loopback drains them outside the timing).
//
// The lines mix FT8 (most), FT4, MSK144 and PSK31 spots of 5,000 DX calls a minute, each
// heard by four of eight spotters, so the per-slot caches spare few look-ups; one line in twenty is bad (a frequency
// that is no number) and one in ten has no DX locator. The clock moves on a minute every 20,000 lines, with a fresh
// stream of calls.
//
//   ft8_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/node.h"
#include "front_end_sink.h"
#include "link/user_flags.h"
#include "support/files.h"
#include "support/ft8_server.h"
#include "support/test_node.h"

namespace {

using namespace qz;

constexpr std::size_t kRead = 1400;

struct Ft8Rig {
  Ft8Rig(int users, bool takeRepeats) {
    Node& n = t.node;
    qz::test::PutShippedCountryFile(n.home);
    n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "QZ1NODE";
    n.utc.CheckTodaysDate();
    link::Link& link = n.link;
    front.Connect();
    link.FirstStream = 1;
    link.LoadStreams(1, std::max(users, 1), 0);
    for (int i = 1; i <= users; ++i) {
      link::Stream& row = link.Row(i);
      row.Callsign = "U" + std::to_string(i) + "AA";
      row.BaseCall = row.Callsign;
      row.StreamState = 7;
      row.ConnId = i;
      row.Width = 80;
      row.UserFlags = link::kFlagSkimmer | link::kFlagFt8 | link::kFlagFt4 | 0x2;
      if (takeRepeats) row.UserFlags |= link::kFlagSkimmerDupes;
    }
    n.settings.SkimmerDupesNotAllowed = !takeRepeats;
    feeds::Feeds& f = n.feeds;
    f.Ft8.Ft8SpotsSeen = true;
    for (int b : {feeds::kBoxFt8, feeds::kBoxFt4, feeds::kBoxMsk, feeds::kBoxPsk}) f.Ft8.ChkPsk[b] = 1;
    f.ChkPsk_Click(0);
    Build();
  }

  // A minute's stream: 5,000 DX calls, each reported by four spotters within a few dozen
  // lines of each other (so the fan-out's per-user repeat test finds the key nearby).
  void Build() {
    static constexpr const char* kPrefixes[] = {"JA", "DL", "G", "UA", "VK", "PY", "EA", "I", "K", "VE"};
    static constexpr const char* kGrids[] = {"PM95", "JO31", "IO91", "KO85", "QF56",
                                             "GG66", "IN80", "JN45", "FN42", "FN03"};
    static constexpr const char* kSpotters[] = {"DL1ABC", "G4XYZ", "K1TTT", "JA1YAA",
                                                "VK2XX",  "OH6BG", "W3LPL", "EA8TX"};
    const int m = t.node.utc.MinuteOfDay;
    char hhmm[16];
    std::snprintf(hhmm, sizeof hhmm, "%02d%02dZ", m / 60, m % 60);
    std::uint32_t seed = 777u + static_cast<std::uint32_t>(m);
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    struct Report {
      std::string dx, mode, grid;
      std::int64_t hz;
    };
    std::vector<Report> calls;
    for (int i = 0; i < 5000; ++i) {
      const int p = static_cast<int>(next() >> 16) % 10;
      Report r;
      r.dx = std::string(kPrefixes[p]) + std::to_string(next() >> 20 & 7) +
             static_cast<char>('A' + (next() >> 16) % 26) + static_cast<char>('A' + (next() >> 16) % 26) +
             static_cast<char>('A' + (next() >> 16) % 26);
      r.grid = i % 10 == 4 ? "    " : kGrids[p];
      r.mode = "FT8";
      r.hz = 14074000 + 200 + static_cast<std::int64_t>((next() >> 16) % 3000);
      if (i % 10 == 7) {
        r.mode = "FT4   ";
        r.hz = 14080000 + static_cast<std::int64_t>((next() >> 16) % 20000);
      } else if (i % 25 == 3) {
        r.mode = "MSK144";
        r.hz = 50260000 + static_cast<std::int64_t>((next() >> 16) % 3000);
      } else if (i % 25 == 9) {
        r.mode = "PSK31 ";
        r.hz = 14070000 + static_cast<std::int64_t>((next() >> 16) % 3000);
      }
      calls.push_back(std::move(r));
    }
    stream.clear();
    int line = 0;
    for (std::size_t block = 0; block < calls.size(); block += 10) {
      for (int spotter = 0; spotter < 4; ++spotter) {
        for (std::size_t i = block; i < block + 10 && i < calls.size(); ++i) {
          const Report& r = calls[i];
          std::string hzText = std::to_string(r.hz + spotter * 3);
          if (++line % 20 == 11) hzText[3] = 'X';
          stream += qz::test::ReporterLine(kSpotters[(i + static_cast<std::size_t>(spotter) * 3) % 8], hzText, r.dx,
                                           r.mode, "-12", hhmm, "JO31", r.grid) +
                    "\r\n";
        }
      }
    }
    at = 0;
  }

  void NextMinute() {
    t.clock.Advance(std::chrono::minutes(1));
    t.node.utc.CheckTodaysDate();
    Build();
  }

  qz::test::TestNode t;
  qz::bench::FrontEndSink front{t};
  std::string stream;
  std::size_t at = 0;
};

void BM_Ft8Reader(benchmark::State& state) {
  Ft8Rig rig(static_cast<int>(state.range(0)), state.range(1) != 0);
  feeds::Feeds& f = rig.t.node.feeds;
  long lines = 0;
  long inMinute = 0;
  double timed = 0;
  const long handedBefore = f.Ft8.LinesHandedOn;
  constexpr int kReads = 20;  // about 370 lines
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int r = 0; r < kReads; ++r) {
      if (rig.at >= rig.stream.size()) rig.at = 0;
      const std::string read = rig.stream.substr(rig.at, kRead);
      rig.at += read.size();
      bytes += read.size();
      f.WinsockFt8_DataArrival(read);
    }
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    timed += seconds;
    rig.front.Drain();
    const long n = static_cast<long>(bytes / 77);
    lines += n;
    inMinute += n;
    if (inMinute >= 20000) {
      inMinute = 0;
      rig.NextMinute();
    }
  }
  state.counters["lines/s"] = timed > 0 ? static_cast<double>(lines) / timed : 0;
  state.counters["handed on/line"] =
      static_cast<double>(f.Ft8.LinesHandedOn - handedBefore) / static_cast<double>(lines == 0 ? 1 : lines);
}
// users, whether they take every report of a signal (then the fan-out's per-user repeat
// test is not run).
BENCHMARK(BM_Ft8Reader)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
