#pragma once
// The node links as they stood, kept on disk in data/pc9x/Links.txt, so that a node that
// restarts while the front end holds its links knows each of them at once: its kind, its
// state and how far its set-up had come. A settled link taken back so is settled from its
// first moment and takes what is due to it as every other link does, in the same order and
// with the same stamps; a link still in its set-up starts it again; only a link the file
// does not name waits for its first ping answer.
//
// Settled means settled on both sides. What this node sends in a set-up waits in the send
// queue and may die with the process, and a peer that never got it waits for it for good:
// so a link counts as settled only once its peer has answered a ping or a PC20 that left
// after everything of the set-up the peer waits for (an own-kind peer waits only for a
// ping; the others for PC18, the configuration, PC20 and PC22).
//
// The file is written in the pass of the link reader that changed a link, never later, so
// a node that is killed finds every link as it stood before it died; and the file as found
// stays until the front end has reported every connection it holds, so that a node killed
// again meanwhile finds it still. The links the file names that the front end no longer
// holds ended while the node was away: the rest of the network is told of them then, as it
// would have been at once had the node been up.
#include <filesystem>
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
namespace qz::link {
struct Stream;
}

namespace qz::nodes {

// What the files kept in data/pc9x for a restart read alike: lines of words, the first a
// caption. The node ends each line with CRLF; a file edited by hand may end them with LF.
namespace kept {
// A call as the tables hold one: capital letters, digits, "/" and "-"; anything else in a
// file is not of this node's writing.
bool PlainCall(std::string_view call);
// The lines of the text, less the caption and blank lines; a last line without its end was
// cut short (a full disk, a copy broken off), and what is left of a call in it may name
// another station: it is left out too.
std::vector<std::string> WholeLines(const std::string& text);
// Whether the text ends in such a line cut short.
bool EndsCutShort(const std::string& text);
}  // namespace kept

class KeptLinks {
 public:
  explicit KeptLinks(Node& node);

  // How the file named a connection the front end reports.
  enum class Found {
    None,      // not at all: settled by its first ping answer
    Settled,   // as a settled link: the row is as it was
    InSetUp,   // as a link still in its set-up: the set-up starts again
  };

  // Writes the file when a node link came, went or changed since the last write; asked
  // after every pass of the link reader, and cheap when nothing did.
  void Note();
  // The node link on the stream, one the front end held across a restart of this node,
  // when the file names this same connection (the front end's connection ids never
  // repeat). For a settled one the row is then as it was; for one in its set-up keptFlags
  // are the set-up flags it had. Only the file as the node found it counts.
  Found TakeBack(int stream, int& keptFlags);
  // The front end's stream range or a report of one of its connections came: the report
  // is complete once they have been quiet for a while.
  void AwaitReports();

  // What the node queues for a node link, and the peer's answers: a link's set-up is
  // known to have reached its peer by them (see above).
  void Queued(int stream, std::string_view text);
  void Answered(int stream, bool pc22);
  // The set-up of the link on the stream is known to have reached its peer.
  void SetUpConfirmed(int stream);

  std::filesystem::path Path() const;

 private:
  struct Entry {
    std::string call;
    int connId = 0;
    int state = 0;
    int flags = 0;
    bool settled = true;
  };
  // For each node link: the probes (pings, PC20) it was sent that have no answer yet, and
  // how many of them left after the last sentence of the set-up that the peer waits for.
  struct SetUp {
    int connId = 0;
    int unanswered = 0;
    int probesAfter = 0;
    bool confirmed = false;
  };
  void Read();
  SetUp* Watched(int stream, const link::Stream& row);
  bool Confirmed(int stream, const link::Stream& row) const;
  // The front end's report is complete: what ended meanwhile is told, and the file found
  // is reported and may be replaced.
  void ReportIn();
  void LogAsFound() const;

  Node& node_;
  bool read_ = false;
  bool awaitingReport_ = false;  // the file as found names links: it stays until the report
  platform::Timer reportQuiet_;
  std::vector<Entry> held_;  // the file as found, less the links taken back
  int unreadable_ = 0;       // lines of the file as found that were not of its shape
  // The links taken back from the file, those set up again, and those the file did not name
  // for their connection, which wait for their first ping answer (the hold road).
  std::vector<std::string> takenBack_, setUpAgain_, holdRoad_;
  std::unordered_map<int, SetUp> setUps_;  // by stream
  std::string written_;           // the text last written
  core::RepeatedWrite writeOutcome_;
  std::string text_;              // the text of now, built in place
};

}  // namespace qz::nodes
