#pragma once
// Stand-ins for the servers the updater talks to, on loopback and on threads of their own,
// so a test pumps only the node's loop:
//   LocalHttpServer: answers GET requests from a table of paths (whole, 404, dropped part
//     way, or stalled until the client gives up);
//   LocalVersionServer: plays a script of the version protocol (read the query, ask for
//     the report, send the list in pieces) and records what the node sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qz::test {

// A listening loopback socket on a free port.
inline int ListenLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Waits until fd is readable or the stop pipe is; false on stop. No timeout: the owner
// ends every wait through the pipe.
inline bool WaitReadable(int fd, int stopFd) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return false;
    if (p[0].revents != 0) return true;
  }
}

inline void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

class LocalHttpServer {
 public:
  enum class Mode { Whole, DropHalfway, Stall };
  struct Route {
    int status = 200;
    std::string body;
    Mode mode = Mode::Whole;
  };

  LocalHttpServer() {
    listen_ = ListenLoopback(port_);
    if (pipe(stop_) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { Run(); });
  }
  ~LocalHttpServer() {
    char c = 1;
    ssize_t ignored = write(stop_[1], &c, 1);
    (void)ignored;
    thread_.join();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  void Serve(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  void Serve(const std::string& path, std::string body) { Serve(path, Route{200, std::move(body), Mode::Whole}); }
  std::string Url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  std::string Base() const { return Url(""); }
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Run() {
    while (WaitReadable(listen_, stop_[0])) {
      const int conn = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      Answer(conn);
      close(conn);
    }
  }

  void Answer(int conn) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!WaitReadable(conn, stop_[0])) return;
      const ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t sp1 = request.find(' ');
    const std::size_t sp2 = request.find(' ', sp1 + 1);
    const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    Route route{404, "not here", Mode::Whole};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + (route.status == 200 ? " OK" : " Not Found") +
                       "\r\nContent-Length: " + std::to_string(route.body.size()) +
                       "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (route.mode == Mode::Whole) {
      SendAll(conn, head + route.body);
      return;
    }
    SendAll(conn, head + route.body.substr(0, route.body.size() / 2));
    if (route.mode == Mode::Stall) {
      // Hold the connection until the client hangs up (or the server stops).
      while (WaitReadable(conn, stop_[0])) {
        if (recv(conn, buf, sizeof buf, 0) <= 0) return;
      }
    }
  }

  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

class LocalVersionServer {
 public:
  struct Step {
    enum Kind { ReadQuery, AskReport, ReadReport, Send, WaitGo, Close } kind;
    std::string data;
  };

  explicit LocalVersionServer(std::vector<Step> script) : script_(std::move(script)) {
    listen_ = ListenLoopback(port_);
    if (pipe(stop_) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { Run(); });
  }
  ~LocalVersionServer() {
    char c = 1;
    ssize_t ignored = write(stop_[1], &c, 1);
    (void)ignored;
    Go();
    thread_.join();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
  }
  LocalVersionServer(const LocalVersionServer&) = delete;
  LocalVersionServer& operator=(const LocalVersionServer&) = delete;

  // The address setting that points the node here.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Releases the next WaitGo step.
  void Go() {
    std::lock_guard lock(mutex_);
    ++go_;
    cv_.notify_all();
  }
  std::string Query() const {
    std::lock_guard lock(mutex_);
    return query_;
  }
  std::string Report() const {
    std::lock_guard lock(mutex_);
    return report_;
  }
  int StepsDone() const { return stepsDone_.load(); }

 private:
  // Reads until n "^" have come, then takes what follows in the same burst.
  std::string ReadCarets(int conn, int n) {
    std::string got;
    char buf[4096];
    while (std::count(got.begin(), got.end(), '^') < n) {
      if (!WaitReadable(conn, stop_[0])) return got;
      const ssize_t k = recv(conn, buf, sizeof buf, 0);
      if (k <= 0) return got;
      got.append(buf, static_cast<std::size_t>(k));
    }
    return got;
  }

  void Run() {
    if (!WaitReadable(listen_, stop_[0])) return;
    const int conn = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    int released = 0;
    for (const Step& step : script_) {
      switch (step.kind) {
        case Step::ReadQuery: {
          const std::string q = ReadCarets(conn, 3);
          std::lock_guard lock(mutex_);
          query_ = q;
          break;
        }
        case Step::AskReport: SendAll(conn, step.data.empty() ? "^R^" : step.data); break;
        case Step::ReadReport: {
          // The report holds 19 "^"; the last value follows the last of them.
          std::string r = ReadCarets(conn, 19);
          pollfd p{conn, POLLIN, 0};
          char buf[4096];
          while (poll(&p, 1, 100) > 0) {
            const ssize_t k = recv(conn, buf, sizeof buf, 0);
            if (k <= 0) break;
            r.append(buf, static_cast<std::size_t>(k));
          }
          std::lock_guard lock(mutex_);
          report_ = r;
          break;
        }
        case Step::Send: SendAll(conn, step.data); break;
        case Step::WaitGo: {
          std::unique_lock lock(mutex_);
          ++released;
          cv_.wait(lock, [&] { return go_ >= released; });
          break;
        }
        case Step::Close: shutdown(conn, SHUT_WR); break;
      }
      ++stepsDone_;
    }
    // Hold the connection until the node closes it or the server stops.
    char buf[256];
    while (WaitReadable(conn, stop_[0])) {
      if (recv(conn, buf, sizeof buf, 0) <= 0) break;
    }
    close(conn);
  }

  std::vector<Step> script_;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int go_ = 0;
  std::atomic<int> stepsDone_{0};
  std::string query_;
  std::string report_;
  std::thread thread_;
};

}  // namespace qz::test
