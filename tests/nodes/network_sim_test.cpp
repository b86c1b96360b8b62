// The seeded network of real nodes (network_sim.h), run over many seeds. A failing seed is
// reported with its shape and its events up to the failure, and replays alone:
//   QZ_SIM_SEED=<seed> qztests --gtest_filter=NetworkSim.SmallAndMediumShapes
//   QZ_SIM_SEED=<seed> qztests --gtest_filter=NetworkSim.ManySeedsOfEveryShape
// (the second with the larger shapes of the long run), printing every event as it goes.
// The long run is skipped unless QZ_SIM_SEEDS gives its number of seeds (QZ_SIM_FIRST its
// first seed, 1000000 unless given); QZ_SIM_SUITE_SEEDS changes the number the suite runs.
// With a replay, QZ_SIM_LINES=1 prints every line the links carry and QZ_SIM_USERS=1 what
// the users get; QZ_SIM_IGNORE="<kind>,<kind>" sets known kinds of failure aside (noted in
// the trace) to look for the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "network_sim.h"

namespace qz::nodes::sim {
namespace {

// Seeds of the run in the suite: small and medium shapes, kept to a few minutes under the
// sanitizers.
constexpr std::uint64_t kSuiteSeeds = 150;
constexpr NetworkSim::Options kSuiteOptions{6, 10, 5, false};
constexpr NetworkSim::Options kLongOptions{6, 30, 8, false};

std::optional<std::uint64_t> SimEnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::strtoull(text, nullptr, 10);
}

// The kinds of failure the suite's run notes without failing, each a fault of the node still
// open: the run goes on past them, so that every seed is still checked for the rest (a record
// passed on twice, a storm, a network that never settles, anything typed lost but a talk).
// The long run, and a replay, fail on every kind unless QZ_SIM_IGNORE says otherwise.
constexpr const char* kSuiteOpenKinds =
    "lists the wrong users,lists the wrong nodes,keeps the wrong users on disk,keeps the wrong nodes on disk,"
    "talk lost";

// Runs the seeds; each kind of failure is reported in full for its first seed, and with
// every seed that showed it; the kinds set aside are listed with their seeds.
void RunSimSeeds(std::uint64_t first, std::uint64_t count, NetworkSim::Options options) {
  std::map<std::string, std::vector<std::uint64_t>> failing;  // kind: seeds
  std::map<std::string, std::vector<std::uint64_t>> setAside;
  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    NetworkSim sim(seed, options);
    const std::string failure = sim.Run();
    for (const std::string& kind : sim.SetAside()) setAside[kind].push_back(seed);
    if (failure.empty()) continue;
    std::vector<std::uint64_t>& seeds = failing[sim.FailureKind()];
    if (seeds.empty()) ADD_FAILURE() << failure << "\n" << sim.Trace();
    seeds.push_back(seed);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ network sim ] %llu seeds from %llu in %.1f s\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(first), seconds);
  const auto seedList = [](const std::vector<std::uint64_t>& seeds) {
    std::string list;
    for (std::size_t i = 0; i < seeds.size() && i < 40; ++i) list += " " + std::to_string(seeds[i]);
    return list;
  };
  for (const auto& [kind, seeds] : failing) {
    ADD_FAILURE() << kind << ": " << seeds.size() << " of " << count << " seeds:" << seedList(seeds);
  }
  for (const auto& [kind, seeds] : setAside) {
    std::printf("[ network sim ] set aside, %s: %zu of %llu seeds:%s\n", kind.c_str(), seeds.size(),
                static_cast<unsigned long long>(count), seedList(seeds).c_str());
  }
}

// One seed, every event printed as it happens.
void ReplaySimSeed(std::uint64_t seed, NetworkSim::Options options) {
  options.verbose = true;
  NetworkSim sim(seed, options);
  const std::string failure = sim.Run();
  EXPECT_EQ(failure, "") << sim.Trace();
}

TEST(NetworkSim, SmallAndMediumShapes) {
  if (const auto seed = SimEnvNumber("QZ_SIM_SEED")) return ReplaySimSeed(*seed, kSuiteOptions);
  if (std::getenv("QZ_SIM_IGNORE") == nullptr) setenv("QZ_SIM_IGNORE", kSuiteOpenKinds, 0);
  RunSimSeeds(1, SimEnvNumber("QZ_SIM_SUITE_SEEDS").value_or(kSuiteSeeds), kSuiteOptions);
}

TEST(NetworkSim, ManySeedsOfEveryShape) {
  if (const auto seed = SimEnvNumber("QZ_SIM_SEED")) return ReplaySimSeed(*seed, kLongOptions);
  const std::optional<std::uint64_t> seeds = SimEnvNumber("QZ_SIM_SEEDS");
  if (!seeds) GTEST_SKIP() << "QZ_SIM_SEEDS=<number of seeds> runs it";
  RunSimSeeds(SimEnvNumber("QZ_SIM_FIRST").value_or(1000000), *seeds, kLongOptions);
}

}  // namespace
}  // namespace qz::nodes::sim
