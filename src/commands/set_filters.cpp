// SET/FILTER, SET/DXBM and SET/DXBANDMODE, and the presets SET/NOFILTERS and SET/CONTEST.
// The filter language and the user's data file belong to the filter store; these entries
// hand it records and set the two band-mode mask words of the stream directly.
#include <array>
#include <optional>

#include "app/node.h"
#include "commands/commands.h"
#include "commands/set_context.h"
#include "commands/words.h"
#include "filters/band_plan.h"
#include "filters/filters.h"

namespace qz::commands {

namespace {

constexpr std::string_view kDefaultDxbmCommand = "SET/DXBM 1006827524/15370";
// The contest preset: SSB and FM refused on every band, CW and RTTY kept.
constexpr std::uint32_t kContestWord1 = 1610792964;
constexpr std::uint32_t kContestWord2 = 65535;
constexpr std::string_view kContestDxbmCommand = "SET/DXBM 1610792964/65535";

constexpr std::array<std::string_view, 8> kKindsOff{
    "SET/FILTER DOC/OFF", "SET/FILTER DOS/OFF", "SET/FILTER DXCTY/OFF", "SET/FILTER DXSTATE/OFF",
    "SET/FILTER WOC/OFF", "SET/FILTER WOS/OFF", "SET/FILTER AOC/OFF",   "SET/FILTER AOS/OFF"};

}  // namespace

Commands::SetEnding Commands::SetFilters(SetContext& c) {
  // The filter store parses the command, changes the stream's filters and replies; it
  // prompts itself unless the band-mode summary still follows.
  const bool summary = Contains(c.upperLine, "DXBM");
  node_.filters.SetFilter(c.line, summary);
  if (!summary) return SetEnding::Done;
  node_.filters.SendDxbmInfo();
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetDxbm(SetContext& c) {
  // Both mask words are read before anything changes: a line without them, or with a
  // number beyond 32 bits, is refused.
  const core::StringArray words = Split(Element(CmdWords, 1), " ");
  const std::optional<std::int32_t> word1 = words.size() > 1 ? WholeInt32(core::Val(words[1])) : std::nullopt;
  const std::optional<std::int32_t> word2 = CmdWords.size() > 2 ? WholeInt32(core::Val(CmdWords[2])) : std::nullopt;
  if (!word1 || !word2) return CommandError(c);
  Current().DxbmMask = {static_cast<std::uint32_t>(*word1), static_cast<std::uint32_t>(*word2)};
  node_.filters.SendDxbmInfo();
  // The store's prompt ends the command, after the summary.
  StoreSetting("DXBM^^" + c.line, false);
  return SetEnding::Done;
}

Commands::SetEnding Commands::SetNoFilters() {
  for (std::string_view command : kKindsOff) SetFilterCommand(command, true);
  Current().DxbmMask = {filters::kDefaultDxbmWord1, filters::kDefaultDxbmWord2};
  StoreSetting("DXBM^^" + std::string(kDefaultDxbmCommand), true);
  SetFilterCommand("SET/FILTER KEYWORD/OFF", true);
  SetFilterCommand("SET/FILTER BANDTIME/OFF", true);
  UsersRequest("SHOW/FILTER");
  return SetEnding::Done;
}

Commands::SetEnding Commands::SetContest() {
  // The masks in effect are the ones stored, so the preset reads the same after the next
  // log-in.
  Current().DxbmMask = {kContestWord1, kContestWord2};
  StoreSetting("DXBM^^" + std::string(kContestDxbmCommand), true);
  SetFilterCommand("SET/FILTER KEYWORD/REJ CW,ROS,PSK,IOTA,JT65,JT9", true);
  SetFilterCommand("SET/FILTER BANDTIME/OFF", true);
  UsersRequest("SHOW/FILTER");
  return SetEnding::Done;
}

// The presets' filter commands, stored quietly: the SHOW/FILTER that ends a preset
// replies for all of them.
void Commands::SetFilterCommand(std::string_view command, bool quiet) {
  StoreSetting("FILTER^^" + std::string(command), quiet);
}

}  // namespace qz::commands
