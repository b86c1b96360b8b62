// The file: a caption line, then one line per node reached over a link, "<link> <connection
// id> <node>", and one per user seen at it, "<link> <connection id> <node> <user>". The
// connection id is the front end's, which never repeats: a link that the front end held
// across the restart has the same one, a new link to the same node another.
#include "nodes/remote_users_file.h"

#include <algorithm>
#include <limits>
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

// The entries of a table that keeps its count beside it.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

// The worker's write, and the one that finishes what was handed to it.
std::error_code WriteText(const std::filesystem::path& path, std::string_view text, unsigned& counter) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return ec ? ec : core::ReplaceFile(path, text, counter);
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
  });
}

RemoteUsersFile::~RemoteUsersFile() {
  // No report: the node's error log may be gone with the rest of it.
  core::IgnoreFaults([&] { WriteHanded(); });
}

std::filesystem::path RemoteUsersFile::Path() const { return node_.home / "data/pc9x/RemoteUsers.txt"; }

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
        const bool due = node_.loop.clock().SteadyMs() - lastWriteMs_ >= kWriteEveryMs;
        if (due || LinksOf(Ways()) != linksWritten_) Write();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void RemoteUsersFile::Flush() {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        if (changed_) Write();
        if (const std::error_code ec = WriteHanded()) Report(ec);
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
        const std::vector<Way> ways = Ways();
        linksWritten_ = LinksOf(ways);
        std::string text;
        text.reserve(lastSize_ + lastSize_ / 8 + 256);
        text.append(kCaption).append("\r\n");
        // "<link> <connection id> <node>": the nodes reached over a link that is still there.
        std::unordered_map<std::string_view, std::string> lineOf;
        for (const Way& w : ways) {
          std::string line = std::string(w.link) + " " + std::to_string(w.connId) + " " + std::string(w.node);
          text.append(line).append("\r\n");
          lineOf.emplace(w.node, std::move(line));
        }
        // "<user> <node>": the users seen at those nodes.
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
        Hand(std::move(text));
        ++rewrites_;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void RemoteUsersFile::Hand(std::string text) {
  {
    const std::lock_guard lock(disk_->mutex);
    disk_->text = std::move(text);
  }
  if (!worker_) worker_ = std::make_unique<platform::Worker>(node_.loop);
  // Each job writes the newest text; one that finds it taken by an earlier job has nothing
  // to do. The file so never goes back to an older text, and a slow disk holds one waiting.
  worker_->Run([disk = disk_, path = Path(), this, alive = std::weak_ptr<int>(alive_)]() -> std::function<void()> {
    std::optional<std::string> text;
    {
      const std::lock_guard lock(disk->mutex);
      text.swap(disk->text);
    }
    if (!text) return {};
    const std::error_code ec = WriteText(path, *text, disk->tempCounter);
    return [this, alive, ec] {
      if (!alive.expired()) Report(ec);
    };
  });
}

std::error_code RemoteUsersFile::WriteHanded() {
  worker_.reset();  // the write in hand finishes; jobs not begun leave their text waiting
  std::optional<std::string> text;
  text.swap(disk_->text);
  return text ? WriteText(Path(), *text, disk_->tempCounter) : std::error_code();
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
    heldEntries_.push_back(std::move(e));
  }
  if (skipped > 0) {
    node_.core.errors.ErrorHandler("RemoteUsersFile", Path().filename().string() + ": " + std::to_string(skipped) +
                                                          (skipped == 1 ? " line" : " lines") +
                                                          " skipped: not a node or a user of a link");
  }
}

void RemoteUsersFile::TakeBack(std::string_view linkCall, int connId) {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        if (!read_) Read();
        const std::string& own = node_.settings.ClusterCall;
        const auto ours = [&](const Entry& e) { return e.link == linkCall && e.connId == connId; };
        std::vector<UserAt> seen;
        for (const Entry& e : heldEntries_) {
          if (ours(e) && e.node != own && e.user != own) seen.push_back({e.user, e.node});
        }
        NoteUsersAt(node_, linkCall, seen);
        std::erase_if(heldEntries_, ours);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes
