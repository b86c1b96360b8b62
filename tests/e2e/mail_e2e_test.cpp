// Mail between two real nodes: GB7AAA and GB7BBB, each with its qzfront, A dialling B
// through a relay of this test that records every line of the link both ways. A telnet user
// on A writes to a user on B with SP; the transfer runs PC28, PC30, the PC29 lines, PC32
// and PC33; B stores the message once and tells its addressee at his next log-in; A marks
// its copy deleted. A bulletin to ALL reaches B's store, and the same bulletin again is
// answered but not stored twice. One test: the minute until A dials is paid once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

using qz::e2e::Client;
using qz::e2e::LineFrom;
using qz::e2e::Cfg;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A TCP relay on loopback: takes one connection, dials the target port and passes bytes
// both ways unchanged, keeping a copy of each direction.
class LinkRelay {
 public:
  explicit LinkRelay(int targetPort) : target_(targetPort) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("relay cannot listen");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LinkRelay() {
    stop_ = true;
    thread_.join();
    for (int fd : {listen_, in_, out_}) {
      if (fd >= 0) close(fd);
    }
  }
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  int Port() const { return port_; }

  // The node-mail sentences that went each way so far (the dialler's side first).
  std::vector<std::string> MailSentences(bool fromDialler) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(fromDialler)) {
      if (line.starts_with("PC28") || line.starts_with("PC29") || line.starts_with("PC30") ||
          line.starts_with("PC31") || line.starts_with("PC32") || line.starts_with("PC33") ||
          line.starts_with("PC42")) {
        out.push_back(line);
      }
    }
    return out;
  }
  std::vector<std::string> Lines(bool fromDialler) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      text = fromDialler ? forward_ : backward_;
    }
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
      std::string line = text.substr(from, at - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      from = at + 1;
    }
    return lines;
  }
  // Waits until the condition holds on the recorded lines, or the limit.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

 private:
  void Run() {
    while (!stop_ && in_ < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) in_ = accept(listen_, nullptr, nullptr);
    }
    if (stop_) return;
    out_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(target_));
    if (connect(out_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    char buf[8192];
    while (!stop_) {
      pollfd p[2] = {{in_, POLLIN, 0}, {out_, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const int from = side == 0 ? in_ : out_;
        const int to = side == 0 ? out_ : in_;
        const ssize_t n = recv(from, buf, sizeof buf, 0);
        if (n <= 0) return;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          (side == 0 ? forward_ : backward_).append(buf, static_cast<std::size_t>(n));
        }
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t k = send(to, buf + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (k <= 0) return;
          sent += k;
        }
      }
    }
  }

  int target_;
  int port_ = 0;
  int listen_ = -1, in_ = -1, out_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string forward_, backward_;
  std::thread thread_;
};

bool Exists(const fs::path& file, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// G4ABC logs in at the site and starts a message to W1AW; returns once the node has his
// body lines on its disk.
void StartWriting(qz::e2e::Site& site, Client& user, const std::string& subject, const std::string& lines) {
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
  user.Send("SP W1AW\r\n");
  ASSERT_TRUE(user.WaitFor("Enter Subject (30 characters max):\r\n", 10s));
  user.Send(subject + "\r\n");
  ASSERT_TRUE(user.WaitFor("/CAncel to cancel\r\n", 10s));
  user.Send(lines);
  const fs::path draft = site.home.path() / "data/user/compose/G4ABC.txt";
  for (int i = 0; i < 100 && !FileText(draft).ends_with(lines); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(FileText(draft).ends_with(lines)) << FileText(draft) << site.Outputs();
}

std::string HeaderOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string header;
  std::getline(in, header);
  return header;
}

// The field of a stored header line ("..."), counted from 0.
std::string FieldOf(const std::string& header, int k) {
  std::size_t from = 1;
  for (int i = 0; i < k; ++i) from = header.find('^', from) + 1;
  return header.substr(from, header.find('^', from) - from);
}

TEST(MailE2e, MailAndBulletinsCrossTheLink) {
  qz::e2e::Site a, b;
  a.call = "GB7AAA";
  b.call = "GB7BBB";
  LinkRelay relay(b.telnetPort);
  b.extraConfig = Cfg({{"Node Call", "GB7AAA"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7AAA"},
                       {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
                       {"Cluster Active", "False"}});
  b.Start();
  a.extraConfig = Cfg({{"Node Call", "GB7BBB"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7BBB"},
                       {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"},
                       {"IP Port", std::to_string(relay.Port())}, {"Cluster Active", "True"}});
  a.Start();
  const auto outputs = [&] {
    std::string text = "--- A ---\n" + a.Outputs() + "\n--- B ---\n" + b.Outputs() + "\n--- link ---\n";
    for (const bool fromA : {true, false}) {
      for (const std::string& line : relay.Lines(fromA)) text += (fromA ? "A> " : "B> ") + line + "\n";
    }
    return text;
  };

  Client userA;
  ASSERT_TRUE(a.LogIn(userA, "G4ABC")) << userA.Received() << outputs();
  // A dials B on its first reconnect pass, a minute after its link to qzfront came up.
  std::this_thread::sleep_for(55s);
  const auto pinged = [&](bool fromA) {
    for (const std::string& line : relay.Lines(fromA)) {
      if (line.starts_with("PC51^")) return true;
    }
    return false;
  };
  ASSERT_TRUE(relay.WaitFor([&] { return pinged(true) && pinged(false); }, 60s)) << outputs();

  // B's user logs in now: B's next batch of log-ins tells A where DL1XYZ is.
  Client userB;
  ASSERT_TRUE(b.LogIn(userB, "DL1XYZ")) << userB.Received() << outputs();
  const auto announced = [&] {
    for (const std::string& line : relay.Lines(false)) {
      if (line.starts_with("PC92^GB7BBB^") && line.find("^A^") != std::string::npos &&
          line.find("1DL1XYZ") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(relay.WaitFor(announced, 45s)) << outputs();
  std::this_thread::sleep_for(500ms);

  // SP to the user on B.
  std::size_t mark = userA.Received().size();
  userA.Send("SP DL1XYZ\r\n");
  ASSERT_TRUE(userA.WaitFor("Enter Subject (30 characters max):\r\n", 10s, mark)) << userA.Received();
  userA.Send("test\r\n");
  ASSERT_TRUE(userA.WaitFor("Enter body of message,  Ctrl-Z or /EXit to end, /CAncel to cancel\r\n", 10s, mark));
  userA.Send("first line\r\nsecond line\r\n/EX\r\n");
  ASSERT_TRUE(userA.WaitFor("Message #1 accepted\r\n", 10s, mark)) << userA.Received();

  const fs::path storedAtB = b.home.path() / "data/msg/000001.msg";
  ASSERT_TRUE(Exists(storedAtB)) << outputs();
  ASSERT_TRUE(relay.WaitFor([&] { return relay.MailSentences(false).size() >= 2; }, 10s));
  // A marks its copy deleted once it has read B's PC33, which the relay may pass on first.
  const fs::path sentFromA = a.home.path() / "data/msg/000001.del";
  ASSERT_TRUE(Exists(sentFromA)) << outputs();
  const std::string header = HeaderOf(sentFromA);
  const std::string date = FieldOf(header, 5), time = FieldOf(header, 6);
  EXPECT_EQ(relay.MailSentences(true),
            (std::vector<std::string>{"PC28^GB7BBB^GB7AAA^DL1XYZ^G4ABC^" + date + "^" + time + "^1^test^ ^5^0^ ^GB7AAA^~",
                                      "PC29^GB7BBB^GB7AAA^1^first line^~", "PC29^GB7BBB^GB7AAA^1^second line^~",
                                      "PC32^GB7BBB^GB7AAA^1^~"}))
      << outputs();
  EXPECT_EQ(relay.MailSentences(false),
            (std::vector<std::string>{"PC30^GB7AAA^GB7BBB^1^", "PC33^GB7AAA^GB7BBB^1^"}));
  // Delivered personal mail is marked deleted on A.
  EXPECT_FALSE(fs::exists(a.home.path() / "data/msg/000001.msg"));
  // B notes the link it came in over in the spare field.
  EXPECT_EQ(HeaderOf(storedAtB), "\" ^1^27^DL1XYZ^G4ABC^" + date + "^" + time + "^test^GB7AAA^0^GB7AAA^5^0\"\r");

  // The addressee, logging in again, is told; DIR and READ show the message.
  userB.Close();
  std::this_thread::sleep_for(500ms);
  Client again;
  ASSERT_TRUE(b.LogIn(again, "DL1XYZ")) << again.Received() << outputs();
  ASSERT_TRUE(again.WaitFor("You have mail from G4ABC.   Message # 1.\r\n", 10s)) << again.Received();
  mark = again.Received().size();
  again.Send("DIR\r\n");
  ASSERT_TRUE(again.WaitFor("   Msg   Size       To    From   Date  Time  Subject\r\n", 10s, mark)) << again.Received();
  ASSERT_TRUE(again.WaitFor(" test\r\n", 10s, mark));
  const std::string dir = LineFrom(again, "     1 p   27   DL1XYZ    G4ABC ", mark);
  EXPECT_TRUE(std::regex_match(
      dir, std::regex(R"(     1 p   27   DL1XYZ    G4ABC [ 0-3][0-9]-[A-Z][a-z]{2} [0-2][0-9][0-5][0-9]Z test)")))
      << dir;
  mark = again.Received().size();
  again.Send("READ 1\r\n");
  ASSERT_TRUE(again.WaitFor("second line\r\n", 10s, mark)) << again.Received();
  EXPECT_NE(again.Received().find("Msg: 1 From: G4ABC Date: " + date + " " + time +
                                      " Subj: test\r\nfirst line\r\nsecond line\r\n",
                                  mark),
            std::string::npos)
      << again.Received().substr(mark);

  // A bulletin to ALL reaches B's store; the same bulletin again is answered, not stored.
  const auto bulletin = [&](int number) {
    const std::size_t at = userA.Received().size();
    userA.Send("SEND ALL\r\n");
    EXPECT_TRUE(userA.WaitFor("Enter Subject (30 characters max):\r\n", 10s, at));
    userA.Send("for all\r\n");
    EXPECT_TRUE(userA.WaitFor("Enter body of message,  Ctrl-Z or /EXit to end, /CAncel to cancel\r\n", 10s, at));
    userA.Send("bulletin text\r\n/EX\r\n");
    EXPECT_TRUE(userA.WaitFor("Message #" + std::to_string(number) + " accepted\r\n", 10s, at)) << userA.Received();
  };
  bulletin(2);
  bulletin(3);
  ASSERT_TRUE(Exists(b.home.path() / "data/msg/000002.msg")) << outputs();
  ASSERT_TRUE(relay.WaitFor([&] { return relay.MailSentences(false).size() >= 6; }, 20s))
      << testing::PrintToString(relay.MailSentences(false)) << outputs();
  EXPECT_EQ(relay.MailSentences(false).back(), "PC33^GB7AAA^GB7BBB^3^");
  EXPECT_NE(HeaderOf(b.home.path() / "data/msg/000002.msg").find("^ALL^G4ABC^"), std::string::npos);
  // A bulletin stays on A after its transfer.
  EXPECT_TRUE(fs::exists(a.home.path() / "data/msg/000002.msg"));
  // A copy is a copy when written in the same minute; the dupe still used up number 3.
  if (FieldOf(HeaderOf(a.home.path() / "data/msg/000002.msg"), 6) ==
      FieldOf(HeaderOf(a.home.path() / "data/msg/000003.msg"), 6)) {
    EXPECT_FALSE(fs::exists(b.home.path() / "data/msg/000003.msg"));
  }
}

// qzfront keeps its users through a restart of the node; a message being written is kept
// too, and the lines typed after the restart go on into it rather than run as commands.
TEST(MailE2e, AMessageBeingWrittenOutlivesARestartOfTheNode) {
  qz::e2e::Site site;
  site.Start();
  Client user;
  ASSERT_NO_FATAL_FAILURE(StartWriting(site, user, "across a restart", "first line\r\nKILL 4\r\n"));
  site.node->Stop(10s);
  site.StartNode();
  ASSERT_TRUE(user.WaitFor("*** The node restarted while you were writing to W1AW.", 30s))
      << user.Received() << site.Outputs();
  const std::size_t mark = user.Received().size();
  user.Send("more body after restart\r\n/EX\r\n");
  ASSERT_TRUE(user.WaitFor("Message #1 accepted\r\n", 10s, mark)) << user.Received().substr(mark);
  EXPECT_EQ(user.Received().find("command error", mark), std::string::npos) << user.Received().substr(mark);
  const std::string file = FileText(site.home.path() / "data/msg/000001.msg");
  EXPECT_NE(file.find("^across a restart^"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\nfirst line\r\nKILL 4\r\nmore body after restart\r\n"), std::string::npos) << file;
  EXPECT_FALSE(fs::exists(site.home.path() / "data/user/compose/G4ABC.txt"));
}

// The node is killed in the middle of a message; the user's "/EX" typed while it is away is
// lost. When it is back he is told that the message is still open, to whom, with how many
// lines and how to end it; his "/EX" then sends it, and his next SP is a message of its own.
TEST(MailE2e, AUserIsToldOfTheMessageStillOpenWhenAKilledNodeComesBack) {
  qz::e2e::Site site;
  site.Start();
  Client user;
  ASSERT_NO_FATAL_FAILURE(StartWriting(site, user, "first", "line one\r\nline two\r\n"));
  site.node->Kill();
  std::size_t mark = user.Received().size();
  user.Send("/EX\r\n");
  ASSERT_TRUE(user.WaitFor("not available", 10s, mark)) << user.Received().substr(mark);
  site.StartNode();
  ASSERT_TRUE(user.WaitFor("/ABORT to drop it.\r\n", 60s, mark)) << user.Received().substr(mark) << site.Outputs();
  EXPECT_NE(user.Received().find("*** The node restarted while you were writing to W1AW. Your message is still "
                                 "open: subject \"first\", 2 lines so far.\r\n"
                                 "*** What you type now goes into it: /EX to send it, /ABORT to drop it.\r\n",
                                 mark),
            std::string::npos)
      << user.Received().substr(mark);
  mark = user.Received().size();
  user.Send("/EX\r\n");
  ASSERT_TRUE(user.WaitFor("Message #1 accepted\r\n", 10s, mark)) << user.Received().substr(mark);
  user.Send("SP G4MLB\r\n");
  ASSERT_TRUE(user.WaitFor("Enter Subject (30 characters max):\r\n", 10s, mark)) << user.Received().substr(mark);
  user.Send("second\r\nhello\r\n/EX\r\n");
  ASSERT_TRUE(user.WaitFor("Message #2 accepted\r\n", 10s, mark)) << user.Received().substr(mark);
  const std::string file = FileText(site.home.path() / "data/msg/000001.msg");
  EXPECT_NE(file.find("^W1AW^G4ABC^"), std::string::npos) << file;
  EXPECT_NE(file.find("\"\r\nline one\r\nline two\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("hello"), std::string::npos) << file;
}

// A /proc file's text, empty when it cannot be read: the process may end while it is read,
// and a stream would then throw from inside its buffer.
std::string ReadProcFile(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The resident memory of the node running on the home folder, in kB; 0 when not found.
long NodeRssKb(const fs::path& home) {
  // Processes come and go while the folder is read: nothing here may throw.
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string line = ReadProcFile(entry.path() / "cmdline");
    if (line.find("qzcluster") == std::string::npos || line.find(home.string()) == std::string::npos) continue;
    const std::string status = ReadProcFile(entry.path() / "status");
    const std::size_t at = status.find("\nVmRSS:");
    if (at != std::string::npos) return std::strtol(status.c_str() + at + 7, nullptr, 10);
  }
  return 0;
}

// A linked peer that sends one message without end: the node refuses it at its bound with
// PC42, frees what it gathered, and stays flat and answering while the flood goes on.
TEST(MailE2e, AFloodOfMailLinesIsRefusedAndTheNodeStaysFlat) {
  qz::e2e::Site site;
  site.extraConfig = Cfg({{"Node Call", "GB7AAA"}, {"Node Type", "QZC"}, {"Outgoing Cluster", "GB7AAA"},
                          {"RemoteNodeIs", "QZC"}, {"IP Address", "127.0.0.1"}, {"IP Port", "1"},
                          {"Cluster Active", "False"}});
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed memory aside (256 MB) to catch late uses: the node's
  // resident memory would then grow with everything it frees. Its programs get none.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
  site.Start();
  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
  Client peer;
  ASSERT_TRUE(LinkOwnKindPeer(peer, site, "GB7AAA")) << peer.Received() << site.Outputs();
  peer.Send("PC28^" + site.call + "^GB7AAA^ALL^G4XYZ^14-Dec-2026^0450Z^0^flood^ ^5^0^ ^GB7AAA^~\r\n");
  ASSERT_TRUE(peer.WaitFor("PC30^GB7AAA^" + site.call + "^1^", 20s)) << peer.Received() << site.Outputs();
  const long before = NodeRssKb(site.home.path());
  ASSERT_GT(before, 0);

  // 40,000 lines of 500 bytes: 20 MB, forty times the bound, sent while a user asks.
  const std::string head = "PC29^" + site.call + "^GB7AAA^1^" + std::string(490, 'x');
  std::atomic<bool> sent{false};
  // Joined however the test leaves this scope.
  std::jthread flood([&] {
    for (int i = 0; i < 400; ++i) {
      std::string batch;
      for (int k = 0; k < 100; ++k) batch += head + std::to_string(i * 100 + k) + "^~\r\n";
      if (!peer.Send(batch)) break;
    }
    sent = true;
  });
  long highest = before;
  int answered = 0;
  while (!sent) {
    const std::size_t mark = user.Received().size();
    user.Send("sh/time\r\n");
    if (user.WaitFor("G4ABC de " + site.call, 20s, mark)) ++answered;
    // A user past 100 commands a minute is closed as a runaway: one a second is plenty,
    // and the memory is looked at in between.
    for (const auto next = qz::e2e::Clock::now() + 1s; !sent && qz::e2e::Clock::now() < next;) {
      highest = std::max(highest, NodeRssKb(site.home.path()));
      std::this_thread::sleep_for(50ms);
    }
  }
  flood.join();
  // The peer's last lines have been read once the user's next command is answered.
  const std::size_t mark = user.Received().size();
  user.Send("sh/time\r\n");
  ASSERT_TRUE(user.WaitFor("G4ABC de " + site.call, 60s, mark)) << user.Received().substr(mark) << site.Outputs();
  highest = std::max(highest, NodeRssKb(site.home.path()));
  EXPECT_GE(answered, 1);
  ::testing::Test::RecordProperty("rss_before_kb", static_cast<int>(before));
  ::testing::Test::RecordProperty("rss_highest_kb", static_cast<int>(highest));
  EXPECT_LT(highest - before, 8 * 1024) << "from " << before << " kB";
  ASSERT_TRUE(peer.WaitFor("PC42^GB7AAA^" + site.call + "^1^", 20s)) << site.Outputs();
  peer.Send("PC32^" + site.call + "^GB7AAA^1^~\r\n");
  // Nothing was stored; the refusal is one line of the log.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(site.home.path() / "data/msg/000001.msg"));
  std::string log;
  for (const auto& entry : fs::directory_iterator(site.home.path() / "data/debug")) {
    std::ifstream in(entry.path(), std::ios::binary);
    log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t refusals = 0;
  for (std::size_t at = log.find("refused with PC42"); at != std::string::npos; at = log.find("refused with PC42", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 1u) << log;
}

}  // namespace
