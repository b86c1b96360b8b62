#pragma once
// The updater: version checks against the update server, downloads, installs.
#include <array>
#include <string>

namespace qz {
class Node;
}

namespace qz::update {

class Updater {
 public:
  explicit Updater(Node& node);

  void GetLatestVersions() {}
  void DownloadCtyFile() {}
  // The updater window.
  void frmUpdate_Load() {}
  void frmUpdate_Show() {}
  // Refills CurrentVersions with the installed version of every updatable file.
  void PopulateUpdate() {}

  std::array<std::string, 9> CurrentVersions{};

  int AutoInstalledMask = 0;      // rows already installed automatically
  std::string VersionCheckCaller;  // who asked for the version check

 private:
  Node& node_;
};

}  // namespace qz::update
