#include "users/list_edits.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace qz::users {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The second word, or nothing when the text has none.
std::string ItemOf(std::string_view text) {
  core::StringArray words;
  core::SplitToArray(text, words, " ");
  return words.size() < 2 ? std::string() : words[1];
}

std::string Incomplete() { return "* Command Incomplete *" + std::string(kCrLf); }

// The entries sorted by their bytes, without empty entries and repeats, behind the header.
void Rewrite(app::StringList& list, std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::erase(entries, std::string());
  std::string header = list.items.empty() ? std::string() : list.items[0];
  list.items.assign(1, std::move(header));
  list.items.insert(list.items.end(), entries.begin(), entries.end());
  list.count = static_cast<int>(entries.size());
}

std::vector<std::string> EntriesOf(const app::StringList& list) {
  const auto entries = list.Entries();
  return {entries.begin(), entries.end()};
}

}  // namespace

std::string AddItemToArray(app::StringList& list, std::string_view text) {
  // The checks that read these lists compare exactly with upper-case calls: an entry in
  // lower case would be answered as added and never match.
  const std::string item = core::UpperAscii(ItemOf(text));
  if (item.empty()) return Incomplete();
  std::vector<std::string> entries = EntriesOf(list);
  if (std::find(entries.begin(), entries.end(), item) != entries.end()) {
    return item + " already in list." + std::string(kCrLf);
  }
  entries.push_back(item);
  Rewrite(list, std::move(entries));
  return item + " added to list." + std::string(kCrLf);
}

std::string RemoveItemFromArray(app::StringList& list, std::string_view text) {
  const std::string item = ItemOf(text);
  if (item.empty()) return Incomplete();
  // The list is put in order first, whether or not the item is found: a hand-edited list
  // file may hold it out of order.
  Rewrite(list, EntriesOf(list));
  std::vector<std::string> entries = EntriesOf(list);
  const auto at = std::lower_bound(entries.begin(), entries.end(), item);
  if (at == entries.end() || *at != item) return item + " not in list." + std::string(kCrLf);
  entries.erase(at);
  Rewrite(list, std::move(entries));
  return item + " deleted from list." + std::string(kCrLf);
}

}  // namespace qz::users
