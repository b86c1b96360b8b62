#include "telnet_input.h"

#include <algorithm>

namespace qz::front {

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO and DONT (251-254) carry an option
constexpr unsigned char kEtx = 3;     // the link's record end from us to the node
constexpr unsigned char kEot = 4;     // the link's record end from the node to us

}  // namespace

int TelnetInput::Feed(std::string_view bytes, std::string& lines) {
  int completed = 0;
  const auto endLine = [&] {
    if (overflow_) {
      overflow_ = false;
      ++dropped_.lines;
      dropped_.largest = std::max(dropped_.largest, overflowBytes_);
      overflowBytes_ = 0;
      return;
    }
    lines.append(line_);
    lines.append("\r\n");
    line_.clear();
    ++completed;
  };
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Iac:
        if (c == kIac) {
          state_ = State::Data;
          break;  // IAC IAC: a data byte 255, handled below
        }
        state_ = c == kSb ? State::Sub : c >= kWill ? State::Option : State::Data;
        continue;
      case State::Option:
        state_ = State::Data;
        continue;
      case State::Sub:
        if (c == kIac) state_ = State::SubIac;
        continue;
      case State::SubIac:
        state_ = c == kSe ? State::Data : State::Sub;
        continue;
      case State::Data:
        if (c == kIac && !plain_) {
          state_ = State::Iac;
          continue;
        }
        break;
    }
    // A data byte.
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n' || c == 0) continue;
    }
    if (c == '\r' || c == '\n') {
      afterCr_ = c == '\r';
      endLine();
      continue;
    }
    if (c == kEtx || c == kEot) continue;
    if (overflow_) {
      ++overflowBytes_;
      continue;
    }
    if (line_.size() >= maxLine_) {
      overflow_ = true;
      ++overlong_;
      overflowBytes_ = line_.size() + 1;
      line_.clear();
      continue;
    }
    line_.push_back(ch);
  }
  return completed;
}

}  // namespace qz::front
