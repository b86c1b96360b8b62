#pragma once
// A listening socket that hands every accepted connection to a callback. The pending
// accept holds the listener alive; Close() ends it.
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/event_loop.h"

namespace qz::front {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  using tcp = boost::asio::ip::tcp;
  using AcceptFn = std::function<void(tcp::socket)>;
  using ReportFn = std::function<void(const std::string&)>;

  Listener(platform::EventLoop& loop, AcceptFn onAccept, ReportFn report);

  // Binds and starts accepting; false with the reason in error. Port 0 takes any free one.
  bool Open(const std::string& address, int port, std::string& error);
  void Close();
  int Port() const { return port_; }

 private:
  void do_accept();
  void on_accept(const boost::system::error_code& ec, tcp::socket socket);

  tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  AcceptFn onAccept_;
  ReportFn report_;
  int port_ = 0;
  bool closed_ = false;
};

}  // namespace qz::front
