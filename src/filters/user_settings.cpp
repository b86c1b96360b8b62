// The one writer of a user's settings file (data/user/<call>.dat): every stored setting
// arrives here as one record, is merged with what the file holds, and the file is written
// whole, grouped by key, when something changed.
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "app/node.h"
#include "core/numbers.h"
#include "filters/filters.h"

namespace qz::filters {

namespace {

constexpr int kSlots = 100;
constexpr int kPc41Types = 6;
constexpr std::size_t kMaxLines = 1001;

// A field that must be a whole number: anything else is a fault of the record or file.
int WholeNumber(std::string_view text) {
  if (!core::IsReallyNumeric(text)) throw std::invalid_argument("Type mismatch");
  const double v = core::BankersRound(core::Val(text));
  if (!(std::fabs(v) < 2147483647.0)) throw std::overflow_error("Overflow");
  return static_cast<int>(v);
}

int InRange(int value, int low, int high) {
  if (value < low || value > high) throw std::out_of_range("Subscript out of range");
  return value;
}

std::vector<std::string> SplitCaret(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find('^', start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string JoinCaret(const std::vector<std::string>& f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i) out += '^';
    out += f[i];
  }
  return out;
}

// What the file holds, by identity.
struct HeldLines {
  std::array<std::string, kPc41Types> pc41;
  std::array<std::string, kSlots> settings;
  std::array<std::string, kSlots> dxbm;
  std::map<std::tuple<int, int, int>, std::string> filters;  // slot, kind, band
  std::string mail;
  std::string width;
  bool anyPc41 = false, anySettings = false, anyDxbm = false, anyFilter = false;
  bool filterChanged = false;  // a line was dropped while reading
};

// A line that cannot be placed (a key without its fields, a number field that is no
// number or out of range) is skipped: it is reported and left out of the rewritten file,
// and the lines after it are kept as any others.
struct BadLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void ReadHeldLine(std::string_view line, HeldLines& h) {
  std::vector<std::string> f = SplitCaret(line);
  const std::string& key = f[0];
  try {
    if (key == "PC41") {
      if (f.size() < 3) throw BadLine("too few fields");
      h.pc41[static_cast<std::size_t>(InRange(WholeNumber(f[2]), 0, kPc41Types - 1))] = line;
      h.anyPc41 = true;
    } else if (key == "SETTINGS" || key == "DXBM") {
      if (f.size() < (key == "SETTINGS" ? 3u : 2u)) throw BadLine("too few fields");
      const auto slot = static_cast<std::size_t>(InRange(WholeNumber(f[1]), 0, kSlots - 1));
      if (key == "SETTINGS") {
        WholeNumber(f[2]);  // an option word that is no number would be read as none
        h.settings[slot] = line;
        h.anySettings = true;
      } else {
        h.dxbm[slot] = line;
        h.anyDxbm = true;
      }
    } else if (key == "MAILNUMBER") {
      h.mail = line;
    } else if (key == "WIDTH") {
      h.width = line;
    } else if (key == "FILTER") {
      // The older layout had no band: it held filters for All.
      if (f.size() == 7) f.insert(f.begin() + 3, "0");
      if (f.size() != 8) return;
      const int slot = InRange(WholeNumber(f[1]), 0, kSlots - 1);
      const int kind = InRange(WholeNumber(f[2]), 0, kDxz);
      const int band = InRange(WholeNumber(f[3]), 0, kTimeBands - 1);
      h.anyFilter = true;
      if ((kind == kAoc || kind == kWoc || kind == kAos || kind == kWos) && band != 0) {
        h.filterChanged = true;
        return;
      }
      h.filters[{slot, kind, band}] = JoinCaret(f);
    }
  } catch (const std::logic_error& e) {  // WholeNumber, InRange
    throw BadLine(e.what());
  } catch (const std::overflow_error& e) {
    throw BadLine(e.what());
  }
}

void ReadHeld(std::string_view text, HeldLines& h, std::string_view call, core::Reporter& log) {
  int number = 0;
  for (const std::string_view line : UserDataLines(text)) {
    ++number;
    try {
      ReadHeldLine(line, h);
    } catch (const BadLine& e) {
      log.ErrorHandler("UpdateUserSettings", std::string(call) + " line " + std::to_string(number) +
                                                 " of the user file skipped: " + e.what());
      h.filterChanged = true;  // rewritten without it
    }
  }
}

}  // namespace

void Filters::OffClearing(int kind) {
  link::Stream& s = Current();
  const auto title = [&]() -> std::string_view {
    switch (kind) {
      case kDoc: return "DX Spot Orig Cty Filter";
      case kDxcty: return "DX CTY Filter";
      case kDos: return "DX Spot Orig State Filter";
      case kDxstate: return "DX State Filter";
      default: return {};
    }
  }();
  if (!title.empty()) {
    const link::BandTexts& texts = kind == kDoc     ? s.FilterDoc
                                                   : kind == kDxcty ? s.FilterDxcty
                                                   : kind == kDos   ? s.FilterDos
                                                                    : s.FilterDxstate;
    for (int band = 0; band < kFilterBands; ++band) {
      if (texts[static_cast<std::size_t>(band)].empty()) continue;
      StoreFilterValue(s, kind, band, "");
      Reply(std::string(title) + "/" + std::string(BandIndex[static_cast<std::size_t>(band)]) + " set OFF\r\n");
    }
    return;
  }
  if (kind == kAoc || kind == kWoc || kind == kAos || kind == kWos || kind == kKeyword || kind == kDxz ||
      kind == kDoz) {
    StoreFilterValue(s, kind, 0, "");
  }
}

std::vector<std::string_view> UserDataLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool Filters::UpdateUserSettings(std::string_view call, std::string_view record, bool quiet) {
  // A faulty record is reported here and answered by its command; only a file that
  // could not be written makes the answer false.
  bool stored = true;
  core::Trap(
      node_.core.errors, "UpdateUserSettings", false,
      [&] {
        if (call.empty()) return true;
        const int slot = SettingsSlot(call);
        if (record.find('^') == std::string_view::npos) return true;
        const std::vector<std::string> fields = SplitCaret(record);
        const std::string& key = fields[0];
        const bool remote = Current().StreamState >= 10;
        const std::filesystem::path path = UserDataPath(call, remote);

        // The new line of the record.
        std::string newLine;
        int pc41Type = -1;
        int newWidth = 0;
        int clearKind = 0;
        bool newIsDxbm = key == "DXBM";
        if (key == "PC41") {
          if (fields.size() < 6) throw std::out_of_range("Subscript out of range");
          pc41Type = InRange(WholeNumber(fields[4]), 0, kPc41Types - 1);
          newLine = fields[2] + "^" + fields[3] + "^" + fields[4] + "^" + fields[5];
        } else if (key == "DXBM") {
          const std::size_t blank = record.find(' ');
          if (blank == std::string_view::npos) throw std::out_of_range("Subscript out of range");
          std::string_view word = record.substr(blank + 1);
          word = word.substr(0, word.find(' '));
          newLine = "DXBM^" + std::to_string(slot) + "^" + std::string(word);
        } else if (key == "SETTINGS") {
          newLine = "SETTINGS^" + std::to_string(slot) + "^" + fields.at(2);
        } else if (key == "FILTER") {
          CommandResult r = FilterCommand(fields.at(2), slot, call, quiet);
          if (r.end) {
            if (!quiet) Prompt();
            return true;
          }
          newLine = std::move(r.line);
          newIsDxbm = r.dxbm;
          clearKind = r.clearKind;
        } else if (key == "MAILNUMBER") {
          newLine = record;
        } else if (key == "WIDTH") {
          newWidth = WholeNumber(fields.at(2));
          newLine = "WIDTH^" + std::to_string(slot) + "^" + fields[2];
        }
        const bool newIsFilter = key == "FILTER" && !newIsDxbm;

        // What the file holds. Files of an older layout are wrapped in double quotes. The
        // remote folder's writes leave the loop, so its latest text may not be on disk yet.
        users::RemoteUserFiles& remoteFiles = node_.users.remoteFiles;
        std::string text = remote ? remoteFiles.Read(path, node_.core.files) : node_.core.files.GetBinaryData(path);
        bool unquoted = false;
        if (!text.empty() && text.front() == '"') {
          std::erase(text, '"');
          unquoted = true;
        }
        HeldLines h;
        ReadHeld(text, h, call, node_.core.errors);

        if (!quiet) Prompt();

        // Merge.
        bool changed = h.filterChanged;
        if (pc41Type >= 0) {
          std::string& held = h.pc41[static_cast<std::size_t>(pc41Type)];
          if (held != newLine) {
            held = newLine;
            changed = true;
          }
        }
        if (key == "SETTINGS" || newIsDxbm) {
          std::array<std::string, kSlots>& held = newIsDxbm ? h.dxbm : h.settings;
          std::string& line = held.at(static_cast<std::size_t>(InRange(slot, 0, kSlots - 1)));
          if (line != newLine) {
            line = newLine;
            changed = true;
          }
        }
        std::string newFilterLine;
        if (newIsFilter) {
          InRange(slot, 0, kSlots - 1);
          if (h.anyFilter) {
            const std::vector<std::string> nf = SplitCaret(newLine);
            std::string& line = h.filters[{slot, WholeNumber(nf[2]), WholeNumber(nf[3])}];
            if (line != newLine) {
              line = newLine;
              changed = true;
            }
          } else {
            newFilterLine = newLine;
            changed = true;
          }
          if (clearKind != 0) changed = true;
        }
        if (key == "MAILNUMBER" && h.mail != newLine) {
          h.mail = newLine;
          changed = true;
        }
        if (key == "WIDTH") {
          const std::vector<std::string> held = SplitCaret(h.width);
          if (h.width.empty() || held.size() < 3 || core::Val(held[2]) != newWidth) {
            h.width = newLine;
            changed = true;
          }
        }

        if (h.anyPc41 && !changed && !unquoted) return true;

        // Every band of a kind switched off goes from the evaluation table as well.
        if (clearKind != 0) OffClearing(clearKind);

        std::vector<std::string> lines;
        if (h.anyPc41 && !changed) {
          // Only the quotes go: the lines stay as they were read.
          std::size_t end = text.size();
          while (end >= 2 && text.compare(end - 2, 2, "\r\n") == 0) end -= 2;
          lines.push_back(text.substr(0, end));
        } else {
          for (int type = 1; type < kPc41Types; ++type)
            lines.push_back(h.pc41[static_cast<std::size_t>(type)]);
          // Most of the hundred slots are empty: they are not copied only to be dropped.
          for (const std::string& l : h.settings)
            if (!l.empty()) lines.push_back(l);
          if (h.anyFilter) {
            for (const auto& [id, line] : h.filters) {
              const auto [s, kind, band] = id;
              if (kind < 1 || kind == kDxbm || band >= kFilterBands) continue;
              if (s == slot && kind == clearKind) continue;
              const std::vector<std::string> f = SplitCaret(line);
              if (f.size() > 4 && f[4] == "2") continue;
              lines.push_back(line);
            }
          } else {
            lines.push_back(newFilterLine);
          }
          for (const std::string& l : h.dxbm)
            if (!l.empty()) lines.push_back(l);
          lines.push_back(h.mail);
          lines.push_back(h.width);
        }
        std::erase_if(lines, [](const std::string& l) { return l.empty(); });
        if (lines.size() > kMaxLines) throw std::out_of_range("Too many lines");
        if (lines.empty()) {
          // Nothing left to keep: a stale file would bring the removed settings back.
          if (remote) {
            remoteFiles.Remove(path);
            return true;
          }
          std::error_code ec;
          std::filesystem::remove(path, ec);
          return true;
        }
        std::string out;
        for (const std::string& l : lines) {
          if (!out.empty()) out += "\r\n";
          out += l;
        }
        if (remote) {
          remoteFiles.Write(path, out + "\r\n");
          return true;
        }
        node_.core.files.AddDirectory(path.parent_path());
        stored = node_.core.files.WriteToHd(path, out, false);
        return true;
      },
      [&](const std::exception& e) {
        std::string who;
        core::IgnoreFaults([&] { who = Current().Callsign; });
        return who + " " + std::string(record.substr(0, record.find('^'))) + " record of " + core::InputSize(record) + " " +
               core::Describe(e);
      });
  return stored;
}

}  // namespace qz::filters
