// Talk: one line from one station to another, delivered here, sent as PC10 on the one link
// behind which the target is known, or, when nobody here knows the target, as PC93 to the
// PC9x links. Talk for a known station crosses no other link: the nodes on the way do not
// read it, and a DXSpider would route it back here. A PC93 passed on towards a known
// station stays a PC93 on a link that reads it, so that the time tables keep it from
// arriving twice.
#include <algorithm>

#include "app/node.h"
#include "bulletins/bulletins.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/remote_users.h"

namespace qz::bulletins {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::uint32_t kFlagTalk = 0x80;

// The line split at single blanks into at most three parts.
std::vector<std::string> ThreeParts(std::string_view line) {
  std::vector<std::string> parts;
  while (parts.size() < 2) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) break;
    parts.emplace_back(line.substr(0, blank));
    line.remove_prefix(blank + 1);
  }
  parts.emplace_back(line);
  return parts;
}

// The call as compared: whole when the target carries an SSID, else up to its first "-".
std::string_view Compared(std::string_view call, bool whole) {
  return whole ? call : call.substr(0, call.find('-'));
}

// True when a relaying node's mark " > <call>" stands in the sender field.
bool PassedThrough(std::string_view sender, std::string_view call) {
  for (std::size_t at = sender.find(" > "); at != std::string_view::npos; at = sender.find(" > ", at + 3)) {
    std::string_view rest = sender.substr(at + 3);
    rest = rest.substr(0, rest.find(' '));
    if (rest == call) return true;
  }
  return false;
}

std::string NotSent(std::string_view why) { return "Talk not sent: " + std::string(why) + std::string(kCrLf); }

std::string OutOfReach(std::string_view target) {
  return std::string(target) + " is not logged in here, and no linked node knows of him.";
}

}  // namespace

void Bulletins::UserTalk(std::string_view typed) {
  core::TrapVoid(
      node_.core.errors, "UserTalk",
      [&] {
        link::Link& link = node_.link;
        link::StreamGuard guard(node_);
        const int sender = link.CurrentStream;
        const std::string from = link.Row(sender).Callsign;
        std::string line(typed);
        std::vector<std::string> parts;
        std::string target;
        // Each pass joins "CALL >NODE", "CALL > NODE" and "CALL> NODE" a step further
        // into "CALL>NODE"; every rewrite shortens the line.
        for (int pass = 0;; ++pass) {
          parts = ThreeParts(line);
          if (parts.size() == 1) {
            Prompt();
            return;
          }
          if (parts.size() == 2) {
            Reply("\"Talk Through\" mode not implemented." + std::string(kCrLf));
            Prompt();
            return;
          }
          target = parts[1];
          if (target.empty()) {
            Reply("Error - to callsign is empty." + std::string(kCrLf));
            Prompt();
            return;
          }
          if (pass < 8 && parts[2].starts_with('>')) {
            core::ReplaceAll(line, " >", ">");
            continue;
          }
          const std::size_t arrows = std::count(target.begin(), target.end(), '>');
          if (arrows > 1) {
            Reply("Error - " + line + std::string(kCrLf));
            Prompt();
            return;
          }
          if (pass < 8 && arrows == 1 && target.back() == '>') {
            core::ReplaceAll(line, "> ", ">");
            continue;
          }
          break;
        }
        // The text becomes one field of a node sentence: nothing in it may end a field. As
        // with an announcement, a control byte in it becomes a blank.
        const std::string text = core::ControlsToBlanks(core::WithoutFieldBreakers(parts[2]));
        const std::string& clusterCall = node_.settings.ClusterCall;

        if (const std::size_t arrow = target.find('>'); arrow != std::string::npos) {
          const std::string call = core::UpperAscii(std::string_view(target).substr(0, arrow));
          const std::string via = core::UpperAscii(std::string_view(target).substr(arrow + 1));
          bool sent = false;
          for (int s = 1; s <= link.MaxStream(); ++s) {
            const link::Stream& row = link.Row(s);
            // A link taken back after a restart stands below the linked states until it
            // has settled; the talk waits for it.
            if ((row.StreamState <= 20 && !nodes::WaitsToSettle(row)) || row.Callsign != via) continue;
            sent = node_.spots.SendOrHoldForLink(s, "PC10^" + from + "^" + via + "^" + text + "^*^" + call + "^" +
                                                        clusterCall + "^~" + std::string(kCrLf));
            break;
          }
          link.CurrentStream = sender;
          if (!sent) Reply(NotSent(via + " is not linked to this node."));
          Prompt();
          return;
        }

        const std::string upper = core::UpperAscii(target);
        const bool whole = upper.find('-') != std::string::npos;
        bool matched = false;
        for (int s = 1; s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.Row(s);
          if (row.StreamState != 7 || Compared(row.Callsign, whole) != upper) continue;
          matched = true;
          if ((row.UserFlags & kFlagTalk) == 0) {
            link.CurrentStream = sender;
            Reply("Talk Aborted.  " + row.Callsign + " has talk disabled." + std::string(kCrLf));
            Prompt();
          } else {
            link.CurrentStream = s;
            Reply(upper + " de " + from + ": " + text + std::string(kCrLf));
          }
        }
        link.CurrentStream = sender;
        if (matched) {
          Prompt();
          return;
        }

        // Told when the talk leaves on no road: the sender would take the prompt alone for a
        // talk on its way.
        const std::string outOfReach = OutOfReach(upper);
        const auto told = [&](bool sent) {
          link.CurrentStream = sender;
          if (!sent) Reply(NotSent(outOfReach));
          Prompt();
        };
        // The talk as PC10 on the node link of stream s, or held for it until it settles.
        const auto sendOn = [&](int s, std::string_view to) {
          return node_.spots.SendOrHoldForLink(s, "PC10^" + from + "^" + std::string(to) + "^" + text + "^*^ ^" +
                                                      clusterCall + "^~" + std::string(kCrLf));
        };
        const core::StringArray& remote = node_.nodes.RemoteCallList;
        bool anyRemote = false;
        for (std::size_t i = 1; i < remote.size(); ++i) {
          const std::vector<std::string_view> words = core::SplitViews(remote[i], ' ');
          if (words.empty() || words[0].empty()) continue;
          anyRemote = true;
          if (Compared(words[0], whole) != upper) continue;
          const int s = words.size() > 2 ? static_cast<int>(core::Val(words[2])) : 0;
          told(s >= 1 && s <= link.MaxStream() && sendOn(s, target));
          return;
        }
        if (!anyRemote) {
          told(false);
          return;
        }
        // A station that the links have named at a node further away.
        if (const int s = nodes::StreamTowardsUser(node_, upper, whole, true); s >= 1) {
          told(sendOn(s, upper));
          return;
        }

        // Nobody here knows the station: the links that read PC93 are asked, now or once
        // they have settled. With none of them the talk goes nowhere. With them the sender
        // still hears that no table here names the station (one who logged in a moment ago
        // may yet be found): the talk may never reach him, as beyond the reach of the network's
        // records.
        node_.nodes.OutputToMostNodes("PC93^" + clusterCall + "^" + node_.nodes.TxTSM() + "^" + upper + "^" + from +
                                          "^*^" + text + "^H99^" + std::string(kCrLf),
                                      true, "");
        bool asked = false;
        for (int s = 1; s <= link.MaxStream() && !asked; ++s) {
          const link::Stream& row = link.Row(s);
          asked = nodes::WaitsToSettle(row) || node_.nodes.TakesPc9xSentence(row, true, node_.nodes.BroadcastRoad());
        }
        if (asked) {
          link.CurrentStream = sender;
          Reply(outOfReach + " The talk went out to the network in case he is there." + std::string(kCrLf));
        }
        told(asked);
      },
      [&](const std::exception& e) { return core::Describe(e); });
}

bool Bulletins::ProcessPC10(std::string_view line, bool fromPC93) {
  int step = 0;
  return core::Trap(
      node_.core.errors, "ProcessPC10", false,
      [&]() -> bool {
        link::Link& link = node_.link;
        link::StreamGuard guard(node_);
        const int arrival = link.CurrentStream;
        core::StringArray f;
        step = 1;
        if (fromPC93) {
          const core::StringArray& rx = node_.nodes.RxSplit;
          if (nodes::Pc93HopIndex(rx) == 0) return false;
          f = {"PC10", rx[4], rx[3], rx[6], "", "", nodes::Pc93Origin(rx), rx.back()};
          if (rx[5] != "*") f[2] = rx[5], f[5] = rx[3];
        } else {
          while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
          std::string key = MinuteText().substr(0, 4) + std::string(line);
          if (key == LastPc10Key) return false;
          LastPc10Key = std::move(key);
          core::SplitToArray(line, f, "^");
        }

        step = 2;
        if (f.size() != 8) return false;
        // The sender and the text are shown to the target: control bytes become blanks.
        f[1] = core::ControlsToBlanks(f[1]);
        f[3] = core::ControlsToBlanks(f[3]);

        step = 3;
        const std::string& clusterCall = node_.settings.ClusterCall;
        std::string target;
        if (core::TrimBlanks(f[5]).empty() || f[5] == "2") {
          target = f[2];
        } else if (f[2] == clusterCall) {
          target = f[5];
        } else {
          return false;
        }

        // A PC10 that has no road on from here goes on as a PC93 of this node to the PC9x
        // links but the one it came by: their nodes find the station wherever he is now (he
        // may have moved on before this node heard of it), and take it once. A PC93 is
        // relayed as it is by the caller. The sender field keeps the call alone: a DXSpider
        // takes nothing else there.
        const auto onAsPc93 = [&] {
          if (fromPC93) return false;
          link.CurrentStream = arrival;
          node_.nodes.OutputToMostNodes("PC93^" + clusterCall + "^" + node_.nodes.TxTSM() + "^" +
                                            core::UpperAscii(target) + "^" + f[1].substr(0, f[1].find(" > ")) +
                                            "^*^" + f[3] + "^H99^" + std::string(kCrLf),
                                        true, "");
          return true;
        };

        step = 4;
        core::StringArray& users = node_.nodes.UsersSortedByUser;
        int count = node_.nodes.UsersSortedByUserCount;
        if (count <= 0 || count >= static_cast<int>(users.size())) count = -1;
        const int at = node_.core.lists.Findmatch(users, target, true, false, false, count);
        int s = -1;
        if (node_.core.lists.Found) {
          const std::vector<std::string_view> words = core::SplitViews(users.at(static_cast<std::size_t>(at)), ' ');
          if (words.size() != 3) return false;
          s = static_cast<int>(core::Val(words[2]));
        } else {
          // A station that the links have named at a node further away.
          s = nodes::StreamTowardsUser(node_, target, target.find('-') != std::string::npos, true);
          if (s < 0) return onAsPc93();
        }
        if (s < 1 || s > link.MaxStream()) return false;

        step = 5;
        link.CurrentStream = s;
        if (link.Row(s).Callsign == target) {
          link.SendToStream(target + " de " + f[1] + ": " + f[3] + std::string(kCrLf));
          return true;
        }

        step = 6;
        // Two nodes whose user tables disagree would hand the talk back and forth for ever;
        // as a PC93 it could go round the same way, made anew each time.
        if (PassedThrough(f[1], clusterCall)) return false;
        // Behind the link the talk came in by: a PC93 is on its way there already; the node
        // that sent a PC10 back here takes the station for one of this side.
        if (s == arrival) return fromPC93 || onAsPc93();
        // A link that reads PC93 gets the PC93 itself, not a PC10 made of it: the node behind
        // it may have the PC93 by another road already, and its time table takes the talk
        // once, however the two roads come together.
        if (fromPC93 && nodes::ReadsPc9x(link.Row(s))) {
          core::StringArray pc93 = node_.nodes.RxSplit;
          const std::size_t hop = nodes::Pc93HopIndex(pc93);
          if (hop == 0 || !node_.nodes.HopsOk(pc93[hop])) return true;
          return node_.spots.SendOrHoldForLink(s, core::FastJoin(pc93, "^", -1) + std::string(kCrLf));
        }
        // A DXSpider takes only a call in the sender field ("bad field 1" drops the talk):
        // the relaying node's mark goes to the other nodes alone.
        const std::string sender = nodes::IsSpiderNode(node_, link.Row(s).Callsign) ? f[1].substr(0, f[1].find(" > "))
                                                                                   : f[1] + " > " + clusterCall;
        // A link still settling after a restart gets it once it has; only a talk that
        // could not be kept for it counts as not passed on.
        return node_.spots.SendOrHoldForLink(s, "PC10^" + sender + "^" + target + "^" + f[3] + "^*^ ^" + f[6] +
                                                    "^~" + std::string(kCrLf));
      },
      [&](const std::exception& e) { return core::Describe(e) + " where = " + std::to_string(step); });
}

void Bulletins::AnswerUndeliveredTalk(int arrival, const std::vector<std::string>& pc93) {
  core::TrapVoid(
      node_.core.errors, "AnswerUndeliveredTalk",
      [&] {
        link::Link& link = node_.link;
        if (nodes::Pc93HopIndex(pc93) == 0 || arrival < 1 || arrival > link.MaxStream()) return;
        const link::Stream& road = link.Row(arrival);
        // Only a talk sent toward its target: over a DXSpider's link, or made by one.
        if (!nodes::Nodes::SpiderLink(road) && !node_.nodes.SpiderOrigin(pc93[1])) return;
        std::string sender = pc93[4].substr(0, pc93[4].find(" > "));
        const std::string& clusterCall = node_.settings.ClusterCall;
        if (std::string call = sender; sender == clusterCall || !link.ValidCall(call, false)) return;
        std::string text = NotSent(OutOfReach(core::UpperAscii(pc93[3])));
        text.resize(text.size() - kCrLf.size());
        node_.spots.SendOrHoldForLink(arrival, "PC93^" + clusterCall + "^" + node_.nodes.TxTSM() + "^" + sender + "^" +
                                                   clusterCall + "^*^" + text + "^H99^" + std::string(kCrLf));
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::bulletins
