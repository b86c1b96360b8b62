// ProcessNodeData, the one entry of every line a node or feed stream sends. A held piece of a
// cut sentence is joined in front of the next line once; feed lines go to the feed intake;
// everything else is split, checked and handed to the handler of its PC number. Nothing is
// ever answered to the peer from here: a bad line is held, dropped or logged.
//
// The sentence in hand (RxSplit, PCnr, Pc12FromNode) belongs to this call alone: a guard
// clears the number and the announcement mark on every way out, so a dropped or failed
// sentence leaves nothing behind for the next one.
#include <chrono>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

using link::IsFeedState;

constexpr std::size_t kFastRoadLength = 60;  // longer PC92 lines take the short split

// Clears the per-sentence values however the handling ends.
class SentenceScope {
 public:
  explicit SentenceScope(Node& node) : node_(node) {}
  ~SentenceScope() {
    node_.nodes.PCnr = 0;
    node_.spots.Pc12FromNode = false;
  }
  SentenceScope(const SentenceScope&) = delete;
  SentenceScope& operator=(const SentenceScope&) = delete;

 private:
  Node& node_;
};

void StripLineEnds(std::string& line) {
  if (!line.empty() && line.front() == '\n') line.erase(0, 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A line of one field that may be the first piece of a sentence cut inside its PC number.
bool IsCutPcNumber(std::string_view line) {
  if (line.size() < 2 || line.size() > 4 || !line.starts_with("PC")) return false;
  for (const char c : line.substr(2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "PC", two digits and "^": the start of a whole sentence.
bool BeginsSentence(std::string_view line) {
  return line.size() >= 5 && line.starts_with("PC") && line[2] >= '0' && line[2] <= '9' && line[3] >= '0' &&
         line[3] <= '9' && line[4] == '^';
}

// Bytes that end a record of the front-end link (3, 4) or a C string (0): a sentence that
// carries one is never passed on to other streams.
bool HasFramingByte(std::string_view line) {
  return line.find_first_of(std::string_view("\0\x03\x04", 3)) != std::string_view::npos;
}

// "H" and one or two digits: the hop field of a PC92 line.
bool IsShortHopField(std::string_view f) {
  if (f.size() < 2 || f.size() > 3 || f.front() != 'H') return false;
  for (const char c : f.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

using Handler = void (*)(Node& node, std::string& line);

struct DispatchRow {
  int pc;
  Handler handler;
};

// The handler of each PC number; numbers from 10 to 99 not listed are logged as not handled.
constexpr DispatchRow kDispatch[] = {
    {10, [](Node& n, std::string& line) { n.bulletins.ProcessPC10(line, false); }},
    {11, [](Node& n, std::string& line) { n.spots.ProcessPC11(line, false, false); }},
    {12,
     [](Node& n, std::string&) {
       n.spots.Pc12FromNode = true;
       n.bulletins.ProcessPC12(false);
       n.spots.Pc12FromNode = false;
     }},
    {13, [](Node&, std::string&) {}},
    {14, [](Node&, std::string&) {}},
    {15, [](Node&, std::string&) {}},
    {16,
     [](Node& n, std::string&) {
       AnnounceOldStyleUsers(n);
       NoteOldStyleUsers(n);
       n.nodes.ProcessPC16();
     }},
    {17,
     [](Node& n, std::string&) {
       AnnounceOldStyleUsers(n);
       NoteOldStyleUsers(n);
       n.nodes.ProcessPC17();
     }},
    {18, [](Node& n, std::string& line) { n.nodes.InitNode(false, line); }},
    {19,
     [](Node& n, std::string& line) {
       if (!n.nodes.LoopingPC19PC21(line)) n.nodes.ProcessPC19();
     }},
    {20, [](Node& n, std::string& line) { n.nodes.ProcessPC20(line); }},
    {21,
     [](Node& n, std::string& line) {
       if (!n.nodes.LoopingPC19PC21(line)) NoteWithdrawnNode(n);
     }},
    {22, [](Node& n, std::string& line) { n.nodes.ProcessPC22(line); }},
    {23, [](Node& n, std::string&) { n.bulletins.ProcessPC23(); }},
    {24, [](Node& n, std::string&) { n.nodes.ProcessPC24(); }},
    {25, [](Node&, std::string&) {}},
    {26, [](Node&, std::string&) {}},
    {27, [](Node&, std::string&) {}},
    {28, [](Node& n, std::string& line) { n.mail.NodeSendMailMsg(line); }},
    {29, [](Node& n, std::string& line) { n.mail.NodeSendMailMsg(line); }},
    {30, [](Node& n, std::string& line) { n.mail.RunMailQueue(line); }},
    {31, [](Node& n, std::string& line) { n.mail.RunMailQueue(line); }},
    {32, [](Node& n, std::string& line) { n.mail.NodeSendMailMsg(line); }},
    {33, [](Node& n, std::string& line) { n.mail.RunMailQueue(line); }},
    {34, [](Node& n, std::string& line) { n.nodes.ProcessPC34(line); }},
    {35, [](Node& n, std::string& line) { n.nodes.ProcessPC35(line); }},
    {38, [](Node& n, std::string&) { n.nodes.ProcessPC38(); }},
    {39, [](Node& n, std::string& line) { n.nodes.ProcessPC39(line); }},
    {41, [](Node& n, std::string& line) { n.nodes.ProcessPC41(line); }},
    {42, [](Node& n, std::string& line) { n.mail.NodeSendMailMsg(line); }},
    {50, [](Node&, std::string&) {}},
    {51, [](Node& n, std::string& line) { n.nodes.ProcessPC51(line); }},
    {61, [](Node& n, std::string& line) { n.spots.ProcessPC11(line, true, false); }},
    {73, [](Node& n, std::string& line) { n.bulletins.ProcessPC73(line); }},
    {92, [](Node& n, std::string& line) { n.nodes.ProcessPC9x(92, line); }},
    {93, [](Node& n, std::string& line) { n.nodes.ProcessPC9x(93, line); }},
};

Handler HandlerOf(int pc) {
  for (const DispatchRow& row : kDispatch) {
    if (row.pc == pc) return row.handler;
  }
  return nullptr;
}

}  // namespace

bool HasDispatchHandler(int pc) { return HandlerOf(pc) != nullptr; }

void Nodes::ProcessNodeData(std::string_view input) {
  if (input.empty()) return;
  link::Link& link = node_.link;
  const int stream = link.CurrentStream;
  int marker = 0;
  // Whatever a link's sentences make the node log counts against that link's budget.
  core::ErrorLog& errors = node_.core.errors;
  core::LineBudget& budget = LinkLogBudgets[stream];
  if (stream >= 0 && stream <= link.MaxStream()) budget.source = link.Row(stream).Callsign;
  const core::BudgetScope budgetScope(errors, budget);
  core::TrapVoid(
      node_.core.errors, "ProcessNodeData",
      [&] {
        link::Stream& row = link.Row(stream);
        std::string held;
        held.swap(row.PendingLine);
        std::string line(input);

        if (IsFeedState(row.StreamState)) {
          line.insert(0, held);
          StripLineEnds(line);
          node_.geo.lookup.LookupSlot = row.StreamState == 82 ? 9 : row.StreamState == 81 ? 1 : 3;
          node_.feeds.ProcessSkimmerFeedLine(line);
          return;
        }

        if (!held.empty()) {
          // A line that opens a sentence of its own is no rest of the held piece: joined,
          // the two would pass the checks as one sentence (a PC12 without its "~" and a
          // whole PC12 end in "~" together) and the good one would go with the bad.
          if (!BeginsSentence(line)) {
            std::string joined = held + line;
            StripLineEnds(joined);
            if (Intake(joined, false, marker) != CheckResult::Dropped) return;
          }
          // The held piece was no sentence's start after all: it goes, and the new line is
          // taken on its own.
          ++DroppedSentences;
          node_.core.errors.ErrorHandler(
              "ProcessNodeData", "from " + link.Row(stream).Callsign + " held piece of " +
                                     std::to_string(held.size()) + " bytes dropped");
        }
        StripLineEnds(line);
        Intake(line, true, marker);
      },
      [&](const std::exception& e) {
        link.CurrentStream = stream;
        const std::string call =
            stream >= 0 && stream <= link.MaxStream() ? link.StreamTable[static_cast<std::size_t>(stream)].Callsign
                                                      : std::string();
        return "Split NR = 0 PCnr = " + std::to_string(PCnr) + " where = " + std::to_string(marker) +
               " user = " + call + " " + core::Describe(e);
      });
  link.CurrentStream = stream;
  if (budget.leftOut > 0) ArmLinkLogMinute();
}

void Nodes::ArmLinkLogMinute() {
  if (linkLogMinute_.Enabled()) return;
  const auto intoMinute = node_.clock.Now().time_since_epoch() % std::chrono::minutes(1);
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::minutes(1) - intoMinute);
  // Just past the turn of the minute, so that the log's clock has reached the new one.
  linkLogMinute_.Interval(static_cast<int>(rest.count()) + 1);
  linkLogMinute_.Enabled(true);
}

void Nodes::EndLinkLogMinutes() {
  linkLogMinute_.Enabled(false);
  bool waiting = false;
  for (auto& [stream, budget] : LinkLogBudgets) {
    node_.core.errors.EndBudgetMinute(budget);
    waiting = waiting || budget.leftOut > 0;
  }
  if (waiting) ArmLinkLogMinute();
}

void Nodes::CloseLinkLogBudget(int stream) {
  const auto it = LinkLogBudgets.find(stream);
  if (it != LinkLogBudgets.end()) node_.core.errors.CloseBudget(it->second);
}

CheckResult Nodes::Intake(std::string& line, bool mayHold, int& marker) {
  link::Link& link = node_.link;
  const int stream = link.CurrentStream;
  link::Stream& row = link.Row(stream);
  SentenceScope scope(node_);
  core::ErrorLog& log = node_.core.errors;

  // A possible first piece of a cut sentence waits for the next line, once and bounded.
  const auto hold = [&]() {
    if (!mayHold) return CheckResult::Dropped;
    if (line.size() > kPendingLineCap) {
      ++DroppedSentences;
      log.ErrorHandler("ProcessNodeData", "from " + row.Callsign + " unfinished sentence of " +
                                              std::to_string(line.size()) + " bytes dropped");
      return CheckResult::Dropped;
    }
    row.PendingLine = line;
    return CheckResult::Held;
  };
  const auto dispatch = [&](int pc) {
    PCnr = pc;
    marker = pc == 11 ? 111 : pc == 61 ? 161 : pc;
    if (const Handler handler = HandlerOf(pc)) {
      handler(node_, line);
    } else {
      log.ErrorHandler("Data Not Processed PCnr ", std::to_string(pc) + " from " + row.Callsign);
    }
    link.CurrentStream = stream;
    return CheckResult::Accepted;
  };

  if (line.empty()) return CheckResult::Dropped;
  if (HasFramingByte(line)) {
    ++DroppedSentences;
    log.ErrorHandler("ProcessNodeData", "from " + row.Callsign + " control character in a line of " +
                                            std::to_string(line.size()) + " bytes, dropped");
    return CheckResult::Dropped;
  }

  if (line.starts_with("PC92")) {
    line = core::UpperAscii(line);
    // A PC92 record ends with "^"; without it the rest is still to come.
    if (line.back() != '^') return hold();
    if (line.size() > kFastRoadLength) {
      // A long record is checked without splitting all its entries; a K record (the only
      // kind taken in) takes the whole split below.
      const std::size_t p1 = line.find('^', 5);
      const std::size_t p2 = p1 == std::string::npos ? p1 : line.find('^', p1 + 1);
      const std::size_t ph = line.rfind("^H");
      if (p2 != std::string::npos && line.compare(p2 + 1, 2, "K^") != 0 && ph != std::string::npos &&
          IsShortHopField(std::string_view(line).substr(ph + 1, line.size() - ph - 2))) {
        RxSplit.assign(5, std::string());
        RxSplit[0] = "PC92";
        RxSplit[1] = line.substr(5, p1 - 5);
        RxSplit[2] = line.substr(p1 + 1, p2 - p1 - 1);
        RxSplit[3] = line.substr(ph + 1, line.size() - ph - 2);
        const CheckResult checked = HopCheckEtc(92, line);
        if (checked != CheckResult::Accepted) return checked == CheckResult::Held ? hold() : checked;
        return dispatch(92);
      }
    }
  }

  marker = 5;
  core::SplitToArray(line, RxSplit, "^");
  if (RxSplit.size() == 1) {
    // Log-in prompts, stray "0" lines and spot lines of other programs say nothing here.
    marker = 13;
    return IsCutPcNumber(line) ? hold() : CheckResult::Dropped;
  }
  if (!line.starts_with("PC")) {
    marker = 999;
    ++DroppedSentences;
    log.ErrorHandler("ProcessNodeData ", "from " + row.Callsign + " PCnr 0 line of " +
                                             std::to_string(RxSplit.size()) + " fields is no sentence where = 999");
    return CheckResult::Dropped;
  }
  if (RxSplit[0].size() > 4) {
    ++DroppedSentences;
    log.ErrorHandler("ProcessNodeData", "from " + row.Callsign + " sentence number of " +
                                            std::to_string(RxSplit[0].size() - 2) + " characters 5");
    return CheckResult::Dropped;
  }
  int pc = 0;
  core::IgnoreFaults([&] { pc = static_cast<int>(core::Val(std::string_view(RxSplit[0]).substr(2))); });
  if (row.StreamState == 29 && row.LinkKind == 3) row.StreamIdleCount = 0;

  const CheckResult checked = HopCheckEtc(pc, line);
  if (checked == CheckResult::Held) return hold();
  if (checked == CheckResult::Dropped) {
    ++DroppedSentences;
    return checked;
  }
  return dispatch(pc);
}

}  // namespace qz::nodes
