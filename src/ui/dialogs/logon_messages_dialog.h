#pragma once
// frmLogonMsg, "Logon & Logout Messages": the banner texts sent to every new connection,
// the commands run for each user after log-in, the text sent to a user who leaves, and one
// text per listening port of the front end.
#include <string>
#include <string_view>

#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

// Every empty line becomes a line holding one blank: cluster.cfg's reader skips empty
// lines, so an empty line would not survive a save.
std::string BlankEmptyLines(std::string_view text);

class LogonMessagesDialog : public Form {
 public:
  explicit LogonMessagesDialog(Node& node);

  void optMsg_Click(int Index);
  void txtLogonMsg_Change(int Index);
  void cmdLoginMsg_Click(int Index);  // 0 Save, 1 Exit

  // Set while the dialog fills box 2 itself.
  bool LogonLoading = false;

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Unload() override;

 private:
  Node& node_;
};

}  // namespace qz::ui
