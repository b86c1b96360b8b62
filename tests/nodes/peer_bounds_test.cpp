// What a configured peer can make the node write: user data within bounds, and a bounded
// error log however many faulty sentences it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "node_link_harness.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

namespace fs = std::filesystem;

struct PeerBounds : ::testing::Test {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);

  PeerBounds() {
    node.settings.ClusterCall = "GB7AAA";
    rig.Streams(0, 10);
    LinkedNode(node, 1, "GB7BBB", 117, 101);
    rig.Settle();
  }

  void Lines(const std::string& text) {
    rig.front(0).Lines(1, text);
    rig.Settle();
  }
  std::string ErrorLog() { return qz::test::Slurp(node.home / "data/debug/error-14-Dec-2026.log"); }
  fs::path Remote(const std::string& call) { return node.home / "data/userRemote" / (call + ".dat"); }
  // The file once what the node holds for the folder is written.
  std::string Written(const std::string& call) {
    node.users.remoteFiles.Flush();
    return qz::test::Slurp(Remote(call));
  }
  std::size_t RemoteFiles() {
    std::size_t files = 0;
    std::error_code ec;
    for (fs::directory_iterator it(node.home / "data/userRemote", ec), end; !ec && it != end; it.increment(ec)) {
      files += it->is_regular_file() ? 1 : 0;
    }
    return files;
  }
  // Batches of the remote folder wait here until the test runs them.
  std::vector<std::function<void()>> batches;
  void HoldBatches() {
    node.users.remoteFiles.RunBatch = [this](std::function<void()> job) { batches.push_back(std::move(job)); };
  }
  void RunBatch(std::size_t i) {
    batches.at(i)();
    rig.Settle();
  }
  // A station's call for each number, none of them known to the node.
  static std::string Call(int i) {
    std::string call = "M" + std::to_string(i % 10);
    for (int n = i / 10, k = 0; k < 3; ++k, n /= 26) call += static_cast<char>('A' + n % 26);
    return call;
  }
  static std::size_t LinesOf(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(PeerBounds, Pc41ValuesAreCutToWhatStationsUseAndTheCutIsLogged) {
  struct Case {
    int type;
    std::size_t sent;
    std::size_t kept;
  } cases[] = {{1, 500, 30}, {2, 1908, 60}, {3, 300, 40}, {5, 99, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Lines("PC41^G4XYZ^" + std::to_string(c.type) + "^" + std::string(c.sent, 'A') + "^H99^~\r\n");
    const std::string file = Written("G4XYZ");
    const std::string stored = "PC41^G4XYZ^" + std::to_string(c.type) + "^" + std::string(c.kept, 'A') + "\r\n";
    EXPECT_NE(file.find(stored), std::string::npos) << file;
    EXPECT_NE(ErrorLog().find("ProcessPC41 value of type " + std::to_string(c.type) + " cut from " +
                              std::to_string(c.sent) + " to " + std::to_string(c.kept) + " characters from GB7BBB"),
              std::string::npos)
        << ErrorLog();
  }
  // A value of a usual length is stored whole, without a line.
  const std::size_t before = ErrorLog().size();
  Lines("PC41^G4XYZ^2^Stow on the Wold^H99^~\r\n");
  EXPECT_NE(Written("G4XYZ").find("PC41^G4XYZ^2^Stow on the Wold\r\n"), std::string::npos);
  EXPECT_EQ(ErrorLog().size(), before);
}

// What a peer names a user is shown to other users and kept in the user's file: a control
// byte or DEL in it is stored as a blank, while the letters of Latin-1 and UTF-8 stay.
TEST_F(PeerBounds, Pc41ValuesAreStoredWithTheirControlBytesBlanked) {
  Lines("PC41^G4XYZ^1^Jo\x07" "e\x7F\x1b[2J \xe9t\xc3\xa9^H99^~\r\n");
  const std::string file = Written("G4XYZ");
  EXPECT_NE(file.find("PC41^G4XYZ^1^Jo e  [2J \xe9t\xc3\xa9\r\n"), std::string::npos) << file;
}

TEST_F(PeerBounds, RemoteUserFilesOnlyForStationCallsAndUpToTheCap) {
  for (const char* call : {"G4XYZZQXMARK", "K1ABC/ABCDEFG", "1234", "ABCDEF", "K1ABC/P/QRP/X"}) {
    Lines("PC41^" + std::string(call) + "^1^Fred^H99^~\r\n");
  }
  node.users.remoteFiles.Flush();
  EXPECT_EQ(RemoteFiles(), 0u);
  for (const char* call : {"G4XYZ", "EA8/N0CALL", "GB100RSGB", "4U1ITU-2", "K1ABC/P"}) {
    Lines("PC41^" + std::string(call) + "^1^Fred^H99^~\r\n");
  }
  node.users.remoteFiles.Flush();
  for (const char* name : {"G4XYZ", "EA8pN0CALL", "GB100RSGB", "4U1ITU", "K1ABCpP"}) {
    EXPECT_TRUE(fs::exists(Remote(name))) << name;
  }

  // At the cap, known calls are still kept up to date; new ones get no file.
  node.nodes.MaxRemoteUserFiles = 6;
  for (int i = 0; i < 50; ++i) Lines("PC41^K" + std::to_string(i % 10) + "Z" + std::string(1 + i / 10, 'Q') + "^1^Bob^H99^~\r\n");
  node.users.remoteFiles.Flush();
  EXPECT_EQ(RemoteFiles(), 6u);
  Lines("PC41^G4XYZ^1^Frederick^H99^~\r\n");
  EXPECT_NE(Written("G4XYZ").find("^1^Frederick\r\n"), std::string::npos);
  const std::string log = ErrorLog();
  std::size_t capLines = 0;
  for (std::size_t at = log.find("no new ones are made"); at != std::string::npos;
       at = log.find("no new ones are made", at + 1)) {
    ++capLines;
  }
  EXPECT_EQ(capLines, 1u) << log;
}

// An item that could not be written (a user file on a full disk, a peer's new call at the
// folder's cap) is not taken for one written: the same item, once it can be, is written.
TEST_F(PeerBounds, APc41ThatWasNotWrittenIsWrittenWhenItComesAgain) {
  node.link.Row(5).Callsign = "G4LOC";
  node.link.Row(5).StreamState = 7;
  struct Case {
    const char* what;
    int stream;  // a user's, or the node link's
    const char* call;
    std::function<void()> fail;
    std::function<void()> mend;
    Pc41Result failed;
  } cases[] = {
      {"a user's file on a full disk", 5, "G4LOC",
       [&] {
         node.core.files.WriteFault = [](const fs::path&) {
           return std::make_error_code(std::errc::no_space_on_device);
         };
       },
       [&] { node.core.files.WriteFault = nullptr; }, Pc41Result::NotStored},
      {"a peer's new call at the cap", 1, "M0NEW", [&] { node.nodes.MaxRemoteUserFiles = 0; },
       [&] { node.nodes.MaxRemoteUserFiles = 100; }, Pc41Result::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = node.filters.UserDataPath(c.call, c.stream == 1);
    const std::string sentence = "PC41^" + std::string(c.call) + "^1^Fred^H99^~";
    c.fail();
    node.link.CurrentStream = c.stream;
    EXPECT_EQ(node.nodes.ProcessPC41(sentence), c.failed);
    c.mend();
    node.link.CurrentStream = c.stream;
    EXPECT_EQ(node.nodes.ProcessPC41(sentence), Pc41Result::Stored);
    node.users.remoteFiles.Flush();
    EXPECT_EQ(qz::test::Slurp(file), "PC41^" + std::string(c.call) + "^1^Fred\r\n");
    node.link.CurrentStream = c.stream;
    EXPECT_EQ(node.nodes.ProcessPC41(sentence), Pc41Result::Unchanged);
  }
}

// A burst of new calls costs the loop no file: the files are written off it in batches,
// and what waits is what the node reads.
TEST_F(PeerBounds, APeersBurstIsWrittenInBatchesOffTheLoop) {
  HoldBatches();
  // A file of an earlier run, which the burst adds to.
  qz::test::Put(Remote(Call(5)), "PC41^" + Call(5) + "^2^Rome\r\n");
  std::string burst;
  for (int i = 0; i < 300; ++i) burst += "PC41^" + Call(i) + "^1^Name" + std::to_string(i) + "^H99^~\r\n";
  Lines(burst);
  EXPECT_EQ(RemoteFiles(), 1u);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(node.users.remoteFiles.HeldCount(), 300u);

  // A station that logs in here now is known by what waits.
  link::Stream& user = node.link.Row(5);
  user.Callsign = Call(7);
  user.StreamState = 7;
  node.link.CurrentStream = 5;
  node.users.GetUserData(Call(7));
  EXPECT_EQ(user.Name, "Name7");

  // A second item for a call of the batch in hand waits for the next batch, added to the
  // text that waits.
  Lines("PC41^" + Call(0) + "^2^Paris^H99^~\r\n");
  EXPECT_EQ(batches.size(), 1u);
  RunBatch(0);
  EXPECT_EQ(RemoteFiles(), 300u);
  EXPECT_EQ(qz::test::Slurp(Remote(Call(299))), "PC41^" + Call(299) + "^1^Name299\r\n");
  EXPECT_EQ(qz::test::Slurp(Remote(Call(0))), "PC41^" + Call(0) + "^1^Name0\r\n");
  ASSERT_EQ(batches.size(), 2u);
  RunBatch(1);
  EXPECT_EQ(qz::test::Slurp(Remote(Call(0))), "PC41^" + Call(0) + "^1^Name0\r\nPC41^" + Call(0) + "^2^Paris\r\n");
  EXPECT_EQ(node.users.remoteFiles.HeldCount(), 0u);
  EXPECT_EQ(RemoteFiles(), 300u);  // no temporary file left behind
  EXPECT_EQ(qz::test::Slurp(Remote(Call(5))), "PC41^" + Call(5) + "^1^Name5\r\nPC41^" + Call(5) + "^2^Rome\r\n");

  // Once written, a file is read from the disk again: a later item is added to it.
  Lines("PC41^" + Call(299) + "^3^JN18^H99^~\r\n");
  EXPECT_EQ(Written(Call(299)), "PC41^" + Call(299) + "^1^Name299\r\nPC41^" + Call(299) + "^3^JN18\r\n");
}

TEST_F(PeerBounds, TheCapCountsFilesNotYetWritten) {
  HoldBatches();
  node.nodes.MaxRemoteUserFiles = 5;
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += "PC41^" + Call(i) + "^1^Bob^H99^~\r\n";
  Lines(burst);
  EXPECT_EQ(node.users.remoteFiles.HeldCount(), 5u);
  RunBatch(0);
  EXPECT_EQ(RemoteFiles(), 5u);
}

// Shutdown writes the batch in hand and what waits behind it, the later text winning.
TEST_F(PeerBounds, ShutdownWritesWhatWaits) {
  HoldBatches();
  Lines("PC41^" + Call(1) + "^1^Ann^H99^~\r\nPC41^" + Call(2) + "^1^Bea^H99^~\r\n");
  Lines("PC41^" + Call(1) + "^1^Anna^H99^~\r\nPC41^" + Call(3) + "^1^Cid^H99^~\r\n");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(RemoteFiles(), 0u);
  node.app.ShutDown();
  EXPECT_EQ(qz::test::Slurp(Remote(Call(1))), "PC41^" + Call(1) + "^1^Anna\r\n");
  EXPECT_EQ(qz::test::Slurp(Remote(Call(2))), "PC41^" + Call(2) + "^1^Bea\r\n");
  EXPECT_EQ(qz::test::Slurp(Remote(Call(3))), "PC41^" + Call(3) + "^1^Cid\r\n");
  EXPECT_EQ(node.users.remoteFiles.HeldCount(), 0u);
  // The held job, run late, finds its batch written and writes nothing over it.
  batches[0]();
  rig.Settle();
  EXPECT_EQ(qz::test::Slurp(Remote(Call(1))), "PC41^" + Call(1) + "^1^Anna\r\n");
}

TEST_F(PeerBounds, APeersFaultsFillTheLogOnlyUpToItsBudgetAMinute) {
  const std::string start = ErrorLog();
  std::string junk;
  for (int i = 0; i < 200; ++i) junk += "junk^" + std::to_string(i) + "\r\n";
  Lines(junk);
  const std::string first = ErrorLog();
  EXPECT_EQ(LinesOf(first) - LinesOf(start), static_cast<std::size_t>(core::LineBudget::kLinesPerMinute)) << first;
  // A minute on, the count of what was left out comes with the next line.
  rig.loop.advance(std::chrono::milliseconds(61000));
  Lines("junk^again\r\n");
  const std::string next = ErrorLog().substr(first.size());
  EXPECT_NE(next.find("ErrorHandler 180 lines about GB7BBB left out in the minutes before"), std::string::npos)
      << next;
  EXPECT_NE(next.find("PCnr 0 line"), std::string::npos) << next;
  // The node's own lines outside a sentence are not held back.
  for (int i = 0; i < 30; ++i) node.core.errors.ErrorHandler("Test", "own line");
  EXPECT_EQ(LinesOf(ErrorLog()), LinesOf(first) + LinesOf(next) + 30);
}

// The count of what a link left out comes when its minute ends, whether or not the link
// sends anything more, and at once when the link closes: a peer that faults and drops is
// not left out of the log altogether.
TEST_F(PeerBounds, TheCountOfLinesLeftOutComesAtTheMinutesEndOrWhenTheLinkCloses) {
  const auto flood = [&](int lines) {
    std::string junk;
    for (int i = 0; i < lines; ++i) junk += "junk^" + std::to_string(i) + "\r\n";
    Lines(junk);
  };
  const std::string countLine = "ErrorHandler 30 lines about GB7BBB left out in the minutes before";
  flood(50);
  EXPECT_EQ(ErrorLog().find(countLine), std::string::npos);
  // The clock stands at 04:40:00 and the lines came in the minute to 04:41.
  rig.loop.advance(std::chrono::milliseconds(59000));
  EXPECT_EQ(ErrorLog().find(countLine), std::string::npos) << "the minute has not ended";
  rig.loop.advance(std::chrono::milliseconds(1500));
  const std::string log = ErrorLog();
  ASSERT_NE(log.find("0441:00Z " + countLine), std::string::npos) << log;

  // The next minute's lines are counted afresh; the link closes within it.
  rig.loop.advance(std::chrono::milliseconds(10000));
  flood(25);
  EXPECT_EQ(LinesOf(ErrorLog()) - LinesOf(log), 20u);
  rig.front(0).Send("AA17^GB7BBB^1^101");
  rig.Settle();
  const std::string closed = ErrorLog().substr(log.size());
  EXPECT_NE(closed.find("ErrorHandler 5 lines about GB7BBB left out before its link closed"), std::string::npos)
      << closed;
  // Written once: the minute's end finds nothing more to say.
  rig.loop.advance(std::chrono::milliseconds(120000));
  const std::string after = ErrorLog().substr(log.size());
  EXPECT_EQ(after.find("left out"), after.rfind("left out")) << after;
}

}  // namespace
}  // namespace qz::nodes::test
