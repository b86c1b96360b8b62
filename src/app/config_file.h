#pragma once
// cluster.cfg: one line per setting or list entry, the key, "^" and the value, in the order
// of the key table (settings.cpp). LoadCfg reads it once at start-up; SaveCfg rewrites it
// whole, refreshes cluster.cfg.bak and then writes the list files.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

namespace qz::core {
class Files;
class Reporter;
}  // namespace qz::core

namespace qz::app {

class ListFiles;

// A value that cannot be converted (a Boolean that is no Boolean, "PC9x Data" of more than
// twelve numbers, a monitor view that does not exist). It ends the start-up sequence, which
// logs the description, the value and the step.
class CfgReadError : public std::runtime_error {
 public:
  CfgReadError(const std::string& description, std::string value)
      : std::runtime_error(description), value_(std::move(value)) {}
  const std::string& value() const { return value_; }
  static constexpr int kStep = 300;

 private:
  std::string value_;
};

struct CfgReadResult {
  // "Last Version Reported" was read and differs from the running version: the node
  // directory page is due once (Settings::NodeDirectoryAddress).
  bool NodeDirectoryPageDue = false;
  // Values below their setting's lowest that were left out, one text each ("MaxMem 500 is
  // below 800: not taken, 1200 stays"), for start-up to tell the sysop.
  std::vector<std::string> NotTaken;
};

// The values the reader sets whether or not a file is read (they overrule whatever the
// settings held before).
void SetReaderDefaults(Settings& settings);

// Reads the text of a cluster.cfg into settings, line by line in file order. Lines may end
// in CR LF or in LF alone. A line with more than one separator takes everything after the
// first separator as its value, so a value holding the separator is kept whole and the
// lines after it are read. Throws CfgReadError; what was read before the failing line stays.
CfgReadResult ReadCfgText(std::string_view text, Settings& settings, std::string_view programVersion);

// Whether any line of a cluster.cfg text names a setting the reader knows.
bool HasReadableSetting(std::string_view text);

// The lines of cluster.cfg in writer order. Two settings change as they are written: every
// "SpotterNok" entry loses its SSID, and a MonitorMode of 7 becomes 0.
std::vector<std::string> BuildCfgLines(Settings& settings, std::string_view programVersion);

// The whole file as SaveCfg writes it: the lines joined with CR LF, and a final CR LF.
std::string CfgFileText(Settings& settings, std::string_view programVersion);

// Which file start-up reads: cluster.cfg, else cluster.cfg.bak when the main file is
// missing or empty, or holds no readable setting while the backup does; else none.
struct CfgChoice {
  std::filesystem::path path;  // empty: no file, the defaults stand
  bool isBackup = false;
  bool configErrorShown = false;  // the "Config Error" indicator
  std::string configErrorTip;     // its tool tip
};

class ConfigFile {
 public:
  ConfigFile(Settings& settings, core::Files& files, core::Reporter& log, ListFiles& lists,
             std::filesystem::path home, const bool& shuttingDown);

  std::filesystem::path MainPath() const { return home_ / "cluster.cfg"; }
  std::filesystem::path BackupPath() const { return home_ / "cluster.cfg.bak"; }

  // Steps 200 and 210 of start-up: the choice and its log lines. The lock test is start-up's.
  CfgChoice ChooseCfgFile();

  // Reads the chosen file (empty path: none) after setting the reader's defaults. Throws
  // CfgReadError for the start-up sequence to handle.
  CfgReadResult LoadCfg(const std::filesystem::path& chosen);

  // Rewrites cluster.cfg from memory (locked), refreshes the backup when it is missing or
  // shorter, then writes the list files. Does nothing while the node shuts down. Faults are
  // logged under "SaveCfg" and end the save.
  void SaveCfg();

 private:
  Settings& settings_;
  core::Files& files_;
  core::Reporter& log_;
  ListFiles& lists_;
  const std::filesystem::path home_;
  const bool& shuttingDown_;
};

}  // namespace qz::app
