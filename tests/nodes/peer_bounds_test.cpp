// What a configured peer can make the node write: user data within bounds, and a bounded
// error log however many faulty sentences it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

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
    const std::string file = qz::test::Slurp(Remote("G4XYZ"));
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
  EXPECT_NE(qz::test::Slurp(Remote("G4XYZ")).find("PC41^G4XYZ^2^Stow on the Wold\r\n"), std::string::npos);
  EXPECT_EQ(ErrorLog().size(), before);
}

TEST_F(PeerBounds, RemoteUserFilesOnlyForStationCallsAndUpToTheCap) {
  for (const char* call : {"G4XYZZQXMARK", "K1ABC/ABCDEFG", "1234", "ABCDEF", "K1ABC/P/QRP/X"}) {
    Lines("PC41^" + std::string(call) + "^1^Fred^H99^~\r\n");
  }
  EXPECT_FALSE(fs::exists(node.home / "data/userRemote") && !fs::is_empty(node.home / "data/userRemote"));
  for (const char* call : {"G4XYZ", "EA8/N0CALL", "GB100RSGB", "4U1ITU-2", "K1ABC/P"}) {
    Lines("PC41^" + std::string(call) + "^1^Fred^H99^~\r\n");
  }
  for (const char* name : {"G4XYZ", "EA8pN0CALL", "GB100RSGB", "4U1ITU", "K1ABCpP"}) {
    EXPECT_TRUE(fs::exists(Remote(name))) << name;
  }

  // At the cap, known calls are still kept up to date; new ones get no file.
  node.nodes.MaxRemoteUserFiles = 6;
  for (int i = 0; i < 50; ++i) Lines("PC41^K" + std::to_string(i % 10) + "Z" + std::string(1 + i / 10, 'Q') + "^1^Bob^H99^~\r\n");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(node.home / "data/userRemote")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 6u);
  Lines("PC41^G4XYZ^1^Frederick^H99^~\r\n");
  EXPECT_NE(qz::test::Slurp(Remote("G4XYZ")).find("^1^Frederick\r\n"), std::string::npos);
  const std::string log = ErrorLog();
  std::size_t capLines = 0;
  for (std::size_t at = log.find("no new ones are made"); at != std::string::npos;
       at = log.find("no new ones are made", at + 1)) {
    ++capLines;
  }
  EXPECT_EQ(capLines, 1u) << log;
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
