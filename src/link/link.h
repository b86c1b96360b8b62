#pragma once
// The front-end link: the socket to the front-end program, the reader of its records, the
// writers of the node's records, the stream table and the queues of records that wait for
// the scheduler to send them.
//
// Framing. From the front end: fields joined by "^", each record ended by Chr(3). To the
// front end: fields joined by Chr(3), each record ended by Chr(4). Three raw texts go
// without framing: "QZ Cluster" on connect, "rxAA18" and the four-digit QRV answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.h"
#include "filters/filter_table.h"
#include "mail/compose_buffer.h"
#include "platform/clock.h"
#include "platform/tcp_client.h"
#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::ui {
class Control;
}

namespace qz::platform {
class Worker;
}

namespace qz::link {

inline constexpr char kFieldSep = '\x03';   // between the fields of an outgoing record
inline constexpr char kRecordEnd = '\x04';  // after each outgoing record
inline constexpr char kTargetSep = '\x05';  // after each stream and id of a "-2" target list
inline constexpr char kInRecordEnd = '\x03';
inline constexpr std::size_t kRxBuffSize = 1000000;
// The highest stream the node sizes its table for. The front end's "Max Streams" cannot be
// set above it, so a record naming a higher stream is a fault of the record, refused before
// anything is allocated: a row costs kilobytes, and a stream number is whatever the other
// end of a socket wrote.
inline constexpr int kMaxStreams = 10000;
// Longer than any record the front end writes: a record carries the lines one read of a
// connection completed, and a line is cut at 64 KiB at most. A longer record, ended or not,
// is refused up to its end, so an unended one cannot grow the reader without bound.
inline constexpr std::size_t kMaxRecordLength = 128 * 1024;
// The most output the node lets wait for the front end. Past it the node takes no more
// input from the front end (the read pass stops after the record in hand, and the socket
// is left unread) until the front end has taken all of it: a front end that cannot keep
// up then holds back what its connections send, in their TCP windows, instead of the node
// piling it up in memory. The output of the record in hand may go past it.
inline constexpr std::size_t kFrontEndQueueBytes = 2 * 1024 * 1024;
// The text of node links one turn of the loop handles at most while anything else waits
// behind it, however many reads the turn brings. A peer's burst of thousands of records is
// taken in slices of it, and the lines of users and of other links that arrive meanwhile
// are served between the slices, ahead of the rest of the burst (each stream's own records
// keep their order); their replies leave at the end of the turn.
inline constexpr std::size_t kNodeTextPerTurn = 16 * 1024;
// How much one read takes from the front end's socket: well past one slice, so that what
// follows a burst is seen while the burst is still being taken.
inline constexpr std::size_t kFrontEndReadBytes = 256 * 1024;
// The most text held back for later slices. Past it the socket is left unread until the
// backlog is back under it.
inline constexpr std::size_t kHeldBackMax = 2 * 1024 * 1024;
// The kernel's receive buffer of the front end's socket. While the node leaves the socket
// unread, whatever the front end writes behind a burst (a user's line) waits behind what
// this buffer took of the burst, and the node reads past it only as it handles as much:
// kept small (the system's own would grow to megabytes), it is passed within a few slices.
inline constexpr int kFrontEndReceiveBuffer = 32 * 1024;
// How long the output must have stayed below the bound before the memory of the backlog
// is handed back to the system.
inline constexpr int kBacklogTrimMs = 1000;
inline constexpr int kBands = 18;
// The two log-in prompts: peers' connect scripts wait for "ogin:", people read the first.
inline constexpr std::string_view kCallPrompt = "Please enter your call: \r\n";
inline constexpr std::string_view kLoginPrompt = "login: ";

// Label colours as the window keeps them (0x00BBGGRR).
inline constexpr std::uint32_t kCyan = 0xFFFF00;
inline constexpr std::uint32_t kMagenta = 0xFF00FF;
inline constexpr std::uint32_t kOrange = 0x0080FF;

// A stream's texts per band (filter lists, band times). Most users set none, and the table
// has a row for every stream the front end may hand out, so the eighteen strings are made
// only when one is first set: a row then holds a pointer per kind instead of 576 bytes.
class BandTexts {
 public:
  using Texts = std::array<std::string, kBands>;

  BandTexts() = default;
  BandTexts(const BandTexts& other) : texts_(other.texts_ ? std::make_unique<Texts>(*other.texts_) : nullptr) {}
  BandTexts& operator=(const BandTexts& other) {
    if (this != &other) texts_ = other.texts_ ? std::make_unique<Texts>(*other.texts_) : nullptr;
    return *this;
  }
  BandTexts(BandTexts&&) noexcept = default;
  BandTexts& operator=(BandTexts&&) noexcept = default;

  // Reading never makes the strings: a band never set reads as "".
  const std::string& operator[](std::size_t band) const { return texts_ ? (*texts_)[band] : Empty(); }
  const std::string& at(std::size_t band) const { return texts_ ? texts_->at(band) : (Check(band), Empty()); }
  static constexpr std::size_t size() { return kBands; }

  void Set(std::size_t band, std::string text) {
    Check(band);
    if (text.empty() && !texts_) return;
    if (!texts_) texts_ = std::make_unique<Texts>();
    (*texts_)[band] = std::move(text);
  }
  void Clear(std::size_t band) { Set(band, {}); }
  void ClearAll() { texts_.reset(); }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  static void Check(std::size_t band) {
    if (band >= kBands) throw std::out_of_range("band " + std::to_string(band));
  }
  std::unique_ptr<Texts> texts_;
};

// A stream whose state is a skimmer, RBN or RBN FT8 feed's (80-82): no node, and sent
// nothing but its log-in.
inline bool IsFeedState(int state) { return state == 80 || state == 81 || state == 82; }

// One row of the stream table; stream 0 is the local console.
struct Stream {
  Stream() = default;
  // A row in use: {call, conn id, state}.
  Stream(std::string call, int connId, int state)
      : Callsign(std::move(call)), ConnId(connId), StreamState(state) {}

  std::string Callsign;
  int ConnId = 0;  // the front end's id of the connection
  int StreamState = 0;
  std::string BaseCall;
  std::string Address;
  std::string RunawayText;
  int PortIndex = 0;
  std::string Name;
  std::int32_t SysopLevel = 0;
  int MailNumber = 0;
  // The messages this connection has been told of (the log-in list, new-mail notices): a
  // later mail pass does not tell it again.
  std::vector<int> MailToldOf;
  mail::ComposeBuffer ComposeBuffer;  // the mail being written or received on the stream
  std::string Qth;
  std::string Location;
  std::string NodeInfo;
  std::string HomeNode;
  std::string Locator;
  int SpotFormat = 0;
  std::string PendingLine;
  std::array<std::uint32_t, 2> DxbmMask{};
  std::string StartTime;
  int SunriseMinutes = 0;
  int SunsetMinutes = 0;
  int Width = 75;
  std::uint32_t UserFlags = 0;
  BandTexts BandTime;
  BandTexts FilterDoc;
  BandTexts FilterDxcty;
  BandTexts FilterDos;
  BandTexts FilterDxstate;
  std::string FilterAoc, FilterWoc, FilterAos, FilterWos, FilterKeyword, FilterDxz;
  int FilterDoz = 0;
  // The lists, keyword list and band-time windows above, parsed once when stored; the
  // spot filter reads only these. Written by the filter subsystem alone, in step with
  // the texts.
  filters::CompiledFilters ParsedFilters;
  int LinkKind = 0;
  bool DependentNode = false;
  // Pings without answer on a node link, quiet minutes on a feed, log-in sweeps on a stream
  // that is logging in.
  int StreamIdleCount = 0;
  int NodeInitFlags = 0;
  int FeedMark = 0;  // 2: a feed or "SUM" link, left out of the fan-out
  bool OldArClient = false;
  std::string CustomPrompt;
  // The sysop password prompt (state 5): the wrong tries of this connection, the check or
  // the wait after a wrong try under way (PasswordTicket, 0 when none), and the lines that
  // came meanwhile, each the next try or, after the right password, the first commands.
  int PasswordTries = 0;
  std::uint64_t PasswordTicket = 0;
  std::deque<std::string> PasswordHeld;
};

class Link {
 public:
  explicit Link(Node& node);
  ~Link();

  // --- socket events and the reader (reader.cpp)
  // The data event. Also run by the scheduler with 0 to process what was buffered.
  void WinsockCluster_DataArrival(long bytesTotal);
  void WinsockCluster_Connect();
  void WinsockCluster_Close();
  void WinsockCluster_Error(int number, const std::string& description);
  void WinsockCluster_SendComplete();
  bool WinsockClusterConnected() const {
    return WinsockCluster.State() == platform::TcpClient::sckConnected;
  }

  // --- writers (output.cpp)
  // Writes the record and its terminator while the link is connected; drops it otherwise.
  void SendToWinsockQuiet(std::string_view record);
  // The same, with "Connected <record>" in the monitor while the monitor is off.
  void SendToWinsock(std::string_view record);
  // Text for CurrentStream as a record "0"; stream 0's text goes to the console panes.
  void SendToStream(std::string_view text);
  // The fan-out's road to one user (CurrentStream): the text is gathered with the same
  // text for other users and written by FlushUserBatch as one broadcast pair ("-1" with
  // the text, "-2" with the streams and their connection ids); a text that only one user
  // gets goes as its own "0" record. While the monitor may echo the line, or with
  // UserBroadcast off, it goes through SendToStream at once. The user sees the same bytes.
  void SendToStreamBatched(std::string_view text);
  void FlushUserBatch();
  bool UserBroadcast = true;  // off only to measure the front end without the pair
  // Logs the current user out, sends "10" with the reason and marks the stream closing.
  void DisconnectStream(std::string_view reason);
  // The sysop's SHUTDOWN: every user, logged in or logging in, is told that the node is
  // shutting down and his connection is closed after the text, so that the front end does
  // not hold him with "not available ... Please wait" for a node that is not coming back.
  // Nobody is logged out: the open log-ins are closed as at any end of the node.
  void CloseUsersForShutdown();
  // Told to a user whose line held a "^", before the text cut off at it.
  static constexpr std::string_view kCaretCutText = "*** A \"^\" cannot be stored: the line ends before it. Not taken: ";
  static constexpr std::string_view kShuttingDownText = "\r\n*** The cluster node is shutting down. Goodbye.\r\n";
  // Queues an "8" for the stream; connId 0 takes the stream's own. Returns the id queued
  // (0 when nothing was queued).
  int DisconnectQueueAdd(int stream, int connId);
  // Queues a complete record (its own Chr(4) included) until the front end has taken the
  // output sent before it.
  void DisconnectMsgQueueAdd(std::string_view record);

  // --- queued sends (send_queue.cpp)
  void SendAdd(std::string_view text, bool unused = false);
  // Queues the text for CurrentStream behind what waits there, without the monitor echo.
  void QueueRecord(std::string_view text);
  // Joins the text for CurrentStream to the record last queued for it, unpaced: it leaves
  // in the same tick as that record, right after it.
  void QueueBehind(std::string_view text);
  // Whether records of the stream wait in SendQueue.
  bool HasQueued(int stream) const { return QueuedRecords.contains(stream); }
  // The stream a queued entry is for; 0 when it names none.
  static int QueuedStream(std::string_view record);
  // A record of the stream has left SendQueue.
  void QueuedRecordLeft(int stream);
  // Drops the log-in prompts still queued for the stream: its call has been taken.
  void DropQueuedPrompts(int stream);
  // The monitor prefix of CurrentStream, written into prefix in place.
  void UpdateStr(std::string& prefix);

  // --- stream table (stream_table.cpp)
  // Grows the table so that stream last exists; first 0 re-creates it empty.
  void LoadStreams(int first, int last, int where);
  int MaxStream() const { return static_cast<int>(StreamTable.size()) - 1; }
  // The row of a stream; std::out_of_range for a stream the table does not hold.
  Stream& Row(int stream);
  // Rebuilds the node's LocalUserList from the streams in state 7.
  void LocalUserList();
  void MakeSkimmerList();
  // The hourly consistency check of LocalUserList.
  void CheckUserList();

  // --- log-in and log-out of the current stream's user (login_logout.cpp)
  void UserLoggedInOut(bool login);
  // A user the last process left logged in, whose connection ended while the node was
  // away: the network hears of his log-out as of a live one.
  void UserLeftWhileAway(const std::string& call);

  // --- the handlers of the front end's records
  void StreamRangeStarted(const core::StringArray& f);  // AA01
  void StreamRangeChanged(const core::StringArray& f);  // AA02
  void StreamStartTime(const core::StringArray& f);     // AA04
  void StreamTimedOut(const core::StringArray& f);      // AA05
  void StreamReset(const core::StringArray& f);         // AA06
  void StreamCallsign(const core::StringArray& f);      // AA16
  void StreamClosed(const core::StringArray& f);        // AA17
  void StreamData(std::string_view record);             // AA00
  void KeptLinesArrived(const core::StringArray& f);    // AA39
  void ReannounceStream(const core::StringArray& f);    // AA38
  // For a stream above HighestStreamLabel: shows its label and counts it.
  void LabelStep();
  // False, with a log line naming the record's code, for a stream above kMaxStreams: the
  // record that names it is refused before the table or the labels grow.
  bool StreamWithinLimit(int stream, std::string_view code);

  // --- the log-in dialogue (login.cpp)
  // "AA03^Connect Request^...": a new connection on a stream; greets it.
  void ConnectRequest(const core::StringArray& fields);
  // "AA03^<stream>^<lines>": what a stream that is not logged in types.
  void LoginInput(const core::StringArray& fields);
  // True when the call without its SSID is on the lock-out list; the current stream is
  // then refused (state 9, red label).
  bool IsLockedOutStream(std::string_view call);
  // True when the call, or the call without its SSID, is in the sysop tables.
  bool IsInPasswordList(std::string_view call) const;
  // Checks a typed password against the sysop tables for the current stream's call, then
  // its base call, away from the loop (RunPasswordCheck), in its turn among the checks of
  // all connections (see WaitingCheck); on success the stream takes that row's sysop level
  // and its log-in completes. A wrong password gets no answer; the next try is taken after
  // a wait that doubles with each wrong one, and the connection is closed after
  // kPasswordTries wrong ones.
  void CheckUserPassword(std::string typed);
  static constexpr int kPasswordTries = 3;
  static constexpr int kPasswordWaitMs = 1000;  // after the first wrong try; doubled after each
  static constexpr std::size_t kPasswordHeldLines = 20;  // lines kept while a check runs
  // Wrong passwords an address may give before its checks wait: kPasswordWaitMs after the
  // next wrong one, doubled after each further one up to kAddressWaitMaxMs. An address with
  // no wrong password for kAddressForgetMs starts afresh, as does one that gives a right one.
  static constexpr int kAddressFreeTries = 3;
  static constexpr std::int64_t kAddressWaitMaxMs = 5 * 60 * 1000;
  static constexpr std::int64_t kAddressForgetMs = 60 * 60 * 1000;
  static constexpr std::size_t kMaxAddresses = 10000;  // addresses remembered at most
  // A password from an address that gave that call's right password within
  // kRightAddressForgetMs is checked before all others, so that guesses from any number of
  // addresses never keep the sysop waiting; the newest kRightAddressesKept are remembered.
  static constexpr std::size_t kRightAddressesKept = 64;
  static constexpr std::int64_t kRightAddressForgetMs = 30LL * 24 * 60 * 60 * 1000;
  // Runs check (a password hash check, which takes a good part of a second and 64 MiB) away
  // from the loop thread, and done with its result on the loop. By default one worker thread
  // takes the checks in turn; tests set a runner that runs them at once.
  using PasswordCheckRunner = std::function<void(std::function<int()> check, std::function<void(int)> done)>;
  PasswordCheckRunner RunPasswordCheck;

  // --- prompt, welcome and goodbye (prompts.cpp)
  void UserPrompt();
  // The welcome after a log-in. It starts with the call on a line of its own, under the
  // call line typed at the prompt; not under a password (callLine false), where it would
  // stand as if typed there.
  void WelcomeMsg(bool callLine = true);
  // BYE and QUIT: the goodbye, then the close once it has left. Returns true.
  bool UserBye(std::string_view line);
  // ECHO: the line without its command word. Returns true.
  bool UserEcho(std::string_view line);
  // 0 plain spots, -1 the companion client's lines, 1 the logging program's.
  void SetClientSpotFormat(int format);

  // --- callsign checks (valid_call.cpp)
  // A station's or user's callsign; normalises call in place. check: the log-in's checks.
  bool ValidCall(std::string& call, bool check);
  // Whether a node of this kind takes call as a dialling node's call at its log-in prompt:
  // the log-in's checks, less those that only the checking node's own call and lists
  // decide. It touches no stream, queue, list or log, so it can check this node's own call.
  bool PeersTakeLoginCall(std::string call);
  // Whether call is a log-in call as this node writes one: it passes the log-in's checks
  // unchanged (upper case, no blanks). For calls read back from the node's own files.
  bool IsCallAsWritten(std::string_view call);
  // A node's callsign; context "HomeNode" keeps refusals out of the error log.
  bool ValidClusterCall(std::string_view call, std::string_view context);

  // --- duplicate connections and the log-in time-out (dupes.cpp)
  // A user whose call and SSID is on already: true when this log-in is not to be
  // announced (refused, or it took the other connection's place).
  bool ConnectedDupe();
  void AlreadyConnected();
  // A node or feed that has identified itself; false when it is to go.
  bool NodeAdd();
  // The quarter-hourly sweep of streams left refused.
  void LoginTimeout();

  // --- WHO (who.cpp)
  // Fills WhoLines; without buildOnly also sends the listing and a prompt.
  void UserWho(bool buildOnly);

  // The node link handshake, offered each line a node stream sends while it logs in; unset,
  // nothing is done with them.
  std::function<void(bool flag, std::string_view text)> InitNode;

  // Every complete or unfinished line handed to a consumer ("ProcessNodeData",
  // "UserSendMail", "UsersRequest"), as it is handed over.
  std::function<void(std::string_view consumer, std::string_view line)> OnLineHandedOver;
  // Lines handed over so far: what one line made is told apart from what the next made.
  std::uint64_t LinesHandedOver = 0;
  // When the lines being handed over reached the front end, for lines it kept while the
  // node was away ("AA39" before their "AA00"); the clock's epoch for lines that came now.
  platform::WallTime LinesArrivedAt{};

  platform::TcpClient WinsockCluster;

  // Queued records, entries from element 1; size() - 1 is the number of entries. An entry is
  // a record without its Chr(4); the texts queued behind it (QueueBehind) are joined to it,
  // each after a Chr(4), and are written with it.
  std::vector<std::string> SendQueue{std::string()};
  // Per stream, how many of its records wait in SendQueue; streams with none are absent.
  std::unordered_map<int, int> QueuedRecords;
  std::vector<std::string> DisconnectQueue{std::string()};     // "<stream> <conn id>"
  std::vector<std::string> DisconnectMsgQueue{std::string()};  // complete control records

  int SendCompleted = 0;  // 1 once the front end has taken everything sent so far

  // Reader state.
  bool ReaderBusy = false;
  // The output to the front end reached kFrontEndQueueBytes: input waits until it drains.
  bool InputHeld() const { return inputHeld_; }
  std::string RxBuff;  // text that arrived while a pass was running
  int RxBuffPeak = 0;
  std::string RxLeftover;  // the unfinished record at the end of the last pass
  bool FrontEndHello = false;
  bool FrontEndHello2 = false;
  bool BusyIndicatorShown = false;
  int LastBusyEndTsm = 0;
  std::string FrontEndName;
  std::string FrontEndVersion;
  std::string FrontEndPath;  // the front end's own folder; only shown, never worked in
  int PreHelloReportCount = 0;  // "AA38" records before the hello

  // Process-wide stream numbers.
  int CurrentStream = 0;
  int FirstStream = 0;
  int HighestStreamLabel = 0;
  int LastStream = 0;
  int MaxConnId = 0;

  std::string MonitorPrefix = std::string(19, ' ');

  // Callsign checks.
  bool LastCallSpecial = false;   // the last call ValidCall took was a special call
  std::string LastValidNodeCall;  // the last call ValidClusterCall accepted

  // Prompts: the highest count of prompts one stream got in a minute, with its call, and
  // the streams closed for too many.
  int HighestPromptCount = 0;
  std::string HighestPromptCall;
  int PromptRunaways = 0;

  // Node links accepted by NodeAdd: "<call> <call> <stream>"; element 0 holds data too.
  // This is the network's DepUserList; the node keeps it swapped by node as DepNodeList,
  // and the flag below says whether that copy matches.
  core::StringArray ConnectedNodeList{std::string()};
  bool ConnectedNodeListSorted = false;

  // The last call handled as a reconnection of the same station, the ten-minute slot
  // ("HHn" of the local time) it was counted in, the count, and a call refused for too
  // many.
  std::string ReconnectCall;
  std::string ReconnectSlot;
  int ReconnectCount = 0;
  std::string ReconnectBlockedCall;
  // Named in the notice to a station that connected twice with one SSID.
  std::string SsidHelpAddress = "https://www.qzcluster.example/ssid.html";

  // The WHO listing as last built.
  core::StringArray WhoLines;
  // What the fan-out is sending: 2 DX spot, 3 user list, 8 announcement, 16 WWV, 32 WCY.
  int ItemKind = 0;
  float LinkConnectTimer = 0;  // local seconds since midnight: the reader's liveness stamp
  std::vector<Stream> StreamTable;
  core::StringArray LocalSkimmerList{std::string()};

  // Sends the held first spots that a verification released, every one, in order, each
  // shown in the monitor under the current stream's call.
  void SendHeldFirstSpots();

 private:
  struct BatchGroup {
    std::string text;
    std::string targets;  // stream, Chr(5), connection id, Chr(5); for each user
    int count = 0;
    int stream = 0;  // the first user's stream and id, for a text of one user
    int connId = 0;
  };
  // Which checks CheckCall makes: ValidCall's without or with the log-in's, or the log-in's
  // as another node makes them of this node's call.
  enum class CallCheck : std::uint8_t { Plain, Login, PeerLogin };
  bool CheckCall(std::string& call, CallCheck kind);
  // The PC16 or PC17 of the log-in or log-out to the classic node links, and the notice to
  // the users who asked for one, but the user's own stream (self).
  void TellOfLogInOut(bool login, const std::string& call, int self);
  std::deque<BatchGroup> batch_;  // a deque: the index below views the texts in place
  std::size_t batchUsed_ = 0;
  std::unordered_map<std::string_view, std::size_t> batchIndex_;
  void WriteTextRecord(int stream, int connId, std::string_view text);
  // Appends CurrentStream's queued record of the text ("3" while it logs in, else "0").
  void AppendQueuedRecord(std::string& out, std::string_view text);
  // Log-in internals (login.cpp).
  void FirstLine(std::string& txt, std::string_view line, bool& dropRecord);
  void LaterLine(std::string_view line, bool& dropRecord);
  // The end of a log-in: a node or feed link, or a user. rawLine: the call line as typed;
  // afterPassword: the last line typed was the password.
  void CompleteLogin(std::string_view rawLine, bool afterPassword = false);
  // The password prompt's road (login.cpp): a typed line is checked, or held while a check
  // or the wait after a wrong try runs; the result comes back to PasswordChecked.
  void PasswordLine(int stream, std::string line);
  void PasswordChecked(int stream, std::uint64_t ticket, bool right, std::int32_t level);
  void NextPasswordLine(int stream, std::uint64_t ticket);
  // Hands the record's lines after the one that ended the prompt on as the log-in reader would.
  void HeldLoginLines(int stream);
  void NameConfirmed();
  void NameRequest();
  void SetLoginPrefix();
  void PaintLabel(std::uint32_t colour);
  void ClearStreamUser();
  // The prompt's two templates, built at the first prompt (prompts.cpp).
  void BuildPromptTemplates();
  // The entry of LocalUserList whose first word is call; 0 when there is none.
  int FindLocalUser(std::string_view call) const;
  // The ten-minute slot of the local clock that reconnections are counted in: "HHn".
  std::string LocalSlot() const;

  // Reader internals (reader.cpp).
  void ReadPass();
  void Dispatch(std::string_view record);
  // Logs a record over kMaxRecordLength, which is then not handled.
  void RefuseLongRecord(std::string_view record);
  // Handles the record now, or holds it back behind a node link's burst; false when the
  // pass must stop after it.
  bool TakeRecord(std::string_view record);
  // Handles what was held back, up to the slice left of this pass; false when the pass
  // must stop.
  bool TakeHeldBack();
  // Whether the stream is a node link's, whose text is taken in slices.
  bool NodeLinkText(int stream) const;
  // Where a record stands in the order the reader keeps while it holds records back.
  struct RecordPlace {
    int stream = -1;       // the one stream it is about; -1 for the link or every stream
    bool text = false;     // a stream's lines
    bool callFor = false;  // names a call for its stream (log-in input, a re-announcement)
    bool end = false;      // a connection's end
    bool widens = false;   // a wider stream range that keeps the first stream
  };
  RecordPlace PlaceOf(std::string_view record) const;
  // Whether the pass handles the record now; a record held back is queued.
  bool HoldsBack(std::string_view record);
  // Handles one record and tells whether the pass may go on.
  bool Handle(std::string_view record);
  // The next pass over what was held back, once the loop has read the socket again.
  void ScheduleHeldBack();
  // Reading paused or resumed by the size of what is held back.
  void BoundHeldBack();
  void FrontEndHelloRecord(const core::StringArray& fields);
  void FrontEndIdentity(std::string_view record);
  void HoldReader(int ms);
  // The output reached its bound: no more input until the front end has taken it.
  void HoldInput();
  void EndHold();
  void SendRaw(std::string_view text);
  std::string TakeArrivedText();
  // The consumers of AA00 lines (lines.cpp).
  void CompleteLine(std::string text, bool& dropRecord);
  void UnfinishedPiece(std::string_view piece);
  void UserLine(std::string text);
  void NodeLine(std::string_view text);
  void HandOver(std::string_view consumer, std::string_view line);
  // The console road of SendToStream (output.cpp).
  void ConsoleOutput(std::string_view text);
  bool InNodeTable(std::string_view call) const;
  // The main window's call box of monitor view 2; null while the window has none.
  ui::Control* Text2();
  // The tab a tab strip of the main window shows; fallback while it has none.
  int ShownTab(std::string_view strip, int fallback);

  Node& node_;
  std::string arrived_;  // what the socket delivered and no pass has taken yet
  platform::Timer hold_;
  bool held_ = false;
  bool inputHeld_ = false;
  platform::Timer trim_;  // gives a drained backlog's memory back
  bool qrvAnswerDue_ = false;
  bool passEnded_ = false;  // a handler asked the running pass to stop after its record
  bool discardingRecord_ = false;  // a record over kMaxRecordLength is dropped up to its end
  // Records held back behind a node link's burst, in the order they came; per stream, how
  // many of them are its; how many are about no one stream (they wait for all before
  // them); how many are connections' ends.
  struct HeldRecord {
    std::string text;
    RecordPlace place;
  };
  std::deque<HeldRecord> heldBack_;
  std::map<int, int> heldBackOf_;
  std::size_t heldBackOther_ = 0;
  std::size_t heldBackEnds_ = 0;
  std::size_t heldBackBytes_ = 0;
  std::size_t nodeTextLeft_ = 0;  // of this turn's slice
  bool turnSliceGiven_ = false;   // this turn has its slice; the next turn gets a new one
  bool heldBackPosted_ = false;
  bool heldBackPaused_ = false;  // reading paused for the size of what is held back
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for work posted to the loop
  int step_ = 0;
  // By stream, when the lines of its next "AA00" reached the front end ("AA39").
  std::map<int, platform::WallTime> keptArrival_;
  // Users logged out when the front end last announced its stream range, by stream: call
  // and connection id. A front end that kept its connections re-announces them; those
  // users are logged in again as they are taken back.
  std::map<int, std::pair<std::string, int>> loggedOutAtRangeStart_;
  // Prompt templates: " de <node call> " and sixteen blanks for the date and time, then
  // the tag; the standard one and the one for old AR-type clients.
  bool promptBuilt_ = false;
  std::string promptStd_, promptOld_;
  std::size_t promptDateAt_ = 0;
  std::int64_t promptMinute_ = -1;
  // The random SSID digit (2 to 9) of a third connection of one call.
  int RandomDupeDigit();
  struct DupeDigits;
  std::unique_ptr<DupeDigits> dupeDigits_;
  // The password checks' worker thread (started by the first check) and the tickets that
  // tie a result to its check; life_ tells a late result or timer that the link is gone.
  std::unique_ptr<platform::Worker> passwordWorker_;
  std::uint64_t passwordTickets_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);

  // Password checks are handed to the worker one at a time. Those waiting are kept here, so
  // that a check whose connection has gone is dropped unrun, and the next to run is chosen
  // by its address: one that gave the call's right password lately goes first, then one
  // that has given few wrong passwords, and one that has given many waits, longer after
  // each, without holding up any other address.
  struct WaitingCheck {
    int stream = 0;
    std::uint64_t ticket = 0;
    std::string address;
    std::string call;
    bool knownAddress = false;         // the address gave the call's right password lately
    std::function<int()> check;        // the index of the matching row, or -1
    std::function<void(int)> done;
  };
  struct AddressTries {
    int wrong = 0;                  // wrong passwords from the address
    std::int64_t lastWrongMs = 0;   // when the last one was found wrong (steady clock)
    std::int64_t waitUntilMs = 0;   // no check of the address runs before
  };
  // False when the check's connection has gone (or another connection has the stream).
  bool CheckStillWanted(const WaitingCheck& w);
  void RunNextPasswordCheck();
  void PasswordCheckEnded(const std::string& address, const std::string& call, bool right);
  void ForgetOldAddresses(std::int64_t now);
  // The addresses that gave a call's right password, oldest first (kRightAddressesKept).
  struct RightAddress {
    std::string call;
    std::string address;
    std::int64_t atMs = 0;  // steady clock
  };
  bool GaveRightPasswordLately(const std::string& call, const std::string& address) const;
  std::deque<RightAddress> rightAddresses_;
  std::deque<WaitingCheck> waitingChecks_;
  std::size_t pruneChecksAt_ = 64;      // the queue's size at which dropped checks are cleared
  bool checkRunning_ = false;
  std::int64_t checkTimerAt_ = 0;       // an armed timer for an address's wait, 0 for none
  std::unordered_map<std::string, AddressTries> addressTries_;
  std::size_t pruneAddressesAt_ = 256;  // the map's size at which old addresses are forgotten
};

// Restores CurrentStream when it goes out of scope, also when a handler throws.
class StreamGuard {
 public:
  explicit StreamGuard(Node& node);
  ~StreamGuard();
  StreamGuard(const StreamGuard&) = delete;
  StreamGuard& operator=(const StreamGuard&) = delete;

 private:
  Link& link_;
  int saved_;
};

// The stream tag of the monitor lines: the number right-aligned in three characters; a
// longer number keeps its first three digits.
std::string StreamTag(int stream);
// Ten blanks and the call, its last twelve characters.
std::string MonitorName(std::string_view call);

}  // namespace qz::link
