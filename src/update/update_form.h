#pragma once
// frmUpdate, "Updater - QZ Cluster": one row per updatable file with its installed and its
// latest version, the install button and the "Auto" box, the "Disable Auto Update" box,
// and the download's status, error text and progress bar. The labels are the state the
// installation reads back (a row is newer while its latest version is red).
#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::update {

class UpdaterWindow : public ui::Form {
 public:
  explicit UpdaterWindow(Node& node);

  // Loads the window without showing it, as a first touch of its labels does.
  void LoadHidden();

  void chkAuto_Click(int Index);
  void cmdUpdater_Click(int Index);

  static constexpr int kHeight = 4700;
  static constexpr int kErrorHeight = 6885;

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Unload() override;

 private:
  Node& node_;
};

}  // namespace qz::update
