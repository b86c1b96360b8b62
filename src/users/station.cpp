// What is known about a station from its PC41 records in data/user/: SH/STATION with
// where the station is logged in on the network, and the PC41 values the spot intake and
// SH/HEADING read. The file name comes from a callsign that a user typed or a peer sent,
// so only a callsign of plain letters, digits, "/" and "-" is ever turned into a path.
#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "geo/position.h"
#include "geo/time_heading.h"
#include "users/users.h"

namespace qz::users {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kPc92Link = 116;  // node links above this state speak PC92

// The name of a call's user file: "/" after the first character becomes "p". An empty
// name for anything that is not a plain callsign.
std::string FileNameOf(std::string_view call) {
  // The refusal happens before any path is built, so callers must test for an empty name and skip
  // the disk.
  if (!geo::IsCallForUserFile(call)) return {};
  std::string name(call);
  // The scan starts at 1, so a "/" in first place is left alone. "X0ABC/M" gives "X0ABCpM".
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] == '/') name[i] = 'p';
  }
  return name;
}

std::string UpperCase(std::string_view text) { return core::UpperAscii(text); }

}  // namespace

// Answers the requester from two sources, the call's PC41 file and the network user table, then
// may ask the station's own node for more. The variable step only marks progress for the error
// text.
void Users::GetStationData(std::string_view call) {
  link::Link& link = node_.link;
  link::StreamGuard guard(node_);
  const int requester = link.CurrentStream;
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "GetStationData ",
      [&] {
        // The order here is the order of the reply, not that of the PC41 types: type 1 goes to
        // index 2, type 4 to index 1. The heading label ends without a blank because its value
        // brings one.
        std::array<std::string, 6> lines{"User         : ", "Home Node    : ", "Name         : ",
                                         "QTH          : ", "Location     : ", "Heading      :"};
        step = 1;
        // The file belongs to the base call: "X0ABC-3" looks up "X0ABC". Without a dash, find
        // gives npos and substr keeps the whole call.
        const std::string name = FileNameOf(call.substr(0, call.find('-')));
        const link::Stream& asking = link.Row(requester);
        const geo::AskingUser user{asking.Callsign, asking.Location, asking.SunriseMinutes, asking.SunsetMinutes};
        std::string notes;  // what Bearing tells the requester about the own location
        if (!name.empty()) {
          const std::string text = node_.core.files.GetBinaryData(node_.home / "data" / "user" / (name + ".dat"));
          step = 2;
          core::StringArray fileLines;
          if (!text.empty()) core::SplitToArray(text, fileLines, kCrLf);
          for (std::string line : fileLines) {
            // Quotes are dropped from the copy in memory only; the file is not rewritten here, as
            // PC41forCall does.
            std::erase(line, '"');
            core::StringArray f;
            core::SplitToArray(line, f, "^");
            if (f.size() != 4 || f[0] != "PC41") continue;
            // A value came from a user or a peer node: it moves nothing on the asker's screen.
            f[3] = core::ControlsToBlanks(f[3]);
            switch (static_cast<int>(core::Val(f[2]))) {
              case 1: lines[2] += f[3]; break;
              case 2: lines[3] += f[3]; break;
              case 3: {
                const std::string location = UpperCase(f[3]);
                lines[4] += location;
                double latitude = 0;
                double longitude = 0;
                // Both calls must succeed, or the heading line stays a bare label. The texts read
                // below are taken straight after Bearing, while they belong to this position.
                if (geo::Loc2LatnLong(location, latitude, longitude, node_.core.errors) &&
                    node_.geo.Bearing(user, latitude, longitude, notes)) {
                  const geo::Geo& g = node_.geo;
                  lines[5] += " " + g.HeadingText + " deg " + g.DistanceMilesText + " mi. " + g.DistanceKmText + " km.";
                }
                break;
              }
              case 4: lines[1] += f[3]; break;
              case 5: lines[4] += " (" + f[3] + ")"; break;
              default: break;
            }
          }
        }
        step = 3;
        // Where the station is logged in: the entries of the network's user table whose
        // user is the call (any SSID when the call has none).
        node_.nodes.MergeUserChanges();
        const nodes::Nodes& nodes = node_.nodes;
        const core::StringArray& users = nodes.FullUserList;
        // Entry 0 is never read, and the smaller bound keeps the index inside the array: a count
        // of 9 with 6 elements stops at 5, an empty array gives -1 and no pass.
        const int last = std::min(nodes.FullUserListCount, static_cast<int>(users.size()) - 1);
        const bool withSsid = call.find('-') != std::string_view::npos;
        const auto sameUser = [&](std::string_view u) {
          // Asked for "X0ABC", an entry "X0ABC-3" is cut to "X0ABC" and matches; asked for
          // "X0ABC-3", only that exact user does.
          return (withSsid ? u : u.substr(0, u.find('-'))) == call;
        };
        int foundAt = -1;
        std::string at;
        for (int i = 1; i <= last; ++i) {
          core::StringArray words;
          core::SplitToArray(users[static_cast<std::size_t>(i)], words, " ");
          const bool match = words.size() == 2 && sameUser(words[0]);
          // The matches are taken as one block: after the first, a malformed entry is passed over,
          // but the first well-formed entry of another user ends the search. This relies on a
          // user's entries standing together.
          if (foundAt < 0) {
            if (!match) continue;
            foundAt = i;
          } else if (words.size() != 2) {
            continue;
          } else if (!match) {
            break;
          }
          at += "User         : " + words[0] + " (at " + words[1] + ")" + std::string(kCrLf);
        }
        if (at.empty()) {
          lines[0] += std::string(call);
        } else {
          // The loop that builds the reply ends each element with CRLF, so the last one goes here
          // or a blank line would follow.
          at.resize(at.size() - kCrLf.size());
          lines[0] = at;
        }
        step = 4;
        std::string reply;
        for (const std::string& l : lines) reply += l + std::string(kCrLf);
        if (!notes.empty()) link.SendToStream(notes);
        link.SendToStream(reply);

        step = 5;
        if (foundAt < 0) return;
        core::StringArray words;
        // The entry at foundAt matched only with exactly two words, so words[1] exists.
        core::SplitToArray(users[static_cast<std::size_t>(foundAt)], words, " ");
        const std::string& node = words[1];
        const std::string& own = node_.settings.ClusterCall;
        if (node == own) return;
        // The first stream with the node's callsign decides: if its state is too low, nothing is
        // sent and no further stream is tried.
        for (int s = 1; s <= link.MaxStream(); ++s) {
          if (link.Row(s).Callsign != node) continue;
          if (link.Row(s).StreamState > kPc92Link) {
            // SendAdd is given no stream, so the link must be made current first.
            link.CurrentStream = s;
            link.SendAdd("PC34^" + node + "^" + own + "^FOR/OPERNAM " + std::string(call) + "^~" + std::string(kCrLf));
          }
          break;
        }
      },
      [&](const std::exception& e) {
        return core::Describe(e) + " " + std::string(call) + " where =" + std::to_string(step);
      });
}

// The answer is left in PC41Values, indexed by record type, and the next lookup overwrites it.
// Clearing it first means a refused call or a missing file leaves blanks, not the previous
// station's values.
void Users::PC41forCall(std::string_view call, bool& found) {
  PC41Values.fill(std::string());
  found = false;
  core::TrapVoid(
      node_.core.errors, "PC41forCall = ",
      [&] {
        if (call.find('?') != std::string_view::npos) return;
        const std::string name = FileNameOf(call);
        if (name.empty()) return;
        const std::string fileName = name + ".dat";
        if (userFiles.KnownAbsent(fileName)) return;
        // A kept record also carries found, so a file without usable records is answered from
        // memory too.
        if (const Pc41Record* known = userFiles.KnownPc41(fileName)) {
          PC41Values = known->values;
          found = known->found;
          return;
        }
        core::Files& files = node_.core.files;
        const std::filesystem::path path = userFiles.Folder() / fileName;
        std::string text = files.GetBinaryData(path);
        if (text.empty()) return;
        // A quoted record would begin with "\"PC41" and fail the test below, so the text is
        // cleaned before parsing and stored that way.
        if (text.front() == '"') {
          std::erase(text, '"');
          files.WriteToHd(path, text, false);
        }
        core::StringArray lines;
        core::SplitToArray(text, lines, kCrLf);
        for (const std::string& line : lines) {
          core::StringArray f;
          core::SplitToArray(line, f, "^");
          if (f.size() != 4 || f[0] != "PC41") continue;
          const double type = core::Val(f[2]);
          // The type becomes an array index, so it is checked first; the negated form also refuses
          // NaN. The throw skips KeepPc41, so a partly read file is not kept, though values
          // already read stay in PC41Values.
          if (!(type >= 0 && type <= 5)) throw std::out_of_range("Subscript out of range");
          // Assignment lets the last record of a type win, where GetStationData appends them.
          PC41Values[static_cast<std::size_t>(type)] = f[3];
          found = true;
        }
        userFiles.KeepPc41(fileName, Pc41Record{found, PC41Values});
      },
      [&](const std::exception& e) { return std::string(call) + " " + core::Describe(e); });
}

// Rewrites the file without its quoted type 3 records. PC41Values is emptied and not refilled, and
// the result is false whatever happened.
bool Users::RemoveQuotedPC41Location(std::string_view call) {
  PC41Values.fill(std::string());
  core::TrapVoid(
      node_.core.errors, "PC41forCall = ",
      [&] {
        const std::string name = FileNameOf(call);
        if (name.empty()) return;
        core::Files& files = node_.core.files;
        const std::filesystem::path path = node_.home / "data" / "user" / (name + ".dat");
        const std::string text = files.GetBinaryData(path);
        if (text.empty()) return;
        core::StringArray lines;
        core::SplitToArray(text, lines, kCrLf);
        std::string kept;
        bool any = false;
        for (const std::string& line : lines) {
          if (line.empty()) continue;
          core::StringArray f;
          core::SplitToArray(line, f, "^");
          // Only the form with a leading quote goes: "\"PC41^X0ABC^3^..." is dropped, while
          // "PC41^X0ABC^3^..." stays.
          if (f[0] == "\"PC41" && f.size() > 2 && core::Val(f[2]) == 3) continue;
          // The separator goes before each kept line but the first, so the new text has no CRLF at
          // its end.
          if (any) kept += kCrLf;
          kept += line;
          any = true;
        }
        // With no line left, the throw comes before the write, so the file stays as it was.
        if (!any) throw std::out_of_range("Subscript out of range");
        files.WriteToHd(path, kept, false);
      },
      [&](const std::exception& e) { return std::string(call) + " " + core::Describe(e); });
  return false;
}

}  // namespace qz::users
