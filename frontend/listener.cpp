#include "listener.h"

#include <chrono>

namespace qz::front {

namespace asio = boost::asio;
using boost::system::error_code;

Listener::Listener(platform::EventLoop& loop, AcceptFn onAccept, ReportFn report)
    : acceptor_(loop.io()),
      retry_(loop.io()),
      onAccept_(std::move(onAccept)),
      report_(std::move(report)) {}

bool Listener::Open(const std::string& address, int port, std::string& error) {
  error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) {
    error = "bad address " + address;
    return false;
  }
  const tcp::endpoint at(ip, static_cast<unsigned short>(port));
  acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  // The longest queue the system allows: thousands may knock at the same moment.
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    acceptor_.close(ec);
    return false;
  }
  port_ = acceptor_.local_endpoint(ec).port();
  do_accept();
  return true;
}

void Listener::Close() {
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

void Listener::do_accept() {
  acceptor_.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
    self->on_accept(ec, std::move(socket));
  });
}

void Listener::on_accept(const error_code& ec, tcp::socket socket) {
  if (closed_) return;
  if (!ec) {
    onAccept_(std::move(socket));
    return do_accept();
  }
  if (ec == asio::error::connection_aborted) return do_accept();  // gone before we looked
  // Out of descriptors or memory: accepting again at once would spin. Existing connections
  // go on meanwhile, and some of them will close.
  report_("accept on port " + std::to_string(port_) + " failed: " + ec.message());
  retry_.expires_after(std::chrono::milliseconds(100));
  retry_.async_wait([self = shared_from_this()](const error_code& waitEc) {
    if (!waitEc && !self->closed_) self->do_accept();
  });
}

}  // namespace qz::front
