#pragma once
// The console's HTTP and WebSocket server on the node's io_context. Its workings (Beast)
// stay in console_server.cpp, the one file that includes Beast.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qz::platform {
class EventLoop;
class Timer;
}  // namespace qz::platform

namespace qz::console {

class Console;

class Server {
 public:
  // Connections that have shown the token, page loads and WebSocket sessions together: a
  // sysop's browser or two need a handful. One more that shows the token is closed.
  static constexpr std::size_t kMaxConnections = 32;
  // Connections that have not shown the token yet are held apart, so that they never
  // count against the sysop's. Each has this long, on the node's clock, to send a request
  // with the token, and is closed after that.
  static constexpr int kTokenWaitMs = 3000;
  // Connections waiting for their token, at most. A new one beyond that closes the one
  // that has waited longest, unless that one's request has arrived and is to be read.
  static constexpr std::size_t kMaxWaiting = 32;
  // After a failed accept (no descriptor left, say) the next one waits this long, on the
  // node's clock, rather than failing again at once in a loop.
  static constexpr int kAcceptRetryMs = 1000;

  Server(platform::EventLoop& loop, Console& console);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1 at port (0: any free one); returns the port bound, or 0 when
  // another program holds the port (it may let it go). Throws on any other failure.
  std::uint16_t Listen(std::uint16_t port);
  // Closes the listener and every connection; no callback reaches the console afterwards.
  void Stop();
  // Queues a text message to one WebSocket session.
  void Send(int session, std::string message);
  // Connections open now, whatever they are doing.
  std::size_t Connections() const;
  // Connections that have not shown the token yet.
  std::size_t Waiting() const;

 private:
  struct Hub;
  std::shared_ptr<Hub> hub_;
  // On the node's loop, owned here so that it goes before the loop does; the hub reaches it
  // only while the server runs.
  std::unique_ptr<platform::Timer> acceptRetry_;
  // Closes the connections whose time to show the token is up; runs while any wait.
  std::unique_ptr<platform::Timer> tokenWait_;
};

}  // namespace qz::console
