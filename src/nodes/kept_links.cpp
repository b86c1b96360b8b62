// The file: a caption line, then one line per settled node link, "<call> <connection id>
// <stream state> <set-up flags>"; every line ends with CRLF.
#include "nodes/kept_links.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "link/link.h"
#include "nodes/node_init_flags.h"

namespace qz::nodes {

namespace {

constexpr std::string_view kCaption = " Links";

// The states of a node link, of either style: a feed or a "SUM" node has none of them.
bool NodeLinkState(int state) { return (state >= 17 && state <= 35) || (state >= 117 && state <= 119); }

bool SettledNodeLink(const link::Stream& row) {
  return row.LinkKind == 3 && !row.Callsign.empty() && NodeLinkState(row.StreamState);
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
  core::StringArray lines;
  core::SplitToArray(text, lines, "\r\n");
  if (!text.ends_with("\r\n") && !lines.empty()) lines.pop_back();
  std::erase_if(lines, [](const std::string& line) { return line.empty() || line.front() == ' '; });
  return lines;
}

}  // namespace kept

KeptLinks::KeptLinks(Node& node) : node_(node) {}

std::filesystem::path KeptLinks::Path() const { return node_.home / "data/pc9x/Links.txt"; }

void KeptLinks::Note() {
  core::TrapVoid(
      node_.core.errors, "KeptLinks",
      [&] {
        // What the node found must be read before its own first write replaces it.
        if (!read_) Read();
        const link::Link& link = node_.link;
        text_.assign(kCaption);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (!SettledNodeLink(row)) continue;
          text_.append("\r\n").append(row.Callsign).append(" ").append(std::to_string(row.ConnId));
          text_.append(" ").append(std::to_string(row.StreamState)).append(" ");
          text_.append(std::to_string(row.NodeInitFlags & ~kTakenBack));
        }
        if (text_ == written_) return;
        core::Files& files = node_.core.files;
        files.AddDirectory(Path().parent_path());
        if (files.WriteToHd(Path(), text_, false)) written_ = text_;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void KeptLinks::Read() {
  read_ = true;
  for (const std::string& line : kept::WholeLines(node_.core.files.LoadFile(Path()))) {
    const std::vector<std::string_view> w = core::SplitViews(line, ' ');
    Entry e;
    if (w.size() != 4 || !kept::PlainCall(w[0]) || !core::WholeNumber(w[1], e.connId) ||
        !core::WholeNumber(w[2], e.state) || !core::WholeNumber(w[3], e.flags) || !NodeLinkState(e.state)) {
      continue;
    }
    e.call = std::string(w[0]);
    held_.push_back(std::move(e));
  }
}

bool KeptLinks::TakeBack(link::Stream& row) {
  return core::Trap(
      node_.core.errors, "KeptLinks", false,
      [&] {
        if (!read_) Read();
        const auto it = std::find_if(held_.begin(), held_.end(), [&](const Entry& e) {
          return e.call == row.Callsign && e.connId == row.ConnId && row.ConnId != 0;
        });
        if (it == held_.end()) return false;
        row.StreamState = it->state;
        row.NodeInitFlags = it->flags;
        row.LinkKind = 3;
        held_.erase(it);
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes
