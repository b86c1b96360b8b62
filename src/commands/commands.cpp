/*
 * Supplies the clock arithmetic and uptime wording for the command replies, and passes this
 * class's output on to the node's link, spot and filter parts. Replies, prompts and the sysop
 * level follow link.CurrentStream, so that must name the right user before a command runs. The
 * constructor reads the node's clock, which must work by then.
 */
#include "commands/commands.h"

#include <chrono>
#include <cstdio>

#include "app/node.h"
#include "commands/words.h"

namespace qz::commands {

namespace {

// Minutes from 1 January 1970 to the start of DayNumber 0 (31 December 2004).
constexpr std::int64_t kEpochToDayZeroMinutes = 18407520;

}  // namespace

std::int64_t EpochMinutesAt(platform::WallTime t) {
  // floor rounds towards the past even before 1970, where a plain duration_cast would round
  // towards zero.
  const auto minutes = std::chrono::floor<std::chrono::minutes>(t.time_since_epoch()).count();
  return minutes - kEpochToDayZeroMinutes;
}

std::string UptimeText(std::int64_t days, std::int64_t hours, std::int64_t minutes) {
  char buf[80];
  // 1 day, 2 hours, 5 minutes gives "  1 day  2:05".
  std::snprintf(buf, sizeof buf, "%3lld%s%2lld:%02lld", static_cast<long long>(days),
                days == 1 ? " day " : " days ", static_cast<long long>(hours),
                static_cast<long long>(minutes));
  return buf;
}

Commands::Commands(Node& node) : node_(node) {
  NodeStartMinute = EpochMinutesAt(node_.clock.Now());
}

void Commands::Reply(std::string_view text) {
  if (text.empty()) return;
  if (OnReply) OnReply(node_.link.CurrentStream, text);
  node_.link.SendToStream(text);
}

void Commands::UserDX(std::string_view line) { node_.spots.UserDX(line); }

void Commands::Prompt() {
  if (OnPrompt) OnPrompt(node_.link.CurrentStream);
  node_.link.UserPrompt();
}

link::Stream& Commands::Current() const { return node_.link.Row(node_.link.CurrentStream); }

int Commands::SysopLevel() const { return Current().SysopLevel; }

bool Commands::SpotFilter(int spotFlags) { return node_.filters.SpotFilter(spotFlags); }

void Commands::ShowFilter(std::string_view line) { node_.filters.ShowFilter(line); }

}  // namespace qz::commands
