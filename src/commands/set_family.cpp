// UserSet: the SET dispatcher. It reads the keyword, picks the entry from the SET table,
// runs it and takes the entry's ending; the entries themselves live in set_options.cpp,
// set_filters.cpp, set_station.cpp, set_connection.cpp and set_sysop.cpp.
#include <array>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/node.h"
#include "commands/commands.h"
#include "commands/set_context.h"
#include "commands/words.h"
#include "core/reporter.h"
#include "core/text.h"
#include "filters/band_plan.h"
#include "link/user_flags.h"

namespace qz::commands {

namespace {

// The band-mode masks of a user who has never stored any.
constexpr std::array<std::uint32_t, 2> kDefaultMasks{filters::kDefaultDxbmWord1,
                                                  filters::kDefaultDxbmWord2};

// SPOOF runs a SET command for another user, answered on the console. For the run that
// user's row takes the place of stream 0, so that the entries, the SHOW commands they run
// and the settings writer all read and change that user's values while every reply goes to
// the console. A user who is not logged in is loaded from the stored data first. The rows
// are put back when the run ends, also after a fault.
class ActingUser {
 public:
  explicit ActingUser(Node& node) : node_(node), table_(node.link.StreamTable) {}
  ActingUser(const ActingUser&) = delete;
  ActingUser& operator=(const ActingUser&) = delete;
  ~ActingUser() {
    if (swapped_ != 0) {
      std::swap(table_[0], table_[swapped_]);
    } else if (saved_) {
      table_[0] = std::move(*saved_);
    }
  }

  void Enter(std::string_view call) {
    if (table_.empty()) throw std::out_of_range("Subscript out of range");
    std::size_t stream = 0;
    for (std::size_t s = 1; s < table_.size(); ++s) {
      if (table_[s].StreamState == 7 && table_[s].Callsign == call) {
        stream = s;
        break;
      }
    }
    node_.link.CurrentStream = 0;
    if (stream != 0) {
      std::swap(table_[0], table_[stream]);
      swapped_ = stream;
      return;
    }
    saved_ = table_[0];
    link::Stream& row = table_[0];
    node_.users.UserClearAll();
    row.Callsign = std::string(call);
    row.BaseCall = std::string(core::RemoveSsid(call));
    row.UserFlags = link::kNewUserFlags;
    row.DxbmMask = kDefaultMasks;
    node_.users.GetUserData(call);
  }

  // The user's own stream, -1 when the user is not connected.
  int ConnectionStream() const { return swapped_ != 0 ? static_cast<int>(swapped_) : -1; }

 private:
  Node& node_;
  std::vector<link::Stream>& table_;
  std::size_t swapped_ = 0;
  std::optional<link::Stream> saved_;
};

}  // namespace

void Commands::UserSet(std::string_view line, std::string_view actingCall, std::string_view typed) {
  link::StreamGuard guard(node_);
  SetContext c;
  c.line = std::string(line);
  c.typed = std::string(typed.empty() ? line : typed);
  ActingUser acting(node_);
  core::TrapVoid(
      node_.core.errors, "UserSet",
      [&] {
        // The authority is the one who typed the command: for SPOOF the sysop, not the user
        // acted for.
        c.sysopLevel = SysopLevel();
        if (actingCall.empty()) {
          c.connectionStream = node_.link.CurrentStream;
          c.baseCall = Split(Current().Callsign, "-")[0];
        } else {
          acting.Enter(actingCall);
          c.connectionStream = acting.ConnectionStream();
          c.baseCall = Split(actingCall, "-")[0];
        }
        RunSet(c);
      },
      [&](const std::exception& e) {
        return "command of " + core::InputSize(c.line) + " from " + c.baseCall + " where = " + std::to_string(c.step) +
               " " + core::Describe(e);
      });
  SuppressNextPrompt = false;
}

void Commands::RunSet(SetContext& c) {
  switch (DispatchSet(c)) {
    case SetEnding::Option:
      StoreSetting("SETTINGS^^" + std::to_string(static_cast<std::int32_t>(Current().UserFlags)),
                   true);
      SuppressNextPrompt = false;
      Prompt();
      return;
    case SetEnding::Prompt:
      SuppressNextPrompt = false;
      Prompt();
      return;
    case SetEnding::Done: return;
  }
}

Commands::SetEnding Commands::DispatchSet(SetContext& c) {
  c.upperLine = UCase(c.line);
  const std::string segment = CmdWords.size() > 1 ? CmdWords[1] : std::string();
  if (segment.empty()) return CommandError(c);  // SET/ alone
  c.keyWords = Split(segment, " ");
  CmdWords = Split(c.line, "/");

  // Old clients switch skimmer spots on with a filter line of their own.
  if (c.upperLine.size() > 12 && c.upperLine.front() == 'S' &&
      Contains(c.upperLine, "SET/DX/FILTER") && Contains(c.upperLine, "( SKIMMER  A")) {
    Current().UserFlags |= link::kFlagSkimmer;
    Reply("Skimmer spots enabled" + std::string(kCrLf));
  }

  const std::string& keyword = c.keyWords[0];
  const std::size_t words = c.keyWords.size();
  const SetRow* row = FindSetEntry(keyword, words, 1, kLastPlainEntry);
  if (row == nullptr) {
    // The SHOW commands the later entries run to confirm a change leave the prompt to SET.
    SuppressNextPrompt = true;
    row = FindSetEntry(keyword, words, kLastPlainEntry + 1, kLastUserEntry);
  }
  if (row == nullptr && c.sysopLevel != 0) {
    CmdWords[1] = UCase(Element(CmdWords, 1));
    row = FindSetEntry(keyword, words, kLastUserEntry + 1, kLastEntry);
  }
  return row == nullptr ? CommandError(c) : RunSetEntry(*row, c);
}

Commands::SetEnding Commands::RunSetEntry(const SetRow& row, SetContext& c) {
  switch (row.action) {
    case SetAction::Contest: return SetContest();
    case SetAction::Dxbm:
    case SetAction::DxBandMode: return SetDxbm(c);
    case SetAction::Filters: return SetFilters(c);
    case SetAction::NoFilters: return SetNoFilters();
    case SetAction::Resolution: return SetResolution(c);
    case SetAction::Option: return SetOptionWord(row);
    case SetAction::ClientFormat:
      node_.link.SetClientSpotFormat(row.arg);
      if (!row.reply.empty()) Reply(std::string(row.reply) + std::string(kCrLf));
      return SetEnding::Option;
    case SetAction::Width: return SetWidth(c);
    case SetAction::Page: return SetEnding::Prompt;
    case SetAction::DxArpc: return SetDxArpc();
    case SetAction::Prompt: return SetPrompt(c);
    case SetAction::NodeRecord: return SetNodeRecord(c);
    case SetAction::HomeNode: return SetHomeNode(c);
    case SetAction::Qra: return SetQra(c);
    case SetAction::Name: return SetName(c);
    case SetAction::Qth: return SetQth(c);
    case SetAction::Location: return SetLocation(c);
    case SetAction::ListAdd:
    case SetAction::ListRemove:
    case SetAction::ListRemoveAsTyped: return SetListEdit(row, c);
    case SetAction::Equals: return SetEqualsEntry();
    case SetAction::StateAdd: return SetStateAdd(c);
    case SetAction::GridSquare: return SetGridSquare(c);
    case SetAction::NoGridSquare: return SetNoGridSquare(c);
  }
  return SetEnding::Done;
}

Commands::SetEnding Commands::CommandError(const SetContext& c) {
  Reply(core::ControlsToBlanks(c.typed) + " command error" + std::string(kCrLf));
  return SetEnding::Prompt;
}

bool Commands::StoreSetting(std::string_view record, bool quiet) {
  const std::string call = Current().Callsign;
  if (OnStoreSetting) OnStoreSetting(call, record, quiet);
  if (node_.filters.UpdateUserSettings(call, record, quiet)) return true;
  Reply(std::string(filters::kNotStoredReply));
  return false;
}

}  // namespace qz::commands
