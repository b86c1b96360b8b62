// The log-in dialogue: a new connection is greeted and asked for its call ("AA03" connect
// request); what it types before it is logged in arrives as "AA03" log-in input. A stream
// ends as a logged-in user (state 7), a node link or feed (the state its node-table entry
// gives), or refused (state 9, closed later by the front end or the log-in time-out; a
// node's call from an address not its own is closed right after its answer).
#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/node.h"
#include "app/sysop_password.h"
#include "commands/tables.h"
#include "core/numbers.h"
#include "link/link.h"
#include "link/record_fields.h"
#include "nodes/nodes.h"
#include "platform/worker.h"
#include "core/text.h"

namespace qz::link {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::uint32_t kNewUserFlags = 254;

std::string Record(std::initializer_list<std::string_view> fields) {
  std::string r;
  bool first = true;
  for (const std::string_view f : fields) {
    if (!first) r.push_back(kFieldSep);
    first = false;
    r.append(f);
  }
  return r;
}

// The text from its first character coded 49 to 239: telnet negotiation (and a leading
// "0") ahead of a callsign is dropped.
std::string SkipLeadingControls(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (code >= 49 && code <= 239) return std::string(text.substr(i));
  }
  return {};
}

// A banner text ends its line, so the next one starts on a line of its own.
std::string BannerLine(std::string_view text) {
  std::string line(text);
  if (!line.empty() && !line.ends_with(kCrLf)) line.append(kCrLf);
  return line;
}


}  // namespace

void Link::PaintLabel(std::uint32_t colour) {
  std::vector<ui::Label>& labels = node_.ui.lblcalls;
  if (static_cast<std::size_t>(CurrentStream) < labels.size()) {
    labels[static_cast<std::size_t>(CurrentStream)].BackColor = colour;
  }
}

void Link::SetLoginPrefix() {
  const std::string text = Row(CurrentStream).Callsign + " <-" + StreamTag(CurrentStream) + " ";
  const std::size_t width = MonitorPrefix.size();
  if (text.size() >= width) {
    MonitorPrefix = text.substr(0, width);
  } else {
    MonitorPrefix = std::string(width - text.size(), ' ') + text;
  }
}

void Link::ClearStreamUser() { node_.users.UserClearAll(); }

void Link::ConnectRequest(const core::StringArray& f) {
  if (f.size() < 4 || f[1] != "Connect Request") return;
  if (core::Val(f[2]) == 0) return;
  const int s = StreamNumber(f[2]);
  if (!StreamWithinLimit(s, "AA03")) return;
  CurrentStream = s;
  if (s > HighestStreamLabel) LabelStep();
  LoadStreams(FirstStream, s, 3);
  Row(s).StreamState = 3;

  bool cleared = false;
  if (f.size() >= 7) {
    const double id = core::BankersRound(core::Val(f[6]));
    if (id > MaxConnId) {
      MaxConnId = static_cast<int>(id);
      Row(s).ConnId = static_cast<int>(id);
      ClearStreamUser();
      cleared = true;
    }
  }
  ui::MainWindow& ui = node_.ui;
  if (static_cast<std::size_t>(s) < ui.lblcalls.size()) {
    ui::Label& label = ui.lblcalls[static_cast<std::size_t>(s)];
    label.Caption = "    *    ";
    label.BackColor = ui::ColorYellow;
  }
  ui.TriggerUserLabelsArrange();

  std::string held = Row(s).Callsign;
  if (!held.empty() && ValidCall(held, false)) UserLoggedInOut(false);
  // A new connection starts from nothing, whatever id it came with: a call, name or sysop
  // level left on the stream would let the next line skip the log-in's checks.
  if (!cleared) ClearStreamUser();

  if (node_.settings.MonitorMode == 3) LastStream = s;
  const std::string from = f.size() >= 5 ? f[4] + " ->" : std::string(13, ' ') + "->";
  ui.DisplayText(from + StreamTag(s) + " " + f[1] + std::string(kCrLf));
  if (f.size() >= 6) Row(s).PortIndex = static_cast<int>(core::BankersRound(core::Val(f[5])));
  if (f.size() >= 5) {
    Row(s).Address = f[4];
    if (static_cast<std::size_t>(s) < ui.lblcalls.size()) {
      ui.lblcalls[static_cast<std::size_t>(s)].ToolTipText = f[4];
    }
    if (f[4].starts_with("AGW")) return;
  }
  const app::Settings& settings = node_.settings;
  SendAdd(BannerLine(settings.Logon1));
  SendAdd(BannerLine(std::string("Running QZ Cluster software version ") + app::ProgramVersion));
  SendAdd(BannerLine(settings.Logon2));
  SendAdd(kCallPrompt);
  SendAdd(kLoginPrompt);
}

void Link::LoginInput(const core::StringArray& f) {
  if (f.size() != 3) return;
  const int s = StreamNumber(f[1]);
  const std::string& text = f[2];
  std::string txt;
  std::size_t start = 0;
  // The record as the node-link handshake sees it: up to the line that made the stream a
  // link, when one did; the lines after it are the peer's first sentences. A stream that
  // already is a link was offered with its log-in line: the front end learns that it is a
  // node from our record "5", and what the peer sent before that record reached it still
  // comes as log-in input. It is the peer's sentences, not an answer to the log-in.
  bool offered = Row(s).StreamState > 16 && !Row(s).Callsign.empty();
  const auto offerToHandshake = [&](std::size_t upTo) {
    offered = true;
    CurrentStream = s;
    if (InitNode) InitNode(false, "AA03^" + f[1] + "^" + core::WithoutTelnetIac(text.substr(0, upTo)));
    CurrentStream = s;
  };
  for (;;) {
    const std::size_t end = text.find(kCrLf, start);
    const std::string_view line =
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    CurrentStream = s;
    Stream& row = Row(s);
    if (row.StreamState == 9) return;
    bool dropRecord = false;
    if (!line.empty()) {
      // As on a logged-in stream, a byte 255 never goes further (the password and the call
      // line excepted: the one is compared as typed, the other checked on its own).
      if (offered) {
        HandOver("ProcessNodeData", core::WithoutTelnetIac(line));
      } else if (row.StreamState == 7) {
        HandOver("UsersRequest", core::WithoutTelnetIac(line));
      } else {
        txt = std::string(line);
        if (row.Callsign.empty()) {
          FirstLine(txt, line, dropRecord);
        } else if (row.StreamState == 5) {
          PasswordLine(s, std::move(txt));
        } else {
          LaterLine(core::WithoutTelnetIac(line), dropRecord);
        }
      }
    }
    if (dropRecord) return;
    CurrentStream = s;
    if (end == std::string::npos) break;
    start = end + kCrLf.size();
    if (!offered && Row(s).StreamState > 16) offerToHandshake(start);
  }
  if (!offered) offerToHandshake(text.size());
}

void Link::FirstLine(std::string& txt, std::string_view line, bool& dropRecord) {
  const int s = CurrentStream;
  Stream& row = Row(s);
  row.Callsign = std::string(line);
  const std::string raw(line);
  if (static_cast<unsigned char>(txt.front()) == 255) txt = SkipLeadingControls(txt);

  if (!ValidCall(txt, true)) {
    if (raw.find("echo") != std::string::npos) {
      // Dropped unanswered; the stream is still waiting for its call, so the next line
      // is taken as one and goes through every check again.
      Row(s).Callsign.clear();
      dropRecord = true;
      return;
    }
    if (txt == node_.settings.ClusterCall) {
      // Taken for his own by a sysop who named the node after himself: he is told whose
      // call it is and asked again, not left at a connection that answers nothing more.
      // The notice ends in the prompt: one still queued from the banner would follow it.
      Row(s).Callsign.clear();
      DropQueuedPrompts(s);
      const std::string told = " \r\n" + txt + " is this node's own call: log in with your own call";
      SendToWinsockQuiet(Record({"7", std::to_string(s), told + std::string(kCrLf) + std::string(kLoginPrompt)}));
      dropRecord = true;
      return;
    }
    if (ui::Control* box = node_.ui.frmCluster.Find("txtBadCall")) box->SetText(raw);
    SendToWinsockQuiet(Record({"7", std::to_string(s),
                               " \r\n" + raw + " is not a valid callsign" + std::string(kCrLf)}));
    Row(s).StreamState = 9;
    return;
  }

  row.Callsign = txt;
  // A station that answered the first prompt is not asked again: a node would read the
  // second run into its peer's first sentence. A link dialled from here (port index 0)
  // keeps its whole banner: the front end drops it by its count of records.
  if (row.PortIndex != 0) DropQueuedPrompts(s);
  ui::MainWindow& ui = node_.ui;
  if (static_cast<std::size_t>(s) < ui.lblcalls.size()) {
    ui.lblcalls[static_cast<std::size_t>(s)].Caption = std::string(TrimBlanks(txt));
  }
  PaintLabel(ui::ColorYellow);
  if (ui::Control* box = Text2(); box != nullptr && box->Text() == txt) {
    ui.MonitoredStream = s;
    box->BackColor = kCyan;
  }

  if (IsLockedOutStream(txt)) {
    PaintLabel(ui::ColorRed);
    Row(s).StreamState = 9;
    SendToWinsock(Record({"99", std::to_string(s), "\r\nLockedOut \r\n"}));
    dropRecord = true;
    return;
  }
  PaintLabel(ui::ColorYellow);
  if (Row(s).StreamState == 9) {
    CompleteLogin(raw);
    return;
  }

  node_.users.GetUserData(txt);
  CurrentStream = s;
  if (Row(s).StreamState == 9) {
    // A node's call from an address the sysop has not tied to it: no link, and no user.
    PaintLabel(ui::ColorRed);
    SendToWinsockQuiet(Record({"7", std::to_string(s),
                               " \r\n" + txt + " is a node call; links are not taken from this address" +
                                   std::string(kCrLf)}));
    // Closed once told: a node that dialled us learns of the refusal at once, and does not
    // wait for the log-in time-out with a link that can never come up.
    DisconnectQueueAdd(s, Row(s).ConnId);
    dropRecord = true;
    return;
  }
  if (Row(s).Name.empty()) Row(s).Name = "Unknown Name";
  if (IsInPasswordList(Row(s).Callsign)) {
    SendToWinsockQuiet(Record({"3", std::to_string(s), "\r\npassword: \r\n"}));
    SetLoginPrefix();
    ui.DisplayText(MonitorPrefix + "password:\r\n");
    Row(s).StreamState = 5;
    dropRecord = true;
    return;
  }
  CompleteLogin(raw);
}

void Link::LaterLine(std::string_view line, bool& dropRecord) {
  const int s = CurrentStream;
  const std::string trimmed(TrimBlanks(line));
  if (core::UpperAscii(trimmed).starts_with("SET/NAME ")) {
    if (trimmed.size() <= 9) return;
    Row(s).Name = core::ControlsToBlanks(core::WithoutFieldBreakers(trimmed.substr(trimmed.find(' ') + 1)));
    NameConfirmed();
    return;
  }
  if (Row(s).Name.empty()) {
    if (node_.users.lists.BadWordCheck(line, "User Name")) {
      NameRequest();
      dropRecord = true;
      return;
    }
    // Other users are shown the name: no control byte of it reaches their terminals.
    Row(s).Name = core::ControlsToBlanks(core::WithoutFieldBreakers(line));
    const std::string question =
        "Your name is " + Row(s).Name + ".  Is this correct? (Y or N) >" + std::string(kCrLf);
    SendToWinsockQuiet(Record({"3", std::to_string(s), question}));
    SetLoginPrefix();
    node_.ui.DisplayText(MonitorPrefix + question);
    dropRecord = true;
    return;
  }
  const std::string upper = core::UpperAscii(line);
  // "Y", "YE" or "YES"; "N" or "NO".
  if (commands::CmdMatch("YES", 1, upper)) {
    Row(s).StreamState = 0;
    NameConfirmed();
  } else if (commands::CmdMatch("NO", 1, upper)) {
    Row(s).Name.clear();
    NameRequest();
    dropRecord = true;
  }
}

void Link::CompleteLogin(std::string_view rawLine, bool afterPassword) {
  const int s = CurrentStream;
  if (Row(s).StreamState > 16) {
    if (!NodeAdd()) return;
    CurrentStream = s;
    Stream& row = Row(s);
    PaintLabel(kCyan);
    if (IsFeedState(row.StreamState)) {
      SendToWinsockQuiet(Record({"5", std::to_string(s), row.Callsign, "SKM"}));
    } else {
      SendToWinsockQuiet(Record({"5", std::to_string(s), row.Callsign}));
    }
    // A feed hears its call line back as the sign that it is logged in. A node does not: it
    // reads every line as a sentence, and a call is none.
    if (IsFeedState(row.StreamState) || row.StreamState == 99) SendAdd(std::string(rawLine) + std::string(kCrLf));
    if (Row(s).NodeInitFlags == 0) {
      // A DXSpider this node dialled speaks first; a feed is no node and hears no sentence.
      if (!nodes::Nodes::DialledSpider(Row(s)) && !IsFeedState(Row(s).StreamState)) {
        SendAdd(std::string("PC18^QZ Cluster Version: ") + app::VersionNumber + " Build: 0.001^" +
                app::VersionNumber + "^" + std::string(kCrLf));
      }
      Row(s).NodeInitFlags = 1;
      Row(s).LinkKind = 1;
    }
    return;
  }
  if (Row(s).StreamState == 9) return;
  Row(s).StreamState = 7;
  SetClientSpotFormat(0);
  SendToWinsockQuiet(Record({"4", std::to_string(s), Row(s).Callsign}));
  WelcomeMsg(!afterPassword);
  CurrentStream = s;
  if (!ConnectedDupe()) UserLoggedInOut(true);
  CurrentStream = s;
  if (Row(s).UserFlags == 0) Row(s).UserFlags = kNewUserFlags;
}

void Link::NameConfirmed() {
  const int s = CurrentStream;
  SendToWinsockQuiet(Record({"4", std::to_string(s), Row(s).Callsign}));
  SetLoginPrefix();
  node_.ui.DisplayText(MonitorPrefix + "Login Ok" + std::string(kCrLf));
  SetClientSpotFormat(0);
  Row(s).StreamState = 7;
  SendToStream("Name set to " + Row(s).Name + "." + std::string(kCrLf));
  UserPrompt();
  WelcomeMsg();
  CurrentStream = s;
  if (!ConnectedDupe()) UserLoggedInOut(true);
  CurrentStream = s;
  {
    // The welcome has prompted already: the name is stored without a prompt of its own.
    const std::string& call = Row(s).Callsign;
    bool& quiet = node_.commands.SuppressNextPrompt;
    const bool wasQuiet = std::exchange(quiet, true);
    node_.nodes.ProcessPC41(nodes::Pc41(call.substr(0, call.find('-')), 1, Row(s).Name));
    quiet = wasQuiet;
    CurrentStream = s;
  }
  if (Row(s).UserFlags == 0) Row(s).UserFlags = kNewUserFlags;
}

void Link::NameRequest() {
  const int s = CurrentStream;
  const std::string text = "Please enter your name" + std::string(kCrLf);
  SendToWinsockQuiet(Record({"7", std::to_string(s), text}));
  ConnectedDupe();
  CurrentStream = s;
  SetLoginPrefix();
  node_.ui.DisplayText(MonitorPrefix + text);
}

bool Link::IsLockedOutStream(std::string_view call) {
  const std::string_view base = core::RemoveSsid(call);
  for (const std::string& entry : node_.settings.LockOuts.Entries()) {
    if (!core::StrEqual(base, entry)) continue;
    Row(CurrentStream).StreamState = 9;
    PaintLabel(ui::ColorRed);
    return true;
  }
  return false;
}

bool Link::IsInPasswordList(std::string_view call) const {
  const std::vector<std::string>& calls = node_.settings.SysopCall;
  const std::string_view base = core::RemoveSsid(call);
  bool found = false;
  for (std::size_t r = 1; r < calls.size(); ++r) {
    if (calls[r] == call || calls[r] == base) found = true;
  }
  return found;
}

void Link::CheckUserPassword(std::string typed) {
  const int s = CurrentStream;
  const app::Settings& settings = node_.settings;
  Stream& row = Row(s);
  const std::string call = row.Callsign;
  const std::string base(core::RemoveSsid(call));
  const std::size_t rows = std::min({settings.SysopCall.size(), settings.SysopPassword.size(),
                                     settings.SysopLevel.size()});
  // The rows to try, in order: those of the call, then those of its base call. The check
  // gets copies, as it runs on another thread.
  std::vector<std::string> stored;
  std::vector<std::int32_t> levels;
  const std::string* passes[] = {&call, &base};
  for (int pass = 0; pass < 2; ++pass) {
    const std::string& wanted = *passes[pass];
    if (pass == 1 && base == call) break;  // no SSID: the second pass would repeat the first
    for (std::size_t r = 1; r < rows; ++r) {
      if (settings.SysopCall[r] != wanted) continue;
      stored.push_back(settings.SysopPassword[r]);
      levels.push_back(settings.SysopLevel[r]);
    }
  }
  const std::uint64_t ticket = ++passwordTickets_;
  row.PasswordTicket = ticket;
  auto check = [stored = std::move(stored), typed = std::move(typed)] {
    // A check that cannot run (the hashing library failing to start) counts as a wrong try;
    // it must not end the worker thread, nor leave the stream waiting for a result.
    try {
      for (std::size_t i = 0; i < stored.size(); ++i) {
        if (app::VerifySysopPassword(stored[i], typed)) return static_cast<int>(i);
      }
    } catch (const std::exception&) {
    }
    return -1;
  };
  auto done = [this, s, ticket, levels = std::move(levels)](int found) {
    const bool right = found >= 0 && static_cast<std::size_t>(found) < levels.size();
    PasswordChecked(s, ticket, right, right ? levels[static_cast<std::size_t>(found)] : 0);
  };
  waitingChecks_.push_back(
      {s, ticket, row.Address, call, GaveRightPasswordLately(call, row.Address), std::move(check), std::move(done)});
  // Connections that sent a guess and went leave their checks behind: they are cleared
  // whenever the queue has doubled, so it holds about one check per waiting connection.
  if (waitingChecks_.size() >= pruneChecksAt_) {
    std::erase_if(waitingChecks_, [this](const WaitingCheck& w) { return !CheckStillWanted(w); });
    pruneChecksAt_ = std::max<std::size_t>(64, 2 * waitingChecks_.size());
  }
  RunNextPasswordCheck();
}

bool Link::CheckStillWanted(const WaitingCheck& w) {
  if (w.stream < 0 || w.stream > MaxStream()) return false;
  const Stream& row = Row(w.stream);
  return row.PasswordTicket == w.ticket && row.StreamState == 5;
}

void Link::RunNextPasswordCheck() {
  if (checkRunning_) return;
  // A check whose connection has gone is not run.
  std::erase_if(waitingChecks_, [this](const WaitingCheck& w) { return !CheckStillWanted(w); });
  const std::int64_t now = node_.loop.clock().SteadyMs();
  auto next = waitingChecks_.end();
  std::pair<bool, int> best;  // (not a known address, wrong passwords) of next: the least goes
  std::int64_t soonest = 0;  // the end of the first address wait, when every check waits
  for (auto it = waitingChecks_.begin(); it != waitingChecks_.end(); ++it) {
    const auto tries = addressTries_.find(it->address);
    const int wrong = tries == addressTries_.end() ? 0 : tries->second.wrong;
    const std::int64_t until = tries == addressTries_.end() ? 0 : tries->second.waitUntilMs;
    const std::pair<bool, int> rank{!it->knownAddress, wrong};
    if (until > now) {
      if (soonest == 0 || until < soonest) soonest = until;
    } else if (next == waitingChecks_.end() || rank < best) {
      next = it;
      best = rank;
    }
  }
  if (next == waitingChecks_.end()) {
    if (soonest != 0 && (checkTimerAt_ == 0 || soonest < checkTimerAt_)) {
      checkTimerAt_ = soonest;
      node_.loop.addTimer(soonest, [this, soonest, life = std::weak_ptr<int>(life_)] {
        if (life.expired()) return;
        if (checkTimerAt_ == soonest) checkTimerAt_ = 0;
        RunNextPasswordCheck();
      });
    }
    return;
  }
  WaitingCheck w = std::move(*next);
  waitingChecks_.erase(next);
  checkRunning_ = true;
  auto ended = [this, address = std::move(w.address), call = std::move(w.call), done = std::move(w.done),
                life = std::weak_ptr<int>(life_)](int found) {
    if (life.expired()) return;
    PasswordCheckEnded(address, call, found >= 0);
    done(found);
    RunNextPasswordCheck();
  };
  if (RunPasswordCheck) {
    RunPasswordCheck(std::move(w.check), std::move(ended));
    return;
  }
  if (!passwordWorker_) passwordWorker_ = std::make_unique<platform::Worker>(node_.loop);
  passwordWorker_->Run([check = std::move(w.check), ended = std::move(ended)]() mutable -> std::function<void()> {
    const int found = check();
    return [ended = std::move(ended), found] { ended(found); };
  });
}

void Link::PasswordCheckEnded(const std::string& address, const std::string& call, bool right) {
  checkRunning_ = false;
  if (right) {
    addressTries_.erase(address);
    // Only a right password makes an address known, so guessers cannot fill the list.
    std::erase_if(rightAddresses_, [&](const RightAddress& r) { return r.call == call && r.address == address; });
    if (rightAddresses_.size() >= kRightAddressesKept) rightAddresses_.pop_front();
    rightAddresses_.push_back({call, address, node_.loop.clock().SteadyMs()});
    return;
  }
  const std::int64_t now = node_.loop.clock().SteadyMs();
  ForgetOldAddresses(now);
  AddressTries& tries = addressTries_[address];
  if (now - tries.lastWrongMs > kAddressForgetMs) tries = {};
  ++tries.wrong;
  tries.lastWrongMs = now;
  if (tries.wrong > kAddressFreeTries) {
    const int doublings = std::min(tries.wrong - kAddressFreeTries - 1, 30);
    tries.waitUntilMs = now + std::min<std::int64_t>(std::int64_t{kPasswordWaitMs} << doublings, kAddressWaitMaxMs);
  }
}

bool Link::GaveRightPasswordLately(const std::string& call, const std::string& address) const {
  const std::int64_t now = node_.loop.clock().SteadyMs();
  return std::ranges::any_of(rightAddresses_, [&](const RightAddress& r) {
    return r.call == call && r.address == address && now - r.atMs <= kRightAddressForgetMs;
  });
}

void Link::ForgetOldAddresses(std::int64_t now) {
  if (addressTries_.size() < pruneAddressesAt_) return;
  std::erase_if(addressTries_, [now](const auto& entry) {
    return now - entry.second.lastWrongMs > kAddressForgetMs && entry.second.waitUntilMs <= now;
  });
  if (addressTries_.size() >= kMaxAddresses) {
    // Many addresses guessing at once: those with the fewest wrong passwords are forgotten
    // first, so the worst keep their waits.
    std::vector<std::pair<int, std::string>> byWrong;
    byWrong.reserve(addressTries_.size());
    for (const auto& [address, tries] : addressTries_) byWrong.emplace_back(tries.wrong, address);
    const auto half = byWrong.begin() + static_cast<std::ptrdiff_t>(byWrong.size() / 2);
    std::nth_element(byWrong.begin(), half, byWrong.end());
    for (auto it = byWrong.begin(); it != half; ++it) addressTries_.erase(it->second);
  }
  pruneAddressesAt_ = std::max<std::size_t>(256, 2 * addressTries_.size());
}

void Link::PasswordLine(int s, std::string line) {
  Stream& row = Row(s);
  if (row.PasswordTicket != 0) {
    // A check, or the wait after a wrong try, is under way: the line waits its turn.
    if (row.PasswordHeld.size() < kPasswordHeldLines) row.PasswordHeld.push_back(std::move(line));
    return;
  }
  StreamGuard guard(node_);
  CurrentStream = s;
  CheckUserPassword(std::move(line));
}

void Link::PasswordChecked(int s, std::uint64_t ticket, bool right, std::int32_t level) {
  if (s < 0 || s > MaxStream()) return;
  Stream& row = Row(s);
  // The connection has gone, or another one has the stream now.
  if (row.PasswordTicket != ticket || row.StreamState != 5) return;
  StreamGuard guard(node_);
  CurrentStream = s;
  if (right) {
    row.PasswordTicket = 0;
    row.SysopLevel = level;
    row.StreamState = 3;
    CompleteLogin(row.Callsign, true);
    HeldLoginLines(s);
    return;
  }
  // A wrong password gets no answer. The next try waits, longer after each wrong one; after
  // the last the connection is closed.
  const int tries = ++row.PasswordTries;
  if (tries >= kPasswordTries) {
    node_.core.errors.ErrorHandler("Password", row.Callsign + " from " + row.Address + " disconnected after " +
                                                   std::to_string(tries) + " wrong passwords");
    row.PasswordTicket = 0;
    row.PasswordHeld.clear();
    row.StreamState = 9;
    PaintLabel(ui::ColorRed);
    SendToWinsock(Record({"99", std::to_string(s), "\r\nToo many wrong passwords \r\n"}));
    return;
  }
  const std::int64_t wait = static_cast<std::int64_t>(kPasswordWaitMs) << (tries - 1);
  node_.loop.addTimer(node_.loop.clock().SteadyMs() + wait, [this, s, ticket, life = std::weak_ptr<int>(life_)] {
    if (!life.expired()) NextPasswordLine(s, ticket);
  });
}

void Link::NextPasswordLine(int s, std::uint64_t ticket) {
  if (s < 0 || s > MaxStream()) return;
  Stream& row = Row(s);
  if (row.PasswordTicket != ticket || row.StreamState != 5) return;
  StreamGuard guard(node_);
  row.PasswordTicket = 0;
  if (row.PasswordHeld.empty()) return;
  std::string line = std::move(row.PasswordHeld.front());
  row.PasswordHeld.pop_front();
  PasswordLine(s, std::move(line));
}

void Link::HeldLoginLines(int s) {
  std::deque<std::string> held;
  held.swap(Row(s).PasswordHeld);
  if (held.empty()) return;
  // The lines typed after the password, as one record of log-in input: a logged-in user's
  // lines go on as commands.
  std::string text;
  for (const std::string& line : held) text.append(line).append(kCrLf);
  LoginInput(core::StringArray{"AA03", std::to_string(s), text});
}

}  // namespace qz::link
