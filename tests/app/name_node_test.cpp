// scripts/name-node.sh, which ./run.sh --call runs: a home whose cluster.cfg names no call
// takes the call and keeps its other settings; a node that has its call keeps it. And
// ./run.sh itself, which says what it builds, and how long that takes, before its build.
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

struct ScriptRun {
  int status = -1;  // the exit status
  std::string said;
};

// What a shell command printed (its standard error too) and its status.
ScriptRun RunShellCommand(const std::string& command) {
  ScriptRun run;
  FILE* out = ::popen((command + " 2>&1").c_str(), "r");
  if (out == nullptr) return run;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) run.said.append(buf, n);
  const int status = ::pclose(out);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// The call goes through the shell's single quotes: a call holding one is not tested here.
ScriptRun RunNameNode(const fs::path& home, const std::string& call) {
  return RunShellCommand("'" + kScript.string() + "' '" + home.string() + "' '" + call + "'");
}

// What the script printed; nothing when it failed.
std::optional<std::string> NameNode(const fs::path& home, const std::string& call) {
  ScriptRun run = RunNameNode(home, call);
  if (run.status != 0) return std::nullopt;
  return std::move(run.said);
}

TEST(NameNode, AHomeWithoutACallTakesItAndKeepsItsOtherSettings) {
  const std::string ports = "Winsock Port^9103\r\nConsole Port^8173\r\n";
  const std::string unused =
      "is GB7XYZ and keeps that call: GB7AAA was not written (the console's Configuration > Winsock window "
      "changes the call).\n";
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
    qz::test::TempDir home;
    const fs::path cfg = home.path() / "cluster.cfg";
    if (c.before) qz::test::Put(cfg, *c.before);
    const std::optional<std::string> said = NameNode(home.path(), c.call);
    ASSERT_TRUE(said);
    if (c.said.empty()) {
      EXPECT_EQ(*said, "");
    } else {
      EXPECT_NE(said->find(c.said), std::string::npos) << *said;
    }
    EXPECT_EQ(fs::exists(cfg), c.after.has_value());
    if (!c.after) continue;
    const std::string text = qz::test::Slurp(cfg);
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

// The call as ./run.sh --call takes it: in capitals, and refused unless it is letters,
// digits, "/" and "-" only. A refused call leaves the file as it was.
TEST(NameNode, TheCallIsWrittenInCapitalsAndAnythingElseIsRefused) {
  struct Case {
    std::string call;
    std::string written;  // empty: refused
  } cases[] = {
      {"te5low", "TE5LOW"}, {"Gb7aaa-2", "GB7AAA-2"}, {"dl/g4abc", "DL/G4ABC"}, {"GB7AAA", "GB7AAA"},
      {"BAD CALL;x", ""},   {"gb7aaa.x", ""},         {"ab^c", ""},             {"G4ABC\\", ""},
  };
  const std::string ports = "Winsock Port^9103\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    qz::test::TempDir home;
    const fs::path cfg = home.path() / "cluster.cfg";
    qz::test::Put(cfg, ports);
    const ScriptRun run = RunNameNode(home.path(), c.call);
    if (c.written.empty()) {
      EXPECT_EQ(run.status, 2) << run.said;
      EXPECT_NE(run.said.find("is no callsign (letters, digits, / and - only)"), std::string::npos) << run.said;
      EXPECT_EQ(qz::test::Slurp(cfg), ports);
    } else {
      EXPECT_EQ(run.status, 0) << run.said;
      EXPECT_EQ(qz::test::Slurp(cfg), ports + "Cluster Call^" + c.written + "\r\n");
    }
  }
}

// A home that is no folder is named in one line, with or without a call; nothing is made.
TEST(NameNode, AFolderThatIsNotThereIsRefusedInOneLine) {
  qz::test::TempDir base;
  const fs::path file = base.path() / "a-file";
  qz::test::Put(file, "x");
  for (const fs::path& home : {base.path() / "missing", base.path() / "missing" / "deeper", file}) {
    for (const std::string call : {"GB7AAA", ""}) {
      SCOPED_TRACE(home.string() + " " + call);
      const ScriptRun run = RunNameNode(home, call);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.said, "name-node.sh: " + home.string() +
                              " is no folder: make it first, or give the home the node runs on\n");
    }
  }
  EXPECT_FALSE(fs::exists(base.path() / "missing"));
  EXPECT_EQ(qz::test::Slurp(file), "x");
}

// A copy of run.sh beside stand-ins for what it runs, each printing its name.
void PutRunScriptCopy(const fs::path& root) {
  const fs::path repository = kScript.parent_path().parent_path();
  fs::copy_file(repository / "run.sh", root / "run.sh");
  fs::create_directories(root / "scripts");
  fs::copy_file(repository / "scripts" / "node-call.sh", root / "scripts" / "node-call.sh");
  for (const char* name : {"scripts/install-deps.sh", "scripts/configure.sh", "scripts/name-node.sh",
                           "scripts/run-both.sh", "bin/cmake"}) {
    qz::test::Put(root / name, "#!/bin/sh\necho \"stand-in $(basename \"$0\")\"\n");
    fs::permissions(root / name, fs::perms::owner_all);
  }
}

// ./run.sh says what it builds before the build: on a first start, that the build takes
// minutes (a first build prints nothing but build lines for several minutes); later, that
// only what changed is built again.
TEST(RunScript, SaysWhatItBuildsAndHowLongBeforeTheBuild) {
  qz::test::TempDir root;
  PutRunScriptCopy(root.path());
  const std::string command = "cd '" + root.path().string() + "' && PATH='" + (root.path() / "bin").string() +
                              "':\"$PATH\" ./run.sh --home home --call GB7TST";
  ScriptRun run = RunShellCommand(command);
  ASSERT_EQ(run.status, 0) << run.said;
  const std::size_t told = run.said.find(
      "run.sh: building the node qzcluster and the front end qzfront, optimised, in build/; a first build takes "
      "several minutes (about 7 on 2 cores), then they start\n");
  ASSERT_NE(told, std::string::npos) << run.said;
  EXPECT_LT(told, run.said.find("stand-in install-deps.sh")) << run.said;
  EXPECT_LT(told, run.said.find("stand-in cmake")) << run.said;
  EXPECT_NE(run.said.find("stand-in run-both.sh"), std::string::npos) << run.said;

  for (const char* program : {"build/qzcluster", "build/qzfront"}) {
    qz::test::Put(root.path() / program, "");
    fs::permissions(root.path() / program, fs::perms::owner_all);
  }
  run = RunShellCommand(command);
  ASSERT_EQ(run.status, 0) << run.said;
  EXPECT_LT(run.said.find("run.sh: building qzcluster and qzfront in build/ again (only what changed"),
            run.said.find("stand-in cmake"))
      << run.said;
  EXPECT_EQ(run.said.find("several minutes"), std::string::npos) << run.said;
}

}  // namespace
}  // namespace qz::app
