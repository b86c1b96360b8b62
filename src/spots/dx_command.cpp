// DX and DXTEST: a logged-in user posts a spot. The command becomes a PC61 sentence with
// this node as the origin and the user's call and address as the spotter, and takes the
// road of every other spot through the intake. DXTEST goes back to its poster alone.
#include <cstdio>

#include "app/node.h"
#include "commands/tables.h"
#include "core/reporter.h"
#include "spots/spots.h"
#include "core/text.h"

namespace qz::spots {

void Spots::UserReply(std::string_view text) {
  if (node_.commands.OnReply) node_.commands.OnReply(node_.link.CurrentStream, text);
  node_.link.SendToStream(text);
}

void Spots::UserPromptNow() {
  if (node_.commands.OnPrompt) node_.commands.OnPrompt(node_.link.CurrentStream);
  node_.link.UserPrompt();
}

void Spots::UserDX(std::string_view line) {
  // The spot is in hand from the command on: a refusal or a fault before the intake clears
  // DXTEST's mark as the intake's own end does.
  const SpotInHand spot(*this);
  core::TrapVoid(
      node_.core.errors, "UserDX",
      [&] {
        core::StringArray& f = node_.nodes.RxSplit;
        f.assign(11, std::string());
        ReSendHops = 0;

        std::string work(line);
        for (std::size_t at = work.find("  "); at != std::string::npos; at = work.find("  ", at)) work.erase(at, 1);

        std::string words[4];
        int count = 0;
        std::size_t start = 0;
        while (count < 4 && start < work.size()) {
          if (count == 3) {
            words[count++] = work.substr(start);
            break;
          }
          const std::size_t blank = std::min(work.find(' ', start), work.size());
          if (blank > start) words[count++] = work.substr(start, blank - start);
          start = blank + 1;
        }

        if (commands::CmdMatch("DXTEST", 3, core::UpperAscii(words[0]))) PosterOnly = true;
        auto refuse = [&](std::string_view reply) {
          UserReply("Error - " + std::string(reply) + "\r\n");
          UserPromptNow();
        };
        if (count < 3) return refuse(work);
        if (words[1].find(',') != std::string::npos || words[2].find(',') != std::string::npos) {
          return refuse("Commas not allowed");
        }
        std::string freqWord, dx;
        if (core::IsReallyNumeric(words[1])) {
          freqWord = words[1];
          dx = core::UpperAscii(words[2]);
        } else if (core::IsReallyNumeric(words[2])) {
          freqWord = words[2];
          dx = core::UpperAscii(words[1]);
        } else {
          return refuse(work);
        }
        std::string freq = core::FormatDecimal(node_.core.numbers.RoundTo(core::Val(freqWord), 2), 2);
        if (core::Val(freq) < 130) return refuse("invalid frequency");
        if (const std::size_t point = freq.find('.'); point != std::string::npos) {
          if (freq.size() > point + 3) freq.resize(point + 3);
        } else {
          freq += ".0";
        }
        std::string comment(core::TrimBlanks(words[3]));
        if (comment.empty()) comment = " ";

        UserPromptNow();

        link::Link& link = node_.link;
        const link::Stream& row = link.Row(link.CurrentStream);
        const int tsm = node_.utc.Tsm();
        char time[16];
        std::snprintf(time, sizeof time, "%02d%02dZ", tsm / 3600 % 24, tsm / 60 % 60);
        f[0] = "PC61";
        f[1] = freq;
        f[2] = dx;
        f[3] = node_.core.dates.EnglishDate(0);
        f[4] = time;
        f[5] = comment;
        f[6] = std::string(core::RemoveSsid(row.Callsign));
        f[7] = node_.settings.ClusterCall;
        f[8] = row.Address;
        f[9] = "H100";
        f[10] = "~";
        ProcessPC11(core::FastJoin(f, "^", -1), true, true);
      },
      [&](const std::exception& e) { return "command of " + core::InputSize(line) + " " + core::Describe(e); });
}

}  // namespace qz::spots
