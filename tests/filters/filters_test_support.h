#pragma once
// A node with one logged-in user on stream 3 and a transcript of what the filter subsystem
// sends to it ("<P>" for each prompt); the country file and a few US/VE states loaded when
// a test asks for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "support/files.h"
#include "support/test_node.h"

namespace qz::filters::test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class FiltersTest : public ::testing::Test {
 protected:
  static constexpr int kUser = 3;

  FiltersTest() {
    Node& n = t.node;
    n.link.StreamTable.resize(8);
    if (n.ui.lblcalls.size() < 8) n.ui.lblcalls.resize(8);
    link::Stream& s = n.link.StreamTable[kUser];
    s.Callsign = "K1ABC";
    s.StreamState = 7;
    s.UserFlags = 254;
    n.link.CurrentStream = kUser;
    n.filters.OnReply = [this](int, std::string_view text) { out += text; };
    n.filters.OnPrompt = [this](int) { out += "<P>"; };
  }

  link::Stream& User() { return t.node.link.StreamTable[kUser]; }
  Filters& F() { return t.node.filters; }
  fs::path UserFile(std::string_view base) const { return t.node.home / "data/user" / (std::string(base) + ".dat"); }

  // The real country file and a small state database; false when the repository's copy
  // of the country file is missing.
  bool LoadGeo() {
    if (!::qz::test::PutShippedCountryFile(t.node.home)) return false;
    t.node.geo.cty.ReadWT_Mod();
    WriteFile(t.node.home / "data/files/usdbsorted.txt",
              "20261210 BC\r\nAA1AA CT\r\nK1ABC MA\r\nKL7AA AK\r\nVE3ABC ON\r\nW1XYZ TX\r\nW6ABC CA\r\n");
    t.node.geo.usdb.GetStatesAndCall();
    return true;
  }

  // SET/FILTER as the user types it; answers what the user got.
  std::string Set(std::string_view line) {
    out.clear();
    F().SetFilter(line, false);
    return out;
  }

  std::string ErrorLog() { return ReadFile(t.node.core.errors.ErrorLogPath(t.clock.Now())); }

  qz::test::TestNode t;
  std::string out;
};

#define QZ_REQUIRE_GEO() ASSERT_TRUE(LoadGeo()) << "the shipped country file is missing"

}  // namespace qz::filters::test
