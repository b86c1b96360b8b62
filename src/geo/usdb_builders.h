#pragma once
// The builders of usdbsorted.txt from the public US and Canadian licence data: the
// automatic merge after a daily US download, and the four steps of the Utilities tab
// that build the file from the complete data. None of them reloads the database; the
// new file takes effect at the next USDB reload.
#include <cstdint>
#include <string>

#include "ui/colors.h"

namespace qz {
class Node;
}

namespace qz::geo {

// The state of one button of the Utilities tab as the builders leave it.
struct BuilderButton {
  std::string Caption;
  bool Enabled = true;
  std::uint32_t BackColor = ui::ColorDefault;
};

class UsdbBuilders {
 public:
  explicit UsdbBuilders(Node& node);

  // After a daily file of the US licence database has been unpacked into data/unzipped:
  // merges the newest state of each call of its EN.dat into data/files/usdbsorted.txt.
  // Reports nothing itself: a fault (EN.dat missing among them) is thrown to the
  // downloader that calls it.
  void BuildUsDbFromFcc();

  void Command9_Click();   // "Process EN.DAT": data/unzipped/EN.dat -> usdbnew.txt
  void Command12_Click();  // "HS.dat": data/unzipped/HS.dat -> hsnew.txt
  void Command10_Click();  // "Process amateur.rpt": data/unzipped/amateur.txt -> ve.txt
  void Command11_Click();  // "Make USDB": usdbnew.txt + ve.txt + usdbxtra.txt -> usdbsorted.txt

  BuilderButton Command9{"Process EN.DAT"};
  BuilderButton Command12{"HS.dat"};
  BuilderButton Command10{"Process amateur.rpt"};
  BuilderButton Command11{"Make USDB"};

 private:
  Node& node_;
  // Set while an import runs, so a second click does nothing.
  bool command9Running_ = false;
  bool command12Running_ = false;
  bool command11Running_ = false;
};

}  // namespace qz::geo
