#pragma once
// Every setting the node keeps between runs, typed, one member per key of cluster.cfg (or
// the variable name the rest of the node knows it by), with its default. The key table in
// settings.cpp says which key feeds which member and in which order SaveCfg writes them.
// The configured lists live here too, because cluster.cfg and the list files both fill them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz::app {

// The four-digit answer to the front end's "QRV" line. Both programs must agree on it, so
// the front end takes the same default.
inline constexpr std::string_view kDefaultQrvAnswer = "7366";

// A configured list as the list helpers keep it: element 0 is the header (never stored),
// entries 1..count; elements above count are spare capacity and are never written.
struct StringList {
  std::vector<std::string> items{std::string()};
  int count = 0;

  // Adds an entry at count + 1, growing the array when it is full.
  void Append(std::string entry);
  // Back to the header alone.
  void Clear();
  // The entries 1..count (count clamped to the array).
  std::span<const std::string> Entries() const;

  friend bool operator==(const StringList&, const StringList&) = default;
};

// One entry of the outgoing-connection table. Index 0 exists and is never used.
struct OutgoingEntry {
  std::string Call;
  std::string RemoteNodeIs;  // read and written back only
  std::string Address;
  std::string Port;
  bool Active = false;

  friend bool operator==(const OutgoingEntry&, const OutgoingEntry&) = default;
};

// The node type table: two parallel lists of equal bound; entries 1..n, element 0 empty,
// the upper bound is the count. The log-in searches NodeCall by bisection.
struct NodeTableLists {
  std::vector<std::string> NodeCall{std::string()};
  std::vector<std::string> NodeType{std::string()};
  int Count() const { return static_cast<int>(NodeCall.size()) - 1; }
  void Clear();

  friend bool operator==(const NodeTableLists&, const NodeTableLists&) = default;
};

// The value of "Commands URL" until the sysop sets the address of a command reference page.
inline constexpr std::string_view kCommandsUrlUnset = "(no help page set by the sysop)";

// The help page's address as the sysop's browser opens it: a web address, its scheme in
// small letters ("HTTP://" in capitals is the same), and one written without it
// ("help.example/page", "localhost:8080/page") taken as "http://"; blanks around it
// dropped, and one inside it escaped ("%20"). Empty when none is set (the unset "Commands
// URL", an empty one) and for one that is no web address (another scheme, a word).
std::string HelpPageAddress(std::string_view address);
// Whether a help page's address is set (HelpPageAddress).
bool HelpPageSet(std::string_view address);
// Whether no help page's address was written at all: empty, or the unset "Commands URL".
bool HelpPageUnset(std::string_view address);

// The address of the file name in the folder at address, whether or not that ends in "/".
std::string AddressInFolder(std::string_view address, std::string_view name);

class Settings {
 public:
  // --- the node and its front-end link
  std::string ClusterCall = "Node Call";
  std::string WinsockIp = "127.0.0.1";
  std::string WinsockPort = "9003";
  std::string QrvAnswer{kDefaultQrvAnswer};
  int ConsolePort = 8073;
  int WinsockTop = 0, WinsockLeft = 0;  // frmNodeData

  // --- the main window (twips; single precision as the window keeps them)
  float MainTop = 500, MainLeft = 200, MainHeight = 9000, MainWidth = 14000;
  int RawHeight = 2000;  // the monitor pane

  // --- stores and display limits
  int MaxSpots = 200000;  // "Maximum DX Spots"
  int MaxAnn = 20000;     // "Maximum Announcements"
  int MaximumDisplayDx = 100, MaximumDisplayAnn = 100, MaximumDisplayWwv = 100;
  int DefaultDisplayDx = 30, DefaultDisplayAnn = 30, DefaultDisplayWwv = 30;
  int MaximumTop = 0, MaximumLeft = 0;  // frmMax
  int Font = 8;
  int ConflictTop = 0, ConflictHeight = 4890, ConflictLeft = 0, ConflictWidth = 11355;

  // --- outgoing connections (frmConnections)
  int OutgoingConnectionsTop = 0, OutgoingConnectionsLeft = 0;
  int OutgoingConnectionsWidth = 8340, OutgoingConnectionsHeight = 5000;
  int ConnectionRetry = 0;
  std::vector<OutgoingEntry> OutgoingConnection{OutgoingEntry{}};
  int OutgoingCount = 0;

  // --- local nodes and the node type table
  int LocalNodesTop = 0, LocalNodesLeft = 0, LocalNodesWidth = 6510, LocalNodesHeight = 3675;
  StringList LocalNodes;
  int NodesTop = 0, NodesLeft = 0, NodesWidth = 3240, NodesHeight = 4275;
  NodeTableLists NodeTable;
  // The help pages of the Outgoing Connections, Nodes and Local Nodes windows.
  std::string ConnectionsHelpAddress;
  std::string NodesHelpAddress;
  std::string LocalNodesHelpAddress;

  std::string WinsockAppPath;  // the front end's folder, learnt from its "QRV" line

  // --- access lists and their list-editor geometry
  int AnnNokTop = 0, AnnNokLeft = 0, AnnNokWidth = 3240, AnnNokHeight = 4275;
  StringList AnnNok;
  int BadNodeTop = 0, BadNodeLeft = 0, BadNodeWidth = 0, BadNodeHeight = 0;
  StringList BadNodes;
  bool GetWwv = true;

  // --- PC9x panes (frmSetup)
  std::vector<std::string> PC9xDisplayWidth{std::string()};
  int PC9xTop = 0, PC9xLeft = 0;
  std::array<int, 12> PC9xData{};

  int SpotterNokTop = 0, SpotterNokLeft = 0, SpotterNokWidth = 3240, SpotterNokHeight = 4275;
  StringList SpotterNok;
  int LocalBadIpTop = 0, LocalBadIpLeft = 0, LocalBadIpWidth = 6000, LocalBadIpHeight = 5000;
  StringList LocalBadIp;
  // One address that always counts as a Tor exit ("Fixed Tor Exit"); empty: none.
  std::string FixedTorExit;
  int SkimmerNokTop = 0, SkimmerNokLeft = 0, SkimmerNokWidth = 3240, SkimmerNokHeight = 4275;
  StringList SkimmerNok;
  int SkimmerDoNotVerifyTop = 0, SkimmerDoNotVerifyLeft = 0;
  int SkimmerDoNotVerifyWidth = 3240, SkimmerDoNotVerifyHeight = 4275;
  StringList SkimmerDoNotVerify;
  int DxNokTop = 0, DxNokLeft = 0, DxNokWidth = 3240, DxNokHeight = 4275;
  StringList DxNok;
  int SkimmerDxNokTop = 0, SkimmerDxNokLeft = 0, SkimmerDxNokWidth = 3240, SkimmerDxNokHeight = 4275;
  StringList SkimmerDxNok;
  int LockOutsTop = 0, LockOutsLeft = 0, LockOutsWidth = 3240, LockOutsHeight = 4275;
  StringList LockOuts;
  bool XPstyle = true;
  int BulletinTop = 0, BulletinLeft = 0, BulletinWidth = 3245, BulletinHeight = 3675;
  StringList BullAddress{{std::string(), "ALL"}, 1};

  // --- monitor, updater and logon texts
  int MonitorMode = 0;  // "Raw Window Monitor", an index of the monitor selector
  int UpdateTop = 0, UpdateLeft = 0;
  int LogonTop = 0, LogonLeft = 0;
  std::string Logon1, Logon2, Logon4;
  std::string Logon3;  // older files only; also fills PortLogonText[1]
  std::string LogOut = "73";
  std::array<std::string, 9> PortLogonText{};  // listening ports 1..8; 0 unused

  // --- switches
  bool AutoStart = true;
  bool IpRequired = false;
  bool SkimmerDupesNotAllowed = true;
  bool SkimmerCwSpotsVerified = false;
  bool SkimmerDataSpotsVerified = false;
  bool SkimmerVhfUhfSpotsVerified = false;

  // --- mail
  std::string MailPurge = "3";  // months, the text of txtPurge
  int MailRxTop = 200, MailRxLeft = 1200, MailRxHeight = 8400;
  int MailTxTop = 200, MailTxLeft = 1200, MailTxHeight = 8400;
  // The most one message may hold, typed by a user or sent by a peer: far above any real
  // message, low enough that a flood cannot grow the node or its store.
  int MaxMailLines = 10000;   // "Max Mail Lines"
  int MaxMailBytes = 500000;  // "Max Mail Bytes", line breaks included

  // --- updater and version report
  int AutoUpdateMask = 0;
  bool AutoUpdateEnabled = true;  // follows bit 9 (512) of AutoUpdateMask
  std::string LastVersionReported;
  // No public directory is known to this program yet: the reserved ".example" domain opens
  // nothing until the sysop sets "Node Directory URL".
  std::string NodeDirectoryUrl = "https://nodes.qzcluster.example/directory";
  // The help pages. No public page is known to this program: every address is the sysop's
  // to set, and until he does, a Help button or item says that none is set (HelpPageSet).
  // The command reference page is also the one users' HELP names ("Commands URL"); until
  // the sysop sets one its value says so, to users and in cluster.cfg.
  std::string CommandsUrl = std::string(kCommandsUrlUnset);
  std::string ReflectorUrl;
  std::string UserManualUrl;
  // The folder of the list editor's help pages; each list's page name is added to it.
  std::string HelpSiteUrl;
  // The filter editor's pages: the state, country and band filters, the page on what the
  // filter kinds do, and the band-time filter.
  std::string StateFilterHelpUrl;
  std::string CountryFilterHelpUrl;
  std::string BandFilterHelpUrl;
  std::string FilterKindsHelpUrl;
  std::string BandTimeHelpUrl;
  // The Max Spots and Winsock windows' pages.
  std::string MaxSpotsHelpUrl;
  std::string WinsockHelpUrl;
  // The node calls that show the web WWV pane and capture the WWV page.
  std::array<std::string, 7> SpecialNodeCalls{};
  // Every address of the updater is a setting; the reserved ".example" defaults reach
  // nothing until the sysop names real servers. The update server is "host" (port 9001)
  // or "host:port"; developer mode asks the test server.
  std::string UpdateServer = "updates.qzcluster.example";
  std::string UpdateTestServer = "updates-test.qzcluster.example";
  std::string UpdateFilesUrl = "https://updates.qzcluster.example/files/";  // + download name
  std::string CountryFileUrl = "https://cty.qzcluster.example/cty/cty_wt_mod.dat";
  std::string CountryFeedUrl = "https://cty.qzcluster.example/feed/";
  std::string WwvPageUrl = "https://space-weather.qzcluster.example/text/wwv.txt";
  std::string FccDataUrl = "https://fcc.qzcluster.example";  // + the licence file's path
  std::string DocDataUrl = "https://doc.qzcluster.example";
  std::string TorListUrl = "https://tor.qzcluster.example";
  // The public key (64 hex digits) that program archives must be signed with; empty: no
  // program is ever installed from a download.
  std::string UpdateSigningKey;

  // --- FT8/PSK-reporter feed
  std::string Ft8Url = "localhost";
  std::string Ft8Port = "7401";
  int Modes = 0;  // bits of the ticked ChkPsk boxes 0..8 and 11

  // --- memory and spot rates
  int ClusterMemoryMax = 1200;  // MB, "MaxMem"
  int NewMaxSpotsPerMin = 100;
  int NewMaxSpotsPerMinPerDx = 10;
  int NewMaxSpotsPerMinPerSpotter = 10;
  int HighestSpotsPerMin = 0, HighestSpotsPerMinPerDx = 0, HighestSpotsPerMinPerSpotter = 0;

  // --- the sysop tables: "Sysop" list file only, no cluster.cfg key
  int SysopTop = 0, SysopLeft = 0, SysopHeight = 6000, SysopWidth = 4300;
  StringList SysopList;
  std::vector<std::string> SysopCall{std::string()};
  std::vector<std::string> SysopPassword{std::string()};  // a password hash, or plain from an older file
  std::vector<std::int32_t> SysopLevel{0};

  // The page address opened when a new version first runs: the directory address with
  // the node's callsign as the value of its "node" query key.
  std::string NodeDirectoryAddress() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// How LoadCfg reads a value and SaveCfg writes it.
enum class Form : std::uint8_t {
  Text,           // text; a later line replaces it
  TextTrimmed,    // text trimmed of blanks
  Gathered,       // lines joined with CRLF; written as the key line and bare lines
  Number,         // leading number, rounded half to even
  StrictNumber,   // the whole value must be a number
  WriteOnly,      // whole number written, never read
  Decimal,        // leading number with its fraction
  Boolean,        // "True"/"False" or a number; written "True"/"False"
  SwitchNumber,   // read as Number, on when not 0; written "-1"/"0"
  SwitchBoolean,  // read as Boolean; written "-1"/"0"
  List,           // one line per entry
  ListWriteOnly,  // written without SSID, never read
  Special,        // see Special
};

enum class Special : std::uint8_t {
  None,
  OutgoingCall,  // opens a connection; the writer writes all five lines per connection here
  OutgoingRemoteNodeIs,
  OutgoingAddress,
  OutgoingPort,
  OutgoingActive,
  NodeCallAndType,  // ignored on reading; the writer writes the three lines per entry here
  NodeCall,
  NodeType,
  PC9xDisplayWidth,
  PC9xData,
  MonitorMode,
  LogonPort,  // "Logon Port 1".."Logon Port 8"
  BulletinAddresses,
  SpotterNok,
  Modes,
  AutoUpdate,
  LastVersion,
  Logon3,
  SpecialNodeCalls,  // the calls joined by blanks; no line while there is none
};

// Numbers outside these floors are corrected on reading.
enum class Floor : std::uint8_t { None, Raise, Ignore };

struct KeyRow {
  std::string_view key;
  Form form = Form::Text;
  std::string Settings::*text = nullptr;
  int Settings::*number = nullptr;
  float Settings::*decimal = nullptr;
  bool Settings::*flag = nullptr;
  StringList Settings::*list = nullptr;
  Special special = Special::None;
  Floor floor = Floor::None;
  int floorValue = 0;  // Raise: below it becomes it; Ignore: below it is not taken
};

// The keys in the order SaveCfg writes them.
std::span<const KeyRow> CfgKeyTable();
// The cluster.cfg key of a text setting; empty for one that is not kept in the file.
std::string_view CfgKeyOf(std::string Settings::*text);
// Keys that only the reader knows (files of older versions).
std::span<const KeyRow> CfgReaderOnlyKeys();

}  // namespace qz::app
