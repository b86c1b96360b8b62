#include "app/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
void HashPlainSysopPasswords(Settings& s, int rows) {
  for (int k = 1; k <= rows; ++k) {
    std::string& password = s.SysopPassword.at(k);
    if (password.empty() || IsSysopPasswordHash(password)) continue;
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
// and the file written in its place would take none of it.
void PrepareMode(const std::filesystem::path& path, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      ::unlink(path.c_str());
    } else {
      if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
      return;
    }
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return;  // the write that follows reports what is wrong
  ::fchmod(fd, mode);  // the process's umask may have taken bits away
  ::close(fd);
}

// The password field of a "Sysop" list line ("call password level") in clear is replaced
// by its hash. True when the line changed.
bool HashClearPasswordLine(std::string& line) {
  core::StringArray pieces;
  core::SplitToArray(line, pieces, " ");
  if (pieces.size() != 3 || pieces[1].empty() || IsSysopPasswordHash(pieces[1])) return false;
  line = pieces[0] + " " + HashSysopPassword(pieces[1]) + " " + pieces[2];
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

std::string ListFileText(Settings& s, const ListFileRow& row) {
  const int u = UpperBound(s, row);
  if (row.kind == ListKind::Sysop) HashPlainSysopPasswords(s, u);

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
  std::filesystem::path path = ListCfgFile(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    path += ".bak";
    if (!std::filesystem::is_regular_file(path, ec)) return;
  }
  ReadListFileText(settings_, *row, files_.GetBinaryData(path), log_);
}

void ListFiles::SaveCfgFile(std::string_view name) {
  const ListFileRow* row = FindListFile(name);
  if (row == nullptr) return;
  int step = 10;
  core::TrapVoid(
      log_, "SaveCfgFile ",
      [&] {
        const std::filesystem::path path = ListCfgFile(name);
        step = 30;
        const std::string text = ListFileText(settings_, *row);
        const long lines = UpperBound(settings_, *row) + kHeaderLines;
        step = 40;
        // The sysop list holds the password hashes: the file is the owner's alone, also one
        // the sysop made readable to others.
        if (row->kind == ListKind::Sysop) PrepareMode(path, kSecretMode);
        if (!files_.WriteToHd(path, text, false)) return;  // reported by WriteToHd; the backup stays
        std::filesystem::path backup = path;
        backup += ".bak";
        step = 50;
        // A backup is as private as the file it copies, also one it is not refreshed from.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) PrepareMode(backup, st.st_mode & 07777);
        const std::string old = files_.LoadFile(backup);
        if (!old.empty()) {
          step = 60;
          if (std::count(old.begin(), old.end(), '\n') >= lines) return;
        }
        step = 70;
        files_.WriteToHd(backup, text, false);
      },
      [&](const std::exception& e) {
        return std::string(name) + " Where = " + std::to_string(step) + " " + core::Describe(e);
      });
}

void ListFiles::HashClearSysopPasswords() {
  core::TrapVoid(
      log_, "HashClearSysopPasswords",
      [&] {
        const std::filesystem::path file = ListCfgFile("Sysop");
        std::filesystem::path backup = file;
        backup += ".bak";
        for (const std::filesystem::path& path : {file, backup}) {
          std::string text = files_.LoadFile(path);
          if (text.empty()) continue;
          if (text.ends_with('\n')) text.pop_back();
          if (text.ends_with('\r')) text.pop_back();
          core::StringArray lines;
          SplitListLines(text, lines);
          int hashed = 0;
          for (std::size_t i = kHeaderLines; i < lines.size(); ++i) {
            if (HashClearPasswordLine(lines[i])) ++hashed;
          }
          if (hashed == 0) continue;
          PrepareMode(path, kSecretMode);
          files_.WriteToHd(path, core::FastJoin(lines, kCrLf, -1), false);
          log_.ErrorHandler("HashClearSysopPasswords", std::to_string(hashed) +
                                                           " sysop passwords in clear stored as hashes in " +
                                                           path.filename().string());
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void ListFiles::ReadAllCfgFiles() {
  for (const auto& row : kListFiles) ReadCfgFile(row.name);
  if (LoadBadCwSkDx) LoadBadCwSkDx(true);
}

}  // namespace qz::app
