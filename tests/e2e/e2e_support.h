#pragma once
// End-to-end helpers: the real programs as child processes on free loopback ports with a
// temporary home, and plain blocking TCP clients with deadlines (a telnet user, or a
// node speaking the link to qzfront).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/link_records.h"
#include "support/test_node.h"

namespace qz::e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a node may take from its start to its front end, and so to a user's login
// prompt. Alone it takes about a second; built with the sanitizers, among two dozen tests
// at once on a small machine, it has taken over 20 s.
constexpr std::chrono::seconds kNodeStartLimit = 60s;

inline std::filesystem::path BinDir() { return QZ_BIN_DIR; }

// A loopback port for a program the test starts. Test processes run side by side, and a
// port merely free now may be handed to another one before our program binds it. So the
// port comes from below the kernel's ephemeral range (no client connection or bind to port 0
// lands there) and is claimed for the life of this process by a UDP socket bound to the
// same number: another test process cannot bind that, and the kernel frees it however this
// process ends. The browser tests' harness claims its ports the same way.
inline int FreePort() {
  constexpr int kLowest = 20000, kHighest = 32767;
  static std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<int> ports(kLowest, kHighest);
  const auto bound = [](int type, int port, bool reuse) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int one = 1;
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  };
  for (int tries = 0; tries < 1000; ++tries) {
    const int port = ports(pick);
    const int claim = bound(SOCK_DGRAM, port, false);
    if (claim < 0) continue;  // another test process holds it
    // The programs listen with SO_REUSEADDR, as this check does.
    if (const int probe = bound(SOCK_STREAM, port, true); probe >= 0) {
      close(probe);
      return port;  // the claim stays open until the process ends
    }
    close(claim);
  }
  throw std::runtime_error("no free port");
}

// A blocking TCP client with deadlines on every wait.
class Client {
 public:
  Client() = default;
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&& o) noexcept : fd_(o.fd_), received_(std::move(o.received_)), ended_(o.ended_) {
    o.fd_ = -1;
  }

  // Connects, retrying while the program is still starting.
  bool Connect(int port, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
      }
      close(fd_);
      fd_ = -1;
      if (Clock::now() >= deadline) return false;
      poll(nullptr, 0, 20);  // the program is not listening yet
    }
  }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until text has arrived (searching from `from`), the peer ends, or the limit.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit = 10s, std::size_t from = 0) {
    const auto deadline = Clock::now() + limit;
    while (received_.find(text, from) == std::string::npos) {
      if (ended_ || !ReadSome(deadline)) return false;
    }
    return true;
  }
  // Reads until the peer closes.
  bool WaitForEnd(std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!ended_) {
      if (!ReadSome(deadline)) return ended_;
    }
    return true;
  }

  // A reset instead of a close, as a vanishing client gives.
  void Abort() {
    if (fd_ < 0) return;
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  const std::string& Received() const { return received_; }
  bool Ended() const { return ended_; }

 private:
  bool ReadSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[8192];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      ended_ = true;
      Close();  // as a telnet client does when the server has closed
      return false;
    }
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string received_;
  bool ended_ = false;
};

// One of the programs, started with its arguments; its output goes to <home>/<name>.out.
class Program {
 public:
  Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
          const std::filesystem::path& home) {
    out_ = home / (exe.filename().string() + ".out");
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Program() { Stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  // SIGTERM, then SIGKILL when it does not end within the limit; false when it took that.
  bool Stop(std::chrono::milliseconds limit = 5s) {
    if (pid_ <= 0) return true;
    bool ended = true;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ended = false;
        break;
      }
      poll(nullptr, 0, 10);
    }
    pid_ = -1;
    return ended;
  }
  // SIGKILL: the program ends without any tidying up of its own.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::string Output() const {
    std::ifstream in(out_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_;
};

// The link as the node speaks it, for tests of qzfront alone.
class LinkNode : public Client {
 public:
  bool Handshake(int linkPort, std::string_view answer = "7366") {
    if (!Connect(linkPort)) return false;
    Send("QZ Cluster");
    if (!Next().starts_with("QRV ")) return false;
    Send(answer);
    if (!Next().starts_with("AA18^")) return false;
    return Send("rxAA18");
  }
  // The next record from the front end (without its character 3); empty on time-out.
  std::string Next(std::chrono::milliseconds limit = 10s) {
    if (!WaitFor("\x03", limit, cut_)) return {};
    const auto end = Received().find('\x03', cut_);
    std::string r = Received().substr(cut_, end - cut_);
    cut_ = end + 1;
    return r;
  }
  std::string NextStartingWith(std::string_view prefix) {
    for (std::string r = Next(); !r.empty(); r = Next()) {
      if (r.starts_with(prefix)) return r;
    }
    return {};
  }
  // A record to the front end: fields joined by character 3, ended by character 4.
  bool Record(std::initializer_list<std::string_view> fields) { return Send(test::NodeRecord(fields)); }

 private:
  std::size_t cut_ = 0;
};

using test::SplitCaret;

// Both programs on one temporary home, each on free ports; the node's call is QZ1TST unless
// the test names another.
struct Site {
  static constexpr const char* kCall = "QZ1TST";

  std::string call = kCall;
  test::TempDir home;
  int linkPort = FreePort();
  int telnetPort = FreePort();
  int consolePort = FreePort();
  std::unique_ptr<Program> front;
  std::unique_ptr<Program> node;
  std::string extraConfig;  // further cluster.cfg lines ("Key^Value" and CRLF each)

  void StartFront() {
    front = std::make_unique<Program>(
        BinDir() / "qzfront",
        std::vector<std::string>{"--home", home.path().string(), "--link-port", std::to_string(linkPort),
                                 "--telnet", std::to_string(telnetPort), "--call", call},
        home.path());
  }
  // True once qzfront takes telnet connections.
  bool FrontListens() {
    Client probe;
    const bool listens = probe.Connect(telnetPort);
    probe.Close();
    return listens;
  }
  // The node finds the link's port and its console's in cluster.cfg.
  void StartNode() {
    std::ofstream(home.path() / "cluster.cfg", std::ios::binary)
        << "Cluster Call^" << call << "\r\nWinsock IP^127.0.0.1\r\nWinsock Port^" << linkPort
        << "\r\nConsole Port^" << consolePort << "\r\n" << extraConfig;
    node = std::make_unique<Program>(BinDir() / "qzcluster",
                                     std::vector<std::string>{"--home", home.path().string()}, home.path());
  }
  // The front end, then, once it listens, the node (which puts its starter country file in
  // a fresh home itself).
  void Start() {
    StartFront();
    ASSERT_TRUE(FrontListens()) << front->Output();
    StartNode();
  }
  // A user logged in with his call; false when the log-in did not complete.
  bool LogIn(Client& user, const std::string& userCall) {
    if (!user.Connect(telnetPort)) return false;
    if (!user.WaitFor("login: ", kNodeStartLimit)) return false;
    user.Send(userCall + "\r\n");
    return user.WaitFor(userCall + " de " + call, std::chrono::seconds(20));
  }
  // A telnet user, connected once qzfront listens.
  Client User() {
    Client c;
    EXPECT_TRUE(c.Connect(telnetPort)) << (front ? front->Output() : "");
    return c;
  }
  std::string Outputs() const {
    return (front ? front->Output() : "") + "\n--- node ---\n" + (node ? node->Output() : "");
  }
};

// cluster.cfg lines: "key^value" each.
inline std::string Cfg(std::initializer_list<std::pair<const char*, std::string>> lines) {
  std::string text;
  for (const auto& [key, value] : lines) text += std::string(key) + "^" + value + "\r\n";
  return text;
}

// Sends a command and waits for the prompt that ends its answer; the answer.
inline std::string Command(Client& user, const std::string& call, const std::string& command) {
  const std::size_t mark = user.Received().size();
  user.Send(command + "\r\n");
  EXPECT_TRUE(user.WaitFor(call + " de ", 10s, mark)) << command << ": " << user.Received().substr(mark);
  return user.Received().substr(mark);
}

// The line of what the user received that starts with the marker (the first one at or
// after `from`), without its CRLF; empty when there is none.
inline std::string LineFrom(const Client& user, std::string_view marker, std::size_t from = 0) {
  const std::string& r = user.Received();
  const std::size_t at = r.find(marker, from);
  if (at == std::string::npos) return {};
  return r.substr(at, r.find("\r\n", at) - at);
}

// A node of this system's kind, listed at the site as `call`, dials in and links: it logs
// in, asks with PC20 and answers the site's first ping. False when a step does not come.
// The first to connect after the start waits for the node as long as a user does.
inline bool LinkOwnKindPeer(Client& peer, const Site& site, const std::string& call,
                            std::chrono::seconds loginLimit = 20s) {
  if (!peer.Connect(site.telnetPort) || !peer.WaitFor("login: ", loginLimit)) return false;
  peer.Send(call + "\r\n");
  if (!peer.WaitFor("PC18^", 20s)) return false;
  peer.Send("PC20^\r\n");
  if (!peer.WaitFor("PC51^" + call + "^" + site.call + "^1^", 20s)) return false;
  peer.Send("PC51^" + site.call + "^" + call + "^0^\r\n");
  return true;
}

// Feed lines carry their minute and the node takes those of the last two minutes only:
// a test that plays a batch starts it away from a minute's end, so all of it falls into one.
inline void AwayFromMinuteEnd() {
  const std::time_t now = std::time(nullptr);
  if (now % 60 >= 50) std::this_thread::sleep_for(std::chrono::seconds(61 - now % 60));
}

}  // namespace qz::e2e
