#pragma once
// Shared by the tests of cluster.cfg and the list files: a node on a temporary home with the
// file helpers, a recording error log and the two file owners wired to one Settings.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/config_file.h"
#include "app/list_files.h"
#include "app/settings.h"
#include "core/files.h"
#include "core/reporter.h"
#include "support/test_node.h"
#include "support/files.h"
#include "support/recording_reporter.h"

namespace qz::app::test {

namespace fs = std::filesystem;

using ::qz::test::RecordingReporter;

using ::qz::test::Slurp;

using ::qz::test::Put;

inline std::string Fixture(std::string_view name) { return Slurp(fs::path(QZ_FIXTURES) / name); }

// Joins lines with CR LF and ends the text with one, as the writers do.
inline std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (auto line : lines) text.append(line).append("\r\n");
  return text;
}

struct CfgHarness {
  CfgHarness() { fs::create_directories(home() / "data" / "cfg"); }

  const fs::path& home() const { return t.home.path(); }
  fs::path ListPath(std::string_view name) const { return home() / "data" / "cfg" / (std::string(name) + ".cfg"); }

  qz::test::TestNode t;
  RecordingReporter log;
  core::Files files{log};
  Settings settings;
  bool shuttingDown = false;
  ListFiles lists{settings, files, log, home()};
  ConfigFile cfg{settings, files, log, lists, home(), shuttingDown};
};

}  // namespace qz::app::test
