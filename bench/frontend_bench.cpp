// Load generator for qzfront: plays the node on the link and a crowd of telnet users, and
// measures how fast the front end announces connections and fans text out to them.
//
//   qzfront --home /tmp/fe --link-port 9100 --telnet 7400 &      (no node running)
//   frontend_bench --link-port 9100 --telnet 7400 [--clients 2000] [--lines 200]
//
// Three figures: connections announced per second (connect to "AA06"), lines per second
// delivered through the broadcast pair "-1"/"-2" (one text, every user a target), and
// through one record "0" per user and line. It links no part of qzfront: it speaks the
// link and telnet from outside, as the node and the users do.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "support/link_records.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A socket that counts (users) or keeps (the node) what it receives.
struct Peer : std::enable_shared_from_this<Peer> {
  explicit Peer(asio::io_context& io, bool keep) : socket(io), keep(keep) {}

  void Start() {
    socket.set_option(tcp::no_delay(true));
    Read();
  }
  void Read() {
    socket.async_read_some(asio::buffer(buf), [self = shared_from_this()](auto ec, std::size_t n) {
      if (ec) return;
      for (std::size_t i = 0; i < n; ++i) self->lineEnds += self->buf[i] == '\n';
      if (self->keep) self->received.append(self->buf.data(), n);
      self->Read();
    });
  }
  void Write(std::string bytes) {
    writes.push_back(std::move(bytes));
    if (writes.size() == 1) Pump();
  }
  void Pump() {
    asio::async_write(socket, asio::buffer(writes.front()), [self = shared_from_this()](auto ec, std::size_t) {
      self->writes.pop_front();
      if (!ec && !self->writes.empty()) self->Pump();
    });
  }

  tcp::socket socket;
  bool keep;
  std::array<char, 16384> buf;
  std::string received;
  std::size_t lineEnds = 0;
  std::deque<std::string> writes;
};

using qz::test::SplitCaret;

std::string Record(std::initializer_list<std::string_view> fields) { return qz::test::NodeRecord(fields); }

template <class Pred>
bool RunUntil(asio::io_context& io, Pred done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    io.run_one_for(std::chrono::milliseconds(10));
  }
  return true;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  int linkPort = 9003, telnetPort = 7300, clients = 2000, lines = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--link-port") linkPort = value;
    else if (flag == "--telnet") telnetPort = value;
    else if (flag == "--clients") clients = value;
    else if (flag == "--lines") lines = value;
    else {
      std::fprintf(stderr, "usage: frontend_bench --link-port N --telnet N [--clients N] [--lines N]\n");
      return 2;
    }
  }
  asio::io_context io;
  const auto at = [](int port) { return tcp::endpoint(asio::ip::make_address("127.0.0.1"), port); };

  // The node's side of the link, and the handshake.
  auto node = std::make_shared<Peer>(io, true);
  node->socket.connect(at(linkPort));
  node->Start();
  node->Write("QZ Cluster");
  if (!RunUntil(io, [&] { return node->received.find('\x03') != std::string::npos; })) return 1;
  node->Write("7366");
  // The hello carries the front end's start time: "AA18^<time>" and character 3.
  const auto hello = [&] {
    const auto at = node->received.find("AA18^");
    return at != std::string::npos && node->received.find('\x03', at) != std::string::npos;
  };
  if (!RunUntil(io, hello)) return 1;
  node->Write("rxAA18");
  if (!RunUntil(io, [&] { return node->received.find("AA01^") != std::string::npos; })) {
    std::fprintf(stderr, "no handshake: is another node connected, or the QRV answer not 7366?\n");
    return 1;
  }

  // The crowd: all at once.
  std::vector<std::shared_ptr<Peer>> users;
  auto start = Clock::now();
  for (int i = 0; i < clients; ++i) {
    auto u = std::make_shared<Peer>(io, false);
    users.push_back(u);
    u->socket.async_connect(at(telnetPort), [u](auto ec) {
      if (!ec) u->Start();
    });
  }
  std::map<std::string, std::string> streams;  // stream -> connection id
  std::size_t cut = 0;
  const bool announced = RunUntil(io, [&] {
    for (auto end = node->received.find('\x03', cut); end != std::string::npos;
         end = node->received.find('\x03', cut)) {
      const std::string r = node->received.substr(cut, end - cut);
      cut = end + 1;
      if (!r.starts_with("AA06^")) continue;
      const auto f = SplitCaret(r);
      if (f.size() == 7) streams[f[2]] = f[6];
    }
    return static_cast<int>(streams.size()) == clients;
  });
  if (!announced) {
    std::fprintf(stderr, "only %zu of %d connections announced\n", streams.size(), clients);
    return 1;
  }
  const double tAnnounce = Seconds(start);
  std::printf("%d connections announced in %.3f s (%.0f/s)\n", clients, tAnnounce, clients / tAnnounce);

  const auto delivered = [&](std::size_t perUser) {
    return RunUntil(io, [&] {
      for (const auto& u : users) {
        if (u->lineEnds < perUser) return false;
      }
      return true;
    });
  };
  const std::string line =
      "DX de QZ1AB:     14025.0  K1ABC        CW 599 loud                      0440Z\r\n";

  // The broadcast pair: one text, every user a target.
  std::string targets;
  for (const auto& [stream, id] : streams) targets += stream + "\x05" + id + "\x05";
  start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    node->Write(Record({"-1", "1", line, "1"}));
    node->Write(Record({"-2", "1", targets, "1"}));
  }
  if (!delivered(static_cast<std::size_t>(lines))) return 1;
  const double tBroadcast = Seconds(start);
  std::printf("broadcast pair: %d lines x %d users in %.3f s (%.0f lines/s)\n", lines, clients,
              tBroadcast, lines * double(clients) / tBroadcast);

  // One record "0" per user and line, as the spot fan-out writes them.
  start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    std::string batch;
    for (const auto& [stream, id] : streams) batch += Record({"0", stream, line, id});
    node->Write(std::move(batch));
  }
  if (!delivered(2 * static_cast<std::size_t>(lines))) return 1;
  const double tPerUser = Seconds(start);
  std::printf("one record per user: %d lines x %d users in %.3f s (%.0f lines/s)\n", lines,
              clients, tPerUser, lines * double(clients) / tPerUser);
  return 0;
}
