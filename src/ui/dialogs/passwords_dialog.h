#pragma once
// frmSysop, "Passwords": the callsigns that must give a password at log-in, their passwords
// and their sysop rights. It edits the "Sysop" list and refills the sysop tables that the
// log-in's password check reads.
//
// Passwords are kept only as hashes, so the dialog never shows a stored one: a row's
// password box starts empty and the stored hash stays with the row; a password typed into
// the box replaces it at the next save.
#include <string>
#include <vector>

#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

class PasswordsDialog : public Form {
 public:
  explicit PasswordsDialog(Node& node);

  void cmdSysop_Click(int Index);  // 2 Add, 0 Save, 1 Exit
  void cmdDel_Click(int Index);
  void LayoutSysopRows();
  void ReloadSysop();

  int SysopRowCount = 0;
  bool SysopDialogLoaded = false;

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Unload() override;

 private:
  void SaveRows();
  // Creates row r's four controls from the templates, visible.
  void MakeRow(int r);

  Node& node_;
  // Per row (from 1), the password the list holds for it; never shown.
  std::vector<std::string> storedPassword_;
};

}  // namespace qz::ui
