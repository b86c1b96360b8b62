#include "platform/tcp_client.h"

#include <vector>
#include <cerrno>

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "platform/memory.h"

namespace qz::platform {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

struct SocketError {
  int number;
  const char* description;
};

// Callers log the description and test a few numbers (refused, timed out, host not
// found), so errors are reported with the numbers and texts of the socket control.
SocketError Translate(const error_code& ec) {
  struct Row {
    int err;
    SocketError out;
  };
  static constexpr Row kSystemErrors[] = {
      {ECONNREFUSED, {TcpClient::sckConnectionRefused, "Connection is forcefully rejected"}},
      {ETIMEDOUT, {TcpClient::sckTimedOut, "Connection timed out"}},
      {ENETUNREACH, {10051, "Network is unreachable"}},
      {EHOSTUNREACH, {10065, "No route to host"}},
      {ECONNRESET, {10054, "The connection is reset by remote side"}},
      {ECONNABORTED, {10053, "Connection is aborted due to timeout or other failure"}},
      {EADDRNOTAVAIL, {10049, "Address not available from the local machine"}},
      {EADDRINUSE, {10048, "Address in use"}},
  };
  if (ec == asio::error::host_not_found || ec == asio::error::service_not_found)
    return {TcpClient::sckHostNotFound, "Authoritative answer: Host not found"};
  if (ec == asio::error::host_not_found_try_again)
    return {11002, "Non-authoritative answer: Host not found"};
  if (ec == asio::error::no_data) return {11004, "Valid name, no data record of requested type"};
  if (ec == asio::error::no_recovery) return {11003, "Non-recoverable errors"};
  if (ec.category() == boost::system::system_category()) {
    for (const Row& row : kSystemErrors)
      if (row.err == ec.value()) return row.out;
  }
  return {ec.value(), nullptr};
}

// The peer going away, however abruptly, is a close, not an error.
bool IsPeerClose(const error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::error::connection_aborted;
}

}  // namespace

struct TcpClient::Conn {
  Conn(TcpClient* o, asio::io_context& io, std::size_t readSize)
      : owner(o), socket(io), resolver(io), in(readSize) {}

  TcpClient* owner;  // null once closed or destroyed: nothing more is reported
  tcp::socket socket;
  tcp::resolver resolver;
  std::string out;      // gathering the next write
  std::string writing;  // owned by the write in flight; swapped with out, so both keep capacity
  bool writeInFlight = false;
  std::uint64_t written = 0;
  bool flushQueued = false;
  bool reading = false;  // a read is under way
  std::vector<char> in;
  std::string chunk;
};

TcpClient::TcpClient(EventLoop& loop) : loop_(loop) {}

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Connect(const std::string& host, int port) {
  if (state_ != sckClosed || port < 1 || port > 65535) return false;
  conn_ = std::make_shared<Conn>(this, loop_.io(), readSize_);
  state_ = sckConnecting;
  auto c = conn_;
  c->resolver.async_resolve(
      host, std::to_string(port), [c](const error_code& ec, tcp::resolver::results_type found) {
        if (c->owner == nullptr) return;
        if (ec) {
          const SocketError e = Translate(ec);
          return c->owner->lost(sckError, e.number, e.description ? e.description : ec.message());
        }
        asio::async_connect(c->socket, found, [c](const error_code& ec, const tcp::endpoint&) {
          if (c->owner == nullptr) return;
          TcpClient& self = *c->owner;
          if (ec) {
            const SocketError e = Translate(ec);
            return self.lost(sckError, e.number, e.description ? e.description : ec.message());
          }
          // Writes are already batched per loop turn; Nagle would only add delay.
          error_code ignored;
          c->socket.set_option(tcp::no_delay(true), ignored);
          if (self.receiveBuffer_ > 0) {
            c->socket.set_option(asio::socket_base::receive_buffer_size(self.receiveBuffer_), ignored);
          }
          self.state_ = sckConnected;
          if (self.OnConnect) self.OnConnect();
          if (c->owner != nullptr && !self.readPaused_ && !c->reading) startRead(c);
        });
      });
  return true;
}

void TcpClient::Close() {
  state_ = sckClosed;
  readPaused_ = false;  // a new connection reads from the start
  if (!conn_) return;
  auto c = std::move(conn_);
  c->owner = nullptr;
  c->resolver.cancel();
  error_code ignored;
  // Bytes given to SendData are not lost to a Close in the same turn: the write in flight
  // (or the queued flush) finishes the job and closes the socket behind it.
  if (c->socket.is_open()) c->socket.shutdown(tcp::socket::shutdown_receive, ignored);
  if (!c->writeInFlight && !c->flushQueued) c->socket.close(ignored);
}

std::size_t TcpClient::Unsent() const {
  return conn_ ? conn_->out.size() + conn_->writing.size() : 0;
}

std::uint64_t TcpClient::Written() const { return conn_ ? conn_->written : 0; }

void TcpClient::PauseReading(bool paused) {
  readPaused_ = paused;
  if (!paused && state_ == sckConnected && conn_ && !conn_->reading) startRead(conn_);
}

bool TcpClient::SendData(std::string_view bytes) {
  if (state_ != sckConnected) return false;
  conn_->out.append(bytes);
  if (conn_->writeInFlight) return true;
  if (conn_->out.size() >= kWriteNowBytes) {
    startWrite(conn_);
  } else {
    scheduleFlush(conn_);
  }
  return true;
}

void TcpClient::scheduleFlush(const std::shared_ptr<Conn>& c) {
  if (c->flushQueued) return;
  c->flushQueued = true;
  c->owner->loop_.AtEndOfTurn([c] {
    c->flushQueued = false;
    if (c->writeInFlight) return;
    if (!c->out.empty()) return startWrite(c);
    if (c->owner == nullptr) {
      error_code ignored;
      c->socket.close(ignored);
    }
  });
}

void TcpClient::startWrite(const std::shared_ptr<Conn>& c) {
  c->writing.swap(c->out);
  c->writeInFlight = true;
  asio::async_write(c->socket, asio::buffer(c->writing), [c](const error_code& ec, std::size_t n) {
    c->writeInFlight = false;
    c->written += n;
    c->writing.clear();
    // A backlog's buffers go back once it is written; the two swap, so both are checked.
    ReleaseIfOver(c->writing, kKeepCapacity);
    ReleaseIfOver(c->out, kKeepCapacity);
    if (c->owner == nullptr) {
      // Closed by this side while writing: finish what was queued, then close.
      error_code ignored;
      if (!ec && !c->out.empty()) return startWrite(c);
      c->socket.close(ignored);
      return;
    }
    TcpClient& self = *c->owner;
    if (ec) {
      if (IsPeerClose(ec)) return self.lost(sckClosing, 0, {});
      const SocketError e = Translate(ec);
      return self.lost(sckError, e.number, e.description ? e.description : ec.message());
    }
    if (!c->out.empty()) return startWrite(c);
    if (self.OnSendComplete) self.OnSendComplete();
  });
}

void TcpClient::startRead(const std::shared_ptr<Conn>& c) {
  c->reading = true;
  c->socket.async_read_some(asio::buffer(c->in), [c](const error_code& ec, std::size_t n) {
    c->reading = false;
    if (c->owner == nullptr) return;
    TcpClient& self = *c->owner;
    if (ec) {
      if (IsPeerClose(ec)) return self.lost(sckClosing, 0, {});
      const SocketError e = Translate(ec);
      return self.lost(sckError, e.number, e.description ? e.description : ec.message());
    }
    c->chunk.assign(c->in.data(), n);
    if (self.OnDataArrival) self.OnDataArrival(c->chunk);
    if (c->owner != nullptr && !c->owner->readPaused_) startRead(c);
  });
}

void TcpClient::lost(int newState, int number, const std::string& description) {
  // A read and a write can both fail on one broken connection; the first one reports.
  if (state_ != sckConnecting && state_ != sckConnected) return;
  state_ = newState;
  if (newState == sckClosing) {
    if (OnClose) OnClose();
  } else if (OnError) {
    OnError(number, description);
  }
}

}  // namespace qz::platform
