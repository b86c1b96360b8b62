// The log-ins of the day log that have no log-out yet, kept in data/log/user/open.txt for a
// node that restarts while the front end holds its connections. The front end reports back
// every connection it holds; it cannot report one that ended while the node was away, and
// only this file still knows that user was logged in here, from which address. One line a
// stream, "<stream>^<connection id>^<call>^<address>", written with the by-arrival day file
// (a second after a change), so that a node killed finds it as the day log has it. A
// sysop's line adds "^<sysop level>": the connection taken back keeps his rights (his
// log-in is written at once). Only his lines have the field, so the file of a node with no
// sysop logged in reads as it always did. Last, "^BYE" when the user said BYE and the node
// had not yet closed his connection.
//
// Beside them, the log-ins and log-outs the PC9x links have not been told of yet, the batch
// that would die with the process: "A^<call>" and "D^<call>". The restarted node sends them
// once the front end has reported its links, with the log-outs of those who left meanwhile.
//
// A change costs its lines, not the file: they are appended, and the file is rewritten
// whole only once they have outgrown it. The read plays them in order: a stream's line
// again replaces the one before, "-^<stream>" ends its log-in, "A^<call>" and "D^<call>"
// join the batch as at the log-in or log-out, and "SENT" says the batch before it was
// told. A last line without its CRLF was cut short by a failed append and is left out;
// every write the node makes ends its lines.
//
// Anyone who can write the file could give a call of his choosing a sysop's rights, or have
// the node tell its links of a user it never had: the file is taken only in the shapes the
// node writes, for calls that could have been its users, and a taken-back connection gets
// no more rights than Sysop.cfg gives its call now.
#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/node.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "users/users.h"

namespace qz::users {

namespace {

constexpr std::string_view kBye = "BYE";
constexpr std::string_view kEnded = "-";
constexpr std::string_view kSent = "SENT";
// An address as the front end writes one (IPv4, IPv6 with its zone, or none): anything
// else, a control byte or a line of megabytes, would reach the day logs as it stands.
bool PlainAddress(std::string_view address) {
  constexpr std::size_t kAddressMax = 64;
  return address.size() <= kAddressMax && std::all_of(address.begin(), address.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == ':' ||
                  c == '%' || c == '-' || c == '_';
         });
}

// The highest level Sysop.cfg gives the call, by its own rows or its base call's: the most
// a password could win it at a log-in now.
std::int32_t GrantedSysopLevel(const app::Settings& s, std::string_view call) {
  const std::string_view base = core::RemoveSsid(call);
  const std::size_t rows = std::min({s.SysopCall.size(), s.SysopPassword.size(), s.SysopLevel.size()});
  std::int32_t level = 0;
  for (std::size_t r = 1; r < rows; ++r) {
    if (s.SysopCall[r] == call || s.SysopCall[r] == base) level = std::max(level, s.SysopLevel[r]);
  }
  return level;
}

void AddCallLines(std::string& text, std::string_view kind, const core::StringArray& calls) {
  for (std::size_t i = 1; i < calls.size(); ++i) text.append(kind).append("^").append(calls[i]).append("\r\n");
}

}  // namespace

std::filesystem::path Users::OpenLogInsPath() const { return UserLogFolder() / "open.txt"; }

void Users::NoteOpenLogIn(int stream, const link::Stream& row, std::string_view code) {
  if (code == "0") {
    openLogIns_.erase(stream);
  } else {
    openLogIns_[stream] = {row.ConnId, row.Callsign, row.Address, row.SysopLevel};
  }
  OpenLogInChanged(stream);
  // A sysop's rights are on the disk at once, not a second later: killed in that second,
  // the node would take his connection back as a user's, and nothing would tell him.
  if (code != "0" && row.SysopLevel != 0) WriteOpenLogIns();
}

void Users::ReadOpenLogIns() {
  core::TrapVoid(
      node_.core.errors, "ReadOpenLogIns",
      [&] {
        const std::filesystem::path path = OpenLogInsPath();
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return;
        const std::string text = node_.core.files.GetBinaryData(path);
        // Only a call the node's own check takes as it stands goes into records to the
        // links and the day logs: nothing else in the file is taken for one.
        const auto call = [&](std::string_view text) { return node_.link.IsCallAsWritten(text); };
        // Nor is a node's call a user's: not this node's own, not a link's of its table, not
        // one of the nodes it has heard of. The node never writes one there.
        std::unordered_set<std::string_view> nodeCalls;
        const auto nodeCall = [&](std::string_view c) {
          if (!c.empty()) nodeCalls.insert(c);
        };
        nodeCall(node_.settings.ClusterCall);
        for (const std::string& c : node_.settings.NodeTable.NodeCall) nodeCall(c);
        const core::StringArray& heard = node_.nodes.NodeTsmList;
        for (std::size_t i = 1; i < heard.size(); ++i) nodeCall(std::string_view(heard[i]).substr(0, heard[i].find(' ')));
        int skipped = 0, ofNodes = 0, overBatch = 0;
        // The batch as the lines leave it: those before the last "SENT" were told.
        std::vector<std::pair<std::string_view, bool>> batch;
        std::vector<std::string_view> lines = core::SplitViews(text, '\n');
        const bool cut = !lines.back().empty();
        lines.pop_back();
        for (const std::string_view line : lines) {
          const std::string_view trimmed = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
          if (trimmed.empty()) continue;
          const std::vector<std::string_view> f = core::SplitViews(trimmed, '^');
          const bool batchLine = f.size() == 2 && (f[0] == "A" || f[0] == "D");
          if ((batchLine && nodeCalls.contains(f[1])) || (f.size() >= 4 && nodeCalls.contains(f[2]))) {
            ++ofNodes;
            continue;
          }
          if (batchLine && call(f[1])) {
            batch.emplace_back(f[1], f[0] == "A");
            continue;
          }
          if (trimmed == kSent) {
            batch.clear();
            continue;
          }
          int stream = 0;
          if (f.size() == 2 && f[0] == kEnded && core::WholeNumber(f[1], stream) && stream >= 1 &&
              stream <= link::kMaxStreams) {
            openLogIns_.erase(stream);
            leftOpen_.erase(stream);
            continue;
          }
          OpenLogIn entry;
          // After the address: a sysop's level, then "BYE", each only when there is one.
          bool extrasRead = true;
          for (std::size_t i = 4; i < f.size() && extrasRead; ++i) {
            if (f[i] == kBye && i + 1 == f.size()) {
              entry.bye = true;
            } else {
              extrasRead = i == 4 && core::WholeNumber(f[i], entry.sysopLevel);
            }
          }
          if (f.size() < 4 || f.size() > 6 || !extrasRead || !core::WholeNumber(f[0], stream) || stream < 1 ||
              stream > link::kMaxStreams || !core::WholeNumber(f[1], entry.connId) || !call(f[2]) ||
              !PlainAddress(f[3])) {
            ++skipped;
            continue;
          }
          entry.call = std::string(f[2]);
          entry.address = std::string(f[3]);
          openLogIns_[stream] = entry;
          leftOpen_[stream] = std::move(entry);
        }
        if (!leftOpen_.empty()) leftOversWait_ = true;
        // No batch of the node's own holds more log-ins and log-outs than it has streams.
        const nodes::Nodes& n = node_.nodes;
        for (const auto& [who, login] : batch) {
          if (n.AddUserList.size() + n.DeleteUserList.size() - 2 >= static_cast<std::size_t>(link::kMaxStreams)) {
            ++overBatch;
            continue;
          }
          node_.nodes.BatchUser(who, login);
          leftOversWait_ = true;
        }
        // The first write rewrites the file whole, with what was taken of it.
        openLogInsChanges_.clear();
        openLogInsWholeDue_ = true;
        if (cut) {
          node_.core.errors.ErrorHandler("ReadOpenLogIns",
                                         path.filename().string() + ": its last line, cut short, skipped");
        }
        if (skipped > 0) {
          node_.core.errors.ErrorHandler("ReadOpenLogIns", path.filename().string() + ": " + std::to_string(skipped) +
                                                               " lines skipped: not a log-in or a call");
        }
        if (ofNodes > 0) {
          node_.core.errors.ErrorHandler("ReadOpenLogIns", path.filename().string() + ": " + std::to_string(ofNodes) +
                                                               " lines skipped: a node's call, not a user's");
        }
        if (overBatch > 0) {
          node_.core.errors.ErrorHandler("ReadOpenLogIns", path.filename().string() + ": " + std::to_string(overBatch) +
                                                               " log-ins and log-outs skipped: more than " +
                                                               std::to_string(link::kMaxStreams));
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Users::AddOpenLine(std::string& text, int stream, const OpenLogIn& e) {
  text.append(std::to_string(stream)).append("^").append(std::to_string(e.connId)).append("^");
  text.append(e.call).append("^").append(e.address);
  if (e.sysopLevel != 0) text.append("^").append(std::to_string(e.sysopLevel));
  if (e.bye) text.append("^").append(kBye);
  text.append("\r\n");
}

std::string Users::OpenLogInsText() const {
  std::string text;
  for (const auto& [stream, e] : openLogIns_) AddOpenLine(text, stream, e);
  AddCallLines(text, "A", node_.nodes.AddUserList);
  AddCallLines(text, "D", node_.nodes.DeleteUserList);
  if (!text.empty()) text.resize(text.size() - 2);
  return text;
}

void Users::OpenLogInChanged(int stream) {
  const auto open = openLogIns_.find(stream);
  if (open == openLogIns_.end()) {
    openLogInsChanges_.append(kEnded).append("^").append(std::to_string(stream)).append("\r\n");
  } else {
    AddOpenLine(openLogInsChanges_, stream, open->second);
  }
  openLogInsUnwritten_ = true;
}

void Users::WriteOpenLogIns() {
  if (!openLogInsUnwritten_) return;
  core::TrapVoid(
      node_.core.errors, "WriteOpenLogIns",
      [&] {
        // The by-arrival file first: a log-out this file no longer lists is then in the day
        // log, or a kill in between would lose it there for good. A day log that takes
        // nothing holds nothing back: what only this file keeps (the log-ins a restart takes
        // back, a sysop's rights, the batch the links were not told) outweighs a log-out
        // line that a kill would lose from a day log that could not have had it anyway.
        WriteUserLogByTime();
        const std::filesystem::path path = OpenLogInsPath();
        const std::string text = OpenLogInsText();
        if (text.empty()) {
          std::error_code ec;
          std::filesystem::remove(path, ec);
          if (ec) return;
          openLogInsUnwritten_ = false;
          openLogInsChanges_.clear();
          openLogInsWholeDue_ = false;
          openLogInsWholeSize_ = openLogInsAppended_ = 0;
          return;
        }
        // A file that could not be written is tried again at the next write, and named once
        // a spell. Written, it is the one a killed node finds; the sync makes it outlast the
        // machine, and one that waits covers every write before it begins.
        std::error_code failed;
        const std::size_t lines = openLogInsChanges_.size();
        if (openLogInsWholeDue_ || openLogInsAppended_ + lines > std::max(openLogInsWholeSize_, kOpenLinesMost)) {
          // A folder that cannot be made fails the write below, which names it.
          std::error_code folder;
          std::filesystem::create_directories(path.parent_path(), folder);
          failed = node_.core.files.WriteToHdUnreported(path, text, false, false);
          if (!failed) {
            openLogInsWholeDue_ = false;
            openLogInsWholeSize_ = text.size() + 2;
            openLogInsAppended_ = 0;
            openLogInsBytes_ += static_cast<std::int64_t>(text.size() + 2);
          }
        } else if (lines > 0) {
          const core::AppendOutcome outcome =
              core::AppendLine(path, std::string_view(openLogInsChanges_).substr(0, lines - 2));
          failed = outcome.error;
          if (outcome.ok) {
            openLogInsAppended_ += lines;
            openLogInsBytes_ += static_cast<std::int64_t>(lines);
          } else {
            // Its lines may stand in part: only a whole write ends them rightly.
            openLogInsWholeDue_ = true;
            if (!failed) failed = std::make_error_code(std::errc::io_error);
          }
        }
        openLogInsWrite_.Note(node_.core.errors, "WriteOpenLogIns", failed ? path.string() : std::string(), failed);
        if (failed) return;
        openLogInsChanges_.clear();
        openLogInsUnwritten_ = false;
        if (openLogInsSyncDue_->exchange(true)) return;
        if (!openLogInsSync_) openLogInsSync_ = std::make_unique<platform::Worker>(node_.loop);
        openLogInsSync_->Run([due = openLogInsSyncDue_, path]() -> std::function<void()> {
          due->store(false);
          // A sync that fails leaves the file as a kill would: the next write tries again.
          (void)core::SyncFile(path);
          return {};
        });
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Users::UserBatched(std::string_view call, bool login) {
  openLogInsChanges_.append(login ? "A^" : "D^").append(call).append("\r\n");
  openLogInsUnwritten_ = true;
  if (!byTimeWrite_.Enabled()) byTimeWrite_.Restart();
}

void Users::UserBatchSent() {
  openLogInsChanges_.append(kSent).append("\r\n");
  openLogInsUnwritten_ = true;
  WriteOpenLogIns();
}

void Users::AwaitReports() {
  if (leftOversWait_) reportsQuiet_.Restart();
}

Users::LeftAs Users::LeftOpen(int stream) const {
  const auto left = leftOpen_.find(stream);
  if (left == leftOpen_.end()) return LeftAs::None;
  const link::Stream& row = node_.link.Row(stream);
  if (left->second.connId != row.ConnId || left->second.call != row.Callsign) return LeftAs::None;
  return left->second.bye ? LeftAs::Bye : LeftAs::Open;
}

void Users::SaidBye(int stream) {
  const auto open = openLogIns_.find(stream);
  if (open == openLogIns_.end() || open->second.connId != node_.link.Row(stream).ConnId) return;
  open->second.bye = true;
  OpenLogInChanged(stream);
  WriteOpenLogIns();
}

void Users::TakenBack(int stream) {
  const auto left = leftOpen_.find(stream);
  if (left == leftOpen_.end()) return;
  link::Stream& row = node_.link.Row(stream);
  if (left->second.connId != row.ConnId || left->second.call != row.Callsign) return;
  // The sysop keeps his rights on the connection he had them on, and in the file for the
  // next restart (the log-in the report wrote there knew nothing of them); never more than
  // Sysop.cfg gives him now, whatever the file says.
  const std::int32_t kept = left->second.sysopLevel;
  const std::int32_t level = std::min(kept, GrantedSysopLevel(node_.settings, row.Callsign));
  if (level != kept) {
    node_.core.errors.ErrorHandler("TakenBack", row.Callsign + " taken back with sysop level " + std::to_string(level) +
                                                    ", not the " + std::to_string(kept) +
                                                    " that open.txt kept: Sysop.cfg gives no more");
  }
  row.SysopLevel = level;
  const auto open = openLogIns_.find(stream);
  if (open != openLogIns_.end() && open->second.connId == row.ConnId && open->second.call == row.Callsign &&
      open->second.sysopLevel != row.SysopLevel) {
    open->second.sysopLevel = row.SysopLevel;
    OpenLogInChanged(stream);
  }
  leftOpen_.erase(left);
}

void Users::CloseLeftLogIns() {
  core::TrapVoid(
      node_.core.errors, "CloseLeftLogIns",
      [&] {
        // Logged out as at the reconnect of the front-end link, where every connection it
        // does not report back is logged out: when the connection ended is not known here.
        for (auto& [stream, e] : leftOpen_) {
          BeginDayLogEvent();
          AddDayLogEvent(e.call, e.address, "0");
          const auto open = openLogIns_.find(stream);
          if (open != openLogIns_.end() && open->second.connId == e.connId && open->second.call == e.call) {
            openLogIns_.erase(open);
            OpenLogInChanged(stream);
          }
          // One who said BYE was logged out then, and the old-style links told at once; the
          // batch that tells the others may have died with the process.
          if (e.bye) {
            node_.nodes.UserGoneWhileAway(e.call);
          } else {
            node_.link.UserLeftWhileAway(e.call);
          }
        }
        leftOpen_.clear();
      },
      [](const std::exception& e) { return core::Describe(e); });
  // The links are back: the batch goes now, late as it is, not half a minute later.
  leftOversWait_ = false;
  node_.nodes.SendUserConnDiscInfo();
}

}  // namespace qz::users
