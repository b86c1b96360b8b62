#include "ui/main_window.h"

#include <algorithm>
#include <utility>

#include "app/node.h"

namespace qz::ui {

MainWindow::MainWindow(Node& node)
    : frmCluster(node),
      frmSysop(node),
      frmLogonMsg(node),
      frmMax(node),
      frmNodeData(node),
      frmPc9x(node),
      frmUserSettings(node),
      node_(node) {
  struct Item {
    std::string_view name;
    void (MainWindow::*click)();
  };
  constexpr Item kItems[] = {
      {"AutoS", &MainWindow::AutoS_Click},
      {"Logon", &MainWindow::Logon_Click},
      {"DataAvailable", &MainWindow::DataAvailable_Click},
      {"PC9xE", &MainWindow::PC9xE_Click},
      {"NoDupes", &MainWindow::NoDupes_Click},
      {"SkimCW", &MainWindow::SkimCW_Click},
      {"SkimData", &MainWindow::SkimData_Click},
      {"SkimVhfUhf", &MainWindow::SkimVhfUhf_Click},
      {"Sysop", &MainWindow::Sysop_Click},
      {"WinsockData", &MainWindow::WinsockData_Click},
  };
  for (const Item& item : kItems) {
    frmCluster.On(item.name).Click = [this, click = item.click](int) { (this->*click)(); };
  }
  frmCluster.On("cmdConnWinsock").Click = [this](int) { node_.openLink.cmdConnWinsock_Click(); };
  frmCluster.On("cmdBadWords").Click = [this](int) { cmdBadWords_Click(); };
  frmCluster.On("cmdLoadIp").Click = [this](int) { cmdLoadIp_Click(); };
  frmCluster.On("Command14").Click = [this](int index) { Command14_Click(index); };
}

void MainWindow::DesignListButtons(Form& form) {
  struct Button {
    std::string_view name;
    int index;
    std::string_view caption;
    std::string_view tip;
  };
  constexpr Button kButtons[] = {
      {"cmdBadWords", -1, "Bad Words+", "Re-load bad words & Bad IP"},
      {"cmdLoadIp", -1, "Special", "Re-load Special Calls."},
      {"Command14", 0, "Find IP Cty", ""},
  };
  for (const Button& b : kButtons) {
    Control& button = form.Add(ControlKind::CommandButton, std::string(b.name), b.index);
    button.Caption = b.caption;
    button.ToolTipText = b.tip;
    button.Width = 1000;
    button.Height = 375;
  }
  for (int i = 0; i < 2; ++i) {
    Control& box = form.Add(ControlKind::TextBox, "txtIP", i);
    box.Width = 1500;
    box.Height = 285;
  }
  form("txtIP", 1).Locked = true;
}

void MainWindow::cmdBadWords_Click() {
  users::AccessLists& lists = node_.users.lists;
  lists.LoadBadWords();
  lists.LoadIpNotOk();
  lists.InitBadCallList();
}

void MainWindow::cmdLoadIp_Click() { node_.users.lists.LoadSpecialCalls(true); }

void MainWindow::Command14_Click(int Index) {
  if (Index != 0) return;
  frmCluster("txtIP", 1).SetText(node_.users.lists.LookupIp(frmCluster("txtIP", 0).Text()));
}

std::vector<Form*> MainWindow::Forms() {
  return {&frmCluster, &frmSysop, &frmLogonMsg, &frmMax, &frmNodeData, &frmPc9x, &frmUserSettings};
}

int MainWindow::Ask(Question question) {
  question.Id = ++nextQuestionId_;
  questions_.push_back(std::move(question));
  return questions_.back().Id;
}

bool MainWindow::AnswerQuestion(int id, MsgAnswer answer) {
  auto it = std::find_if(questions_.begin(), questions_.end(),
                         [id](const Question& q) { return q.Id == id; });
  if (it == questions_.end()) return false;
  std::function<void(MsgAnswer)> onAnswer = std::move(it->OnAnswer);
  questions_.erase(it);
  if (onAnswer) onAnswer(answer);
  return true;
}

bool MainWindow::AnswerWithDefault(int id) {
  auto it = std::find_if(questions_.begin(), questions_.end(),
                         [id](const Question& q) { return q.Id == id; });
  if (it == questions_.end()) return false;
  return AnswerQuestion(id, it->DefaultAnswer);
}

void MainWindow::ShellOpen(std::string_view address) {
  if (OnShellOpen) OnShellOpen(std::string(address));
}

void MainWindow::TriggerUserListUpdate() { node_.scheduler.Timer1[2].Restart(); }

void MainWindow::TriggerUserLabelsArrange() { node_.scheduler.Timer1[23].Restart(); }

void MainWindow::DisplayNrLocalConnections() {
  const std::vector<link::Stream>& table = node_.link.StreamTable;
  int users = 0;
  int nodes = 1;
  for (std::size_t s = 1; s < table.size(); ++s) {
    if (table[s].StreamState == 7) ++users;
    if (table[s].StreamState > 25) ++nodes;
  }
  node_.nodes.LocalUserCount = users;
  node_.nodes.LocalNodeCount = nodes;
}

}  // namespace qz::ui
