// Mail to other nodes, one message at a time over a direct link: PC28 offers it, the peer's
// PC30 accepts, PC29 lines go five at a time with a PC31 between, PC32 closes and the peer's
// PC33 says it is stored. Busy covers one transfer from its PC28 to the time-out tick after
// it; the tick (60 s without an answer, 1 s after a PC33) frees the queue for the next.
#include <algorithm>
#include <string>
#include <system_error>

#include "app/node.h"
#include "core/reporter.h"
#include "mail/mail.h"
#include "mail/routing.h"
#include "nodes/remote_users.h"

namespace qz::mail {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCrLf = "\r\n";

// A body line as one PC29 field: empty as one blank, and a "^" in the peers' own spelling
// so that it cannot start another field.
std::string BodyField(std::string_view line) {
  if (line.empty()) return " ";
  std::string out;
  for (const char c : line) {
    if (c == '^') {
      out += "%5E";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The index entry of a stored message, split; empty when it is not listed.
std::vector<std::string> IndexEntryOf(const core::StringArray& index, int number) {
  const std::string key = SixDigits(number) + "^";
  for (std::size_t i = 1; i < index.size(); ++i) {
    if (index[i].starts_with(key)) return Split(index[i], '^');
  }
  return {};
}

// The link a message came in over: the one it was received on, as its header notes it;
// for a message stored before that was noted, the one its origin node is reached by. No
// link for a message written here; not known when no link leads to its origin.
struct CameIn {
  std::string link;
  bool known = true;
};
CameIn CameInOver(const Node& node, std::string_view origin, std::string_view noted) {
  const std::string_view link = core::TrimBlanks(noted);
  if (!link.empty()) return {std::string(link)};
  if (origin == node.settings.ClusterCall) return {};
  if (qz::nodes::NodeLinkStream(node, origin) >= 0) return {std::string(origin)};
  std::string way = qz::nodes::LinkTowards(node, origin);
  const bool known = !way.empty();
  return {std::move(way), known};
}

}  // namespace

bool IsOwnUser(Node& node, std::string_view user) {
  if (user == core::RemoveSsid(node.settings.ClusterCall)) return true;
  // Any SSID of a sysop's call is his: mail to his base call waits here.
  for (const std::string& sysop : node.settings.SysopCall) {
    if (!sysop.empty() && core::StrEqual(core::RemoveSsid(sysop), user)) return true;
  }
  std::error_code ec;
  return fs::exists(node.filters.UserDataPath(user, false), ec) || node.mail.IsUserOnline(user) ||
         node.users.LoggedInHere(user);
}

void Mail::MailForwardQue() {
  if (MailForwardBusy) {
    rebuildAfterPass_ = true;
    return;
  }
  link::StreamGuard guard(node_);
  core::TrapVoid(
      node_.core.errors, "MailForwardQue",
      [&] {
        NodeMail();
        // Bulletins still waiting stay: they never reached those nodes.
        core::StringArray queue{std::string()};
        for (std::size_t i = 1; i < ForwardQueue.size(); ++i) {
          const std::vector<std::string> w = Words(ForwardQueue[i]);
          std::error_code ec;
          if (w.size() == 3 && w[1] == "B" && MessageNumberOf(w[2]) >= 0 &&
              fs::exists(MessagePath(MessageNumberOf(w[2])), ec)) {
            queue.push_back(ForwardQueue[i]);
          }
        }
        ForwardQueue = std::move(queue);
        QueuePosition = 0;
        node_.ui.lblTick[6].Visible = false;
        bool shown = false;
        int unread = 0;
        const std::string own(core::RemoveSsid(node_.settings.ClusterCall));
        for (std::size_t i = 1; i < MessageIndex.size(); ++i) {
          const std::vector<std::string> e = Split(MessageIndex[i], '^');
          if (e.size() < 6) continue;
          const std::string& to = e[4];
          if (!IsValidCall(to) || e[1] == "-") continue;
          ++unread;
          if (!shown && to == own) {
            node_.ui.lblTick[6].Visible = true;
            shown = true;
          }
          if (NotifyNewMail(to, e[5], e[0])) continue;
          const std::string toBase(core::RemoveSsid(to));
          bool queued = false;
          for (std::size_t q = 1; q < ForwardQueue.size() && !queued; ++q) {
            const std::vector<std::string> w = Words(ForwardQueue[q]);
            queued = w.size() == 3 && w[0] == toBase && w[2] == e[0];
          }
          if (!queued) ForwardQueue.push_back(to + " P " + e[0]);
        }
        node_.ui.SpotDataText[39] = std::to_string(ForwardQueue.size() - 1);
        node_.ui.SpotDataText[38] = std::to_string(unread);
      },
      [](const std::exception& e) { return core::Describe(e); });
  RunMailQueue("start");
}

void Mail::ForwardNewMessage(std::string_view to, std::string_view from, int number) {
  // While a transfer is under way the rebuild waits for the end of its pass; a logged-in
  // addressee here need not wait for it to hear of his mail.
  if (MailForwardBusy && IsValidCall(to)) NotifyNewMail(to, from, SixDigits(number));
  MailForwardQue();
}

bool Mail::NotifyNewMail(std::string_view to, std::string_view from, std::string_view number) {
  link::StreamGuard guard(node_);
  bool told = false;
  core::IgnoreFaults([&] {
    link::Link& link = node_.link;
    const int n = MessageNumberOf(number);
    for (int s = 1; s <= link.MaxStream(); ++s) {
      link::Stream& row = link.Row(s);
      if (row.StreamState != 7 || row.Callsign.substr(0, row.Callsign.find('-')) != AddresseeCall(to)) continue;
      // Told already (at log-in, or by an earlier pass): the message is not queued either.
      told = true;
      std::vector<int>& toldOf = row.MailToldOf;
      if (std::find(toldOf.begin(), toldOf.end(), n) != toldOf.end()) continue;
      toldOf.push_back(n);
      link.CurrentStream = s;
      link.SendToStream("You have mail from " + std::string(from) + ".  Please enter READ " + std::to_string(n) +
                        std::string(kCrLf));
    }
  });
  return told;
}

void Mail::NoteMailTold(int stream) {
  core::IgnoreFaults([&] {
    link::Stream& row = node_.link.Row(stream);
    const std::string_view base = core::RemoveSsid(row.Callsign);
    std::vector<int>& toldOf = row.MailToldOf;
    // The messages the log-in notice names.
    for (std::size_t i = 1; i < MessageIndex.size(); ++i) {
      const std::vector<std::string_view> f = core::SplitViews(MessageIndex[i], '^');
      if (f.size() <= 5 || AddresseeCall(f[4]) != base || f[1] == "-") continue;
      const int n = MessageNumberOf(f[0]);
      if (std::find(toldOf.begin(), toldOf.end(), n) == toldOf.end()) toldOf.push_back(n);
    }
  });
}

bool Mail::IsUserOnline(std::string_view call) const {
  const link::Link& link = node_.link;
  for (const link::Stream& row : link.StreamTable) {
    if (row.StreamState != 7) continue;
    const std::string_view base = row.BaseCall.empty() ? core::RemoveSsid(row.Callsign) : row.BaseCall;
    if (core::StrEqual(base, call)) return true;
  }
  return false;
}

bool Mail::NodesStream(std::string_view user, int& stream, std::string& nodeCall, std::string_view except) const {
  const int s = user.empty() ? qz::nodes::NodeLinkStream(node_, nodeCall)
                             : qz::nodes::StreamTowardsUser(node_, user, false, false, except);
  if (s < 0) return false;
  stream = s;
  if (!user.empty()) nodeCall = node_.link.StreamTable[static_cast<std::size_t>(s)].Callsign;
  return true;
}

bool RouteFor(Node& node, std::string_view user, std::string_view origin, int& stream, std::string& nodeCall,
              std::string_view cameInOver) {
  const CameIn in = CameInOver(node, origin, cameInOver);
  // Never back over the link it came in over: seen only behind that link, he waits here
  // until he is seen elsewhere.
  if (node.mail.NodesStream(user, stream, nodeCall, in.link)) return true;
  // Mail for this node's own call or for one of its users waits for him here.
  const std::string& own = node.settings.ClusterCall;
  if (IsOwnUser(node, user)) {
    nodeCall = own;
    return false;
  }
  int seenStream = 0;
  std::string seenAt;
  if (node.mail.NodesStream(user, seenStream, seenAt)) return false;
  // Nobody has named him. A node of this kind names all its users as its link comes up, so
  // when every link but one leads to such a node, he is beyond the remaining one. When every
  // link leads to one (a lone link to one too), nobody has him: the message waits here.
  const link::Link& link = node.link;
  int others = 0, other = -1;
  for (int s = 1; s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    const int state = row.StreamState;
    if (row.LinkKind != 3 || state <= 10 || link::IsFeedState(state)) continue;
    if (!qz::nodes::IsOwnKindNode(node, row.Callsign)) {
      ++others;
      other = s;
    }
  }
  if (others != 1) return false;
  const std::string& way = link.StreamTable[static_cast<std::size_t>(other)].Callsign;
  // A message that came in over that link would only go back where it came from; one that
  // may have, too.
  if (!in.known || core::StrEqual(in.link, way)) return false;
  stream = other;
  nodeCall = way;
  return true;
}

void RemoteUsersSeen(Node& node, const std::vector<std::string>& users) {
  core::IgnoreFaults([&] {
    Mail& mail = node.mail;
    bool waiting = users.empty();
    for (std::size_t i = 1; i < mail.MessageIndex.size() && !waiting; ++i) {
      const std::vector<std::string> e = Split(mail.MessageIndex[i], '^');
      if (e.size() < 6 || e[1] == "-") continue;
      waiting = std::find(users.begin(), users.end(), core::RemoveSsid(e[4])) != users.end();
    }
    if (waiting) mail.MailForwardQue();
  });
}

void RoadsChanged(Node& node) {
  core::IgnoreFaults([&] {
    Mail& mail = node.mail;
    for (std::size_t i = 1; i < mail.MessageIndex.size(); ++i) {
      const std::vector<std::string> e = Split(mail.MessageIndex[i], '^');
      if (e.size() < 12 || e[1] == "-") continue;
      std::string to = e[4];
      if (!node.link.ValidCall(to, false)) continue;
      int stream = 0;
      std::string nodeCall;
      const CameIn in = CameInOver(node, e[11], e[9]);
      if (mail.NodesStream(core::RemoveSsid(e[4]), stream, nodeCall, in.link)) {
        mail.MailForwardQue();
        return;
      }
    }
  });
}

void Mail::SendSentence(std::string_view sentence) {
  node_.link.CurrentStream = transfer.stream;
  node_.link.SendToStream(std::string(sentence) + std::string(kCrLf));
}

void Mail::RunMailQueue(std::string_view event) {
  link::StreamGuard guard(node_);
  const int s = node_.link.CurrentStream;
  core::TrapVoid(
      node_.core.errors, "RunMailQueue",
      [&] {
        const std::string kind(event.substr(0, 4));
        const bool sentence = kind == "PC30" || kind == "PC31" || kind == "PC33";
        if (sentence) {
          const std::vector<std::string> f = Split(event, '^');
          if (f.size() < 4 || !IsNumeric(f[3])) {
            const bool known = s >= 0 && s <= node_.link.MaxStream();
            node_.core.errors.ErrorHandler(
                "RunMailQueue", "short or malformed " + kind + " of " + std::to_string(f.size()) + " fields from " +
                                    (known ? node_.link.Row(s).Callsign : std::string()) + " dropped");
            return;
          }
          if (MailForwardBusy && s == transfer.stream) {
            if (transfer.refused) return;
            platform::Timer& timeout = node_.scheduler.Timer1[7];
            if (kind == "PC30") {
              transfer.remoteNumber = std::stoi(f[3]);
              transfer.nextLine = 0;
            }
            if (kind == "PC33") {
              timeout.Interval(1000);
              timeout.Restart();
              if (IsValidCall(transfer.to)) {
                std::error_code ec;
                fs::rename(MessagePath(transfer.number), MessagePath(transfer.number, ".del"), ec);
                // Gone from the store, gone from the index: the message may come back (its
                // addressee since found here), and must not be taken for a copy of itself.
                const std::string key = SixDigits(transfer.number) + "^";
                if (!ec) {
                  std::erase_if(MessageIndex, [&](const std::string& e) { return e.starts_with(key); });
                  NotePassedOn(transfer.number);
                }
              }
              // Delivered: as bulletins now outlive the hourly rebuild, their entry goes
              // here, or the next pass would offer the same bulletin again.
              DropQueueEntry(transfer.entry);
              transfer.entry.clear();
              return;
            }
            timeout.Restart();
            SendBody(5);
            return;
          }
        }
        if (!MailForwardBusy) StartNextTransfer();
        // The pass is over: a rebuild that waited for it brings in what came meanwhile.
        if (!MailForwardBusy && QueuePosition == 0 && rebuildAfterPass_) {
          rebuildAfterPass_ = false;
          MailForwardQue();
        }
      },
      [&](const std::exception& e) { return "position " + std::to_string(QueuePosition) + " " + core::Describe(e); });
}

void Mail::DropQueueEntry(const std::string& entry) {
  for (std::size_t q = 1; q < ForwardQueue.size(); ++q) {
    if (ForwardQueue[q] != entry) continue;
    ForwardQueue.erase(ForwardQueue.begin() + static_cast<std::ptrdiff_t>(q));
    if (static_cast<int>(q) <= QueuePosition) --QueuePosition;
    return;
  }
}

void Mail::RefusedOnStream(int stream, std::string_view number) {
  if (!MailForwardBusy || stream != transfer.stream || transfer.refused || transfer.entry.empty()) return;
  if (transfer.remoteNumber != 0 && number != std::to_string(transfer.remoteNumber)) return;
  transfer.refused = true;
  const std::int64_t now = node_.loop.clock().SteadyMs();
  std::erase_if(refused_, [now](const auto& refusal) { return now - refusal.second >= kRefusalKeptMs; });
  refused_[{transfer.number, node_.link.Row(stream).Callsign}] = now;
  // A personal message stays queued for a road to another node; a bulletin has no other.
  const std::vector<std::string> w = Words(transfer.entry);
  if (w.size() == 3 && w[1] == "B") DropQueueEntry(transfer.entry);
  transfer.entry.clear();
  platform::Timer& timeout = node_.scheduler.Timer1[7];
  timeout.Interval(1000);
  timeout.Restart();
}

bool Mail::StillRefused(int number, const std::string& nodeCall) {
  const auto refusal = refused_.find({number, nodeCall});
  if (refusal == refused_.end()) return false;
  if (node_.loop.clock().SteadyMs() - refusal->second < kRefusalKeptMs) return true;
  refused_.erase(refusal);
  return false;
}

void Mail::SendBody(int maxLines) {
  const std::string& own = node_.settings.ClusterCall;
  const std::string peer = node_.link.Row(transfer.stream).Callsign;
  const std::string numbers = "^" + own + "^" + std::to_string(transfer.remoteNumber) + "^";
  for (int i = 0; i < maxLines; ++i) {
    if (transfer.nextLine >= static_cast<int>(transfer.lines.size())) {
      SendSentence("PC32^" + peer + numbers + "~");
      return;
    }
    SendSentence("PC29^" + peer + numbers + BodyField(transfer.lines[static_cast<std::size_t>(transfer.nextLine)]) +
                 "^~");
    ++transfer.nextLine;
  }
  if (transfer.nextLine >= static_cast<int>(transfer.lines.size())) SendSentence("PC32^" + peer + numbers + "~");
}

void Mail::StartNextTransfer() {
  link::Link& link = node_.link;
  const auto publish = [&] {
    node_.ui.SpotDataText[39] = std::to_string(static_cast<int>(ForwardQueue.size()) - 1 - QueuePosition);
  };
  for (;;) {
    ++QueuePosition;
    publish();
    const int last = static_cast<int>(ForwardQueue.size()) - 1;
    if (QueuePosition > last) {
      QueuePosition = 0;
      node_.ui.SpotDataText[39] = "0";
      return;
    }
    const std::vector<std::string> w = Words(ForwardQueue[static_cast<std::size_t>(QueuePosition)]);
    if (w.size() != 3) continue;
    int stream = 0;
    std::string nodeCall;
    if (w[1] == "B") {
      nodeCall = w[0];
      if (!NodesStream("", stream, nodeCall)) continue;
    } else if (w[1] == "P") {
      const std::string to(core::RemoveSsid(w[0]));
      std::vector<std::string> e = IndexEntryOf(MessageIndex, MessageNumberOf(w[2]));
      e.resize(std::max<std::size_t>(e.size(), 12));
      if (IsUserOnline(to) || !RouteFor(node_, to, e[11], stream, nodeCall, e[9])) continue;
    } else {
      continue;
    }
    const int number = MessageNumberOf(w[2]);
    if (StillRefused(number, nodeCall)) continue;
    std::error_code ec;
    if (number < 0 || !fs::exists(MessagePath(number), ec)) {
      if (QueuePosition == last) return;
      continue;
    }
    const std::string text = node_.core.files.LoadFile(MessagePath(number));
    if (text.empty()) continue;
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find(kCrLf); at != std::string::npos; at = text.find(kCrLf, from)) {
      lines.push_back(text.substr(from, at - from));
      from = at + 2;
    }
    lines.push_back(text.substr(from));
    std::vector<std::string> h = Split(HeaderLineOf(lines[0]), '^');
    h.resize(std::max<std::size_t>(h.size(), 13));
    // Lines after the last one with text are never sent.
    std::size_t count = lines.size() - 1;
    while (count > 0 && lines[count].empty()) --count;
    transfer = Transfer{};
    transfer.number = number;
    transfer.stream = stream;
    transfer.to = h[3];
    transfer.entry = ForwardQueue[static_cast<std::size_t>(QueuePosition)];
    transfer.lines.assign(lines.begin() + 1, lines.begin() + 1 + static_cast<std::ptrdiff_t>(count));
    const std::string priv = h[1] == "1" || h[1] == "p" ? "1" : "0";
    const std::string pc28 = "PC28^" + link.Row(stream).Callsign + "^" + node_.settings.ClusterCall + "^" +
                             HeaderField(h[3]) + "^" + HeaderField(h[4]) + "^" + HeaderField(h[5]) + "^" +
                             HeaderField(h[6]) + "^" + priv + "^" + HeaderField(h[7]) + "^ ^5^" +
                             HeaderField(h[9]) + "^ ^" + HeaderField(h[10]) + "^~";
    MailForwardBusy = true;
    node_.scheduler.Timer1[7].Restart();
    SendSentence(pc28);
    publish();
    return;
  }
}

}  // namespace qz::mail
