// SH/USERS and SH/CONFIGURATION: the node's call and its local users (or its linked nodes,
// or its skimmers) in columns of five, refused while the main loop lags.
#include <cmath>

#include "app/node.h"
#include "commands/commands.h"
#include "commands/show_context.h"
#include "commands/words.h"

namespace qz::commands {

namespace {

constexpr std::size_t kUserCell = 13;
constexpr std::size_t kNodeCell = 12;
constexpr int kPerRow = 5;
constexpr double kBusyLagSeconds = 10;

std::string Cell(std::string_view text, std::size_t width) {
  std::string cell(text.substr(0, width));
  cell.resize(width, ' ');
  return cell;
}

// The node's cell, then the calls five to a row; rows after the first start with a blank
// cell under the node's.
std::string Columns(std::string_view node, const std::vector<std::string_view>& calls,
                    std::size_t width) {
  std::string text = Cell(node, width);
  text.reserve(width * (calls.size() + calls.size() / kPerRow + 2) + calls.size() / 2);
  bool rowEnded = false;
  int inRow = 0;
  for (std::string_view call : calls) {
    if (rowEnded) {
      text.append(width, ' ');
      rowEnded = false;
    }
    text += Cell(call, width);
    if (++inRow == kPerRow) {
      text += kCrLf;
      rowEnded = true;
      inRow = 0;
    }
  }
  if (!calls.empty() && !rowEnded) text += kCrLf;
  return text;
}

// The calls of a list's entries 1 to the end: each entry's text up to its first blank.
std::vector<std::string_view> CallsOf(const core::StringArray& list, bool skipEmpty) {
  std::vector<std::string_view> calls;
  if (list.size() > 1) calls.reserve(list.size() - 1);
  for (std::size_t i = 1; i < list.size(); ++i) {
    std::string_view entry = list[i];
    std::string_view call = entry.substr(0, entry.find(' '));
    if (skipEmpty && call.empty()) continue;
    calls.push_back(call);
  }
  return calls;
}

bool EndsWithCrLf(std::string_view text) { return text.ends_with(kCrLf); }

}  // namespace

bool Commands::SystemTooBusy(std::string_view what) {
  showStep_ = 1000;
  const double lag = core::BankersRound(node_.utc.LocalSecondsSinceMidnight() -
                                        static_cast<double>(node_.scheduler.HeartbeatTime));
  if (lag <= kBusyLagSeconds) return false;
  Reply(std::string(what) + std::to_string(static_cast<long long>(lag)) + ")  Please try later." +
        std::string(kCrLf));
  return true;
}

void Commands::ShowUsers() {
  if (SystemTooBusy("Show/Users:  System too busy (")) return;
  std::string text = "Node         Callsigns" + std::string(kCrLf) + std::string(kCrLf);
  text += Columns(node_.settings.ClusterCall, CallsOf(node_.nodes.LocalUserList, false), kUserCell);
  Reply(text);
  Reply(kCrLf);
}

void Commands::ShowConfiguration(ShowContext& c) {
  if (SystemTooBusy("Show/Config:  System too busy (")) return;
  const std::string& clusterCall = node_.settings.ClusterCall;

  if (CmdWords.size() == 3) {
    showStep_ = 1002;
    const std::string& which = CmdWords[2];
    if (CmdMatch("NODES", 1, which)) {
      Reply("Node         Connected Nodes" + std::string(kCrLf));
      node_.nodes.MakeNodeList();
    } else if (CmdMatch("SKIMMERS", 1, which)) {
      node_.link.MakeSkimmerList();
      Reply("Node        Skimmers" + std::string(kCrLf));
    } else {
      return;
    }
    showStep_ = 1003;
    core::StringArray& list = node_.link.LocalSkimmerList;
    std::string text = Columns(clusterCall, CallsOf(list, false), kNodeCell);
    if (!EndsWithCrLf(text)) text += kCrLf;  // the node alone: its line still ends
    Reply(text);
    // Emptied, the list is rebuilt by the spot output as soon as its skimmer count
    // differs from the list's size.
    list.assign(1, std::string());
    return;
  }

  showStep_ = 1004;
  node_.link.ItemKind = 3;
  Reply("Cluster Configuration:" + std::string(kCrLf));
  showStep_ = 1010;
  bool local = true;
  bool ownCall = false;
  if (c.keyCount == 1) {
    if (c.keyWords[1] == clusterCall) {
      ownCall = true;
      Reply(kCrLf);
    } else {
      local = false;
    }
  }
  std::string section;
  if (local) {
    showStep_ = 1011;
    section = Columns(clusterCall, CallsOf(node_.nodes.LocalUserList, true), kUserCell);
    Reply(section);
  }
  showStep_ = 1015;
  if (!ownCall && (!local || !EndsWithCrLf(section))) Reply(kCrLf);
}

}  // namespace qz::commands
