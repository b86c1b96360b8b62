// PC41 user information: the check and store of one item, whatever its source (a node
// link, a user's log-in name, a SET command). Nothing is relayed from here.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"

namespace qz::nodes {

namespace {

constexpr int kLastPc41Type = 5;
constexpr int kHomeNodeType = 4;

// The longest value of each PC41 type (element 0 unused) that real stations send: a name,
// a QTH, a location in degrees and minutes, a home node's call, a locator.
constexpr std::array<std::size_t, 6> kPc41ValueCap{0, 30, 60, 40, 15, 10};

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A callsign of the shape the licensing authorities hand out: a prefix of one to five
// letters and digits, a digit, and one to five letters; with a prefix or suffix of one to
// four letters and digits after a "/". Anything else ("G4XYZZQXMARK") is no station's call.
bool IsStrictCall(std::string_view call) {
  const std::vector<std::string_view> parts = core::SplitViews(call, '/');
  if (parts.size() > 3) return false;
  const auto main = std::max_element(parts.begin(), parts.end(),
                                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  for (auto p = parts.begin(); p != parts.end(); ++p) {
    if (p->empty() || (p != main && p->size() > 4)) return false;
    if (!std::all_of(p->begin(), p->end(), [](char c) { return IsLetter(c) || IsDigit(c); })) return false;
  }
  const std::string_view m = *main;
  if (m.size() < 3 || m.size() > 10) return false;
  std::size_t suffix = 0;
  while (suffix < m.size() && IsLetter(m[m.size() - 1 - suffix])) ++suffix;
  if (suffix < 1 || suffix > 5 || suffix + 2 > m.size()) return false;
  const std::size_t digit = m.size() - suffix - 1;  // the last digit; the prefix stands before it
  return IsDigit(m[digit]) && digit >= 1 && digit <= 5;
}

core::StringArray SplitAt(std::string_view text, std::string_view delimiter) {
  core::StringArray out;
  core::SplitToArray(text, out, delimiter);
  return out;
}

}  // namespace

std::string Pc41(std::string_view baseCall, int type, std::string_view value) {
  std::string s = "PC41^";
  s.append(baseCall).append("^").append(std::to_string(type)).append("^");
  s.append(value).append("^H99^~");
  return s;
}

Pc41Result Nodes::ProcessPC41(std::string_view line) {
  int step = 0;
  return core::Trap(
      node_.core.errors, "ProcessPC41 ", Pc41Result::Refused,
      [&] {
        step = 1;
        const core::StringArray f = SplitAt(line, "^");
        if (f.size() != 6) return Pc41Result::Refused;
        if (f[5].empty() || f[5].front() != '~') return Pc41Result::Refused;
        step = 3;
        if (node_.users.lists.BadWordCheck(f[3], "PC41")) {
          node_.users.lists.LogRejected("Bad Word PC41 = " + f[3] + "^", line, 0, "");
          return Pc41Result::Refused;
        }
        step = 4;
        std::string call = f[1];
        if (!node_.link.ValidCall(call, false)) return Pc41Result::Refused;
        const int type = static_cast<int>(core::Val(f[2]));
        // The value is kept in the user's file and shown to other users: a control byte in
        // it is stored as a blank, as a name the user types is.
        std::string value = core::ControlsToBlanks(f[3]);
        if (type == kHomeNodeType) {
          std::string homeNode = value;
          if (!node_.link.ValidCall(homeNode, false)) {
            node_.ui.DupeMsg(" BAD home node", 0);
            return Pc41Result::Refused;
          }
        }
        if (value.find('?') != std::string::npos) {
          node_.ui.DupeMsg(" BAD Data ", 0);
          return Pc41Result::Refused;
        }
        if (value.empty()) return Pc41Result::Refused;
        step = 8;
        if (type < 1 || type > kLastPc41Type) return Pc41Result::Refused;
        link::Link& link = node_.link;
        const std::size_t cap = kPc41ValueCap[static_cast<std::size_t>(type)];
        if (value.size() > cap) {
          const int s = link.CurrentStream;
          const bool known = s >= 0 && s <= link.MaxStream();
          node_.core.errors.ErrorHandler("ProcessPC41", "value of type " + std::to_string(type) + " cut from " +
                                                            std::to_string(value.size()) + " to " + std::to_string(cap) +
                                                            " characters" + (known ? " from " + link.Row(s).Callsign : ""));
          value.resize(cap);
        }
        const std::string base(core::RemoveSsid(f[1]));
        // A node's sentences make a file per call in data/userRemote: only for a station's
        // call, and only up to the folder's cap.
        const bool remote = link.CurrentStream >= 0 && link.CurrentStream <= link.MaxStream() &&
                            link.Row(link.CurrentStream).StreamState >= 10;
        if (remote && !IsStrictCall(base)) return Pc41Result::Refused;
        const std::string entry = base + " " + value;
        core::StringArray& list = Pc41Lists[static_cast<std::size_t>(type)];
        std::unordered_map<std::string, std::size_t>& index = pc41Index_[static_cast<std::size_t>(type)];
        if (list.empty()) list.emplace_back();  // element 0: the list's name
        // One entry per call, keyed by its first word; 0 for none.
        const auto heldAt = [&]() -> std::size_t {
          const auto known = index.find(base);
          if (known == index.end() || known->second >= list.size()) return 0;
          const std::string& held = list[known->second];
          return std::string_view(held).substr(0, held.find(' ')) == base ? known->second : 0;
        };
        if (const std::size_t at = heldAt(); at != 0 && list[at] == entry) return Pc41Result::Unchanged;
        step = 11;
        std::string fileCall = f[1];
        if (f[1].find('/', 1) != std::string::npos) {
          fileCall = base;
          std::replace(fileCall.begin(), fileCall.end(), '/', 'p');
        }
        step = 12;
        const std::string record = "PC41^^PC41^" + base + "^" + f[2] + "^" + value;
        const bool quiet = node_.commands.SuppressNextPrompt;
        bool newFile = false;
        if (remote) {
          std::error_code ec;
          const std::filesystem::path folder = node_.home / "data/userRemote";
          newFile = !node_.users.remoteFiles.Exists(node_.filters.UserDataPath(fileCall, true));
          if (newFile && RemoteUserFiles < 0) {
            RemoteUserFiles = 0;
            for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
              ++RemoteUserFiles;
            }
          }
          if (newFile && RemoteUserFiles >= MaxRemoteUserFiles) {
            if (!RemoteUserCapLogged) {
              RemoteUserCapLogged = true;
              node_.core.errors.ErrorHandler("ProcessPC41", "data/userRemote holds " + std::to_string(RemoteUserFiles) +
                                                                " files, no new ones are made");
            }
            return Pc41Result::Refused;
          }
        }
        if (OnPc41Stored) OnPc41Stored(fileCall, record, quiet);
        const bool stored = node_.filters.UpdateUserSettings(fileCall, record, quiet);
        if (newFile && stored) ++RemoteUserFiles;
        // Only an item written is one seen before: one that could not be written (a full
        // disk, the folder's cap above) is written when it comes again.
        if (stored) {
          if (const std::size_t at = heldAt(); at != 0) {
            list[at] = entry;
          } else {
            index.insert_or_assign(base, list.size());
            list.push_back(entry);
          }
        }
        std::string hops = f[4];
        HopsOk(hops);
        return stored ? Pc41Result::Stored : Pc41Result::NotStored;
      },
      [&](const std::exception& e) {
        return std::to_string(step) + " sentence of " + core::InputSize(line) + " " + core::Describe(e);
      });
}

}  // namespace qz::nodes
