#pragma once
// A stand-in for the FT8/PSK-reporter feed server, on loopback and on a thread of its own
// so a test pumps only the node's loop. Per connection it greets, waits for the caller's
// call, answers with a " de " line and then sends what the test hands it, one write per
// Send, so a test decides where the reads are cut. It can close the connection or simply
// fall silent. ReporterLine builds the 75-character lines it plays.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/local_servers.h"

namespace qz::test {

// A reporter line: "DX de ", the spotter and ":", the frequency in Hz right-aligned in
// columns 20-30, the DX call from column 33, the mode word in columns 46-51, the SNR ending
// in column 55 and "dB" in 57-58, the locators in 61-64 and 66-69, the time in 71-75.
inline std::string ReporterLine(std::string_view spotter, std::string_view hz, std::string_view dx,
                                std::string_view mode = "FT8", std::string_view snr = "-12",
                                std::string_view time = "0440Z", std::string_view spotterGrid = "JO31",
                                std::string_view dxGrid = "PM95") {
  std::string l = "DX de " + std::string(spotter) + ":";
  auto at = [&](std::size_t column, std::string_view text) {
    if (l.size() < column - 1) l.resize(column - 1, ' ');
    l.replace(column - 1, std::min(text.size(), l.size() - (column - 1)), text);
  };
  if (l.size() < 30 - hz.size()) l.resize(30 - hz.size(), ' ');
  l += hz;
  at(33, dx);
  at(46, mode);
  at(56 - snr.size(), snr);
  at(57, "dB");
  at(61, spotterGrid);
  at(66, dxGrid);
  at(71, time);
  l.resize(75, ' ');
  return l;
}

class Ft8FeedServer {
 public:
  static constexpr std::string_view kGreeting = "PSK reporter feed\r\nPlease enter your call: ";

  Ft8FeedServer() {
    listen_ = ListenLoopback(port_);
    if (pipe(stop_) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { Run(); });
  }
  ~Ft8FeedServer() {
    char c = 1;
    ssize_t ignored = write(stop_[1], &c, 1);
    (void)ignored;
    thread_.join();
    Drop();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
  }
  Ft8FeedServer(const Ft8FeedServer&) = delete;
  Ft8FeedServer& operator=(const Ft8FeedServer&) = delete;

  int Port() const { return port_; }
  // Connections accepted so far, and those that logged in (sent a call and got " de ").
  int Connections() const { return connections_.load(); }
  int LogIns() const { return logIns_.load(); }
  bool Connected() const {
    std::lock_guard lock(mutex_);
    return conn_ >= 0;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // One write to the connection that has logged in; false when there is none.
  bool Send(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (conn_ < 0 || !loggedIn_) return false;
    SendAll(conn_, bytes);
    return true;
  }
  // The server ends the connection.
  void CloseConnection() {
    std::lock_guard lock(mutex_);
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
  }

 private:
  void Drop() {
    std::lock_guard lock(mutex_);
    if (conn_ >= 0) close(conn_);
    conn_ = -1;
    loggedIn_ = false;
  }

  void Run() {
    while (WaitReadable(listen_, stop_[0])) {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Drop();
      {
        std::lock_guard lock(mutex_);
        conn_ = fd;
      }
      ++connections_;
      SendAll(fd, kGreeting);
      std::string received;
      char buf[4096];
      // Serve this connection until it ends; a new caller is taken only after that.
      while (WaitReadable(fd, stop_[0])) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
        const std::size_t end = received.find("\r\n");
        if (end == std::string::npos) continue;
        std::lock_guard lock(mutex_);
        if (!loggedIn_) {
          const std::string call = received.substr(0, end);
          calls_.push_back(call);
          // Counted before the answer goes: a test that sees the answer sees the count.
          loggedIn_ = true;
          ++logIns_;
          SendAll(fd, "Hello " + call + " de PSKFEED 14-Dec-2026 >\r\n");
        }
        received.erase(0, end + 2);
      }
      Drop();
    }
  }

  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  int conn_ = -1;
  bool loggedIn_ = false;
  std::vector<std::string> calls_;
  std::atomic<int> connections_{0};
  std::atomic<int> logIns_{0};
  std::thread thread_;
};

}  // namespace qz::test
