#pragma once
// The front end's end of the node link in a benchmark: the node dials it as it would
// qzfront, and whatever the node writes is read and dropped.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <chrono>
#include <cstddef>
#include <string>

#include "app/node.h"
#include "support/test_node.h"

namespace qz::bench {

class FrontEndSink {
 public:
  explicit FrontEndSink(test::TestNode& t) : t_(t) {}

  // The node's link connects here.
  void Connect() {
    link::Link& link = t_.node.link;
    link.WinsockCluster.Connect("127.0.0.1", acceptor_.local_endpoint().port());
    test::RunUntil(t_.loop, [&] { return link.WinsockCluster.State() != 6; });
    acceptor_.accept(peer_);
  }

  // Turns the loop until the node has nothing more to write; the bytes read, appended to
  // keep when one is given.
  std::size_t Drain(std::string* keep = nullptr) {
    std::size_t received = 0;
    for (int i = 0; i < 50; ++i) {
      t_.loop.poll();
      t_.loop.runOneFor(std::chrono::milliseconds(1));
      const std::size_t available = peer_.available();
      if (available == 0 && i > 3) break;
      if (available == 0) continue;
      buffer_.resize(available);
      boost::asio::read(peer_, boost::asio::buffer(buffer_));
      if (keep != nullptr) keep->append(buffer_);
      received += available;
    }
    return received;
  }

 private:
  using tcp = boost::asio::ip::tcp;
  test::TestNode& t_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_{io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket peer_{io_};
  std::string buffer_;
};

// The node GB7AAA on a front end that holds a PC92 peer of the type ("QZC", "DXS") on stream
// 1, in the state given, linked and pinged, and local users logged in on streams 2 to
// users + 1 (M0LOCC, M0LOCD, ...).
inline void PeerAndUsers(test::TestNode& t, FrontEndSink& front, const std::string& peerCall,
                         const std::string& type, int state, int users) {
  Node& n = t.node;
  n.settings.ClusterCall = "GB7AAA";
  n.settings.NodeTable.NodeCall.push_back(peerCall);
  n.settings.NodeTable.NodeType.push_back(type);
  n.utc.CheckTodaysDate();
  link::Link& link = n.link;
  front.Connect();
  link.FrontEndHello = true;
  link.FrontEndVersion = "4.00";
  link.FirstStream = 1;
  link.LoadStreams(1, users + 1, 0);
  link.HighestStreamLabel = users + 1;
  link::Stream& peer = link.Row(1);
  peer.Callsign = peerCall;
  peer.StreamState = state;
  peer.LinkKind = 3;
  peer.ConnId = 1;
  peer.NodeInitFlags = 0x3FB | 0x1000;
  for (int s = 2; s <= users + 1; ++s) {
    link::Stream& row = link.Row(s);
    row.Callsign = "M0LOC" + std::string(1, static_cast<char>('A' + s));
    row.BaseCall = row.Callsign;
    row.StreamState = 7;
    row.ConnId = s;
    row.Width = 80;
  }
}

// A call of its own for each number: G0AAAA, G1AAAA, ... G9AAAB, ...
inline std::string NumberedCall(int i) {
  std::string call = "G" + std::to_string(i % 10);
  for (int n = i / 10, k = 0; k < 4; ++k, n /= 26) call.insert(2, 1, static_cast<char>('A' + n % 26));
  return call;
}

}  // namespace qz::bench
