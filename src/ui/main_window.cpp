/*
 * Builds the main window's forms and connects their callbacks, then keeps the list of questions
 * that wait for the sysop. A question goes in through Ask with its handler and gets an id;
 * AnswerQuestion or AnswerWithDefault later uses that id to take it out and run the handler. The
 * remaining methods pass requests on to the node's lists, its timer or a shell hook.
 */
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
      frmConnections(node, frmCluster),
      frmNodes(node, frmCluster),
      frmLocalNodes(node, frmCluster),
      frmAnnNok(node, frmCluster),
      frmSetup(node, frmCluster),
      frmPc9x(node),
      frmUserSettings(node),
      mail(node),
      FilterEdit(node),
      node_(node) {
  InitStatLabels();
  // The callback holds this window's address, so the window must stay in place for as long as the
  // pane can call it.
  Rtb[0].Dropped = [this](std::string_view lost) { KeepMonitorBacklog(lost); };
  WireMainForm();
  mail.Wire();
  // A user loaded into the editor is also shown in the filter panels.
  frmUserSettings.OnUserLoaded = [this](const std::string&, bool) { ShowUserFilters(); };
}

void MainWindow::cmdBadWords_Click() {
  users::AccessLists& lists = node_.users.lists;
  lists.LoadBadWords();
  lists.LoadIpNotOk();
  lists.InitBadCallList();
}

void MainWindow::cmdLoadIp_Click() { node_.users.lists.LoadSpecialCalls(true); }

// The pointers are borrowed from this window, the updater and the mail page; the caller must not
// delete them.
std::vector<Form*> MainWindow::Forms() {
  return {&frmCluster,     &frmSysop, &frmLogonMsg,   &frmMax,
          &frmNodeData,    &frmConnections, &frmNodes, &frmLocalNodes,
          &frmPc9x,        &frmUserSettings, &frmAnnNok, &frmSetup,
          &node_.update.frmUpdate, &node_.update.frmUtilities,
          &mail.frmMailRx,         &mail.frmMailTx};
}

// Returns at once with the id, without waiting for an answer.
int MainWindow::Ask(Question question) {
  question.Id = ++nextQuestionId_;
  questions_.push_back(std::move(question));
  return questions_.back().Id;
}

bool MainWindow::AnswerQuestion(int id, MsgAnswer answer) {
  auto it = std::find_if(questions_.begin(), questions_.end(),
                         [id](const Question& q) { return q.Id == id; });
  if (it == questions_.end()) return false;
  // The handler is moved out and the entry erased before the call, because a handler that calls
  // Ask changes questions_ and would invalidate the iterator. A second answer to the same id finds
  // nothing and returns false.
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
  // With no hook set, the request is dropped silently.
  if (OnShellOpen) OnShellOpen(std::string(address));
}

void MainWindow::TriggerUserListUpdate() { node_.scheduler.Timer1[2].Restart(); }

}  // namespace qz::ui
