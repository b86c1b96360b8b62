#pragma once
// What this node has passed on of the PC92 records and PC93 sentences: each one (its kind,
// origin, stamp and text, the hop field aside) goes out at most once, whatever the tables
// made of its origin meanwhile. A node that forgot the origin of a copy coming round a
// loop would otherwise find it new and send it round again, and nothing would ever run the
// copies down. The memory lasts as long as a stamp stays current for the nodes that take
// it, so a copy can come back no later than its stamp is refused everywhere.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace qz::nodes {

class PassedOn {
 public:
  // A stamp older than a quarter of an hour is refused by the nodes that keep one last stamp
  // per origin; the memory keeps a little more.
  static constexpr std::int64_t kKeepMs = 20 * 60 * 1000;
  // However fast records come, the memory holds no more than this; the oldest go first.
  static constexpr std::size_t kMost = 1'000'000;

  // The sentence (with or without its CRLF) as a key: the kind, origin and stamp with the
  // rest of the text, the hop field left out, as every copy of it has them; 0 for a line
  // that is no PC92 or PC93 of that shape.
  static std::uint64_t KeyOf(std::string_view line);
  // True the first time a sentence is offered within the memory's time, when it is then
  // remembered; false for a sentence passed on already. A line with no key always passes.
  bool First(std::string_view line, std::int64_t nowMs);
  // The sentence went to one connection alone (a new link hears the records kept here): the
  // fan-out passes it to every other link, when it comes, but not to that one again.
  // A connection is known by its stream and the front end's id for it.
  void SentOn(int stream, int connId, std::string_view line, std::int64_t nowMs);
  // Whether the sentence of the key went to the connection alone.
  bool WentOn(int stream, int connId, std::uint64_t key) const {
    return key != 0 && marks_.contains(OnConnection(stream, connId, key));
  }
  // Copies refused since start.
  std::uint64_t Refused() const { return refused_; }
  std::size_t Size() const { return keys_.size(); }

 private:
  void Expire(std::int64_t nowMs);
  static std::uint64_t OnConnection(int stream, int connId, std::uint64_t key) {
    const std::uint64_t where = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stream)) << 32) |
                                static_cast<std::uint32_t>(connId);
    return key ^ ((where + 1) * 0x9e3779b97f4a7c15ULL);
  }
  struct Noted {
    std::int64_t when;
    std::uint64_t key;
    bool mark;  // a key in marks_, not keys_
  };
  void Note(std::uint64_t key, bool mark, std::int64_t nowMs);

  std::unordered_set<std::uint64_t> keys_;   // what went to every link
  std::unordered_set<std::uint64_t> marks_;  // what went to one connection, with its id
  std::deque<Noted> order_;
  std::uint64_t refused_ = 0;
};

}  // namespace qz::nodes
