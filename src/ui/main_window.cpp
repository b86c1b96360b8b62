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
}

std::vector<Form*> MainWindow::Forms() { return {&frmCluster, &frmSysop, &frmLogonMsg, &frmMax, &frmNodeData}; }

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
