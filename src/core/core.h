#pragma once
// The foundation utilities' state: the error log, the lookup results, the one-entry
// caches. Stateless helpers are free functions in their own headers.
#include <filesystem>

#include "core/dates.h"
#include "core/error_log.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/sorted_list.h"
#include "core/text_repair.h"
#include "platform/clock.h"

namespace qz::core {

class Core {
 public:
  // The foundation needs nothing of the node but its home folder and clock; what the node
  // does with its reports it hooks in afterwards (App).
  Core(const std::filesystem::path& home, platform::Clock& clock);

  ErrorLog errors;  // first: everything below reports through it
  Files files;
  Dates dates;
  SortedLists lists;
  Numbers numbers;
  TextRepair text;
};

}  // namespace qz::core
