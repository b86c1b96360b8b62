// The node's list of its own logged-in users, LocalUserList: "<call> <stream>" entries in
// byte order after the header, one per call; and the two lists of log-ins and log-outs that
// the PC9x links still have to be told of, sent as PC92 A and D records per batch.
//
// Every link hears one sequence of records of the users here: a batch goes to every PC9x
// link alike, stamped once, and a peer that hears it by several roads takes one copy. A
// statement of the users (a new link's set-up, a restatement) names who is here now; the
// batch pending when it is made goes first, to every link and to the link about to hear the
// statement, so no link hears of a change that another does not. A log-in and a log-out of
// one call within a batch cancel out, unless a statement named who was here in between (one
// the batch could not go ahead of, while a restarted node waits for the front end's
// reports): the later change then stands, as someone has heard of the earlier one.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

constexpr std::size_t kBatchCalls = 10;  // pending calls in either list that send at once
constexpr int kBatchNowMs = 10;

// A list of calls after its caption: whether the call is in it.
bool Holds(const core::StringArray& list, std::string_view call) {
  return list.size() > 1 && std::binary_search(list.begin() + 1, list.end(), call,
                                               [](std::string_view a, std::string_view b) { return a < b; });
}

// The calls of a list after its caption, each as a PC92 entry "1<call>".
std::vector<std::string> UserEntries(const core::StringArray& list) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < list.size(); ++i) out.push_back("1" + list[i]);
  return out;
}

// The entry whose first word is call, or the end.
core::StringArray::iterator FindCall(core::StringArray& list, std::string_view call) {
  const auto first = list.size() > 1 ? list.begin() + 1 : list.end();
  return std::find_if(first, list.end(), [call](const std::string& entry) {
    return entry.size() > call.size() && entry.compare(0, call.size(), call) == 0 &&
           entry[call.size()] == ' ';
  });
}

}  // namespace

bool Nodes::UserAdd(std::string_view call, std::string_view streamSuffix) {
  return core::Trap(
      node_.core.errors, "UserAdd", false,
      [&] {
        std::string entry(call);
        entry.append(streamSuffix);
        core::StringArray& list = LocalUserList;
        if (list.empty()) list.emplace_back(" LocalUserList");
        LocalUserListChanged = true;
        bool added = true;
        if (const auto at = FindCall(list, call); at != list.end()) {
          *at = std::move(entry);
          added = false;
        } else {
          // A blank sorts below every character of a call, so the order of whole entries is
          // the order of their calls.
          list.insert(std::upper_bound(list.begin() + 1, list.end(), entry), std::move(entry));
        }
        BatchUser(call, true);
        return added;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Nodes::UserDelete(std::string_view call) {
  return core::Trap(
      node_.core.errors, "UserDelete", false,
      [&] {
        const std::string entry = std::string(call) + " " + std::to_string(node_.link.CurrentStream);
        core::StringArray& list = LocalUserList;
        if (list.size() < 2) return false;
        const auto at = std::find(list.begin() + 1, list.end(), entry);
        if (at == list.end()) return false;
        list.erase(at);
        LocalUserListChanged = true;
        BatchUser(call, false);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::BatchUser(std::string_view call, bool login) {
  core::StringArray& own = login ? AddUserList : DeleteUserList;
  core::StringArray& other = login ? DeleteUserList : AddUserList;
  if (Holds(other, call)) {
    RemoveSingleItem(other, call, false);
    (login ? DeleteUserListChanged : AddUserListChanged) = true;
    // A statement made since told someone of the change now undone: the new one stands.
    if (!statedSinceBatch_) {
      node_.users.UserBatched(call, login);
      return;
    }
  }
  if (!Holds(own, call)) {
    AddSingleItem(own, call, false);
    (login ? AddUserListChanged : DeleteUserListChanged) = true;
    // Ten pending log-outs go out at once as ten log-ins do, not only when a log-in
    // happens to come along.
    CheckBatchSize();
  }
  node_.users.UserBatched(call, login);
}

bool Nodes::UserGoneWhileAway(std::string_view call) {
  return core::Trap(
      node_.core.errors, "UserGoneWhileAway", false,
      [&] {
        if (FindCall(LocalUserList, call) != LocalUserList.end()) return false;
        BatchUser(call, false);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::CheckBatchSize() {
  if (AddUserList.size() > kBatchCalls || DeleteUserList.size() > kBatchCalls) {
    node_.scheduler.Timer1[14].Interval(kBatchNowMs);
  }
}

void Nodes::SendUserConnDiscInfo() {
  core::TrapVoid(
      node_.core.errors, "SendUserConnDiscInfo", [&] { SendUserBatch(0); },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Nodes::SendUserBatch(int alsoTo) {
  // A batch sent without the front end, or after a restart before it has reported the
  // links it holds, would reach none of them: it waits, on the disk too, and goes once the
  // reports are over. A node that restarts itself closes the front end's link first.
  if (!node_.link.WinsockClusterConnected() || node_.users.LeftOversWait()) return false;
  if (AddUserList.size() <= 1 && DeleteUserList.size() <= 1) return true;
  std::vector<std::string> lines = OwnRecords(*this, "D", {}, UserEntries(DeleteUserList));
  for (std::string& line : OwnRecords(*this, "A", {}, UserEntries(AddUserList))) lines.push_back(std::move(line));
  // Whether the log-ins named every user here: a statement after them would say nothing new.
  batchNamedAll_ = AddUserList.size() == LocalUserList.size() &&
                   std::equal(AddUserList.begin() + 1, AddUserList.end(), LocalUserList.begin() + 1,
                              [](const std::string& call, const std::string& entry) {
                                return entry.size() > call.size() && entry.compare(0, call.size(), call) == 0 &&
                                       entry[call.size()] == ' ';
                              });
  AddUserList.assign(1, " AddUserList");
  DeleteUserList.assign(1, " DeleteUserList");
  AddUserListChanged = DeleteUserListChanged = true;
  statedSinceBatch_ = false;
  // Off the disk before the records leave, at the end of this turn of the loop: a node
  // killed after that sends no log-in twice, and a log-out after its restart does not
  // cancel a log-in that the links have heard of already.
  node_.users.UserBatchSent();
  link::Link& link = node_.link;
  link::StreamGuard guard(node_);
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    // A link still in its set-up that was told who is here hears every batch after that too.
    const bool toldInSetUp = row.StreamState > 10 && statedTo_.contains(row.ConnId) && !link::IsFeedState(row.StreamState);
    if (row.StreamState <= 100 && s != alsoTo && !toldInSetUp) continue;
    link.CurrentStream = s;
    for (const std::string& line : lines) link.SendToStream(line);
  }
  return true;
}

std::string Nodes::OwnUsersFor(int stream) {
  statedTo_.insert(node_.link.Row(stream).ConnId);
  // The batch that went ahead of it named every user here to the link already.
  if (StatementFollows(stream)) return {};
  return OwnUsersRecord(node_);
}

bool Nodes::StatementFollows(int stream) {
  batchNamedAll_ = false;
  if (!SendUserBatch(stream)) statedSinceBatch_ = true;
  return std::exchange(batchNamedAll_, false);
}

void Nodes::TellSettledLinkOfUsers(int stream) {
  usersOwed_.insert(stream);
  usersOwedTimer_.Enabled(true);
}

void Nodes::TellOwedLinksOfUsers() {
  usersOwedTimer_.Enabled(false);
  core::TrapVoid(
      node_.core.errors, "TellOwedLinksOfUsers",
      [&] {
        link::Link& link = node_.link;
        // The connections gone are no longer told anything.
        std::set<int> live;
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          if (link.Row(s).StreamState > 10) live.insert(link.Row(s).ConnId);
        }
        std::erase_if(statedTo_, [&](int id) { return !live.contains(id); });
        // Until the front end has reported what it holds after a restart, the batch that
        // follows the reports tells every link.
        if (!link.WinsockClusterConnected() || node_.users.LeftOversWait()) {
          usersOwed_.clear();
          return;
        }
        link::StreamGuard guard(node_);
        for (const int s : std::exchange(usersOwed_, {})) {
          if (s > link.MaxStream() || link.Row(s).StreamState <= 100) continue;
          // A link this process has stated its users to knows them, and hears every batch since.
          // One taken back from the front end after a restart may have heard nothing of them,
          // or of those who came and went while this node was away.
          if (statedTo_.contains(link.Row(s).ConnId)) continue;
          const std::string users = OwnUsersFor(s);
          link.CurrentStream = s;
          link.SendToStream(users);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::string OwnUsersRecord(Node& node) {
  Nodes& n = node.nodes;
  std::string entries;
  for (std::size_t i = 1; i < n.LocalUserList.size(); ++i) {
    const std::string& entry = n.LocalUserList[i];
    const std::size_t blank = entry.find(' ');
    if (entry.empty() || blank == 0) continue;
    if (!entries.empty()) entries += "^";
    entries.append("1").append(entry, 0, blank);
  }
  return entries.empty() ? std::string() : n.makePC92("A", {}, entries);
}

}  // namespace qz::nodes
