#pragma once
// Users and access lists: stored user data, station information, the connection day logs,
// SH/LOG.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/reporter.h"
#include "core/text.h"
#include "platform/timer.h"
#include "platform/worker.h"
#include "users/access_lists.h"
#include "users/remote_user_files.h"
#include "users/user_files.h"

namespace qz {
class Node;
}

namespace qz::link {
struct Stream;
}

namespace qz::users {

// One SH/LOG request in hand, from its acceptance to its reply.
struct ShowLogSearch {
  enum class Kind { ByTime, ByCall, ByAddress };
  int connId = 0;  // the requesting connection; the reply goes nowhere else
  int stream = 0;
  std::string pattern;  // as the search uses it: no "*", no SSID
  std::string ssid;
  Kind kind = Kind::ByTime;
  bool wildcard = false;
  bool sysop = false;  // addresses are shown to a sysop only
  int wanted = 0;
  int day = 0;  // the next day back to read
  std::vector<std::string> found;  // newest first
};

// The texts SH/LOG shows for the event codes of the day logs, each 17 characters.
inline constexpr std::array<std::string_view, 3> LogCodeText{"User logged out  ", "User logged in   ",
                                                             "User reconnected "};

class Users {
 public:
  explicit Users(Node& node);

  // Every per-user field of the current stream back to its starting value, so nothing of
  // the previous connection reaches the next; the connection counters refresh 500 ms after
  // the last reset. (user_state.cpp)
  void UserClearAll();
  // Loads the settings file of a callsign logging in on the current stream (user_data.cpp):
  // option word, width, band-mode masks, mail number, station information and filters.
  // Node and feed streams (state above 16) only have their filters emptied.
  void GetUserData(std::string_view call);
  // A call of the node table gives the current stream its node or feed state; a call that
  // logs in from an address not tied to it is refused (state 9). (user_data.cpp)
  void NodeTypeStep(std::string_view call);
  void LoadSpecialCalls() { lists.LoadSpecialCalls(false); }
  void LoadBadWords() { lists.LoadBadWords(); }
  void LoadIps() { lists.LoadIps(); }
  void LoadIpNotOk() { lists.LoadIpNotOk(); }
  // Nothing to do at a new day: lock-outs carry their own last day.
  void UpdateIpNotOk() {}

  // --- station information (station.cpp)
  // SH/STATION for the user on CurrentStream: six lines, then a PC34 query to the station's
  // node when that node is linked directly and speaks PC92. No prompt of its own.
  void GetStationData(std::string_view call);
  // Fills PC41Values from the call's user file; found is set when a PC41 record was read.
  // Asks the disk only the first time after the file appeared or changed (userFiles).
  void PC41forCall(std::string_view call, bool& found);
  // Rewrites the call's user file without the location records of the older quoted layout.
  bool RemoveQuotedPC41Location(std::string_view call);
  // A peer's request for a station's data is never answered.
  void ForwardOpernam(std::string_view call) { (void)call; }
  // The PC41 values by type (1 name, 2 QTH, 3 location, 4 home node, 5 locator).
  std::array<std::string, 6> PC41Values{};

  // --- day logs (user_logs.cpp)
  // One event ("1" log-in, "0" log-out, "2" reconnect) of the current stream's user.
  void UpdateUserLog(std::string_view code);
  // Adds the events of the lists to the day files of UserLogDate, each list emptied once its
  // file holds them. The argument is not read.
  void DelayedWriteUpdateUserLog(std::string_view unused = {});
  // Writes what is not written and takes the current log day; the files stay on the disk.
  // At start-up it first completes the sorted files of the day (and the day before) from the
  // by-arrival file, which a node killed may have left ahead of them.
  void LoadUserLogs();
  // Appends the events of DayLogByTime to the by-arrival file of UserLogDate; false when
  // they could not be written (they stay in the list, the newest kDayLogHeldMost of them).
  bool WriteUserLogByTime();
  std::filesystem::path UserLogFolder() const;
  // Whether the call (without SSID) has ever logged in here, as the day logs tell. The files
  // are searched once a call; a log-in later on is noted as it happens.
  bool LoggedInHere(std::string_view baseCall);
  // How many calls found nowhere LoggedInHere remembers at most, and how many it holds.
  static constexpr std::size_t kMaxNotLoggedHere = 1024;
  std::size_t NotLoggedHereCount() const { return notLoggedHere_.size(); }
  std::string UserLogDate;
  // The events of UserLogDate that its files do not hold yet: by call and by address sorted,
  // by arrival in order; an empty element 0 alone stands for none.
  core::StringArray DayLogByCall{std::string()};
  core::StringArray DayLogByTime{std::string()};
  core::StringArray DayLogByAddress{std::string()};
  // Of the events that wait for a by-arrival file that takes none, at most the newest this
  // many are kept; the older ones are dropped.
  static constexpr std::size_t kDayLogHeldMost = 10000;
  // Events in the lists that the files do not hold yet.
  bool UserLogUnwritten = false;

  // --- the log-ins the day log holds open (open_logins.cpp)
  // A node restarted while the front end held its connections learns its users again from
  // the front end's reports; a user whose connection ended meanwhile is reported by nobody,
  // and his log-in would stay without its log-out. So the log-ins of the day log that have
  // no log-out yet are kept on disk (beside the day files, written with the by-arrival
  // file), and those the last process left are logged out unless the front end reports
  // their connection back.
  // The front end reports the connections it holds (its stream range, then one report
  // each): the log-ins the last process left wait until the reports have been quiet for
  // kReportsQuietMs.
  void AwaitReports();
  // The front end reported the stream's connection and it was taken back: its log-in stays.
  void TakenBack(int stream);
  // How the last process left the log-in of the connection the front end reports on the
  // stream: open (held through the restart: the day log has its log-in), or ended by a BYE
  // whose disconnect the node did not live to send (not taken back, but logged out).
  enum class LeftAs { None, Open, Bye };
  LeftAs LeftOpen(int stream) const;
  // The user on the stream said BYE: his connection ends in a moment. The file says so at
  // once, so that a node killed before the disconnect does not take him back.
  void SaidBye(int stream);
  static constexpr int kReportsQuietMs = 5000;
  std::filesystem::path OpenLogInsPath() const;
  // The PC92 batch of log-ins and log-outs the links have not been told of goes to the
  // same file, so that a restarted node tells them; and the log-ins the last process left
  // that nobody reports back join it as log-outs. A call that joined the batch (login: as
  // a log-in) is written with the log-ins; a batch just sent, at once.
  void UserBatched(std::string_view call, bool login);
  void UserBatchSent();
  // open.txt as a whole rewrite would write it now, without its last CRLF; empty when it
  // would hold nothing.
  std::string OpenLogInsText() const;
  // The bytes handed to open.txt since the node started: whole rewrites and lines.
  std::int64_t OpenLogInsBytesHanded() const { return openLogInsBytes_; }
  // Lines appended to open.txt since it was last written whole may reach this many bytes,
  // or its own size when that is more, before it is written whole again.
  static constexpr std::size_t kOpenLinesMost = 4096;
  // What the last process left (log-ins, a batch) still waits for the front end's reports:
  // the batch is held until they are over.
  bool LeftOversWait() const { return leftOversWait_; }

  // --- SH/LOG (show_log.cpp)
  // Parks the request of the user on CurrentStream and arms the search; one at a time.
  void ShowLogRequest(std::string_view line);
  // The search, started by the scheduler; it continues on the loop every ten files.
  void Showlog();
  bool ShowLogBusy = false;

  bool UserEditorLoaded = false;
  AccessLists lists;  // the access lists and the reject logs
  UserFiles userFiles;  // what is known of data/user, kept true as files change
  RemoteUserFiles remoteFiles;  // data/userRemote, written off the loop

 private:
  void ShowLogStep();
  void ShowLogFinish(bool send);
  void RecoverUserLogDay(const std::string& date);

  // A log-in of the day log without its log-out: the connection it came on and what its
  // log-out entry needs.
  struct OpenLogIn {
    int connId = 0;
    std::string call;
    std::string address;
    std::int32_t sysopLevel = 0;  // a sysop's rights go with his connection through a restart
    bool bye = false;             // he said BYE; the disconnect had not been sent
  };
  // The write timers armed and the lists of a new day begun, before an event is added.
  void BeginDayLogEvent();
  void AddDayLogEvent(const std::string& call, const std::string& address, std::string_view code);
  void NoteOpenLogIn(int stream, const link::Stream& row, std::string_view code);
  // "<stream>^<connection id>^<call>^<address>", its extras and CRLF, added to text.
  static void AddOpenLine(std::string& text, int stream, const OpenLogIn& e);
  // The stream's log-in changed, came or ended: its line joins those waiting for open.txt.
  void OpenLogInChanged(int stream);
  void ReadOpenLogIns();
  void WriteOpenLogIns();
  // The reports are over: every log-in the last process left and nobody reported is closed,
  // and the network hears of it as of a live log-out; the batch goes at once.
  void CloseLeftLogIns();

  Node& node_;
  // The by-arrival file gets the events a second after they happen, so that a node killed
  // loses at most that second of them.
  platform::Timer byTimeWrite_;
  static constexpr int kByTimeWriteMs = 1000;
  std::map<int, OpenLogIn> openLogIns_;  // by stream
  std::map<int, OpenLogIn> leftOpen_;    // the last process's, not reported back yet
  bool leftOversWait_ = false;
  bool openLogInsUnwritten_ = false;
  // What changed since open.txt was last written, as the lines appended to it tell it.
  std::string openLogInsChanges_;
  // open.txt is written whole at the first write (the file found may end in a line a kill
  // cut short) and after an append that failed; otherwise when the lines outgrow it.
  bool openLogInsWholeDue_ = true;
  std::size_t openLogInsWholeSize_ = 0;  // bytes of its last whole write
  std::size_t openLogInsAppended_ = 0;   // bytes of lines appended since
  std::int64_t openLogInsBytes_ = 0;
  core::RepeatedWrite openLogInsWrite_;  // open.txt, named once a spell it cannot be written
  // Events dropped since the by-arrival file last took lines; named when it takes them again.
  std::size_t byTimeDropped_ = 0;
  // open.txt is written on the loop, where the batch it holds is sent, but synced off it: a
  // batch leaves with every log-in a second, and a sync each cost every user's reply.
  std::unique_ptr<platform::Worker> openLogInsSync_;
  std::shared_ptr<std::atomic<bool>> openLogInsSyncDue_ = std::make_shared<std::atomic<bool>>(false);
  platform::Timer reportsQuiet_;
  std::optional<ShowLogSearch> search_;
  // The calls LoggedInHere has answered for: found (users of this node, so few), or not
  // found so far (at most kMaxNotLoggedHere of them).
  std::unordered_set<std::string> loggedHere_;
  std::unordered_set<std::string> notLoggedHere_;
  // Continuations posted to the loop hold this weakly, so none runs after the node is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qz::users
