#pragma once
// The front end: every telnet connection as a numbered stream of the link to the node.
//
// A connection is announced to the node ("AA06", "AA03 Connect Request", "AA04") as soon
// as the link is up; its lines go as "AA03" log-in input until the node names it a user
// ("4") or a node or feed ("5"), then as "AA00"; its end is reported with "AA17". The
// node's records are carried out on the stream they name, checked against the
// connection id they carry. When the node goes away, connections stay open and wait
// (users are told; what linked nodes send is kept, within a bound); when it comes back, it
// learns the stream range again ("AA01") and every connection: an identified one with
// "AA38", one still logging in is announced afresh so that its user gets a new log-in
// prompt. Only then do the node links' kept lines follow.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "connection.h"
#include "core/reporter.h"
#include "listener.h"
#include "node_link.h"
#include "platform/event_loop.h"
#include "platform/timer.h"
#include "stream_numbers.h"

namespace qz::front {

// Texts of the front end's own, for users.
inline constexpr std::string_view kNodeAwayText =
    "\r\n*** The cluster node is not available at the moment. Please wait, or try again "
    "later.\r\n";
inline constexpr std::string_view kGiveUpText =
    "\r\n*** The cluster node is still not available. Please try again later.\r\n";
inline constexpr std::string_view kLoginTimedOutText = "\r\nLog-in timed out.\r\n";
inline constexpr std::string_view kFullText =
    "Sorry, this node takes no more connections at the moment. Please try again later.\r\n";

class Front final : private ConnectionEvents, private NodeLinkEvents {
 public:
  // How many "3" records of the node's log-in banner (Logon 1, the version line, Logon 2,
  // the call prompt, "login: ") an outgoing link must not pass on to the peer.
  static constexpr int kBannerRecords = 5;
  // How long a peer we dialled may take to prompt for our callsign before the node's
  // output is passed on all the same.
  static constexpr int kPromptWaitMs = 15000;
  // How long a closing connection may take to take its last output.
  static constexpr int kCloseWaitMs = 10000;
  // The sweep of deadlines (log-in, connect, close).
  static constexpr int kSweepMs = 1000;
  // How long a peer we dialled that gave us a user's prompt has to send a node sentence or
  // a spot before the log says that it took us for a user. A spot feed prompts too, and
  // its spots follow at once.
  static constexpr int kUserPromptWaitMs = 30000;
  // A node or feed link's lines over "Max Line Length" are dropped without a word to the
  // peer, so the log tells of them: each with its size, this many in a minute; the others of
  // that minute are counted and told in one line when it ends.
  static constexpr int kDroppedLinesLogged = 5;
  static constexpr int kDroppedLinesMinuteMs = 60000;

  Front(platform::EventLoop& loop, Config cfg, core::Reporter& log);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // Opens the node's port and the telnet ports; false with the reason in error.
  bool Start(std::string& error);
  // Closes every socket at once.
  void Stop();

  const Config& config() const { return cfg_; }
  int LinkPort() const { return link_.Port(); }
  std::vector<int> TelnetPorts() const;
  bool LinkUp() const { return link_.Up(); }
  // Connections whose reading waits for the node to take their records.
  std::size_t HeldReaders() const { return heldReaders_.size(); }
  std::size_t LinkUnsent() const { return link_.Unsent(); }
  // Output waiting for the connection on a stream (0 when there is none).
  std::size_t UnsentOutput(std::string_view stream) const;
  // What a node link on a stream sent while the node was away and waits for it.
  std::size_t KeptForNode(std::string_view stream) const;
  const WriteBatch& Batch() const { return batch_; }
  // Connections that hold a stream (not yet closed), and the stream range.
  int StreamsInUse() const { return streams_.InUse(); }
  int LastStream() const { return streams_.Last(); }

 private:
  // ConnectionEvents
  void OnConnectionLines(Connection& c, std::string_view lines, int count) override;
  void OnConnectionEstablished(Connection& c) override;
  void OnConnectionClosed(Connection& c) override;
  bool HoldReading(Connection& c) override;
  // NodeLinkEvents
  void OnLinkUp() override;
  void OnLinkDown() override;
  void OnNodeRecord(const std::vector<std::string_view>& f) override;
  void OnLinkDrained() override;

  ConnectionEvents& events() { return *this; }
  void Accepted(boost::asio::ip::tcp::socket socket, int portIndex);
  bool Adopt(const std::shared_ptr<Connection>& c);
  void Announce(Connection& c);
  void Reannounce(Connection& c);
  // A node link's lines while the node is away: kept within the bound, and handed over
  // once the node knows every connection again.
  void KeepForNode(Connection& c, std::string_view lines, int count);
  void HandOverKept(Connection& c);
  void Deliver(Connection& c, std::string_view text);
  void AnswerPrompt(Connection& c, std::string_view lines);
  void WatchDialledPeer(Connection& c, std::string_view lines);
  void LogTakenAsUser(Connection& c);
  void LogDroppedLines(Connection& c, TelnetInput::Dropped dropped);
  // The count of the lines of the minute that were not logged one by one, once it is over.
  void LogDroppedLinesCount();
  void ReleaseHeld(Connection& c);
  void CloseStream(Connection& c);
  void Dial(std::string_view call, std::string_view address, std::string_view port);
  void Sweep();
  // Connections held by HoldReading read again.
  void ResumeHeldReaders();
  // The connection on a stream; with a non-empty id field only when the id matches.
  Connection* Find(std::string_view streamField, std::string_view idField = {});
  // The connection on a stream, announced or not; nullptr when there is none.
  Connection* OnStream(std::string_view streamField) const;
  std::int64_t Now() const { return loop_.clock().SteadyMs(); }

  platform::EventLoop& loop_;
  const Config cfg_;
  core::Reporter& log_;
  NodeLink link_;
  WriteBatch batch_;  // every connection's output, written once a turn
  std::vector<std::shared_ptr<Listener>> listeners_;
  StreamNumbers streams_;
  ConnectionIds ids_;
  std::vector<std::shared_ptr<Connection>> byStream_;  // index: stream number
  // Connections without a stream: outgoing ones being dialled, and ones turned away
  // because every stream is taken (held until their goodbye has left).
  std::vector<std::shared_ptr<Connection>> unnumbered_;
  platform::Timer sweep_;
  // Connections that read no more until the records to the node have drained.
  std::vector<std::shared_ptr<Connection>> heldReaders_;
  bool trimDue_ = false;  // a backlog drained: its memory goes back at the next sweep
  std::string broadcast_;        // the text of the last "-1", for the "-2" after it
  std::vector<Target> targets_;  // reused by every "-2"
  std::string lineRecord_;       // reused scratch for records built from lines
  // The log of the links' lines over the length limit, within its budget.
  std::int64_t droppedMinuteStartMs_ = 0;
  int droppedLogged_ = 0;         // lines logged in this minute
  int droppedUnlogged_ = 0;       // and counted beyond them
  std::size_t droppedUnloggedLargest_ = 0;
};

}  // namespace qz::front
