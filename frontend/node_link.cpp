#include "node_link.h"

#include <array>
#include <chrono>

#include <boost/asio/write.hpp>

#include "platform/clock.h"
#include "platform/memory.h"

namespace qz::front {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// How a text from the node is quoted in the log: at most 40 bytes, control bytes shown.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text.substr(0, 40)) {
    if (static_cast<unsigned char>(c) < 32) {
      out += "<" + std::to_string(static_cast<unsigned char>(c)) + ">";
    } else {
      out += c;
    }
  }
  return out + (text.size() > 40 ? "...\"" : "\"");
}

// The front end makes its node link as it starts and keeps it to the end, so the link's
// birth is the program's start.
std::string LocalStartTime(const platform::Clock& clock) {
  const platform::WallTime now = clock.Now();
  const std::int64_t utc = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return ProgramStartText(utc + clock.UtcOffsetSeconds(now));
}

}  // namespace

// One connection of the node. The pending read holds it alive; owner is cleared when
// the link drops it, after which its handlers do nothing.
struct NodeLink::Session : std::enable_shared_from_this<Session> {
  Session(NodeLink* o, tcp::socket s) : owner(o), socket(std::move(s)) {}

  void do_read() {
    socket.async_read_some(asio::buffer(in),
                           [self = shared_from_this()](const error_code& ec, std::size_t n) {
                             self->on_read(ec, n);
                           });
  }

  void on_read(const error_code& ec, std::size_t n) {
    if (owner == nullptr) return;
    if (ec) {
      return owner->Lost(*this, ec == asio::error::eof ? std::string("the node closed the link")
                                                        : "link read failed: " + ec.message());
    }
    reader.Feed(std::string_view(in.data(), n));
    owner->Arrived(*this);
    if (owner != nullptr) do_read();
  }

  void Send(std::string_view bytes) {
    out.append(bytes);
    ScheduleFlush();
  }

  void ScheduleFlush() {
    if (flushQueued || writeInFlight) return;
    flushQueued = true;
    owner->loop_.AtEndOfTurn([self = shared_from_this()] {
      self->flushQueued = false;
      if (self->owner != nullptr && !self->writeInFlight && !self->out.empty()) self->do_write();
    });
  }

  void do_write() {
    writing.swap(out);
    writeInFlight = true;
    asio::async_write(socket, asio::buffer(writing),
                      [self = shared_from_this()](const error_code& ec, std::size_t) {
                        self->on_write(ec);
                      });
  }

  void on_write(const error_code& ec) {
    writeInFlight = false;
    // What a failed write held is counted among what the node never got.
    if (ec && owner != nullptr) return owner->Lost(*this, "link write failed: " + ec.message());
    writing.clear();
    if (owner == nullptr) return;
    if (!out.empty()) return do_write();
    // A backlog's buffers go back once it is written (the two swap: both are checked).
    platform::ReleaseIfOver(writing, kKeepCapacity);
    platform::ReleaseIfOver(out, kKeepCapacity);
    if (stage == Stage::Up) owner->events_.OnLinkDrained();
  }

  void Drop() {
    owner = nullptr;
    error_code ignored;
    socket.close(ignored);
  }

  NodeLink* owner;
  tcp::socket socket;
  Stage stage = Stage::Greeting;
  NodeRecordReader reader;
  static constexpr std::size_t kKeepCapacity = 256 * 1024;

  std::array<char, 64 * 1024> in;
  std::string out;      // gathering the next write
  std::string writing;  // owned by the write in flight
  bool writeInFlight = false;
  bool flushQueued = false;
};

NodeLink::NodeLink(platform::EventLoop& loop, const Config& cfg, core::Reporter& log,
                   NodeLinkEvents& events)
    : loop_(loop), cfg_(cfg), log_(log), events_(events), handshakeTimer_(loop, kHandshakeMs),
      startTime_(LocalStartTime(loop.clock())) {
  handshakeTimer_.OnTick([this] {
    handshakeTimer_.Enabled(false);
    if (session_ && session_->stage != Stage::Up) Lost(*session_, "the node did not finish the handshake");
  });
}

NodeLink::~NodeLink() { Close(); }

bool NodeLink::Listen(std::string& error) {
  listener_ = std::make_shared<Listener>(
      loop_, [this](tcp::socket s) { Accepted(std::move(s)); },
      [this](const std::string& what) { log_.ErrorHandler("NodeLink", what); });
  return listener_->Open(cfg_.linkAddress, cfg_.linkPort, error);
}

void NodeLink::Close() {
  if (listener_) listener_->Close();
  handshakeTimer_.Enabled(false);
  if (session_) session_->Drop();
  session_.reset();
}

bool NodeLink::Up() const { return session_ && session_->stage == Stage::Up; }

std::string* NodeLink::Out() {
  if (!Up()) return nullptr;
  session_->ScheduleFlush();
  return &session_->out;
}

std::size_t NodeLink::Unsent() const {
  return session_ ? session_->out.size() + session_->writing.size() : 0;
}

void NodeLink::Accepted(tcp::socket socket) {
  error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (session_) Lost(*session_, "a new connection of the node replaces this one");
  socket.set_option(tcp::no_delay(true), ec);
  socket.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), ec);
  session_ = std::make_shared<Session>(this, std::move(socket));
  log_.ErrorHandler("NodeLink", "node connected from " + peer.address().to_string() + ":" +
                                    std::to_string(peer.port()));
  handshakeTimer_.Restart();
  session_->do_read();
}

void NodeLink::Arrived(Session& s) {
  while (s.owner != nullptr) {
    switch (s.stage) {
      case Stage::Greeting: {
        if (!Expect(s, kNodeGreeting, Stage::QrvAnswer)) return;
        std::string qrv;
        records::Qrv(qrv, kProgramName, kProgramVersion, cfg_.home.string());
        s.Send(qrv);
        break;
      }
      case Stage::QrvAnswer: {
        if (!Expect(s, cfg_.qrvAnswer, Stage::HelloAnswer)) return;
        std::string hello;
        records::Hello(hello, startTime_);
        s.Send(hello);
        break;
      }
      case Stage::HelloAnswer:
        if (!Expect(s, kHelloAnswer, Stage::Up)) return;
        handshakeTimer_.Enabled(false);
        log_.ErrorHandler("NodeLink", "link up");
        events_.OnLinkUp();
        break;
      case Stage::Up:
        while (s.owner != nullptr && s.reader.Next(fields_)) events_.OnNodeRecord(fields_);
        return;
    }
  }
}

bool NodeLink::Expect(Session& s, std::string_view text, Stage next) {
  while (true) {
    const std::string_view unread = s.reader.Unread();
    if (unread.starts_with(text)) {
      s.reader.Consume(text.size());
      s.stage = next;
      return true;
    }
    if (text.starts_with(unread)) return false;  // the rest is still on its way
    // A record written before the handshake is through (an outgoing-connection request
    // from a node that kept running) is of no use yet: the node repeats those.
    const auto end = unread.find(kFromNodeEnd);
    if (end != std::string_view::npos) {
      log_.ErrorHandler("NodeLink", "record before the handshake ignored: " + Quote(unread.substr(0, end)));
      s.reader.Next(fields_);
      continue;
    }
    if (s.stage == Stage::QrvAnswer) {
      Lost(s, "the node answered QRV with " + Quote(unread.substr(0, 4)) + ", expected " +
                  Quote(text) + " (setting \"QRV Answer\" of both programs)");
    } else {
      Lost(s, "unexpected text from the node during the handshake: " + Quote(unread));
    }
    return false;
  }
}

void NodeLink::Lost(Session& s, const std::string& why) {
  if (&s != session_.get()) return;
  const bool wasUp = s.stage == Stage::Up;
  // Records not yet written go with the session (the node learns of the connections again
  // when it is back, but not what their lines were): the log says how much.
  const std::size_t unsent = s.out.size() + s.writing.size();
  log_.ErrorHandler("NodeLink", unsent == 0 ? why
                                            : why + "; up to " + std::to_string(unsent) +
                                                  " bytes of records for the node are dropped");
  s.Drop();
  auto keep = std::move(session_);  // s lives on in the handler that called us
  handshakeTimer_.Enabled(false);
  if (wasUp) events_.OnLinkDown();
}

}  // namespace qz::front
