#pragma once
// The node's file and folder routines. Readers take a file whole in one read; writers
// either append one line at a time or replace a file whole. Nothing stays open between
// calls, and no routine lets an error reach its caller: failures are reported through
// the error log and the routine returns its failure value.
//
// Contents are bytes (cp1252 as stored); every line written ends with CRLF.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "core/reporter.h"
#include "core/text.h"

namespace qz::core {

// What AppendLine did: on failure, the step that failed (2 opening, 10 writing, 11
// closing) and why.
struct AppendOutcome {
  bool ok = true;
  int step = 0;
  std::error_code error;
};

// The append behind AppendToHd, without any report, for the one writer that must not
// report through the error log: the error log itself. Creates a missing folder first,
// then appends header + CRLF (only when the file is new and the header not empty) and
// text + CRLF in one write. Only to a regular file, never waiting at the open: anything
// else at the path fails where it opens (2) with NotARegularFile.
AppendOutcome AppendLine(const std::filesystem::path& path, std::string_view text,
                         std::string_view header = {});

struct WriteFailure;

// Why a read refused what stands at its path: a FIFO, a device, a folder, a socket.
std::error_code NotARegularFile();

// The last byte of a regular file, without waiting at the open; nothing when the file is
// empty, missing or no regular file.
std::optional<char> LastByteOf(const std::filesystem::path& path);

class Files {
 public:
  // Whether path is a regular file (or a link to one); anything else but a missing file is
  // named once in the log.
  bool ReadableFile(const std::filesystem::path& path);
  // home is the folder the reports name files within; a file outside it is named whole.
  explicit Files(Reporter& log, std::filesystem::path home = {});

  // The whole file; empty when missing or unreadable. Something other than a regular file
  // at the path (a FIFO, a device or a link to one, a folder) is not read and is named once
  // in the log; so with GetBinaryData.
  std::string LoadFile(const std::filesystem::path& path);
  // The whole file, with nothing reported: a caller that names the file in its own report
  // gets the reason in ec. Only a regular file is read (anything else gives NotARegularFile,
  // without waiting on it), and one longer than most bytes is not read at all
  // (file_too_large).
  std::string ReadFile(const std::filesystem::path& path, std::error_code& ec,
                       std::size_t most = std::numeric_limits<std::size_t>::max());
  // The whole file, one character per byte; empty when missing or unreadable. A
  // zero-length file is deleted.
  std::string GetBinaryData(const std::filesystem::path& path);
  // GetBinaryData for a list file (calls, words or addresses, one a line). A list is read
  // once and searched whole, so a list of any size a node could hold is read; a file longer
  // than kListFileMost, far beyond any real list (100,000 calls take about 1 MB) and kept
  // only so that a runaway file cannot take the node's memory, is not read. Nor is one
  // whose read fails. Either is named in the log (with the size, or why) and to Warning,
  // and notRead says why it was not read: a caller then leaves its list as it was, and
  // never writes the file over from what it did not read. A missing file, or something
  // other than a file at the path, is no list and reads empty, without notRead.
  std::string GetListData(const std::filesystem::path& path, std::error_code& notRead);
  static constexpr std::uintmax_t kListFileMost = 32 * 1024 * 1024;
  // Appends text + CRLF, with header + CRLF before it when the file is new. Missing
  // folders are created first, so the line is never lost to them. Only a regular file is
  // appended to: anything else at the path (a FIFO, a device, a link to one) refuses every
  // line. A path that refuses lines (that, a dangling link, a full disk, no permission) is
  // named in the log once a spell: again only when it fails another way, or once more
  // after it took a line.
  bool AppendToHd(const std::filesystem::path& path, std::string_view text,
                  std::string_view header = {});
  // Creates every missing level of the folder path.
  void AddDirectory(const std::filesystem::path& folder);
  // Replaces the file with text + CRLF. With lock, fails while another holder has the
  // file locked. A missing folder is a failure. Without synced it does not wait for the
  // disk: the new file is whole for any reader and outlasts the process, not yet a power
  // cut, until SyncFile (off the loop) has run.
  bool WriteToHd(const std::filesystem::path& path, std::string_view text, bool lock, bool synced = true);
  // The same write with nothing reported: why it failed comes back, nothing when it did
  // not. For a writer that tries again and again and tells a lasting failure only once.
  std::error_code WriteToHdUnreported(const std::filesystem::path& path, std::string_view text, bool lock,
                                      bool synced = true);
  // What a streamed write hands its text to; false once the write has failed.
  using Put = std::function<bool(std::string_view text)>;
  // Replaces the file with the text fill hands to put, a piece at a time, so that a file of
  // any size is rewritten in bounded memory; no CRLF is added. When fill answers false (it
  // gave up, and says why itself) or the write fails (reported), the old file stays.
  bool WriteStreamToHd(const std::filesystem::path& path, const std::function<bool(const Put& put)>& fill);
  // Replaces the file with lines[0..count] as CRLF lines, skipping empty lines and a line
  // equal to the one written before it. A count of 0 or less, or past the last index,
  // becomes the last index and is handed back.
  // False when the file could not be replaced (reported) or another write of this kind
  // was under way; an empty array writes nothing and counts as done.
  bool WriteArrayToFile(const std::filesystem::path& path, const StringArray& lines, bool lock,
                        int& count);
  // Replaces to with a byte-for-byte copy of from; failures are reported.
  bool CopyFileWhole(const std::filesystem::path& from, const std::filesystem::path& to);
  // Copies the file to path + ".bak" unless that backup is at least as long.
  void MakeBackUpFile(const std::filesystem::path& path);
  // Deletes the file, or every file that a file-name pattern with * and ? names, and
  // shows the first name in the monitor.
  void RemoveFile(const std::filesystem::path& path);
  // Deletes the files of a folder and then the folder; subfolders are not entered, so a
  // folder that holds one is left in place.
  void RemoveDirectory(const std::filesystem::path& path);

  // Asked before each WriteToHd: an error it gives fails the write as the disk would,
  // leaving the old file in place. Tests stand in a full disk with it; unset in a node.
  std::function<std::error_code(const std::filesystem::path&)> WriteFault;
  // Asked before each read of a whole file: an error it gives fails the read as the disk
  // would. Tests stand in an unreadable file with it; unset in a node.
  std::function<std::error_code(const std::filesystem::path&)> ReadFault;

  // Run after every WriteArrayToFile that wrote its file (the grid database's count on the
  // main window follows it); nothing while unset.
  std::function<void()> AfterArrayWrite;
  // Run with the path of each file a routine of this class has written, replaced or deleted,
  // once it is done (failed or not), so that what is kept in memory about a folder stays true
  // within the same turn; nothing while unset.
  std::function<void(const std::filesystem::path& path)> Changed;
  // The node's monitor, where RemoveFile shows the first name it deletes; nothing while
  // unset.
  std::function<void(std::string_view line)> Monitor;
  // Where a line about a list file that the sysop must not miss goes besides the error log
  // (a file not read, a backup read in its place): in a node, the monitor and standard
  // error. Nothing while unset.
  std::function<void(std::string_view line)> Warning;

 private:
  void Touched(const std::filesystem::path& path) {
    if (Changed) Changed(path);
  }

  // The read behind every reader of a whole file; on failure, ec says why.
  bool ReadWholeFile(const std::filesystem::path& path, std::string& out, std::error_code& ec,
                     std::size_t most = std::numeric_limits<std::size_t>::max());
  // The write behind WriteToHd and WriteToHdUnreported; on failure, failure says why.
  bool WriteWhole(const std::filesystem::path& path, std::string_view text, bool lock, WriteFailure& failure,
                  bool sync = true);
  // How a report names path: within the home folder, from there.
  std::string Named(const std::filesystem::path& path) const;

  Reporter& log_;
  std::filesystem::path home_;
  bool writeArrayBusy_ = false;
  unsigned tempCounter_ = 0;
  std::set<std::string> notRegularTold_;  // paths found to be no regular file, as told
  // The paths whose appends fail, each with the reason as told. Dated files may fail a new
  // path each day: past kAppendFailuresKept the memory starts anew, which costs one more
  // line a path, not a flood.
  std::map<std::string, std::error_code> appendFailing_;
  static constexpr std::size_t kAppendFailuresKept = 64;
};

// The temporary file a whole-file write fills before it renames it over the target:
// ".<target name>.tmp-<process id>-<n>", in the target's folder.
std::string TempFileName(std::string_view targetName, long pid, unsigned n);
// The process id in a name of that form; nothing for any other name.
std::optional<long> TempFileOwner(std::string_view name);

// Gives a temporary file just made (fd) the mode of the node's own files for the file it is
// to replace: the process's mode for new files, closed to others no further than the
// replaced regular file was. A link at the path, or the old file's other bits, lend nothing.
void TakeOwnMode(int fd, const std::filesystem::path& replaced);

// Replaces the file whole with content as it stands (no CRLF added) as Files does: a
// temporary file of its folder, synced, then renamed over it. For a thread other than the
// loop's: nothing is reported and no hook of Files is asked; the error comes back. counter
// numbers the caller's temporary files.
std::error_code ReplaceFile(const std::filesystem::path& path, std::string_view content, unsigned& counter);

// Waits until the file's content is on the disk; for a thread other than the loop's.
std::error_code SyncFile(const std::filesystem::path& path);

// A whole-file replacement in two halves, for a writer whose text is too large to hold
// whole and whose loop must not wait for the disk. The first, on the loop: the text fill
// hands to put goes, a piece at a time, to a new temporary file beside path (temp names
// it), neither synced nor renamed; on failure (fill answering false among them) no file is
// left. Nothing is reported and no hook of Files is asked.
std::error_code FillTempFile(const std::filesystem::path& path,
                             const std::function<bool(const Files::Put& put)>& fill, unsigned& counter,
                             std::filesystem::path& temp);
// The second, for a thread other than the loop's: the file filled is synced and renamed over
// path; on failure it is removed and path is left as it was.
std::error_code SettleTempFile(const std::filesystem::path& temp, const std::filesystem::path& path);

// Whether a file name matches a pattern of * (any run of characters) and ? (any one
// character); "*.*" matches every name, as the system's users write it.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

}  // namespace qz::core
