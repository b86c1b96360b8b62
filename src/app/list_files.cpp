#include "app/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>

#include "app/sysop_password.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::app {

namespace {

using S = Settings;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kGeometryCaption = "[Form.Top, .Left, .Height, .Width]";
constexpr std::string_view kItemsCaption = "[Items]";
constexpr int kHeaderLines = 7;
constexpr mode_t kSecretMode = S_IRUSR | S_IWUSR;

// The list files in reading order. The geometry variables are those that the cluster.cfg
// keys of each list editor fill, so whichever is read last wins.
constexpr std::array<ListFileRow, 12> kListFiles{{
    {"AnnNok", ListKind::Plain, &S::AnnNok, &S::AnnNokTop, &S::AnnNokLeft, &S::AnnNokHeight, &S::AnnNokWidth},
    {"Nodes", ListKind::Nodes, nullptr, &S::NodesTop, &S::NodesLeft, &S::NodesHeight, &S::NodesWidth},
    {"LocalNodes", ListKind::Plain, &S::LocalNodes, &S::LocalNodesTop, &S::LocalNodesLeft, &S::LocalNodesHeight,
     &S::LocalNodesWidth},
    {"BadNodes", ListKind::Plain, &S::BadNodes, &S::BadNodeTop, &S::BadNodeLeft, &S::BadNodeHeight,
     &S::BadNodeWidth},
    {"LockOuts", ListKind::Plain, &S::LockOuts, &S::LockOutsTop, &S::LockOutsLeft, &S::LockOutsHeight,
     &S::LockOutsWidth},
    {"SpotterNok", ListKind::Plain, &S::SpotterNok, &S::SpotterNokTop, &S::SpotterNokLeft, &S::SpotterNokHeight,
     &S::SpotterNokWidth},
    {"SkimmerNok", ListKind::Plain, &S::SkimmerNok, &S::SkimmerNokTop, &S::SkimmerNokLeft, &S::SkimmerNokHeight,
     &S::SkimmerNokWidth},
    {"DxNok", ListKind::Plain, &S::DxNok, &S::DxNokTop, &S::DxNokLeft, &S::DxNokHeight, &S::DxNokWidth},
    {"SkimmerDoNotVerify", ListKind::Plain, &S::SkimmerDoNotVerify, &S::SkimmerDoNotVerifyTop,
     &S::SkimmerDoNotVerifyLeft, &S::SkimmerDoNotVerifyHeight, &S::SkimmerDoNotVerifyWidth},
    {"SkimmerDxNok", ListKind::Plain, &S::SkimmerDxNok, &S::SkimmerDxNokTop, &S::SkimmerDxNokLeft,
     &S::SkimmerDxNokHeight, &S::SkimmerDxNokWidth},
    {"Sysop", ListKind::Sysop, &S::SysopList, &S::SysopTop, &S::SysopLeft, &S::SysopHeight, &S::SysopWidth},
    {"BullAddress", ListKind::Plain, &S::BullAddress, &S::BulletinTop, &S::BulletinLeft, &S::BulletinHeight,
     &S::BulletinWidth},
}};

// Whole number of a geometry line; nothing when the line is no number.
bool StrictWhole(std::string_view text, int& out) {
  if (!core::IsReallyNumeric(text)) return false;
  try {
    const double r = core::BankersRound(core::Val(text));
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    out = static_cast<int>(r);
    return true;
  } catch (const std::overflow_error&) {
    return false;
  }
}

int LevelOf(std::string_view text) {
  try {
    const double r = core::BankersRound(core::Val(text));
    return r < -2147483648.0 || r > 2147483647.0 ? 0 : static_cast<int>(r);
  } catch (const std::overflow_error&) {
    return 0;
  }
}

void ReadNodes(Settings& s, const core::StringArray& lines, core::Reporter& log) {
  // Each reading fills the table from entry 1 again, so it holds exactly the file's entries.
  auto& t = s.NodeTable;
  t.Clear();
  core::StringArray pieces;
  for (size_t i = kHeaderLines; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    core::SplitToArray(line, pieces, " ");
    if (pieces.size() < 2) {
      // A call without a type cannot be told apart from a damaged line. Ending the reading
      // here would lose every later node, and the next save would write the shortened list.
      log.ErrorHandler("ReadCfgFile", "Nodes line without a node type skipped: " + line);
      continue;
    }
    t.NodeCall.push_back(pieces[0]);
    t.NodeType.push_back(pieces[1]);
  }
}

void ReadSysop(Settings& s, const core::StringArray& lines, int n) {
  s.SysopList.items.resize(n + 1);
  s.SysopCall.assign(n + 1, std::string());
  s.SysopPassword.assign(n + 1, std::string());
  s.SysopLevel.assign(n + 1, 0);
  core::StringArray pieces;
  int stored = 0;
  for (size_t i = kHeaderLines; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    ++stored;
    s.SysopList.items[stored] = line;
    core::SplitToArray(line, pieces, " ");
    if (pieces.size() == 3) {
      s.SysopCall[stored] = pieces[0];
      s.SysopPassword[stored] = pieces[1];
      s.SysopLevel[stored] = LevelOf(pieces[2]);
    }
  }
  s.SysopList.items.resize(stored + 1);
  s.SysopList.count = stored;
}

void ReadPlain(StringList& list, const core::StringArray& lines, int n) {
  if (list.items.empty()) list.items.emplace_back();
  list.items.resize(n + 1);
  int stored = 0;
  for (size_t i = kHeaderLines; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    list.items[++stored] = lines[i];
  }
  list.items.resize(stored + 1);
  list.count = stored;
}

// Rows of the sysop tables that still hold a password in clear get its hash, and the row's
// SysopList entry follows.
void HashPlainSysopPasswords(Settings& s, int rows, const std::set<std::string>* pending) {
  for (int k = 1; k <= rows; ++k) {
    std::string& password = s.SysopPassword.at(k);
    if (password.empty() || IsSysopPasswordHash(password)) continue;
    if (pending != nullptr && pending->contains(password)) continue;  // being hashed aside
    password = HashSysopPassword(password);
    if (k < static_cast<int>(s.SysopList.items.size())) {
      s.SysopList.items[k] = s.SysopCall.at(k) + " " + password + " " + std::to_string(s.SysopLevel.at(k));
    }
  }
}

// Gives path the permission bits mode before anything is written to it: a missing file is
// made empty with them. The writer that then replaces the file keeps them, so the content
// is never readable by more than the mode allows, not even for a moment. A link at the path
// goes, as the write would replace it anyway: its target's mode is not the node's to change,
// and the file written in its place would take none of it. True when it made the file: a
// write that then fails removes it again (FailedWrite), rather than leave an empty list
// where there was none.
bool PrepareMode(const std::filesystem::path& path, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      ::unlink(path.c_str());
    } else {
      if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
      return false;
    }
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;  // the write that follows reports what is wrong
  ::fchmod(fd, mode);  // the process's umask may have taken bits away
  ::close(fd);
  return true;
}

// After a write that failed: the empty file PrepareMode made for it goes.
void FailedWrite(const std::filesystem::path& path, bool made) {
  if (made) ::unlink(path.c_str());
}

using HashFn = std::function<std::string(std::string_view)>;

// The password field of a "Sysop" list line ("call password level") in clear is replaced
// by its hash; a password met before takes the hash it got then. False when stop was set
// before a hash, and the line was left alone.
bool HashClearPasswordLine(std::string& line, const HashFn& hash, std::map<std::string, std::string>& hashes,
                           int& hashed, const std::atomic<bool>* stop) {
  core::StringArray pieces;
  core::SplitToArray(line, pieces, " ");
  if (pieces.size() != 3 || pieces[1].empty() || IsSysopPasswordHash(pieces[1])) return true;
  auto known = hashes.find(pieces[1]);
  if (known == hashes.end()) {
    if (stop != nullptr && stop->load()) return false;
    known = hashes.emplace(pieces[1], hash(pieces[1])).first;
  }
  line = pieces[0] + " " + known->second + " " + pieces[2];
  ++hashed;
  return true;
}

// The lines of a list file. The node writes CR LF; a file written by hand with LF ends (the
// Linux editors' default) reads the same, rather than as one line that holds no list.
void SplitListLines(std::string_view text, core::StringArray& lines) {
  core::SplitToArray(text, lines, "\n");
  for (std::string& line : lines) {
    if (line.ends_with('\r')) line.pop_back();
  }
}

int UpperBound(const Settings& s, const ListFileRow& row) {
  if (row.kind == ListKind::Nodes) return s.NodeTable.Count();
  const StringList& list = s.*row.list;
  return std::clamp(list.count, 0, static_cast<int>(list.items.size()) - 1);
}

}  // namespace

std::span<const ListFileRow> ListFileTable() { return kListFiles; }

const ListFileRow* FindListFile(std::string_view name) {
  for (const auto& row : kListFiles) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

void ReadListFileText(Settings& s, const ListFileRow& row, std::string_view text, core::Reporter& log) {
  if (text.empty()) return;
  core::StringArray lines;
  SplitListLines(text, lines);
  if (lines.size() < kHeaderLines) return;

  // Lines 2 to 6. An older form wrote "name = value": a line with a blank keeps its third piece.
  core::StringArray pieces;
  for (size_t i = 2; i <= 6; ++i) {
    if (lines[i].find(' ') != std::string::npos) {
      core::SplitToArray(lines[i], pieces, " ");
      if (pieces.size() < 3) return;
      lines[i] = pieces[2];
    }
  }
  int Settings::*const geometry[] = {row.top, row.left, row.height, row.width};
  for (size_t i = 0; i < 4; ++i) {
    if (!StrictWhole(lines[2 + i], s.*geometry[i])) return;
  }

  const int n = static_cast<int>(lines.size()) - kHeaderLines;
  switch (row.kind) {
    case ListKind::Nodes: ReadNodes(s, lines, log); break;
    case ListKind::Sysop: ReadSysop(s, lines, n); break;
    case ListKind::Plain: ReadPlain(s.*row.list, lines, n); break;
  }
}

std::string ListFileText(Settings& s, const ListFileRow& row, const std::set<std::string>* pending) {
  const int u = UpperBound(s, row);
  if (row.kind == ListKind::Sysop) HashPlainSysopPasswords(s, u, pending);

  core::StringArray lines;
  lines.reserve(u + kHeaderLines);
  lines.emplace_back(row.name);
  lines.emplace_back(kGeometryCaption);
  lines.push_back(std::to_string(s.*row.top));
  lines.push_back(std::to_string(s.*row.left));
  lines.push_back(std::to_string(s.*row.height));
  lines.push_back(std::to_string(s.*row.width));
  lines.emplace_back(kItemsCaption);
  for (int k = 1; k <= u; ++k) {
    switch (row.kind) {
      case ListKind::Sysop:
        lines.push_back(s.SysopCall.at(k) + " " + s.SysopPassword.at(k) + " " + std::to_string(s.SysopLevel.at(k)));
        break;
      case ListKind::Nodes: {
        const auto& t = s.NodeTable;
        lines.push_back(t.NodeCall[k] + " " + (k < static_cast<int>(t.NodeType.size()) ? t.NodeType[k] : ""));
        break;
      }
      case ListKind::Plain: lines.push_back((s.*row.list).items[k]); break;
    }
  }
  return core::FastJoin(lines, kCrLf, -1);
}

ListFiles::ListFiles(Settings& settings, core::Files& files, core::Reporter& log, std::filesystem::path home)
    : settings_(settings), files_(files), log_(log), home_(std::move(home)) {}

std::filesystem::path ListFiles::ListCfgFile(std::string_view name) const {
  return home_ / "data" / "cfg" / (std::string(name) + ".cfg");
}

void ListFiles::ReadCfgFile(std::string_view name) {
  const ListFileRow* row = FindListFile(name);
  if (row == nullptr) return;
  const std::filesystem::path file = ListCfgFile(name);
  std::filesystem::path backup = file;
  backup += ".bak";
  std::error_code ec;
  std::error_code notRead;
  std::string text;
  if (std::filesystem::is_regular_file(file, ec)) {
    text = files_.GetListData(file, notRead);
    // The sysop list lives in its file alone: an empty or unreadable one beside a good
    // backup would run the node without a sysop, his call logging in with any password.
    // Every other list keeps what cluster.cfg gave it. A file too large to read is never
    // replaced by its backup, which is older.
    if (row->kind == ListKind::Sysop && text.empty() && notRead != std::errc::file_too_large &&
        std::filesystem::is_regular_file(backup, ec)) {
      std::error_code backupNotRead;
      text = files_.GetListData(backup, backupNotRead);
      if (!text.empty()) {
        const std::string line = "data/cfg/" + file.filename().string() +
                                 (notRead ? " was not read" : " was empty") +
                                 ": the list is read from its backup data/cfg/" + backup.filename().string();
        log_.ErrorHandler("ReadCfgFile", line);
        if (files_.Warning) files_.Warning(line);
        notRead.clear();
      } else if (backupNotRead) {
        notRead = backupNotRead;
      }  // an empty backup leaves the file as it was found: an unreadable one is still not read
    }
  } else if (std::filesystem::is_regular_file(backup, ec)) {
    text = files_.GetListData(backup, notRead);
  }
  // The list held is not what a file that was not read holds: no save writes it over.
  if (notRead) {
    unread_.insert(row->name);
    return;
  }
  unread_.erase(row->name);
  ReadListFileText(settings_, *row, text, log_);
}

void ListFiles::SaveCfgFile(std::string_view name) {
  const ListFileRow* row = FindListFile(name);
  if (row == nullptr) return;
  if (unread_.contains(row->name)) {
    log_.ErrorHandler("SaveCfgFile ", std::string(name) + " not written: its file was not read, and neither it nor "
                                                          "its backup is written over until it is");
    return;
  }
  int step = 10;
  core::TrapVoid(
      log_, "SaveCfgFile ",
      [&] {
        const std::filesystem::path path = ListCfgFile(name);
        step = 30;
        const std::string text = ListFileText(settings_, *row, hashingAside_ ? &pendingClear_ : nullptr);
        const long lines = UpperBound(settings_, *row) + kHeaderLines;
        step = 40;
        // The sysop list holds the password hashes: the file is the owner's alone, also one
        // the sysop made readable to others.
        const bool made = row->kind == ListKind::Sysop && PrepareMode(path, kSecretMode);
        if (!files_.WriteToHd(path, text, false)) {  // reported by WriteToHd; the backup stays
          FailedWrite(path, made);
          return;
        }
        std::filesystem::path backup = path;
        backup += ".bak";
        step = 50;
        // A backup is as private as the file it copies, also one it is not refreshed from.
        struct stat st {};
        const bool backupMade = ::stat(path.c_str(), &st) == 0 && PrepareMode(backup, st.st_mode & 07777);
        const std::string old = files_.LoadFile(backup);
        if (!old.empty()) {
          step = 60;
          if (std::count(old.begin(), old.end(), '\n') >= lines) return;
        }
        step = 70;
        if (!files_.WriteToHd(backup, text, false)) FailedWrite(backup, backupMade);
      },
      [&](const std::exception& e) {
        return std::string(name) + " Where = " + std::to_string(step) + " " + core::Describe(e);
      });
}

// A "Sysop" list file as read, and its lines with the clear passwords hashed.
struct ListFiles::SysopFileText {
  std::filesystem::path path;
  core::StringArray lines;
  int hashed = 0;
};

namespace {

// Hashes the clear passwords of the texts; false when stop ended it first.
template <class Texts>
bool HashClearLines(Texts& texts, const HashFn& hash, std::map<std::string, std::string>& hashes,
                    const std::atomic<bool>* stop) {
  for (auto& text : texts) {
    for (std::size_t i = kHeaderLines; i < text.lines.size(); ++i) {
      if (!HashClearPasswordLine(text.lines[i], hash, hashes, text.hashed, stop)) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<ListFiles::SysopFileText> ListFiles::ClearSysopFiles() {
  const std::filesystem::path file = ListCfgFile("Sysop");
  std::filesystem::path backup = file;
  backup += ".bak";
  std::vector<SysopFileText> texts;
  for (const std::filesystem::path& path : {file, backup}) {
    if (!files_.ReadableFile(path)) continue;
    // Nothing is hashed of a file the list is not read from: reading its list names it.
    std::error_code notRead;
    const std::string read = files_.ReadFile(path, notRead, core::Files::kListFileMost);
    if (notRead || read.empty()) continue;
    SysopFileText text{path, {}, 0};
    std::string_view body = read;
    if (body.ends_with('\n')) body.remove_suffix(1);
    if (body.ends_with('\r')) body.remove_suffix(1);
    SplitListLines(body, text.lines);
    texts.push_back(std::move(text));
  }
  return texts;
}

void ListFiles::StoreHashedSysopFiles(const std::vector<SysopFileText>& texts) {
  for (const SysopFileText& text : texts) {
    if (text.hashed == 0) continue;
    PrepareMode(text.path, kSecretMode);
    files_.WriteToHd(text.path, core::FastJoin(text.lines, kCrLf, -1), false);
    log_.ErrorHandler("HashClearSysopPasswords", std::to_string(text.hashed) +
                                                     " sysop passwords in clear stored as hashes in " +
                                                     text.path.filename().string());
  }
}

void ListFiles::HashClearSysopPasswords() {
  core::TrapVoid(
      log_, "HashClearSysopPasswords",
      [&] {
        std::vector<SysopFileText> texts = ClearSysopFiles();
        std::map<std::string, std::string> hashes;
        HashClearLines(texts, Hash, hashes, nullptr);
        StoreHashedSysopFiles(texts);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

ListFiles::~ListFiles() { *hashStop_ = true; }  // the worker ends with its password in hand

void ListFiles::HashClearSysopPasswordsAside(platform::EventLoop& loop) {
  core::TrapVoid(
      log_, "HashClearSysopPasswords",
      [&] {
        auto texts = std::make_shared<std::vector<SysopFileText>>(ClearSysopFiles());
        if (texts->empty()) return;
        if (!hashWorker_) hashWorker_ = std::make_unique<platform::Worker>(loop);
        hashingAside_ = true;
        // A save meanwhile leaves these for the worker rather than hash them all on the loop.
        core::StringArray pieces;
        for (const SysopFileText& text : *texts) {
          for (std::size_t i = kHeaderLines; i < text.lines.size(); ++i) {
            core::SplitToArray(text.lines[i], pieces, " ");
            if (pieces.size() == 3 && !pieces[1].empty() && !IsSysopPasswordHash(pieces[1]))
              pendingClear_.insert(pieces[1]);
          }
        }
        hashWorker_->Run([this, texts, stop = hashStop_, hash = Hash]() -> std::function<void()> {
          auto hashes = std::make_shared<std::map<std::string, std::string>>();
          bool whole = false;
          std::string fault;
          try {
            whole = HashClearLines(*texts, hash, *hashes, stop.get());
          } catch (const std::exception& e) {
            fault = core::Describe(e);
          }
          return [this, texts, stop, hashes, whole, fault] {
            if (stop->load()) return;  // this object is gone, or going
            hashingAside_ = false;
            pendingClear_.clear();
            if (!whole) {
              log_.ErrorHandler("HashClearSysopPasswords", fault);
              return;
            }
            core::TrapVoid(
                log_, "HashClearSysopPasswords",
                [&] {
                  Settings& s = settings_;
                  const std::size_t rows = std::min(s.SysopPassword.size(), s.SysopCall.size());
                  for (std::size_t k = 1; k < rows; ++k) {
                    const auto hashed = hashes->find(s.SysopPassword[k]);
                    if (hashed == hashes->end()) continue;
                    s.SysopPassword[k] = hashed->second;
                    if (k < s.SysopList.items.size() && k < s.SysopLevel.size())
                      s.SysopList.items[k] = s.SysopCall[k] + " " + hashed->second + " " + std::to_string(s.SysopLevel[k]);
                  }
                  // The files as they are now: a save meanwhile wrote the passwords then
                  // being hashed in clear, in the file and in a backup it made.
                  std::vector<SysopFileText> now = ClearSysopFiles();
                  HashClearLines(now, Hash, *hashes, nullptr);
                  StoreHashedSysopFiles(now);
                },
                [](const std::exception& e) { return core::Describe(e); });
          };
        });
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void ListFiles::ReadAllCfgFiles() {
  for (const auto& row : kListFiles) ReadCfgFile(row.name);
  if (LoadBadCwSkDx) LoadBadCwSkDx(true);
}

}  // namespace qz::app
