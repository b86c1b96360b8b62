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
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "filters/filter_table.h"
#include "platform/tcp_client.h"
#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::ui {
class Control;
}

namespace qz::link {

inline constexpr char kFieldSep = '\x03';   // between the fields of an outgoing record
inline constexpr char kRecordEnd = '\x04';  // after each outgoing record
inline constexpr char kInRecordEnd = '\x03';
inline constexpr std::size_t kRxBuffSize = 1000000;
inline constexpr int kBands = 18;

// Label colours as the window keeps them (0x00BBGGRR).
inline constexpr std::uint32_t kCyan = 0xFFFF00;
inline constexpr std::uint32_t kMagenta = 0xFF00FF;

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
  std::string MailDraft;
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
  std::array<std::string, kBands> BandTime{};
  std::array<std::string, kBands> FilterDoc{};
  std::array<std::string, kBands> FilterDxcty{};
  std::array<std::string, kBands> FilterDos{};
  std::array<std::string, kBands> FilterDxstate{};
  std::string FilterAoc, FilterWoc, FilterAos, FilterWos, FilterKeyword, FilterDxz;
  int FilterDoz = 0;
  // The lists, keyword list and band-time windows above, parsed once when stored; the
  // spot filter reads only these. Written by the filter subsystem alone, in step with
  // the texts.
  filters::CompiledFilters ParsedFilters;
  int LinkKind = 0;
  bool DependentNode = false;
  int LoginTimeoutCount = 0;
  int NodeInitFlags = 0;
  int FeedLink = 0;
  bool OldArClient = false;
  std::string CustomPrompt;

  // Back to the values of a stream taken by a new connection. ConnId, StreamState and
  // FilterDoz are kept.
  void ClearUserFields();
};

class Link {
 public:
  explicit Link(Node& node);

  // --- socket events and the reader (reader.cpp)
  // The data event. Also run by the scheduler with 0 to process what was buffered.
  void WinsockCluster_DataArrival(long bytesTotal);
  void WinsockCluster_Connect();
  void WinsockCluster_Close();
  void WinsockCluster_Error(int number, const std::string& description);
  void WinsockCluster_SendComplete() { SendCompleted = 1; }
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
  // Logs the current user out, sends "10" with the reason and marks the stream closing.
  void DisconnectStream(std::string_view reason);
  // Queues an "8" for the stream; connId 0 takes the stream's own. Returns the id queued
  // (0 when nothing was queued).
  int DisconnectQueueAdd(int stream, int connId);
  // Queues a complete record (its own Chr(4) included) until the front end has taken the
  // output sent before it.
  void DisconnectMsgQueueAdd(std::string_view record);

  // --- queued sends (send_queue.cpp)
  void SendAdd(std::string_view text, bool unused = false);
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

  // --- the handlers of the front end's records
  void StreamRangeStarted(const core::StringArray& f);  // AA01
  void StreamRangeChanged(const core::StringArray& f);  // AA02
  void StreamStartTime(const core::StringArray& f);     // AA04
  void StreamTimedOut(const core::StringArray& f);      // AA05
  void StreamReset(const core::StringArray& f);         // AA06
  void StreamCallsign(const core::StringArray& f);      // AA16
  void StreamClosed(const core::StringArray& f);        // AA17
  void StreamData(std::string_view record);             // AA00
  void ReannounceStream(const core::StringArray& f);    // AA38
  // For a stream above HighestStreamLabel: shows its label and counts it.
  void LabelStep();

  // --- the log-in dialogue and the session texts
  void ConnectRequest(const core::StringArray& fields) { (void)fields; }
  void LoginInput(const core::StringArray& fields) { (void)fields; }
  void LoginTimeout() {}
  void UserPrompt() {}
  void WelcomeMsg() {}
  void SetClientSpotFormat(int format) { (void)format; }
  bool ValidCall(std::string& call, bool check) { return (void)call, (void)check, true; }
  bool ConnectedDupe() { return false; }
  bool NodeAdd() { return true; }

  // Every complete or unfinished line handed to a consumer ("ProcessNodeData",
  // "UserSendMail", "UsersRequest"), as it is handed over.
  std::function<void(std::string_view consumer, std::string_view line)> OnLineHandedOver;

  platform::TcpClient WinsockCluster;

  // Queued records, entries from element 1; size() - 1 is the number of entries.
  std::vector<std::string> SendQueue{std::string()};           // records without Chr(4)
  std::vector<std::string> DisconnectQueue{std::string()};     // "<stream> <conn id>"
  std::vector<std::string> DisconnectMsgQueue{std::string()};  // complete control records

  int SendCompleted = 0;  // 1 once the front end has taken everything sent so far

  // Reader state.
  bool ReaderBusy = false;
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
  // What the fan-out is sending: 2 DX spot, 3 user list, 8 announcement, 16 WWV, 32 WCY.
  int ItemKind = 0;
  float LinkConnectTimer = 0;  // local seconds since midnight: the reader's liveness stamp
  std::vector<Stream> StreamTable;
  core::StringArray LocalSkimmerList{std::string()};

 private:
  // Reader internals (reader.cpp).
  void ReadPass();
  void Dispatch(std::string_view record);
  void FrontEndHelloRecord();
  void FrontEndIdentity(std::string_view record);
  void HoldReader(int ms);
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
  bool qrvAnswerDue_ = false;
  bool passEnded_ = false;  // a handler asked the running pass to stop after its record
  int step_ = 0;
  // Users logged out when the front end last announced its stream range, by stream: call
  // and connection id. A front end that kept its connections re-announces them; those
  // users are logged in again as they are taken back.
  std::map<int, std::pair<std::string, int>> loggedOutAtRangeStart_;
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
