#pragma once
// A node whose front-end link is connected to a small fake front end in the test: the test
// hands the node records as the front end would send them and reads back the exact bytes
// the node writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "node_link.h"
#include "support/test_node.h"
#include "support/files.h"
#include "support/link_records.h"

namespace qz::link::test {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::milliseconds;

using ::qz::test::Slurp;

// Fields joined by Chr(3) and ended by Chr(4), as the node writes a record.
inline std::string Out(std::initializer_list<std::string_view> fields) { return ::qz::test::NodeRecord(fields); }

// What each stream receives from the node's bytes: the text of its own "0" records and of
// every broadcast pair ("-1" text, "-2" targets) that names it, in order.
inline std::map<int, std::string> TextPerStream(std::string_view bytes) {
  std::map<int, std::string> per;
  std::string held;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\x04');
    const std::string_view record = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    std::vector<std::string_view> f;
    for (std::string_view rest = record;;) {
      const std::size_t sep = rest.find('\x03');
      f.push_back(rest.substr(0, sep));
      if (sep == std::string_view::npos) break;
      rest.remove_prefix(sep + 1);
    }
    if (f.size() < 3) continue;
    if (f[0] == "0") {
      per[std::stoi(std::string(f[1]))] += f[2];
    } else if (f[0] == "-1") {
      held = f[2];
    } else if (f[0] == "-2") {
      std::string_view targets = f[2];
      while (!targets.empty()) {
        const std::size_t a = targets.find('\x05');
        const std::size_t b = targets.find('\x05', a + 1);
        if (a == std::string_view::npos || b == std::string_view::npos) break;
        per[std::stoi(std::string(targets.substr(0, a)))] += held;
        targets.remove_prefix(b + 1);
      }
    }
  }
  return per;
}

struct LinkHarness {
  qz::test::TestNode t;  // 2026-12-14T04:40:00Z
  Link& link = t.node.link;

  asio::io_context peerIo;
  tcp::acceptor acceptor{peerIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket peer{peerIo};

  // Every line the link hands to a consumer, in order: consumer, line.
  std::vector<std::pair<std::string, std::string>> handed;

  LinkHarness() {
    link.OnLineHandedOver = [this](std::string_view consumer, std::string_view line) {
      handed.emplace_back(std::string(consumer), std::string(line));
    };
  }

  // Connects the link and takes the node's greeting off the wire.
  void ConnectLink() {
    ASSERT_TRUE(link.WinsockCluster.Connect("127.0.0.1", acceptor.local_endpoint().port()));
    ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return link.WinsockCluster.State() != 6; }));
    ASSERT_TRUE(link.WinsockClusterConnected());
    acceptor.accept(peer);
    ASSERT_EQ(Received(10), "QZ Cluster");
  }

  // A read as the socket would deliver it.
  void Feed(std::string_view bytes) { link.WinsockCluster.OnDataArrival(std::string(bytes)); }

  // What the front end sends over the real socket; the node reads it on the loop.
  void PeerSends(std::string_view bytes) {
    asio::write(peer, asio::buffer(bytes.data(), bytes.size()));
  }

  // From now on the front end writes as qzfront does: its socket to the node takes little
  // (qzfront keeps it so), and what the socket does not take at once waits for a later turn.
  void PeerWritesAsTaken() {
    peer.set_option(asio::socket_base::send_buffer_size(front::NodeLink::kSendBufferBytes));
    peer.non_blocking(true);
  }
  // Writes what the socket takes now of bytes from `from` on; where the rest begins.
  std::size_t PeerWritesFrom(std::string_view bytes, std::size_t from) {
    boost::system::error_code ec;
    return from + peer.write_some(asio::buffer(bytes.data() + from, bytes.size() - from), ec);
  }

  // The next n bytes the front end receives.
  std::string Received(std::size_t n) {
    if (!qz::test::RunUntil(t.loop, [&] { return peer.available() >= n; })) {
      return "<timeout> " + Available();
    }
    std::string bytes(n, '\0');
    asio::read(peer, asio::buffer(bytes));
    return bytes;
  }
  // Whether the front end receives exactly these bytes next, and nothing after them.
  ::testing::AssertionResult Gets(const std::string& expected) {
    const std::string got = Received(expected.size());
    const std::string more = Available();
    if (got == expected && more.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "received " << ::testing::PrintToString(got + more);
  }
  // Everything the front end has received by the end of this loop turn.
  std::string Available() {
    t.loop.poll();
    // The socket's write completes on the loop; give it a few turns.
    for (int i = 0; i < 20; ++i) {
      t.loop.runOneFor(std::chrono::milliseconds(1));
      t.loop.poll();
    }
    std::string bytes(peer.available(), '\0');
    if (!bytes.empty()) asio::read(peer, asio::buffer(bytes));
    return bytes;
  }

  std::string ErrorLog() { return Slurp(t.node.home / "data/debug/error-14-Dec-2026.log"); }

  // Streams 0..last exist; the ones given are in the states given, with a call each.
  void Streams(int last) {
    link.FirstStream = 1;
    link.LoadStreams(1, last, 0);
    link.HighestStreamLabel = last;
  }
  Stream& Row(int s) { return link.StreamTable.at(static_cast<std::size_t>(s)); }
  void User(int s, std::string call, int state = 7, int connId = 0) {
    Row(s).Callsign = std::move(call);
    Row(s).StreamState = state;
    Row(s).ConnId = connId;
  }
  // A user logged in on stream s: in state 7 and in the node's list of its users.
  void LoggedIn(int s, const std::string& call, int connId = 0) {
    t.node.nodes.UserAdd(call, " " + std::to_string(s));
    User(s, call, 7, connId);
  }
};

struct LinkFixture : ::testing::Test, LinkHarness {};

}  // namespace qz::link::test
