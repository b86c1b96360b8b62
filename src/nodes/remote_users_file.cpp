// The file: a caption line, then one line per node reached over a link, "<link> <connection
// id> <node>", and one per user seen at it, "<link> <connection id> <node> <user>". The
// connection id is the front end's, which never repeats: a link that the front end held
// across the restart has the same one, a new link to the same node another.
#include "nodes/remote_users_file.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/node.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/kept_links.h"
#include "nodes/remote_users.h"
#include "platform/worker.h"

namespace qz::nodes {

namespace {

constexpr std::string_view kCaption = " RemoteUsers";
constexpr std::string_view kRecordsCaption = " RemoteRecords";

// The entries of a table that keeps its count beside it.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

constexpr std::string_view kGoneStem = "RemoteUsersGone";

std::filesystem::path GoneFile(const std::filesystem::path& folder, std::int64_t taken) {
  std::string name(kGoneStem);
  if (taken > 0) name.append(".").append(std::to_string(taken));
  return folder / (name + ".txt");
}

// The worker's write, and the one that finishes what was handed to it: the removals the
// text holds go once it is on disk.
std::error_code WriteText(const std::filesystem::path& path, std::string_view text, const std::filesystem::path& recordsPath,
                          std::string_view records, std::int64_t taken, unsigned& counter, std::int64_t& goneRemoved) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (!ec) ec = core::ReplaceFile(path, text, counter);
  if (!ec) ec = core::ReplaceFile(recordsPath, records, counter);
  if (ec) return ec;
  for (; goneRemoved < taken; ++goneRemoved) {
    std::error_code ignored;  // one that is not there was never written
    std::filesystem::remove(GoneFile(path.parent_path(), goneRemoved + 1), ignored);
  }
  return {};
}

}  // namespace

RemoteUsersFile::RemoteUsersFile(Node& node)
    : node_(node),
      write_(node.loop),
      forget_(node.loop, kTakeBackMs),
      lastWriteMs_(std::numeric_limits<std::int64_t>::min() / 2) {
  write_.OnTick([this] {
    write_.Enabled(false);
    if (changed_) Write();
  });
  forget_.OnTick([this] {
    forget_.Enabled(false);
    heldEntries_.clear();
    heldEntries_.shrink_to_fit();
    heldRecords_.clear();
    heldRecords_.shrink_to_fit();
  });
}

RemoteUsersFile::~RemoteUsersFile() {
  // No report: the node's error log may be gone with the rest of it.
  core::IgnoreFaults([&] { WriteHanded(); });
}

std::filesystem::path RemoteUsersFile::Path() const { return node_.home / "data/pc9x/RemoteUsers.txt"; }

std::filesystem::path RemoteUsersFile::RecordsPath() const { return node_.home / "data/pc9x/RemoteRecords.txt"; }

std::filesystem::path RemoteUsersFile::GonePath(std::int64_t taken) const {
  return GoneFile(Path().parent_path(), taken);
}

void RemoteUsersFile::Gone(std::string_view item) {
  const std::size_t blank = item.find(' ');
  if (blank == std::string_view::npos || blank == 0) return;
  goneWaiting_.append(item.substr(blank + 1)).append(" ").append(item.substr(0, blank)).append("\r\n");
}

void RemoteUsersFile::WriteGone() {
  if (goneWaiting_.empty()) return;
  if (!read_) Read();
  goneWaiting_.resize(goneWaiting_.size() - 2);  // the append ends the last line
  const core::AppendOutcome outcome = core::AppendLine(GonePath(), goneWaiting_);
  goneWaiting_.clear();
  goneInFile_ = true;
  if (!outcome.ok) Report(outcome.error);
}

void RemoteUsersFile::Changed() {
  changed_ = true;
  if (write_.Enabled()) return;
  const std::int64_t left = lastWriteMs_ + kWriteEveryMs - node_.loop.clock().SteadyMs();
  write_.Interval(static_cast<int>(std::clamp<std::int64_t>(left, 1, kWriteEveryMs)));
  write_.Restart();
}

void RemoteUsersFile::Note() {
  if (!changed_) return;
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        WriteGone();
        if (node_.loop.clock().SteadyMs() - lastWriteMs_ >= kWriteEveryMs) {
          Write();
          return;
        }
        std::string look;
        for (const auto& [call, rows] : node_.nodes.RoutesOverLink) look.append(call).append(" ");
        const link::Link& link = node_.link;
        for (int s = 1; s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (row.StreamState <= 16 || link::IsFeedState(row.StreamState) || row.Callsign.empty()) continue;
          look.append(" ").append(row.Callsign).append(" ").append(std::to_string(row.ConnId));
        }
        if (look == linksLooked_) return;
        linksLooked_ = std::move(look);
        if (LinksOf(Ways()) != linksWritten_) Write();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void RemoteUsersFile::Flush() {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        if (changed_) Write();
        if (const std::optional<std::error_code> outcome = WriteHanded()) Report(*outcome);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::vector<RemoteUsersFile::Way> RemoteUsersFile::Ways() const {
  // The connection of each node link, by its call.
  const link::Link& link = node_.link;
  std::unordered_map<std::string_view, int> connOf;
  for (int s = 1; s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (row.StreamState <= 16 || link::IsFeedState(row.StreamState) || row.Callsign.empty()) continue;
    connOf.emplace(row.Callsign, row.ConnId);
  }
  // "<node> <link>", one way to each node.
  const Nodes& n = node_.nodes;
  std::vector<Way> ways;
  std::unordered_set<std::string_view> seen;
  for (int k = 1; k <= LastOf(n.RoutingList, n.RoutingListCount); ++k) {
    const std::string_view held = n.RoutingList[static_cast<std::size_t>(k)];
    const std::size_t blank = held.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view nodeCall = held.substr(0, blank), linkCall = held.substr(blank + 1);
    const auto conn = connOf.find(linkCall);
    if (conn == connOf.end() || nodeCall == node_.settings.ClusterCall || !seen.insert(nodeCall).second) continue;
    ways.push_back({nodeCall, linkCall, conn->second});
  }
  return ways;
}

std::string RemoteUsersFile::LinksOf(const std::vector<Way>& ways) {
  std::vector<std::pair<std::string_view, int>> links;
  links.reserve(ways.size());
  for (const Way& w : ways) links.emplace_back(w.link, w.connId);
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  std::string out;
  for (const auto& [call, connId] : links) out.append(call).append(" ").append(std::to_string(connId)).append("\n");
  return out;
}

void RemoteUsersFile::Write() {
  write_.Enabled(false);
  changed_ = false;
  lastWriteMs_ = node_.loop.clock().SteadyMs();
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        // What the node found must be read before its own first write replaces it.
        if (!read_) Read();
        // The removals so far are in this text: the file of them is this write's to clear.
        WriteGone();
        if (goneInFile_) {
          std::error_code ec;
          std::filesystem::rename(GonePath(), GonePath(goneTaken_ + 1), ec);
          if (ec) {
            Report(ec);
          } else {
            ++goneTaken_;
            goneInFile_ = false;
          }
        }
        const std::vector<Way> ways = Ways();
        linksWritten_ = LinksOf(ways);
        std::string text;
        text.reserve(lastSize_ + lastSize_ / 8 + 256);
        text.append(kCaption).append("\r\n");
        // "<link> <connection id> <node>": the nodes reached over a link that is still there.
        std::unordered_map<std::string_view, std::string> lineOf;
        std::string records;
        records.reserve(lastRecordsSize_ + lastRecordsSize_ / 8 + 256);
        records.append(kRecordsCaption).append("\r\n");
        for (const Way& w : ways) {
          std::string line = std::string(w.link) + " " + std::to_string(w.connId) + " " + std::string(w.node);
          text.append(line).append("\r\n");
          // "<link> <connection id> <record>": what the node keeps to tell a new link of it.
          for (const std::string& record : node_.nodes.Records.Of(w.node)) {
            records.append(w.link).append(" ").append(std::to_string(w.connId)).append(" ").append(record);
          }
          lineOf.emplace(w.node, std::move(line));
        }
        // "<user> <node>": the users seen at those nodes.
        node_.nodes.MergeNewUsers();
        const Nodes& n = node_.nodes;
        for (int k = 1; k <= LastOf(n.FullUserList, n.FullUserListCount); ++k) {
          const std::string_view held = n.FullUserList[static_cast<std::size_t>(k)];
          const std::size_t blank = held.find(' ');
          if (blank == std::string_view::npos || blank == 0) continue;
          const auto way = lineOf.find(held.substr(blank + 1));
          if (way == lineOf.end()) continue;
          text.append(way->second).append(" ").append(held.substr(0, blank)).append("\r\n");
        }
        lastSize_ = text.size();
        lastRecordsSize_ = records.size();
        Hand(std::move(text), std::move(records), goneTaken_);
        ++rewrites_;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void RemoteUsersFile::Hand(std::string text, std::string records, std::int64_t taken) {
  {
    const std::lock_guard lock(disk_->mutex);
    disk_->text = std::move(text);
    disk_->records = std::move(records);
    disk_->taken = taken;
  }
  if (!worker_) worker_ = std::make_unique<platform::Worker>(node_.loop);
  // Each job writes the newest text; one that finds it taken by an earlier job has nothing
  // to do. The file so never goes back to an older text, and a slow disk holds one waiting.
  worker_->Run([disk = disk_, path = Path(), recordsPath = RecordsPath(), this,
                alive = std::weak_ptr<int>(alive_)]() -> std::function<void()> {
    std::optional<std::string> text;
    std::string records;
    std::int64_t taken = 0;
    {
      const std::lock_guard lock(disk->mutex);
      text.swap(disk->text);
      records.swap(disk->records);
      taken = disk->taken;
    }
    if (!text) return {};
    const std::error_code ec = WriteText(path, *text, recordsPath, records, taken, disk->tempCounter, disk->goneRemoved);
    return [this, alive, ec] {
      if (!alive.expired()) Report(ec);
    };
  });
}

std::optional<std::error_code> RemoteUsersFile::WriteHanded() {
  worker_.reset();  // the write in hand finishes; jobs not begun leave their text waiting
  std::optional<std::string> text;
  text.swap(disk_->text);
  if (!text) return std::nullopt;
  return WriteText(Path(), *text, RecordsPath(), disk_->records, disk_->taken, disk_->tempCounter, disk_->goneRemoved);
}

void RemoteUsersFile::Report(std::error_code ec) {
  writeOutcome_.Note(node_.core.errors, "RemoteUsersFile", "data/pc9x/RemoteUsers.txt", ec);
}

void RemoteUsersFile::Read() {
  read_ = true;
  forget_.Restart();
  const std::string text = node_.core.files.LoadFile(Path());
  int skipped = kept::EndsCutShort(text) ? 1 : 0;
  for (const std::string& line : kept::WholeLines(text)) {
    const std::vector<std::string_view> w = core::SplitViews(line, ' ');
    Entry e;
    if ((w.size() != 3 && w.size() != 4) || !kept::PlainCall(w[0]) || !core::WholeNumber(w[1], e.connId) ||
        !kept::PlainCall(w[2]) || (w.size() == 4 && !kept::PlainCall(w[3]))) {
      ++skipped;
      continue;
    }
    e.link = std::string(w[0]);
    e.node = std::string(w[2]);
    if (w.size() == 4) e.user = std::string(w[3]);
    const std::pair<std::string, int> way(e.link, e.connId);
    if (std::find(linksFound_.begin(), linksFound_.end(), way) == linksFound_.end()) linksFound_.push_back(way);
    heldEntries_.push_back(std::move(e));
  }
  ReadGone();
  ReportSkipped(Path(), skipped, "not a node or a user of a link");
  ReadRecords();
}

void RemoteUsersFile::ReadRecords() {
  const std::string text = node_.core.files.LoadFile(RecordsPath());
  int skipped = kept::EndsCutShort(text) ? 1 : 0;
  for (const std::string& line : kept::WholeLines(text)) {
    if (line == kRecordsCaption) continue;
    // "<link> <connection id> PC92^<node>^...": the record is the rest of the line.
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    HeldRecord r;
    if (b == std::string::npos || !kept::PlainCall(std::string_view(line).substr(0, a)) ||
        !core::WholeNumber(std::string_view(line).substr(a + 1, b - a - 1), r.connId) ||
        !std::string_view(line).substr(b + 1).starts_with("PC92^")) {
      ++skipped;
      continue;
    }
    r.link = line.substr(0, a);
    r.line = line.substr(b + 1) + "\r\n";
    heldRecords_.push_back(std::move(r));
  }
  ReportSkipped(RecordsPath(), skipped, "not a record of a link");
}

void RemoteUsersFile::ReportSkipped(const std::filesystem::path& file, int skipped, std::string_view why) {
  if (skipped == 0) return;
  node_.core.errors.ErrorHandler("RemoteUsersFile", file.filename().string() + ": " + std::to_string(skipped) +
                                                        (skipped == 1 ? " line" : " lines") + " skipped: " +
                                                        std::string(why));
}

void RemoteUsersFile::ReadGone() {
  // The removals of the last process, and those of one before it whose write never ended.
  const std::filesystem::path folder = Path().parent_path();
  const std::string prefix = std::string(kGoneStem) + ".";
  std::vector<std::int64_t> taken;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".txt")) continue;
    int n = 0;
    const std::string_view number = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    if (core::WholeNumber(number, n) && n > 0) taken.push_back(n);
  }
  std::sort(taken.begin(), taken.end());
  const bool current = std::filesystem::exists(GonePath(), ec);
  std::set<std::pair<std::string, std::string>, std::less<>> gone;
  const auto read = [&](const std::filesystem::path& path) {
    const std::string text = node_.core.files.LoadFile(path);
    int skipped = kept::EndsCutShort(text) ? 1 : 0;
    for (const std::string& line : kept::WholeLines(text)) {
      const std::vector<std::string_view> w = core::SplitViews(line, ' ');
      if (w.size() == 2 && kept::PlainCall(w[0]) && kept::PlainCall(w[1])) {
        gone.emplace(w[0], w[1]);
      } else {
        ++skipped;
      }
    }
    ReportSkipped(path, skipped, "not a node and its user");
  };
  for (const std::int64_t n : taken) read(GonePath(n));
  if (current) read(GonePath());
  std::erase_if(heldEntries_, [&](const Entry& e) { return !e.user.empty() && gone.contains({e.node, e.user}); });
  disk_->goneRemoved = taken.empty() ? 0 : taken.front() - 1;
  goneTaken_ = taken.empty() ? 0 : taken.back();
  // This process's first write holds none of them: that write clears them all.
  if (current) {
    std::filesystem::rename(GonePath(), GonePath(goneTaken_ + 1), ec);
    if (ec) {
      goneInFile_ = true;
    } else {
      ++goneTaken_;
    }
  }
}

void RemoteUsersFile::TakeBack(std::string_view linkCall, int connId) {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        if (!read_) Read();
        const std::string& own = node_.settings.ClusterCall;
        const auto ours = [&](const auto& e) { return e.link == linkCall && e.connId == connId; };
        std::vector<UserAt> seen;
        for (const Entry& e : heldEntries_) {
          if (ours(e) && e.node != own && e.user != own) seen.push_back({e.user, e.node});
        }
        NoteUsersAt(node_, linkCall, seen);
        std::erase_if(heldEntries_, ours);
        // What the nodes behind it said, to tell a new link as before the restart.
        for (const HeldRecord& r : heldRecords_) {
          if (ours(r)) node_.nodes.Records.Take(r.line);
        }
        std::erase_if(heldRecords_, ours);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool RemoteUsersFile::Named(std::string_view linkCall, int connId) {
  return core::Trap(
      node_.core.errors, "RemoteUsersFile", true,
      [&] {
        if (!read_) Read();
        return std::find(linksFound_.begin(), linksFound_.end(), std::pair(std::string(linkCall), connId)) !=
               linksFound_.end();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes
