#pragma once
// Turns the bytes a telnet client (or a peer node, or a feed) sends into lines.
//
// - Telnet commands and option negotiation (IAC sequences, sub-negotiations included) are
//   dropped; "IAC IAC" is a data byte 255. Nothing is answered: plain clients work without
//   it, and raw-TCP clients never send any.
// - A line ends with CR, LF or CR LF; an LF right after a CR (even in the next read) and
//   the NUL of a telnet "CR NUL" belong to the line end before them.
// - The link's framing characters 3 and 4 are removed wherever they appear.
// - A line longer than the length limit is dropped whole, up to its line end, and counted
//   (TakeOverlong), so that the user can be told rather than have a cut line acted on; at
//   its end its size is known (TakeDropped), for the log of a link that is told nothing. A
//   flood without line ends therefore costs at most one limit's worth of memory.
// Every other byte passes unchanged.
//
// A node link speaks no telnet (PlainData): there every byte is data, 255 included, as
// the node protocol carries Latin-1 text, where 255 is a letter. Read as telnet, such a
// letter followed by 250 would open a sub-negotiation that swallows the peer's lines up to
// a stray 255 240, and a lone one would swallow the byte after it.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qz::front {

class TelnetInput {
 public:
  explicit TelnetInput(std::size_t maxLine) : maxLine_(maxLine) {}

  // Appends every line completed by bytes to lines, each followed by CR LF; returns how
  // many were completed.
  int Feed(std::string_view bytes, std::string& lines);

  // The line received so far without its end (how prompts are seen).
  std::string_view Pending() const { return line_; }
  // How many lines ran over the limit (and were dropped) since the last call.
  int TakeOverlong() { return std::exchange(overlong_, 0); }
  // The lines over the limit whose end has come since the last call: how many, and the
  // size of the largest (its bytes up to the line end).
  struct Dropped {
    int lines = 0;
    std::size_t largest = 0;
  };
  Dropped TakeDropped() { return std::exchange(dropped_, Dropped{}); }
  // From now on every byte is data; a telnet command under way is forgotten.
  void PlainData() {
    plain_ = true;
    state_ = State::Data;
  }
  // Forgets the unfinished line (a prompt that has been answered).
  void DropPending() {
    line_.clear();
    overflow_ = false;
    overflowBytes_ = 0;
  }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };

  std::size_t maxLine_;
  State state_ = State::Data;
  bool plain_ = false;     // a node link: no telnet commands
  bool afterCr_ = false;   // the last data byte was CR: a following LF or NUL is its end
  bool overflow_ = false;  // the line ran over the limit: drop bytes up to its end
  int overlong_ = 0;
  std::size_t overflowBytes_ = 0;  // of the line being dropped, so far
  Dropped dropped_;
  std::string line_;
};

}  // namespace qz::front
