#include "platform/tcp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "support/test_node.h"

using qz::platform::EventLoop;
using qz::platform::ManualClock;
using qz::platform::TcpClient;
using qz::test::RunUntil;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A client on the loop and a plain blocking peer on loopback. The peer's side never
// waits on the loop: the kernel completes the handshake, and the peer only reads bytes
// the test has already seen leave the client.
struct TcpClientTest : ::testing::Test {
  ManualClock clock;
  EventLoop loop{clock};
  asio::io_context peerIo;
  tcp::acceptor acceptor{peerIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket peer{peerIo};
  TcpClient client{loop};
  std::string events;  // one letter per event: C connect, X close, E error, S send complete
  std::string received;
  int errorNumber = 0;

  TcpClientTest() {
    client.OnConnect = [this] { events += 'C'; };
    client.OnClose = [this] { events += 'X'; };
    client.OnError = [this](int number, const std::string&) {
      events += 'E';
      errorNumber = number;
    };
    client.OnSendComplete = [this] { events += 'S'; };
    client.OnDataArrival = [this](const std::string& bytes) { received += bytes; };
  }

  int Port() const { return acceptor.local_endpoint().port(); }

  void ConnectAndAccept() {
    ASSERT_TRUE(client.Connect("127.0.0.1", Port()));
    EXPECT_EQ(client.State(), TcpClient::sckConnecting);
    ASSERT_TRUE(RunUntil(loop, [&] { return client.State() != TcpClient::sckConnecting; }));
    ASSERT_EQ(client.State(), TcpClient::sckConnected);
    acceptor.accept(peer);
  }

  // Reads up to n bytes (or to end of stream) from the peer, turning the client's loop
  // meanwhile so that its writes and closes can happen. Never blocks past the deadline.
  std::string PeerRead(std::size_t n) {
    std::string got;
    peer.non_blocking(true);
    std::array<char, 65536> buf;
    RunUntil(loop, [&] {
      boost::system::error_code ec;
      const std::size_t k = peer.read_some(asio::buffer(buf.data(), std::min(buf.size(), n - got.size())), ec);
      got.append(buf.data(), k);
      if (ec == asio::error::eof) peerEof = true;
      return got.size() == n || peerEof;
    });
    return got;
  }

  bool peerEof = false;
};

TEST_F(TcpClientTest, ConnectsAndCarriesBytesBothWays) {
  ConnectAndAccept();
  EXPECT_EQ(events, "C");

  const std::string toPeer("AA00\x03" "1\x03" "\xe9t\xe9\x04", 11);  // 8-bit bytes pass as they are
  EXPECT_TRUE(client.SendData(toPeer));
  ASSERT_TRUE(RunUntil(loop, [&] { return events == "CS"; }));
  EXPECT_EQ(PeerRead(toPeer.size()), toPeer);

  const std::string toClient("\x00\xff" "DX de K1ABC\r\n", 15);
  asio::write(peer, asio::buffer(toClient));
  ASSERT_TRUE(RunUntil(loop, [&] { return received.size() >= toClient.size(); }));
  EXPECT_EQ(received, toClient);
}

TEST_F(TcpClientTest, SendsOfOneTurnLeaveAsOneWriteAtTheEndOfTheTurn) {
  ConnectAndAccept();
  std::string all;
  loop.post([&] {
    for (int i = 0; i < 500; ++i) {
      const std::string line = "line " + std::to_string(i) + "\r\n";
      client.SendData(line);
      all += line;
    }
    // Still buffered: nothing is written before the turn ends.
    EXPECT_EQ(peer.available(), 0u);
  });
  ASSERT_TRUE(RunUntil(loop, [&] { return events.find('S') != std::string::npos; }));
  EXPECT_EQ(events, "CS");  // one drained buffer, one SendComplete
  EXPECT_EQ(PeerRead(all.size()), all);
}

TEST_F(TcpClientTest, LargeOutputIsWrittenAtOnceAndArrivesInOrder) {
  ConnectAndAccept();
  std::string all;
  for (int i = 0; all.size() < 3 * TcpClient::kWriteNowBytes; ++i)
    all += std::string(1000, static_cast<char>('a' + i % 26));
  for (std::size_t at = 0; at < all.size(); at += 1000) client.SendData(all.substr(at, 1000));
  EXPECT_TRUE(PeerRead(all.size()) == all);
  ASSERT_TRUE(RunUntil(loop, [&] { return events.find('S') != std::string::npos; }));
  EXPECT_EQ(events, "CS");
}

// With a receive buffer set, what the peer sends while the client does not read waits
// mostly at the peer: the client's socket holds about the buffer, however fast the link
// ran before (the system's own buffer grows to megabytes then), and the first read after
// the pause brings no more than that.
TEST_F(TcpClientTest, AReceiveBufferBoundsWhatWaitsUnreadInTheClientsSocket) {
  constexpr int kBuffer = 32 * 1024;
  client.ReadSize(4 * 1024 * 1024);
  client.ReceiveBuffer(kBuffer);
  std::vector<std::size_t> reads;
  client.OnDataArrival = [&](const std::string& bytes) {
    received += bytes;
    reads.push_back(bytes.size());
  };
  ConnectAndAccept();
  peer.non_blocking(true);
  const std::string chunk(256 * 1024, 'x');
  const auto peerWrites = [&] {
    boost::system::error_code ec;
    return peer.write_some(asio::buffer(chunk), ec);
  };
  // The link runs flat out for a while.
  std::size_t sent = 0;
  ASSERT_TRUE(RunUntil(loop, [&] {
    if (sent < 64 * 1024 * 1024) sent += peerWrites();
    return received.size() == sent && sent >= 64 * 1024 * 1024;
  }, std::chrono::seconds(30)));
  // Then the client stops reading (the read under way still delivers), and the peer
  // writes until its socket is full.
  client.PauseReading(true);
  int refused = 0;
  ASSERT_TRUE(RunUntil(loop, [&] {
    refused = peerWrites() == 0 ? refused + 1 : 0;
    return refused == 50;
  }));
  reads.clear();
  client.PauseReading(false);
  ASSERT_TRUE(RunUntil(loop, [&] { return !reads.empty(); }));
  EXPECT_LE(reads.front(), 2u * kBuffer + 4096);
}

TEST_F(TcpClientTest, PeerCloseFiresCloseAndLeavesTheSocketInUseUntilClosed) {
  ConnectAndAccept();
  asio::write(peer, asio::buffer(std::string("bye")));
  peer.close();
  ASSERT_TRUE(RunUntil(loop, [&] { return client.State() == TcpClient::sckClosing; }));
  EXPECT_EQ(events, "CX");
  EXPECT_EQ(received, "bye");  // data before the close is delivered first
  EXPECT_FALSE(client.SendData("late"));
  EXPECT_FALSE(client.Connect("127.0.0.1", Port()));  // still in use
  client.Close();
  EXPECT_EQ(client.State(), TcpClient::sckClosed);
  // Closed, the same client connects again.
  ConnectAndAccept();
  EXPECT_EQ(events, "CXC");
}

TEST_F(TcpClientTest, RefusedConnectionReportsTheSocketErrorNumber) {
  const int port = Port();
  acceptor.close();
  ASSERT_TRUE(client.Connect("127.0.0.1", port));
  ASSERT_TRUE(RunUntil(loop, [&] { return client.State() == TcpClient::sckError; }));
  EXPECT_EQ(events, "E");
  EXPECT_EQ(errorNumber, TcpClient::sckConnectionRefused);
  client.Close();
  EXPECT_EQ(client.State(), TcpClient::sckClosed);
}

TEST_F(TcpClientTest, BadArgumentsOrStateAreRefusedAtOnce) {
  EXPECT_FALSE(client.SendData("x"));
  EXPECT_FALSE(client.Connect("127.0.0.1", 0));
  EXPECT_FALSE(client.Connect("127.0.0.1", 65536));
  EXPECT_EQ(client.State(), TcpClient::sckClosed);
  ASSERT_TRUE(client.Connect("127.0.0.1", Port()));
  EXPECT_FALSE(client.Connect("127.0.0.1", Port()));
}

TEST_F(TcpClientTest, CloseStopsEventsButStillDeliversQueuedOutput) {
  ConnectAndAccept();
  client.SendData("last words");
  client.Close();
  EXPECT_EQ(client.State(), TcpClient::sckClosed);
  EXPECT_EQ(PeerRead(100), "last words");
  EXPECT_TRUE(peerEof);
  EXPECT_EQ(events, "C");  // neither Close nor SendComplete after our own Close
}

TEST_F(TcpClientTest, HandlerMayCloseTheClientFromItsOwnEvent) {
  ConnectAndAccept();
  int arrivals = 0;
  client.OnDataArrival = [&](const std::string&) {
    ++arrivals;
    client.Close();
  };
  asio::write(peer, asio::buffer(std::string("one")));
  ASSERT_TRUE(RunUntil(loop, [&] { return arrivals == 1; }));
  boost::system::error_code ignored;
  asio::write(peer, asio::buffer(std::string("two")), ignored);
  PeerRead(100);  // runs the loop until the client's close reaches the peer
  EXPECT_TRUE(peerEof);
  EXPECT_EQ(arrivals, 1);
  EXPECT_EQ(client.State(), TcpClient::sckClosed);
}

TEST_F(TcpClientTest, DestroyingAClientMidConnectReportsNothing) {
  bool called = false;
  {
    TcpClient doomed(loop);
    doomed.OnConnect = [&] { called = true; };
    doomed.OnError = [&](int, const std::string&) { called = true; };
    ASSERT_TRUE(doomed.Connect("127.0.0.1", Port()));
  }
  // Let the aborted operations complete against the dead client.
  for (int i = 0; i < 20; ++i) {
    loop.runOneFor(std::chrono::milliseconds(5));
    loop.poll();
  }
  EXPECT_FALSE(called);
}

TEST_F(TcpClientTest, UnknownHostReportsHostNotFound) {
  ASSERT_TRUE(client.Connect("no-such-host.invalid", 7401));
  ASSERT_TRUE(RunUntil(loop, [&] { return client.State() == TcpClient::sckError; }));
  EXPECT_EQ(errorNumber, TcpClient::sckHostNotFound);
}

}  // namespace
