// Raw RBN lines through the whole feed chain: the contest clean-up, the parser, the spotter
// and DX checks, the builder, the verification and the fan-out to 500 users who take skimmer
// spots (the bytes to the front-end link; a fake front end on loopback drains them outside
// the timing), with the held first reports sent after the line that released them.
//
// The lines are made from the real RBN sample (rbn-sample-20200705.tsv of the shared data
// beside the source tree when it is there, else a few lines of the same form), re-timed to
// the node's clock, with the DX call varied so that no per-slot cache spares a lookup. Each
// DX call is reported by three different skimmers of the sample in a row, on one frequency,
// as a real signal is: the first report is held, the second confirms it (the held spot goes
// out) and the third is a repeat. "CW Spots Verified" is on and the spot limits per minute
// are raised. The clock moves on a minute every 12,000 lines, a contest storm's rate, so the
// twelve-minute window of the CW ring stays full.
//
// Counters: lines/s, and per line the spots that went to the fan-out ("spots out/line") and
// the spot lines that went to users ("user lines/line").
//
// BM_OkSendSpot measures the verification alone against a CW ring whose twelve-minute
// window holds 16,000 or 36,000 entries, including the busted test of the calls that share
// the spot's frequency.
//
//   feed_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/node.h"
#include "front_end_sink.h"
#include "support/feed_server.h"
#include "support/files.h"
#include "support/test_node.h"

namespace {

using namespace qz;

constexpr int kRbnStream = 2;

std::vector<std::string> SampleLines() {
  std::vector<std::string> lines = qz::test::RbnSampleLines();
  if (lines.empty()) {
    lines = {
        "DX de LZ3CB-#:   7018.20  RW1M           CW    10 dB  18 WPM  CQ      2259Z",
        "DX de W9XG-#:    14057.6  K7GT           CW     7 dB  21 WPM  CQ      2259Z",
        "DX de DE1LON-#:  14025.5  EI5JF          CW    13 dB  19 WPM  CQ      2259Z",
        "DX de OH6BG-#:    3516.9  RA1AFT         CW    15 dB  25 WPM  CQ      2259Z",
    };
  }
  return lines;
}

// What a line of the sample gives to the lines made from it.
struct SampleLine {
  std::string skimmer;  // "LZ3CB-#"
  double kHz = 0;
  std::string rest;  // from the mode on: "CW    10 dB  18 WPM  CQ      2259Z"
};

std::vector<SampleLine> ParseSample(const std::vector<std::string>& lines) {
  std::vector<SampleLine> out;
  for (const std::string& l : lines) {
    char skimmer[32] = {};
    char dx[32] = {};
    double kHz = 0;
    int restAt = 0;
    if (std::sscanf(l.c_str(), "DX de %31[^:]: %lf %31s %n", skimmer, &kHz, dx, &restAt) != 3) continue;
    out.push_back({skimmer, kHz, l.substr(static_cast<std::size_t>(restAt))});
  }
  return out;
}

// A feed line in the layout of the sample: the frequency ends in column 24, the DX call
// starts in column 27.
std::string FeedLine(const std::string& skimmer, const std::string& freq, const std::string& dx,
                     const std::string& rest) {
  std::string line = "DX de " + skimmer + ":";
  line.append(line.size() + freq.size() < 24 ? 24 - line.size() - freq.size() : 1, ' ');
  line += freq + "  " + dx;
  line.append(dx.size() < 15 ? 15 - dx.size() : 1, ' ');
  return line + rest;
}

struct FeedRig {
  FeedRig(int users, int distinct) {
    Node& n = t.node;
    qz::test::PutShippedCountryFile(n.home);
    n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "QZ1NODE";
    n.settings.SkimmerCwSpotsVerified = true;
    // A node that takes a contest feed raises the spot limits per minute past its rate;
    // at the defaults all but the first hundred spots of each minute would stop there.
    n.settings.NewMaxSpotsPerMin = 10'000'000;
    n.settings.NewMaxSpotsPerMinPerDx = 10'000'000;
    n.settings.NewMaxSpotsPerMinPerSpotter = 10'000'000;
    n.utc.CheckTodaysDate();

    link::Link& link = n.link;
    front.Connect();

    link.FirstStream = 1;
    link.LoadStreams(1, users + 2, 0);
    link::Stream& node = link.Row(1);
    node.Callsign = "QZ2NODE";
    node.StreamState = 27;
    node.LinkKind = 3;
    link::Stream& rbn = link.Row(kRbnStream);
    rbn.Callsign = "DK0RBN";
    rbn.StreamState = 81;
    static constexpr int kWidths[] = {75, 75, 80, 79, 130};
    for (int i = 0; i < users; ++i) {
      link::Stream& row = link.Row(i + 3);
      row.Callsign = "U" + std::to_string(i) + "AA";
      row.BaseCall = row.Callsign;
      row.StreamState = 7;
      row.ConnId = i + 3;
      row.Width = kWidths[i % 5];
      row.UserFlags = 0x80000 | 0x2 | (i % 4 == 0 ? 0x800u : 0u);
    }

    // Re-timed and varied lines: DX calls of several countries with scattered suffixes,
    // each heard by three skimmers on the frequency of one sample line, spread over 20 kHz
    // above it.
    const std::vector<SampleLine> sample = ParseSample(SampleLines());
    static constexpr const char* kPrefixes[] = {"K", "DL", "G", "UA", "VK", "PY", "EA", "I"};
    std::uint32_t seed = 12345;
    auto letter = [&] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<char>('A' + (seed >> 16) % 26);
    };
    const std::size_t count = sample.size();
    for (int call = 0; call * 3 < distinct; ++call) {
      const std::string dx =
          std::string(kPrefixes[call % 8]) + std::to_string(call / 8 % 10) + letter() + letter() + letter();
      const SampleLine& heard = sample[static_cast<std::size_t>(call) % count];
      char freq[16];
      std::snprintf(freq, sizeof freq, "%.1f", heard.kHz + (call * 37 % 200) * 0.1);
      std::vector<std::string> skimmers;
      const std::size_t first = static_cast<std::size_t>(call) * 7;
      for (std::size_t k = first; skimmers.size() < 3 && k < first + 3 * count; ++k) {
        const std::string& skimmer = sample[k % count].skimmer;
        if (std::find(skimmers.begin(), skimmers.end(), skimmer) == skimmers.end()) skimmers.push_back(skimmer);
      }
      for (const std::string& skimmer : skimmers) lines.push_back(FeedLine(skimmer, freq, dx, heard.rest));
    }
    lines.resize(static_cast<std::size_t>(distinct), lines.front());
    Retime();
  }

  // Every line stamped with the node's current minute.
  void Retime() {
    const int m = t.node.utc.MinuteOfDay;
    char hhmm[16];
    std::snprintf(hhmm, sizeof hhmm, "%02d%02dZ", m / 60, m % 60);
    for (std::string& l : lines) l.replace(l.size() - 5, 5, hhmm);
  }

  void NextMinute() {
    t.clock.Advance(std::chrono::minutes(1));
    t.node.utc.CheckTodaysDate();
    Retime();
  }

  // One line as the link reader hands it on, then the held spots it released.
  void Line(const std::string& text) {
    Node& n = t.node;
    n.link.CurrentStream = kRbnStream;
    n.geo.lookup.LookupSlot = 1;
    n.feeds.ProcessSkimmerFeedLine(text);
    while (!n.verify.HeldFirstSpots.empty()) {
      const std::string held = std::move(n.verify.HeldFirstSpots.front());
      n.verify.HeldFirstSpots.pop_front();
      n.link.CurrentStream = kRbnStream;
      n.feeds.MakeFirstSpot(held);
    }
  }

  qz::test::TestNode t;
  qz::bench::FrontEndSink front{t};
  std::vector<std::string> lines;
};

void BM_FeedLines(benchmark::State& state) {
  FeedRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Node& n = rig.t.node;
  std::size_t next = 0;
  std::int64_t sent = n.spots.stats.FeedSpotsSent;
  constexpr int kBatch = 300;
  int inMinute = 0;
  const std::int64_t userLines = n.spots.stats.SpotLinesSent;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      rig.Line(rig.lines[next]);
      if (++next == rig.lines.size()) next = 0;
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    rig.front.Drain();
    inMinute += kBatch;
    if (inMinute >= 12000) {
      inMinute = 0;
      rig.NextMinute();
    }
  }
  const double lines = static_cast<double>(state.iterations()) * kBatch;
  state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
  state.counters["spots out/line"] = static_cast<double>(n.spots.stats.FeedSpotsSent - sent) / lines;
  state.counters["user lines/line"] = static_cast<double>(n.spots.stats.SpotLinesSent - userLines) / lines;
  state.counters["CW capacity"] = n.verify.Unique.Capacity;
}
// lines: the pool of distinct lines. 30,000 lines come round again after two and a half
// minutes, so most spots repeat a report of minutes before (an old key for the fan-out's
// per-user repeat test); 150,000 lines never repeat within the twelve-minute window.
BENCHMARK(BM_FeedLines)
    ->ArgNames({"users", "lines"})
    ->Args({500, 30000})
    ->Args({500, 150000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The verification alone against a full twelve-minute window of the CW ring.
void BM_OkSendSpot(benchmark::State& state) {
  qz::test::TestNode t;
  Node& n = t.node;
  n.utc.CheckTodaysDate();
  n.settings.SkimmerCwSpotsVerified = true;
  const int entries = static_cast<int>(state.range(0));
  verify::UniqueSpotArray& u = n.verify.Unique;
  const std::int64_t now = n.utc.EpochMinutes;
  // Spread over the last eleven minutes, on frequencies of 7000-7100 kHz (some 250 entries
  // within 300 Hz of any frequency); every 400th entry is a call confirmed five times on
  // the probe's frequency.
  u.Rows[0].minute[0] = now;  // a ring of recent entries grows rather than wraps
  for (int i = 0; i < entries; ++i) {
    const std::int64_t minute = now - 11 + static_cast<std::int64_t>(i) * 12 / entries;
    const bool near = i % 400 == 0;
    const int p = u.AppendEntry(0, minute, minute,
                                near ? "RW1M" : "W" + std::to_string(i % 10) + "X" + std::to_string(i),
                                near ? 70183 : 70000 + (i * 7) % 1000);
    u.Rows[0].skimmer[static_cast<std::size_t>(p)] = "SK" + std::to_string(i % 300);
    u.Rows[0].count[static_cast<std::size_t>(p)] = near ? " 5" : "1";
  }
  n.geo.lookup.LookupSlot = 1;
  feeds::FeedSpot spot;
  spot.slot = 1;
  spot.flags = 0x18;
  spot.skMode = 0;
  spot.spotter = "DL1ABC";
  spot.freq100Hz = 70183;
  spot.freqText = "7018.3";
  spot.timeText = "0440Z";
  spot.epochMinutes = now;
  spot.qz11Line = std::string(90, 'q');
  std::int64_t k = 0;
  for (auto _ : state) {
    // A new call each time: held (no confirmation), so the walk covers the whole window,
    // and the calls at the spot's frequency all go through the busted test.
    spot.dx = "ZZ" + std::to_string(k++ % 100000);
    const int newest = u.Rows[0].newest;
    const int oldest = u.Rows[0].oldest;
    benchmark::DoNotOptimize(n.verify.OkSendSpot(spot));
    u.ClearEntry(0, u.Rows[0].newest);
    u.Rows[0].newest = newest;
    u.Rows[0].oldest = oldest;
  }
  state.counters["window"] = entries;
  state.counters["capacity"] = u.Capacity;
}
BENCHMARK(BM_OkSendSpot)->ArgNames({"entries"})->Arg(16000)->Arg(36000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
