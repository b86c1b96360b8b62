#pragma once
// A node with the real country file and a connected fake front end, whose stream table
// holds a node link, three users and two feed streams (an RBN server and a skimmer node).
// Feed lines reach the node as the front end delivers them, so the held spots that a line
// releases go out after it just as in the running node.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "link/link_test_support.h"
#include "support/files.h"

namespace qz::feeds::test {

using link::test::Out;

inline constexpr std::uint32_t kNewUserFlags = 254;
inline constexpr std::uint32_t kSkimmerSpots = 0x80000;
inline constexpr std::uint32_t kSkimmerDupes = 0x200000;
inline constexpr std::uint32_t kTwoDecimals = 0x800;

// The line with text written over it from the 1-based column.
inline std::string WithAt(std::string line, std::size_t column, std::string_view text) {
  line.replace(column - 1, text.size(), text);
  return line;
}

// A feed line as an RBN server sends it: "DX de ", the spotter and ":", the frequency ending
// in column 24, the DX call from column 27, the comment from column 42 (the mode word "CW"
// stands there) and the time in columns 71 to 75. A user's "DX de" line has the same
// layout with the comment from column 40.
inline std::string FeedLine(std::string_view spotter, std::string_view freq, std::string_view dx,
                            std::string_view comment, std::string_view time = "0440Z", int commentColumn = 42) {
  std::string l = "DX de " + std::string(spotter) + ":";
  while (l.size() + freq.size() < 24) l += ' ';
  l += freq;
  l += "  ";
  l += dx;
  while (l.size() < static_cast<std::size_t>(commentColumn - 1)) l += ' ';
  l += comment;
  while (l.size() < 70) l += ' ';
  l += time;
  return l;
}

// The comment of an RBN CW line as the server writes it.
inline constexpr std::string_view kCq = "CW    24 dB  22 WPM  CQ";

// What the users (streams 3 to 6) received, per stream.
inline std::map<int, std::string> UserText(std::string_view bytes) {
  std::map<int, std::string> text = link::test::TextPerStream(bytes);
  std::erase_if(text, [](const auto& entry) { return entry.first < 3 || entry.first > 6; });
  return text;
}

// Streams: 1 node QZ2NODE, 3 user G4ABC (width 75, skimmer spots), 4 user W1AW (width 80,
// two decimals, skimmer spots), 5 user VE3XYZ (no skimmer spots), 7 RBN server DK0RBN
// (state 81), 8 skimmer node SK0SKM (state 80).
struct FeedHarness : link::test::LinkHarness {
  static constexpr int kRbnStream = 7;
  static constexpr int kSkimmerStream = 8;

  FeedHarness() {
    Node& n = t.node;
    haveCty = ::qz::test::PutShippedCountryFile(n.home);
    if (haveCty) n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "QZ1NODE";
    n.settings.MaxSpots = 50;
    n.utc.CheckTodaysDate();
    link.FrontEndHello = true;
    Streams(9);
    User(1, "QZ2NODE", 27, 11);
    Row(1).LinkKind = 3;
    UserRow(3, "G4ABC", 75, kNewUserFlags | kSkimmerSpots, 13);
    UserRow(4, "W1AW", 80, kNewUserFlags | kSkimmerSpots | kTwoDecimals, 14);
    UserRow(5, "VE3XYZ", 75, kNewUserFlags, 15);
    User(kRbnStream, "DK0RBN", 81, 17);
    User(kSkimmerStream, "SK0SKM", 80, 18);
  }

  void UserRow(int s, std::string call, int width, std::uint32_t flags, int connId) {
    User(s, call, 7, connId);
    Row(s).BaseCall = call;
    Row(s).Width = width;
    Row(s).UserFlags = flags;
  }

  // One line of a feed stream, as the front end relays it.
  void Line(int stream, std::string_view text) {
    Feed("AA00^" + std::to_string(stream) + "^" + std::string(text) + "\r\n\x03");
  }
  void Rbn(std::string_view text) { Line(kRbnStream, text); }

  void Minutes(int n) {
    t.clock.Advance(std::chrono::minutes(n));
    t.node.utc.CheckTodaysDate();
  }

  bool haveCty = false;
};

struct FeedTest : ::testing::Test, FeedHarness {
  void SetUp() override {
    ASSERT_TRUE(haveCty) << "the shipped country file is missing";
    ConnectLink();
  }
};

}  // namespace qz::feeds::test
