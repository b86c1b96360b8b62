#pragma once
// What UserShow2 parses from one SHOW line for its entries.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "core/text.h"

namespace qz::commands {

struct Commands::ShowContext {
  core::StringArray words;     // the line split at blanks; EXACT moved out of the arguments
  core::StringArray keyWords;  // the keyword segment split at blanks; 0 is the keyword
  int wordCount = 0;           // the highest index of words still in use
  int keyCount = -1;           // the highest index of keyWords
  std::string lastArgument;    // words[wordCount], empty when there is no argument
  std::optional<std::string> secondWord;  // words[1] as typed, before EXACT was removed
  std::uint32_t userFlags = 0;            // the user's option word, read once
};

}  // namespace qz::commands
