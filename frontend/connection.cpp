#include "connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include "platform/memory.h"

namespace qz::front {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Output above this is written without waiting for the end of the turn.
constexpr std::size_t kWriteNowBytes = 64 * 1024;
// An output buffer that grew past this (a backlog) is freed once it has been written: with
// thousands of connections, buffers kept at their peak would hold the backlog's memory.
constexpr std::size_t kKeepCapacity = 8 * 1024;
constexpr char kIac = '\xff';

std::string AddressText(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

}  // namespace

void AppendTelnetData(std::string& out, std::string_view text) {
  for (std::size_t at = text.find(kIac); at != std::string_view::npos; at = text.find(kIac)) {
    out.append(text.substr(0, at + 1)).push_back(kIac);
    text.remove_prefix(at + 1);
  }
  out.append(text);
}

Connection::Connection(platform::EventLoop& loop, WriteBatch& batch, ConnectionEvents& events,
                       tcp::socket socket, std::size_t maxLine, std::size_t maxOutput)
    : loop_(loop),
      batch_(&batch),
      events_(&events),
      socket_(std::move(socket)),
      resolver_(loop.io()),
      state_(State::Open),
      maxOutput_(maxOutput),
      input_(maxLine) {}

Connection::Connection(platform::EventLoop& loop, WriteBatch& batch, ConnectionEvents& events,
                       std::size_t maxLine, std::size_t maxOutput)
    : loop_(loop),
      batch_(&batch),
      events_(&events),
      socket_(loop.io()),
      resolver_(loop.io()),
      state_(State::Connecting),
      maxOutput_(maxOutput),
      input_(maxLine) {}

void Connection::Start() {
  prepareSocket();
  do_read();
}

void Connection::Connect(const std::string& host, const std::string& port) {
  resolver_.async_resolve(
      host, port, [self = shared_from_this(), host](const error_code& ec,
                                                   const tcp::resolver::results_type& found) {
        if (self->state_ == State::Gone) return;
        if (ec) return self->finish("cannot resolve " + host + ": " + ec.message());
        asio::async_connect(self->socket_, found,
                            [self](const error_code& ec2, const tcp::endpoint&) {
                              if (self->state_ == State::Gone) return;
                              if (ec2) return self->finish("cannot connect: " + ec2.message());
                              self->state_ = State::Open;
                              self->prepareSocket();
                              if (self->events_) self->events_->OnConnectionEstablished(*self);
                              if (self->state_ != State::Gone) self->do_read();
                            });
      });
}

void Connection::prepareSocket() {
  error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  // A client that vanishes without a word (a dropped line) is noticed at last.
  socket_.set_option(asio::socket_base::keep_alive(true), ignored);
  const auto remote = socket_.remote_endpoint(ignored);
  if (!ignored) address = AddressText(remote.address());
  const auto local = socket_.local_endpoint(ignored);
  if (!ignored) localPort = local.port();
}

void Connection::do_read() {
  socket_.async_read_some(asio::buffer(in_),
                          [self = shared_from_this()](const error_code& ec, std::size_t n) {
                            self->on_read(ec, n);
                          });
}

void Connection::on_read(const error_code& ec, std::size_t n) {
  if (state_ == State::Gone) return;
  if (ec) return finish({});  // the peer closed or vanished
  if (state_ == State::Open) {
    // A node link speaks no telnet. A link we dialled is read as telnet only up to the
    // peer's log-in prompt, which may come with option bytes.
    if (mode == Mode::Node && !awaitingPrompt) input_.PlainData();
    lines_.clear();
    const int count = input_.Feed(std::string_view(in_.data(), n), lines_);
    if (events_) events_->OnConnectionLines(*this, lines_, count);
    if (state_ == State::Open && events_ && events_->HoldReading(*this)) {
      readHeld_ = true;
      return;
    }
  }
  // While closing, input is read only to see the peer's end, and dropped.
  if (state_ != State::Gone) do_read();
}

void Connection::ResumeReading() {
  if (!readHeld_) return;
  readHeld_ = false;
  if (state_ != State::Gone) do_read();
}

void Connection::Send(std::string_view text) {
  if (state_ != State::Open || text.empty()) return;
  if (mode == Mode::Node) {
    out_.append(text);
  } else {
    AppendTelnetData(out_, text);
  }
  if (Unsent() > maxOutput_) return CloseNow("output overflow");
  if (writeInFlight_) return;
  if (out_.size() >= kWriteNowBytes) return do_write();
  scheduleFlush();
}

void Connection::scheduleFlush() {
  if (flushQueued_ || batch_ == nullptr) return;
  flushQueued_ = true;
  batch_->Add(shared_from_this());
}

bool Connection::BeginBatchWrite() {
  flushQueued_ = false;
  if (state_ == State::Gone || writeInFlight_) return false;
  if (writing_.empty() && out_.empty()) {
    if (state_ == State::Flushing) halfClose();
    return false;
  }
  takeOutput();
  writeInFlight_ = true;
  return true;
}

void Connection::EndBatchWrite(long result) {
  if (result < 0) {
    return on_write(error_code(static_cast<int>(-result), boost::system::system_category()));
  }
  const auto sent = static_cast<std::size_t>(result);
  if (sent == writing_.size()) return on_write({});
  // The socket is full. The rest waits for it to drain, and then goes with any later
  // output in a pass of the batch: a slow reader's writes stay off the loop thread.
  writing_.erase(0, sent);
  socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const error_code& ec) {
    self->writeInFlight_ = false;
    if (self->state_ == State::Gone) return;
    if (ec) return self->finish({});
    if (self->batch_ == nullptr) return self->do_write();
    self->scheduleFlush();
  });
}

void Connection::takeOutput() {
  if (writing_.empty()) {
    writing_.swap(out_);
  } else {
    writing_.append(out_);
    out_.clear();
  }
}

void Connection::do_write() {
  takeOutput();
  writeInFlight_ = true;
  writeWriting();
}

void Connection::writeWriting() {
  asio::async_write(socket_, asio::buffer(writing_),
                    [self = shared_from_this()](const error_code& ec, std::size_t) {
                      self->on_write(ec);
                    });
}

void Connection::on_write(const error_code& ec) {
  writeInFlight_ = false;
  writing_.clear();
  // The two buffers swap, so either may have grown.
  bool freed = platform::ReleaseIfOver(writing_, kKeepCapacity);
  freed |= platform::ReleaseIfOver(out_, kKeepCapacity);
  if (freed && batch_ != nullptr) batch_->BufferFreed();
  if (state_ == State::Gone) return;
  if (ec) return finish({});  // the peer vanished mid-write
  if (!out_.empty()) return batch_ != nullptr ? scheduleFlush() : do_write();
  if (state_ == State::Flushing) halfClose();
}

void Connection::CloseAfterFlush() {
  if (state_ == State::Connecting) return CloseNow();
  if (state_ != State::Open) return;
  state_ = State::Flushing;
  if (!writeInFlight_ && !flushQueued_) scheduleFlush();
}

void Connection::halfClose() {
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  state_ = State::Draining;
  // The rest of the input is read only to see the peer's end.
  ResumeReading();
}

void Connection::CloseNow(std::string_view reason) { finish(reason); }

void Connection::finish(std::string_view reason) {
  if (state_ == State::Gone) return;
  state_ = State::Gone;
  if (!reason.empty()) endReason_ = std::string(reason);
  error_code ignored;
  resolver_.cancel();
  socket_.close(ignored);
  out_.clear();
  out_.shrink_to_fit();
  held.clear();
  loop_.AtEndOfTurn([self = shared_from_this()] {
    if (self->events_) self->events_->OnConnectionClosed(*self);
  });
}

}  // namespace qz::front
