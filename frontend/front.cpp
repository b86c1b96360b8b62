#include "front.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/text.h"
#include "platform/memory.h"

namespace qz::front {

using boost::asio::ip::tcp;

namespace {

// A peer's log-in prompt: the text ends with "login:" or "call:" (any case), blanks and
// line ends after it aside.
bool EndsWithPrompt(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  const auto endsWith = [&](std::string_view word) {
    if (text.size() < word.size()) return false;
    const std::string_view tail = text.substr(text.size() - word.size());
    return std::equal(tail.begin(), tail.end(), word.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
    });
  };
  return endsWith("login:") || endsWith("call:");
}

// The last line of a run of CR LF-ended lines, with its line end.
std::string_view LastLine(std::string_view lines) {
  if (lines.size() < 2) return lines;
  const auto before = lines.rfind("\r\n", lines.size() - 3);
  return before == std::string_view::npos ? lines : lines.substr(before + 2);
}

bool IsCallLine(std::string_view text, std::string_view call) {
  return text.size() == call.size() + 2 && text.starts_with(call) && text.ends_with("\r\n");
}

std::string_view TrimPort(std::string_view port) {
  while (!port.empty() && (port.back() == '\r' || port.back() == '\n' || port.back() == ' ')) {
    port.remove_suffix(1);
  }
  while (!port.empty() && port.front() == ' ') port.remove_prefix(1);
  return port;
}

std::string Describe(const std::exception& e) { return e.what(); }

// What a dialled peer said before its first node sentence is kept for the log: its last
// few lines, each cut short, as one line.
constexpr std::size_t kPeerSaidLines = 3;
constexpr std::size_t kPeerSaidLineChars = 160;

void KeepPeerLine(std::vector<std::string>& said, std::string_view line) {
  if (said.size() == kPeerSaidLines) said.erase(said.begin());
  said.push_back(core::ControlsToBlanks(line.substr(0, kPeerSaidLineChars)));
}

}  // namespace

Front::Front(platform::EventLoop& loop, Config cfg, core::Reporter& log)
    : loop_(loop),
      cfg_(std::move(cfg)),
      log_(log),
      link_(loop, cfg_, log, *this),
      batch_(loop, cfg_.sendThreads, cfg_.writeHoldMs),
      streams_(cfg_.streamsAtStart, cfg_.maxStreams),
      ids_(cfg_.home / "frontend.connid",
           [this](const std::string& what) { log_.ErrorHandler("ConnectionIds", what); }),
      sweep_(loop, kSweepMs) {
  byStream_.resize(static_cast<std::size_t>(streams_.Last()) + 1);
  sweep_.OnTick([this] { core::TrapVoid(log_, "Sweep", [&] { Sweep(); }, Describe); });
}

Front::~Front() { Stop(); }

bool Front::Start(std::string& error) {
  if (!link_.Listen(error)) return false;
  for (std::size_t i = 0; i < cfg_.telnetPorts.size(); ++i) {
    const int portIndex = static_cast<int>(i) + 1;
    auto listener = std::make_shared<Listener>(
        loop_, [this, portIndex](tcp::socket s) { Accepted(std::move(s), portIndex); },
        [this](const std::string& what) { log_.ErrorHandler("Listener", what); });
    if (!listener->Open(cfg_.telnetAddress, cfg_.telnetPorts[i], error)) return false;
    listeners_.push_back(std::move(listener));
  }
  sweep_.Enabled(true);
  return true;
}

void Front::Stop() {
  sweep_.Enabled(false);
  for (auto& l : listeners_) l->Close();
  listeners_.clear();
  link_.Close();
  for (auto* list : {&byStream_, &unnumbered_}) {
    for (auto& c : *list) {
      if (!c) continue;
      c->Detach();
      c->CloseNow();
    }
  }
  unnumbered_.clear();
  std::fill(byStream_.begin(), byStream_.end(), nullptr);
}

std::vector<int> Front::TelnetPorts() const {
  std::vector<int> ports;
  for (const auto& l : listeners_) ports.push_back(l->Port());
  return ports;
}

// --- connections ---------------------------------------------------------------------

void Front::Accepted(tcp::socket socket, int portIndex) {
  auto c = std::make_shared<Connection>(loop_, batch_, events(), std::move(socket),
                                        cfg_.maxLineLength, cfg_.maxOutputBytes);
  c->portIndex = portIndex;
  c->Start();
  if (!Adopt(c)) {
    c->Send(kFullText);
    CloseStream(*c);
    unnumbered_.push_back(c);  // held only so that the close deadline is swept
  }
}

bool Front::Adopt(const std::shared_ptr<Connection>& c) {
  const int lastBefore = streams_.Last();
  const int stream = streams_.Acquire();
  if (stream == 0) return false;
  if (byStream_.size() <= static_cast<std::size_t>(streams_.Last())) {
    byStream_.resize(static_cast<std::size_t>(streams_.Last()) + 1);
  }
  byStream_[stream] = c;
  c->stream = stream;
  c->id = ids_.Next();
  const auto now = loop_.clock().Now();
  c->startTime =
      StartTimeText(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  // The node must know the range grew before it hears of a stream beyond its old end
  // (an "AA17" for a stream it never sized makes it restart).
  if (streams_.Last() != lastBefore) {
    if (auto* out = link_.Out()) records::StreamRange(*out, false, StreamNumbers::First(), streams_.Last());
  }
  if (link_.Up()) {
    Announce(*c);
  } else {
    c->mode = Mode::Waiting;
    c->deadlineMs = Now() + cfg_.loginTimeoutSeconds * 1000LL;
    if (!c->outgoing) c->Send(kNodeAwayText);
  }
  return true;
}

void Front::Announce(Connection& c) {
  auto* out = link_.Out();
  if (out == nullptr) return;
  records::StreamReset(*out, c.stream, c.address, c.localPort, c.portIndex, c.id);
  records::ConnectRequest(*out, c.stream, c.localPort, c.address, c.portIndex, c.id);
  records::StartTime(*out, c.stream, c.startTime);
  c.announced = true;
  if (c.outgoing) {
    // A link we dialled has no one to type the peer's call: we give it as the log-in
    // line, and the node takes the stream for that node (record "5") in the same pass,
    // so the peer's lines can go as data right away.
    lineRecord_.assign(c.remoteCall).append("\r\n");
    records::LoginInput(*out, c.stream, lineRecord_);
    c.mode = Mode::Node;
    c.bannerToDrop = kBannerRecords;
    c.echoDropped = false;
    c.deadlineMs = 0;
  } else {
    c.mode = Mode::Login;
    c.deadlineMs = Now() + cfg_.loginTimeoutSeconds * 1000LL;
  }
}

void Front::Reannounce(Connection& c) {
  auto* out = link_.Out();
  if (out == nullptr) return;
  // State 2 is "take it back" for users and nodes alike; the colour word keeps a user's
  // spot format.
  std::string_view colour = "yellow";
  if (c.mode == Mode::Node) {
    colour = "cyan";
  } else if (c.spotFormat == -1) {
    colour = "green";
  } else if (c.spotFormat == 1) {
    colour = "magenta";
  }
  records::Status(*out, c.call, c.stream, 2, c.address, colour, c.startTime, c.portIndex, c.id);
  c.announced = true;
  if (c.droppedForNode > 0) {
    log_.ErrorHandler("NodeAway", "stream " + std::to_string(c.stream) + " " + c.call + ": " +
                                      std::to_string(c.droppedForNode) +
                                      " lines that came while the node was away were dropped");
    c.droppedForNode = 0;
  }
}

void Front::HandOverKept(Connection& c) {
  auto* out = link_.Out();
  if (out == nullptr || !c.announced || c.keptForNode.empty()) return;
  const std::string_view kept = c.keptForNode;
  for (std::size_t i = 0; i < c.keptSeconds.size(); ++i) {
    const std::size_t from = c.keptSeconds[i].from;
    const std::size_t to = i + 1 < c.keptSeconds.size() ? c.keptSeconds[i + 1].from : kept.size();
    records::Data(*out, c.stream, kept.substr(from, to - from), c.keptSeconds[i].at);
  }
  std::string().swap(c.keptForNode);
  std::vector<Connection::KeptSecond>().swap(c.keptSeconds);
}

void Front::KeepForNode(Connection& c, std::string_view lines, int count) {
  // Whole lines, and once one is dropped every later one too: the node gets an unbroken
  // run of what the peer sent, never a line from after a gap.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(loop_.clock().Now().time_since_epoch()).count();
  while (c.droppedForNode == 0 && count > 0) {
    const std::size_t end = lines.find("\r\n");
    const std::size_t size = end == std::string_view::npos ? lines.size() : end + 2;
    if (c.keptForNode.size() + size > cfg_.keptForNodeBytes) {
      log_.ErrorHandler("NodeAway", "stream " + std::to_string(c.stream) + " " + c.call + ": " +
                                        std::to_string(c.keptForNode.size()) +
                                        " bytes are kept for the node already; further lines are dropped");
      break;
    }
    if (c.keptSeconds.empty() || c.keptSeconds.back().at != now) c.keptSeconds.push_back({c.keptForNode.size(), now});
    c.keptForNode.append(lines.substr(0, size));
    lines.remove_prefix(size);
    --count;
  }
  c.droppedForNode += static_cast<std::size_t>(count);
}

void Front::OnConnectionLines(Connection& c, std::string_view lines, int count) {
  core::TrapVoid(log_, "ConnectionLines", [&] {
    if (c.outgoing && c.awaitingPrompt) {
      // What a peer we dialled says before it has our call is its banner: not for the node.
      return AnswerPrompt(c, lines);
    }
    if (c.outgoing) WatchDialledPeer(c, lines);
    if (c.outgoing && c.PendingInput().find('^') == std::string_view::npos && EndsWithPrompt(c.PendingInput())) {
      // A peer that asks twice may send its second prompt after our answer to the first;
      // kept, it would run into the peer's first sentence. A piece of a sentence holds "^".
      c.DropPendingInput();
    }
    // A user is told of a line over the limit at once; a node or feed link is not spoken to,
    // and the log says what it lost once the line has ended.
    const TelnetInput::Dropped dropped = c.TakeDroppedInput();
    if (c.TakeOverlongInput() > 0 && !c.outgoing && c.mode != Mode::Node) {
      c.Send("\r\n*** Line too long (more than " + std::to_string(cfg_.maxLineLength) +
             " characters): not taken.\r\n");
    } else if (dropped.lines > 0 && (c.outgoing || c.mode == Mode::Node)) {
      LogDroppedLines(c, dropped);
    }
    if (count == 0) return;
    if (!c.announced || !link_.Up()) {
      if (c.mode == Mode::Node) return KeepForNode(c, lines, count);
      if (!c.outgoing) c.Send(kNodeAwayText);
      return;
    }
    auto* out = link_.Out();
    if (c.mode == Mode::Login) {
      records::LoginInput(*out, c.stream, lines);
    } else {
      records::Data(*out, c.stream, lines);
    }
  }, Describe);
}

void Front::AnswerPrompt(Connection& c, std::string_view lines) {
  if (!EndsWithPrompt(c.PendingInput()) && !EndsWithPrompt(LastLine(lines))) return;
  c.awaitingPrompt = false;
  c.DropPendingInput();  // the prompt is answered; the peer's next line starts afresh
  if (cfg_.clusterCall.empty()) {
    log_.ErrorHandler("Dial", c.remoteCall + " asks for a callsign, and none is set (--call)");
  } else {
    lineRecord_.assign(cfg_.clusterCall).append("\r\n");
    c.Send(lineRecord_);
  }
  ReleaseHeld(c);
}

// A peer that does not take us for a node says so only in text: it refuses our address and
// closes, or it greets us as a user and prompts. Neither reaches the node's log otherwise.
void Front::WatchDialledPeer(Connection& c, std::string_view lines) {
  if (c.peerSpoke) return;
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    const std::string_view line = core::TrimBlanks(lines.substr(0, end));
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
    if (line.empty()) continue;
    if ((line.starts_with("PC") && line.find('^') != std::string_view::npos) || line.starts_with("DX de ")) {
      c.peerSpoke = true;
      c.peerSaid.clear();
      c.userPromptDeadlineMs = 0;
      return;
    }
    // A user's prompt names the user, then the node: "QZ1TST de GB7AAA 14-Dec-2026 0450Z >".
    if (c.userPrompt.empty() && !cfg_.clusterCall.empty() && line.starts_with(cfg_.clusterCall + " de ") &&
        line.ends_with('>')) {
      c.userPrompt = core::ControlsToBlanks(line.substr(0, kPeerSaidLineChars));
      c.userPromptDeadlineMs = Now() + kUserPromptWaitMs;
    }
    KeepPeerLine(c.peerSaid, line);
  }
}

void Front::LogTakenAsUser(Connection& c) {
  c.userPromptDeadlineMs = 0;
  log_.ErrorHandler("Dial", c.remoteCall + " took our log-in for a user's (its prompt \"" + c.userPrompt +
                                "\"): it does not list " + cfg_.clusterCall + " as a node");
}

void Front::LogDroppedLines(Connection& c, TelnetInput::Dropped dropped) {
  const std::int64_t now = Now();
  if (now - droppedMinuteStartMs_ >= kDroppedLinesMinuteMs) {
    LogDroppedLinesCount();
    droppedMinuteStartMs_ = now;
    droppedLogged_ = 0;
  }
  if (droppedLogged_ >= kDroppedLinesLogged) {
    droppedUnlogged_ += dropped.lines;
    droppedUnloggedLargest_ = std::max(droppedUnloggedLargest_, dropped.largest);
    return;
  }
  ++droppedLogged_;
  // Sizes only: what the peer sent is not for the log.
  const std::string limit = " over Max Line Length " + std::to_string(cfg_.maxLineLength) + " dropped";
  std::string text = "stream " + std::to_string(c.stream) + " " + (c.call.empty() ? c.remoteCall : c.call) + " " +
                     c.address + ": ";
  if (dropped.lines == 1) {
    text += "a line of " + std::to_string(dropped.largest) + " bytes" + limit;
  } else {
    text += std::to_string(dropped.lines) + " lines, the largest of " + std::to_string(dropped.largest) + " bytes," +
            limit;
  }
  if (droppedLogged_ == kDroppedLinesLogged) text += "; more this minute are counted";
  log_.ErrorHandler("LineTooLong", text);
}

void Front::LogDroppedLinesCount() {
  if (droppedUnlogged_ == 0) return;
  log_.ErrorHandler("LineTooLong", std::to_string(droppedUnlogged_) + " more " +
                                       (droppedUnlogged_ == 1 ? "line" : "lines") + " over Max Line Length " +
                                       std::to_string(cfg_.maxLineLength) +
                                       " from node and feed links dropped in the last minute, the largest of " +
                                       std::to_string(droppedUnloggedLargest_) + " bytes");
  droppedUnlogged_ = 0;
  droppedUnloggedLargest_ = 0;
}

void Front::ReleaseHeld(Connection& c) {
  std::string held;
  held.swap(c.held);
  c.Send(held);
}

void Front::Deliver(Connection& c, std::string_view text) {
  if (c.outgoing && c.awaitingPrompt) {
    c.held.append(text);
    if (c.held.size() > cfg_.maxOutputBytes) c.CloseNow("output overflow");
    return;
  }
  c.Send(text);
}

void Front::OnConnectionEstablished(Connection& c) {
  core::TrapVoid(log_, "ConnectionEstablished", [&] {
    std::erase_if(unnumbered_, [&](const auto& d) { return d.get() == &c; });
    log_.ErrorHandler("Dial", "connected to " + c.remoteCall + " at " + c.address);
    c.deadlineMs = 0;
    c.awaitingPrompt = true;
    c.promptDeadlineMs = Now() + kPromptWaitMs;
    if (!Adopt(c.shared_from_this())) c.CloseNow("no free stream");
  }, Describe);
}

void Front::OnConnectionClosed(Connection& c) {
  core::TrapVoid(log_, "ConnectionClosed", [&] {
    if (c.stream == 0) {
      std::erase_if(unnumbered_, [&](const auto& d) { return d.get() == &c; });
      if (c.outgoing) log_.ErrorHandler("Dial", c.remoteCall + ": " + c.EndReason());
      return;
    }
    if (!c.EndReason().empty()) {
      log_.ErrorHandler("Connection", "stream " + std::to_string(c.stream) + " " + c.call + " " +
                                          c.address + " dropped: " + c.EndReason());
    }
    if (c.outgoing && !c.peerSpoke) {
      std::string said;
      for (const std::string& line : c.peerSaid) said += (said.empty() ? "\"" : " / \"") + line + "\"";
      log_.ErrorHandler("Dial", "the link to " + c.remoteCall + " ended before it spoke as a node or feed; " +
                                    (said.empty() ? std::string("it sent no text after our call") : "it said: " + said));
    }
    if (!c.keptForNode.empty() || c.droppedForNode > 0) {
      log_.ErrorHandler("NodeAway", "stream " + std::to_string(c.stream) + " " + c.call + " closed: " +
                                        std::to_string(c.keptForNode.size()) + " bytes kept for the node and " +
                                        std::to_string(c.droppedForNode) + " lines after them never reach it");
    } else if (c.mode == Mode::Node && !c.announced) {
      // The node is told of no close while it is away: it learns of this one only from the
      // connections it is reported when it is back, and the log is where a sysop sees it.
      log_.ErrorHandler("NodeAway", "stream " + std::to_string(c.stream) + " " + c.call + " " + c.address +
                                        " closed while the node was away");
    }
    if (c.announced) {
      if (auto* out = link_.Out()) records::Closed(*out, c.call, c.stream, c.id);
    }
    const auto s = static_cast<std::size_t>(c.stream);
    if (s < byStream_.size() && byStream_[s].get() == &c) {
      byStream_[s].reset();
      streams_.Release(c.stream);
    }
  }, Describe);
}

bool Front::HoldReading(Connection& c) {
  // Only input that goes to the node waits for it; without a link it is answered here.
  if (!link_.Up() || !link_.Full(c.mode == Mode::Node)) return false;
  heldReaders_.push_back(c.shared_from_this());
  return true;
}

void Front::OnLinkDrained() {
  core::TrapVoid(log_, "LinkDrained", [&] {
    if (heldReaders_.empty()) return;
    trimDue_ = true;
    ResumeHeldReaders();
  }, Describe);
}

Connection* Front::OnStream(std::string_view stream) const {
  const std::int64_t s = FieldNumber(stream);
  if (s < 1 || s >= static_cast<std::int64_t>(byStream_.size())) return nullptr;
  return byStream_[static_cast<std::size_t>(s)].get();
}

std::size_t Front::UnsentOutput(std::string_view stream) const {
  const Connection* c = OnStream(stream);
  return c == nullptr ? 0 : c->Unsent();
}

std::size_t Front::KeptForNode(std::string_view stream) const {
  const Connection* c = OnStream(stream);
  return c == nullptr ? 0 : c->keptForNode.size();
}

void Front::ResumeHeldReaders() {
  std::vector<std::shared_ptr<Connection>> held;
  held.swap(heldReaders_);
  for (const auto& c : held) c->ResumeReading();
}

void Front::CloseStream(Connection& c) {
  c.CloseAfterFlush();
  c.deadlineMs = Now() + kCloseWaitMs;
}

void Front::Dial(std::string_view call, std::string_view address, std::string_view port) {
  auto c = std::make_shared<Connection>(loop_, batch_, events(), cfg_.maxLineLength,
                                        cfg_.maxOutputBytes);
  c->outgoing = true;
  c->remoteCall = std::string(call);
  c->call = c->remoteCall;
  c->deadlineMs = Now() + cfg_.connectTimeoutSeconds * 1000LL;
  unnumbered_.push_back(c);
  log_.ErrorHandler("Dial", "connecting to " + c->remoteCall + " at " + std::string(address) +
                                ":" + std::string(port));
  c->Connect(std::string(address), std::string(port));
}

void Front::Sweep() {
  const std::int64_t now = Now();
  if (droppedUnlogged_ > 0 && now - droppedMinuteStartMs_ >= kDroppedLinesMinuteMs) LogDroppedLinesCount();
  // What a drained backlog held goes back to the system, not only to the heap.
  if (batch_.TakeBufferFreed() || std::exchange(trimDue_, false)) platform::ReleaseFreeMemory();
  for (auto* list : {&byStream_, &unnumbered_}) {
    for (const auto& p : *list) {
      if (!p || p->Gone()) continue;
      Connection& c = *p;
      if (c.Closing()) {
        if (now >= c.deadlineMs) c.CloseNow();
        continue;
      }
      if (c.Connecting()) {
        if (now >= c.deadlineMs) c.CloseNow("no connection within the connect time-out");
        continue;
      }
      if (c.userPromptDeadlineMs != 0 && now >= c.userPromptDeadlineMs) LogTakenAsUser(c);
      if (c.awaitingPrompt && now >= c.promptDeadlineMs) {
        log_.ErrorHandler("Dial", c.remoteCall + " gave no log-in prompt; the link goes on without");
        c.awaitingPrompt = false;
        ReleaseHeld(c);
      }
      if (c.deadlineMs == 0 || now < c.deadlineMs) continue;
      if (c.mode == Mode::Waiting) {
        if (!c.outgoing) c.Send(kGiveUpText);
        CloseStream(c);
      } else if (c.mode == Mode::Login) {
        if (c.announced) {
          if (auto* out = link_.Out()) records::LoginTimedOut(*out, c.stream);
        }
        c.Send(kLoginTimedOutText);
        CloseStream(c);
      }
    }
  }
}

// --- the link ----------------------------------------------------------------------------

void Front::OnLinkUp() {
  core::TrapVoid(log_, "LinkUp", [&] {
    auto* out = link_.Out();
    records::StreamRange(*out, true, StreamNumbers::First(), streams_.Last());
    for (const auto& p : byStream_) {
      if (!p || p->Gone() || p->Closing()) continue;
      if (p->mode == Mode::User || p->mode == Mode::Node) {
        Reannounce(*p);
      } else {
        Announce(*p);
      }
    }
    // The node fans a kept line out to the users and links it knows when it reads it: so
    // the lines wait until it knows every connection again, not only those on lower streams.
    for (const auto& p : byStream_) {
      if (p && !p->Gone()) HandOverKept(*p);
    }
  }, Describe);
}

void Front::OnLinkDown() {
  core::TrapVoid(log_, "LinkDown", [&] {
    broadcast_.clear();
    // Their records are not waited for any more: what they send now is answered here.
    ResumeHeldReaders();
    for (const auto& p : byStream_) {
      if (!p || p->Gone()) continue;
      Connection& c = *p;
      c.announced = false;
      if (c.mode == Mode::Login) {
        c.mode = Mode::Waiting;
        c.deadlineMs = Now() + cfg_.loginTimeoutSeconds * 1000LL;
      }
      if (!c.outgoing && c.mode != Mode::Node) c.Send(kNodeAwayText);
    }
  }, Describe);
}

Connection* Front::Find(std::string_view streamField, std::string_view idField) {
  Connection* c = OnStream(streamField);
  if (c == nullptr || c->Gone() || !c->announced) return nullptr;
  if (!idField.empty() && FieldNumber(idField) != c->id) return nullptr;  // an older connection's
  return c;
}

void Front::OnNodeRecord(const std::vector<std::string_view>& f) {
  core::TrapVoid(log_, "NodeRecord", [&] {
    const std::string_view code = f[0];
    const auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view(); };

    if (code == "0" || code == "3") {  // text for a stream; "3" may carry no id
      Connection* c = Find(field(1), field(3));
      if (c == nullptr) return;
      if (c->outgoing) {
        // On a link we dialled, the node's log-in banner and its echo of the call line we
        // gave it are not for the peer.
        if (code == "3" && !field(3).empty() && c->bannerToDrop > 0) {
          --c->bannerToDrop;
          return;
        }
        if (!c->echoDropped && IsCallLine(field(2), c->remoteCall)) {
          c->echoDropped = true;
          return;
        }
      }
      return Deliver(*c, field(2));
    }
    if (code == "-1") {  // "1", text, "1": the text of the next "-2"
      broadcast_.assign(field(2));
      return;
    }
    if (code == "-2") {  // "1", targets, "1": each target checked against its id
      ParseTargets(field(2), targets_);
      for (const Target& t : targets_) {
        if (t.stream < 1 || static_cast<std::size_t>(t.stream) >= byStream_.size()) continue;
        Connection* c = byStream_[static_cast<std::size_t>(t.stream)].get();
        if (c != nullptr && !c->Gone() && c->announced && c->id == t.id) Deliver(*c, broadcast_);
      }
      return;
    }
    if (code == "9") {  // call, address, port (with CR LF): dial a node or feed
      if (f.size() < 4 || field(1).empty()) return;
      return Dial(field(1), field(2), TrimPort(field(3)));
    }
    Connection* c = Find(field(1));
    if (c == nullptr) return;
    if (code == "7") {  // a refusal or question during the log-in
      Deliver(*c, field(2));
    } else if (code == "99") {  // locked out: the text, then the door
      Deliver(*c, field(2));
      CloseStream(*c);
    } else if (code == "8") {  // "Disconnect", and the id when the node had one
      if (!field(3).empty() && FieldNumber(field(3)) != c->id) return;
      CloseStream(*c);
    } else if (code == "10") {  // close at once, with a reason for the node's own log
      CloseStream(*c);
    } else if (code == "4") {  // a logged-in user with this call
      c->mode = Mode::User;
      c->call = std::string(field(2));
      c->deadlineMs = 0;
    } else if (code == "5") {  // a node or feed ("SKM" in field 3) with this call
      c->mode = Mode::Node;
      c->call = std::string(field(2));
      c->deadlineMs = 0;
    } else if (code == "2") {
      c->width = static_cast<int>(FieldNumber(field(2), 0));
    } else if (code == "6" || code == "17") {  // the companion client's enhanced spots
      c->spotFormat = -1;
    } else if (code == "16") {  // the logging program's format
      c->spotFormat = 1;
    }
  }, Describe);
}

}  // namespace qz::front
