/*
 * Builds one Config out of two text files and the command line. ParseCommandLine only records the
 * flags; LoadConfig needs them first, since the home folder decides where the files are read, and
 * applies the rest of them last. ApplyCfgText looks each key up in kKeys, whose apply function
 * checks the value before it stores it. A refused value therefore leaves the field as an earlier
 * source or the default set it, and loading goes on with a line added to problems.
 */
#include "config.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <type_traits>

namespace qz::front {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Both bounds are inclusive. The number must fill the whole trimmed text, so "80x", "+80" and an
// empty text give nothing, as does a number too large for long long, which from_chars reports in
// ec.
std::optional<long long> ParseWhole(std::string_view s, long long lo, long long hi) {
  s = TrimBlanks(s);
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v < lo || v > hi) {
    return std::nullopt;
  }
  return v;
}

bool IsFourDigits(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A file that cannot be opened reads as empty text, so an absent configuration file sets nothing
// and raises no problem.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One key of a configuration file: whether the node's file may set it too, and how the
// value lands in the config. The table is the whole vocabulary of frontend.cfg.
struct Key {
  std::string_view name;
  bool shared;
  bool (*apply)(std::string_view value, Config& cfg);
};

// Each field and range gets its own instance, which lets the table hold plain function pointers.
// The range is checked before the cast, so narrowing to the field's type cannot change the number.
template <auto Member, long long Lo, long long Hi>
bool SetWhole(std::string_view value, Config& cfg) {
  const auto v = ParseWhole(value, Lo, Hi);
  if (!v) return false;
  cfg.*Member = static_cast<std::remove_reference_t<decltype(cfg.*Member)>>(*v);
  return true;
}

template <auto Member>
bool SetText(std::string_view value, Config& cfg) {
  if (value.empty()) return false;
  cfg.*Member = std::string(value);
  return true;
}

// Kept as text, not as a number, so leading zeros survive: "0042" stays "0042".
bool SetQrvAnswer(std::string_view value, Config& cfg) {
  if (!IsFourDigits(value)) return false;
  cfg.qrvAnswer = std::string(value);
  return true;
}

bool SetTelnetPorts(std::string_view value, Config& cfg) {
  auto ports = ParsePortList(value);
  if (!ports) return false;
  cfg.telnetPorts = std::move(*ports);
  return true;
}

constexpr Key kKeys[] = {
    {"Winsock IP", true, &SetText<&Config::linkAddress>},
    {"Winsock Port", true, &SetWhole<&Config::linkPort, 1, 65535>},
    {"Cluster Call", true, &SetText<&Config::clusterCall>},
    {"QRV Answer", true, &SetQrvAnswer},
    {"Telnet IP", false, &SetText<&Config::telnetAddress>},
    {"Telnet Ports", false, &SetTelnetPorts},
    {"Login Timeout", false, &SetWhole<&Config::loginTimeoutSeconds, 1, 86400>},
    {"Connect Timeout", false, &SetWhole<&Config::connectTimeoutSeconds, 1, 3600>},
    {"Streams At Start", false, &SetWhole<&Config::streamsAtStart, 1, 100000>},
    {"Max Streams", false, &SetWhole<&Config::maxStreams, 1, kMaxStreamsLimit>},
    {"Max Line Length", false, &SetWhole<&Config::maxLineLength, 80, 65536>},
    {"Max Output", false, &SetWhole<&Config::maxOutputBytes, 65536, 1LL << 30>},
};

}  // namespace

std::optional<std::vector<int>> ParsePortList(std::string_view text) {
  std::vector<int> ports;
  while (true) {
    // For "7300, 7301" the comma is at 4: "7300" is taken and " 7301" is left, whose blank
    // ParseWhole trims. The next pass finds no comma and ends the loop. A trailing comma leaves an
    // empty piece, which refuses the whole list.
    const auto comma = text.find(',');
    const auto port = ParseWhole(text.substr(0, comma), 1, 65535);
    // Tested before the push, so an eighth port is still taken and a ninth refuses the list.
    if (!port || ports.size() == kMaxTelnetPorts) return std::nullopt;
    ports.push_back(static_cast<int>(*port));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ports;
}

std::optional<std::string> ParseCommandLine(int argc, const char* const* argv, CommandLine& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A flag that lacks its value as the last argument matches no branch below and ends in the
    // usage text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--version") {
      out.version = true;
    } else if (arg == "--home" && hasValue) {
      out.home = argv[++i];
    } else if (arg == "--link-port" && hasValue) {
      const auto port = ParseWhole(argv[++i], 1, 65535);
      if (!port) return "qzfront: --link-port wants a port number 1-65535";
      out.linkPort = static_cast<int>(*port);
    } else if (arg == "--telnet" && hasValue) {
      out.telnetPorts = ParsePortList(argv[++i]);
      if (!out.telnetPorts) return "qzfront: --telnet wants one to eight ports, e.g. 7300,7301";
    } else if (arg == "--call" && hasValue) {
      out.call = argv[++i];
      if (out.call->empty()) return "qzfront: --call wants a callsign";
    } else {
      return std::string(kUsage);
    }
  }
  return std::nullopt;
}

void ApplyCfgText(std::string_view text, bool nodeFile, Config& cfg,
                  std::vector<std::string>& problems) {
  while (!text.empty()) {
    // Either character ends a line, so CR LF yields an extra empty line, which has no caret and is
    // skipped.
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only the first caret separates; later ones stay in the value.
    const auto caret = line.find('^');
    if (caret == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, caret));
    const std::string_view value = TrimBlanks(line.substr(caret + 1));
    const Key* found = nullptr;
    for (const Key& k : kKeys) {
      if (k.name == key) found = &k;
    }
    if (found == nullptr) {
      // cluster.cfg holds hundreds of the node's own keys; only our own file is checked.
      if (!nodeFile) problems.push_back("unknown setting \"" + std::string(key) + "\"");
      continue;
    }
    // A key of ours that is not shared, such as "Max Streams", is passed over silently in the
    // node's file.
    if (nodeFile && !found->shared) continue;
    if (!found->apply(value, cfg)) {
      problems.push_back("bad value for \"" + std::string(key) + "\": \"" + std::string(value) +
                         "\"");
    }
  }
}

Config LoadConfig(const CommandLine& flags, std::vector<std::string>& problems) {
  Config cfg;
  cfg.home = flags.home ? *flags.home : std::filesystem::current_path();
  std::error_code ec;
  cfg.home = std::filesystem::absolute(cfg.home, ec);
  ApplyCfgText(ReadWhole(cfg.home / "cluster.cfg"), true, cfg, problems);
  ApplyCfgText(ReadWhole(cfg.home / "frontend.cfg"), false, cfg, problems);
  if (flags.linkPort) cfg.linkPort = *flags.linkPort;
  if (flags.telnetPorts) cfg.telnetPorts = *flags.telnetPorts;
  if (flags.call) cfg.clusterCall = *flags.call;
  // Done after both files are read, because the two keys may come in either order: 500 at start
  // with a maximum of 200 becomes 200.
  if (cfg.streamsAtStart > cfg.maxStreams) cfg.streamsAtStart = cfg.maxStreams;
  return cfg;
}

}  // namespace qz::front
