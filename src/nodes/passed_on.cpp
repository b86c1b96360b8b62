// The memory of what this node passed on: a hash of each sentence without its hop field,
// with the time it went, expired in the order it came.
#include "nodes/passed_on.h"

#include <functional>
#include <string>

namespace qz::nodes {

std::uint64_t PassedOn::KeyOf(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.starts_with("PC92^") && !line.starts_with("PC93^")) return 0;
  // "...^H<count>^": the hop field stands between the last two "^".
  if (line.size() < 2 || line.back() != '^') return 0;
  const std::size_t hopAt = line.rfind('^', line.size() - 2);
  if (hopAt == std::string_view::npos || hopAt < 5 || line[hopAt + 1] != 'H') return 0;
  std::string key(line.substr(0, hopAt + 1));
  const std::uint64_t hash = std::hash<std::string>{}(key);
  return hash == 0 ? 1 : hash;
}

bool PassedOn::First(std::string_view line, std::int64_t nowMs) {
  const std::uint64_t key = KeyOf(line);
  if (key == 0) return true;
  Expire(nowMs);
  if (!keys_.insert(key).second) {
    ++refused_;
    return false;
  }
  Note(key, false, nowMs);
  return true;
}

void PassedOn::SentOn(int stream, int connId, std::string_view line, std::int64_t nowMs) {
  const std::uint64_t key = KeyOf(line);
  if (key == 0) return;
  Expire(nowMs);
  const std::uint64_t marked = OnConnection(stream, connId, key);
  if (marks_.insert(marked).second) Note(marked, true, nowMs);
}

void PassedOn::Note(std::uint64_t key, bool mark, std::int64_t nowMs) {
  order_.push_back({nowMs, key, mark});
  if (order_.size() > kMost) {
    (order_.front().mark ? marks_ : keys_).erase(order_.front().key);
    order_.pop_front();
  }
}

void PassedOn::Expire(std::int64_t nowMs) {
  while (!order_.empty() && nowMs - order_.front().when > kKeepMs) {
    (order_.front().mark ? marks_ : keys_).erase(order_.front().key);
    order_.pop_front();
  }
}

}  // namespace qz::nodes
