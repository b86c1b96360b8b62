#pragma once
// The bits of a node link's NodeInitFlags: how far its set-up has come. The handshake and
// the ping handling both read and set them, so they are named once here.
namespace qz::nodes {

constexpr int kOwnPc18Sent = 0x01;
constexpr int kOwnKSent = 0x02;
constexpr int kFirstPingSeen = 0x08;
constexpr int kFirstPingHandled = 0x10;
constexpr int kPc20Sent = 0x20;
constexpr int kPc18ByInitNode = 0x40;
// Our PC22 has gone out: sent when the peer's PC20 is answered, or by the first ping.
constexpr int kPc22Sent = 0x80;
constexpr int kPc22Received = 0x100;
constexpr int kPc9xLink = 0x200;
// The peer speaks the old style (PC19/PC16) and ignores PC92: it is told of users by PC16
// and PC17 and never becomes a PC9x link.
constexpr int kOldStyleLink = 0x400;
// A DXSpider that dialled in spoke the old style before the K record after this node's PC18
// reached it; it was answered with the PC92 form and PC20 and has not yet sent its PC22.
// Its answer to that PC20 tells which style it speaks; until then the link is neither.
constexpr int kSpiderAskedAgain = 0x800;
// The peer speaks PC92: it has sent a PC92 record of its own on this link, or it is a
// DXSpider this node dialled whose PC18 said so.
constexpr int kPeerSentPc92 = 0x1000;
// The link was taken back from the front end after a restart of this node: the peer holds
// it as established, so it counts as a link before its first ping answer.
constexpr int kTakenBack = 0x2000;
// The link is an old-style peer that the PC9x links have been told of by a PC92 A record of
// this node: its loss is told them by a D record, and only then.
constexpr int kAnnouncedOldStyle = 0x4000;
// The link was taken back from the front end after a restart of this node in its set-up,
// which started again: what is due to it waits for it until it settles, as for a link taken
// back settled before its first ping answer.
constexpr int kSetUpAgain = 0x8000;
// Our PC20 or PC22 has left for the front end: the peer has it, or will have it, whatever
// becomes of this process. A DXSpider starts its set-up over, in the old style, on a second
// one, so a node that restarts in the set-up never sends either again on that connection.
constexpr int kPc20Left = 0x10000;
constexpr int kPc22Left = 0x20000;
// The peer named its own users in a PC16 on this link while it was no announced old-style
// link (a DXSpider's opening PC16 before it turns to PC92): once the link is a PC9x link,
// this node states them to the other PC9x links under the peer's call, as the peer itself
// names them only in its C record a quarter of an hour later.
constexpr int kUsersByPc16 = 0x40000;
// This node's own PC19 and a PC16 of each of its users went to the peer of the old style:
// from then on each log-in and log-out here goes to it at once as PC16 or PC17.
constexpr int kOwnPc19Sent = 0x80000;

}  // namespace qz::nodes
