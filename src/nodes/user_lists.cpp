// The node's list of its own logged-in users, LocalUserList: "<call> <stream>" entries in
// byte order after the header, one per call; and the two lists of log-ins and log-outs that
// the PC9x links still have to be told of, sent as PC92 A and D records per batch. A log-in
// and a log-out of one call within a batch cancel out.
//
// Not every link was told the same: one set up since the last batch heard the users of that
// moment in its set-up record, and a restatement names them afresh. So each link's record
// of what it was told is what the batch corrects, link by link: a user who came and went
// around a link's set-up is taken back from that link alone, and one who went and came back
// is told to the link that missed him. The two lists say when a batch is due, and what the
// links knew before a restart.
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The calls, each "1" and the call, joined by "^".
std::string UserEntries(const std::vector<std::string>& calls) {
  std::string out;
  for (const std::string& call : calls) {
    if (!out.empty()) out.push_back('^');
    out.append("1").append(call);
  }
  return out;
}

// The calls of a, in order, that b lacks.
std::vector<std::string> Lacking(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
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
  usersTouched_.emplace(call);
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
      node_.core.errors, "SendUserConnDiscInfo",
      [&] {
        // A batch sent without the front end, or after a restart before it has reported the
        // links it holds, would reach none of them: it waits, on the disk too, and goes once
        // the reports are over. A node that restarts itself closes the front end's link first.
        if (!node_.link.WinsockClusterConnected() || node_.users.LeftOversWait()) return;
        const std::vector<std::string> now = OwnUserCalls();
        if (AddUserList.size() > 1 || DeleteUserList.size() > 1) {
          AddUserList.assign(1, " AddUserList");
          DeleteUserList.assign(1, " DeleteUserList");
          AddUserListChanged = DeleteUserListChanged = true;
          // Off the disk before the records leave, at the end of this turn of the loop: a
          // node killed after that sends no log-in twice, and a log-out after its restart
          // does not cancel a log-in that the links have heard of already.
          node_.users.UserBatchSent();
        }
        link::Link& link = node_.link;
        UsersMade made;
        bool untoldWaits = false;
        link::StreamGuard guard(node_);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (row.StreamState > 100) {
            link.CurrentStream = s;
            for (const std::string& line : UsersCorrection(s, now, made)) link.SendToStream(line);
            continue;
          }
          const auto told = usersTold_.find(s);
          const bool toldHere = told != usersTold_.end() && told->second.connId == row.ConnId;
          if (told != usersTold_.end() && (!toldHere || row.StreamState == 0)) usersTold_.erase(told);
          // A node link that has not settled, and that this process has told nothing, may
          // still have to hear of those who came and went meanwhile.
          if (!toldHere && row.StreamState >= 10 && !link::IsFeedState(row.StreamState)) untoldWaits = true;
        }
        if (!untoldWaits) usersTouched_.clear();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::vector<std::string> Nodes::OwnUserCalls() const {
  std::vector<std::string> calls;
  calls.reserve(LocalUserList.size());
  for (std::size_t i = 1; i < LocalUserList.size(); ++i) {
    const std::string& entry = LocalUserList[i];
    const std::size_t blank = entry.find(' ');
    if (entry.empty() || blank == 0) continue;
    calls.emplace_back(entry, 0, blank);
  }
  // The entries stand in the order of their calls.
  return calls;
}

void Nodes::UsersToldTo(int stream) {
  // An A record names who is here, not who has gone: what the link held besides, it holds
  // still. A link with no record of what it was told keeps none.
  const auto told = usersTold_.find(stream);
  if (told == usersTold_.end() || told->second.connId != node_.link.Row(stream).ConnId) return;
  std::vector<std::string> both;
  const std::vector<std::string> now = OwnUserCalls();
  std::set_union(told->second.calls.begin(), told->second.calls.end(), now.begin(), now.end(),
                 std::back_inserter(both));
  told->second.calls = std::move(both);
}

std::string Nodes::OwnUsersFor(int stream) {
  // A link at its set-up, or a peer that has forgotten everything, holds what it is told now.
  usersTold_[stream] = UsersTold{node_.link.Row(stream).ConnId, OwnUserCalls()};
  return OwnUsersRecord(node_);
}

const std::vector<std::string>& Nodes::UsersCorrection(int stream, const std::vector<std::string>& now, UsersMade& made) {
  static const std::vector<std::string> kNothing;
  const link::Stream& row = node_.link.Row(stream);
  const auto told = usersTold_.find(stream);
  std::vector<std::string> gone, came;
  if (told != usersTold_.end() && told->second.connId == row.ConnId) {
    gone = Lacking(told->second.calls, now);
    came = Lacking(now, told->second.calls);
  } else {
    // Told by the process before a restart, or by no one: what it may have heard of those
    // who came and went since is put right, and it hears of every user here.
    gone = Lacking(std::vector<std::string>(usersTouched_.begin(), usersTouched_.end()), now);
    came = now;
  }
  usersTold_[stream] = UsersTold{row.ConnId, now};
  if (gone.empty() && came.empty()) return kNothing;
  // Links told the same get the same records, stamped once.
  auto [lines, fresh] = made.try_emplace({std::move(gone), std::move(came)});
  if (fresh) {
    const std::string& own = node_.settings.ClusterCall;
    const auto& [goneCalls, cameCalls] = lines->first;
    if (!goneCalls.empty()) lines->second.push_back(makePC92("D", own, UserEntries(goneCalls)));
    if (!cameCalls.empty()) lines->second.push_back(makePC92("A", own, UserEntries(cameCalls)));
  }
  return lines->second;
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
        // Until the front end has reported what it holds after a restart, the batch that
        // follows the reports tells every link.
        if (!node_.link.WinsockClusterConnected() || node_.users.LeftOversWait()) {
          usersOwed_.clear();
          return;
        }
        const std::vector<std::string> now = OwnUserCalls();
        UsersMade made;
        link::Link& link = node_.link;
        link::StreamGuard guard(node_);
        for (const int s : std::exchange(usersOwed_, {})) {
          if (s > link.MaxStream() || link.Row(s).StreamState <= 100) continue;
          link.CurrentStream = s;
          for (const std::string& line : UsersCorrection(s, now, made)) link.SendToStream(line);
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
