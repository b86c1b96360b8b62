/*
 * Hands one error log to the files, dates, lists and text utilities it constructs.
 */
#include "core/core.h"

namespace qz::core {

Core::Core(const std::filesystem::path& home, platform::Clock& clock)
    : errors(home, clock),
      files(errors, home),
      dates(clock, errors),
      lists(errors),
      numbers(),
      text(errors) {}

}  // namespace qz::core
