// PC41 user information: the check and store of one item, whatever its source (a node
// link, a user's log-in name, a SET command). Nothing is relayed from here.
#include <algorithm>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"

namespace qz::nodes {

namespace {

constexpr int kLastPc41Type = 5;
constexpr int kHomeNodeType = 4;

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
        const std::string& value = f[3];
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
        const std::string base(core::RemoveSsid(f[1]));
        const std::string entry = base + " " + value;
        core::StringArray& list = Pc41Lists[static_cast<std::size_t>(type)];
        if (list.empty()) list.emplace_back();  // element 0: the list's name
        // One entry per call, keyed by its first word.
        const auto first = list.begin() + 1;
        auto at = std::lower_bound(first, list.end(), base, [](const std::string& e, const std::string& key) {
          return std::string_view(e).substr(0, e.find(' ')) < key;
        });
        if (at != list.end() && std::string_view(*at).substr(0, at->find(' ')) == base) {
          if (*at == entry) return Pc41Result::Unchanged;
          *at = entry;
        } else {
          list.insert(at, entry);
        }
        step = 11;
        std::string fileCall = f[1];
        if (f[1].find('/', 1) != std::string::npos) {
          fileCall = base;
          std::replace(fileCall.begin(), fileCall.end(), '/', 'p');
        }
        step = 12;
        const std::string record = "PC41^^PC41^" + base + "^" + f[2] + "^" + value;
        const bool quiet = node_.commands.SuppressNextPrompt;
        if (OnPc41Stored) OnPc41Stored(fileCall, record, quiet);
        const bool stored = node_.filters.UpdateUserSettings(fileCall, record, quiet);
        std::string hops = f[4];
        HopsOk(hops);
        return stored ? Pc41Result::Stored : Pc41Result::NotStored;
      },
      [&](const std::exception& e) {
        return std::to_string(step) + " sentence of " + core::InputSize(line) + " " + core::Describe(e);
      });
}

}  // namespace qz::nodes
