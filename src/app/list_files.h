#pragma once
// The list files in data/cfg/: one file per configured list, "<name>.cfg", with a backup
// "<name>.cfg.bak" beside it. Seven fixed lines (the name, a caption, the editor window's
// Top, Left, Height and Width, "[Items]"), then one entry per line. The node writes CR LF
// line ends; a file with LF ends (one written by hand) is read alike.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/sysop_password.h"
#include "platform/worker.h"

namespace qz::core {
class Files;
class Reporter;
}  // namespace qz::core

namespace qz::app {

enum class ListKind : std::uint8_t {
  Plain,  // each entry as stored
  Nodes,  // NodeTable: call, a blank, NodeType
  Sysop,  // SysopList with the sysop tables: call, password hash, level
};

struct ListFileRow {
  std::string_view name;
  ListKind kind = ListKind::Plain;
  StringList Settings::*list = nullptr;  // none for "Nodes"
  int Settings::*top = nullptr;
  int Settings::*left = nullptr;
  int Settings::*height = nullptr;
  int Settings::*width = nullptr;
};

// The twelve lists in reading order.
std::span<const ListFileRow> ListFileTable();
// The row of a list name; nullptr for a name that has no list file.
const ListFileRow* FindListFile(std::string_view name);

// Takes a list file's text into its list and geometry. A file of fewer than seven lines or
// with a geometry line that is no number ends the reading there, without a word. A "Nodes"
// line without a blank is skipped and logged under "ReadCfgFile"; the lines after it are read.
void ReadListFileText(Settings& settings, const ListFileRow& row, std::string_view text, core::Reporter& log);

// The text of a list file without its final CR LF. For "Sysop" every password still in
// clear (read from an older file, or just typed) is first replaced by its hash, in the
// tables and in SysopList, but for those in pending (being hashed elsewhere). Throws
// std::out_of_range when the sysop tables have fewer rows than the list.
std::string ListFileText(Settings& settings, const ListFileRow& row, const std::set<std::string>* pending = nullptr);

class ListFiles {
 public:
  ListFiles(Settings& settings, core::Files& files, core::Reporter& log, std::filesystem::path home);
  ~ListFiles();
  ListFiles(const ListFiles&) = delete;
  ListFiles& operator=(const ListFiles&) = delete;

  // data/cfg/<name>.cfg
  std::filesystem::path ListCfgFile(std::string_view name) const;

  // Reads one list's file, or its backup when the file is missing; for "Sysop" also when
  // the file is empty or cannot be read, which is logged and told to files.Warning. A list
  // without either keeps what it held. So does a list whose file is there but is not read
  // (too large, or a read that fails): it is then not saved until a reading takes it.
  void ReadCfgFile(std::string_view name);
  // Writes one list's file and refreshes its backup when the backup is missing or has fewer
  // lines; the backup gets the file's permissions, and a new "Sysop" file is the owner's
  // alone (mode 0600). Faults are logged under "SaveCfgFile " and end the writing of that list.
  // A list whose file was not read writes nothing, which is logged.
  void SaveCfgFile(std::string_view name);
  // Rewrites the "Sysop" list file and its backup where they hold a password in clear
  // (a file of an older version, or one the sysop edited by hand), with its hash in its
  // place. A file that its list is not read from (too large, or unreadable) is left alone.
  void HashClearSysopPasswords();
  // The same with the hashing on a worker thread, as the start runs it: each hash costs a
  // good part of a second by design, so a file of many clear passwords would otherwise hold
  // the start (and any stop) for minutes. Meanwhile a clear password read into the tables
  // still logs in, and a save leaves those to the worker. When every one is hashed, on the
  // loop: the tables take the hashes of the clear passwords they still hold, and the file
  // and its backup, as they are then, are rewritten with them. Dropping the ListFiles stops
  // the hashing after the password in hand.
  void HashClearSysopPasswordsAside(platform::EventLoop& loop);
  // Whether a hashing started aside has yet to end.
  bool HashingAside() const { return hashingAside_; }
  // All twelve lists, then the access lists' own loader (LoadBadCwSkDx with its rewrite
  // switch on) when it has been wired.
  void ReadAllCfgFiles();

  std::function<void(bool rewrite)> LoadBadCwSkDx;
  // What hashes a sysop password, also on the worker thread; tests count its calls.
  std::function<std::string(std::string_view password)> Hash = HashSysopPassword;

 private:
  struct SysopFileText;
  std::vector<SysopFileText> ClearSysopFiles();
  // Writes the texts that hashed a password.
  void StoreHashedSysopFiles(const std::vector<SysopFileText>& texts);

  Settings& settings_;
  core::Files& files_;
  core::Reporter& log_;
  const std::filesystem::path home_;
  // The lists whose file is there but was not read at their last reading; no save writes
  // them, nor their backups.
  std::set<std::string_view> unread_;
  bool hashingAside_ = false;
  std::set<std::string> pendingClear_;  // the clear passwords the worker is hashing
  // Set when the hashing aside is to end: read by the worker between passwords, and by its
  // result, which may reach the loop after this object is gone.
  std::shared_ptr<std::atomic<bool>> hashStop_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<platform::Worker> hashWorker_;
};

}  // namespace qz::app
