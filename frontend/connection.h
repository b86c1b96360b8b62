#pragma once
// One telnet connection: a user, a node link or a feed, incoming or dialled by us.
//
// The pending read (and write) holds the connection alive; the front end's stream table
// holds it too until the close has been reported. Output is gathered and written once at
// the end of the loop turn, or at once when it grows large; a peer that stops reading
// and lets its output pile up past the limit is taken for dead and dropped. An output
// buffer that grew for a backlog is given back once it has been written.
//
// Reading stops when the owner says its records cannot be passed on (HoldReading), so
// that what the peer sends waits in its TCP window; ResumeReading goes on.
//
// Closing: CloseAfterFlush writes what is pending, half-closes, and reads (dropping the
// bytes) until the peer closes too, so the last text is not lost to a reset; CloseNow
// drops everything at once. Either way the owner hears OnConnectionClosed exactly once,
// at the end of the loop turn, never from inside a call it made.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "link_records.h"
#include "platform/event_loop.h"
#include "telnet_input.h"
#include "write_batch.h"

namespace qz::front {

class Connection;

// Appends text to out as telnet data: a byte 255 (IAC) goes as IAC IAC, so that a telnet
// client shows it rather than taking what follows for a command (an IAC SB would swallow
// everything after it up to an IAC SE).
void AppendTelnetData(std::string& out, std::string_view text);

class ConnectionEvents {
 public:
  // Bytes arrived: lines holds the count lines they completed (each ended by CR LF).
  // Also called with no line, so a prompt in the unfinished line can be seen.
  virtual void OnConnectionLines(Connection& c, std::string_view lines, int count) = 0;
  // An outgoing connection is established (reading has started).
  virtual void OnConnectionEstablished(Connection& c) = 0;
  // The connection is gone, whoever ended it.
  virtual void OnConnectionClosed(Connection& c) = 0;
  // Asked after each read that was passed on: true when the connection is to read no more
  // for now (what it sent could not be passed on); the owner resumes it later.
  virtual bool HoldReading(Connection& c) = 0;

 protected:
  ~ConnectionEvents() = default;
};

// What the node has made of the connection.
enum class Mode {
  Waiting,  // not announced to the node (the node is away)
  Login,    // announced; lines go as "AA03" log-in input
  User,     // record "4": lines go as "AA00"
  Node,     // record "5" (node or feed), or a link we dialled: lines go as "AA00"
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using tcp = boost::asio::ip::tcp;

  // An accepted connection; Start() begins reading.
  Connection(platform::EventLoop& loop, WriteBatch& batch, ConnectionEvents& events,
             tcp::socket socket, std::size_t maxLine, std::size_t maxOutput);
  // An outgoing connection; Connect() dials.
  Connection(platform::EventLoop& loop, WriteBatch& batch, ConnectionEvents& events,
             std::size_t maxLine, std::size_t maxOutput);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start();
  void Connect(const std::string& host, const std::string& port);

  // Queues text for the peer; ignored once closing. To a user the text goes as telnet
  // data; a node or feed link gets it unchanged, as the node protocol has it.
  void Send(std::string_view text);
  // Reads again after HoldReading held the connection.
  void ResumeReading();
  void CloseAfterFlush();
  void CloseNow(std::string_view reason = {});
  // The owner goes away: no more events.
  void Detach() {
    events_ = nullptr;
    batch_ = nullptr;
  }

  bool Connecting() const { return state_ == State::Connecting; }
  bool Closing() const { return state_ == State::Flushing || state_ == State::Draining; }
  bool Gone() const { return state_ == State::Gone; }
  std::size_t Unsent() const { return out_.size() + writing_.size(); }
  std::string_view PendingInput() const { return input_.Pending(); }
  void DropPendingInput() { input_.DropPending(); }
  // Lines over the length limit dropped since the last call.
  int TakeOverlongInput() { return input_.TakeOverlong(); }
  // Of those, the ones that have ended since the last call, with the largest size.
  TelnetInput::Dropped TakeDroppedInput() { return input_.TakeDropped(); }
  // Why the connection ended, when this side ended it for a fault ("output overflow").
  const std::string& EndReason() const { return endReason_; }

  // Link data, kept by the front end.
  int stream = 0;
  ConnId id = 0;
  std::string address;
  int localPort = 0;
  int portIndex = 0;  // 1-8 for a telnet port, 0 for a connection we dialled
  std::string startTime;
  Mode mode = Mode::Waiting;
  bool announced = false;  // the node knows the stream (in this link session)
  std::string call;        // from records "4" and "5"
  int spotFormat = 0;      // 0 plain, -1 companion client ("6", "17"), 1 logging program ("16")
  int width = 0;           // from record "2"; telnet has no use for it
  std::int64_t deadlineMs = 0;  // log-in, connect or close deadline (steady ms), 0 for none
  // A node link's lines that came while our node was away, and how many more were dropped.
  std::string keptForNode;
  std::size_t droppedForNode = 0;
  // When they came: where in keptForNode the lines of each second begin, and that second
  // (seconds since 1970, UTC), oldest first. The node counts each line in its own minute.
  struct KeptSecond {
    std::size_t from = 0;
    std::int64_t at = 0;
  };
  std::vector<KeptSecond> keptSeconds;

  // Connections we dialled for the node (record "9").
  bool outgoing = false;
  std::string remoteCall;
  bool awaitingPrompt = false;  // no log-in answer given yet: node output is held
  std::int64_t promptDeadlineMs = 0;
  std::string held;             // node output held until we have logged in at the peer
  int bannerToDrop = 0;         // the node's log-in banner records not yet dropped
  bool echoDropped = false;     // the node's echo of the call line has been dropped
  // Until the peer sends its first node sentence or spot line: the last lines it sent, for
  // the log when the link ends before (a refusal, a user's welcome), and a user's prompt it
  // gave us, logged when nothing of a node or feed follows by the deadline (0: none due).
  bool peerSpoke = false;
  std::vector<std::string> peerSaid;
  std::string userPrompt;
  std::int64_t userPromptDeadlineMs = 0;

 private:
  friend class WriteBatch;
  enum class State { Connecting, Open, Flushing, Draining, Gone };

  // The batch's end-of-turn pass: Begin moves the output into writing_ (false when there
  // is nothing to send); End takes what send() made of it (bytes sent, or -errno).
  bool BeginBatchWrite();
  void EndBatchWrite(long result);
  int NativeHandle() { return socket_.native_handle(); }

  void do_read();
  void on_read(const boost::system::error_code& ec, std::size_t n);
  void takeOutput();    // out_ joins what writing_ still holds
  void do_write();
  void writeWriting();  // writing_ to the socket, however long it takes
  void on_write(const boost::system::error_code& ec);
  void scheduleFlush();
  void halfClose();
  void finish(std::string_view reason);
  void prepareSocket();

  platform::EventLoop& loop_;
  WriteBatch* batch_;
  ConnectionEvents* events_;
  tcp::socket socket_;
  tcp::resolver resolver_;
  State state_;
  std::size_t maxOutput_;
  TelnetInput input_;
  std::array<char, 4096> in_;
  std::string lines_;    // the lines of one read; reused
  std::string out_;      // gathering the next write
  std::string writing_;  // owned by the write in flight, or its rest waiting for the socket
  bool writeInFlight_ = false;
  bool flushQueued_ = false;
  bool readHeld_ = false;  // HoldReading said so: no read under way
  std::string endReason_;
};

}  // namespace qz::front
