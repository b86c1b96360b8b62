#pragma once
// A node with the real country file, a connected fake front end and a stream table of two
// node links and three users, on which spots are fed through the intake as the node
// dispatcher and the DX command feed them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "link/link_test_support.h"
#include "support/files.h"

namespace qz::spots::test {

namespace fs = std::filesystem;
using link::test::Out;
using link::test::Slurp;

inline void PutFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The option word of a new user: DX, announcements, WWV, WCY, WX and talk.
constexpr std::uint32_t kNewUserFlags = 254;

// Streams: 1 node QZ2NODE (state 27, PC61 with address), 2 node QZ3NODE (state 28,
// PC11 only), 3 user G4ABC width 75, 4 user W1AW width 80 with two decimals, 5 user
// VE3XYZ who takes QZ11 lines.
struct IntakeHarness : link::test::LinkHarness {
  IntakeHarness() {
    Node& n = t.node;
    haveCty = ::qz::test::PutShippedCountryFile(n.home);
    if (haveCty) n.geo.cty.ReadWT_Mod();
    n.settings.ClusterCall = "QZ1NODE";
    n.settings.MaxSpots = 50;
    n.utc.CheckTodaysDate();
    Streams(5);
    NodeLink(1, "QZ2NODE", 27, 11);
    NodeLink(2, "QZ3NODE", 28, 12);
    UserRow(3, "G4ABC", 75, 0, kNewUserFlags, 13);
    UserRow(4, "W1AW", 80, 0, kNewUserFlags | 0x800, 14);
    UserRow(5, "VE3XYZ", 75, -1, kNewUserFlags, 15);
  }

  void NodeLink(int s, std::string call, int state, int connId) {
    User(s, std::move(call), state, connId);
    Row(s).LinkKind = 3;
  }
  void UserRow(int s, std::string call, int width, int format, std::uint32_t flags, int connId) {
    User(s, call, 7, connId);
    Row(s).BaseCall = call;
    Row(s).Width = width;
    Row(s).SpotFormat = format;
    Row(s).UserFlags = flags;
    Row(s).Address = "198.51.100." + std::to_string(s);
  }

  // A sentence as a node link delivers it on the stream.
  void FromNode(int stream, const std::string& line) {
    core::SplitToArray(line, t.node.nodes.RxSplit, "^");
    link.CurrentStream = stream;
    t.node.spots.ProcessPC11(line, line.starts_with("PC61"), false);
  }
  // A DX command typed by the user on the stream.
  void Dx(int stream, std::string_view line) {
    link.CurrentStream = stream;
    t.node.commands.UsersRequest(line);
  }

  std::string Today() const { return "14-Dec-2026"; }
  std::string Log(std::string_view relative) { return Slurp(t.node.home / "data" / std::string(relative)); }
  std::string SpotFile() { return Log("dx/dx-14-Dec-2026.txt"); }

  bool haveCty = false;
};

struct IntakeTest : ::testing::Test, IntakeHarness {
  void SetUp() override {
    ASSERT_TRUE(haveCty) << "the shipped country file is missing";
    ConnectLink();
  }
};

// A PC11 of the node's clock time (14-Dec-2026 04:40Z) from QZ2NODE.
inline std::string Pc11(std::string_view freq = "14025.0", std::string_view dx = "K1ABC",
                        std::string_view comment = "CQ CQ", std::string_view spotter = "DL1ABC",
                        std::string_view hops = "H5", std::string_view time = "0440Z",
                        std::string_view origin = "QZ2NODE", std::string_view date = "14-Dec-2026") {
  return "PC11^" + std::string(freq) + "^" + std::string(dx) + "^" + std::string(date) + "^" + std::string(time) + "^" +
         std::string(comment) + "^" + std::string(spotter) + "^" + std::string(origin) + "^" + std::string(hops) + "^~";
}

}  // namespace qz::spots::test
