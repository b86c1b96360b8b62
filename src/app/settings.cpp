/*
 * Keeps the configured lists in shape, turns what the sysop typed into usable web addresses, and
 * ties each key of cluster.cfg to the setting it feeds. The lists count their entries from index
 * 1, with element 0 as a header that every function here preserves or puts back. Help page
 * addresses take one path: HelpPageAddress normalises or refuses the text, and HelpPageSet merely
 * asks whether anything came out. The key tables are compile-time data in which a row pairs a key
 * and its form with at most one pointer to a member of Settings, so a setting can be reached
 * through its row without being named. They are handed out as read-only views and need no set-up
 * call.
 */
#include "app/settings.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace qz::app {

// The new entry goes directly after the last counted one, so a spare element left above count is
// overwritten before the array grows. On a fresh list (one element, count 0) count becomes 1, the
// array grows to two elements and the entry lands at index 1.
void StringList::Append(std::string entry) {
  // A negative count is treated as an empty list; without this the increment could give 0 or less,
  // and the entry would overwrite the header or be written in front of the array.
  if (count < 0) count = 0;
  ++count;
  // The array needs count + 1 elements because of the header. If it was wholly empty, this resize
  // also creates the header as an empty string.
  if (static_cast<int>(items.size()) <= count) items.resize(count + 1);
  items[count] = std::move(entry);
}

// Drops the spare elements along with the entries and blanks the header, so that array and count
// agree again whatever state they were in.
void StringList::Clear() {
  items.assign(1, std::string());
  count = 0;
}

// The result is a view into items, not a copy: an Append that reallocates the array, or a Clear,
// leaves it dangling, so take a new one after changing the list.
std::span<const std::string> StringList::Entries() const {
  // Without a header there is no index 1 to start from, and the clamp below would get an upper
  // bound of -1, under its lower bound, which is undefined.
  if (items.empty()) return {};
  // A count that disagrees with the array cannot lead outside it: with 4 elements and a count of
  // 9, last is 3 and the view covers entries 1 to 3; a negative count gives an empty view.
  const int last = std::clamp(count, 0, static_cast<int>(items.size()) - 1);
  // With the header alone this is subspan(1, 0) on one element, which is valid and empty, since an
  // offset equal to the size is allowed.
  return std::span<const std::string>(items).subspan(1, last);
}

// Both lists are reset together because an entry is the same index in each; afterwards Count() is
// 0.
void NodeTableLists::Clear() {
  NodeCall.assign(1, std::string());
  NodeType.assign(1, std::string());
}

namespace {

// The address as a browser takes it: a blank or a tab inside it in its escaped form.
std::string WithBlanksEscaped(std::string_view address) {
  // Characters other than blank and tab pass unchanged, "%" included, so an address that already
  // holds "%20" is not escaped a second time.
  std::string out;
  for (const char c : address) {
    if (c == ' ') {
      out += "%20";
    } else if (c == '\t') {
      out += "%09";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A host as written without a scheme: a name of letters, digits, "-" and "." and a port
// after ":". A name alone must have a dot or be "localhost", so that a word is not taken
// for one (the unset "Commands URL" text is no host at all).
bool IsHostWithoutScheme(std::string_view host) {
  // The split is at the first colon, so a second one ends up in the port text and fails the digit
  // test there. Without a colon, substr(0, npos) takes the whole text as the name.
  const std::size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  const std::string_view port = colon == std::string_view::npos ? std::string_view() : host.substr(colon + 1);
  // The empty test is needed because all_of is true for an empty range, and ":8080" would
  // otherwise pass. The explicit ranges do not depend on the locale and refuse every non-ASCII
  // byte.
  const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  if (!nameOk) return false;
  if (colon != std::string_view::npos) {
    // A port is one to five digits, so "host:" is refused. It also stands in for the dot:
    // "server:8080" is accepted, while "server" alone is not.
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  // Compared in capitals so that "LocalHost" counts too.
  return name.find('.') != std::string_view::npos || core::UpperAscii(name) == "LOCALHOST";
}

}  // namespace

// Returns an empty string for whatever it refuses, which is how HelpPageSet tells the cases apart.
// A text such as "mailto:someone" has no "://", so it is tried as a host and fails because the
// part after the colon is not a number.
std::string HelpPageAddress(std::string_view address) {
  address = core::TrimBlanks(address);
  const std::size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) {
    std::string name(address.substr(0, scheme));
    // Only the scheme is lowered; the rest keeps its case because paths on a web server can depend
    // on it.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if ((name != "http" && name != "https") || scheme + 3 == address.size()) return {};
    return name + WithBlanksEscaped(address.substr(scheme));
  }
  // Written without its scheme ("help.example/page", "localhost:8080/page").
  if (!IsHostWithoutScheme(address.substr(0, address.find_first_of("/?#")))) return {};
  // Only the part before the first "/", "?" or "#" had to look like a host; the path behind it is
  // taken as written, apart from its blanks.
  return "http://" + WithBlanksEscaped(address);
}

bool HelpPageUnset(std::string_view address) {
  address = core::TrimBlanks(address);
  return address.empty() || address == kCommandsUrlUnset;
}

bool HelpPageSet(std::string_view address) { return !HelpPageAddress(address).empty(); }

std::string AddressInFolder(std::string_view address, std::string_view name) {
  std::string joined(address);
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  return joined.append(name);
}

std::string Settings::NodeDirectoryAddress() const {
  const char joiner = NodeDirectoryUrl.find('?') == std::string::npos ? '?' : '&';
  return NodeDirectoryUrl + joiner + "node=" + ClusterCall;
}

namespace {

using S = Settings;

// Shorthands that keep each row of the table on one line.
constexpr KeyRow Txt(std::string_view k, std::string S::*m) { return {.key = k, .form = Form::Text, .text = m}; }
// As in the other shorthands, only the member pointer that fits the form is filled in. The rest
// stay null, and CfgKeyOf relies on that to pass over rows that hold no text.
constexpr KeyRow Trim(std::string_view k, std::string S::*m) {
  return {.key = k, .form = Form::TextTrimmed, .text = m};
}
constexpr KeyRow Gather(std::string_view k, std::string S::*m) {
  return {.key = k, .form = Form::Gathered, .text = m};
}
constexpr KeyRow Num(std::string_view k, int S::*m) { return {.key = k, .form = Form::Number, .number = m}; }
constexpr KeyRow Strict(std::string_view k, int S::*m) {
  return {.key = k, .form = Form::StrictNumber, .number = m};
}
// For a key that keeps its line in the file although its value is never taken back from it; the
// line shows the member's current value.
constexpr KeyRow Unread(std::string_view k, int S::*m) {
  return {.key = k, .form = Form::WriteOnly, .number = m};
}
constexpr KeyRow Dec(std::string_view k, float S::*m) { return {.key = k, .form = Form::Decimal, .decimal = m}; }
constexpr KeyRow Bool(std::string_view k, bool S::*m) { return {.key = k, .form = Form::Boolean, .flag = m}; }
constexpr KeyRow List(std::string_view k, StringList S::*m) { return {.key = k, .form = Form::List, .list = m}; }
// The row carries no member pointer, so the Special value alone tells which setting is meant.
// Special rows that do have a single member are written out in full in the table instead.
constexpr KeyRow SpecialKey(std::string_view k, Special sp) { return {.key = k, .form = Form::Special, .special = sp}; }
// The floor corrects a value that is too low rather than refusing it: with a floor of 100, a file
// value of 40 becomes 100 and 250 stays as it is.
constexpr KeyRow RaiseTo(std::string_view k, int S::*m, int floor) {
  return {.key = k, .form = Form::Number, .number = m, .floor = Floor::Raise, .floorValue = floor};
}

// Part of the node's file format: the order is the order of the lines in cluster.cfg.
constexpr std::array kKeys{
    Trim("Cluster Call", &S::ClusterCall),
    Trim("Winsock IP", &S::WinsockIp),
    Trim("Winsock Port", &S::WinsockPort),
    Strict("Winsock Top", &S::WinsockTop),
    Strict("Winsock Left", &S::WinsockLeft),
    KeyRow{.key = "Top", .form = Form::Decimal, .decimal = &S::MainTop, .floor = Floor::Raise, .floorValue = 0},
    Dec("Left", &S::MainLeft),
    Dec("Height", &S::MainHeight),
    Dec("Width", &S::MainWidth),
    Num("Raw Height", &S::RawHeight),
    Num("Maximum DX Spots", &S::MaxSpots),
    Num("Maximum Announcements", &S::MaxAnn),
    Num("Maximum Display Dx", &S::MaximumDisplayDx),
    Num("Maximum Display Ann", &S::MaximumDisplayAnn),
    Num("Maximum Display Wwv", &S::MaximumDisplayWwv),
    Num("Default Display Dx", &S::DefaultDisplayDx),
    Num("Default Display Ann", &S::DefaultDisplayAnn),
    Num("Default Display Wwv", &S::DefaultDisplayWwv),
    Num("Maximum Top", &S::MaximumTop),
    Num("Maximum Left", &S::MaximumLeft),
    Num("Font", &S::Font),
    Num("Conflict Top", &S::ConflictTop),
    Num("Conflict Height", &S::ConflictHeight),
    Num("Conflict Left", &S::ConflictLeft),
    Num("Conflict Width", &S::ConflictWidth),
    Num("Maximum Left", &S::MaximumLeft),
    Num("Outgoing Connections Top", &S::OutgoingConnectionsTop),
    Num("Outgoing Connections Left", &S::OutgoingConnectionsLeft),
    Num("Outgoing Connections Width", &S::OutgoingConnectionsWidth),
    Num("Outgoing Connections Height", &S::OutgoingConnectionsHeight),
    Num("Connection Retry", &S::ConnectionRetry),
    SpecialKey("Outgoing Cluster", Special::OutgoingCall),
    SpecialKey("RemoteNodeIs", Special::OutgoingRemoteNodeIs),
    SpecialKey("IP Address", Special::OutgoingAddress),
    SpecialKey("IP Port", Special::OutgoingPort),
    SpecialKey("Cluster Active", Special::OutgoingActive),
    Num("Local Nodes Top", &S::LocalNodesTop),
    Num("Local Nodes Left", &S::LocalNodesLeft),
    Num("Local Nodes Width", &S::LocalNodesWidth),
    Num("Local Nodes Height", &S::LocalNodesHeight),
    List("Local Node", &S::LocalNodes),
    Num("Nodes Top", &S::NodesTop),
    Num("Nodes Left", &S::NodesLeft),
    Num("Nodes Width", &S::NodesWidth),
    Num("Nodes Height", &S::NodesHeight),
    SpecialKey("Node Call & Node Type", Special::NodeCallAndType),
    SpecialKey("Node Call", Special::NodeCall),
    SpecialKey("Node Type", Special::NodeType),
    Txt("Winsock App Path", &S::WinsockAppPath),
    Num("AnnNok Top", &S::AnnNokTop),
    Num("AnnNok Left", &S::AnnNokLeft),
    Num("AnnNok Width", &S::AnnNokWidth),
    Num("AnnNok Height", &S::AnnNokHeight),
    List("AnnNok", &S::AnnNok),
    Num("BadNode Top", &S::BadNodeTop),
    Num("BadNode Left", &S::BadNodeLeft),
    Num("BadNode Width", &S::BadNodeWidth),
    Num("BadNode Height", &S::BadNodeHeight),
    List("BadNode", &S::BadNodes),
    Bool("Get WWV", &S::GetWwv),
    SpecialKey("PC9x Display Width", Special::PC9xDisplayWidth),
    Num("PC9x Top", &S::PC9xTop),
    Num("PC9x Left", &S::PC9xLeft),
    SpecialKey("PC9x Data", Special::PC9xData),
    Num("SpotterNok Top", &S::SpotterNokTop),
    Num("SpotterNok Left", &S::SpotterNokLeft),
    Num("SpotterNok Width", &S::SpotterNokWidth),
    Num("SpotterNok Height", &S::SpotterNokHeight),
    KeyRow{.key = "SpotterNok", .form = Form::Special, .list = &S::SpotterNok, .special = Special::SpotterNok},
    Strict("LocalBadIp Top", &S::LocalBadIpTop),
    Strict("LocalBadIp Left", &S::LocalBadIpLeft),
    Strict("LocalBadIp Width", &S::LocalBadIpWidth),
    Strict("LocalBadIp Height", &S::LocalBadIpHeight),
    List("LocalBadIp", &S::LocalBadIp),
    Num("SkimmerNok Top", &S::SkimmerNokTop),
    Num("SkimmerNok Left", &S::SkimmerNokLeft),
    Num("SkimmerNok Width", &S::SkimmerNokWidth),
    Num("SkimmerNok Height", &S::SkimmerNokHeight),
    List("SkimmerNok", &S::SkimmerNok),
    Unread("SkimmerDoNotVerify Top", &S::SkimmerDoNotVerifyTop),
    Unread("SkimmerDoNotVerify Left", &S::SkimmerDoNotVerifyLeft),
    Unread("SkimmerDoNotVerify Width", &S::SkimmerDoNotVerifyWidth),
    Unread("SkimmerDoNotVerify Height", &S::SkimmerDoNotVerifyHeight),
    KeyRow{.key = "SkimmerDoNotVerify", .form = Form::ListWriteOnly, .list = &S::SkimmerDoNotVerify},
    Num("DxNok Top", &S::DxNokTop),
    Num("DxNok Left", &S::DxNokLeft),
    Unread("DxNok Width", &S::DxNokWidth),
    Unread("DxNok Height", &S::DxNokHeight),
    List("DxNok", &S::DxNok),
    Num("SkimmerDxNok Top", &S::SkimmerDxNokTop),
    Num("SkimmerDxNok Left", &S::SkimmerDxNokLeft),
    Unread("SkimmerDxNok Width", &S::SkimmerDxNokWidth),
    Unread("SkimmerDxNok Height", &S::SkimmerDxNokHeight),
    List("SkimmerDxNok", &S::SkimmerDxNok),
    Num("Lock Outs Top", &S::LockOutsTop),
    Num("Lock Outs Left", &S::LockOutsLeft),
    Num("Lock Outs Width", &S::LockOutsWidth),
    Num("Lock Outs Height", &S::LockOutsHeight),
    List("Locked Out", &S::LockOuts),
    Bool("XPstyle", &S::XPstyle),
    Num("Bulletin Top", &S::BulletinTop),
    Num("Bulletin Left", &S::BulletinLeft),
    Num("Bulletin Width", &S::BulletinWidth),
    Num("Bulletin Height", &S::BulletinHeight),
    KeyRow{.key = "Bulletin Addresses", .form = Form::Special, .list = &S::BullAddress,
           .special = Special::BulletinAddresses},
    KeyRow{.key = "Raw Window Monitor", .form = Form::Special, .number = &S::MonitorMode,
           .special = Special::MonitorMode},
    Num("Update Top", &S::UpdateTop),
    Num("Update Left", &S::UpdateLeft),
    Num("Logon Top", &S::LogonTop),
    Num("Logon Left", &S::LogonLeft),
    Gather("Logon 1", &S::Logon1),
    Gather("Logon 2", &S::Logon2),
    Gather("Logon 4", &S::Logon4),
    Txt("Log Out", &S::LogOut),
    SpecialKey("Logon Port ", Special::LogonPort),
    KeyRow{.key = "Auto Start", .form = Form::SwitchNumber, .flag = &S::AutoStart},
    KeyRow{.key = "IP Required", .form = Form::SwitchBoolean, .flag = &S::IpRequired},
    Bool("Skimmer Dupes Not Allowed", &S::SkimmerDupesNotAllowed),
    Bool("Skimmer CW Spots Verified", &S::SkimmerCwSpotsVerified),
    Bool("Skimmer Data Spots Verified", &S::SkimmerDataSpotsVerified),
    Bool("Skimmer VHF UHF Spots Verified", &S::SkimmerVhfUhfSpotsVerified),
    Txt("Mail Purge", &S::MailPurge),
    Num("Mail Rx Top", &S::MailRxTop),
    Num("Mail Rx Left", &S::MailRxLeft),
    Num("Mail Rx Height", &S::MailRxHeight),
    Num("Mail Tx Top", &S::MailTxTop),
    Num("Mail Tx Left", &S::MailTxLeft),
    Num("Mail Tx Height", &S::MailTxHeight),
    KeyRow{.key = "Auto Update", .form = Form::Special, .number = &S::AutoUpdateMask,
           .special = Special::AutoUpdate},
    KeyRow{.key = "Last Version Reported", .form = Form::Special, .text = &S::LastVersionReported,
           .special = Special::LastVersion},
    Txt("FT8 URL", &S::Ft8Url),
    Txt("FT8 Port", &S::Ft8Port),
    KeyRow{.key = "Modes", .form = Form::Special, .number = &S::Modes, .special = Special::Modes},
    KeyRow{.key = "MaxMem", .form = Form::Number, .number = &S::ClusterMemoryMax, .floor = Floor::Ignore,
           .floorValue = 800},
    RaiseTo("NewMaxSpotsPerMin", &S::NewMaxSpotsPerMin, 100),
    RaiseTo("NewMaxSpotsPerMinPerDx", &S::NewMaxSpotsPerMinPerDx, 10),
    RaiseTo("NewMaxSpotsPerMinPerSpotter", &S::NewMaxSpotsPerMinPerSpotter, 10),
    Num("HighestSpotsPerMin", &S::HighestSpotsPerMin),
    Num("HighestSpotsPerMinPerDx", &S::HighestSpotsPerMinPerDx),
    Num("HighestSpotsPerMinPerSpotter", &S::HighestSpotsPerMinPerSpotter),
    // Settings of this implementation, after the keys of older versions so that an older
    // program reading the file meets its own keys in its own order.
    Trim("QRV Answer", &S::QrvAnswer),
    Trim("Node Directory URL", &S::NodeDirectoryUrl),
    Trim("Commands URL", &S::CommandsUrl),
    Trim("Reflector URL", &S::ReflectorUrl),
    Trim("User Manual URL", &S::UserManualUrl),
    Trim("Help Site URL", &S::HelpSiteUrl),
    Trim("State Filter Help URL", &S::StateFilterHelpUrl),
    Trim("Country Filter Help URL", &S::CountryFilterHelpUrl),
    Trim("Band Filter Help URL", &S::BandFilterHelpUrl),
    Trim("Filter Kinds Help URL", &S::FilterKindsHelpUrl),
    Trim("Band Time Help URL", &S::BandTimeHelpUrl),
    Trim("Connections Help URL", &S::ConnectionsHelpAddress),
    Trim("Nodes Help URL", &S::NodesHelpAddress),
    Trim("Local Nodes Help URL", &S::LocalNodesHelpAddress),
    Trim("Max Spots Help URL", &S::MaxSpotsHelpUrl),
    Trim("Winsock Help URL", &S::WinsockHelpUrl),
    Trim("Fixed Tor Exit", &S::FixedTorExit),
    Trim("Update Server", &S::UpdateServer),
    Trim("Update Test Server", &S::UpdateTestServer),
    Trim("Update Files URL", &S::UpdateFilesUrl),
    Trim("Country File URL", &S::CountryFileUrl),
    Trim("Country Feed URL", &S::CountryFeedUrl),
    Trim("WWV Page URL", &S::WwvPageUrl),
    SpecialKey("Special Node Calls", Special::SpecialNodeCalls),
    Trim("FCC Data URL", &S::FccDataUrl),
    Trim("DOC Data URL", &S::DocDataUrl),
    Trim("Tor List URL", &S::TorListUrl),
    Trim("Update Signing Key", &S::UpdateSigningKey),
    Num("Max Mail Lines", &S::MaxMailLines),
    Num("Max Mail Bytes", &S::MaxMailBytes),
    Num("Console Port", &S::ConsolePort),
};

// Kept apart from the main table so that these keys are understood in a file but get no line when
// it is written. The second one feeds the same member as "Skimmer CW Spots Verified", so an old
// setting carries over to the newer key.
constexpr std::array kReaderOnly{
    KeyRow{.key = "Logon 3", .form = Form::Special, .text = &S::Logon3, .special = Special::Logon3},
    Bool("Skimmer Spots Verified", &S::SkimmerCwSpotsVerified),
};

}  // namespace

// The views refer to constants that live as long as the program, so callers may keep them.
std::span<const KeyRow> CfgKeyTable() { return kKeys; }
std::span<const KeyRow> CfgReaderOnlyKeys() { return kReaderOnly; }

// Searches the main table only, so Logon3, which just the reader's table knows, gives an empty
// key. The pointer must not be null: a null one would match the first row without a text member
// and return that row's key.
std::string_view CfgKeyOf(std::string Settings::*text) {
  const auto row = std::find_if(kKeys.begin(), kKeys.end(), [text](const KeyRow& r) { return r.text == text; });
  return row == kKeys.end() ? std::string_view() : row->key;
}

}  // namespace qz::app
