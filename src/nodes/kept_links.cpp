// The file: a caption line, then one line per node link, "<call> <connection id> <stream
// state> <set-up flags>" for a settled one, and the same with a fifth word "setup" for one
// still in its set-up; the node ends every line with CRLF. A file of a version that kept
// only settled links reads as it always did.
#include "nodes/kept_links.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "link/link.h"
#include "nodes/node_init_flags.h"
#include "nodes/remote_users.h"
#include "users/users.h"

namespace qz::nodes {

namespace {

constexpr std::string_view kCaption = " Links";
constexpr std::string_view kInSetUp = "setup";

// The states of a node link, of either style: a feed or a "SUM" node has none of them.
bool NodeLinkState(int state) { return (state >= 17 && state <= 35) || (state >= 117 && state <= 119); }

// A node link past its log-in. One taken back without the file waits for its first ping
// answer and is not written: a restart meanwhile takes it back the same way.
bool KeptNodeLink(const link::Stream& row) {
  return row.LinkKind != 0 && !row.Callsign.empty() && NodeLinkState(row.StreamState) && !WaitsToSettle(row);
}

bool Settled(const link::Stream& row) { return row.LinkKind == 3 && KeptNodeLink(row); }

std::string CallList(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text.append(text.empty() ? " (" : " ").append(call);
  return calls.empty() ? text : text + ")";
}

}  // namespace

namespace kept {

bool PlainCall(std::string_view call) {
  constexpr std::size_t kCallMax = 20;
  if (call.empty() || call.size() > kCallMax) return false;
  return std::all_of(call.begin(), call.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-';
  });
}

std::vector<std::string> WholeLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from)) {
    std::string_view line = std::string_view(text).substr(from, end - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ' ') continue;
    lines.emplace_back(line);
  }
  return lines;
}

bool EndsCutShort(const std::string& text) {
  const std::size_t last = text.rfind('\n');
  const std::string_view rest = std::string_view(text).substr(last == std::string::npos ? 0 : last + 1);
  return !rest.empty() && rest.front() != ' ';
}

}  // namespace kept

KeptLinks::KeptLinks(Node& node) : node_(node), reportQuiet_(node.loop, users::Users::kReportsQuietMs) {
  reportQuiet_.OnTick([this] {
    reportQuiet_.Enabled(false);
    // A report cut off by the loss of the front end's link is no report: the next one,
    // when the link is back, is.
    if (node_.link.WinsockClusterConnected()) ReportIn();
  });
}

std::filesystem::path KeptLinks::Path() const { return node_.home / "data/pc9x/Links.txt"; }

void KeptLinks::Note() {
  core::TrapVoid(
      node_.core.errors, "KeptLinks",
      [&] {
        // What the node found must be read before its own first write replaces it, and
        // stays until the front end has said which of its links it still holds.
        if (!read_) Read();
        if (awaitingReport_) return;
        const link::Link& link = node_.link;
        text_.assign(kCaption);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (!KeptNodeLink(row)) continue;
          text_.append("\r\n").append(row.Callsign).append(" ").append(std::to_string(row.ConnId));
          text_.append(" ").append(std::to_string(row.StreamState)).append(" ");
          text_.append(std::to_string(row.NodeInitFlags & ~kTakenBack));
          if (!Settled(row) || !Confirmed(s, row)) text_.append(" ").append(kInSetUp);
        }
        if (text_ == written_) return;
        std::error_code failure;
        std::filesystem::create_directories(Path().parent_path(), failure);
        if (!failure) failure = node_.core.files.WriteToHdUnreported(Path(), text_, false);
        if (!failure) written_ = text_;
        writeOutcome_.Note(node_.core.errors, "KeptLinks", "data/pc9x/Links.txt", failure);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void KeptLinks::Read() {
  read_ = true;
  std::error_code ec;
  const bool found = std::filesystem::exists(Path(), ec);
  const std::string text = found ? node_.core.files.LoadFile(Path()) : std::string();
  if (kept::EndsCutShort(text)) ++unreadable_;
  for (const std::string& line : kept::WholeLines(text)) {
    const std::vector<std::string_view> w = core::SplitViews(line, ' ');
    Entry e;
    // A link to the node itself would have the restart tell the network the node is gone.
    if ((w.size() != 4 && !(w.size() == 5 && w[4] == kInSetUp)) || !kept::PlainCall(w[0]) ||
        w[0] == node_.settings.ClusterCall || !core::WholeNumber(w[1], e.connId) ||
        !core::WholeNumber(w[2], e.state) || !core::WholeNumber(w[3], e.flags) || !NodeLinkState(e.state)) {
      ++unreadable_;
      continue;
    }
    e.call = std::string(w[0]);
    e.settled = w.size() == 4;
    held_.push_back(std::move(e));
  }
  // A file that names no link is told as found too: the start says how it found the links
  // whenever the last process left it.
  awaitingReport_ = found;
}

KeptLinks::Found KeptLinks::TakeBack(int stream, int& keptFlags) {
  return core::Trap(
      node_.core.errors, "KeptLinks", Found::None,
      [&] {
        if (!read_) Read();
        link::Stream& row = node_.link.Row(stream);
        const auto it = std::find_if(held_.begin(), held_.end(), [&](const Entry& e) {
          return e.call == row.Callsign && e.connId == row.ConnId && row.ConnId != 0;
        });
        if (it == held_.end()) {
          holdRoad_.push_back(row.Callsign);
          return Found::None;
        }
        const Found found = it->settled ? Found::Settled : Found::InSetUp;
        keptFlags = it->flags;
        if (found == Found::Settled) {
          row.StreamState = it->state;
          row.NodeInitFlags = it->flags;
          row.LinkKind = 3;
          SetUpConfirmed(stream);
        }
        (found == Found::Settled ? takenBack_ : setUpAgain_).push_back(it->call);
        held_.erase(it);
        return found;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void KeptLinks::AwaitReports() {
  if (!read_) Read();
  if (awaitingReport_) reportQuiet_.Restart();
}

void KeptLinks::ReportIn() {
  core::TrapVoid(
      node_.core.errors, "KeptLinks",
      [&] {
        awaitingReport_ = false;
        // Its node linked again meanwhile, on a connection of its own: it is no loss.
        std::erase_if(held_, [&](const Entry& e) { return node_.nodes.CallOnAnyStream(e.call, true); });
        LogAsFound();
        // The links the front end no longer holds closed while the node was away. One the
        // network never knew (a line added by hand) is told nothing: it knew a link that told
        // of itself, and an old-style one this node told the PC9x links of at its set-up,
        // however quiet it was since.
        for (const Entry& e : held_) {
          if (!(e.flags & kAnnouncedOldStyle) && !node_.nodes.KeptRemoteUsers.Named(e.call, e.connId)) continue;
          link::Stream gone(e.call, e.connId, e.state);
          gone.NodeInitFlags = e.flags;
          // Settled, or at least told to the network, it was established.
          gone.LinkKind = e.settled || (e.flags & (kPc9xLink | kAnnouncedOldStyle)) ? 3 : 1;
          node_.nodes.LinkEndedWhileAway(gone);
        }
        held_.clear();
        takenBack_.clear();
        setUpAgain_.clear();
        holdRoad_.clear();
      },
      [](const std::exception& e) { return core::Describe(e); });
  Note();
}

void KeptLinks::LogAsFound() const {
  std::vector<std::string> ended;
  for (const Entry& e : held_) ended.push_back(e.call);
  // Only what happened is told: a count of none would read as if something had.
  std::string text;
  const auto add = [&text](std::size_t count, std::string_view one, std::string_view many, std::string_view what,
                           const std::vector<std::string>& calls) {
    if (count == 0) return;
    text.append(text.empty() ? "" : ", ").append(std::to_string(count)).append(count == 1 ? one : many);
    text.append(what).append(CallList(calls));
  };
  add(takenBack_.size(), " link", " links", " taken back settled", takenBack_);
  add(setUpAgain_.size(), " link", " links", " taken back to be set up again", setUpAgain_);
  add(holdRoad_.size(), " link", " links", " not in the file, waiting for a first ping answer", holdRoad_);
  add(ended.size(), " link", " links", " ended while the node was away", ended);
  add(static_cast<std::size_t>(unreadable_), " unreadable line", " unreadable lines", "", {});
  node_.core.errors.ErrorHandler("KeptLinks",
                                 "data/pc9x/Links.txt as found: " + (text.empty() ? std::string("no link") : text));
}

KeptLinks::SetUp* KeptLinks::Watched(int stream, const link::Stream& row) {
  if (!NodeLinkState(row.StreamState) || row.Callsign.empty()) return nullptr;
  SetUp& watch = setUps_[stream];
  // A new connection on the stream starts from nothing.
  if (watch.connId != row.ConnId) watch = SetUp{row.ConnId};
  return &watch;
}

bool KeptLinks::Confirmed(int stream, const link::Stream& row) const {
  const auto it = setUps_.find(stream);
  return it != setUps_.end() && it->second.connId == row.ConnId && it->second.confirmed;
}

void KeptLinks::SetUpConfirmed(int stream) {
  if (SetUp* watch = Watched(stream, node_.link.Row(stream))) watch->confirmed = true;
}

void KeptLinks::Queued(int stream, std::string_view text) {
  core::IgnoreFaults([&] {
    const link::Stream& row = node_.link.Row(stream);
    SetUp* watch = Watched(stream, row);
    if (watch == nullptr) return;
    if (text == node_.nodes.PingSentence(row.Callsign)) {
      // Pings of rounds gone by that never got their answer will not get one now.
      if (row.StreamIdleCount >= 2) watch->unanswered = 0;
      ++watch->unanswered;
      ++watch->probesAfter;
      return;
    }
    // A peer of this kind settles at this node's first ping: the rest of the set-up is news
    // it does not wait for.
    if (IsOwnKindNode(node_, row.Callsign)) return;
    if (text.starts_with("PC20^")) {
      ++watch->unanswered;
      watch->probesAfter = 1;
    } else if (text.starts_with("PC18^") || text.starts_with("PC19^") || text.starts_with("PC22^")) {
      watch->probesAfter = 0;
      watch->confirmed = false;
    }
  });
}

void KeptLinks::Answered(int stream, bool pc22) {
  core::IgnoreFaults([&] {
    const link::Stream& row = node_.link.Row(stream);
    if (pc22 && IsOwnKindNode(node_, row.Callsign)) return;
    const auto it = setUps_.find(stream);
    if (it == setUps_.end() || it->second.connId != row.ConnId) return;
    SetUp& watch = it->second;
    // Answers come in the order of the probes: this one answers the oldest still open.
    watch.unanswered = std::max(watch.unanswered - 1, 0);
    if (watch.unanswered < watch.probesAfter) watch.confirmed = true;
  });
}

}  // namespace qz::nodes
