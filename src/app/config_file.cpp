/*
 * Translates between the text of cluster.cfg and the Settings object, driven by tables of key
 * rows. For reading, ReadCfgText splits the text into lines and Reader stores each value in the
 * form its row names; for writing, BuildCfgLines walks CfgKeyTable in order and produces
 * "key^value" lines. Rows of the special form have a hand-written branch on each side,
 * ApplySpecial and AddSpecial, which must agree. ConfigFile sits on top: ChooseCfgFile picks the
 * main file or the backup, LoadCfg sets defaults before it reads, and SaveCfg writes the main
 * file, the backup when that is the smaller, and the list files.
 */
#include "app/config_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/list_files.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::app {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The "Modes" boxes that are stored: 0 to 8 and 11.
constexpr int kStoredModeBits = 0x1FF | 2048;
constexpr int kMonitorViews = 17;  // the monitor selector's options 0..16

// The order of the list files that SaveCfg writes; "DxNok" twice, as it always has been.
constexpr std::array<std::string_view, 13> kSavedListFiles{
    "AnnNok", "Nodes", "LocalNodes", "BadNodes", "LockOuts", "SpotterNok", "SkimmerNok", "DxNok",
    "SkimmerDoNotVerify", "SkimmerDxNok", "Sysop", "DxNok", "BullAddress"};

using core::TrimBlanks;

// Folds only A to Z, whatever the locale; other bytes must match exactly. The size test comes
// first because std::equal is given no end for b.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Nothing in Reader, ReadCfgText or LoadCfg catches this, so a bad value ends the reading there:
// settings from earlier lines are already stored, later lines are not looked at.
[[noreturn]] void Fail(const char* description, std::string_view value) {
  throw CfgReadError(description, std::string(value));
}

// The range is tested after rounding, so 2147483647.4 still fits. The test is negated so that a
// NaN, which fails both comparisons, ends in Fail too instead of reaching the cast, where the
// result would be undefined.
int ToWhole(double v, std::string_view value) {
  const double r = core::BankersRound(v);
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())) {
    Fail("Overflow", value);
  }
  return static_cast<int>(r);
}

// Turns the overflow of Val into the reader's own error, so that callers see one exception type
// with the offending value in it.
double LeadingNumber(std::string_view value) {
  try {
    return core::Val(value);
  } catch (const std::overflow_error&) {
    Fail("Overflow", value);
  }
}

int AsNumber(std::string_view value) { return ToWhole(LeadingNumber(value), value); }

// The limit is checked before the cast, as converting a double beyond float's range is undefined;
// 1e39 fails here.
float AsDecimal(std::string_view value) {
  const double v = LeadingNumber(value);
  if (std::fabs(v) > std::numeric_limits<float>::max()) Fail("Overflow", value);
  return static_cast<float>(v);
}

// Unlike AsNumber, which hands any text to Val, this first demands that the value as a whole is
// numeric.
int AsStrictNumber(std::string_view value) {
  if (!core::IsReallyNumeric(value)) Fail("Type mismatch", value);
  return AsNumber(value);
}

// Takes both spellings the writer produces: the words of TrueFalse in any letter case, and the
// numbers of OnOff, where anything but 0 is true.
bool AsBoolean(std::string_view value) {
  const std::string_view word = TrimBlanks(value);
  if (EqualsIgnoringCase(word, "True")) return true;
  if (EqualsIgnoringCase(word, "False")) return false;
  if (!core::IsReallyNumeric(word)) Fail("Type mismatch", value);
  return LeadingNumber(word) != 0;
}

// With a floor of 5, a value of 3 and a current setting of 8, None gives 3, Raise gives 5 and
// Ignore gives 8. A value equal to the floor is taken as it is.
template <class T>
T WithFloor(const KeyRow& row, T value, T current) {
  switch (row.floor) {
    case Floor::None: return value;
    case Floor::Raise: return value < row.floorValue ? static_cast<T>(row.floorValue) : value;
    case Floor::Ignore: return value < row.floorValue ? current : value;
  }
  return value;
}

// Returns null for an unknown key. The map holds views and pointers into the two tables, so their
// rows must stay in place for the life of the program. A key present in both tables resolves to
// the one in CfgKeyTable, as emplace keeps what is already there.
const KeyRow* FindKeyRow(std::string_view key) {
  // Built once and never changed. A key written twice ("Maximum Left") maps to its
  // first row; both rows name the same setting.
  static const std::unordered_map<std::string_view, const KeyRow*> index = [] {
    std::unordered_map<std::string_view, const KeyRow*> map;
    for (const auto& row : CfgKeyTable()) map.emplace(row.key, &row);
    for (const auto& row : CfgReaderOnlyKeys()) map.emplace(row.key, &row);
    return map;
  }();
  if (auto it = index.find(key); it != index.end()) return it->second;
  // The one key the reader takes in any letter case.
  if (EqualsIgnoringCase(key, "Raw Height")) return index.at("Raw Height");
  return nullptr;
}

// One reading pass: the per-reading counters live here, not in the settings.
class Reader {
 public:
  Reader(Settings& s, std::string_view programVersion) : s_(s), programVersion_(programVersion) {}

  void Line(std::string_view key, std::string_view value, bool bare) {
    if (key.starts_with("Logon Port ")) {
      // Matched on the first eleven characters; the last one names the port.
      const char port = key.back();
      // "Logon Port 3" fills PortLogonText[3]. A key with nothing after the prefix ends in its
      // blank and fails the range test.
      if (port >= '1' && port <= '8') Gather(s_.PortLogonText[port - '0'], value, bare);
      return;
    }
    // An unknown key is ignored without a message, and so are the bare lines after it, since they
    // are looked up under the same key.
    if (const KeyRow* row = Find(key)) Apply(*row, value, bare);
  }

  // The directory page is due only if the file named a last version and it differs from the
  // running one; a file without that key does not ask for it.
  CfgReadResult Result() const {
    return {.NodeDirectoryPageDue = versionSeen_ && s_.LastVersionReported != programVersion_, .NotTaken = notTaken_};
  }

 private:
  static const KeyRow* Find(std::string_view key) { return FindKeyRow(key); }

  // The key line replaces the text and bare lines add to it, so a key line "K^Hello" followed by
  // "World" gives "Hello", CR LF, "World". A repeated key therefore starts the text afresh instead
  // of doubling it.
  static void Gather(std::string& text, std::string_view value, bool bare) {
    if (bare) {
      text.append(kCrLf);
      text.append(value);
    } else {
      text.assign(value);
    }
  }

  // Makes sure the entry at OutgoingCount exists before handing it out. Address or port lines that
  // come before the first outgoing call land in entry 0, which the writer leaves out. The
  // reference is good only until the vector next grows.
  OutgoingEntry& CurrentOutgoing() {
    if (static_cast<int>(s_.OutgoingConnection.size()) <= s_.OutgoingCount) {
      s_.OutgoingConnection.resize(s_.OutgoingCount + 1);
    }
    return s_.OutgoingConnection[s_.OutgoingCount];
  }

  // Only gathered texts and Logon3 treat a bare line as a continuation. For the other forms it
  // acts as a new value for the previous key: a text is overwritten, a list gains an entry.
  void Apply(const KeyRow& row, std::string_view value, bool bare) {
    switch (row.form) {
      case Form::Text: s_.*row.text = value; break;
      case Form::TextTrimmed: s_.*row.text = TrimBlanks(value); break;
      case Form::Gathered: Gather(s_.*row.text, value, bare); break;
      case Form::Number: {
        const int number = AsNumber(value);
        // The message is built before the assignment below, while the setting still holds the
        // value that stays. A value lifted by Floor::Raise is not reported.
        if (row.floor == Floor::Ignore && number < row.floorValue) {
          notTaken_.push_back(std::string(row.key) + " " + std::to_string(number) + " is below " +
                              std::to_string(row.floorValue) + ": not taken, " + std::to_string(s_.*row.number) +
                              " stays");
        }
        s_.*row.number = WithFloor(row, number, s_.*row.number);
        break;
      }
      case Form::StrictNumber: s_.*row.number = AsStrictNumber(value); break;
      case Form::Decimal: s_.*row.decimal = WithFloor(row, AsDecimal(value), s_.*row.decimal); break;
      case Form::Boolean: s_.*row.flag = AsBoolean(value); break;
      case Form::SwitchNumber: s_.*row.flag = AsNumber(value) != 0; break;
      case Form::SwitchBoolean: s_.*row.flag = AsBoolean(value); break;
      case Form::List: (s_.*row.list).Append(std::string(value)); break;
      // These keys are known, so a file holding them counts as readable, but their values are
      // skipped; the writer puts out the current setting instead.
      case Form::WriteOnly:
      case Form::ListWriteOnly: break;
      case Form::Special: ApplySpecial(row, value, bare); break;
    }
  }

  void ApplySpecial(const KeyRow& row, std::string_view value, bool bare) {
    switch (row.special) {
      case Special::None:
      case Special::LogonPort:
      case Special::NodeCallAndType: break;
      case Special::OutgoingCall:
        // The count moves first, so the first call opens entry 1, and the address, port and active
        // lines after it fill that entry until the next call.
        ++s_.OutgoingCount;
        CurrentOutgoing().Call = value;
        break;
      case Special::OutgoingRemoteNodeIs: CurrentOutgoing().RemoteNodeIs = TrimBlanks(value); break;
      case Special::OutgoingAddress: CurrentOutgoing().Address = value; break;
      case Special::OutgoingPort: CurrentOutgoing().Port = value; break;
      case Special::OutgoingActive: CurrentOutgoing().Active = AsBoolean(value); break;
      case Special::NodeCall:
        // Call and type are added as a pair, so that a call without a type line does not shift the
        // types of the calls after it.
        s_.NodeTable.NodeCall.emplace_back(value);
        s_.NodeTable.NodeType.emplace_back();
        break;
      case Special::NodeType:
        s_.NodeTable.NodeType.resize(s_.NodeTable.NodeCall.size());
        s_.NodeTable.NodeType.back() = value;
        break;
      case Special::PC9xDisplayWidth:
        if (!value.empty()) core::SplitToArray(value, s_.PC9xDisplayWidth, " ");
        break;
      case Special::SpecialNodeCalls: {
        // The old calls are cleared first, so a shorter list leaves none of them behind. Doubled
        // blanks are skipped, and calls beyond the array's size are dropped.
        s_.SpecialNodeCalls = {};
        std::size_t n = 0;
        for (std::string_view call : core::SplitViews(value, ' ')) {
          if (!call.empty() && n < s_.SpecialNodeCalls.size()) s_.SpecialNodeCalls[n++] = std::string(call);
        }
        break;
      }
      case Special::PC9xData: {
        if (value.empty()) break;
        core::StringArray parts;
        core::SplitToArray(value, parts, ",");
        // More numbers than the array holds is an error, found before any is stored. Fewer are
        // accepted, and the remaining places keep their values.
        if (parts.size() > s_.PC9xData.size()) Fail("Subscript out of range", value);
        for (size_t i = 0; i < parts.size(); ++i) s_.PC9xData[i] = AsNumber(parts[i]);
        break;
      }
      case Special::MonitorMode: {
        const int mode = AsNumber(value);
        // Only 0 to 16 are valid; anything else stops the reading instead of leaving an index the
        // monitor selector does not have.
        if (mode < 0 || mode >= kMonitorViews) Fail("Invalid property value", value);
        s_.MonitorMode = mode;
        break;
      }
      case Special::BulletinAddresses:
        if (value != "ALL") s_.BullAddress.Append(std::string(value));
        break;
      case Special::SpotterNok: s_.SpotterNok.Append(std::string(core::RemoveSsid(value))); break;
      case Special::Modes:
        // A set bit ticks its box; a clear bit leaves the box as it was.
        s_.Modes |= AsNumber(value) & kStoredModeBits;
        break;
      case Special::AutoUpdate:
        s_.AutoUpdateMask = AsNumber(value);
        // The bit with value 512 switches updating off, so 0 and 3 leave it enabled while 512 and
        // 515 disable it. The mask itself is kept whole and saved unchanged.
        s_.AutoUpdateEnabled = (s_.AutoUpdateMask & 512) == 0;
        break;
      case Special::LastVersion:
        s_.LastVersionReported = value;
        versionSeen_ = true;
        break;
      case Special::Logon3:
        Gather(s_.Logon3, value, bare);
        // Copied after each line, so that port 1 ends up with the whole gathered text. AddSpecial
        // writes nothing for Logon3; the text is saved as that of port 1.
        s_.PortLogonText[1] = s_.Logon3;
        break;
    }
  }

  Settings& s_;
  std::string_view programVersion_;
  bool versionSeen_ = false;
  std::vector<std::string> notTaken_;
};

std::string FloatText(float value) {
  // Room enough for any finite float without an exponent: the largest has 39 digits before the
  // point, and the smallest stays below 64 characters as well.
  char buffer[64];
  // Shortest text that reads back to the same value, never with an exponent.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// The reader splits at the first "^" only, so a value may contain that character but a key may
// not.
std::string Joined(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("^").append(value);
  return line;
}

// A text of several lines: the key line carries the first line, the others follow bare.
void AddGathered(std::vector<std::string>& lines, std::string_view key, std::string_view text) {
  // For key K, the text "A", CR LF, "B" becomes the lines "K^A" and "B", which Gather puts
  // together again. An empty text still gives "K^", so that reading it back clears the setting.
  size_t start = 0;
  size_t end = text.find(kCrLf);
  lines.push_back(Joined(key, text.substr(0, end)));
  while (end != std::string_view::npos) {
    start = end + kCrLf.size();
    end = text.find(kCrLf, start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
  }
}

void AddEntries(std::vector<std::string>& lines, std::string_view key, const StringList& list) {
  for (const auto& entry : list.Entries()) lines.push_back(Joined(key, entry));
}

const char* TrueFalse(bool on) { return on ? "True" : "False"; }
// The SwitchNumber form is read back through AsNumber, so its rows need a number here and not the
// words of TrueFalse.
const char* OnOff(bool on) { return on ? "-1" : "0"; }

void AddSpecial(std::vector<std::string>& lines, const KeyRow& row, Settings& s, std::string_view version) {
  switch (row.special) {
    case Special::None:
    case Special::OutgoingRemoteNodeIs:
    case Special::OutgoingAddress:
    case Special::OutgoingPort:
    case Special::OutgoingActive:
    case Special::NodeCall:
    case Special::NodeType:
    case Special::Logon3: break;  // written with their group, or never
    case Special::OutgoingCall: {
      // Entries count from 1, and the count is held to what the vector really contains: a count of
      // 3 with a vector of 3 elements writes entries 1 and 2.
      const int last = std::min<int>(s.OutgoingCount, static_cast<int>(s.OutgoingConnection.size()) - 1);
      for (int i = 1; i <= last; ++i) {
        const auto& c = s.OutgoingConnection[i];
        // This line must come first in its group, because reading it opens the entry that the next
        // four lines fill.
        lines.push_back(Joined("Outgoing Cluster", c.Call));
        lines.push_back(Joined("RemoteNodeIs", c.RemoteNodeIs));
        lines.push_back(Joined("IP Address", c.Address));
        lines.push_back(Joined("IP Port", c.Port));
        lines.push_back(Joined("Cluster Active", TrueFalse(c.Active)));
      }
      break;
    }
    case Special::NodeCallAndType: {
      const auto& t = s.NodeTable;
      for (int i = 1; i <= t.Count(); ++i) {
        // The conditional makes a temporary string that lives as long as the reference, so a call
        // with no stored type is written with an empty one.
        const std::string& type = i < static_cast<int>(t.NodeType.size()) ? t.NodeType[i] : std::string();
        // The reader passes over this combined line. The two lines after it carry the data back,
        // the call before its type because a type goes to the latest call.
        lines.push_back(Joined("Node Call & Node Type", t.NodeCall[i] + " " + type));
        lines.push_back(Joined("Node Call", t.NodeCall[i]));
        lines.push_back(Joined("Node Type", type));
      }
      break;
    }
    case Special::PC9xDisplayWidth:
      lines.push_back(Joined(row.key, core::FastJoin(s.PC9xDisplayWidth, " ", -1)));
      break;
    case Special::SpecialNodeCalls: {
      std::string calls;
      for (const std::string& call : s.SpecialNodeCalls) {
        if (call.empty()) continue;
        if (!calls.empty()) calls += ' ';
        calls += call;
      }
      if (!calls.empty()) lines.push_back(Joined(row.key, calls));
      break;
    }
    case Special::PC9xData: {
      std::string text;
      for (size_t i = 0; i < s.PC9xData.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(s.PC9xData[i]);
      }
      lines.push_back(Joined(row.key, text));
      break;
    }
    case Special::MonitorMode:
      // This changes the live setting and not just the saved line: after a save, view 7 has become
      // view 0.
      if (s.MonitorMode == 7) s.MonitorMode = 0;
      lines.push_back(Joined(row.key, std::to_string(s.MonitorMode)));
      break;
    case Special::LogonPort:
      for (int port = 1; port <= 8; ++port) {
        if (!s.PortLogonText[port].empty()) {
          AddGathered(lines, std::string(row.key) + std::to_string(port), s.PortLogonText[port]);
        }
      }
      break;
    case Special::BulletinAddresses: AddEntries(lines, row.key, s.BullAddress); break;
    case Special::SpotterNok: {
      // Saved as compared, by base call, and each call once.
      std::vector<std::string> saved;
      // The base call is also put back into the list in memory, while a duplicate is left out of
      // the file only: two entries that differ just in their SSID give one line but remain two
      // entries.
      for (int i = 1; i <= std::min<int>(s.SpotterNok.count, static_cast<int>(s.SpotterNok.items.size()) - 1); ++i) {
        auto& entry = s.SpotterNok.items[i];
        entry = std::string(core::RemoveSsid(entry));
        if (std::find(saved.begin(), saved.end(), entry) != saved.end()) continue;
        saved.push_back(entry);
        lines.push_back(Joined(row.key, entry));
      }
      break;
    }
    // The mask is 2559, so the boxes with values 512 and 1024 are never saved: a Modes of 515 is
    // written as 3.
    case Special::Modes: lines.push_back(Joined(row.key, std::to_string(s.Modes & kStoredModeBits))); break;
    case Special::AutoUpdate: lines.push_back(Joined(row.key, std::to_string(s.AutoUpdateMask))); break;
    // Writes the running version, not the one read, so the next start of the same version finds
    // them equal and asks for no directory page.
    case Special::LastVersion: lines.push_back(Joined(row.key, version)); break;
  }
}

}  // namespace

// Values for keys the file may lack. Only these settings are reset before a read; lists and
// counted entries are not, so the reader adds to whatever the Settings object already holds.
void SetReaderDefaults(Settings& s) {
  s.WinsockIp = "127.0.0.1";
  s.WinsockPort = "9003";
  s.Logon1.clear();
  s.Logon2.clear();
  s.Logon4.clear();
  s.PortLogonText[1].clear();
  s.NewMaxSpotsPerMin = 100;
  s.NewMaxSpotsPerMinPerDx = 10;
  s.NewMaxSpotsPerMinPerSpotter = 10;
  s.ClusterMemoryMax = 1200;
  s.XPstyle = true;
}

CfgReadResult ReadCfgText(std::string_view fileText, Settings& settings, std::string_view programVersion) {
  std::string text(fileText);
  std::erase(text, '"');
  // One "^" anywhere makes it the separator for the whole text, and commas are then ordinary
  // characters. Without one, the line "K,a,b" gives key K and value "a,b".
  const char separator = text.find('^') != std::string::npos ? '^' : ',';

  Reader reader(settings, programVersion);
  std::string lastKey;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;

    const size_t at = line.find(separator);
    if (at == std::string_view::npos) {
      reader.Line(lastKey, line, true);
    } else {
      // The key is kept for the bare lines that may follow. It is not trimmed, so apart from the
      // cases FindKeyRow and the port prefix allow, it must match a table key exactly.
      lastKey = line.substr(0, at);
      reader.Line(lastKey, line.substr(at + 1), false);
    }
  }
  return reader.Result();
}

// Strips quotes and picks the separator just as ReadCfgText does, so that both see the same keys;
// a change to one belongs in the other. Only keys are judged: a file that passes can still fail on
// a bad value when it is read.
bool HasReadableSetting(std::string_view fileText) {
  std::string text(fileText);
  std::erase(text, '"');
  const char separator = text.find('^') != std::string::npos ? '^' : ',';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, at);
    if (key.starts_with("Logon Port ") || FindKeyRow(key) != nullptr) return true;
  }
  return false;
}

// The settings are not const because AddSpecial tidies some of them while writing. The reserve is
// only an estimate; gathered texts may need more lines, and the vector then grows.
std::vector<std::string> BuildCfgLines(Settings& s, std::string_view programVersion) {
  std::vector<std::string> lines;
  lines.reserve(256 + s.LocalNodes.count + s.AnnNok.count + s.BadNodes.count + s.SpotterNok.count +
                s.LocalBadIp.count + s.SkimmerNok.count + s.SkimmerDoNotVerify.count + s.DxNok.count +
                s.SkimmerDxNok.count + s.LockOuts.count + s.BullAddress.count + 5 * s.OutgoingCount +
                3 * s.NodeTable.Count());
  for (const KeyRow& row : CfgKeyTable()) {
    switch (row.form) {
      case Form::Text:
      case Form::TextTrimmed: lines.push_back(Joined(row.key, s.*row.text)); break;
      case Form::Gathered: AddGathered(lines, row.key, s.*row.text); break;
      case Form::Number:
      case Form::StrictNumber:
      case Form::WriteOnly: lines.push_back(Joined(row.key, std::to_string(s.*row.number))); break;
      case Form::Decimal: lines.push_back(Joined(row.key, FloatText(s.*row.decimal))); break;
      case Form::Boolean: lines.push_back(Joined(row.key, TrueFalse(s.*row.flag))); break;
      case Form::SwitchNumber:
      case Form::SwitchBoolean: lines.push_back(Joined(row.key, OnOff(s.*row.flag))); break;
      case Form::List: AddEntries(lines, row.key, s.*row.list); break;
      case Form::ListWriteOnly:
        // The SSID is removed from the saved line only; the entry in memory keeps it.
        for (const auto& entry : (s.*row.list).Entries()) lines.push_back(Joined(row.key, core::RemoveSsid(entry)));
        break;
      case Form::Special: AddSpecial(lines, row, s, programVersion); break;
    }
  }
  return lines;
}

// The join puts line ends between the lines only, so the last one is added here. SaveCfg joins
// without it but counts its two bytes in the size it compares with the backup.
std::string CfgFileText(Settings& settings, std::string_view programVersion) {
  const auto lines = BuildCfgLines(settings, programVersion);
  std::string text = core::FastJoin(lines, kCrLf, -1);
  text.append(kCrLf);
  return text;
}

}  // namespace qz::app

namespace qz::app {

ConfigFile::ConfigFile(Settings& settings, core::Files& files, core::Reporter& log, ListFiles& lists,
                       std::filesystem::path home, const bool& shuttingDown)
    : settings_(settings), files_(files), log_(log), lists_(lists), home_(std::move(home)),
      shuttingDown_(shuttingDown) {}

// Tries the main file first and moves to the backup at most once; isBackup keeps the loop from
// going round again. The result also carries the text that tells the sysop why the main file was
// not used.
CfgChoice ConfigFile::ChooseCfgFile() {
  CfgChoice choice;
  std::filesystem::path candidate = MainPath();
  bool isBackup = false;
  for (;;) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(candidate, ec)) {
      choice.configErrorShown = true;
      choice.configErrorTip = "Cluster.cfg file not found.  Using cluster.cfg.bak.";
      log_.ErrorHandler("Form_Load", candidate.string() + " doesn't exist");
      // Neither file exists: the path stays empty, and LoadCfg then leaves the defaults in place.
      if (isBackup) return choice;
      candidate = BackupPath();
      isBackup = true;
      continue;
    }
    // When the size cannot be read, file_size returns the largest possible value and sets ec, so
    // such a file is not mistaken for an empty one.
    if (std::filesystem::file_size(candidate, ec) == 0 && !ec) {
      log_.ErrorHandler("Form_Load", candidate.string() + " is empty.");
      if (isBackup) {
        // The empty backup stays the choice: it yields no settings.
        choice.configErrorShown = true;
        choice.configErrorTip.clear();
      } else {
        candidate = BackupPath();
        isBackup = true;
        continue;
      }
    }
    if (!isBackup && !HasReadableSetting(files_.LoadFile(candidate))) {
      // A file of zeros (a crash while it was written) or one that is no cluster.cfg at all
      // would leave the node on the defaults (no call, the default link port) while a good
      // backup waits beside it.
      const std::filesystem::path backup = BackupPath();
      const bool backupUsable = std::filesystem::is_regular_file(backup, ec) &&
                                HasReadableSetting(files_.LoadFile(backup));
      log_.ErrorHandler("Form_Load", candidate.string() + " holds no readable setting; " +
                                         (backupUsable ? "cluster.cfg.bak used"
                                                       : "no usable cluster.cfg.bak either"));
      // If the backup is no better, the main file stays the choice even though it holds no known
      // key.
      if (backupUsable) {
        choice.configErrorShown = true;
        choice.configErrorTip = "Cluster.cfg holds no readable setting.  Using cluster.cfg.bak.";
        candidate = backup;
        isBackup = true;
      }
    }
    choice.path = candidate;
    choice.isBackup = isBackup;
    return choice;
  }
}

CfgReadResult ConfigFile::LoadCfg(const std::filesystem::path& chosen) {
  SetReaderDefaults(settings_);
  std::error_code ec;
  // The defaults are already set at this point, so an absent file still leaves the reader's
  // settings in a known state.
  if (chosen.empty() || !std::filesystem::is_regular_file(chosen, ec)) return {};
  return ReadCfgText(files_.GetBinaryData(chosen), settings_, ProgramVersion);
}

void ConfigFile::SaveCfg() {
  if (shuttingDown_) return;
  int step = 10;
  std::string lastLine;
  core::TrapVoid(
      log_, "SaveCfg",
      [&] {
        const auto lines = BuildCfgLines(settings_, ProgramVersion);
        // Stays empty in the fault message when building the lines is what failed.
        if (!lines.empty()) lastLine = lines.back();
        const std::string text = core::FastJoin(lines, kCrLf, -1);
        // The throw skips the backup and the list files, so a failed write of the main file leaves
        // the backup as it was.
        if (!files_.WriteToHd(MainPath(), text, true)) throw std::runtime_error("cluster.cfg not written");

        // The backup follows the main file only while the file grows, so a file that lost
        // settings by mistake never replaces a fuller backup.
        const std::uintmax_t written = text.size() + kCrLf.size();
        std::error_code ec;
        const bool haveBackup = std::filesystem::is_regular_file(BackupPath(), ec);
        const std::uintmax_t backupSize = haveBackup ? std::filesystem::file_size(BackupPath(), ec) : 0;
        // With 5000 bytes written, a backup of 4800 is replaced, while one of 5000 or 5200 is
        // kept. A backup whose size cannot be read is written anew.
        if (!haveBackup || ec || backupSize < written) files_.WriteToHd(BackupPath(), text, false);

        for (size_t i = 0; i < kSavedListFiles.size(); ++i) {
          // Names the list file in a fault message: 1000 is the first entry, 3000 is "LocalNodes".
          // A step still at 10 means the fault came before the list files.
          step = static_cast<int>(i + 1) * 1000;
          lists_.SaveCfgFile(kSavedListFiles[i]);
        }
      },
      [&](const std::exception& e) {
        return " Where = " + std::to_string(step) + " " + core::Describe(e) + " " + lastLine;
      });
}

}  // namespace qz::app
