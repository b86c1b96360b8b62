#pragma once
// The two small settings windows of the "Configuration" menu: the spot limits ("Max Spots",
// frmMax) and the node's callsign with the front-end link's address ("Winsock",
// frmNodeData). Each reads the settings when it opens and writes them back on Save.
#include <array>
#include <string>
#include <string_view>

#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

// frmMax, "Maximum/Default Spots": the store capacities, history display limits, memory
// limit and spot-rate limits in the boxes txtData(0..14).
class MaxSpotsDialog : public Form {
 public:
  explicit MaxSpotsDialog(Node& node);

  void Command1_Click(int Index);  // 0 Save, 1 Exit, 2 Help, 3 Reset, 4 UpDate
  void txtData_LostFocus(int Index);

  // A new highest count of the spot limiter: box 12, 13 or 14 shows it while the dialog is
  // open, and the record line of the spot that set it becomes the tool tip of the count's
  // label (10 spots, 9 DX, 11 spotter per minute), kept for the dialog's next opening.
  void ShowPeak(int box, int label, int value, std::string_view recordLine);

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Unload() override;

 private:
  void Save();
  Node& node_;
  // The tool tips of labels 9, 10 and 11.
  std::array<std::string, 3> peakLines_;
};

// frmNodeData, "Winsock": the node's callsign and the front end's address and port.
class NodeDataDialog : public Form {
 public:
  explicit NodeDataDialog(Node& node);

  void Command1_Click(int Index);  // 0 Save, 1 Exit, 2 Help

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Unload() override;

 private:
  Node& node_;
};

}  // namespace qz::ui
