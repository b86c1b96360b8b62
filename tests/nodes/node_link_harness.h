#pragma once
// Nodes on one manual clock, each with a fake front end on loopback that records what the
// node writes. A test hands a node the records a front end would send; two nodes can be
// joined by one stream each, the front ends carrying each node's lines to the other as
// "AA00" records, as two front ends and a TCP link between them would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "app/node.h"
#include "nodes/pc9x_stamp.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::nodes::test {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::milliseconds;

// One record the node wrote: its fields (split at Chr(3)).
using Fields = std::vector<std::string>;

struct FakeFrontEnd {
  FakeFrontEnd(platform::EventLoop& loop, platform::ManualClock& clock, const std::filesystem::path& home)
      : node(std::make_unique<Node>(loop, clock, home)) {}

  std::unique_ptr<Node> node;
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket peer{io};
  std::string partial;            // bytes after the last Chr(4)
  std::vector<Fields> records;    // every record written, in order
  std::string broadcast;          // the text of the last "-1" record, for its "-2"
  std::uint64_t taken = 0;        // bytes read from the socket into partial

  // A record as the front end sends it.
  void Send(const std::string& record) { node->link.WinsockCluster.OnDataArrival(record + "\x03"); }
  // Lines of a node stream, each ended by CRLF here.
  void Lines(int stream, std::string_view text) { Send("AA00^" + std::to_string(stream) + "^" + std::string(text)); }

  // Reads what arrived on the socket, so that a node writing much never waits on it.
  void Drain() {
    const std::size_t n = peer.available();
    if (n == 0) return;
    std::string bytes(n, '\0');
    asio::read(peer, asio::buffer(bytes));
    taken += n;
    partial += bytes;
  }

  // Takes what arrived into records; returns the new ones.
  std::vector<Fields> Take() {
    std::vector<Fields> fresh;
    Drain();
    std::size_t start = 0;
    for (std::size_t end = partial.find('\x04'); end != std::string::npos; end = partial.find('\x04', start)) {
      const std::string_view record(partial.data() + start, end - start);
      start = end + 1;
      if (record.empty()) continue;
      Fields f;
      std::size_t from = 0;
      for (std::size_t at = record.find('\x03'); at != std::string_view::npos; at = record.find('\x03', from)) {
        f.emplace_back(record.substr(from, at - from));
        from = at + 1;
      }
      f.emplace_back(record.substr(from));
      fresh.push_back(f);
      records.push_back(f);
    }
    partial.erase(0, start);
    return fresh;
  }
};

struct NodeLinkRig {
  explicit NodeLinkRig(int nodes, std::string_view start = "2026-12-14T04:40:00Z") : clock(start), loop(clock) {
    sent.resize(static_cast<std::size_t>(std::max(nodes, 4)));
    for (int i = 0; i < nodes; ++i) {
      homes.push_back(std::make_unique<qz::test::TempDir>());
      fronts.push_back(std::make_unique<FakeFrontEnd>(loop, clock, homes.back()->path()));
    }
    for (auto& f : fronts) {
      link::Link& link = f->node->link;
      EXPECT_TRUE(link.WinsockCluster.Connect("127.0.0.1", f->acceptor.local_endpoint().port()));
      EXPECT_TRUE(qz::test::RunUntil(loop, [&] { return link.WinsockCluster.State() != 6; }));
      f->acceptor.accept(f->peer);
      link.FrontEndHello = true;
      link.FrontEndHello2 = true;
    }
    Settle();
    for (auto& f : fronts) {
      f->Take();
      f->partial.clear();  // the greeting "QZ Cluster" has no record end
      f->records.clear();
    }
  }
  ~NodeLinkRig() {
    for (auto& f : fronts) f->node.reset();
  }

  Node& node(int i) { return *fronts.at(static_cast<std::size_t>(i))->node; }
  FakeFrontEnd& front(int i) { return *fronts.at(static_cast<std::size_t>(i)); }

  // Runs the loop until it has nothing ready and every byte each node wrote has reached its
  // front end's socket. Real time passes only while a write crosses loopback.
  void Settle() {
    for (int i = 0; i < 10000; ++i) {
      loop.poll();
      if (Carried()) return;
      loop.runOneFor(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the nodes' writes never reached their front ends";
  }
  bool Carried() {
    for (auto& f : fronts) {
      const platform::TcpClient& client = f->node->link.WinsockCluster;
      if (client.State() != platform::TcpClient::sckConnected) continue;
      f->Drain();
      if (client.Unsent() != 0 || client.Written() != f->taken) return false;
    }
    return true;
  }

  // The front end's stream range and a stream logged in as the call (port index 0: this
  // node dialled it; otherwise it came in from the address).
  void Streams(int i, int last) {
    front(i).Send("AA01^1^" + std::to_string(last));
  }
  void Connect(int i, int stream, int connId, int portIndex, const std::string& address = "127.0.0.1") {
    front(i).Send("AA03^Connect Request^" + std::to_string(stream) + "^7300^" + address + "^" +
                  std::to_string(portIndex) + "^" + std::to_string(connId));
  }
  void LogIn(int i, int stream, const std::string& call) {
    front(i).Send("AA03^" + std::to_string(stream) + "^" + call + "\r\n");
  }

  // A node-to-node link: node a's stream sa carries node b's stream sb. What either node
  // writes to its stream goes to the other as its lines.
  struct Join {
    int a, sa, b, sb;
  };
  std::vector<Join> joins;
  // Every sentence each node sent on a joined stream, in order, without CRLF.
  std::vector<std::vector<std::string>> sent{4};  // by node

  // Nodes 0 and 1 linked on their stream 1: node 0 dialled node 1's call, node 1 took it in
  // (node 0's call as the log-in). The banners are for humans and go nowhere.
  void LinkFirstTwo(const std::string& call0, const std::string& call1) {
    Connect(0, 1, 1001, 0);
    Connect(1, 1, 2001, 1);
    Run(std::chrono::milliseconds(1000));
    Settle();
    for (auto& f : fronts) f->Take();
    joins.push_back({0, 1, 1, 1});
    LogIn(1, 1, call0);
    LogIn(0, 1, call1);
  }

  // Node a dials node b: a's stream sa carries b's stream sb, each node logging in with the
  // other's call; connection ids 1000 * (node + 1) + stream the first time, and for a relink
  // one above all of those (a front end never gives one id twice, and its ids grow).
  void LinkNodes(int a, int sa, const std::string& callA, int b, int sb, const std::string& callB) {
    Connect(a, sa, FreshConnId(1000 * (a + 1) + sa), 0);
    Connect(b, sb, FreshConnId(1000 * (b + 1) + sb), 1);
    Run(std::chrono::milliseconds(500));
    for (auto& f : fronts) f->Take();
    joins.push_back({a, sa, b, sb});
    LogIn(b, sb, callA);
    LogIn(a, sa, callB);
    Run(std::chrono::milliseconds(1500));
  }

  std::set<int> connIds;  // given by LinkNodes
  int relinks = 0;
  int FreshConnId(int id) {
    // A front end's ids only grow: a relink's is above every id a test gives.
    if (!connIds.insert(id).second) id = 100000 + ++relinks;
    return id;
  }

  // Moves written text across the joins until nothing more is written.
  void Relay() {
    for (int round = 0; round < 20; ++round) {
      Settle();
      bool moved = false;
      for (std::size_t i = 0; i < fronts.size(); ++i) {
        // Carries a text the node wrote for one of its streams across that stream's join.
        const auto carry = [&](const std::string& stream, std::string text) {
          for (const Join& j : joins) {
            int to = -1, toStream = 0;
            if (j.a == static_cast<int>(i) && stream == std::to_string(j.sa)) {
              to = j.b;
              toStream = j.sb;
            } else if (j.b == static_cast<int>(i) && stream == std::to_string(j.sb)) {
              to = j.a;
              toStream = j.sa;
            }
            if (to < 0 || text.empty()) continue;
            for (std::size_t at = text.find("\r\n"), from = 0; at != std::string::npos;
                 from = at + 2, at = text.find("\r\n", from)) {
              sent[i].push_back(text.substr(from, at - from));
            }
            if (!text.ends_with("\r\n")) text += "\r\n";
            front(to).Lines(toStream, text);
            moved = true;
          }
        };
        for (const Fields& f : fronts[i]->Take()) {
          if (f.size() >= 3 && f[0] == "-1") {
            fronts[i]->broadcast = f[2];
          } else if (f.size() >= 3 && f[0] == "-2") {
            // "<stream>^E<id>^E" per target.
            const std::string& list = f[2];
            for (std::size_t from = 0; from < list.size();) {
              const std::size_t a = list.find('\x05', from);
              if (a == std::string::npos) break;
              const std::size_t b = list.find('\x05', a + 1);
              carry(list.substr(from, a - from), fronts[i]->broadcast);
              from = b == std::string::npos ? list.size() : b + 1;
            }
          } else if (f.size() >= 3 && (f[0] == "0" || f[0] == "3")) {
            carry(f[1], f[2]);
          }
        }
      }
      if (!moved) return;
    }
  }

  // Virtual time passes in 50 ms steps, the links carrying what each step sends.
  void Run(milliseconds total) {
    for (milliseconds done{0}; done < total; done += milliseconds(50)) {
      loop.advance(milliseconds(50));
      Relay();
    }
  }

  // Node i dies and a new node process starts on its home while its front end keeps every
  // connection; setup gives the new node its settings before it connects to the front end.
  template <typename Setup>
  Node& Restart(int i, Setup setup) {
    FakeFrontEnd& f = front(i);
    f.node.reset();
    f.node = std::make_unique<Node>(loop, clock, homes.at(static_cast<std::size_t>(i))->path());
    Node& restarted = *f.node;
    setup(restarted);
    f.peer = tcp::socket(f.io);
    f.taken = 0;
    EXPECT_TRUE(restarted.link.WinsockCluster.Connect("127.0.0.1", f.acceptor.local_endpoint().port()));
    EXPECT_TRUE(qz::test::RunUntil(loop, [&] { return restarted.link.WinsockCluster.State() != 6; }));
    f.acceptor.accept(f.peer);
    restarted.link.FrontEndHello = true;
    restarted.link.FrontEndHello2 = true;
    Settle();
    f.Take();
    f.partial.clear();
    return restarted;
  }

  platform::ManualClock clock;
  platform::EventLoop loop;
  std::vector<std::unique_ptr<qz::test::TempDir>> homes;
  std::vector<std::unique_ptr<FakeFrontEnd>> fronts;
};

// The sentences the node of a front end sent on one of its streams, broadcast pairs
// included, in order, each without its CRLF.
inline std::vector<std::string> SentOn(const FakeFrontEnd& front, int stream) {
  const std::string wanted = std::to_string(stream);
  std::vector<std::string> out;
  std::string broadcast;
  const auto add = [&](const std::string& text) {
    for (std::size_t from = 0, at = text.find("\r\n"); at != std::string::npos; from = at + 2, at = text.find("\r\n", from)) {
      out.push_back(text.substr(from, at - from));
    }
  };
  for (const Fields& f : front.records) {
    if (f.size() < 3) continue;
    if ((f[0] == "0" || f[0] == "3") && f[1] == wanted) add(f[2]);
    if (f[0] == "-1") broadcast = f[2];
    if (f[0] == "-2" && ("\x05" + f[2]).find("\x05" + wanted + "\x05") != std::string::npos) add(broadcast);
  }
  return out;
}

// The first PC92 or PC93 whose time stamp is not after the last one of its origin before
// it, with that one; empty when every origin's stamps rise. A DXSpider drops such a
// sentence as a repeat. A stamp that is none stands before every other.
inline std::string StampOutOfOrder(const std::vector<std::string>& sentences) {
  std::map<std::string, std::pair<std::optional<Pc9xStamp>, std::string>> last;  // origin: stamp, sentence
  for (const std::string& s : sentences) {
    if (!s.starts_with("PC92^") && !s.starts_with("PC93^")) continue;
    const std::size_t a = s.find('^', 5);
    const std::size_t b = a == std::string::npos ? a : s.find('^', a + 1);
    if (b == std::string::npos) continue;
    const std::string origin = s.substr(5, a - 5);
    const std::optional<Pc9xStamp> stamp = ReadPc9xStamp(s.substr(a + 1, b - a - 1));
    const auto it = last.find(origin);
    if (it != last.end() && stamp <= it->second.first) return it->second.second + "  then  " + s;
    last[origin] = {stamp, s};
  }
  return {};
}

// Makes the stream a node link that has finished its log-in (state 117: a PC9x link whose
// peer has sent its K record, and has answered what this node sent it), as the link's own
// exchange would; the connection id only when one is given.
inline link::Stream& LinkedNode(Node& node, int stream, const std::string& call, int state = 117, int connId = 0) {
  link::Stream& row = node.link.Row(stream);
  row.Callsign = call;
  row.StreamState = state;
  row.LinkKind = 3;
  row.NodeInitFlags = 0x3FB | (state > 100 ? 0x1000 : 0);
  if (connId != 0) row.ConnId = connId;
  node.nodes.LinksKept.SetUpConfirmed(stream);
  return row;
}

// The node-table entry that makes a call a node of the given type.
inline void NodeTableEntry(Node& node, const std::string& call, const std::string& type) {
  node.settings.NodeTable.NodeCall.push_back(call);
  node.settings.NodeTable.NodeType.push_back(type);
}

// An outgoing connection entry that ties the call to its address (inactive: never dialled).
inline void OutgoingEntry(Node& node, const std::string& call, const std::string& address) {
  app::OutgoingEntry e;
  e.Call = call;
  e.Address = address;
  e.Port = "7300";
  node.settings.OutgoingConnection.push_back(e);
  node.settings.OutgoingCount = static_cast<int>(node.settings.OutgoingConnection.size()) - 1;
}

}  // namespace qz::nodes::test
