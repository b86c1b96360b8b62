// The two tab strips of the main window. Opening a page fills it: the WHO list and the
// node configuration are asked for as the console (stream 0) when their page opens, so
// they show the node as it is then. The WHO list alone is filled again while its page
// shows, when the count of connections on the Users tab changes: a page opened before the
// front end had told a restarted node its users would else stay empty under "Users 3/3".
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "ui/main_window.h"

namespace qz::ui {

namespace {

constexpr std::string_view kWhoHeader =
    " Callsign   Type      Started           Name             Link           Port  Stream";

}  // namespace

void MainWindow::SetTabPagesVisible(std::string_view page, int count, int shown) {
  for (int t = 0; t < count; ++t) {
    if (Control* c = frmCluster.Find(page, t)) c->Visible = t == shown;
  }
}

void MainWindow::SSTab1_Click(int) {
  int t = -1;
  core::TrapVoid(
      node_.core.errors, "SSTab1_Click",
      [&] {
        Form& form = frmCluster;
        t = form("SSTab1").ListIndex();
        SetTabPagesVisible("fraTab", 4, t);
        if (Control* tools = form.Find("fraTab", 4)) tools->Visible = t == 4 && node_.app.DeveloperMode;
        if (t == 1 && form("SSTab3").ListIndex() == 0) TriggerUserLabelsArrange();
        if (t == 2) {
          node_.mail.NodeMail();
          mail.LocalDirectory();
        }
        TabPagesShown(t, form("SSTab3").ListIndex());
        form.Touch();
      },
      [&](const std::exception&) { return std::to_string(t); });
}

void MainWindow::SSTab3_Click(int) {
  int where = 10;
  link::StreamGuard keep(node_);
  core::TrapVoid(
      node_.core.errors, "SSTab3_click where = ",
      [&] {
        link::Link& link = node_.link;
        link.CurrentStream = 0;
        Form& form = frmCluster;
        SetTabPagesVisible("fraUsers", 4, -1);
        where = 20;
        const int page = form("SSTab3").ListIndex();
        switch (page) {
          case 0:
            where = 30;
            form("fraUsers", 0).Visible = true;
            TriggerUserLabelsArrange();
            break;
          case 1: {
            where = 40;
            form("fraUsers", 1).Visible = true;
            FillWhoList();
            break;
          }
          case 2: {
            where = 50;
            form("fraUsers", 2).Visible = true;
            Control& list = form("lstUsers", 1);
            list.Width = 9800;
            list.ClearList();
            node_.commands.UsersRequest("SH/C");
            break;
          }
          case 3:
            where = 60;
            form("fraUsers", 3).Visible = true;
            LayoutPc9xPanes();
            node_.commands.RunningTime();
            break;
          default: break;
        }
        TabPagesShown(form("SSTab1").ListIndex(), page);
        form.Touch();
      },
      [&](const std::exception& e) { return std::to_string(where) + " " + core::Describe(e); });
}

void MainWindow::FillWhoList() {
  link::StreamGuard keep(node_);
  link::Link& link = node_.link;
  link.CurrentStream = 0;
  link.UserWho(true);
  Control& list = frmCluster("lstUsers", 0);
  list.Width = 10700;
  list.ClearList();
  list.AddItem(std::string(kWhoHeader));
  list.AddItem(" ");
  for (const std::string& line : link.WhoLines) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    list.AddItem(" " + line);
  }
}

}  // namespace qz::ui
