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

inline fs::path RealCtyPath() { return fs::path(QZ_SHARED_DATA) / "cty.dat"; }

using ::qz::test::Slurp;

using ::qz::test::Put;

struct GeoTest : ::testing::Test {
  fs::path Files() const { return t.node.home / "data/files"; }
  fs::path ErrorLogFile() {
    return t.node.home / "data/debug" / ("error-" + t.node.core.dates.EnglishDate(0) + ".log");
  }

  // Puts the real country file in place and loads it; false when the file is absent.
  bool LoadRealCty() {
    if (!fs::exists(RealCtyPath())) return false;
    fs::create_directories(Files());
    fs::copy_file(RealCtyPath(), Files() / "cty_wt_mod.dat", fs::copy_options::overwrite_existing);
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

#define QZ_REQUIRE_REAL_CTY()                                                               \
  if (!LoadRealCty())                                                                       \
  GTEST_SKIP() << "the real country file " << RealCtyPath()                                 \
               << " is absent; these tests need it (it is not kept in the repository)"

}  // namespace qz::geo::test
