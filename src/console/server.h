#pragma once
// The console's HTTP and WebSocket server on the node's io_context. Its workings (Beast)
// stay in console_server.cpp, the one file that includes Beast.
#include <cstdint>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace qz::console {

class Console;

class Server {
 public:
  Server(boost::asio::io_context& io, Console& console);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1 at port (0: any free one); returns the port bound. Throws when the
  // port cannot be had.
  std::uint16_t Listen(std::uint16_t port);
  // Closes the listener and every connection; no callback reaches the console afterwards.
  void Stop();
  // Queues a text message to one WebSocket session.
  void Send(int session, std::string message);

 private:
  struct Hub;
  std::shared_ptr<Hub> hub_;
};

}  // namespace qz::console
