// The bound on the output that waits for the front end: a front end that stops reading
// holds the node's input back instead of the node piling up output.
#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/socket_base.hpp>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

using qz::test::RunUntil;

struct InputBoundTest : LinkFixture {
  static constexpr int kEchoes = 3000;
  static constexpr std::size_t kEchoBytes = 4000;

  // Every user line echoes its kilobyte: the node is asked for several times the bound.
  std::string input;
  std::size_t inputSent = 0;
  // What the node has read off its socket: what the front end wrote past it waits there.
  std::size_t nodeTook = 0;
  std::string received;
  std::size_t scanned = 0;  // of received, for the count of echoes
  std::size_t echoed = 0;

  void SetUp() override {
    Streams(1);
    LoggedIn(1, "G0ABC", 11);
    // The front end's socket takes little before its window is full.
    acceptor.set_option(asio::socket_base::receive_buffer_size(4096));
    ConnectLink();
    link.WinsockCluster.OnDataArrival = [this, read = link.WinsockCluster.OnDataArrival](const std::string& bytes) {
      nodeTook += bytes.size();
      read(bytes);
    };
    link.FrontEndHello = true;
    link.FrontEndVersion = "4.00";
    peer.non_blocking(true);
    for (int i = 0; i < kEchoes; ++i) {
      std::string n = std::to_string(i);
      input += "AA00^1^ECHO " + n + std::string(kEchoBytes - n.size(), 'x') + "\r\n\x03";
    }
  }

  // The front end writes what its socket to the node takes now.
  void PeerWrites() {
    boost::system::error_code ec;
    inputSent += peer.write_some(asio::buffer(input.data() + inputSent, input.size() - inputSent), ec);
  }
  void PeerReads() {
    boost::system::error_code ec;
    std::string bytes(peer.available(), '\0');
    if (bytes.empty()) return;
    bytes.resize(peer.read_some(asio::buffer(bytes), ec));
    received += bytes;
    // An echo's line ends "x" CR LF; a prompt's does not.
    for (std::size_t i = std::max<std::size_t>(scanned, 2); i < received.size(); ++i) {
      echoed += received[i] == '\n' && received[i - 1] == '\r' && received[i - 2] == 'x';
    }
    scanned = received.size();
  }
  // The echoes received, by their numbers in order (a prompt may follow each).
  std::vector<int> Echoes() const {
    std::vector<int> numbers;
    for (const auto& line : Lines(TextPerStream(received)[1])) {
      if (line.ends_with("xxxxxxxxxx")) numbers.push_back(std::stoi(line));
    }
    return numbers;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
};

TEST_F(InputBoundTest, AFrontEndThatStopsReadingHoldsTheInputBackAndLosesNothing) {
  // The front end writes and never reads: the node stops reading at the bound.
  ASSERT_TRUE(RunUntil(t.loop, [&] {
    PeerWrites();
    return link.InputHeld();
  })) << handed.size() << " lines, " << link.WinsockCluster.Unsent() << " unsent, " << inputSent
      << " written " << ErrorLog() << (handed.empty() ? "" : handed.back().first + handed.back().second.substr(0, 20));
  const std::size_t handedAtBound = handed.size();
  const std::size_t unsentAtBound = link.WinsockCluster.Unsent();
  const std::size_t tookAtBound = nodeTook;
  EXPECT_GE(unsentAtBound, kFrontEndQueueBytes);
  // Past it by the one record in hand at most.
  EXPECT_LE(unsentAtBound, kFrontEndQueueBytes + 2 * kEchoBytes);
  EXPECT_LT(handedAtBound, static_cast<std::size_t>(kEchoes));

  // It stays there: no further line is taken, no further output made, and the socket is
  // not read, so the rest of the input waits in it. (How much of the input the kernel's
  // buffers take before the front end's writes are refused is the machine's to decide:
  // all of it, where they are large. What the node read is the test's measure instead.)
  for (int turn = 0; turn < 200; ++turn) {
    PeerWrites();
    t.loop.runOneFor(std::chrono::milliseconds(1));
    t.loop.poll();
  }
  EXPECT_TRUE(link.InputHeld());
  EXPECT_EQ(handed.size(), handedAtBound);
  EXPECT_EQ(link.WinsockCluster.Unsent(), unsentAtBound);
  EXPECT_EQ(nodeTook, tookAtBound);
  EXPECT_GT(inputSent, nodeTook);

  // The front end reads again: the node drains, goes on, and every line it took is echoed
  // whole and in order.
  ASSERT_TRUE(RunUntil(t.loop, [&] {
    PeerWrites();
    PeerReads();
    return echoed == static_cast<std::size_t>(kEchoes);
  }, std::chrono::seconds(30))) << echoed << " of " << kEchoes;
  EXPECT_FALSE(link.InputHeld());
  EXPECT_EQ(handed.size(), static_cast<std::size_t>(kEchoes));
  std::vector<int> expected(kEchoes);
  for (int i = 0; i < kEchoes; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(Echoes(), expected);
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace qz::link::test
