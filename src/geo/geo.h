#pragma once
// Callsign and geography data: the country file, the grid database and the US/VE
// callsign-state database.
#include <filesystem>

#include "core/text.h"
#include "geo/country_file.h"
#include "geo/lookup.h"
#include "geo/usdb.h"
#include "geo/usdb_builders.h"

namespace qz {
class Node;
}

namespace qz::geo {

// The grid files, spelled one way: the loader, the immediate write and the 57-second
// writer all mean the same file, and file names are case-sensitive here.
inline constexpr const char* kGridFile = "grid.dat";
inline constexpr const char* kBadGridFile = "GridNew.dat";

class Geo {
 public:
  explicit Geo(Node& node);

  void WriteGridDat() {}
  void ReSortGrid2() {}
  void LoadWl_cty() { cty.LoadWl_cty(); }

  // The grid database and the rejected grids, each with its entry count (elements above
  // the count are spare), and whether they hold changes not yet written.
  core::StringArray GridDb;
  int GridDbCount = 0;
  core::StringArray BadGridList;
  int BadGridCount = 0;
  std::filesystem::path GridFolder;
  bool GridDirty = false;
  bool BadGridDirty = false;

  CountryFile cty;
  Usdb usdb;  // the US/VE callsign-state database
  Lookup lookup;
  UsdbBuilders builders;

 private:
  Node& node_;
};

}  // namespace qz::geo
