#pragma once
// The updater: the version check against the update server, the one downloader that
// fetches every file the node takes from the web, the unpacking, the updater window's
// installation runs and the hourly country-file check.
//
// Downloads run one at a time on a worker thread (platform::HttpGet); a download asked for
// while another runs waits in a queue for its turn. Every step after a download continues
// from the loop when the transfer is done.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_get.h"
#include "platform/tcp_client.h"
#include "platform/timer.h"
#include "update/update_form.h"
#include "update/utilities_form.h"

namespace qz {
class Node;
}

namespace qz::update {

inline constexpr int kUpdatableRows = 9;

// One row of the updater window.
struct UpdatableFile {
  std::string_view shown;     // the row's file label
  std::string_view download;  // the download name, which becomes DownloadKind
  std::string_view button;    // the button's caption before a version list came
};
extern const std::array<UpdatableFile, kUpdatableRows> UpdatableFiles;

// Rows whose archive carries a program: they are installed only with a good signature.
inline constexpr int kProgramRow = 0;
inline constexpr int kFrontEndRow = 5;
inline constexpr std::string_view kProgramName = "qzcluster";
inline constexpr std::string_view kFrontEndName = "qzfront";

inline constexpr std::string_view kUpdateQuery = "^QZC^0^";
inline constexpr int kUpdatePort = 9001;
// The lowest country-file version a version list is taken to name.
inline constexpr std::string_view kCountryFileFloor = "20101004";
// How long the version server may pause inside one reply before the text in hand is taken
// as the whole reply.
inline constexpr int kReplyQuietMs = 500;
// A download that has received nothing for this long is given up.
inline constexpr int kStallMs = 120000;

// The expected size of a download, for the progress bar only.
double ExpectedDownloadBytes(std::string_view kind);
// The progress bar's percentage: rounded half to even, never above 100.
int ProgressPercent(double done, double total);
// The feed page's newest country-file version: the eight characters after the first
// "[CDATA[VER20" marker's "[CDATA[VER"; empty when there is no marker.
std::string FeedVersion(std::string_view page);
// The numeric value of a version text as the window compares it: its leading number, 0
// above 99,999,999.
double VersionValue(std::string_view text);
// Whether the file name may be installed from the row's download.
bool RowExpects(int row, std::string_view name);

// One download in the queue.
struct DownloadJob {
  std::string kind;  // DownloadKind: the file name under data/downloads/ too
  std::string url;
  // After the transfer and the processing by kind; ok is false for a failed, short or
  // refused transfer (which left no file) and for an archive that would not unpack.
  std::function<void(bool ok)> then;
};

class Updater {
 public:
  explicit Updater(Node& node);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The window's status line; a download's reader may tell there what the download gave.
  void SetStatus(std::string text);

  // --- the version check (version_check.cpp)
  void GetLatestVersions();
  // Refills CurrentVersions with the installed version of every updatable file.
  void PopulateUpdate();
  // The main window's "Updater" button.
  void cmdUpdate_Click();
  // "^QZC^1^" and the twelve values of the status report.
  std::string UpdateReport();
  // Host and port of the update server ("host" or "host:port"; developer mode uses the
  // test address).
  std::pair<std::string, int> UpdateServerEndpoint() const;

  std::array<std::string, kUpdatableRows> CurrentVersions{};
  std::vector<std::string> UpdateReply;  // the fields of the last reply
  std::string VersionCheckCaller;        // who asked for the version check
  bool ManualUpdateRequest = false;
  platform::TcpClient WinsockUpdate;

  // --- downloads (downloads.cpp)
  // Queues a download of url into data/downloads/<kind> and its processing by kind; it
  // starts at once when no other download runs.
  void CopyURLToFile(DownloadJob job);
  // The hourly country-file check: the feed page, then the country file when the feed
  // names a newer one. An empty "Country Feed URL" turns it off.
  void DownloadCtyFile();
  // Extracts an archive into data/unzipped/; the result shows in the updater window.
  bool Unzip(const std::filesystem::path& archive, int row);
  // The progress bar of the updater window.
  void Progress(double done, double total);
  // The version reply gathered so far, not yet read.
  const std::string& ReplyInHand() const { return replyBuffer_; }
  bool DownloadRunning() const { return http_.Busy() || downloadActive_; }
  std::size_t DownloadsWaiting() const { return queue_.size(); }

  std::string DownloadKind;  // the kind of the download in progress (or the last one)
  std::string DownloadUrl;
  std::string LastUnzipError;
  int UpdaterHeight = 0;
  int LastPercent = 0;
  std::string StatusText;  // lblCluster(2), also kept while the window is closed

  std::filesystem::path DownloadsFolder() const;
  std::filesystem::path UnzippedFolder() const;

  // --- the updater window and the installation (install.cpp)
  void UpdateForm();
  void cmdinstall_Click(int row);
  bool InstallBusy = false;
  int AutoInstalledMask = 0;  // rows already installed automatically in this quarter hour

  // The program folder for a new program file: beside the running program.
  std::filesystem::path ProgramFolder() const;

  // Kept for the scheduler's country-file job: it closes the window, checks, shows it.
  void frmUpdate_Load();
  void frmUpdate_Show();

  UpdaterWindow frmUpdate;
  UtilitiesForm frmUtilities;

  // --- the reference-data tools of the Utilities page (utilities.cpp)
  void Command2_Click(int Index);
  void txtIP_LostFocus(int Index);
  int WeekdayChoice = 0;

 private:
  friend class UpdaterWindow;
  friend class UtilitiesForm;

  // version check
  void WinsockUpdate_Connect();
  void WinsockUpdate_DataArrival(const std::string& bytes);
  void WinsockUpdate_Error(int number, const std::string& description);
  void HandleReply();
  void LogMemory();
  // The log line that ends a version check, once per check.
  void EndCheck(std::string_view outcome);

  // downloads
  void StartNextDownload();
  void FinishDownload(const DownloadJob& job, const platform::HttpOutcome& outcome);
  bool ProcessByKind(const DownloadJob& job);
  void FeedCheck(const std::string& page);
  bool VerifySignature(const std::filesystem::path& archive, const std::filesystem::path& signature);

  // installation
  void InstallAfterDownload(int row, bool ok);
  void InstallUnzipped(int row);
  bool InstallFile(int row, const std::string& name, bool& restarted);
  void EndInstallRun();
  void Log(std::string_view where, std::string_view message);

  Node& node_;
  std::string replyBuffer_;
  bool checkUnderWay_ = false;  // a version check was logged as started, not yet as ended
  platform::Timer replyTimer_;
  platform::HttpGet http_;
  std::deque<DownloadJob> queue_;
  bool downloadActive_ = false;
  // By kind, the address and failure last written to the error log: the same failure of
  // the same address, tried again every hour, is logged once until it works or changes.
  std::map<std::string, std::string, std::less<>> loggedFailures_;
  platform::Timer stallTimer_;
  // Program archives of this run whose signature verified: only their files may become a
  // program.
  std::set<std::string> verifiedPrograms_;
  int installStage_ = 0;
};

}  // namespace qz::update
