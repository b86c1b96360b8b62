#include "app/starter_data.h"

#include <system_error>

namespace qz::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCountryFile = "cty.dat";

// Set by the build for this file alone, so that the source path does not enter the
// compilation of every other file.
#ifndef QZ_STARTER_DATA
#error "QZ_STARTER_DATA (the source tree's data/starter folder) is set by the build"
#endif

}  // namespace

fs::path StarterDataFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = program.parent_path() / "data" / "starter";
    if (fs::is_regular_file(beside / kCountryFile, ec)) return beside;
  }
  return fs::path(QZ_STARTER_DATA);
}

fs::path StarterCountryFile() { return StarterDataFolder() / kCountryFile; }

}  // namespace qz::app
