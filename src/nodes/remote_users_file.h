#pragma once
// What the links told of the rest of the network (FullUserList and RoutingList), kept on
// disk in data/pc9x/RemoteUsers.txt, so that a node that restarts while the front end holds
// its links still knows where the users behind them are. A peer names its users when the
// link comes up, and a DXSpider only hours later again: a link taken back gets no second
// telling.
//
// What changed goes to a small file beside it (RemoteUsersGone.txt), at the end of the
// reader's pass that told it, as a line: a user gone, "<node> <user>"; a node forgotten with
// all it held, "<node>"; a user come, "+ <link> <connection id> <node> <user>"; a node come
// into reach, "= <link> <connection id> <node>"; a record kept, "* <link> <connection id>
// <record>". What the links told must not be lost: a user gone would come back from a file
// written before he went, and be listed for good, as no link tells of him again; a node cut
// off would come back with its users; a user who came would be missing until his node next
// states itself, hours later for a DXSpider. The read plays those lines over what the file
// names, in order, up to the last whole line; a line the file already holds changes
// nothing, so playing one twice does no harm.
//
// What is kept follows the tables: at the end of each pass, each node that RoutingList
// reaches over a node link is named in the files with that link's connection, and with it
// each user seen there, as a restart would take them back. A node's way is the one
// RoutingList gives, not the road of the map; a link is a row of its own only once it told
// something over itself, so a link that counts among the local nodes with no row yet is
// named over itself, as SH/CL names it. Of two connections of one call, the one that
// finished its set-up, which the other makes way for. The links are looked at after every
// pass, whether a table changed or not: the end of one of two connections of a call
// changes no table. A node that comes into the files comes with all its users, however
// long the tables held them.
//
// The file itself is rewritten only when those lines have grown past it (once they no
// longer come fast: a burst of 200,000 users is written once, after it, not each time its
// lines outgrow the file it grows), when a link comes or goes (a link first named in the
// tables, one that left them, a new connection of one), when a node is reached over another
// link or out of reach without being forgotten (no line tells those), and when the node
// closes: a peer of 200,000 users that tells 30 log-ins a second costs their lines, not
// 6 MB a second. The lines are appended on the loop, as the process may die at any time
// after the pass; once a second a worker thread syncs them, so that the loop never waits
// for the disk. A rewrite is written so too: on the loop, where the tables are, a piece at
// a time into new files beside the two, so that the text is never held whole (6 MB at
// 200,000 users); the worker syncs them and renames them over the two. A rewrite takes the
// file of lines over as RemoteUsersGone.<n>.txt, every time: a line left behind would be
// played over the rewrite that holds it, naming a way the rewrite moved. The worker removes
// each such file once a rewrite that holds it is on disk.
//
// Beside it, RemoteRecords.txt keeps the records of those nodes that the node keeps to tell
// a new link (NodeRecords), as "<link> <connection id> <record>", written with the file. A
// node of this kind states itself again when it comes back into reach, but a DXSpider
// does not: without them a link that comes up after a restart would learn a DXSpider's
// users only from its next C record, hours later. A node taken back is one those records
// name in the links from the link it is reached over (a node of an old-style link: one it
// named users at), and a record is taken back only of the shape and length a peer's is; a
// file of a version that kept no records is taken as it stands.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/reporter.h"
#include "platform/timer.h"

namespace qz {
class Node;
}
namespace qz::platform {
class Worker;
}
namespace qz::link {
class Link;
}

namespace qz::nodes {

class RemoteUsersFile {
 public:
  explicit RemoteUsersFile(Node& node);
  // Finishes what was handed to the worker: what a pass handed on is on disk once the node
  // is gone. Changes not handed on yet are lost, as in a kill.
  ~RemoteUsersFile();
  RemoteUsersFile(const RemoteUsersFile&) = delete;
  RemoteUsersFile& operator=(const RemoteUsersFile&) = delete;

  // The tables changed: the end of the pass brings the file up to date, and the lines are
  // synced within kWriteEveryMs. No file work here: the tables change with every record a
  // link sends.
  void Changed();
  // "<user> <node>" left the tables, came into them, or the node left them with all it
  // held: the change reaches the disk at the end of the reader's pass, before the whole
  // file does.
  void Gone(std::string_view item);
  void Came(std::string_view item);
  void Forgotten(std::string_view nodeCall);
  // A record of another node was taken to be kept (NodeRecords): it reaches the disk so too.
  void Took(std::string_view record);
  // The end of a reader pass: its changes go to the file of lines now, and so do the nodes
  // newly reached; a change of the links, or a way that moved or went, rewrites the file.
  void Note();
  // Writes what changed now and waits for the disk (the node closes).
  void Flush();
  // Waits for the disk, writing nothing new: the files as a kill now would leave them.
  void WaitForDisk();
  // A node link the front end held across a restart of this node: what it told before the
  // restart comes back, when the file names this same connection. Only the file as the
  // node found it counts, whatever the node has written since, and only in the first
  // kTakeBackMs after it was read: the front end reports its links at once, and a later
  // report (the front end's link came back) finds the tables as the node keeps them.
  void TakeBack(std::string_view linkCall, int connId);
  // Whether the file as the node found it named the link on that connection: the link had
  // told of itself, so the network knew of it.
  bool Named(std::string_view linkCall, int connId);
  // The nodes the file as the node found it held behind the link on that connection (the
  // link's own node left out), in the order it named them.
  std::vector<std::string> NodesFoundBehind(std::string_view linkCall, int connId);
  // What the file as the node found it holds, the changes beside it played over it, as its
  // lines: "<link> <connection id> <node>" and "<link> <connection id> <node> <user>", in
  // byte order, less what a take-back took.
  std::vector<std::string> Found();

  std::filesystem::path Path() const;
  std::filesystem::path RecordsPath() const;
  // The removals not yet in a whole file on disk; those a write took over are numbered.
  std::filesystem::path GonePath(std::int64_t taken = 0) const;
  // The rewrites of the file the node began since it started.
  std::int64_t Rewrites() const { return rewrites_; }
  // The bytes handed to the disk since the node started: rewrites and lines.
  std::int64_t BytesHanded() const { return bytesHanded_; }

  static constexpr int kWriteEveryMs = 1000;
  static constexpr int kTakeBackMs = 60000;

 private:
  // One line of the file: a node reached over the link of that connection, and one of its
  // users (or none).
  struct Entry {
    std::string link;
    int connId = 0;
    std::string node;
    std::string user;
  };
  // One line of the records file: a record a node reached over the link of that connection
  // made, as it was passed on.
  struct HeldRecord {
    std::string link;
    int connId = 0;
    std::string line;
    std::size_t at = 0;  // its place among the changes found; 0: of the file
  };
  // A change noted for the file beside it.
  struct Change {
    enum class Kind { Gone, Came, Forgotten, Record } kind;
    std::string text;  // "<user> <node>", the node, or the record
  };
  // A node link that has begun to speak as a node: its connection, and whether it counts
  // among the local nodes (SH/CL names its node, RoutingList or not).
  struct LinkConnection {
    int connId = 0;
    bool local = false;
  };
  using Connections = std::unordered_map<std::string_view, LinkConnection>;
  // The node links by their calls; of two connections of one call, the one that finished
  // its set-up, which the other makes way for.
  static Connections ConnectionsOfLinks(const link::Link& link);
  // A node reached over a node link that is still there: the link RoutingList gives, or the
  // node's own link when RoutingList has no row of it yet and the link counts among the
  // local nodes (it has told nothing over its own link, its records having come round
  // another road first).
  struct Way {
    std::string_view node;
    std::string_view link;
    int connId;
    // "<link> <connection id>", as the file's lines and waysKept_ hold the way.
    std::string Over() const { return std::string(link) + " " + std::to_string(connId); }
    // "<link> <connection id> <node>" and CRLF, the file's line of the node, into line.
    void Line(std::string& line) const {
      line.assign(link).append(" ").append(std::to_string(connId)).append(" ").append(node).append("\r\n");
    }
  };
  // A rewrite written beside the two files, not yet synced nor in their place.
  struct Filled {
    std::filesystem::path text;
    std::filesystem::path records;
    std::int64_t serial = 0;  // of the rewrites handed
  };
  // What the worker settles: the newest rewrite handed to it replaces one it has not begun,
  // whose files it removes.
  struct Disk {
    std::mutex mutex;
    std::optional<Filled> filled;
    std::vector<std::filesystem::path> stale;
    // The files of changes the rewrite holds, to remove once it is on disk; the worker hands
    // back those it could not remove for the next write.
    std::vector<std::filesystem::path> goneFiles;
    // The last rewrite settled, and whether it failed to be put in place.
    struct Settled {
      std::int64_t serial = 0;
      bool failed = false;
    } settled;
  };
  // Why a write failed, and the file it failed at.
  struct Outcome {
    std::error_code ec;
    std::string file;
  };

  std::vector<Way> Ways() const;
  // What Ways() is drawn from: the version of the roads, the node links' connections, and
  // how many ways the file's lines hold.
  std::string WaysDrawnFrom(const std::string& connections) const;
  // The node links' connections (ConnectionsOfLinks), "<link> <connection id>" in order.
  static std::string ConnectionsDrawn(const Connections& connOf);
  // The way of one node as Ways() gives it over those connections; false when it has none.
  bool WayOf(std::string_view nodeCall, const Connections& connOf, Way& way) const;
  // Notes the ways not kept yet: each node's line, its records' lines and its users' lines,
  // as a rewrite would hold them. A user may have come before his node was reached, or have
  // stayed while his node was out of reach: his line goes with his node.
  void NoteNewWays(const std::vector<Way>& ways, std::string& lines);
  // "<link> <connection id>" of each link the ways go over, in order: what a link that
  // comes or goes changes.
  static std::string LinksOf(const std::vector<Way>& ways);
  // Makes the text of the tables as they are and hands it to the worker.
  void Write();
  // Once a second while the tables change: the first rewrite of the process, lines grown
  // past the file, the ways again (a timer may change the tables outside a pass), and the
  // sync of the lines appended since the last look.
  void Look();
  // Whether a way to a node changed as no line can tell (it goes over another link, or it
  // went without being forgotten); the nodes newly reached go to the file of lines.
  bool WaysMoved();
  // Appends lines (each ended but the last) to the file of lines.
  void Append(std::string text);
  // Whether the lines since the last rewrite have grown past it.
  bool LinesPastFile() const { return linesSinceWrite_ > lastSize_ + lastRecordsSize_; }
  // Whether they still come fast: the last second brought a quarter of them or more.
  bool LinesStillComing() const { return linesSinceLook_ * 4 >= linesSinceWrite_; }
  // Hands the rewrite to the worker, with the files of changes it holds.
  void Hand(Filled filled);
  // The changes waiting at the end of a reader's pass go to the disk.
  void WriteGone();
  // The rewrite put in the place of the two files, and the removal of the files of changes
  // it holds.
  static Outcome Settle(const Filled& filled, const std::filesystem::path& path,
                        const std::filesystem::path& recordsPath, std::vector<std::filesystem::path>& goneFiles);
  // The rewrite handed to the worker and not yet begun, if any, with the files of changes
  // it holds; the files of rewrites it replaced are removed.
  static std::optional<Filled> TakeHanded(Disk& disk, std::vector<std::filesystem::path>& goneFiles);
  // Settles what was handed to the worker and not yet begun, here, once the worker has
  // finished its work in hand; the worker is made again for the next hand-over. The
  // outcome of that write, when there was one to make.
  std::optional<Outcome> WriteHanded();
  // The files of changes handed with a write are gone but those left.
  void Removed(const std::vector<std::filesystem::path>& handed, const std::vector<std::filesystem::path>& left);
  // The outcome of a write (nothing: it worked), told as a repeated write's is.
  void Report(const Outcome& outcome);
  // The worker's outcome of a rewrite: reported, and the next rewrite made when this one
  // left lines it holds beside it.
  void Settled(const Outcome& outcome);
  // What the worker, or the loop waiting for the disk, settled last.
  Disk::Settled SettledOnDisk() const;
  void Read();
  void ReadRecords();
  // Tells the error log of lines of a file that were not taken.
  void ReportSkipped(const std::filesystem::path& file, int skipped, std::string_view why);
  // Plays the changes found on disk over what the file names.
  void ReadGone();
  // The nodes the records kept name in links from the link, itself among them: those a
  // take-back of it may enter.
  std::set<std::string, std::less<>> NamedFrom(std::string_view linkCall,
                                               const std::set<std::string, std::less<>>& origins) const;

  Node& node_;
  platform::Timer write_;
  platform::Timer forget_;  // ends the take-back
  bool changed_ = false;      // since the last rewrite
  bool passChanged_ = false;  // since the last Note
  std::int64_t lastLookMs_;
  std::string linksWritten_;  // LinksOf the last write
  // The version of the roads and the node links' connections when the links were last
  // compared: the ways are drawn again only when either changed.
  std::string linksLooked_;
  std::filesystem::path appendPath_;  // GonePath(), for the appends
  std::size_t lastSize_ = 0;  // of the last text, to make the next one in one piece
  std::size_t lastRecordsSize_ = 0;  // likewise, of the records
  std::int64_t rewrites_ = 0;
  std::int64_t bytesHanded_ = 0;
  std::size_t linesSinceWrite_ = 0;  // bytes appended to the file of lines since the last rewrite
  std::size_t linesSinceLook_ = 0;   // likewise, since the last look
  unsigned tempCounter_ = 0;         // numbers the files a rewrite fills
  bool unsynced_ = false;            // lines appended since the last sync
  bool linesCut_ = false;            // the file of lines may end in a line cut short
  // "<link> <connection id>" of each node reached, as the file and its lines hold it.
  std::map<std::string, std::string, std::less<>> waysKept_;
  // WaysDrawnFrom() when WaysMoved last found every way kept: while it stands, none moved.
  std::string waysLooked_;
  std::string connectionsLooked_;  // ConnectionsDrawn() then
  std::set<std::string, std::less<>> forgottenSinceLook_;
  core::RepeatedWrite writeOutcome_;
  bool read_ = false;
  std::vector<Entry> heldEntries_;  // the file as found, less the links taken back
  std::vector<HeldRecord> heldRecords_;  // likewise, of the records file
  std::vector<std::pair<std::string, int>> linksFound_;  // each link and connection it named
  bool recordsFound_ = false;       // the records file was there: the nodes taken back are those it names
  std::set<std::string, std::less<>> forgottenFound_;  // nodes the changes found forgot for good
  std::vector<Change> changesWaiting_;  // of this pass, not yet appended
  bool takingBack_ = false;         // what a take-back enters is in the file already
  bool goneInFile_ = false;         // RemoteUsersGone.txt holds changes no write took over
  bool linesUnderRewrite_ = false;  // a rewrite handed holds lines RemoteUsersGone.txt still holds
  bool writeAgain_ = false;         // such a rewrite is on disk: the next takes the lines over
  std::int64_t handedSerial_ = 0;   // the last rewrite handed to the worker
  std::int64_t goneTaken_ = 0;      // the number of the last file of changes a write took over
  // The files of changes taken over that are not yet removed.
  std::vector<std::filesystem::path> goneFiles_;
  std::shared_ptr<Disk> disk_ = std::make_shared<Disk>();
  std::unique_ptr<platform::Worker> worker_;
  // Reports posted to the loop hold this weakly, so none runs after the object is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qz::nodes
