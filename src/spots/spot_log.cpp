// The last gate before a spot goes out: three per-minute flood limits, a repeat test and
// the append to the day's spot file. The spot minute is the spot's own time field, not
// the clock: a spot starts a new minute whenever its time differs from the last written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/node.h"
#include "core/file_date.h"
#include "core/files.h"
#include "spots/spots.h"

namespace qz::spots {

namespace {

std::size_t FieldCount(std::string_view line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '^')) + 1;
}

std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace

void DxLogFileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  date_.clear();
}

bool DxLogFileHandle::StillTheSameFile() const {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == device_ && static_cast<std::uint64_t>(st.st_ino) == inode_;
}

core::AppendOutcome DxLogFileHandle::Append(std::string_view date, const std::filesystem::path& file,
                                            std::string_view line) {
  core::AppendOutcome outcome;
  auto fail = [&](int step, std::error_code error) {
    Close();
    outcome.ok = false;
    outcome.step = step;
    outcome.error = error;
    return outcome;
  };

  if (fd_ >= 0 && (date != date_ || !StillTheSameFile())) Close();
  bool cutLine = false;
  if (fd_ < 0) {
    // The folder is made before the first line rather than after a failed one, so that
    // no line is lost to a missing folder.
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      std::filesystem::create_directories(folder, ec);
      if (ec) return fail(2, ec);
    }
    // Not waiting at the open, and only a regular file: a FIFO would take lines until its
    // buffer filled and then hold the node, and a device would swallow them.
    fd_ = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(2, LastError());
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(2, LastError());
    if (!S_ISREG(st.st_mode)) return fail(2, core::NotARegularFile());
    // A file whose last line was cut (a short write, a damaged file) gets its line end
    // first, so that the new line is never glued onto it.
    if (st.st_size > 0) {
      char last = 0;
      if (::pread(fd_, &last, 1, st.st_size - 1) != 1) return fail(2, LastError());
      cutLine = last != '\n';
    }
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
    date_.assign(date);
    file_ = file;
  }

  // One write per line, so that readers never see half of one.
  buffer_.assign(cutLine ? "\r\n" : "").append(line).append("\r\n");
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(10, LastError());
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return outcome;
}

std::filesystem::path Spots::DxLogFile(std::string_view date) const {
  return node_.home / "data" / "dx" / ("dx-" + std::string(date) + ".txt");
}

bool Spots::AppendToDxLog(std::string_view recordLine, core::StringArray& fields) {
  return core::Trap(
      node_.core.errors, "AppendToDxLog", false,
      [&] {
        // A re-send comes with an empty line: it is not counted or written, and goes on to
        // the nodes only.
        if (FieldCount(recordLine) < 9) return NodesOnlySpot;

        core::Freq& spotFreq = node_.filters.bandPlan.SpotFreq;
        const core::Freq sentenceFreq = core::Freq::Parse(fields.at(1));
        if (sentenceFreq != spotFreq && std::llabs((sentenceFreq - spotFreq).units) < core::Freq::FromKHz(5).units) {
          spotFreq = sentenceFreq;
        }

        const std::string& date = fields.at(3);
        // The date of a spot names its file: no sentence can steer a write outside data/dx/.
        if (!core::IsFileDate(date)) {
          node_.core.errors.ErrorHandler("AppendToDxLog", "Bad date of " + core::InputSize(date));
          return false;
        }

        // A blocked spotter is held for the rest of the clock minute in which it went over
        // its limit; after that it is counted afresh like anyone else. A spot the front end
        // kept while the node was away counts in the minute it reached the front end, as it
        // would have had the node been there: a backlog handed over at once is not one minute.
        const platform::WallTime arrived = node_.link.LinesArrivedAt;
        const std::int64_t now =
            arrived == platform::WallTime{} ? node_.utc.EpochMinutes : commands::EpochMinutesAt(arrived);
        if (!BlockedSpotter.empty() && core::StrEqual(SpotterBase, BlockedSpotter)) {
          if (now == BlockedMinute) return false;
          BlockedSpotter.clear();
        }

        app::Settings& st = node_.settings;
        ui::MainWindow& ui = node_.ui;
        const std::string& minute = fields.at(4);
        const std::string& dx = fields.at(2);
        const bool sameMinute = core::StrEqual(minute, LastLogMinute);
        const bool sameDx = core::StrEqual(dx, LastLogDx);

        if (sameMinute) {
          ++SpotsThisMinute;
          if (SpotsThisMinute > st.HighestSpotsPerMin) {
            st.HighestSpotsPerMin = SpotsThisMinute;
            PeaksChanged();
            ui.frmMax.ShowPeak(12, 10, SpotsThisMinute, recordLine);
          }
          ui.SpotDataText[36] = std::to_string(SpotsThisMinute);
          if (SpotsThisMinute > std::max(st.NewMaxSpotsPerMin, 100)) return false;
        } else {
          ui.SpotDataText[36] = "1";
          SpotsThisMinute = 1;
          SameDxCount = 1;
          SameSpotterCount = 1;
        }

        if (sameDx) {
          ++SameDxCount;
          if (SameDxCount > st.HighestSpotsPerMinPerDx) {
            st.HighestSpotsPerMinPerDx = SameDxCount;
            PeaksChanged();
            ui.frmMax.ShowPeak(13, 9, SameDxCount, recordLine);
            node_.core.errors.ErrorHandler("HighestSpotsPerMinPerDx = ", std::to_string(SameDxCount));
          }
          if (SameDxCount > std::max(st.NewMaxSpotsPerMinPerDx, 10)) return false;
        } else {
          SameDxCount = 1;
          if (st.HighestSpotsPerMinPerDx == 0) {
            st.HighestSpotsPerMinPerDx = 1;
            PeaksChanged();
          }
        }

        if (core::StrEqual(SpotterBase, LastLogSpotter)) {
          ++SameSpotterCount;
          if (SameSpotterCount > st.HighestSpotsPerMinPerSpotter) {
            st.HighestSpotsPerMinPerSpotter = SameSpotterCount;
            PeaksChanged();
            ui.frmMax.ShowPeak(14, 11, SameSpotterCount, recordLine);
          }
          if (SameSpotterCount > std::max(st.NewMaxSpotsPerMinPerSpotter, 10)) {
            BlockedSpotter = SpotterBase;
            BlockedMinute = now;
            return false;
          }
          // The same spot as the last one written, in all but the line: ask the dupe test
          // once more.
          if (sameMinute && sameDx && std::llabs((LastLogFreq - spotFreq).units) < kDupeToleranceUnits &&
              core::StrEqual(fields.at(5), LastLogComment)) {
            if (DupeFound(fields)) return false;
            if (node_.app.DeveloperMode) {
              node_.core.errors.ErrorHandler("AppendToDxLog ", " Instr same spot again from " + SourceCall);
            }
          }
        } else {
          SameSpotterCount = 1;
          if (st.HighestSpotsPerMinPerSpotter == 0) {
            st.HighestSpotsPerMinPerSpotter = 1;
            PeaksChanged();
          }
        }

        if (core::StrEqual(recordLine, LastLogLine)) return false;

        LastLogComment = fields.at(5);
        LastLogFreq = sentenceFreq;
        LastLogDx = dx;
        LastLogMinute = minute;
        LastLogSpotter = SpotterBase;
        // The repeat test asks what was taken, not what the disk took.
        LastLogLine.assign(recordLine);

        // The file's path is only built when the handle has to open it.
        const bool reopen = date != dxLog_.OpenDate();
        const std::filesystem::path file = reopen ? DxLogFile(date) : std::filesystem::path();
        const core::AppendOutcome written = dxLog_.Append(date, reopen ? file : dxLog_.File(), recordLine);
        // The file is the day's record of the spots, not a gate: a spot it could not take
        // still goes out, and a file that stays unwritable is named once, not per spot.
        dxLogWrite_.Note(node_.core.errors, "AppendToDxLog", written.ok ? std::string() : DxLogFile(date).string(),
                         written.ok ? std::error_code() : written.error);
        if (!written.ok) return true;

        if (ui.MonitorSelection == 1 || ui.MonitorSelection == 4) {
          ui.MonitorTag = 1161;
          ui.DisplayText("         log <-    " + std::string(recordLine) + "\r\n", false);
        }
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::spots
