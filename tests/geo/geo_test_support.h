#pragma once
// A node on a temporary home with the country tables, the US/VE state database and the
// lookup built on it, and small helpers to put data files in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "geo/country_file.h"
#include "geo/lookup.h"
#include "geo/usdb.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::geo::test {

namespace fs = std::filesystem;

inline fs::path RealCtyPath() { return ::qz::test::ShippedCountryFile(); }

using ::qz::test::Slurp;

using ::qz::test::Put;

struct GeoTest : ::testing::Test {
  fs::path Files() const { return t.node.home / "data/files"; }
  fs::path ErrorLogFile() {
    return t.node.home / "data/debug" / ("error-" + t.node.core.dates.EnglishDate(0) + ".log");
  }

  // Puts the real country file in place and loads it; false when the repository's copy
  // is missing.
  bool LoadRealCty() {
    if (!::qz::test::PutShippedCountryFile(t.node.home)) return false;
    cty.ReadWT_Mod();
    return true;
  }
  void LoadCty(std::string_view text) {
    Put(Files() / "cty_wt_mod.dat", text);
    cty.ReadWT_Mod();
  }
  void LoadUsdb(std::string_view text) {
    Put(Files() / "usdbsorted.txt", text);
    usdb.GetStatesAndCall();
  }

  qz::test::TestNode t;
  CountryFile cty{t.node};
  Usdb usdb{t.node, cty};
  Lookup lookup{t.node, cty, usdb};
};

#define QZ_REQUIRE_REAL_CTY() \
  ASSERT_TRUE(LoadRealCty()) << "the shipped country file " << RealCtyPath() << " is missing"

}  // namespace qz::geo::test
