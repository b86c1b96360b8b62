#pragma once
// The foundation utilities' state: the error log, the lookup results, the one-entry
// caches. Stateless helpers are free functions in their own headers.
#include "core/dates.h"
#include "core/error_log.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/sorted_list.h"
#include "core/text_repair.h"

namespace qz {
class Node;
}

namespace qz::core {

class Core {
 public:
  explicit Core(Node& node);

  ErrorLog errors;  // first: everything below reports through it
  Files files;
  Dates dates;
  SortedLists lists;
  Numbers numbers;
  TextRepair text;
};

}  // namespace qz::core
