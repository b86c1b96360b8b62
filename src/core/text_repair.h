#pragma once
// The clean single-line form of spot comments and announcement texts: UTF-8 accented
// letters that arrived as cp1252 byte pairs become the letter, control characters blanks,
// backspaces take their character with them, "%21" becomes "!", long runs of one
// character are cut to five.
#include <string>
#include <string_view>

#include "core/reporter.h"

namespace qz::core {

class TextRepair {
 public:
  explicit TextRepair(Reporter& log) : log_(log) {}

  // The repaired text; on a fault it reports under "FixText" and answers "". A text
  // relayed again costs one comparison through the one-entry cache.
  std::string FixText(std::string_view text);

 private:
  Reporter& log_;
  // Input and result are stored together, after the result is known, so the pair always
  // belongs together (also after an empty text or a fault).
  std::string cachedInput_;
  std::string cachedResult_;
};

}  // namespace qz::core
