#pragma once
// What UserSet parses from one SET line for its entries.
#include <string>

#include "commands/commands.h"
#include "core/text.h"

namespace qz::commands {

struct Commands::SetContext {
  std::string line;            // as typed, or as UNSET made it (SET/NOBEEP for UNSET/BEEP)
  std::string typed;           // as the user typed it, for the replies that quote his line
  std::string upperLine;
  core::StringArray keyWords;  // the keyword segment as it arrived, upper-cased, split at blanks
  std::string baseCall;        // the call the PC41 sentences carry: no SSID
  // The stream whose front-end connection the settings belong to; -1 when the user is not
  // connected (a SPOOF for a user who is not logged in).
  int connectionStream = 0;
  int sysopLevel = 0;
  int step = 0;  // how far the entry got, for the fault line
};

}  // namespace qz::commands
