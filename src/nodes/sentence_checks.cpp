// The shape checks of a split sentence: a hop field second to last where its type carries
// one, a final "~" where its type ends with one. A sentence that fails in a way a cut line
// would (its end missing) is held for the rest; one that ends like a whole sentence and
// still fails is dropped with a log line that names the stream's call and the fault, never
// the peer's text.
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "nodes/nodes.h"

namespace qz::nodes {

namespace {

constexpr int kHopField = 1;
constexpr int kFinalTilde = 2;

struct TypeFlagRow {
  int pc;
  int flags;
};

// PC61 carries neither rule: its hop field stands after the spotter's address.
constexpr TypeFlagRow kTypeFlags[] = {
    {13, kHopField},   {14, kHopField},   {15, kHopField},   {16, kHopField},   {17, kHopField},
    {21, kHopField},   {23, kHopField},   {24, kHopField},   {73, kHopField},   {92, kHopField},
    {93, kHopField},   {10, kFinalTilde}, {26, kFinalTilde}, {27, kFinalTilde}, {28, kFinalTilde},
    {29, kFinalTilde}, {34, kFinalTilde}, {35, kFinalTilde}, {36, kFinalTilde}, {37, kFinalTilde},
    {41, kFinalTilde}, {43, kFinalTilde}, {45, kFinalTilde}, {49, kFinalTilde},
    {11, kHopField | kFinalTilde},        {12, kHopField | kFinalTilde},
};

// "H" and one or two digits with a count above 0.
bool HopFieldOk(std::string_view f) {
  if (f.size() < 2 || f.size() > 3 || f.front() != 'H') return false;
  int count = 0;
  for (const char c : f.substr(1)) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + (c - '0');
  }
  return count > 0;
}

}  // namespace

void Nodes::InitPcTypeFlags() {
  PcTypeFlags.fill(0);
  for (const TypeFlagRow& row : kTypeFlags) PcTypeFlags[static_cast<std::size_t>(row.pc - 10)] = row.flags;
}

CheckResult Nodes::HopCheckEtc(int pcNumber, std::string& line) {
  link::Link& link = node_.link;
  core::ErrorLog& log = node_.core.errors;
  return core::Trap(
      log, "HopCheckEtc ", CheckResult::Dropped,
      [&] {
        const std::string& call = link.Row(link.CurrentStream).Callsign;
        const auto drop = [&](std::string_view reason) {
          log.ErrorHandler("HopCheckEtc ", call + " PC" + std::to_string(pcNumber) + " " + std::string(reason));
          return CheckResult::Dropped;
        };
        if (pcNumber < 10) return drop("sentence number below 10");
        if (pcNumber > 99) return drop("sentence number above 99 where = 30");
        core::StringArray& f = RxSplit;
        if (f.size() < 2) return drop("without fields");
        std::size_t n = f.size() - 1;
        // A PC11 of nine fields has lost its final "~" on the way (old-style links get them
        // so); it is the whole spot all the same.
        if (pcNumber == 11 && n == 8 && !f[8].empty() && f[8].front() == 'H') {
          f.emplace_back("~");
          line.append("^~");
          n = 9;
        }
        const int flags = PcTypeFlags[static_cast<std::size_t>(pcNumber - 10)];
        const std::string& last = f[n];
        const bool endsWhole = (flags & kFinalTilde) ? !last.empty() && last.front() == '~'
                                                     : last.empty() && !f[n - 1].empty() && f[n - 1].front() == 'H';
        if ((flags & kHopField) && !HopFieldOk(f[n - 1])) {
          if (!endsWhole) return CheckResult::Held;
          return drop("bad hop field of " + std::to_string(f[n - 1].size()) + " characters");
        }
        if (!(flags & kFinalTilde) || last == "~") return CheckResult::Accepted;
        if (last.empty()) {
          const int saved = PCnr;
          PCnr = pcNumber;
          node_.ui.DupeMsg("\r\n" + line + " Protocol Violation", 1);
          PCnr = saved;
          return CheckResult::Held;
        }
        if (last.front() == '~') {
          return drop("final field of " + std::to_string(last.size()) + " characters where = 2000");
        }
        // Text where the "~" belongs: the line was cut inside a field.
        return CheckResult::Held;
      },
      [&](const std::exception& e) { return core::Describe(e) + " where = 30"; });
}

}  // namespace qz::nodes
