/*
 * Builds a short label such as "W 10 Pro" plus the kernel release for the machine, and switches
 * developer mode on by callsign. ReadSystemIdentity takes the name from /etc/os-release through
 * PrettyNameOf, or else from uname. getWin10os calls it through the replaceable IdentitySource,
 * shortens the name and joins the build to it.
 */
#include "app/environment.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::app {

namespace {

// Applied in this order, each to every occurrence; a row with a test word only applies
// when the name holds that word.
struct Shortening {
  std::string_view test;  // empty: always
  std::string_view from;
  std::string_view to;
};

// The second row works on what the first one wrote, so their order matters. Each pattern includes
// a trailing space, so a word at the very end of the name stays long: "Windows Server 2019
// Standard" becomes "W Svr 2019 Standard".
constexpr std::array<Shortening, 9> kShortenings = {{
    {"", "Windows ", "Win "},
    {"", "Win ", "W "},
    {"Enterprise", "Enterprise ", "Enter "},
    {"Server", "Server ", "Svr "},
    {"Standard", "Standard ", "Std "},
    {"Premium", "Premium ", "Prem "},
    {"Datacenter", "Datacenter ", "DC "},
    {"Professional", "Professional ", "Prof "},
    {"Ultimate", "Ultimate ", "Ult "},
}};

}  // namespace

bool IsDeveloperCall(std::string_view call) {
  for (std::string_view dev : kDeveloperCalls) {
    if (call == dev) return true;
  }
  return false;
}

std::string ShortenProductName(std::string name) {
  for (const Shortening& row : kShortenings) {
    if (!row.test.empty() && name.find(row.test) == std::string::npos) continue;
    core::ReplaceAll(name, row.from, row.to);
  }
  return name;
}

std::optional<std::string> PrettyNameOf(std::string_view osRelease) {
  std::istringstream in{std::string(osRelease)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string value = line.substr(12);
    // getline removes only the LF, and a CR left at the end would hide the closing quote from the
    // next test.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    // The size test stops a lone quote character from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // The first PRETTY_NAME line decides; an empty one makes ReadSystemIdentity fall back to
    // uname.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<SystemIdentity> ReadSystemIdentity() {
  SystemIdentity id;
  utsname uts{};
  const bool haveUname = ::uname(&uts) == 0;
  std::ifstream file("/etc/os-release", std::ios::binary);
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    if (auto pretty = PrettyNameOf(text.str())) id.productName = *pretty;
  }
  if (id.productName.empty() && haveUname) id.productName = uts.sysname;
  if (id.productName.empty()) return std::nullopt;
  if (haveUname) id.build = uts.release;
  return id;
}

Environment::Environment(Node& node) : IdentitySource(ReadSystemIdentity), node_(node) {}

void Environment::SetDeveloperMode(const std::string& call) {
  if (IsDeveloperCall(call)) node_.app.DeveloperMode = true;
}

std::string Environment::getWin10os() {
  std::string result;
  int step = 10;
  core::TrapVoid(
      node_.core.errors, "getWin10os ",
      [&] {
        std::optional<SystemIdentity> id = IdentitySource ? IdentitySource() : std::nullopt;
        if (!id) {
          ui::Question box;
          box.Text = "Error opening key.";
          box.Buttons = ui::MsgButtons::Ok;
          node_.ui.Ask(std::move(box));
          return;
        }
        step = 30;
        // Assigned in one go, so an exception at either step leaves the result empty.
        result = ShortenProductName(id->productName) + " " + id->build;
      },
      [&](const std::exception& e) {
        // The where-text carries the step, as the other getWin10os lines do.
        return "Where = " + std::to_string(step) + " " + core::Describe(e);
      });
  return result;
}

}  // namespace qz::app
