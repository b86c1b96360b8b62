#pragma once
// The list editor frmAnnNok: one small window for every simple list of the node (the access
// lists of the "Bad Guys" menu, the skimmer lists and the forwarded bulletin addresses). A
// menu item fills the request with the list's title, a copy of its items and its help page,
// and shows the window; one row per item with a delete button, a box to add items, and Save,
// which writes the items into the list, saves the configuration and opens the window afresh.
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/timer.h"
#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

// What the opener hands the editor.
struct ListEditorRequest {
  std::string Title;                        // one of the edited lists' titles
  std::vector<std::string> Items{std::string()};  // element 0 is no item
  std::string HelpPage;                     // full address; empty: no Help button
};

// One list the editor edits: its title, the kind that picks the captions after a Save, the
// list and its window geometry in the settings, and its help page under the help site.
struct EditedList {
  std::string_view title;
  int kind = 0;  // 0: none
  app::StringList app::Settings::*list = nullptr;
  int app::Settings::*top = nullptr;
  int app::Settings::*left = nullptr;
  int app::Settings::*width = nullptr;
  int app::Settings::*height = nullptr;
  std::string_view helpPage;  // empty: none
};

// The ten lists, in the order titles are compared.
std::span<const EditedList> EditedLists();
// The row of a title (exact compare); nullptr for a title that is none of them.
const EditedList* FindEditedList(std::string_view title);

class ListEditor : public Form {
 public:
  // menu: the main window's form, whose list items open this window.
  ListEditor(Node& node, Form& menu);

  ListEditorRequest Request;

  // The menu items: closes the editor if open (committing what its list last saved), then
  // opens it on the list with this title.
  void OpenList(std::string_view title);
  void cmdLockOuts_Click(int Index);  // 0 Add, 1 Save, 2 Exit, 3 Help
  void cmdDel_Click(int Index);
  // Closes the window and loads it afresh on the request.
  void ReloadAnnNok();
  // Places the rows in columns inside fraDisplay; run 100 ms after the load or the last resize.
  void LayoutItems();

  // The items as loaded or added (each with any "-#" ending); element 0 stays empty.
  std::vector<std::string> WorkingList{std::string()};
  int RowCount = 0;  // rows made beyond the template row
  int Kind = 0;
  platform::Timer Timer1;

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Unload() override;

 private:
  void AddItem();
  void SaveItems();
  // Row i: its delete button and label, made from the template row when missing.
  void MakeRow(int i, int top, int labelTop);
  // A button fault: logged, and the window closes as by Exit.
  void ButtonFault(int Index, std::string_view description);

  Node& node_;
  std::string loadedTitle_;
  // The list as the request held it when the window last loaded: what closing compares
  // against, so that a list the sysop changed by command meanwhile keeps those changes.
  std::vector<std::string> loadedItems_;
  // Save replaced the request's items; closing writes them into the list.
  bool itemsSaved_ = false;
};

}  // namespace qz::ui
