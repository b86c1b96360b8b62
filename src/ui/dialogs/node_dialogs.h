#pragma once
// The sysop's windows for the node links: the outgoing connections ("Outgoing Connections",
// frmConnections), the node type table ("Nodes", frmNodes) and the local node calls ("Local
// Nodes", frmLocalNodes). Each edits a working copy of its list; Save stores the settings
// and opens the window afresh. The first two colour their rows by the state of the stream
// that carries each call, one stream per loop turn, so a long stream table never holds the
// node up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timer.h"
#include "ui/form.h"

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}

namespace qz::ui {

// The colour of a row whose call the stream carries (none: white), by its LinkKind and
// StreamState.
std::uint32_t LinkColour(const link::Stream* stream);

// Whether a typed key may stand in a settings value or a front-end record: not "^" (the
// settings file's separator), CR, LF, or the front-end link's Chr(3) and Chr(4).
bool FieldKeyOk(int key);

// A colouring pass that yields to the loop before each stream it tests. One runs at a time
// (the busy mark); Cancel makes a pass in progress stop at its next step without touching
// anything, as when its window closes.
class ColourPass {
 public:
  struct Job {
    std::function<int()> count;                       // entries 1..count, read at each entry
    std::function<std::string(int)> call;             // the call of entry i
    bool needsState = false;                          // a free stream (state 0) does not count
    std::function<void(int, std::uint32_t)> paint;    // the colour of entry i
    std::function<void(bool)> done;                   // finished (true) or ended by a fault
  };
  explicit ColourPass(Node& node) : node_(node) {}
  ~ColourPass() { Cancel(); }
  bool Busy() const { return busy_; }
  // False when a pass is already running.
  bool Start(Job job);
  void Cancel();

 private:
  struct State;
  void Step(std::shared_ptr<State> state);
  Node& node_;
  bool busy_ = false;
  std::shared_ptr<State> state_;
};

// frmConnections: the outgoing-connection table.
class ConnectionsDialog : public Form {
 public:
  // menu: the main window's form, whose "Connects" item opens this one.
  ConnectionsDialog(Node& node, Form& menu);

  void cmdCluster_Click(int Index);  // 0 Save, 1 Exit, 2 Add, 3 Delete, 4 Help
  void cmdKick_Click(int Index);
  void cmdDel_Click(int Index);
  void TurnCyan();
  void ReloadConnections();

  int RowCount = 0;
  int CurrentRow = 0;  // 0: none
  bool TurnCyanBusy() const { return pass_.Busy(); }
  platform::Timer tmrConnections;

 protected:
  void Design() override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Unload() override;

 private:
  void AddRow(int i, const std::string& call, const std::string& address, const std::string& port, bool active,
              bool kick);
  void LayoutConnectionRows();
  void Save();
  Node& node_;
  ColourPass pass_;
};

// The Nodes and Local Nodes windows: the calls in rows in Frame1(0), each with its Delete
// button cmdDel, and below them the Add frame Frame1(1) with the call box txtCall and the
// window's Add, Save, Exit and Help buttons. A timer colours the rows while the window is
// open; the window's place is kept in the settings when it closes.
class CallListDialog : public Form {
 public:
  // The window's names, sizes and stored place.
  struct Shape;

  // Empties row Index; it goes at the next Save.
  virtual void cmdDel_Click(int Index) = 0;

  platform::Timer tmrConnections;

 protected:
  CallListDialog(Node& node, Form& menu, const Shape& shape);

  // The rows as the window opens, before the fonts are set and the timer starts.
  virtual void LoadRows() = 0;
  // Each tick of the timer.
  virtual void ColourRows() = 0;
  // What the Add frame holds between the call box and the buttons.
  virtual void DesignAddFrame(const Control& add) { (void)add; }
  // The rows' places after a resize.
  virtual void LayoutRows() {}
  void StorePosition();

  void Design() override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Unload() override;

  Node& node_;

 private:
  const Shape& shape_;
};

// frmNodes: the node type table.
class NodesDialog : public CallListDialog {
 public:
  NodesDialog(Node& node, Form& menu);

  // One row of the working list: the call whole (never cut) and its type code.
  struct NodeRow {
    std::string call;
    std::string type;
  };
  void cmdNodes_Click(int Index);  // 0 Add, 1 Save, 2 Exit, 3 Help
  void cmdDel_Click(int Index) override;
  void TurnCyan();
  void ReloadNodes();

  std::vector<NodeRow> NodeRows{NodeRow{}};  // 1..n
  bool TurnCyanBusy() const { return pass_.Busy(); }

 protected:
  void LoadRows() override;
  void ColourRows() override { TurnCyan(); }
  void DesignAddFrame(const Control& add) override;
  void LayoutRows() override;
  void Form_Unload() override;

 private:
  void MakeRow(int i);
  void Recaption();
  ColourPass pass_;
};

// frmLocalNodes: the local node calls.
class LocalNodesDialog : public CallListDialog {
 public:
  LocalNodesDialog(Node& node, Form& menu);

  void cmdLocalNodes_Click(int Index);  // 0 Add, 1 Save, 2 Exit, 3 Help
  void cmdDel_Click(int Index) override;
  void TurnmeCyan();
  void ReloadLocalNodes();

  std::vector<std::string> LocalNodeRows{std::string()};  // 1..n

 protected:
  void LoadRows() override;
  void ColourRows() override { TurnmeCyan(); }

 private:
  void MakeRow(int i);
  // The list as this window was opened on it: a Save keeps what SET/LOCALNODE and
  // SET/NOLOCALNODE changed meanwhile.
  std::vector<std::string> loaded_;
};

}  // namespace qz::ui
