// PC51, the ping of the node protocol: a peer's ping is answered at once, its answer keeps
// the link's idle count down, and the first pings of a new link finish its set-up (the own
// PC18, K record and PC22 where the handshake has not sent them) and make it a PC92/PC93
// link. The periodic pass pings every link, keeps the feeds awake and drops a silent RBN
// feed; node links are never dropped for missed pings.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "mail/routing.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

bool Nodes::ProcessPC51(std::string_view line) {
  link::Link& link = node_.link;
  core::TrapVoid(
      node_.core.errors, "ProcessPC51",
      [&] {
        core::StringArray f;
        core::SplitToArray(core::UpperAscii(line), f, "^");
        node_.ui.Pc9xEnabled = true;
        if (f.size() != 5) return;
        link::Stream& row = link.Row(link.CurrentStream);
        const std::string& own = node_.settings.ClusterCall;
        const bool fromThisLink = f[1] == own && f[2] == row.Callsign;
        double kind = 0;
        core::IgnoreFaults([&] { kind = core::Val(f[3]); });
        // Before what the answer brings is queued: it answers what left before it.
        if (fromThisLink && kind == 0) LinksKept.Answered(link.CurrentStream, false);
        if (fromThisLink) {
          bool firstAnswer = false;
          constexpr int kAnswerDue = kSetUpAgain | kSpiderAskedAgain | kPc20Left;
          if ((row.NodeInitFlags & kAnswerDue) == kAnswerDue) {
            // A DXSpider answers our PC20 at once, ahead of any ping: the answer went to the
            // process that died and comes no more, and this ping ends the exchange instead.
            if (HeardPc9x(row.Callsign)) row.NodeInitFlags |= kPeerSentPc92;
            row.NodeInitFlags |= kPc22Received;
            if (row.NodeInitFlags & (kPeerSentPc92 | kPc22Left)) {
              row.NodeInitFlags &= ~kSpiderAskedAgain;
            } else {
              SettleSpiderLink(row);
            }
          }
          if (!(row.NodeInitFlags & kOwnPc18Sent)) {
            // Once: a peer that pings on and on gets one PC18, not one per ping.
            link.SendAdd(OwnPc18(true));
            row.NodeInitFlags |= kOwnPc18Sent;
          }
          if ((row.NodeInitFlags & kFirstPingHandled) && !(row.NodeInitFlags & kPc22Sent)) {
            // A DXSpider takes PC22 only in its handshake, which marks it sent itself; one on
            // a link taken back from the front end would turn it to the old style.
            if (!SpiderLink(row)) link.SendAdd("PC22^\r\n");
            row.NodeInitFlags |= kPc22Sent;
          }
          if (!(row.NodeInitFlags & kFirstPingHandled)) {
            const bool takenBack = (row.NodeInitFlags & kTakenBack) != 0;
            // The handshake may have sent the K record already: the peer has it once.
            const bool kSent = (row.NodeInitFlags & kOwnKSent) != 0;
            row.NodeInitFlags |= kOwnKSent | kFirstPingSeen | kFirstPingHandled;
            // A restarted node has not counted its connections yet, nor heard the peer's
            // PC92: one whose sentences stand in the time table, kept across the restart,
            // speaks it. Such a link, and one set up again, settles before anything its
            // settling stamps is queued, and takes what was held for it first, as it would
            // have taken it at once.
            bool toldOfLink = false;
            const bool settlesHere = WaitsToSettle(row);
            if (takenBack) {
              CountLocalConnections();
              if (HeardPc9x(row.Callsign)) row.NodeInitFlags |= kPeerSentPc92;
            }
            if (settlesHere) {
              row.LinkKind |= 3;
              toldOfLink = MarkPc9xLink(row);
              node_.spots.SendHeldNodeItems();
            }
            if (!kSent) QueueOwnKRecord(row);
            if (IsOwnKindNode(node_, row.Callsign)) {
              // A peer of this kind learns of the users here, who may have logged in long
              // before the link came up; one taken back after a restart of this node still
              // knows them, and is asked for its own instead.
              if (takenBack) {
                link.SendAdd("PC20^\r\n");
              } else if (const std::string users = OwnUsersFor(link.CurrentStream); !users.empty()) {
                link.SendAdd(users);
              }
            }
            if (settlesHere) {
              if (toldOfLink) TellOfPc9xLink(row);
              AnnounceOldStyleLink(node_);
            }
            firstAnswer = true;
          }
          if (row.LinkKind != 3) {
            row.LinkKind |= 3;
            MarkStreamPinged();
            AnnounceOldStyleLink(node_);
          }
          // Mail that waited for a way out may take the new link.
          if (firstAnswer) mail::RemoteUsersSeen(node_, {});
        }
        if (kind == 0) {
          row.StreamIdleCount = 0;
          return;
        }
        if (f[1] != own) return;
        link.SendToStream("PC51^" + f[2] + "^" + f[1] + "^0^\r\n");
        MarkStreamPinged();
      },
      [](const std::exception& e) { return core::Describe(e); });
  return false;
}

void Nodes::NodePing() {
  link::Link& link = node_.link;
  if (link.FirstStream == 0) return;
  const int saved = link.CurrentStream;
  feeds::Feeds& feeds = node_.feeds;
  feeds.RbnUp = false;
  core::TrapVoid(
      node_.core.errors, "NodePing",
      [&] {
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          link.CurrentStream = s;
          link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          const int state = row.StreamState;
          if (state <= 10) continue;
          int limit = 3;
          if (link::IsFeedState(state)) {
            limit = 1;
            if (state == 81) feeds.RbnUp = true;
          } else {
            ++row.StreamIdleCount;
            if (state == 29) limit = 10;
          }
          if (row.StreamIdleCount > limit) {
            row.StreamIdleCount = 0;
            if (state == 81 || state == 82) {
              NodeDisconnect(false, "");
              link.DisconnectQueueAdd(s, 0);
              link.Row(s).StreamState = 0;
            }
            continue;
          }
          if (link::IsFeedState(state)) {
            link.SendToStream(" \r\n");
          } else {
            link.SendAdd(PingSentence(row.Callsign));
          }
        }
      },
      [&](const std::exception&) {
        node_.ui.MonitorVisible = true;
        return std::to_string(link.CurrentStream);
      });
  link.CurrentStream = saved;
}

}  // namespace qz::nodes
