#pragma once
// Loopback peers for tests of the front end, all on the test's event loop: a telnet user,
// a node speaking the link, and a peer node that the front end dials.
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "core/reporter.h"
#include "platform/event_loop.h"
#include "support/test_node.h"
#include "support/link_records.h"

namespace qz::test {

// One TCP socket on the loop that keeps everything it receives.
class LoopPeer {
 public:
  using tcp = boost::asio::ip::tcp;

  explicit LoopPeer(platform::EventLoop& loop) : loop_(loop), s_(std::make_shared<State>(loop)) {}
  ~LoopPeer() { Close(); }
  LoopPeer(const LoopPeer&) = delete;
  LoopPeer& operator=(const LoopPeer&) = delete;

  // Starts connecting; the peer reads what arrives unless told not to (a client that
  // never reads, with a small receive buffer).
  void Connect(int port, bool read = true) {
    s_->read = read;
    boost::system::error_code ec;
    s_->socket.open(tcp::v4(), ec);
    if (!read) s_->socket.set_option(boost::asio::socket_base::receive_buffer_size(4096), ec);
    if (receiveBuffer_ > 0) s_->socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer_), ec);
    s_->socket.async_connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
        [s = s_](const boost::system::error_code& e) {
          if (e) {
            s->closed = true;
            return;
          }
          s->connected = true;
          boost::system::error_code ignored;
          s->socket.set_option(tcp::no_delay(true), ignored);
          if (s->read) Read(s);
          Pump(s);
        });
  }
  // Takes an accepted socket (a peer the front end dialled).
  void Adopt(tcp::socket socket) {
    s_->socket = std::move(socket);
    s_->connected = true;
    boost::system::error_code ignored;
    s_->socket.set_option(tcp::no_delay(true), ignored);
    Read(s_);
    Pump(s_);
  }

  // The kernel's receive buffer for the next Connect, in place of the system's own.
  void ReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }

  void Write(std::string bytes) {
    s_->writes.push_back(std::move(bytes));
    if (s_->connected) Pump(s_);
  }
  // Stops reading after the read under way (what arrives waits in the socket), and goes
  // on again.
  void PauseReading() { s_->read = false; }
  void ResumeReading() {
    s_->read = true;
    if (s_->connected && !s_->reading && !s_->ended) Read(s_);
  }
  // Bytes given to Write that have not reached the socket yet.
  std::size_t Unwritten() const {
    std::size_t n = 0;
    for (const auto& w : s_->writes) n += w.size();
    return n;
  }
  // Ends the connection with a reset, as a client that vanishes does.
  void Abort() {
    boost::system::error_code ec;
    s_->socket.set_option(boost::asio::socket_base::linger(true, 0), ec);
    s_->socket.close(ec);
    s_->closed = true;
  }
  void Close() {
    boost::system::error_code ec;
    s_->socket.close(ec);
    s_->closed = true;
  }

  bool Connected() const { return s_->connected; }
  // The other side has closed (or the connection failed).
  bool Ended() const { return s_->ended; }
  const std::string& Received() const { return s_->received; }
  bool Got(std::string_view text) const { return s_->received.find(text) != std::string::npos; }
  int Count(std::string_view text) const {
    int n = 0;
    for (auto at = s_->received.find(text); at != std::string::npos;
         at = s_->received.find(text, at + text.size())) {
      ++n;
    }
    return n;
  }

 private:
  struct State {
    explicit State(platform::EventLoop& loop) : socket(loop.io()) {}
    tcp::socket socket;
    std::string received;
    std::deque<std::string> writes;
    bool writing = false;
    bool connected = false;
    bool closed = false;
    bool ended = false;
    bool read = true;
    bool reading = false;  // a read is under way
    std::array<char, 4096> buf;
  };

  static void Read(const std::shared_ptr<State>& s) {
    s->reading = true;
    s->socket.async_read_some(boost::asio::buffer(s->buf),
                              [s](const boost::system::error_code& e, std::size_t n) {
                                s->reading = false;
                                if (e) {
                                  // As a telnet client does: the server closed, so do we.
                                  s->ended = true;
                                  boost::system::error_code ignored;
                                  s->socket.close(ignored);
                                  return;
                                }
                                s->received.append(s->buf.data(), n);
                                if (s->read) Read(s);
                              });
  }
  static void Pump(const std::shared_ptr<State>& s) {
    if (s->writing || s->writes.empty() || s->closed) return;
    s->writing = true;
    boost::asio::async_write(s->socket, boost::asio::buffer(s->writes.front()),
                             [s](const boost::system::error_code& e, std::size_t) {
                               s->writing = false;
                               s->writes.pop_front();
                               if (!e) Pump(s);
                             });
  }

  platform::EventLoop& loop_;
  std::shared_ptr<State> s_;
  int receiveBuffer_ = 0;
};

// The node's side of the link: connects to the front end and reads its records.
class FakeNode : public LoopPeer {
 public:
  explicit FakeNode(platform::EventLoop& loop) : LoopPeer(loop), loop_(loop) {}

  // The records received so far (each without its character 3), cut as they arrive.
  const std::vector<std::string>& Records() {
    const std::string& r = Received();
    for (auto end = r.find('\x03', cut_); end != std::string::npos; end = r.find('\x03', cut_)) {
      records_.push_back(r.substr(cut_, end - cut_));
      cut_ = end + 1;
    }
    return records_;
  }
  // The next record not yet taken, waiting for it; empty when none comes.
  std::string Next() {
    RunUntil(loop_, [&] { return Records().size() > taken_; });
    return Records().size() > taken_ ? records_[taken_++] : std::string();
  }
  // Skips records up to the first that begins with prefix and returns it.
  std::string NextStartingWith(std::string_view prefix) {
    while (true) {
      const std::string r = Next();
      if (r.empty() || r.starts_with(prefix)) return r;
    }
  }
  std::size_t Taken() const { return taken_; }

  // The whole handshake, as the node speaks it; the records after it are left unread.
  bool Handshake(int linkPort, std::string_view answer = "7366") {
    Connect(linkPort);
    if (!RunUntil(loop_, [&] { return Connected(); })) return false;
    Write("QZ Cluster");
    if (!Next().starts_with("QRV ")) return false;
    Write(std::string(answer));
    if (!Next().starts_with("AA18^")) return false;
    Write("rxAA18");
    return true;
  }

  // A record to the front end: fields joined by character 3, ended by character 4.
  void Send(std::initializer_list<std::string_view> fields) { Write(::qz::test::NodeRecord(fields)); }

 private:
  platform::EventLoop& loop_;
  std::vector<std::string> records_;
  std::size_t cut_ = 0;
  std::size_t taken_ = 0;
};

// A reporter that keeps its lines.
struct RecordingLog final : core::Reporter {
  void ErrorHandler(std::string_view where, std::string_view message) noexcept override {
    lines.push_back(std::string(where) + " " + std::string(message));
  }
  bool Has(std::string_view text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
};

}  // namespace qz::test
