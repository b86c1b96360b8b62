// The option words of SET: each switches one bit of the user's option word and confirms
// it, either with its own line or by running the SHOW command that displays the bit; and
// SET/RESOLUTION.
#include "app/node.h"
#include "commands/commands.h"
#include "commands/set_context.h"
#include "commands/words.h"
#include "link/user_flags.h"

namespace qz::commands {

Commands::SetEnding Commands::SetOptionWord(const SetRow& row) {
  std::uint32_t& flags = Current().UserFlags;
  switch (row.op) {
    case BitOp::None: break;
    case BitOp::Set: flags |= row.bit; break;
    case BitOp::Clear: flags &= link::kFullOptionMask - row.bit; break;
    case BitOp::SetAddOn: flags = (flags & ~(link::kAddOnMask & ~row.bit)) | row.bit; break;
    case BitOp::ClearAddOns: flags &= link::kFullOptionMask - link::kAddOnMask; break;
  }
  if (!row.reply.empty()) Reply(std::string(row.reply) + std::string(kCrLf));
  // The SHOW command sees the new bit; SuppressNextPrompt keeps its prompt back.
  if (!row.show.empty()) UsersRequest(row.show);
  return SetEnding::Option;
}

Commands::SetEnding Commands::SetResolution(SetContext& c) {
  if (c.keyWords.size() == 2) CmdWords = Split(c.line, " ");
  if (CmdWords.size() == 2) {
    std::uint32_t& flags = Current().UserFlags;
    if (CmdWords[1] == "2") {
      flags |= link::kFlagTwoDecimals;
    } else if (CmdWords[1] == "1") {
      flags &= link::kFullOptionMask - link::kFlagTwoDecimals;
    }
    // Stored quietly: the resolution display below ends with the one prompt, after the
    // reply.
    StoreSetting("SETTINGS^^" + std::to_string(static_cast<std::int32_t>(flags)), true);
  }
  UsersRequest("Show/Res");
  return SetEnding::Done;
}

}  // namespace qz::commands
