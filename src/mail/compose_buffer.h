#pragma once
// The message in hand on one stream: the one a user is writing, or the node mail a linked
// node is sending. The stage is kept as its own value rather than read from a count of "^"
// in the text, so nothing typed or received can move the dialogue to another stage or leave
// a user stuck in it.
#include <array>
#include <cstdint>
#include <string>

namespace qz::mail {

struct ComposeBuffer {
  enum class Stage : std::uint8_t {
    None,      // nothing in hand
    Subject,   // a user's addressee taken, the subject awaited
    Body,      // a user's body lines being collected
    NodeMail,  // a node's PC28 taken, its PC29 lines being collected
    // A node's message refused with PC42 for its size: its remaining PC29 lines and its
    // PC32 are let go without a word.
    NodeMailRefused,
  };

  Stage stage = Stage::None;
  int number = 0;                       // the message number taken for it
  std::array<std::string, 13> header{};  // the header fields in the making
  std::string body;                      // every line followed by CRLF
  int lines = 0;                         // the lines in body
  // A user's message grew past the bound: its text is gone, and the lines up to "/EX" or
  // "/CA" are let go, so that none of them is taken for a command.
  bool tooLong = false;
  std::string deleteAfter;               // REPLY/DELETE: the six-digit number to delete once stored
  // Node mail only: the transfer number this node's PC30 gave, and the PC29 lines since the
  // last PC31.
  int transfer = 0;
  int linesSinceAck = 0;

  // Whether every line of the stream's user belongs to the dialogue.
  bool Composing() const { return stage == Stage::Subject || stage == Stage::Body; }
  bool empty() const { return stage == Stage::None; }
  void Clear() { *this = ComposeBuffer(); }
};

}  // namespace qz::mail
