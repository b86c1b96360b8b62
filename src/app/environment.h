#pragma once
// What the node knows about the machine it runs on: whether it runs in developer mode,
// and the short name and build of the operating system for the version display and the
// update report. The memory figure is the error log's (core::ErrorLog::GetMemoryUsed).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qz {
class Node;
}

namespace qz::app {

// The developer callsigns. No country is ever given a callsign in the Q block, so no
// sysop's node can carry one of these by accident.
inline constexpr std::array<std::string_view, 4> kDeveloperCalls = {"QZ1DEV", "QZ2DEV", "QZ3DEV",
                                                                    "QZ4DEV"};
// The one callsign whose nodes show the diagnostic lines (contained in the node's call).
inline constexpr std::string_view kDiagnosticCall = "QZ1DEV";

// Exactly one of the developer callsigns, letter case included.
bool IsDeveloperCall(std::string_view call);

// The product name with its long words shortened ("Windows 10 Pro" -> "W 10 Pro").
std::string ShortenProductName(std::string name);

// The operating system as the node sees it.
struct SystemIdentity {
  std::string productName;  // "Debian GNU/Linux 12 (bookworm)"
  std::string build;        // the kernel release
};

// PRETTY_NAME of an os-release text; nothing when the text has none.
std::optional<std::string> PrettyNameOf(std::string_view osRelease);

class Environment {
 public:
  explicit Environment(Node& node);

  // Switches developer mode on when the call is one of the developer callsigns; never off.
  void SetDeveloperMode(const std::string& call);

  // "<short product name> <build>"; empty when the system cannot be identified, after a
  // message box saying so.
  std::string getWin10os();

  std::string SystemName;  // getWin10os at start-up

  // Where the identity comes from (tests replace it); nothing when it cannot be read.
  std::function<std::optional<SystemIdentity>()> IdentitySource;

 private:
  Node& node_;
};

// /etc/os-release and uname; nothing when neither gives a name.
std::optional<SystemIdentity> ReadSystemIdentity();

}  // namespace qz::app
