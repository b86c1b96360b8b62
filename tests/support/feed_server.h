#pragma once
// A stand-in for a skimmer or RBN feed server, on loopback and on a thread of its own, so a
// test only waits on what the node or its users receive.
//
// Two ways to meet the node:
//   Dial mode:   FeedServer feed = FeedServer::Dial(telnetPort, "DK0RBN");
//     connects to qzfront's telnet port, answers "login: " with the call and waits for the
//     node to take it (it echoes the call line). The node takes a feed's log-in when its
//     cluster.cfg types the call "RBN" or "SKM" and lists it as an outgoing connection from
//     127.0.0.1 (not active, so nobody dials it):
//       Node Call^DK0RBN  Node Type^RBN  Outgoing Cluster^DK0RBN  IP Address^127.0.0.1
//       IP Port^1  Cluster Active^False
//     A refused log-in never gets ready;
//   Listen mode: FeedServer feed = FeedServer::Listen();  feed.Port() / feed.Address()
//     a server the node dials (an outgoing connection through qzfront's record "9"): on
//     the connection it sends "Please enter your call: ", takes the call line qzfront
//     answers with (CallGiven()), and is then ready. For a "SKM" call the node's reconnect
//     pass dials it (about a minute after start) when cluster.cfg lists it as an active
//     outgoing connection to Address() and Port():
//       Node Call^SK0SKM  Node Type^SKM  Outgoing Cluster^SK0SKM  IP Address^127.0.0.1
//       IP Port^<Port()>  Cluster Active^True
//     An "RBN" call is skipped by that pass and needs its own dialler.
// Then, in either mode:
//   feed.WaitReady()          true once the log-in is done (false on time-out);
//   feed.PlaySample()         the RBN sample, each line's time set to the current UTC minute,
//                             then NearMissLines() and BadFeedLines() (re-timed the same way);
//   feed.Play(lines)          the given lines, exactly as given (each sent with CR LF);
//   feed.WaitSent(n)          true once n lines in all have gone out;
//   feed.Received()           everything the node sent on the feed connection.
// Lines queued before the log-in is done wait for it. The server closes its connection when
// it is destroyed.
//
// The sample is read from QZ_SHARED_DATA_DIR (the shared reference data beside the source
// tree); SampleAvailable() is false when it is missing, and tests then skip.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/local_servers.h"

namespace qz::test {

inline std::filesystem::path SharedDataDir() {
#ifdef QZ_SHARED_DATA_DIR
  return QZ_SHARED_DATA_DIR;
#else
  return {};
#endif
}

inline std::filesystem::path RbnSamplePath() { return SharedDataDir() / "rbn-sample-20200705.tsv"; }
inline bool SampleAvailable() { return !SharedDataDir().empty() && std::filesystem::exists(RbnSamplePath()); }

// "HHMMZ" of the current UTC minute.
inline std::string UtcMinuteText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02dZ", tm.tm_hour, tm.tm_min);
  return text;
}

// The line with its closing "HHMMZ" (the last five characters) replaced by the given time.
inline std::string Retimed(std::string line, std::string_view hhmmz) {
  if (line.size() >= 5 && line.back() == 'Z') line.replace(line.size() - 5, 5, hhmmz);
  return line;
}

// The sample's feed lines as received (the part after the tab), times as recorded.
inline std::vector<std::string> RbnSampleLines() {
  std::vector<std::string> lines;
  std::ifstream in(RbnSamplePath(), std::ios::binary);
  for (std::string row; std::getline(in, row);) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    const std::size_t tab = row.find('\t');
    if (tab != std::string::npos) lines.push_back(row.substr(tab + 1));
  }
  return lines;
}

// A near miss of the sample's best-confirmed call: RW1N for RW1M, on its frequency, from a
// skimmer the sample does not hold. The node drops it as busted.
inline std::vector<std::string> NearMissLines() {
  return {"DX de DL8LAS-#:   7018.3  RW1N           CW    20 dB  18 WPM  CQ      2259Z"};
}

// Lines the parser must refuse, one fault each; none of their calls occurs elsewhere.
inline std::vector<std::string> BadFeedLines() {
  return {
      "DX de OK1FB-#:   7010.0  OK2AA  CW  2259Z",                                        // too short
      "DX de OK1FBCDEFGH  7011.0  OK2AB          CW    20 dB  18 WPM  CQ      2259Z",     // no colon
      "DX de OK1FB-#:    7012.0  OK2AC          XQ    20 dB  18 WPM  CQ      2259Z",     // unknown mode
      "DX de OK1FB-#:       0.0  OK2AD          CW    20 dB  18 WPM  CQ      2259Z",     // frequency 0
      "DX de OK1FB-#:    7013.0  OK2^AE         CW    20 dB  18 WPM  CQ      2259Z",     // "^" in the call
      "DX de OK1FB-#:    7014.0  OK2AF          CW    20 dB  18 WPM  C\x01      2259Z",  // control byte
      "DX de OK1FB-#:    7015.0  OK2AG          CW    20 dB  18 WPM  CQ^X    2259Z",     // "^" in the comment
  };
}

class FeedServer {
 public:
  // Connects to qzfront's telnet port and logs in with the call.
  static std::unique_ptr<FeedServer> Dial(int telnetPort, std::string call) {
    return std::unique_ptr<FeedServer>(new FeedServer(telnetPort, std::move(call)));
  }
  // Listens on a free loopback port for the node to dial.
  static std::unique_ptr<FeedServer> Listen() { return std::unique_ptr<FeedServer>(new FeedServer()); }

  ~FeedServer() {
    Signal(stop_);
    thread_.join();
    if (listen_ >= 0) close(listen_);
    for (int fd : {stop_[0], stop_[1], wake_[0], wake_[1]}) close(fd);
  }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1"; }

  bool WaitReady(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return ready_; });
  }
  bool WaitSent(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return sent_ >= n; });
  }

  void Play(const std::vector<std::string>& lines) { Queue(lines, false); }
  void PlaySample() {
    std::vector<std::string> lines = RbnSampleLines();
    for (auto& l : NearMissLines()) lines.push_back(l);
    for (auto& l : BadFeedLines()) lines.push_back(l);
    Queue(lines, true);
  }

  std::string Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::string CallGiven() const {
    std::lock_guard lock(mutex_);
    return callGiven_;
  }
  std::size_t Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  struct Line {
    std::string text;
    bool retime;
  };

  FeedServer(int telnetPort, std::string call) : call_(std::move(call)) {
    Pipes();
    thread_ = std::thread([this, telnetPort] { RunDial(telnetPort); });
  }
  FeedServer() {
    listen_ = ListenLoopback(port_);
    Pipes();
    thread_ = std::thread([this] { RunListen(); });
  }
  void Pipes() {
    if (pipe(stop_) != 0 || pipe(wake_) != 0) throw std::runtime_error("pipe");
  }
  static void Signal(const int (&p)[2]) {
    char c = 1;
    ssize_t ignored = write(p[1], &c, 1);
    (void)ignored;
  }

  void Queue(const std::vector<std::string>& lines, bool retime) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& l : lines) queue_.push_back({l, retime});
    }
    Signal(wake_);
  }

  // Reads what is there; false when the peer closed or the server stops.
  bool ReadSome(int conn) {
    char buf[4096];
    const ssize_t n = recv(conn, buf, sizeof buf, 0);
    if (n <= 0) return false;
    std::lock_guard lock(mutex_);
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads until the text has come after `from`; false when the connection or server ends.
  bool ReadUntil(int conn, std::string_view text, std::size_t from = 0) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (received_.find(text, from) != std::string::npos) return true;
      }
      if (!WaitReadable(conn, stop_[0]) || !ReadSome(conn)) return false;
    }
  }
  std::size_t ReceivedSize() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

  void RunDial(int telnetPort) {
    const int conn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(telnetPort));
    if (connect(conn, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(conn);
      return;
    }
    const int one = 1;
    setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The node answers a feed's log-in by echoing its call line.
    if (ReadUntil(conn, "login: ")) {
      const std::size_t mark = ReceivedSize();
      SendAll(conn, call_ + "\r\n");
      if (ReadUntil(conn, call_ + "\r\n", mark)) Serve(conn);
    }
    close(conn);
  }

  void RunListen() {
    if (!WaitReadable(listen_, stop_[0])) return;
    const int conn = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    SendAll(conn, "Welcome to the feed stand-in\r\nPlease enter your call: ");
    if (ReadUntil(conn, "\n")) {
      {
        std::lock_guard lock(mutex_);
        std::string call = received_.substr(0, received_.find('\n'));
        while (!call.empty() && (call.back() == '\r' || call.back() == ' ')) call.pop_back();
        callGiven_ = call;
      }
      SendAll(conn, "Hello " + CallGiven() + ", this is the feed stand-in\r\n");
      Serve(conn);
    }
    close(conn);
  }

  // Logged in: plays queued lines as they come and takes what the node sends.
  void Serve(int conn) {
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    for (;;) {
      pollfd p[3] = {{conn, POLLIN, 0}, {stop_[0], POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(p, 3, -1) < 0) continue;
      if (p[1].revents != 0) return;
      if (p[0].revents != 0 && !ReadSome(conn)) return;
      if (p[2].revents != 0) {
        char drain[64];
        ssize_t ignored = read(wake_[0], drain, sizeof drain);
        (void)ignored;
        std::deque<Line> lines;
        {
          std::lock_guard lock(mutex_);
          lines.swap(queue_);
        }
        const std::string now = UtcMinuteText();
        for (const Line& l : lines) {
          SendAll(conn, (l.retime ? Retimed(l.text, now) : l.text) + "\r\n");
          {
            std::lock_guard lock(mutex_);
            ++sent_;
          }
          cv_.notify_all();
        }
      }
    }
  }

  std::string call_;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Line> queue_;
  std::string received_;
  std::string callGiven_;
  std::size_t sent_ = 0;
  bool ready_ = false;
  std::thread thread_;
};

}  // namespace qz::test
