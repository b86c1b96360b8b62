/*
 * Checks how the front end arrives at its settings, from built-in defaults through files to flags.
 * ParseCommandLine fills a CommandLine whose unset flags stay empty, and returns a fault only on
 * failure. LoadConfig takes those flags, reads the two cfg files in the home folder and hands back
 * a finished Config. ApplyCfgText changes a Config in place, and what it cannot use goes into a
 * list of problems instead of stopping the load.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_node.h"

using qz::front::CommandLine;
using qz::front::Config;

namespace {

void Write(const std::filesystem::path& p, const std::string& text) {
  // Binary mode keeps each "\r\n" as given, and the temporary stream closes at the end of the
  // statement, so the file is complete before LoadConfig opens it.
  std::ofstream(p, std::ios::binary) << text;
}

TEST(FrontConfigTest, DefaultsMatchTheNode) {
  Config cfg;
  EXPECT_EQ(cfg.linkAddress, "127.0.0.1");
  EXPECT_EQ(cfg.linkPort, 9003);
  EXPECT_EQ(cfg.telnetPorts, std::vector<int>{7300});
  EXPECT_EQ(cfg.qrvAnswer, "7366");
  // Above 3.18 the node sends the broadcast pair "-1"/"-2"; four characters wide.
  EXPECT_EQ(qz::front::kProgramVersion.size(), 4u);
  EXPECT_GT(std::stod(std::string(qz::front::kProgramVersion)), 3.18);
}

TEST(FrontConfigTest, CommandLine) {
  struct Row {
    std::vector<const char*> args;
    bool ok;
  };
  const Row rows[] = {
      {{"qzfront"}, true},
      {{"qzfront", "--home", "/tmp/x", "--link-port", "9100", "--telnet", "7300,7301", "--call", "QZ1AB"}, true},
      {{"qzfront", "--version"}, true},
      {{"qzfront", "--link-port", "0"}, false},
      {{"qzfront", "--link-port", "70000"}, false},
      {{"qzfront", "--telnet", "7300,x"}, false},
      {{"qzfront", "--telnet", "1,2,3,4,5,6,7,8,9"}, false},
      {{"qzfront", "--home"}, false},
      {{"qzfront", "wait"}, false},
  };
  for (const Row& r : rows) {
    // A fresh CommandLine for each row, so that no flag carries over from the row before.
    CommandLine cl;
    const auto fault =
        qz::front::ParseCommandLine(static_cast<int>(r.args.size()), r.args.data(), cl);
    EXPECT_EQ(!fault.has_value(), r.ok) << r.args.back();
  }
  CommandLine cl;
  const char* args[] = {"qzfront", "--home", "/tmp/x", "--link-port", "9100",
                        "--telnet", "7300,7301", "--call", "QZ1AB"};
  // The array has no closing null, so the count must match its nine entries. ASSERT stops here on
  // a fault, before the optionals below are dereferenced.
  ASSERT_FALSE(qz::front::ParseCommandLine(9, args, cl));
  EXPECT_EQ(*cl.home, "/tmp/x");
  EXPECT_EQ(*cl.linkPort, 9100);
  EXPECT_EQ(*cl.telnetPorts, (std::vector<int>{7300, 7301}));
  EXPECT_EQ(*cl.call, "QZ1AB");
}

// Flags beat frontend.cfg, which beats the node's cluster.cfg; of cluster.cfg only the
// shared settings count.
TEST(FrontConfigTest, Precedence) {
  qz::test::TempDir home;
  Write(home.path() / "cluster.cfg",
        "Cluster Call^ QZ1NODE \r\nWinsock Port^9050\r\nQRV Answer^1234\r\n"
        "Telnet Ports^1111\r\nMaximum DX Spots^150000\r\n");
  Write(home.path() / "frontend.cfg",
        "QRV Answer^4321\r\nTelnet Ports^7300,7301,7302\r\nLogin Timeout^60\r\n");
  CommandLine flags;
  flags.home = home.path();
  std::vector<std::string> problems;
  Config cfg = qz::front::LoadConfig(flags, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(cfg.clusterCall, "QZ1NODE");
  EXPECT_EQ(cfg.linkPort, 9050);
  EXPECT_EQ(cfg.qrvAnswer, "4321");
  EXPECT_EQ(cfg.telnetPorts, (std::vector<int>{7300, 7301, 7302}));
  EXPECT_EQ(cfg.loginTimeoutSeconds, 60);

  flags.linkPort = 9200;
  // A list from a flag replaces the file's list whole: 7300, 7301 and 7302 give way to 8000 alone.
  flags.telnetPorts = std::vector<int>{8000};
  flags.call = "QZ9FLAG";
  cfg = qz::front::LoadConfig(flags, problems);
  EXPECT_EQ(cfg.linkPort, 9200);
  EXPECT_EQ(cfg.telnetPorts, std::vector<int>{8000});
  EXPECT_EQ(cfg.clusterCall, "QZ9FLAG");
}

TEST(FrontConfigTest, BadValuesKeepTheDefaultAndAreReported) {
  Config cfg;
  std::vector<std::string> problems;
  // The text mixes CRLF, LF and a lone CR as line ends. Its five lines are expected to yield four
  // problems.
  qz::front::ApplyCfgText(
      "QRV Answer^73\r\nWinsock Port^abc\nLogin Timeout^0\rNo Such Key^1\r\nno caret\r\n",
      false, cfg, problems);
  EXPECT_EQ(cfg.qrvAnswer, "7366");
  EXPECT_EQ(cfg.linkPort, 9003);
  EXPECT_EQ(cfg.loginTimeoutSeconds, 180);
  EXPECT_EQ(problems.size(), 4u);
}

}  // namespace
