// The PC92 A, C and D records of other nodes, and what a new PC9x link is told. Every PC92
// node passes on the records of the others, or the nodes and users behind it stay unseen
// by the rest of the network: a record found new is relayed once to the other PC9x links
// with its hop count lowered, by the road the K records take (never back to the link it
// came from or to its own node's link, and a repeat of the one just sent goes nowhere).
//
// A node that links up hears of the node links behind this one and the users seen at each
// of them, so that a relink does not lose them until their own nodes speak again. Only the
// direct links are named: which link leads to a node further off is not kept, and naming
// it as behind this node could send the peer's traffic for it the wrong way.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"

namespace qz::nodes {

namespace {

// Entries of one record stop growing at this length; the rest go in the next record.
constexpr std::size_t kEntriesPerLine = 200;

// A node link whose set-up is done, of either style.
bool EstablishedNodeLink(const link::Stream& row) {
  return row.LinkKind == 3 && ((row.StreamState >= 25 && row.StreamState <= 35) || row.StreamState > 100);
}

// Field 4 of an own A record: the entry of the node the entries after it belong to.
std::string WithParent(std::string line, std::string_view parent) {
  const std::size_t type = line.find("^A^");
  if (type != std::string::npos) line.insert(type + 3, parent);
  return line;
}

}  // namespace

bool RelayPc92Record(Node& node, std::string_view line) {
  if (!Pc92RecordIsNew(node, line)) return false;
  core::TrapVoid(
      node.core.errors, "RelayPc92Record",
      [&] {
        const std::vector<std::string_view> f = core::SplitViews(line, '^');
        std::string hop(f[f.size() - 2]);
        if (!node.nodes.HopsOk(hop)) return;
        std::string relay;
        for (std::size_t i = 0; i + 2 < f.size(); ++i) relay.append(f[i]).push_back('^');
        relay.append(hop).append("^\r\n");
        node.nodes.OutputToMostNodes(relay, true, "");
      },
      [](const std::exception& e) { return core::Describe(e); });
  return true;
}

void SendNodesBehind(Node& node) {
  core::TrapVoid(
      node.core.errors, "SendNodesBehind",
      [&] {
        link::Link& link = node.link;
        Nodes& nodes = node.nodes;
        const int here = link.CurrentStream;
        // One or more A records of entries, each under the parent given.
        const auto send = [&](std::string_view parent, const std::vector<std::string>& entries) {
          std::string extra;
          const auto flush = [&] {
            if (!extra.empty()) link.SendAdd(WithParent(nodes.makePC92("A", {}, extra), parent));
            extra.clear();
          };
          for (const std::string& entry : entries) {
            if (!extra.empty() && extra.size() + entry.size() >= kEntriesPerLine) flush();
            if (!extra.empty()) extra.push_back('^');
            extra.append(entry);
          }
          flush();
        };

        std::vector<std::string> nodeEntries;
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (s == here || row.Callsign.empty() || !EstablishedNodeLink(row)) continue;
          // 5: a node that speaks PC92; 7: one of the old style.
          nodeEntries.push_back((row.StreamState > 100 ? "5" : "7") + row.Callsign);
        }
        if (nodeEntries.empty()) return;
        send({}, nodeEntries);

        const int held = std::min(nodes.FullUserListCount, static_cast<int>(nodes.FullUserList.size()) - 1);
        for (const std::string& nodeEntry : nodeEntries) {
          const std::string_view nodeCall = std::string_view(nodeEntry).substr(1);
          std::vector<std::string> users;
          for (int k = 1; k <= held; ++k) {
            // "<user> <node>"
            const std::string_view item = nodes.FullUserList[static_cast<std::size_t>(k)];
            const std::size_t blank = item.find(' ');
            if (blank == std::string_view::npos || blank == 0 || item.substr(blank + 1) != nodeCall) continue;
            users.push_back("1" + std::string(item.substr(0, blank)));
          }
          send(nodeEntry, users);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes
