#pragma once
// A TCP client socket in the manner of the classic socket control: Connect, Close,
// SendData, State, and events for connect, peer close, error, arriving data and a drained
// send buffer. Events run on the event loop; none fires from inside a call to the client.
//
// Output is buffered: SendData appends, and the buffer is written once at the end of the
// loop turn (or at once when it grows large), so many small sends cost one system call.
// The buffer is not bounded here: the owner watches Unsent() and holds back what feeds it
// (PauseReading stops taking input until it is resumed). A buffer that grew for a backlog
// is given back once it has drained.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

namespace qz::platform {

class TcpClient {
 public:
  // State() values, numbered as the socket control numbers them.
  static constexpr int sckClosed = 0;
  static constexpr int sckConnecting = 6;  // also while the host name is being resolved
  static constexpr int sckConnected = 7;
  static constexpr int sckClosing = 8;  // the peer has closed; Close() to finish
  static constexpr int sckError = 9;    // a connect or socket error; Close() to reset

  // Socket-control error numbers the callers test for.
  static constexpr int sckConnectionRefused = 10061;
  static constexpr int sckTimedOut = 10060;
  static constexpr int sckHostNotFound = 11001;

  // Output above this many bytes is written without waiting for the end of the turn.
  static constexpr std::size_t kWriteNowBytes = 64 * 1024;
  // An output buffer that grew past this for a backlog is freed once it is empty.
  static constexpr std::size_t kKeepCapacity = 4 * kWriteNowBytes;

  explicit TcpClient(EventLoop& loop);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Starts connecting; OnConnect or OnError follows. False (and nothing starts) when the
  // socket is not closed or the port is out of range.
  bool Connect(const std::string& host, int port);
  // Closes at once as far as this side is concerned (State 0, no more events). Output
  // already given to SendData is still written out before the socket closes.
  void Close();
  // Queues bytes for sending; false (bytes dropped) unless connected.
  bool SendData(std::string_view bytes);
  int State() const { return state_; }
  // Bytes given to SendData and not yet written to the socket.
  std::size_t Unsent() const;
  // Bytes written to the socket since the connection began.
  std::uint64_t Written() const;
  // While paused no more is read from the socket (what the peer sends waits in its TCP
  // window); a read already under way still delivers its bytes.
  void PauseReading(bool paused);
  // The most one read takes from the socket; set before Connect. A reader that serves some
  // of its input ahead of the rest needs to see well past what it handles in one turn.
  void ReadSize(std::size_t bytes) { readSize_ = bytes; }
  // The kernel's receive buffer for the socket, in place of the system's own that grows
  // with the traffic; set before Connect. What the peer sends while reading is paused
  // waits in the peer's buffers beyond this.
  void ReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }

  std::function<void()> OnConnect;
  std::function<void()> OnClose;  // the peer closed the connection
  std::function<void(int number, const std::string& description)> OnError;
  std::function<void(const std::string& bytes)> OnDataArrival;
  std::function<void()> OnSendComplete;  // everything sent so far has been written

 private:
  struct Conn;
  static void startRead(const std::shared_ptr<Conn>& c);
  static void startWrite(const std::shared_ptr<Conn>& c);
  static void scheduleFlush(const std::shared_ptr<Conn>& c);
  void lost(int newState, int number, const std::string& description);

  EventLoop& loop_;
  int state_ = sckClosed;
  bool readPaused_ = false;
  std::size_t readSize_ = 16 * 1024;
  int receiveBuffer_ = 0;  // 0: the system's
  // One per connection attempt; pending operations hold it, so a closed or destroyed
  // client leaves them nothing to call back into.
  std::shared_ptr<Conn> conn_;
};

}  // namespace qz::platform
