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

}  // namespace qz::bench
