// The file: a caption line, then one line per node reached over a link, "<link> <connection
// id> <node>", and one per user seen at it, "<link> <connection id> <node> <user>". The
// connection id is the front end's, which never repeats: a link that the front end held
// across the restart has the same one, a new link to the same node another.
#include "nodes/remote_users_file.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/node.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/kept_links.h"
#include "nodes/network_map.h"
#include "nodes/node_records.h"
#include "nodes/nodes.h"
#include "nodes/pc9x_stamp.h"
#include "nodes/remote_users.h"
#include "platform/worker.h"

namespace qz::nodes {

namespace {

constexpr std::string_view kCaption = " RemoteUsers";
constexpr std::string_view kRecordsCaption = " RemoteRecords";

// The entries of a table that keeps its count beside it.
int LastOf(const core::StringArray& list, int count) { return std::min(count, static_cast<int>(list.size()) - 1); }

constexpr std::string_view kGoneStem = "RemoteUsersGone";

// Whether the stream is a node link whose peer has begun to speak as a node.
bool SpeakingLink(const link::Stream& row) {
  return row.StreamState > 16 && !link::IsFeedState(row.StreamState) && !row.Callsign.empty();
}

// The stream of each node link, by its call: of two connections of one call (both ends
// dialled at once, or a relink while the old connection ends), the one that finished its
// set-up, which the other makes way for; else the first.
std::unordered_map<std::string_view, const link::Stream*> StreamsOfLinks(const link::Link& link) {
  std::unordered_map<std::string_view, const link::Stream*> streamOf;
  for (int s = 1; s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (!SpeakingLink(row)) continue;
    const auto [at, fresh] = streamOf.emplace(row.Callsign, &row);
    if (!fresh && at->second->LinkKind != 3 && row.LinkKind == 3) at->second = &row;
  }
  return streamOf;
}

}  // namespace

RemoteUsersFile::Connections RemoteUsersFile::ConnectionsOfLinks(const link::Link& link) {
  Connections connOf;
  for (const auto& [call, row] : StreamsOfLinks(link)) {
    connOf.emplace(call, LinkConnection{row->ConnId, CountsAsLocalNode(*row)});
  }
  return connOf;
}

namespace {

std::filesystem::path GoneFile(const std::filesystem::path& folder, std::int64_t taken) {
  std::string name(kGoneStem);
  if (taken > 0) name.append(".").append(std::to_string(taken));
  return folder / (name + ".txt");
}

// The numbers this node gives the files of changes it takes over; one numbered past them
// is no file of its writing.
constexpr std::int64_t kGoneNumberMax = 1'000'000'000'000'000;

// The longest record taken back: the longest line the front end passes on from a peer.
constexpr std::size_t kRecordMax = 64 * 1024;
// The most nodes whose ways are looked at one by one; past it every way is.
constexpr std::size_t kWaysLookedOneByOne = 64;

// A PC92 A, C or D record of the shape the node takes from a peer:
// PC92^<node>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^, printable and no longer
// than a peer's line.
bool RecordOfAPeersShape(std::string_view record) {
  if (record.size() > kRecordMax) return false;
  if (!std::all_of(record.begin(), record.end(), [](char c) { return c >= ' ' && c <= '~'; })) return false;
  const std::vector<std::string_view> f = core::SplitViews(record, '^');
  return f.size() >= 8 && f[0] == "PC92" && kept::PlainCall(f[1]) && ReadPc9xStamp(f[2]) &&
         (f[3] == "A" || f[3] == "C" || f[3] == "D") && HopField(f[f.size() - 2]) && f.back().empty();
}

// The node a record of the file is of, and the links it names between two nodes: its node
// and the one it speaks for, and that one and each node entry. A D record names none.
std::string_view RecordNode(std::string_view record) { return core::SplitViews(record, '^').at(1); }

std::vector<std::pair<std::string_view, std::string_view>> LinksNamed(std::string_view record) {
  std::vector<std::pair<std::string_view, std::string_view>> links;
  const std::vector<std::string_view> f = core::SplitViews(record, '^');
  if (f[3] == "D") return links;
  const std::string_view parent = IsPc92NodeEntry(f[4]) ? Pc92EntryCall(f[4]) : f[1];
  if (parent != f[1]) links.emplace_back(f[1], parent);
  for (std::size_t i = 5; i + 2 < f.size(); ++i) {
    if (IsPc92NodeEntry(f[i]) && !Pc92EntryCall(f[i]).empty()) links.emplace_back(parent, Pc92EntryCall(f[i]));
  }
  return links;
}

}  // namespace

RemoteUsersFile::Outcome RemoteUsersFile::Settle(const Filled& filled, const std::filesystem::path& path,
                                                 const std::filesystem::path& recordsPath,
                                                 std::vector<std::filesystem::path>& goneFiles) {
  if (const std::error_code ec = core::SettleTempFile(filled.text, path)) {
    std::error_code ignored;
    std::filesystem::remove(filled.records, ignored);
    return {ec, "data/pc9x/" + path.filename().string()};
  }
  if (const std::error_code ec = core::SettleTempFile(filled.records, recordsPath)) {
    return {ec, "data/pc9x/" + recordsPath.filename().string()};
  }
  // The changes the text holds may go; one that will not stays for the next write.
  std::erase_if(goneFiles, [](const std::filesystem::path& gone) {
    std::error_code failed;
    std::filesystem::remove(gone, failed);
    return !failed;
  });
  return {};
}

RemoteUsersFile::RemoteUsersFile(Node& node)
    : node_(node),
      write_(node.loop),
      forget_(node.loop, kTakeBackMs),
      lastLookMs_(std::numeric_limits<std::int64_t>::min() / 2) {
  write_.OnTick([this] {
    write_.Enabled(false);
    Look();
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
  changesWaiting_.push_back({Change::Kind::Gone, std::string(item)});
}

void RemoteUsersFile::Came(std::string_view item) {
  if (!takingBack_) changesWaiting_.push_back({Change::Kind::Came, std::string(item)});
}

void RemoteUsersFile::Forgotten(std::string_view nodeCall) {
  changesWaiting_.push_back({Change::Kind::Forgotten, std::string(nodeCall)});
  Changed();
}

void RemoteUsersFile::Took(std::string_view record) {
  while (!record.empty() && (record.back() == '\r' || record.back() == '\n')) record.remove_suffix(1);
  if (!takingBack_) changesWaiting_.push_back({Change::Kind::Record, std::string(record)});
}

void RemoteUsersFile::WriteGone() {
  if (changesWaiting_.empty()) return;
  if (!read_) Read();
  // A user who came is written with the way RoutingList gives his node, as the whole file
  // would.
  const Connections connOf = ConnectionsOfLinks(node_.link);
  const auto way = [&](std::string_view nodeCall) {
    Way w{};
    return WayOf(nodeCall, connOf, w) ? w.Over() : std::string();
  };
  std::string text;
  for (const Change& change : changesWaiting_) {
    if (change.kind == Change::Kind::Record) {
      // "* <link> <connection id> <record>", the link its node is reached over.
      const std::vector<std::string_view> f = core::SplitViews(change.text, '^');
      const std::string over = f.size() > 1 ? way(f[1]) : std::string();
      if (!over.empty()) text.append("* ").append(over).append(" ").append(change.text).append("\r\n");
      continue;
    }
    const std::size_t blank = change.text.find(' ');
    const std::string_view user = std::string_view(change.text).substr(0, blank);
    const std::string_view at =
        blank == std::string::npos ? std::string_view() : std::string_view(change.text).substr(blank + 1);
    switch (change.kind) {
      case Change::Kind::Gone:
        if (!user.empty() && !at.empty()) text.append(at).append(" ").append(user).append("\r\n");
        break;
      case Change::Kind::Forgotten:
        text.append(change.text).append("\r\n");
        waysKept_.erase(change.text);
        // Past the bound every way is looked at anyway: which were forgotten no longer counts.
        if (forgottenSinceLook_.size() <= kWaysLookedOneByOne) forgottenSinceLook_.insert(change.text);
        break;
      case Change::Kind::Came: {
        // A user at a node no way leads to yet goes to the file with his node, when a way
        // does.
        const std::string over = at.empty() ? std::string() : way(at);
        if (user.empty() || over.empty()) break;
        text.append("+ ").append(over).append(" ").append(at).append(" ").append(user).append("\r\n");
        break;
      }
      case Change::Kind::Record:
        break;
    }
  }
  changesWaiting_.clear();
  Append(std::move(text));
}

void RemoteUsersFile::Append(std::string text) {
  if (text.empty()) return;
  text.resize(text.size() - 2);  // the append ends the last line
  // A line a failed append cut short is ended first, so that it spoils no line after it.
  if (linesCut_) text.insert(0, "\r\n");
  // The path is made once: the append comes at every pass that changed something.
  if (appendPath_.empty()) appendPath_ = GonePath();
  const core::AppendOutcome outcome = core::AppendLine(appendPath_, text);
  goneInFile_ = true;
  linesCut_ = !outcome.ok;
  if (!outcome.ok) {
    Report({outcome.error, "data/pc9x/" + GonePath().filename().string()});
    return;
  }
  linesSinceWrite_ += text.size() + 2;
  linesSinceLook_ += text.size() + 2;
  bytesHanded_ += static_cast<std::int64_t>(text.size() + 2);
  unsynced_ = true;
}

void RemoteUsersFile::Changed() {
  changed_ = true;
  passChanged_ = true;
  if (write_.Enabled()) return;
  const std::int64_t left = lastLookMs_ + kWriteEveryMs - node_.loop.clock().SteadyMs();
  write_.Interval(static_cast<int>(std::clamp<std::int64_t>(left, 1, kWriteEveryMs)));
  write_.Restart();
}

void RemoteUsersFile::Note() {
  // Records that changed nothing the file holds (a node stating again what it said) need
  // not outlive a kill.
  if (!passChanged_) changesWaiting_.clear();
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        // The links are looked at after every pass, whether a table changed or not: a link
        // that begins to speak as a node, or one of two connections of a call that ends,
        // changes the connection the file must name each way with, and no table.
        std::string look;
        for (const auto& [call, rows] : node_.nodes.RoutesOverLink) look.append(call).append(" ");
        look.append(ConnectionsDrawn(ConnectionsOfLinks(node_.link)));
        const bool linksMoved = look != linksLooked_;
        if (!passChanged_ && !linksMoved) return;
        passChanged_ = false;
        WriteGone();
        if (linksMoved) {
          linksLooked_ = std::move(look);
          if (LinksOf(Ways()) != linksWritten_) {
            Write();
            return;
          }
        }
        // Each way the tables hold is the file's by the end of the pass: a node newly
        // reached as its line, one reached otherwise or out of reach as a rewrite. The
        // first rewrite of the process waits for the look (the file as it was found).
        if (rewrites_ > 0 && WaysMoved()) Write();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void RemoteUsersFile::Look() {
  lastLookMs_ = node_.loop.clock().SteadyMs();
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        WriteGone();
        // Lines past the file while they still come fast wait for the next look: a burst is
        // written once, after it.
        const bool linesDue = LinesPastFile() && !LinesStillComing();
        linesSinceLook_ = 0;
        // The first rewrite of the process takes over the file as it was found, with the
        // lines of the process before.
        if (rewrites_ == 0 || linesDue || writeAgain_ || WaysMoved()) {
          Write();
          return;
        }
        if (LinesPastFile()) {
          write_.Interval(kWriteEveryMs);
          write_.Restart();
        }
        if (!unsynced_) return;
        unsynced_ = false;
        if (!worker_) worker_ = std::make_unique<platform::Worker>(node_.loop);
        worker_->Run([path = GonePath(), this, alive = std::weak_ptr<int>(alive_)]() -> std::function<void()> {
          // A rewrite may have taken the file over meanwhile: its sync holds the lines.
          const std::error_code ec = core::SyncFile(path);
          if (!ec || ec == std::errc::no_such_file_or_directory) return {};
          return [this, alive, ec, file = "data/pc9x/" + path.filename().string()] {
            if (!alive.expired()) Report({ec, file});
          };
        });
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool RemoteUsersFile::WaysMoved() {
  const Connections connOf = ConnectionsOfLinks(node_.link);
  const std::string connections = ConnectionsDrawn(connOf);
  if (WaysDrawnFrom(connections) == waysLooked_) return false;
  Nodes& n = node_.nodes;
  std::vector<Way> reached;
  // While the connections stand, only the nodes whose rows were drawn again (and those
  // forgotten meanwhile) can have a way that moved, came or went.
  std::set<std::string, std::less<>> look;
  const bool some = !waysLooked_.empty() && connections == connectionsLooked_ && !n.RowsRedrawnAll &&
                    n.RowsRedrawn.size() + forgottenSinceLook_.size() <= kWaysLookedOneByOne;
  if (some) {
    look = n.RowsRedrawn;
    look.insert(forgottenSinceLook_.begin(), forgottenSinceLook_.end());
    for (const std::string& call : look) {
      Way w{};
      const bool way = WayOf(call, connOf, w);
      const auto held = waysKept_.find(call);
      // A node out of reach that no line forgot: its users would come back with it.
      if (!way) {
        if (held != waysKept_.end()) return true;
        continue;
      }
      if (held != waysKept_.end()) {
        if (held->second != w.Over()) return true;
        continue;
      }
      reached.push_back(w);
    }
  } else {
    const std::size_t before = waysKept_.size();
    std::size_t kept = 0;
    for (const Way& w : Ways()) {
      const auto held = waysKept_.find(w.node);
      if (held != waysKept_.end()) {
        if (held->second != w.Over()) return true;
        ++kept;
        continue;
      }
      reached.push_back(w);
    }
    if (kept < before) return true;
  }
  std::string lines;
  NoteNewWays(reached, lines);
  Append(std::move(lines));
  n.RowsRedrawn.clear();
  n.RowsRedrawnAll = false;
  forgottenSinceLook_.clear();
  waysLooked_ = WaysDrawnFrom(connections);
  connectionsLooked_ = connections;
  return false;
}

void RemoteUsersFile::NoteNewWays(const std::vector<Way>& ways, std::string& lines) {
  if (ways.empty()) return;
  std::unordered_map<std::string_view, std::string> overOf;
  bool withUsers = false;
  for (const Way& w : ways) {
    std::string over = w.Over();
    lines.append("= ").append(over).append(" ").append(w.node).append("\r\n");
    for (const std::string& record : node_.nodes.Records.Of(w.node)) {
      std::string_view line = record;
      while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
      lines.append("* ").append(over).append(" ").append(line).append("\r\n");
    }
    withUsers = withUsers || node_.nodes.UsersHeldAt.contains(w.node);
    waysKept_.emplace(std::string(w.node), over);
    overOf.emplace(w.node, std::move(over));
  }
  if (!withUsers) return;
  // "+ <link> <connection id> <node> <user>" of each user seen there: one pass over the
  // table for all of them.
  Nodes& n = node_.nodes;
  n.MergeUserChanges();
  for (int k = 1; k <= LastOf(n.FullUserList, n.FullUserListCount); ++k) {
    const std::string_view held = n.FullUserList[static_cast<std::size_t>(k)];
    const std::size_t blank = held.find(' ');
    if (blank == std::string_view::npos || blank == 0) continue;
    const auto over = overOf.find(held.substr(blank + 1));
    if (over == overOf.end()) continue;
    lines.append("+ ").append(over->second).append(" ").append(over->first).append(" ");
    lines.append(held.substr(0, blank)).append("\r\n");
  }
}

std::string RemoteUsersFile::ConnectionsDrawn(const Connections& connOf) {
  std::vector<std::pair<std::string_view, LinkConnection>> links(connOf.begin(), connOf.end());
  std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string drawn;
  for (const auto& [call, conn] : links) {
    drawn.append(" ").append(call).append(" ").append(std::to_string(conn.connId)).append(conn.local ? "+" : "");
  }
  return drawn;
}

std::string RemoteUsersFile::WaysDrawnFrom(const std::string& connections) const {
  return std::to_string(node_.nodes.RoutesDrawn) + " " + std::to_string(waysKept_.size()) + connections;
}

bool RemoteUsersFile::WayOf(std::string_view nodeCall, const Connections& connOf, Way& way) const {
  const Nodes& n = node_.nodes;
  if (nodeCall == node_.settings.ClusterCall) return false;
  // "<node> <link>" in byte order, one row a node.
  const std::string key = std::string(nodeCall) + " ";
  const auto from = n.RoutingList.begin() + 1;
  const auto to = from + std::max(LastOf(n.RoutingList, n.RoutingListCount), 0);
  const auto at = std::lower_bound(from, to, key);
  if (at != to && at->starts_with(key)) {
    const std::string_view row = *at;
    const std::string_view linkCall = row.substr(key.size());
    if (const auto conn = connOf.find(linkCall); conn != connOf.end()) {
      way = {row.substr(0, nodeCall.size()), linkCall, conn->second.connId};
      return true;
    }
  }
  // A link SH/CL names that RoutingList has no row of yet: over itself.
  const auto own = connOf.find(nodeCall);
  if (own == connOf.end() || !own->second.local) return false;
  way = {own->first, own->first, own->second.connId};
  return true;
}

void RemoteUsersFile::Flush() {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile", [&] {
        if (!changed_ && !writeAgain_) return;
        // What is on its way to the disk first, so that this write need not wait for it.
        if (const std::optional<Outcome> outcome = WriteHanded()) Settled(*outcome);
        Write();
      },
      [](const std::exception& e) { return core::Describe(e); });
  WaitForDisk();
}

void RemoteUsersFile::WaitForDisk() {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        if (const std::optional<Outcome> outcome = WriteHanded()) Settled(*outcome);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::vector<RemoteUsersFile::Way> RemoteUsersFile::Ways() const {
  const Connections connOf = ConnectionsOfLinks(node_.link);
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
    ways.push_back({nodeCall, linkCall, conn->second.connId});
  }
  // The links SH/CL names that RoutingList has no row of yet, over themselves, in byte order
  // as the rows are.
  const std::size_t rows = ways.size();
  for (const auto& [call, conn] : connOf) {
    if (conn.local && call != node_.settings.ClusterCall && seen.insert(call).second) {
      ways.push_back({call, call, conn.connId});
    }
  }
  std::sort(ways.begin() + static_cast<std::ptrdiff_t>(rows), ways.end(),
            [](const Way& a, const Way& b) { return a.node < b.node; });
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

void RemoteUsersFile::Settled(const Outcome& outcome) {
  Report(outcome);
  // A rewrite is on disk with lines it holds still beside it: the next takes them over.
  if (!outcome.ec && linesUnderRewrite_) writeAgain_ = true;
  if (writeAgain_ && !write_.Enabled()) {
    write_.Interval(1);
    write_.Restart();
  }
}

void RemoteUsersFile::Write() {
  // Two files of lines taken over wait for a rewrite on disk, and one is on its way there:
  // whether the disk takes rewrites decides whether this one takes a third over, so the
  // one on its way is settled first, here. The loop waits for the disk only when rewrites
  // come faster than the worker puts them in place.
  if (goneFiles_.size() >= 2 && SettledOnDisk().serial < handedSerial_) {
    if (const std::optional<Outcome> outcome = WriteHanded()) Settled(*outcome);
  }
  write_.Enabled(false);
  changed_ = false;
  writeAgain_ = false;
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        // What the node found must be read before its own first write replaces it.
        if (!read_) Read();
        // The changes so far are in this text; the file of them is taken over below.
        WriteGone();
        const std::vector<Way> ways = Ways();
        linksWritten_ = LinksOf(ways);
        waysKept_.clear();
        waysLooked_.clear();
        linesSinceWrite_ = 0;
        linesSinceLook_ = 0;
        // Each node's way, to place its users.
        std::unordered_map<std::string_view, const Way*> wayOf;
        for (const Way& w : ways) {
          waysKept_.emplace(std::string(w.node), w.Over());
          wayOf.emplace(w.node, &w);
        }
        node_.nodes.MergeUserChanges();
        ++rewrites_;
        std::size_t textSize = 0, recordsSize = 0;
        std::string line;
        const auto text = [&](const core::Files::Put& put) {
          const auto add = [&] {
            textSize += line.size();
            return put(line);
          };
          line.assign(kCaption).append("\r\n");
          if (!add()) return false;
          // "<link> <connection id> <node>": the nodes reached over a link that is still there.
          for (const Way& w : ways) {
            w.Line(line);
            if (!add()) return false;
          }
          // "<user> <node>": the users seen at those nodes.
          const Nodes& n = node_.nodes;
          for (int k = 1; k <= LastOf(n.FullUserList, n.FullUserListCount); ++k) {
            const std::string_view held = n.FullUserList[static_cast<std::size_t>(k)];
            const std::size_t blank = held.find(' ');
            if (blank == std::string_view::npos || blank == 0) continue;
            const auto way = wayOf.find(held.substr(blank + 1));
            if (way == wayOf.end()) continue;
            way->second->Line(line);
            line.resize(line.size() - 2);
            line.append(" ").append(held.substr(0, blank)).append("\r\n");
            if (!add()) return false;
          }
          return true;
        };
        const auto records = [&](const core::Files::Put& put) {
          line.assign(kRecordsCaption).append("\r\n");
          recordsSize += line.size();
          bool ok = put(line);
          // "<link> <connection id> <record>": what the node keeps to tell a new link of it.
          for (const Way& w : ways) {
            const std::string over = w.Over() + " ";
            node_.nodes.Records.Each(w.node, [&](const std::string& record) {
              if (!ok) return;
              line.assign(over).append(record);
              recordsSize += line.size();
              ok = put(line);
            });
          }
          return ok;
        };
        Filled filled;
        std::error_code ec;
        std::filesystem::create_directories(Path().parent_path(), ec);
        if (!ec) ec = core::FillTempFile(Path(), text, tempCounter_, filled.text);
        if (ec) {
          Report({ec, "data/pc9x/" + Path().filename().string()});
          return;
        }
        ec = core::FillTempFile(RecordsPath(), records, tempCounter_, filled.records);
        if (ec) {
          std::error_code ignored;
          std::filesystem::remove(filled.text, ignored);
          Report({ec, "data/pc9x/" + RecordsPath().filename().string()});
          return;
        }
        // The file of the changes this text holds is taken over, however many taken over
        // before are still on their way to the disk: the lines left in it would be played
        // over this text, an older way or user over a newer one. Only while the disk fails
        // (the last rewrite could not be put in place) does a rewrite take none over once two
        // wait, so that the failure leaves no file a rewrite; the first rewrite that works
        // then is followed by one that takes the lines over.
        const bool takeOver = goneInFile_ && (!SettledOnDisk().failed || goneFiles_.size() < 2);
        if (goneInFile_ && !takeOver) linesUnderRewrite_ = true;
        if (takeOver) {
          std::filesystem::rename(GonePath(), GonePath(goneTaken_ + 1), ec);
          if (ec) {
            std::error_code ignored;
            std::filesystem::remove(filled.text, ignored);
            std::filesystem::remove(filled.records, ignored);
            Report({ec, "data/pc9x/" + GonePath().filename().string()});
            return;
          }
          goneFiles_.push_back(GonePath(++goneTaken_));
          goneInFile_ = false;
          linesUnderRewrite_ = false;
        }
        lastSize_ = textSize;
        lastRecordsSize_ = recordsSize;
        bytesHanded_ += static_cast<std::int64_t>(textSize + recordsSize);
        Hand(std::move(filled));
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void RemoteUsersFile::Hand(Filled filled) {
  {
    const std::lock_guard lock(disk_->mutex);
    if (disk_->filled) {
      disk_->stale.push_back(std::move(disk_->filled->text));
      disk_->stale.push_back(std::move(disk_->filled->records));
    }
    filled.serial = ++handedSerial_;
    disk_->filled = std::move(filled);
    disk_->goneFiles = goneFiles_;
  }
  if (!worker_) worker_ = std::make_unique<platform::Worker>(node_.loop);
  // Each job settles the newest rewrite; one that finds it taken by an earlier job has
  // nothing to do. The file so never goes back to an older text, and a slow disk holds one
  // waiting.
  worker_->Run([disk = disk_, path = Path(), recordsPath = RecordsPath(), this,
                alive = std::weak_ptr<int>(alive_)]() -> std::function<void()> {
    std::vector<std::filesystem::path> goneFiles;
    const std::optional<Filled> filled = TakeHanded(*disk, goneFiles);
    if (!filled) return {};
    std::vector<std::filesystem::path> left = goneFiles;
    Outcome outcome = Settle(*filled, path, recordsPath, left);
    {
      const std::lock_guard lock(disk->mutex);
      disk->settled = {std::max(disk->settled.serial, filled->serial), static_cast<bool>(outcome.ec)};
    }
    return [this, alive, outcome = std::move(outcome), goneFiles = std::move(goneFiles), left = std::move(left)] {
      if (alive.expired()) return;
      Removed(goneFiles, left);
      Settled(outcome);
    };
  });
}

RemoteUsersFile::Disk::Settled RemoteUsersFile::SettledOnDisk() const {
  const std::lock_guard lock(disk_->mutex);
  return disk_->settled;
}

void RemoteUsersFile::Removed(const std::vector<std::filesystem::path>& handed,
                              const std::vector<std::filesystem::path>& left) {
  std::erase_if(goneFiles_, [&](const std::filesystem::path& gone) {
    return std::find(handed.begin(), handed.end(), gone) != handed.end() &&
           std::find(left.begin(), left.end(), gone) == left.end();
  });
}

std::optional<RemoteUsersFile::Filled> RemoteUsersFile::TakeHanded(Disk& disk,
                                                                   std::vector<std::filesystem::path>& goneFiles) {
  std::optional<Filled> filled;
  std::vector<std::filesystem::path> stale;
  {
    const std::lock_guard lock(disk.mutex);
    filled.swap(disk.filled);
    stale.swap(disk.stale);
    goneFiles.swap(disk.goneFiles);
  }
  for (const std::filesystem::path& file : stale) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return filled;
}

std::optional<RemoteUsersFile::Outcome> RemoteUsersFile::WriteHanded() {
  worker_.reset();  // the work in hand finishes; jobs not begun leave their rewrite waiting
  std::vector<std::filesystem::path> handed;
  const std::optional<Filled> filled = TakeHanded(*disk_, handed);
  if (!filled) return std::nullopt;
  std::vector<std::filesystem::path> left = handed;
  Outcome outcome = Settle(*filled, Path(), RecordsPath(), left);
  {
    const std::lock_guard lock(disk_->mutex);
    disk_->settled = {std::max(disk_->settled.serial, filled->serial), static_cast<bool>(outcome.ec)};
  }
  Removed(handed, left);
  return outcome;
}

void RemoteUsersFile::Report(const Outcome& outcome) {
  writeOutcome_.Note(node_.core.errors, "RemoteUsersFile", outcome.file, outcome.ec);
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
  ReportSkipped(Path(), skipped, "not a node or a user of a link");
  ReadRecords();
  ReadGone();
}

void RemoteUsersFile::ReadRecords() {
  std::error_code ec;
  recordsFound_ = std::filesystem::exists(RecordsPath(), ec);
  const std::string text = recordsFound_ ? node_.core.files.LoadFile(RecordsPath()) : std::string();
  int skipped = kept::EndsCutShort(text) ? 1 : 0;
  for (const std::string& line : kept::WholeLines(text)) {
    if (line == kRecordsCaption) continue;
    // "<link> <connection id> PC92^<node>^...": the record is the rest of the line.
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    HeldRecord r;
    if (b == std::string::npos || !kept::PlainCall(std::string_view(line).substr(0, a)) ||
        !core::WholeNumber(std::string_view(line).substr(a + 1, b - a - 1), r.connId) ||
        !RecordOfAPeersShape(std::string_view(line).substr(b + 1))) {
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
  // The changes of the last process, and those of one before it whose write never ended.
  const std::filesystem::path folder = Path().parent_path();
  const std::string prefix = std::string(kGoneStem) + ".";
  std::vector<std::pair<std::int64_t, std::filesystem::path>> taken;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".txt")) continue;
    const std::string_view number = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    std::int64_t n = 0;
    const auto [last, fault] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (fault == std::errc() && last == number.data() + number.size() && n > 0 && n <= kGoneNumberMax) {
      taken.emplace_back(n, it->path());
    }
  }
  std::sort(taken.begin(), taken.end());
  const bool current = std::filesystem::exists(GonePath(), ec);
  // Per "<node> <user>", the last change of him: the place of the line, and where he was
  // seen when he came (nothing: he went); per node, the place of the last line forgetting it.
  struct Last {
    std::size_t at = 0;
    std::optional<Entry> came;
  };
  std::map<std::pair<std::string, std::string>, Last, std::less<>> users;
  std::map<std::string, std::size_t, std::less<>> forgotten;
  // Per node come into reach, the place of the last line telling it, and the way.
  std::map<std::string, Last, std::less<>> reached;
  std::size_t at = 0;
  // Whether the file ends in a line cut short.
  const auto read = [&](const std::filesystem::path& path) {
    const std::string text = node_.core.files.LoadFile(path);
    // A kill in an append leaves its last line cut short: it is not read, as it may name a
    // node or a user that never was.
    const bool cut = kept::EndsCutShort(text);
    int skipped = cut ? 1 : 0;
    for (const std::string& line : kept::WholeLines(text)) {
      const std::vector<std::string_view> w = core::SplitViews(line, ' ');
      ++at;
      Entry e;
      if (w.size() == 4 && w[0] == "=" && kept::PlainCall(w[1]) && core::WholeNumber(w[2], e.connId) &&
          kept::PlainCall(w[3])) {
        // "= <link> <connection id> <node>"
        e.link = std::string(w[1]);
        e.node = std::string(w[3]);
        reached[e.node] = {at, e};
      } else if (line.starts_with("* ")) {
        // "* <link> <connection id> <record>"
        HeldRecord r;
        if (w.size() == 4 && kept::PlainCall(w[1]) && core::WholeNumber(w[2], r.connId) && RecordOfAPeersShape(w[3])) {
          r.link = std::string(w[1]);
          r.line = std::string(w[3]) + "\r\n";
          r.at = at;
          heldRecords_.push_back(std::move(r));
        } else {
          ++skipped;
        }
      } else if (w.size() == 1 && kept::PlainCall(w[0])) {
        forgotten[std::string(w[0])] = at;
      } else if (w.size() == 2 && kept::PlainCall(w[0]) && kept::PlainCall(w[1])) {
        users[{std::string(w[0]), std::string(w[1])}] = {at, std::nullopt};
      } else if (w.size() == 5 && w[0] == "+" && kept::PlainCall(w[1]) && core::WholeNumber(w[2], e.connId) &&
                 kept::PlainCall(w[3]) && kept::PlainCall(w[4])) {
        e.link = std::string(w[1]);
        e.node = std::string(w[3]);
        e.user = std::string(w[4]);
        users[{e.node, e.user}] = {at, e};
      } else {
        ++skipped;
      }
    }
    ReportSkipped(path, skipped, "not a change of the tables");
    return cut;
  };
  for (const auto& file : taken) read(file.second);
  const bool currentCut = current && read(GonePath());
  const auto forgottenAt = [&](const std::string& nodeCall) {
    const auto it = forgotten.find(nodeCall);
    return it == forgotten.end() ? std::size_t{0} : it->second;
  };
  // What the file names of a user changed since goes; a node forgotten goes with all it held.
  std::erase_if(heldEntries_, [&](const Entry& e) {
    return forgottenAt(e.node) > 0 || (!e.user.empty() && users.contains(std::pair(e.node, e.user)));
  });
  for (auto& [key, last] : users) {
    if (!last.came || last.at < forgottenAt(key.first)) continue;
    const std::pair<std::string, int> way(last.came->link, last.came->connId);
    if (std::find(linksFound_.begin(), linksFound_.end(), way) == linksFound_.end()) linksFound_.push_back(way);
    heldEntries_.push_back(std::move(*last.came));
  }
  // A node come into reach since, unless the file names it so already.
  std::set<std::tuple<std::string_view, int, std::string_view>> nodesHeld;
  for (const Entry& e : heldEntries_) {
    if (e.user.empty()) nodesHeld.emplace(e.link, e.connId, e.node);
  }
  std::vector<Entry> reachedSince;
  for (auto& [nodeCall, last] : reached) {
    const Entry& e = *last.came;
    if (last.at < forgottenAt(nodeCall) || nodesHeld.contains({e.link, e.connId, e.node})) continue;
    const std::pair<std::string, int> way(e.link, e.connId);
    if (std::find(linksFound_.begin(), linksFound_.end(), way) == linksFound_.end()) linksFound_.push_back(way);
    reachedSince.push_back(e);
  }
  nodesHeld.clear();
  std::move(reachedSince.begin(), reachedSince.end(), std::back_inserter(heldEntries_));
  // What a node forgotten said before goes with it; one not seen since is not taken back,
  // whatever an older record of another node says of it.
  std::erase_if(heldRecords_, [&](const HeldRecord& r) { return r.at < forgottenAt(std::string(RecordNode(r.line))); });
  std::map<std::string_view, std::size_t, std::less<>> lastRecordAt;
  for (const HeldRecord& r : heldRecords_) lastRecordAt[RecordNode(r.line)] = r.at;
  for (const auto& [nodeCall, when] : forgotten) {
    const auto record = lastRecordAt.find(nodeCall);
    bool seenSince = record != lastRecordAt.end() && record->second > when;
    for (auto u = users.lower_bound(std::pair(nodeCall, std::string()));
         u != users.end() && u->first.first == nodeCall; ++u) {
      seenSince = seenSince || (u->second.came && u->second.at > when);
    }
    if (const auto r = reached.find(nodeCall); r != reached.end()) seenSince = seenSince || r->second.at > when;
    if (!seenSince) forgottenFound_.insert(nodeCall);
  }
  // This process's first write holds none of them: that write clears them all.
  for (const auto& file : taken) goneFiles_.push_back(file.second);
  goneTaken_ = taken.empty() ? 0 : taken.back().first;
  if (current) {
    std::filesystem::rename(GonePath(), GonePath(goneTaken_ + 1), ec);
    if (ec) {
      goneInFile_ = true;
      linesCut_ = currentCut;
    } else {
      goneFiles_.push_back(GonePath(++goneTaken_));
    }
  }
}

std::set<std::string, std::less<>> RemoteUsersFile::NamedFrom(std::string_view linkCall,
                                                              const std::set<std::string, std::less<>>& origins) const {
  // A link is named by a record of either of its nodes: a node beyond a peer that names
  // only the link towards itself (a DXSpider states its new links once) is reached by the
  // record of that node, as the map reaches it.
  std::map<std::string, std::vector<std::string>, std::less<>> linked;
  for (const std::string& origin : origins) {
    for (const std::string& record : node_.nodes.Records.Of(origin)) {
      for (const auto& [a, b] : LinksNamed(record)) {
        if (forgottenFound_.contains(a) || forgottenFound_.contains(b)) continue;
        linked[std::string(a)].emplace_back(b);
        linked[std::string(b)].emplace_back(a);
      }
    }
  }
  std::set<std::string, std::less<>> reached{std::string(linkCall)};
  std::vector<std::string> todo{std::string(linkCall)};
  while (!todo.empty()) {
    const std::string call = std::move(todo.back());
    todo.pop_back();
    const auto at = linked.find(call);
    if (at == linked.end()) continue;
    for (const std::string& further : at->second) {
      if (reached.emplace(further).second) todo.emplace_back(further);
    }
  }
  return reached;
}

void RemoteUsersFile::TakeBack(std::string_view linkCall, int connId) {
  core::TrapVoid(
      node_.core.errors, "RemoteUsersFile",
      [&] {
        if (!read_) Read();
        const std::string& own = node_.settings.ClusterCall;
        const auto ours = [&](const auto& e) { return e.link == linkCall && e.connId == connId; };
        takingBack_ = true;
        // What the nodes behind it said, to tell a new link as before the restart, in the
        // order it came.
        std::set<std::string, std::less<>> origins;
        for (const HeldRecord& r : heldRecords_) {
          if (!ours(r)) continue;
          node_.nodes.Records.Take(r.line);
          origins.emplace(RecordNode(r.line));
        }
        // The nodes taken back are those the records name from the link, and no record is
        // kept of any other; an old-style link names a node only by the users it tells at
        // it. A file of a version that kept no records is believed.
        const std::set<std::string, std::less<>> named = NamedFrom(linkCall, origins);
        const int stream = NodeLinkStream(node_, linkCall, true);
        const bool oldStyle = stream >= 0 && OldStylePeer(node_.link.Row(stream));
        const auto taken = [&](const Entry& e) {
          return !recordsFound_ || named.contains(e.node) || (oldStyle && !e.user.empty());
        };
        for (const std::string& origin : origins) {
          if (recordsFound_ && !named.contains(origin)) node_.nodes.Records.Forget(origin);
        }
        // The links between them that the records kept name, by which alone a node they
        // reach is reached.
        for (const HeldRecord& r : heldRecords_) {
          if (ours(r) && (!recordsFound_ || named.contains(RecordNode(r.line)))) {
            MapPc92Record(node_.nodes.Network, own, r.line);
          }
        }
        std::erase_if(heldRecords_, ours);
        std::vector<UserAt> seen;
        for (const Entry& e : heldEntries_) {
          if (ours(e) && e.node != own && e.user != own && taken(e)) seen.push_back({e.user, e.node});
        }
        NoteUsersAt(node_, linkCall, seen);
        takingBack_ = false;
        std::erase_if(heldEntries_, ours);
      },
      [&](const std::exception& e) {
        takingBack_ = false;
        return core::Describe(e);
      });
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

std::vector<std::string> RemoteUsersFile::NodesFoundBehind(std::string_view linkCall, int connId) {
  return core::Trap(
      node_.core.errors, "RemoteUsersFile", std::vector<std::string>(),
      [&] {
        if (!read_) Read();
        std::vector<std::string> nodes;
        for (const Entry& e : heldEntries_) {
          if (e.link != linkCall || e.connId != connId || e.node == linkCall) continue;
          if (std::find(nodes.begin(), nodes.end(), e.node) == nodes.end()) nodes.push_back(e.node);
        }
        return nodes;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

std::vector<std::string> RemoteUsersFile::Found() {
  return core::Trap(
      node_.core.errors, "RemoteUsersFile", std::vector<std::string>(),
      [&] {
        if (!read_) Read();
        std::vector<std::string> lines;
        lines.reserve(heldEntries_.size());
        for (const Entry& e : heldEntries_) {
          std::string& line = lines.emplace_back(e.link);
          line.append(" ").append(std::to_string(e.connId)).append(" ").append(e.node);
          if (!e.user.empty()) line.append(" ").append(e.user);
        }
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        return lines;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes
