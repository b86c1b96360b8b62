// The node's list of its own logged-in users, LocalUserList: "<call> <stream>" entries in
// byte order after the header, one per call; and the two lists of log-ins and log-outs that
// the PC9x links still have to be told of, sent as one PC92 A and one D record per batch.
// A log-in and a log-out of one call within a batch cancel out.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"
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

// The calls of a list, each "1" and the call, joined by "^".
std::string UserEntries(const core::StringArray& list) {
  std::string out;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (!out.empty()) out.push_back('^');
    out.append("1").append(list[i]);
  }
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
  } else {
    if (Holds(own, call)) return;
    AddSingleItem(own, call, false);
    (login ? AddUserListChanged : DeleteUserListChanged) = true;
    // Ten pending log-outs go out at once as ten log-ins do, not only when a log-in
    // happens to come along.
    CheckBatchSize();
  }
  node_.users.UserBatchChanged(false);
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
      node_.core.errors, "SendUserConnDiscInfo",
      [&] {
        // A batch sent without the front end, or after a restart before it has reported the
        // links it holds, would reach none of them: it waits, on the disk too, and goes once
        // the reports are over. A node that restarts itself closes the front end's link first.
        if (!node_.link.WinsockClusterConnected() || node_.users.LeftOversWait()) return;
        std::string lineD, lineA;
        const std::string& own = node_.settings.ClusterCall;
        if (DeleteUserList.size() > 1) {
          lineD = makePC92("D", own, UserEntries(DeleteUserList));
          DeleteUserList.assign(1, " DeleteUserList");
          DeleteUserListChanged = true;
        }
        if (AddUserList.size() > 1) {
          lineA = makePC92("A", own, UserEntries(AddUserList));
          AddUserList.assign(1, " AddUserList");
          AddUserListChanged = true;
        }
        if (lineD.empty() && lineA.empty()) return;
        // Off the disk before the records leave, at the end of this turn of the loop: a node
        // killed after that sends no log-in twice, and a log-out after its restart does not
        // cancel a log-in that the links have heard of already.
        node_.users.UserBatchChanged(true);
        link::Link& link = node_.link;
        link::StreamGuard guard(node_);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          if (link.StreamTable[static_cast<std::size_t>(s)].StreamState <= 100) continue;
          link.CurrentStream = s;
          if (!lineD.empty()) link.SendToStream(lineD);
          if (!lineA.empty()) link.SendToStream(lineA);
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
