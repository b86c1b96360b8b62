#pragma once
// The node protocol and the node links: the node and user lists, the PC92 senders, the
// outgoing connections.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_log.h"
#include "core/text.h"
#include "nodes/kept_links.h"
#include "nodes/network_map.h"
#include "nodes/passed_on.h"
#include "nodes/node_records.h"
#include "nodes/pc9x_stamp.h"
#include "nodes/remote_users_file.h"
#include "platform/timer.h"

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}

namespace qz::nodes {

// What ProcessPC41 made of a sentence: refused by a check, already known with that value,
// or stored in the user's data file.
// NotStored: taken, but the user file could not be written.
enum class Pc41Result { Refused, Unchanged, Stored, NotStored };

// The PC41 sentence of one item of a user's station data (1 name, 2 QTH, 3 location,
// 4 home node), without its CRLF.
std::string Pc41(std::string_view baseCall, int type, std::string_view value);

// What the sentence checks made of a line: handed on, held for the rest of a cut sentence,
// or dropped.
enum class CheckResult { Accepted, Held, Dropped };

// A held piece of a cut sentence grows no longer than this; longer, it is dropped.
inline constexpr std::size_t kPendingLineCap = 4096;

// What the node counts of its own connections over the streams from first to highest:
// logged-in users (state 7), node links (state above 25, or taken back from the front end
// after a restart; plus one for the node itself) and the highest stream in use (0 when none
// is).
struct LocalConnections {
  int users = 0;
  int nodes = 1;
  int highest = 0;
};
LocalConnections CountLocalConnections(const std::vector<link::Stream>& table, int first, int highest);
// Whether the stream is a node link that the local node count counts.
bool CountsAsLocalNode(const link::Stream& row);

// Whether a node link reads PC92 and PC93: its peer has sent a PC92 record of its own (and
// has not chosen the old style). A link whose peer never has is sent announcements, WX and
// talk as PC12 and PC10.
bool ReadsPc9x(const link::Stream& row);
// A split PC93 has nine fields, or ten with the node the item started at before its hop
// field: a DXSpider adds that field to the talk it passes on from a PC10, and to the items of
// a node of the old style behind it. The place of the hop field, always the last before
// the empty one after the final "^"; 0 for a PC93 of any other length.
std::size_t Pc93HopIndex(const core::StringArray& fields);
// The node a split PC93 of either length started at: its origin field when it names one,
// else the node that made the sentence.
const std::string& Pc93Origin(const core::StringArray& fields);
// A link to a node of the old style, which speaks PC19 and PC16 only: an "ARC" node, or a
// DXSpider that chose the old style, whose peer has sent no PC92 record of its own.
bool OldStylePeer(const link::Stream& row);
// A link to a node of the old style that is no DXSpider (an "ARC" node, say): it hears
// this node's own PC19 and PC16 before this node's PC20 or PC22 in the set-up. (handshake.cpp)
bool OldStyleNodeLink(const link::Stream& row);
// An established link to another node, as opposed to a feed, a "SUM" link or a link still
// in its set-up. (link_loss.cpp)
bool IsEstablishedNodeLink(const link::Stream& row);
// A node link taken back from the front end after a restart of this node, not from the
// links it kept on disk, that has not settled yet: whatever is due to it waits for it
// (Spots::HoldForLink).
bool WaitsToSettle(const link::Stream& row);

class Nodes {
 public:
  explicit Nodes(Node& node);

  // Redraws the PC9x page while it is shown: the count grid and time every time, a list
  // pane only when its table's changed flag is set, which it clears. (pc9x_tab.cpp)
  void UpdateTab1();
  // A count of the grid as shown: the number and one blank.
  static std::string Pc9xCountText(int count);
  // The caption above a pane of a kind (1..11), from the tables as they stand and the
  // counts of the last scans.
  std::string Pc9xPaneCaption(int kind, int fullNodes, int fullUsers) const;
  // The rest of the network as the tables that name it hold it: the nodes RoutingList has
  // behind the links here, and the users FullUserList has at other nodes.
  int RemoteNodeCount() const;
  int RemoteUserCount() const { return RemoteUsersHeld; }
  // Whether "<user> <node>" of FullUserList is a user at another node: neither a node's own
  // line nor a user of this node.
  bool IsRemoteUser(std::string_view item) const;
  // How many users FullUserList holds at other nodes, the changes waiting for its merge
  // among them: kept as they come and go, as the totals are read twice a second and a
  // scan of 200,000 entries costs milliseconds. RecountRemoteUsers() counts them afresh,
  // after the list was written whole.
  int RemoteUsersHeld = 0;
  void RecountRemoteUsers();
  // Counts the rest of the network again into RemoteNodes and RemoteUsers.
  void CountNetwork();
  // No timed PC92 records: the K record goes out at link set-up and on the first ping.
  void PC92PeriodicSend() {}
  void SendPC92Keepalive() {}
  // --- outgoing links (connect.cpp)
  // RemoteNodeType of every outgoing connection from the node table (first exact match).
  void LoadRemoteNodeType();
  // Asks the front end to open outgoing connection i (1..OutgoingCount).
  void ConnectNode(int i);
  // The minute job's reconnect step: every sixth tick with the front-end link up, dials
  // the active connections (not "RBN") whose call no node or feed stream carries.
  void ReconnectNodes();
  // Whether a stream from the first to the highest in use carries the call; linksOnly:
  // only streams in a node or feed state (above 10) count.
  bool CallOnAnyStream(std::string_view call, bool linksOnly) const;
  // Reads a hop field ("H" and a count) into HopCount and lowers it by one in place.
  // True for a count of 2 to 100; "H1" becomes "H0" with LastHopFlag set.
  bool HopsOk(std::string& hopField);

  // --- intake and dispatch of one line of a node or feed stream (dispatch.cpp)
  // One line received on the node or feed stream CurrentStream; may change CurrentStream
  // while a handler runs and sets it back.
  void ProcessNodeData(std::string_view line);

  // --- the sentence checks (sentence_checks.cpp)
  void InitPcTypeFlags();
  // Whether the sentence in RxSplit is complete and well formed for its type. line may be
  // completed in place (a PC11 without its final "~"). A refusal is held (a possible cut
  // sentence, in PendingLine) or dropped with a log line.
  CheckResult HopCheckEtc(int pcNumber, std::string& line);

  // --- link set-up (handshake.cpp)
  // The handshake events of the current stream: a front-end "AA03" record, a PC18, or
  // (skipParse) a PC20 or PC22 of the peer.
  void InitNode(bool skipParse, std::string_view line);
  void ProcessPC20(std::string_view line);
  void ProcessPC22(std::string_view line);
  // Makes an established link of the current stream a PC92/PC93 link, and tells it and the
  // other links what a new such link is told: the two steps below.
  void MarkStreamPinged();
  // Marks the established link a PC92/PC93 link; true when it became one now.
  bool MarkPc9xLink(link::Stream& row);
  // Tells the new PC92/PC93 link of the current stream the nodes behind the other links,
  // and them of it.
  void TellOfPc9xLink(const link::Stream& row);
  // True when this PC19 or PC21 closes a loop (the same two lines back within seconds).
  bool LoopingPC19PC21(std::string_view line);
  void ProcessPC19();
  // The current stream's node state from the node table (a link identified by its PC19).
  void SetNodeTypeFromList();
  // The row of the node table that names the call (first match, SSID included); 0: none.
  int NodeTableRow(std::string_view call) const;
  // Whether the current stream, logging in as the node-table call, may become a link.
  bool NodeLoginAllowed(std::string_view call);

  // --- links with DXSpider nodes (spider_link.cpp)
  // A DXSpider link this node dialled, before the peer's PC22: it stays silent until the
  // peer's PC18 and sends no PC18 of its own.
  static bool DialledSpider(const link::Stream& row);
  // The connector's answer to the acceptor's PC18: the configuration in the form the PC18
  // asks for (PC92 with "pc9x" in it, else PC19 and PC16), then PC20.
  void AnswerSpiderPc18(link::Stream& row, bool pc9x);
  // A link to a DXSpider node, in any of its states.
  static bool SpiderLink(const link::Stream& row);
  // A DXSpider link that the peer dialled, before its PC22.
  static bool SpiderDialledIn(const link::Stream& row);
  // The acceptor's answer to a dialling DXSpider's PC20: the PC92 configuration, then PC22
  // when the peer has spoken PC92, else PC20 to hear its configuration again.
  void AnswerSpiderPc20(link::Stream& row);
  // The dialling DXSpider's PC22 after this node's second PC20: a peer that sent PC92 is a
  // PC92 link; one that did not gets the old-style configuration and PC22.
  void SettleSpiderLink(link::Stream& row);
  // A PC92 record whose origin is the node of the current link: the peer speaks PC92.
  void NotePeerPc92();
  // This node's configuration for a link: the K record and the local users as one A record,
  // or the own PC19 and a PC16 per local user.
  void SendOwnConfiguration(link::Stream& row, bool oldStyle);
  // The old-style form of it, once per link: the own PC19 and a PC16 per local user.
  void SendOldStyleConfiguration(link::Stream& row);

  // --- pings (pings.cpp)
  bool ProcessPC51(std::string_view line);
  // The periodic pass over the links: pings, feed keep-alives, the silent-RBN drop.
  void NodePing();
  // "PC51^<peer>^<own call>^1^" with CRLF.
  std::string PingSentence(std::string_view peer) const;

  // --- PC92 records (pc92.cpp)
  // The own PC92 record of a type ("K", "A", "D") with its CRLF.
  std::string makePC92(std::string_view type, std::string_view entry, std::string_view extra);
  // The time stamp of the next PC92/PC93 sentence: seconds of the UTC day, strictly rising.
  std::string TxTSM();
  void OutputToMostNodesY(std::string_view line) { OutputToMostNodes(line, true, "Y"); }
  // The own PC18 sentence; withPc9x: " pc9x" in the software text.
  static std::string OwnPc18(bool withPc9x);
  // The own K record with the counts as they stand.
  std::string OwnKRecord();
  // Queues the K record for the link of the current stream, unless its peer is of the old
  // style, which reads no PC92.
  void QueueOwnKRecord(const link::Stream& row);
  // Gives each record of this node in a queued entry (a record of the send queue with the
  // texts joined to it) the next stamp, in order, as the entry leaves. What a link's set-up
  // queued is stamped so after every record of this node that left for any link while it
  // waited: a peer that heard one of those first (a DXSpider through a neighbour, which keeps
  // one last stamp per node) would otherwise refuse the set-up's K and A records as old.
  void StampAsTheyLeave(std::string& queued);

  // --- minor node-management sentences and link loss (link_loss.cpp)
  bool ProcessPC16();
  bool ProcessPC17() { return false; }
  bool ProcessPC24();
  bool ProcessPC34(std::string_view line);
  bool ProcessPC35(std::string_view line);
  bool ProcessPC38() { return false; }
  bool ProcessPC39(std::string_view line);
  // Tidies the network tables after the node link (or local skimmer) of the current
  // stream has ended and tells the PC9x links with a PC92 D record. Closes nothing.
  bool NodeDisconnect(bool flag, std::string_view text);
  // A node link that ended while this node was away (the row as the node last knew it, in
  // no stream): the network hears of it as of a loss now, PC92 D on the PC9x links (with the
  // nodes this node stated behind an old-style link that no road reaches any more) and PC21
  // on the old-style ones, and the network tables forget what came over it.
  void LinkEndedWhileAway(const link::Stream& gone);
  // The current stream's node link, taken back after a restart of this node in its set-up
  // (keptFlags: how far it had come): the set-up starts again as at its log-in.
  void SetUpAgain(int keptFlags);
  // The DXSpider links this node dialled that were set up again with the peer's PC18 not
  // answered, and that no PC18 has reached since: they are answered as to a PC18.
  void AnswerLostSpiderPc18s();
  // How long a link set up again waits for a PC18 the front end may hold for it.
  static constexpr int kLostPc18WaitMs = 1000;
  // A record of the send queue has left for the front end on the stream: a PC20 or PC22 in
  // it is marked on the link, and kept on disk at once.
  void NoteSetUpLeft(int stream, std::string_view record);

  // --- PC92 K and PC93 reception (pc9x_reception.cpp)
  // True when the time table took the sentence in as new.
  bool ProcessPC9x(int pcNumber, std::string_view line);
  bool ProcessPC93();
  // Whether the relay of a split PC93 on the current stream reaches any link. (pc9x_reception.cpp)
  bool Pc93GoesOn(const core::StringArray& fields) const;
  // Keeps FullUserList from the users that a PC92 A, C or D names at a node, so that mail
  // finds the linked node where its addressee is seen.
  void NoteRemoteUsers(std::string_view line);

  // --- the node time table (node_times.cpp)
  // Whether a PC92 K or PC93 is new; records its node's stamp when it is. Splits the line
  // into RxSplit.
  bool ProcessPC9xTimes(std::string_view line);
  // Marks the nodes silent for more than about three hours.
  void NodeTimeOut();
  // Whether the time table holds the node as heard and not silent: a K record or PC93 of
  // its own has been taken in.
  bool HeardPc9x(std::string_view call) const;
  // Whether the time table holds the node as a DXSpider (kind "S" of its K record).
  bool SpiderOrigin(std::string_view call) const;
  void LoadNodeTsmList();
  // The network totals from the time table.
  void ShowNodeUserTotals();
  // The PC9x page's summary of the local and network totals, the network counted again.
  void ShowNodeUserTotalsLine();

  // --- the local user lists and the PC92 A/D batches (user_lists.cpp)
  // Enters "<call><blank and stream>" in LocalUserList, replacing an entry of the call;
  // true when the call was not listed.
  bool UserAdd(std::string_view call, std::string_view streamSuffix);
  // Removes the entry of the call on the current stream; true when it was there.
  bool UserDelete(std::string_view call);
  // A log-in (login) or log-out of the call for the next batch: it cancels the call's
  // pending change of the other kind, or joins its own list.
  void BatchUser(std::string_view call, bool login);
  // A user the last process left logged in, whose connection ended while the node was
  // away: his log-out joins the batch, unless he has logged in here again since. True when
  // the network is to hear of it.
  bool UserGoneWhileAway(std::string_view call);
  // Tells every PC9x link of the users who came and went since the last batch: one PC92 D
  // record of those gone and one A record of those come, the same records to every link,
  // and empties the two lists; after a restart, not before the front end has reported the
  // links it holds.
  void SendUserConnDiscInfo();
  // The PC92 A record of the users here (empty when there is none) for the link on the
  // stream, about to be told of them; the batch pending goes first, to every link and to it.
  std::string OwnUsersFor(int stream);
  // A statement of the users here is about to be made to the stream's link (0: to every
  // link): the batch pending goes first, as it goes to every link. True when the batch named
  // every user here: the statement would tell the link nothing more.
  bool StatementFollows(int stream);
  // The link on the stream has settled: one that this process has not told of the users
  // here (taken back from the front end after a restart) hears of them at once, once what
  // its settling sends has left.
  void TellSettledLinkOfUsers(int stream);

  // --- the network tables (tables.cpp)
  void AddToUserByUser(std::string_view user, std::string_view node, int stream);
  void RemoveFromUserByUser(std::string_view user, std::string_view node, int stream);
  // Inserts an entry in order, or (keyFirstWord) replaces the entry of the same first word.
  void AddSingleItem(core::StringArray& list, std::string_view entry, bool keyFirstWord);
  // Removes the entry found by the key (the first word, or the whole entry); the array
  // shrinks by one.
  void RemoveSingleItem(core::StringArray& list, std::string_view entry, bool keyFirstWord);
  // The same for a table that keeps its count beside it.
  void RemoveSingleItemNew(core::StringArray& list, std::string_view entry, bool keyFirstWord,
                           int& count);
  // Removes the run of entries whose first word is the node.
  void UpdateArrayOld(core::StringArray& list, std::string_view nodeCall, bool removeOnly, int& count);
  // DepNodeList from DepUserList (the link's ConnectedNodeList), and back.
  void ReSortUsersByNode();
  void ReSortUsersByUser();
  // The linked nodes that talk looks for remote addressees in, from DepUserList.
  void RefreshRemoteCallList();
  // LocalNodeCount (links above state 25 and the node itself) and LocalUserCount (streams
  // in state 7), counted from the stream table.
  void CountLocalConnections();

  // Checks one PC41 user-information sentence ("PC41^call^type^value^H..^~") and stores a
  // new or changed item in the user's data file; relays nothing. The settings writer is
  // quiet while the SET family holds the prompt back. (pc41.cpp)
  Pc41Result ProcessPC41(std::string_view line);
  // --- the PC9x fan-out (fan_out.cpp)
  // Sends a node sentence (with its CRLF) to the node links: with pc9xFlag to the PC92/PC93
  // links, as broadcast records or one record per stream; tag "Y" marks the node's own PC92
  // records. The origin stream and the link of the sentence's own node get nothing.
  // A link that waits to settle after a restart gets the sentence (a PC92 record aside)
  // once it has, if it then takes it.
  void OutputToMostNodes(std::string_view line, bool pc9xFlag = false, std::string_view tag = {});
  // Whether the settled node link takes a sentence of the PC9x fan-out: on the broadcast
  // road a link marked for it, on the other any PC9x state; a PC93 only if it reads PC93.
  bool TakesPc9xSentence(const link::Stream& row, bool pc93, bool broadcast) const;
  // The road the fan-out sends on now: the broadcast pair or a record per stream.
  bool BroadcastRoad() const;
  // False when the sentence (its origin node and stamp) repeats the one sent just before.
  bool IsNotDupe(std::string_view originNode, std::string_view stamp);
  // The PC92 records and PC93 sentences the fan-out has sent, each of which it sends once.
  PassedOn Passed;
  // Whether the fan-out sends the PC92 or PC93 line: it has not sent it before.
  bool FirstPass(std::string_view line);

  // --- listings (tables.cpp)
  // LocalUserList as base calls and streams, index for index.
  void MakeNoSsidList();
  // Fills the link's local skimmer list with the directly linked nodes.
  void MakeNodeList();
  // Empties the PC41 lists and their counters.
  void ResetPc41Lists();
  // The items of one PC41 type (1 to 5) taken in since the lists were last emptied.
  int Pc41Count(int type) const;
  // Leaves the network tables with this node alone: the node time table, the PC92, route,
  // node version and repeat lists empty under their names, the user tables holding only
  // this node; every pane showing one of them is redrawn at the next refresh.
  void ClearNetworkTables();

  // The lists written into data/pc9x when the node closes; element 0 is each list's name
  // line. PC92List and FullUserList keep spare slots above their counts.
  core::StringArray NodeTsmList;
  core::StringArray PC92List;
  int PC92ListCount = 0;
  core::StringArray FullUserList;
  int FullUserListCount = 0;
  core::StringArray RoutingList{std::string()};
  int RoutingListCount = 0;
  // FullUserList and RoutingList on disk, for a restart while the front end holds the links.
  RemoteUsersFile KeptRemoteUsers;
  // The settled node links on disk, for the same restart: each is taken back as it was.
  KeptLinks LinksKept;
  // FullUserList or RoutingList changed: the file follows (at the end of the reader's pass
  // for a link that came or went, within a second for the rest), and the counts
  // shown (the PC9x page, the Users tab) at the next user-list refresh, half a second from
  // the first change however often the links change them meanwhile.
  void NetworkTablesChanged();
  bool RoutingListChanged = false;
  core::StringArray NodeVersionList{std::string()};
  bool NodeVersionListChanged = false;
  bool PC9xDupeChanged = false;
  bool PC92ListChanged = false;
  // Set by AddSingleItem when a keyed entry already held the new text; callers clear it.
  bool ItemUnchanged = false;
  core::StringArray PC9xDupe;  // the PC9x repeat list
  core::StringArray RxSplit;  // the fields of the sentence being processed
  int PCnr = 0;               // its PC number, once the checks have accepted it
  int HopCount = 0;          // the count HopsOk last read
  bool LastHopFlag = false;  // the item in hand used its last hop: no node lines
  int LowestHopSeen = 100;   // the lowest relayed hop count of 82 and more seen

  // Bit 1: a hop field second to last; bit 2: a final "~". Index: PC number - 10.
  std::array<int, 90> PcTypeFlags{};

  // The PC19/PC21 loop detector: the last line of each, when it came (seconds of the UTC
  // day) and whether it was a repeat; loops found since start.
  struct LoopMemory {
    std::string line;
    double time = -100;
    bool repeat = false;
  };
  LoopMemory LastPc19, LastPc21;
  int PC1921LoopCount = 0;

  // The last PC92/PC93 time stamp handed out, in seconds of the UTC day; none since start.
  std::optional<double> LastTxTsm;
  // Streams above 25 plus the node itself, and logged-in users, as last counted.
  int LocalNodeCount = 0;
  int LocalUserCount = 0;
  // Sentences dropped by the checks and held pieces given up since start.
  int DroppedSentences = 0;
  // The local users ("<call> <stream>") and the network user tables the link resets and fills.
  core::StringArray LocalUserList{std::string(" LocalUserList")};
  bool LocalUserListChanged = false;
  core::StringArray UsersSortedByUser{std::string("  UsersSortedByUser")};
  int UsersSortedByUserCount = 0;
  bool UsersSortedByUserChanged = false;
  core::StringArray UserByNode{std::string()};
  bool UserByNodeChanged = false;
  bool FullUserListChanged = false;
  // The nodes PC92 or PC93 sentences have come from (their field 1), sorted; their
  // announcements arrive as PC93, so a PC12 of theirs is ignored.
  core::StringArray Pc9xNodeList{std::string(" Pc9xNodeList")};
  // "<call> <node> <stream>" of the users and nodes reachable over the node links, sorted
  // by call.
  core::StringArray RemoteCallList{std::string()};
  // The shape of the network: which nodes are linked to which, and the roads to them.
  NetworkMap Network;
  // The records of each other node that still say something of its network, to pass on to
  // a node that links up.
  NodeRecords Records;
  // The nodes the network map forgot, each with the connections of the node links up when
  // it did: a link that came up later may pass on the node's records older than its newest
  // taken here, as what it knows of the node now.
  struct Forgotten {
    std::vector<int> told;
    std::uint64_t time = 0;  // the count of ForgottenTimes it was forgotten at, last
  };
  std::map<std::string, Forgotten, std::less<>> ForgottenNodes;
  // The users FullUserList held at each node the map forgot, as they were then: a DXSpider
  // reached again names its users only in its C record, hours on, while the K record it
  // sends at once counts them. When that count is as many, what was known holds, and the
  // users are listed again. Kept for as long as a C record of the node would have come.
  struct UsersKeptAside {
    std::vector<std::string> users;
    std::int64_t sinceMs = 0;
  };
  std::map<std::string, UsersKeptAside, std::less<>> UsersAside;
  static constexpr std::int64_t kUsersAsideMs = 4 * 3600 * 1000;
  static constexpr std::size_t kUsersAsideMost = 4096;
  // A K record of the node, taken in on the current stream, counts its users: those kept
  // aside for a DXSpider come back when they are as many, and are let go in any case.
  // (remote_users.cpp)
  void UsersCountedAgain(std::string_view nodeCall, std::string_view count);
  // The order they were forgotten in, with the count each time: the oldest go first once
  // there are too many to keep, each at no more cost than a look-up.
  std::deque<std::pair<std::string, std::uint64_t>> ForgottenOrder;
  std::uint64_t ForgottenTimes = 0;
  // Per node-link connection (its id), the nodes its PC16 named as linked to its node: what
  // an old-style peer tells holds while the connection does. (link_loss.cpp)
  std::map<int, std::set<std::string, std::less<>>> NamedOverConnection;
  // What the connection of the node link told of roads goes with it: the links its PC16
  // named that no other node named, and the nodes heard over it unless another connection
  // of the same node stands. (link_loss.cpp)
  void ForgetWhatConnectionTold(std::string_view via, int connId);
  // A record changed the shape of the network during the reader's pass: the roads are
  // worked out again, and what is drawn from them, once when the pass ends.
  bool NetworkDue = false;
  // The version of the roads RoutingList was drawn from (the empty map's to begin with).
  std::uint64_t RoutesDrawn = 0;
  // The nodes whose row of RoutingList was drawn again since the file of what the links told
  // last compared its ways with it, or RowsRedrawnAll: the table was drawn whole.
  std::set<std::string, std::less<>> RowsRedrawn;
  bool RowsRedrawnAll = true;
  // How many rows of RoutingList go over each link: which links the routes use changes far
  // less often than the routes do.
  std::map<std::string, int, std::less<>> RoutesOverLink;
  // Users noted at other nodes that FullUserList does not hold yet, and users it holds who
  // have gone: a burst of thousands, or a steady coming and going in a list of many
  // thousands, is merged into it in one pass, not shifted in and out one by one. Whatever
  // reads FullUserList merges them first (MergeUserChanges); the refresh of the tables does
  // so at the latest half a second after a change.
  std::set<std::string, std::less<>> UsersToAdd;
  std::set<std::string, std::less<>> UsersToDrop;
  void MergeUserChanges();
  // How many users FullUserList holds at each other node, as the links told of them: a
  // node's whole list is compared with the table only when it has any there.
  std::map<std::string, int, std::less<>> UsersHeldAt;
  // Something came apart since this node last stated its picture, and now came together
  // again: this node states its own picture afresh on every PC9x link a moment later, unless
  // what came together lies over a link of its own that came up since the last coming
  // apart. links: this node's links now. (restate.cpp)
  void NoteReach(const std::vector<std::string>& links);
  // This node's own picture, in records of its own with fresh stamps in the order they go:
  // the nodes linked here, the nodes and users behind its old-style links and the users it
  // states for a PC9x link that named them in a PC16, and its own users. (restate.cpp)
  std::vector<std::string> OwnPicture();
  static constexpr int kRestateMs = 2000;
  static constexpr int kFarCopiesLookMs = 250;
  // The stream whose node link NodeDisconnect is tidying away: no road starts with it any more,
  // though its row stands until the close is done.
  int EndingStream = -1;
  // The linked-node records "<node> <user> <stream>" (DepUserList, the link's
  // ConnectedNodeList, with the first two words swapped), element 0 included.
  core::StringArray DepNodeList{std::string()};
  // The users whose log-in (log-out) the PC9x links have not been told of yet.
  core::StringArray AddUserList{std::string(" AddUserList")};
  bool AddUserListChanged = false;
  core::StringArray DeleteUserList{std::string(" DeleteUserList")};
  bool DeleteUserListChanged = false;
  // Parallel to LocalUserList: the call without its SSID and the stream.
  core::StringArray NoSsidCalls;
  std::vector<int> NoSsidStreams;

  // The node time table's totals: live nodes and the users they announced in their K
  // records. No count shown is taken from them: a DXSpider announces its users at link-up
  // and then only hours later, while its A and D records name each one as he comes and goes.
  int NetworkNodeCount = 0;
  int NetworkUserCount = 0;
  // The rest of the network at the last count (CountNetwork): the nodes and the users the
  // links have named. Every summary line, Users tab caption and refresh of the PC9x page
  // counts again, and the welcome does.
  int RemoteNodes = 0;
  int RemoteUsers = 0;
  // The network's totals, wherever they are shown, as the PC9x page's grid gives them: this
  // node's links (itself among them) and users, and the rest of the network as last counted.
  int TotalUserCount() const { return LocalUserCount + RemoteUsers; }
  int TotalNodeCount() const { return LocalNodeCount + RemoteNodes; }
  bool ConnCountsChanged = false;
  // The summary line of the totals, as last shown.
  std::string NodeUserTotalsText;
  // The node and stamp of the last K record taken in with a whole-second stamp.
  std::string LastKNode;
  std::string LastKStamp;
  // PC93 and K records taken in since start, by kind.
  int Pc93AnnCount = 0;
  int Pc93TalkCount = 0;
  int Pc93WxCount = 0;
  int Pc93ChatCount = 0;
  // How the PC9x fan-out writes: 0 not decided yet, 1 broadcast records, 2 per stream.
  int FrontEndSendMode = 0;
  std::string Pc9xSender;  // field 1 of the sentence being fanned out
  // The repeat memory of IsNotDupe: field 1, field 2 and the stream's call of the last
  // sentence sent, and the repeats found.
  std::string DupeField1, DupeField2, DupeCall;
  int DupeRepeatCount = 0;

  // The user information taken in since start-up, by PC41 type 1..5 (element 0 unused):
  // "<base call> <value>", one entry per call, in the order the calls came.
  std::array<core::StringArray, 6> Pc41Lists{};
  // Sees every PC41 item handed to the settings writer: the file's call, the record and
  // the quiet flag.
  std::function<void(std::string_view call, std::string_view record, bool quiet)> OnPc41Stored;
  // The files of data/userRemote: at most this many, counted once when first needed (-1
  // until then) and then as PC41 adds them; a call that has none gets none past the cap.
  int MaxRemoteUserFiles = 20000;
  int RemoteUserFiles = -1;
  bool RemoteUserCapLogged = false;

  // Per node-link stream, what its sentences may add to the error log in a minute. An
  // entry stays with its stream (a handler may close the link whose sentence it runs); a
  // close only writes its count and starts it afresh. (dispatch.cpp)
  std::unordered_map<int, core::LineBudget> LinkLogBudgets;
  // The link on the stream closed: the count of the lines its sentences left out of the
  // error log is written now.
  void CloseLinkLogBudget(int stream);

  // Per outgoing connection (from 1), the node type its call has in the node table; only
  // LoadRemoteNodeType sizes it.
  std::vector<std::string> RemoteNodeType{std::string()};

 private:
  // Splits, checks and dispatches one line; mayHold: a possible cut sentence may wait in
  // PendingLine. marker: how far the handling got, for the fault report. (dispatch.cpp)
  CheckResult Intake(std::string& line, bool mayHold, int& marker);
  // The broadcast road of the PC9x fan-out. (fan_out.cpp)
  void OutputToMostNodesWorker(std::string_view line, bool pc9xFlag, std::string& tag);
  // Whether the batch of pending log-ins and log-outs is to go out at once.
  void CheckBatchSize();
  // Sends the pending batch of log-ins and log-outs to every PC9x link, and to the link of
  // the stream alsoTo in its set-up; false when it must wait (no front end, or a restart
  // whose reports are not over).
  bool SendUserBatch(int alsoTo);
  // The connections (ids) this process has stated the users here to: they hear every batch.
  std::set<int> statedTo_;
  // A statement was made that the pending batch could not go ahead of.
  bool statedSinceBatch_ = false;
  // The last batch sent named every user here among its log-ins.
  bool batchNamedAll_ = false;
  // The copies of PC92 records and PC93 refused for their hop count alone, by origin: round a
  // loop the first copy may come the long way before the map knows the short one, and no
  // second copy comes. Each is taken once its origin proves near: a copy of it taken by its
  // count, or the map reaching it within a record's reach; older ones expire, and there is
  // a bound on how many wait. (pc9x_reception.cpp)
  struct FarCopy {
    Pc9xStamp stamp;
    int pcNumber = 0;
    int stream = 0;
    int connId = 0;
    std::string line;
    std::int64_t heldMs = 0;
  };
  std::map<std::string, std::vector<FarCopy>, std::less<>> farCopies_;
  std::size_t farCopyCount_ = 0;
  static constexpr std::size_t kFarCopiesMost = 4096;
  static constexpr std::int64_t kFarCopyKeepMs = 60000;
  // The origin whose newer held copies follow the one on hand.
  std::string farCopiesAfter_;
  // Whether the copy on hand is one taken on its origin's proof: its count is not looked at.
  bool nearProven_ = false;
  friend bool Pc92RecordIsNew(Node& node, std::string_view line);
  // Holds the copy on hand, refused for its count alone; true when it was so refused.
  bool HoldFarCopy(int pcNumber, std::string_view line);
  // Takes the copies held of the origin stamped before the given stamp (all: none given),
  // in the order of their stamps.
  void TakeFarCopies(std::string_view origin, std::optional<Pc9xStamp> before);
  // The held copies whose origin the map now reaches, and the expiry of the others.
  void LookAtFarCopies();

  // The links that settled since the last look, and what tells them (usersOwedTimer_).
  std::set<int> usersOwed_;
  void TellOwedLinksOfUsers();
  // A link left error-log lines out: the count is written when the minute ends, also when
  // the link sends nothing more. (dispatch.cpp)
  void ArmLinkLogMinute();
  void EndLinkLogMinutes();
  // Sends OwnPicture to every PC9x link. (restate.cpp)
  void Restate();

  Node& node_;
  platform::Timer linkLogMinute_;
  // Holds this node's statement of its own picture back for a moment after what came apart
  // came together again, so that one change makes one statement. (restate.cpp)
  platform::Timer restate_;
  // NetworkMap's counts when last compared; per link of this node, how many times things
  // had come apart when it came up (apartSeen_ then): its set-up told what lies over it.
  std::map<std::string, std::uint64_t, std::less<>> reachSeen_;
  std::map<std::string, std::uint64_t, std::less<>> lossSeen_;
  std::uint64_t apartSeen_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> linkSince_;
  // Something came apart that no statement has followed yet; a node that has just started
  // has stated nothing.
  bool unstated_ = true;
  // The time table goes to its file a few seconds after it changed, not only at the close:
  // after a crash the node still knows its peers' newest stamps, and which links speak PC92.
  platform::Timer nodeTimesWrite_;
  static constexpr int kNodeTimesWriteMs = 5000;
  void NodeTimesChanged() {
    if (!nodeTimesWrite_.Enabled()) nodeTimesWrite_.Restart();
  }
  // The time table's last node and the index of its record, so that a run of sentences
  // from one node skips the search.
  std::string lastTsmNode_;
  std::size_t lastTsmIndex_ = 0;
  // The PC93s taken in, by origin, for the quarter hour a stamp stays current: a node's
  // sentences reach this node by different roads in an order of their own (a DXSpider
  // sends talk down one link only, announcements to all), so a PC93 stamped before the
  // origin's last stamp may still be new. It is new when no PC93 of that origin, stamp and
  // text was taken. The memory speaks only for stamps after `floor`: those taken before it
  // began (in another process), or forgotten since, are judged by the stamp alone.
  struct Pc93Seen {
    Pc9xStamp stamp;
    std::string digest;
    std::int64_t takenMs = 0;
  };
  struct Pc93Memory {
    std::optional<Pc9xStamp> floor;
    std::deque<Pc93Seen> seen;  // in the order taken
  };
  std::map<std::string, Pc93Memory, std::less<>> pc93Seen_;
  std::size_t pc93SeenCount_ = 0;
  static constexpr std::int64_t kPc93SeenKeepMs = 900000;
  static constexpr std::size_t kPc93SeenMost = 100000;
  // The origin's memory, less what has expired; made with the stamp the table held for it.
  Pc93Memory& Pc93MemoryOf(const std::string& origin, std::optional<Pc9xStamp> held);
  // Where each base call's entry stands in Pc41Lists: a burst of new calls from a peer costs
  // a lookup each, not a shift of the whole list.
  std::array<std::unordered_map<std::string, std::size_t>, 6> pc41Index_{};
  platform::Timer usersOwedTimer_;
  platform::Timer farCopiesLook_;
  platform::Timer spiderPc18Wait_;
};

// Whether the dispatch table names a handler for the PC number. (dispatch.cpp)
bool HasDispatchHandler(int pc);

}  // namespace qz::nodes
