// The console's server: Boost.Beast HTTP and WebSocket on the node's io_context. This is the
// only file that includes Beast; it carries bytes and leaves every decision to Console.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/server.h"
#include "platform/event_loop.h"
#include "platform/timer.h"

namespace qz::console {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kRequestLimit = 64 * 1024;
constexpr std::size_t kMessageLimit = 1024 * 1024;
constexpr auto kHttpTimeout = std::chrono::seconds(30);
// How often the connections waiting for their token are looked at.
constexpr int kTokenWaitCheckMs = 500;
// The refusal's words: a browser reloading a console page whose token the node no longer
// takes (a new data/console.token, say) shows them rather than a bare 403. They tell nothing
// a page without the token could use.
constexpr std::string_view kRefused =
    "The node's console token has changed, or this address carries none: open the console's address with the "
    "new token (printed at the start of the node as \"Console ready: http://127.0.0.1:PORT/?token=...\", and "
    "kept in data/console.token).\n";

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

// What the sessions share with the server. The console pointer is cleared when the server
// stops, so a handler that runs after that reaches nothing.
struct Server::Hub : std::enable_shared_from_this<Server::Hub> {
  Hub(platform::EventLoop& loop_, Console& console_) : loop(loop_), acceptor(loop_.io()), console(&console_) {}

  class WsSession;
  class HttpSession;

  void Accept();
  // Makes room for one more connection waiting for its token; false when there is none.
  bool RoomToWait();
  // Closes the connections whose time to show the token is up.
  void EndWaits();

  platform::EventLoop& loop;
  tcp::acceptor acceptor;
  Console* console;
  platform::Timer* acceptRetry = nullptr;
  platform::Timer* tokenWait = nullptr;
  std::size_t connections = 0;  // sessions of either kind alive now
  std::size_t proven = 0;       // those that have shown the token
  std::uint64_t nextWaiting = 0;
  // Connections yet to show the token, longest waiting first: since when (the node's
  // clock), and the connection.
  std::map<std::uint64_t, std::pair<std::int64_t, std::weak_ptr<HttpSession>>> waiting;
  bool acceptFailing = false;   // the last accept failed; logged once per spell
  int nextSession = 0;
  std::map<int, std::weak_ptr<WsSession>> sessions;
  std::map<HttpSession*, std::weak_ptr<HttpSession>> pending;
};

// One page connection after its upgrade. Messages to the page wait in a queue and go out
// one write at a time (a WebSocket stream takes no second write while one is under way);
// the pending read or write keeps the session alive.
class Server::Hub::WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(std::shared_ptr<Hub> hub, beast::tcp_stream&& stream) : hub_(std::move(hub)), ws_(std::move(stream)) {
    ++hub_->connections;
    ++hub_->proven;  // only a request with the token is upgraded
  }
  ~WsSession() {
    --hub_->connections;
    --hub_->proven;
  }

  template <class Request>
  void Start(Request&& request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMessageLimit);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
  }

  void Send(std::string message) {
    queue_.push_back(std::move(message));
    if (open_ && !writing_) DoWrite();
  }

  void Close() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  void OnAccept(beast::error_code ec) {
    if (ec || hub_->console == nullptr) return;
    id_ = ++hub_->nextSession;
    hub_->sessions[id_] = weak_from_this();
    open_ = true;
    // Opening pushes the forms, which starts the first write.
    hub_->console->Opened(id_);
    if (open_ && !writing_ && !queue_.empty()) DoWrite();
    DoRead();
  }

  void DoRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) return Gone();
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (hub_->console == nullptr) return;
    if (ws_.got_text()) hub_->console->Received(id_, text);
    DoRead();
  }

  void DoWrite() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
  }

  void OnWrite(beast::error_code ec) {
    writing_ = false;
    if (ec) return Gone();
    queue_.pop_front();
    if (open_ && !queue_.empty()) DoWrite();
  }

  void Gone() {
    if (!open_) return;
    open_ = false;
    // A write still under way reads its message until it completes.
    queue_.erase(writing_ ? queue_.begin() + 1 : queue_.begin(), queue_.end());
    hub_->sessions.erase(id_);
    if (hub_->console != nullptr) hub_->console->Closed(id_);
  }

  std::shared_ptr<Hub> hub_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  int id_ = 0;
  bool open_ = false;
  bool writing_ = false;
};

// One HTTP connection: requests in turn until it closes or upgrades to a WebSocket.
class Server::Hub::HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Hub> hub, tcp::socket&& socket) : hub_(std::move(hub)), stream_(std::move(socket)) {
    ++hub_->connections;
  }

  void Start() {
    hub_->pending[this] = weak_from_this();
    waiting_ = ++hub_->nextWaiting;
    hub_->waiting[waiting_] = {hub_->loop.clock().SteadyMs(), weak_from_this()};
    if (hub_->tokenWait != nullptr) hub_->tokenWait->Enabled(true);
    DoRead();
  }

  ~HttpSession() {
    hub_->pending.erase(this);
    hub_->waiting.erase(waiting_);
    if (proven_) --hub_->proven;
    --hub_->connections;
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  // A request has arrived that is still to be read.
  bool RequestArrived() {
    beast::error_code ec;
    return stream_.socket().available(ec) > 0 && !ec;
  }

 private:
  void DoRead() {
    parser_.emplace();
    parser_->body_limit(kRequestLimit);
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec || hub_->console == nullptr) return Shut();
    http::request<http::string_body> request = parser_->release();
    RequestInfo info;
    info.target = View(request.target());
    info.host = View(request[http::field::host]);
    info.origin = View(request[http::field::origin]);
    info.cookie = View(request[http::field::cookie]);
    info.authorization = View(request[http::field::authorization]);
    // Without the token, or from elsewhere: a refusal that says why, and the connection ends.
    if (!hub_->console->Allowed(info)) {
      return Reply(http::status::forbidden, request, "text/plain; charset=utf-8", std::string(kRefused), false, true);
    }
    if (!proven_) {
      // The sysop's own connections are bounded apart from those still waiting.
      if (hub_->proven >= kMaxConnections) return Shut();
      hub_->waiting.erase(waiting_);
      proven_ = true;
      ++hub_->proven;
    }
    if (websocket::is_upgrade(request)) {
      auto ws = std::make_shared<WsSession>(hub_, std::move(stream_));
      ws->Start(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return Reply(http::status::method_not_allowed, request, {}, {}, false, false);
    }
    std::optional<Page> page = hub_->console->Get(info.target);
    if (!page) return Reply(http::status::not_found, request, {}, {}, false, false);
    Reply(http::status::ok, request, page->contentType, std::move(page->body), page->setTokenCookie, false);
  }

  void Reply(http::status status, const http::request<http::string_body>& request, std::string_view contentType,
             std::string body, bool setCookie, bool close) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::server, "qzcluster");
    response->set(http::field::cache_control, "no-store");
    response->set("Referrer-Policy", "no-referrer");  // the address holds the token
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    if (!contentType.empty()) {
      response->set(http::field::content_type, beast::string_view(contentType.data(), contentType.size()));
      response->set("Content-Security-Policy",
                    "default-src 'self'; connect-src 'self' ws://127.0.0.1:* ws://localhost:*; frame-ancestors 'none'");
    }
    if (setCookie) {
      response->set(http::field::set_cookie,
                    hub_->console->CookieName() + "=" + hub_->console->Token() + "; Path=/; HttpOnly; SameSite=Strict");
    }
    if (request.method() != http::verb::head) response->body() = std::move(body);
    response->keep_alive(!close && request.keep_alive());
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec || !response->keep_alive()) return self->Shut();
                        self->DoRead();
                      });
  }

  void Shut() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  std::shared_ptr<Hub> hub_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::uint64_t waiting_ = 0;  // its place among those waiting for the token
  bool proven_ = false;        // it has sent a request with the token
};

bool Server::Hub::RoomToWait() {
  if (waiting.size() < kMaxWaiting) return true;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    auto session = it->second.second.lock();
    if (session && session->RequestArrived()) continue;
    waiting.erase(it);
    if (session) session->Close();
    return true;
  }
  return false;
}

void Server::Hub::EndWaits() {
  const std::int64_t now = loop.clock().SteadyMs();
  while (!waiting.empty() && waiting.begin()->second.first + kTokenWaitMs <= now) {
    auto session = waiting.begin()->second.second.lock();
    waiting.erase(waiting.begin());
    if (session) session->Close();
  }
  if (waiting.empty() && tokenWait != nullptr) tokenWait->Enabled(false);
}

void Server::Hub::Accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->console == nullptr || !self->acceptor.is_open()) return;
    if (ec) {
      // Most often no descriptor is left. The connection waits in the backlog and would
      // fail again at once, round and round on a full core: try again later instead.
      if (!self->acceptFailing) {
        self->acceptFailing = true;
        self->console->AcceptFailed(ec.message());
      }
      if (self->acceptRetry != nullptr) self->acceptRetry->Restart();
      return;
    }
    self->acceptFailing = false;
    if (!self->RoomToWait()) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<HttpSession>(self, std::move(socket))->Start();
    }
    self->Accept();
  });
}

Server::Server(platform::EventLoop& loop, Console& console)
    : hub_(std::make_shared<Hub>(loop, console)),
      acceptRetry_(std::make_unique<platform::Timer>(loop, kAcceptRetryMs, false)),
      tokenWait_(std::make_unique<platform::Timer>(loop, kTokenWaitCheckMs, false)) {
  hub_->acceptRetry = acceptRetry_.get();
  hub_->tokenWait = tokenWait_.get();
  tokenWait_->OnTick([this] {
    if (hub_->console != nullptr) hub_->EndWaits();
  });
  acceptRetry_->OnTick([this] {
    acceptRetry_->Enabled(false);
    if (hub_->console != nullptr && hub_->acceptor.is_open()) hub_->Accept();
  });
}

Server::~Server() { Stop(); }

std::uint16_t Server::Listen(std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  hub_->acceptor.open(endpoint.protocol());
  hub_->acceptor.set_option(asio::socket_base::reuse_address(true));
  beast::error_code ec;
  hub_->acceptor.bind(endpoint, ec);
  if (ec == asio::error::address_in_use) {
    hub_->acceptor.close(ec);
    return 0;
  }
  if (ec) throw beast::system_error(ec, "bind");
  hub_->acceptor.listen(asio::socket_base::max_listen_connections);
  hub_->Accept();
  return hub_->acceptor.local_endpoint().port();
}

void Server::Stop() {
  if (hub_->console == nullptr) return;
  hub_->console = nullptr;
  hub_->acceptRetry = nullptr;
  hub_->tokenWait = nullptr;
  acceptRetry_->Enabled(false);
  tokenWait_->Enabled(false);
  beast::error_code ec;
  hub_->acceptor.close(ec);
  for (auto& [id, weak] : hub_->sessions) {
    if (auto session = weak.lock()) session->Close();
  }
  for (auto& [raw, weak] : hub_->pending) {
    if (auto session = weak.lock()) session->Close();
  }
}

std::size_t Server::Connections() const { return hub_->connections; }

std::size_t Server::Waiting() const { return hub_->waiting.size(); }

void Server::Send(int session, std::string message) {
  auto it = hub_->sessions.find(session);
  if (it == hub_->sessions.end()) return;
  if (auto ws = it->second.lock()) ws->Send(std::move(message));
}

}  // namespace qz::console
