#pragma once
// What qzfront is told: its command line, then frontend.cfg in its home folder, then (for
// the settings it shares with the node) the node's cluster.cfg when both programs live in
// one home folder. A flag beats frontend.cfg, frontend.cfg beats cluster.cfg, and a
// setting found nowhere keeps its default.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::front {

// The four-digit answer the node gives to our "QRV" line. The node has the same default
// ("QRV Answer" in cluster.cfg); both must be changed together.
inline constexpr std::string_view kDefaultQrvAnswer = "7366";
// The highest stream the node sizes its table for: it refuses records about a stream above
// it, so "Max Streams" is never set higher.
inline constexpr int kMaxStreamsLimit = 10000;

// How this program names itself in its "QRV" line. The node decides from the version
// whether the front end takes the broadcast pair "-1"/"-2" (versions above 3.18 do), so
// the version must stay above that; it is always four characters.
inline constexpr std::string_view kProgramName = "qzfront";
inline constexpr std::string_view kProgramVersion = "4.00";

// At most eight telnet ports; a connection's port index (1-8) is its port's place here.
inline constexpr std::size_t kMaxTelnetPorts = 8;

struct Config {
  std::filesystem::path home;

  // Where the node finds us ("Winsock IP", "Winsock Port", as the node names them).
  std::string linkAddress = "127.0.0.1";
  int linkPort = 9003;

  // Where users, nodes and feeds connect ("Telnet IP", "Telnet Ports").
  std::string telnetAddress = "0.0.0.0";
  std::vector<int> telnetPorts{7300};

  // The node's callsign: our answer when a peer we dialled prompts for a log-in.
  std::string clusterCall;
  std::string qrvAnswer{kDefaultQrvAnswer};

  // A connection that the node has not identified (record "4" or "5") within this many
  // seconds of being announced is reported with "AA05" and closed. A connection that
  // waits this long for the node to appear at all is closed too.
  int loginTimeoutSeconds = 180;
  // An outgoing connection that is not established within this many seconds is dropped.
  int connectTimeoutSeconds = 30;
  // Stream numbers: the range starts with streamsAtStart numbers and doubles when full,
  // up to maxStreams. A connection beyond that is turned away.
  int streamsAtStart = 100;
  int maxStreams = kMaxStreamsLimit;
  // Longest line taken from a connection; the rest of a longer line is dropped.
  std::size_t maxLineLength = 2048;
  // Unsent output a connection may pile up before it is taken for dead and closed.
  std::size_t maxOutputBytes = 1024 * 1024;
  // What a linked node sends while our node is away is kept, up to this many bytes a
  // connection, and passed on when the node is back; lines beyond it are dropped.
  std::size_t keptForNodeBytes = 256 * 1024;
  // Threads beside the loop thread that write the turn's output; -1 picks from the cores.
  int sendThreads = -1;
  // The least time between two passes that write the connections' output: lines that
  // come within it share one send() per connection. 0 writes at the end of every turn.
  int writeHoldMs = 5;
};

struct CommandLine {
  std::optional<std::filesystem::path> home;
  std::optional<int> linkPort;
  std::optional<std::vector<int>> telnetPorts;
  std::optional<std::string> call;
  bool version = false;
};

inline constexpr std::string_view kUsage =
    "usage: qzfront [--home DIR] [--link-port N] [--telnet PORT[,PORT...]] [--call CALL] "
    "[--version]";

// Parses argv[1..]; on a fault returns the text to show (the usage or what was wrong).
std::optional<std::string> ParseCommandLine(int argc, const char* const* argv, CommandLine& out);

// "7300,7301": one to eight ports 1..65535; nothing on a fault.
std::optional<std::vector<int>> ParsePortList(std::string_view text);

// Applies the "Key^Value" lines of a configuration text. With nodeFile only the keys the
// two programs share are taken. Unknown keys and unusable values are skipped, each with
// a line in problems.
void ApplyCfgText(std::string_view text, bool nodeFile, Config& cfg,
                  std::vector<std::string>& problems);

// The whole configuration: defaults, cluster.cfg, frontend.cfg, then the flags.
Config LoadConfig(const CommandLine& flags, std::vector<std::string>& problems);

}  // namespace qz::front
