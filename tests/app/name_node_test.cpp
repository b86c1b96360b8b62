// scripts/name-node.sh, which ./run.sh --call runs: a home whose cluster.cfg names no call
// takes the call and keeps its other settings; a node that has its call keeps it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/config_file.h"
#include "app/settings.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(QZ_FIXTURES).parent_path().parent_path() / "scripts" / "name-node.sh";

// What the script printed; nothing when it failed.
std::optional<std::string> NameNode(const fs::path& home, const std::string& call) {
  const std::string command = "'" + kScript.string() + "' '" + home.string() + "' '" + call + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return std::nullopt;
  std::string text;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  const int status = ::pclose(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

TEST(NameNode, AHomeWithoutACallTakesItAndKeepsItsOtherSettings) {
  const std::string ports = "Winsock Port^9103\r\nConsole Port^8173\r\n";
  const std::string unused =
      "is GB7XYZ; --call GB7AAA is not used (the console's Configuration > Winsock window changes the call).\n";
  const std::string unnamed = "The node has no call yet and runs as \"Node Call\": name it with ./run.sh --call";
  struct Case {
    const char* what;
    std::optional<std::string> before;  // cluster.cfg; none: no file
    std::string call;
    std::optional<std::string> after;  // none: no file
    std::string said;                  // a part of what the script says; empty: nothing
    std::string reads;                 // the call the node then reads
  } cases[] = {
      {"new home", std::nullopt, "GB7AAA", "Cluster Call^GB7AAA\r\n", "", "GB7AAA"},
      {"ports only", ports, "GB7AAA", ports + "Cluster Call^GB7AAA\r\n", "", "GB7AAA"},
      {"ports only, LF ends, no final line end", "Winsock Port^9103\nConsole Port^8173", "GB7AAA",
       "Winsock Port^9103\nConsole Port^8173\r\nCluster Call^GB7AAA\r\n", "", "GB7AAA"},
      {"the placeholder", "Cluster Call^Node Call\r\n" + ports, "GB7AAA", "Cluster Call^GB7AAA\r\n" + ports, "", "GB7AAA"},
      {"an empty value", ports + "Cluster Call^ \r\n", "GB7AAA", ports + "Cluster Call^GB7AAA\r\n", "", "GB7AAA"},
      {"the placeholder, LF ends", "Cluster Call^Node Call\nWinsock Port^9103\n", "GB7AAA",
       "Cluster Call^GB7AAA\nWinsock Port^9103\n", "", "GB7AAA"},
      {"a named node keeps its call", "Cluster Call^GB7XYZ\r\n" + ports, "GB7AAA",
       "Cluster Call^GB7XYZ\r\n" + ports, unused, "GB7XYZ"},
      {"named with the same call", "Cluster Call^GB7AAA\r\n", "GB7AAA", "Cluster Call^GB7AAA\r\n", "", "GB7AAA"},
      {"ports only, no --call", ports, "", ports, unnamed, "Node Call"},
      {"new home, no --call", std::nullopt, "", std::nullopt, unnamed, ""},
      {"the placeholder, no --call", "Cluster Call^Node Call\r\n", "", "Cluster Call^Node Call\r\n", unnamed, "Node Call"},
      {"named, no --call", "Cluster Call^GB7XYZ\r\n", "", "Cluster Call^GB7XYZ\r\n", "", "GB7XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir home;
    const fs::path cfg = home.path() / "cluster.cfg";
    if (c.before) test::Put(cfg, *c.before);
    const std::optional<std::string> said = NameNode(home.path(), c.call);
    ASSERT_TRUE(said);
    if (c.said.empty()) {
      EXPECT_EQ(*said, "");
    } else {
      EXPECT_NE(said->find(c.said), std::string::npos) << *said;
    }
    EXPECT_EQ(fs::exists(cfg), c.after.has_value());
    if (!c.after) continue;
    const std::string text = test::Slurp(cfg);
    EXPECT_EQ(text, *c.after);
    // The node reads the call, and the ports where there are some.
    Settings settings;
    ReadCfgText(text, settings, "3.397");
    EXPECT_EQ(settings.ClusterCall, c.reads);
    if (c.after->find("9103") != std::string::npos) {
      EXPECT_EQ(settings.WinsockPort, "9103");
    }
  }
}

}  // namespace
}  // namespace qz::app
