#include "core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace qz::core {

namespace fs = std::filesystem;

// Why a whole-file write failed.
struct WriteFailure {
  int fd = -1;  // the descriptor the failing write used, -1 when none was open
  std::error_code error;
};

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// A descriptor that is closed on every path out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now and says whether the close succeeded (it can report a deferred write error).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

class ReadCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "read"; }
  std::string message(int) const override { return "not a regular file"; }
};

// Reads the whole file into a buffer of its length, in one read where the system allows.
// Only a regular file is read: the open does not wait (a FIFO would hold it until a writer
// came), and whatever else stands at the path is refused once it is seen for what it is.
// A file longer than most bytes is not read at all.
bool ReadWhole(const fs::path& path, std::string& out, std::error_code& ec,
               std::size_t most = std::numeric_limits<std::size_t>::max()) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
    ec = LastError();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ec = NotARegularFile();
    return false;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > most) {
    ec = std::make_error_code(std::errc::file_too_large);
    return false;
  }
  out.assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = LastError();
      out.clear();
      return false;
    }
    if (n == 0) break;  // shrank since the stat
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

// A new temporary file beside path (TempFileName), with the mode the file it replaces
// gives it; temp names it. Not open on failure, which says why.
Fd OpenTemp(const fs::path& path, unsigned& counter, fs::path& temp, WriteFailure& failure) {
  const fs::path folder = path.parent_path();
  Fd out;
  for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
    temp = folder / TempFileName(path.filename().string(), ::getpid(), ++counter);
    out = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.ok() && errno != EEXIST) break;
  }
  if (!out.ok()) {
    failure.error = LastError();
    return out;
  }
  failure.fd = out.get();
  TakeOwnMode(out.get(), path);
  return out;
}

// Writes what fill hands to put, gathered into pieces of kPiece bytes: the text of a file
// of any size costs one piece of memory. gaveUp: fill answered false while the writes
// worked; otherwise, on failure, errno is the failed write's.
bool WriteInPieces(int fd, const std::function<bool(const Files::Put& put)>& fill, bool& gaveUp) {
  constexpr std::size_t kPiece = 65536;
  std::string pending;
  bool ok = true;
  int failed = 0;
  const auto flush = [&] {
    ok = WriteAll(fd, pending);
    if (!ok) failed = errno;
    pending.clear();
    return ok;
  };
  const Files::Put put = [&](std::string_view text) {
    if (!ok) return false;
    pending.append(text);
    return pending.size() < kPiece || flush();
  };
  const bool filled = fill(put);
  if (filled && ok) flush();
  if (ok) gaveUp = !filled;
  errno = failed;
  return filled && ok;
}

// Replaces a file whole: the content goes to a temporary file in the same folder, which is
// then renamed over the target, so readers and a crash only ever see the old or the new
// file. With lock the target is held under an exclusive flock while this runs; a holder
// of any flock on it makes the write fail.
bool ReplaceFileContent(const fs::path& path, const std::function<bool(int fd)>& fill, bool lock,
                        unsigned& counter, WriteFailure& failure, bool sync = true) {
  Fd lockFd;
  if (lock) {
    lockFd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!lockFd.ok() && errno != ENOENT) {  // a missing file has no holder to respect
      failure.error = LastError();
      return false;
    }
    if (lockFd.ok() && ::flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
      failure.fd = lockFd.get();
      failure.error = errno == EWOULDBLOCK
                          ? std::make_error_code(std::errc::device_or_resource_busy)
                          : LastError();
      return false;
    }
  }

  fs::path temp;
  Fd out = OpenTemp(path, counter, temp, failure);
  if (!out.ok()) return false;

  bool written = fill(out.get()) && (!sync || ::fdatasync(out.get()) == 0);
  if (written) written = out.Close();
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  failure.error = LastError();
  ::unlink(temp.c_str());
  return false;
}

bool ReplaceFileContent(const fs::path& path, std::string_view content, bool lock, unsigned& counter,
                        WriteFailure& failure, bool sync = true) {
  return ReplaceFileContent(path, [&](int fd) { return WriteAll(fd, content); }, lock, counter, failure, sync);
}

std::string WriteFailureText(const fs::path& path, const WriteFailure& failure) {
  return path.string() + " " + std::to_string(failure.fd) + " error number " +
         std::to_string(failure.error.value()) + " " + failure.error.message();
}

}  // namespace

std::error_code NotARegularFile() {
  static const ReadCategory category;
  return {1, category};
}

std::optional<char> LastByteOf(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  char last = 0;
  if (::pread(fd.get(), &last, 1, st.st_size - 1) != 1) return std::nullopt;
  return last;
}

void TakeOwnMode(int fd, const fs::path& replaced) {
  // Made with the mode the process gives its files, and closed to others where the file it
  // replaces was (a private file stays private), but never opened wider than that mode nor
  // shut to the node itself. Whatever stood at the path lends nothing more: a link is not
  // followed (the rename replaces the link itself), and a file the node could not read or
  // write is readable and writable again.
  struct stat own {};
  struct stat old {};
  if (::fstat(fd, &own) != 0) return;
  mode_t mode = own.st_mode & 07777;
  if (::lstat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode &= (old.st_mode | S_IRUSR | S_IWUSR) & 0777;
  if (mode != (own.st_mode & 07777)) ::fchmod(fd, mode);
}

std::string TempFileName(std::string_view targetName, long pid, unsigned n) {
  std::string name;
  name.reserve(targetName.size() + 32);
  name.append(".").append(targetName).append(".tmp-");
  name.append(std::to_string(pid)).append("-").append(std::to_string(n));
  return name;
}

std::optional<long> TempFileOwner(std::string_view name) {
  // Read from the end: the target's own name may hold ".tmp-" too.
  auto digitsBefore = [&](std::size_t end) {
    std::size_t start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    return start;
  };
  if (name.size() < 9 || name.front() != '.') return std::nullopt;
  const std::size_t nStart = digitsBefore(name.size());
  if (nStart == name.size() || nStart == 0 || name[nStart - 1] != '-') return std::nullopt;
  const std::size_t pidEnd = nStart - 1;
  const std::size_t pidStart = digitsBefore(pidEnd);
  if (pidStart == pidEnd || pidEnd - pidStart > 9) return std::nullopt;
  constexpr std::string_view kMark = ".tmp-";
  if (pidStart < kMark.size() + 2 || name.substr(pidStart - kMark.size(), kMark.size()) != kMark)
    return std::nullopt;
  return std::stol(std::string(name.substr(pidStart, pidEnd - pidStart)));
}

std::error_code ReplaceFile(const fs::path& path, std::string_view content, unsigned& counter) {
  WriteFailure failure;
  if (ReplaceFileContent(path, content, false, counter, failure)) return {};
  return failure.error ? failure.error : std::make_error_code(std::errc::io_error);
}

std::error_code SyncFile(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok() || ::fdatasync(fd.get()) != 0) return LastError();
  return {};
}

std::error_code FillTempFile(const fs::path& path, const std::function<bool(const Files::Put& put)>& fill,
                             unsigned& counter, fs::path& temp) {
  WriteFailure failure;
  Fd out = OpenTemp(path, counter, temp, failure);
  if (!out.ok()) return failure.error;
  bool gaveUp = false;
  if (WriteInPieces(out.get(), fill, gaveUp) && out.Close()) return {};
  const std::error_code ec = gaveUp ? std::make_error_code(std::errc::operation_canceled) : LastError();
  ::unlink(temp.c_str());
  return ec ? ec : std::make_error_code(std::errc::io_error);
}

std::error_code SettleTempFile(const fs::path& temp, const fs::path& path) {
  std::error_code ec = SyncFile(temp);
  if (!ec && ::rename(temp.c_str(), path.c_str()) != 0) ec = LastError();
  if (ec) ::unlink(temp.c_str());
  return ec;
}

AppendOutcome AppendLine(const fs::path& path, std::string_view text, std::string_view header) {
  AppendOutcome outcome;
  auto fail = [&](int step) {
    outcome.ok = false;
    outcome.step = step;
    outcome.error = LastError();
    return outcome;
  };

  // The folder is made before the first line rather than after a failed one, so that no
  // line is lost to a missing folder.
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      fs::create_directories(folder, ec);
      if (ec) {
        outcome.ok = false;
        outcome.step = 2;
        outcome.error = ec;
        return outcome;
      }
    }
  }

  // Only a regular file is appended to. A FIFO would hold the open (and with it the whole
  // node) until a reader came, and a device or a link to one would swallow every line; the
  // type is looked at before the open, so that nothing else is even opened, and again on
  // what was opened, in case the path changed in between.
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) {
    outcome.ok = false;
    outcome.step = 2;
    outcome.error = NotARegularFile();
    return outcome;
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.ok()) return fail(2);
  if (::fstat(fd.get(), &st) != 0) return fail(2);
  if (!S_ISREG(st.st_mode)) {
    outcome.ok = false;
    outcome.step = 2;
    outcome.error = NotARegularFile();
    return outcome;
  }

  // One write for header and line, so that readers never see half of either.
  std::string buffer;
  const bool withHeader = !header.empty() && !existed;
  buffer.reserve(text.size() + 2 + (withHeader ? header.size() + 2 : 0));
  if (withHeader) buffer.append(header).append("\r\n");
  buffer.append(text).append("\r\n");
  if (!WriteAll(fd.get(), buffer)) return fail(10);
  if (!fd.Close()) return fail(11);
  return outcome;
}

Files::Files(Reporter& log, fs::path home) : log_(log), home_(std::move(home)) {}

std::string Files::Named(const fs::path& path) const {
  if (!home_.empty()) {
    const fs::path within = path.lexically_normal().lexically_relative(home_.lexically_normal());
    if (!within.empty() && *within.begin() != "..") return within.generic_string();
  }
  return path.string();
}

bool Files::ReadableFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_regular_file(status)) return true;
  // A missing file (a dangling link too) is no news; anything else standing where a file of
  // the node's should be is named, once, since every later read passes it over alike.
  if (!ec && status.type() != fs::file_type::not_found && notRegularTold_.insert(path.string()).second)
    log_.ErrorHandler("ReadFile", Named(path) + " is not a regular file: it is not read");
  return false;
}

std::string Files::LoadFile(const fs::path& path) {
  if (!ReadableFile(path)) return {};
  std::string content;
  std::error_code ec;
  if (!ReadWholeFile(path, content, ec)) log_.ErrorHandler("LoadFile", Named(path) + " " + ec.message());
  return content;
}

std::string Files::ReadFile(const fs::path& path, std::error_code& ec, std::size_t most) {
  ec.clear();
  std::string content;
  if (!ReadWholeFile(path, content, ec, most)) content.clear();
  return content;
}

std::string Files::GetBinaryData(const fs::path& path) {
  std::error_code ec;
  if (!ReadableFile(path)) return {};
  const auto size = fs::file_size(path, ec);
  if (!ec && size == 0) {
    fs::remove(path, ec);
    Touched(path);
  }
  std::string content;
  if (!ec && size != 0) ReadWholeFile(path, content, ec);
  if (ec) log_.ErrorHandler("GetBinaryData " + ec.message(), path.string());
  return content;
}

std::string Files::GetListData(const fs::path& path, std::error_code& notRead) {
  notRead.clear();
  if (!ReadableFile(path)) return {};
  std::string content;
  std::error_code ec;
  if (ReadWholeFile(path, content, ec, kListFileMost)) {
    if (content.empty()) {  // as GetBinaryData: a zero-length file goes
      fs::remove(path, ec);
      Touched(path);
    }
    return content;
  }
  // Gone, or no longer a file, since it was looked at: no list, as if it had not been there.
  if (ec == std::errc::no_such_file_or_directory || ec == NotARegularFile()) return {};
  notRead = ec;
  std::string line = Named(path);
  if (ec == std::errc::file_too_large) {
    line += " holds " + std::to_string(fs::file_size(path, ec)) + " bytes, more than the " +
            std::to_string(kListFileMost) + " a list file may hold: it is not read";
  } else {
    line += " cannot be read (" + notRead.message() + "): it is not read";
  }
  log_.ErrorHandler("GetListData", line);
  if (Warning) Warning(line);
  return {};
}

bool Files::AppendToHd(const fs::path& path, std::string_view text, std::string_view header) {
  AppendOutcome outcome = AppendLine(path, text, header);
  Touched(path);
  if (outcome.ok) {
    // A line taken ends the path's spell of failures: the next one is named again.
    if (!appendFailing_.empty()) {
      if (const auto failing = appendFailing_.find(path.native()); failing != appendFailing_.end())
        appendFailing_.erase(failing);
    }
    if (const auto told = notRegularTold_.find(path.native()); told != notRegularTold_.end())
      notRegularTold_.erase(told);
    return true;
  }
  // Every later line would most likely be refused alike (a FIFO stays a FIFO, a full disk
  // stays full): the path is named once, not per line.
  if (appendFailing_.size() >= kAppendFailuresKept && !appendFailing_.contains(path.native())) appendFailing_.clear();
  const auto [failing, isNew] = appendFailing_.try_emplace(path.native(), outcome.error);
  if (!isNew && failing->second == outcome.error) return false;
  failing->second = outcome.error;
  if (outcome.error == NotARegularFile()) {
    // A read may have named it already.
    if (notRegularTold_.insert(path.native()).second)
      log_.ErrorHandler("AppendToHd", Named(path) + " is not a regular file: nothing is written to it");
    return false;
  }
  log_.ErrorHandler("AppendToHd", path.string() + " where = " + std::to_string(outcome.step) + " " +
                                      outcome.error.message());
  return false;
}

void Files::AddDirectory(const fs::path& folder) {
  fs::path built;
  for (const fs::path& part : folder) {
    if (part.empty()) continue;  // a trailing separator adds no level
    built /= part;
    if (part == folder.root_directory() || part == folder.root_name()) continue;
    std::error_code ec;
    if (fs::is_directory(built, ec)) continue;
    fs::create_directory(built, ec);
    if (ec) {
      log_.ErrorHandler("AddDirectory error ", built.string() + " " + ec.message());
      return;
    }
  }
}

bool Files::ReadWholeFile(const fs::path& path, std::string& out, std::error_code& ec, std::size_t most) {
  ec = ReadFault ? ReadFault(path) : std::error_code();
  return !ec && ReadWhole(path, out, ec, most);
}

bool Files::WriteToHd(const fs::path& path, std::string_view text, bool lock, bool synced) {
  WriteFailure failure;
  if (WriteWhole(path, text, lock, failure, synced)) return true;
  log_.ErrorHandler("WriteToHd ", WriteFailureText(path, failure));
  return false;
}

std::error_code Files::WriteToHdUnreported(const fs::path& path, std::string_view text, bool lock, bool synced) {
  WriteFailure failure;
  if (WriteWhole(path, text, lock, failure, synced)) return {};
  return failure.error ? failure.error : std::make_error_code(std::errc::io_error);
}

bool Files::WriteWhole(const fs::path& path, std::string_view text, bool lock, WriteFailure& failure, bool sync) {
  std::string content;
  content.reserve(text.size() + 2);
  content.append(text).append("\r\n");
  if (WriteFault) failure.error = WriteFault(path);
  const bool written = !failure.error && ReplaceFileContent(path, content, lock, tempCounter_, failure, sync);
  Touched(path);
  return written;
}

bool Files::WriteStreamToHd(const fs::path& path, const std::function<bool(const Put& put)>& fill) {
  WriteFailure failure;
  bool gaveUp = false;  // a failed write is this routine's to report
  const auto write = [&](int fd) { return WriteInPieces(fd, fill, gaveUp); };
  if (WriteFault) failure.error = WriteFault(path);
  const bool written = !failure.error && ReplaceFileContent(path, write, false, tempCounter_, failure);
  Touched(path);
  if (written) return true;
  if (!gaveUp) log_.ErrorHandler("WriteStreamToHd ", WriteFailureText(path, failure));
  return false;
}

bool Files::WriteArrayToFile(const fs::path& path, const StringArray& lines, bool lock,
                             int& count) {
  if (writeArrayBusy_) return false;
  if (lines.empty()) return true;
  const int last = static_cast<int>(lines.size()) - 1;
  if (count <= 0 || count > last) count = last;

  writeArrayBusy_ = true;
  struct ClearBusy {
    bool& busy;
    ~ClearBusy() { busy = false; }
  } clearBusy{writeArrayBusy_};

  std::size_t size = 0;
  for (int i = 0; i <= count; ++i) size += lines[static_cast<std::size_t>(i)].size() + 2;
  std::string content;
  content.reserve(size);
  const std::string* previous = nullptr;
  for (int i = 0; i <= count; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    if (line.empty() || (previous && StrEqual(line, *previous))) continue;
    content.append(line).append("\r\n");
    previous = &line;
  }

  WriteFailure failure;
  const bool written = ReplaceFileContent(path, content, lock, tempCounter_, failure);
  Touched(path);
  if (!written) {
    // Reported, unlike the other silent paths of this routine: its callers save whole
    // databases with it and would otherwise never learn that the save was lost.
    log_.ErrorHandler("WriteArrayToFile ", WriteFailureText(path, failure));
    return false;
  }
  if (AfterArrayWrite) AfterArrayWrite();
  return true;
}

bool Files::CopyFileWhole(const fs::path& from, const fs::path& to) {
  std::string content;
  std::error_code ec;
  if (!ReadWholeFile(from, content, ec)) {
    log_.ErrorHandler("CopyFileWhole", from.string() + " " + ec.message());
    return false;
  }
  WriteFailure failure;
  const bool written = ReplaceFileContent(to, content, false, tempCounter_, failure);
  Touched(to);
  if (written) return true;
  log_.ErrorHandler("CopyFileWhole", WriteFailureText(to, failure));
  return false;
}

void Files::MakeBackUpFile(const fs::path& path) {
  if (path.empty()) return;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec) {
    fs::path backup = path;
    backup += ".bak";
    std::error_code backupEc;
    const auto backupSize = fs::file_size(backup, backupEc);
    if (!backupEc && backupSize >= size) return;
    std::string content;
    WriteFailure failure;
    if (ReadWholeFile(path, content, ec)) {
      if (!ReplaceFileContent(backup, content, false, tempCounter_, failure)) ec = failure.error;
      Touched(backup);
    }
  }
  if (ec) log_.ErrorHandler("MakeBackUpFile", path.string() + " " + ec.message());
}

void Files::RemoveFile(const fs::path& path) {
  const std::string pattern = path.filename().string();
  std::vector<fs::path> matches;
  std::error_code ec;
  if (pattern.find_first_of("*?") == std::string::npos) {
    if (IsFile(path)) matches.push_back(path);
  } else {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (fs::is_directory(folder, ec)) {
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc) && MatchesWildcard(it->path().filename().string(), pattern))
          matches.push_back(it->path());
      }
    }
    std::sort(matches.begin(), matches.end());
  }
  if (!matches.empty() && Monitor) Monitor(matches.front().filename().string() + "\r\n");
  for (const fs::path& match : matches) {
    std::error_code removeEc;
    fs::remove(match, removeEc);
    Touched(match);
    if (removeEc && !ec) ec = removeEc;  // the others are still deleted; the first is told
  }
  if (ec) log_.ErrorHandler("RemoveFile", path.string() + " " + ec.message());
}

void Files::RemoveDirectory(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_directory(typeEc)) files.push_back(it->path());
  }
  for (const fs::path& file : files) {
    if (ec) break;
    fs::remove(file, ec);
    Touched(file);
  }
  if (!ec) fs::remove(path, ec);
  if (ec) log_.ErrorHandler("RemoveDirectory", path.string() + " " + ec.message());
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  // Greedy match with one backtrack point: the last star seen.
  std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace qz::core
