// The message store: one file per message in data/msg/, named by its six-digit number,
// ".msg" while live and ".del" once deleted. The index is rebuilt from the folder whenever a
// reader needs it, and lists a new message from the moment it is stored; numbers come from
// LastMessageNumber, and a new file is only ever created under a name no file has, so a
// number held across a REBUILD cannot overwrite a message.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "mail/mail.h"

namespace qz::mail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The number of a message file's name: six digits and the extension; -1 for any other name.
int NumberOfName(const fs::path& name, std::string_view extension) {
  const std::string stem = name.stem().string();
  if (name.extension() != extension || stem.size() != 6 || !core::AllDigits(stem)) return -1;
  return std::stoi(stem);
}

// The message files of the folder with their numbers, in ascending order.
std::vector<std::pair<int, fs::path>> Listing(const fs::path& folder, std::string_view extension) {
  std::vector<std::pair<int, fs::path>> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const int n = NumberOfName(it->path().filename(), extension);
    if (n >= 0) out.emplace_back(n, it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Fields(std::string_view text) { return Split(text, '^'); }

std::string Join(const Header& h) {
  std::string out;
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (i) out.push_back('^');
    out += h[i];
  }
  return out;
}

// Writes the bytes to a temporary file of the folder. Empty path on failure, also when the
// files' WriteFault (a full disk in tests) says the write fails.
fs::path WriteTemp(core::Files& files, const fs::path& folder, std::string_view bytes, unsigned& counter) {
  const fs::path temp =
      folder / (".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp");
  if (files.WriteFault && files.WriteFault(temp)) return {};
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::error_code ec;
    fs::remove(temp, ec);
    return {};
  }
  return temp;
}

}  // namespace

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  for (std::string_view v : core::SplitViews(text, sep)) out.emplace_back(v);
  return out;
}

bool IsNumeric(std::string_view s) {
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string> Words(std::string_view line) {
  if (line.empty()) return {};
  return Split(line, ' ');
}

std::string PlainText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t') {
      out.push_back(' ');
    } else if (u >= 0x20 && u != 0x7F) {
      out.push_back(c);
    }
  }
  return out;
}

std::string HeaderField(std::string_view text) {
  std::string out = PlainText(text);
  for (char& c : out) {
    if (c == '^') c = ' ';
    if (c == '"') c = '\'';
  }
  return out;
}

std::string SixDigits(int number) {
  std::string s = std::to_string(number);
  if (s.size() < 6) s.insert(0, 6 - s.size(), '0');
  return s;
}

int MessageNumberOf(std::string_view word) {
  if (!core::AllDigits(word)) return -1;
  if (word.size() > 6) word.remove_prefix(word.size() - 6);
  return std::stoi(std::string(word));
}

std::string HeaderLineOf(std::string_view firstLine) {
  const std::size_t open = firstLine.find('"');
  if (open == std::string_view::npos) return std::string(firstLine);
  const std::size_t close = firstLine.find('"', open + 1);
  return std::string(firstLine.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                : close - open - 1));
}

std::string_view AddresseeCall(std::string_view to) { return to.substr(0, to.find('-')); }

fs::path Mail::Folder() const { return node_.home / "data/msg"; }

fs::path Mail::MessagePath(int number, std::string_view extension) const {
  return Folder() / (SixDigits(number) + std::string(extension));
}

bool Mail::ReadMessage(int number, MessageText& out, std::string_view extension) {
  const std::string text = node_.core.files.LoadFile(MessagePath(number, extension));
  if (text.empty()) return false;
  const std::size_t eol = text.find(kCrLf);
  out.fields = Fields(HeaderLineOf(std::string_view(text).substr(0, eol)));
  out.body = eol == std::string::npos ? std::string() : text.substr(eol + 2);
  return true;
}

int Mail::StoreNewMessage(int number, const Header& header, std::string_view fileBody) {
  return core::Trap(
      node_.core.errors, "StoreNewMessage", 0,
      [&]() -> int {
        const fs::path folder = Folder();
        node_.core.files.AddDirectory(folder);
        std::string bytes = "\"" + Join(header) + "\"";
        bytes += kCrLf;
        bytes += fileBody;
        const fs::path temp = WriteTemp(node_.core.files, folder, bytes, tempCounter_);
        if (temp.empty()) {
          node_.core.errors.ErrorHandler("StoreNewMessage", "cannot write in " + folder.string());
          return 0;
        }
        // link() refuses an existing name, so the file appears whole and never replaces one.
        int n = number > 0 ? number : ++LastMessageNumber;
        for (int tries = 0; tries < 10000; ++tries) {
          std::error_code ec;
          // A deleted message keeps its number until the next REBUILD or PURGE.
          if (!fs::exists(MessagePath(n, ".del"), ec)) {
            if (::link(temp.c_str(), MessagePath(n).c_str()) == 0) {
              fs::remove(temp, ec);
              LastMessageNumber = std::max(LastMessageNumber, n);
              IndexStored(n, header);
              return n;
            }
            if (errno != EEXIST) break;
          }
          n = ++LastMessageNumber;
        }
        std::error_code ec;
        fs::remove(temp, ec);
        node_.core.errors.ErrorHandler("StoreNewMessage", "no free message number from " + std::to_string(number));
        return 0;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Mail::IndexStored(int number, const Header& header) {
  // Not every writer rebuilds the index after it (a bulletin written here goes straight to
  // the links), and a copy of the message that comes back from a peer is a repeat only of a
  // message the index lists.
  const std::string key = SixDigits(number);
  std::string entry = key + "^" + Join(header);
  if (MessageIndex.empty()) MessageIndex.emplace_back();
  const auto before = [](const std::string& e, const std::string& k) { return e.compare(0, k.size(), k) < 0; };
  const auto at = std::lower_bound(MessageIndex.begin() + 1, MessageIndex.end(), key, before);
  // An entry of that number left from before a renumbering gives way.
  if (at != MessageIndex.end() && at->starts_with(key + "^")) {
    *at = std::move(entry);
  } else {
    MessageIndex.insert(at, std::move(entry));
  }
}

void Mail::NodeMail() {
  core::TrapVoid(
      node_.core.errors, "NodeMail",
      [&] {
        const fs::path folder = Folder();
        const auto live = Listing(folder, ".msg");
        for (const auto& [n, path] : Listing(folder, ".del")) LastMessageNumber = std::max(LastMessageNumber, n);
        core::StringArray index{std::string()};
        index.reserve(live.size() + 1);
        for (const auto& [n, path] : live) {
          LastMessageNumber = std::max(LastMessageNumber, n);
          // A message that cannot be read or repaired is left as it is, for the sysop; the
          // rest of the store still gets its index.
          const bool ok = core::Trap(
              node_.core.errors, "NodeMail", false,
              [&]() -> bool {
                std::string text;
                std::vector<std::string> old;
                if (!LoadListed(path, text, old)) return false;
                const std::size_t eol = text.find(kCrLf);
                std::string body = eol == std::string::npos ? std::string(" \r\n") : text.substr(eol + 2);
                bool changed = false;
                int ends = 0;
                while (body.ends_with(kCrLf)) {
                  body.resize(body.size() - 2);
                  ++ends;
                }
                if (ends > 1) changed = true;
                while (body.starts_with(" \r\n")) {
                  body.erase(0, 3);
                  changed = true;
                }
                while (body.starts_with(kCrLf)) {
                  body.erase(0, 2);
                  changed = true;
                }
                Header h{};
                for (std::size_t k = 0; k < h.size() && k < old.size(); ++k) h[k] = old[k];
                if (old.size() < 9) {
                  changed = true;
                  h[1] = h[1] == "p" || h[1] == "1" ? "1" : "0";
                  if (h[5].size() == 6) h[5] += "-2006";
                  // Upgraded headers take the field order of new messages: no receipt, this
                  // node as origin.
                  h[8] = " ";
                  h[9] = "0";
                  h[10] = node_.settings.ClusterCall;
                  h[11] = "0";
                  h[12] = "0";
                }
                const std::string header = Join(h);
                if (changed) {
                  // A repair that cannot be written (a full disk, reported by WriteToHd)
                  // leaves the file as it was; the message is listed all the same.
                  std::string bytes = "\"" + header + "\"\r\n" + body + "\r\n";
                  node_.core.files.WriteToHd(path, std::string_view(bytes).substr(0, bytes.size() - 2), false);
                }
                index.push_back(SixDigits(n) + "^" + header);
                return true;
              },
              [&](const std::exception& e) { return core::Describe(e) + " " + path.string(); });
          (void)ok;
        }
        MessageIndex = std::move(index);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Mail::LoadStored(const fs::path& path, std::string& text) {
  std::error_code ec;
  text = node_.core.files.ReadFile(path, ec);
  if (ec) {
    // Gone since it was listed, or asked for by a number no message has: nothing to tell.
    if (ec != std::errc::no_such_file_or_directory) ReportStored(path, ec.message());
    return false;
  }
  if (text.empty()) {
    ReportStored(path, "empty");
    return false;
  }
  return true;
}

bool Mail::LoadListed(const fs::path& path, std::string& text, std::vector<std::string>& header) {
  if (!LoadStored(path, text)) return false;
  header = Fields(HeaderLineOf(std::string_view(text).substr(0, text.find(kCrLf))));
  if (header.size() >= 8) return true;
  ReportStored(path, "header of " + std::to_string(header.size()) + " fields");
  return false;
}

void Mail::ReportStored(const fs::path& path, std::string_view reason) {
  const std::string name = path.string() + " " + std::string(reason);
  if (reportedFiles_.insert(name).second) {
    node_.core.errors.ErrorHandler("NodeMail", "message file left as it is: " + name);
  }
}

bool Mail::SysopAsked(std::string_view command, bool internal) {
  if (internal) return true;
  const int s = node_.link.CurrentStream;
  // Any sysop level: the Passwords window and the Sysop list give a sysop 1, older lists -1.
  if (s >= 0 && s <= node_.link.MaxStream() && node_.link.Row(s).SysopLevel != 0) return true;
  Reply("Command Error - " + std::string(command) + "\r\n");
  Prompt();
  return false;
}

void Mail::Rebuild(std::string_view command, bool internal) {
  if (!SysopAsked(command, internal)) return;
  const std::string upper = core::UpperAscii(command);
  const std::size_t slash = upper.find('/');
  if (upper.find(' ') != std::string::npos || slash == std::string::npos ||
      upper.find('/', slash + 1) != std::string::npos || upper.substr(slash + 1) != "MSGDIR") {
    Reply("Command Error - " + std::string(command) + "\r\n");
    Prompt();
    return;
  }
  core::TrapVoid(
      node_.core.errors, "Rebuild ",
      [&] {
        const fs::path folder = Folder();
        std::error_code ec;
        for (const auto& [n, path] : Listing(folder, ".del")) fs::remove(path, ec);
        ForgetPassedOn();
        std::vector<std::pair<int, int>> moves;
        int k = 0;
        // In ascending order the k-th file's number is at least k, and any file numbered k
        // came earlier, so a new name is never taken.
        for (const auto& [n, path] : Listing(folder, ".msg")) {
          ++k;
          if (n == k) continue;
          fs::rename(path, MessagePath(k));
          moves.emplace_back(n, k);
        }
        LastMessageNumber = k;
        Renumbered(moves);
      },
      [&](const std::exception& e) {
        const int s = node_.link.CurrentStream;
        const std::string call = s >= 0 && s <= node_.link.MaxStream() ? node_.link.Row(s).Callsign : "";
        return "rebuild/msgdir from " + call + " " + core::Describe(e);
      });
  if (!internal) Prompt();
}

void Mail::Renumbered(const std::vector<std::pair<int, int>>& moves) {
  const auto moved = [&](int n) {
    for (const auto& [from, to] : moves) {
      if (from == n) return to;
    }
    return n;
  };
  for (std::size_t i = 1; i < ForwardQueue.size(); ++i) {
    std::vector<std::string> w = Words(ForwardQueue[i]);
    if (w.size() != 3 || MessageNumberOf(w[2]) < 0) continue;
    ForwardQueue[i] = w[0] + " " + w[1] + " " + SixDigits(moved(MessageNumberOf(w[2])));
    if (ForwardQueue[i] != w[0] + " " + w[1] + " " + w[2] && transfer.entry == w[0] + " " + w[1] + " " + w[2]) {
      transfer.entry = ForwardQueue[i];
    }
  }
  if (transfer.number > 0) transfer.number = moved(transfer.number);
  std::map<std::pair<int, std::string>, std::int64_t> refused;
  for (const auto& [refusal, at] : refused_) refused.emplace(std::pair(moved(refusal.first), refusal.second), at);
  refused_ = std::move(refused);
  if (MessageNumberOf(CurrentMessage.number) >= 0) {
    CurrentMessage.number = SixDigits(moved(MessageNumberOf(CurrentMessage.number)));
  }
}

void Mail::Purge(std::string_view command, bool internal) {
  if (!SysopAsked(command, internal)) return;
  const std::string upper = core::UpperAscii(command);
  const std::vector<std::string> parts = Split(upper, '/');
  bool ok = parts.size() == 2;
  int periods = 0;
  if (ok) {
    const std::vector<std::string> words = Split(parts[1], ' ');
    ok = words.size() == 2 && words[0] == "MAIL" && core::AllDigits(words[1]) && words[1].size() < 6;
    if (ok) periods = std::stoi(words[1]);
    ok = ok && periods >= 1;
  }
  if (!ok) {
    Reply("Command Error - " + std::string(command) + "\r\n");
    Prompt();
    return;
  }
  core::TrapVoid(
      node_.core.errors, "Purge ",
      [&] {
        const platform::WallTime now = node_.clock.Now();
        std::string today = core::EnglishDateOf(now + std::chrono::seconds(node_.clock.UtcOffsetSeconds(now)));
        const core::DayNumber cutoff = node_.core.dates.ConvertDate2Julian(today) - 30 * periods;
        const fs::path folder = Folder();
        std::error_code ec;
        for (const auto& [n, path] : Listing(folder, ".del")) fs::remove(path, ec);
        ForgetPassedOn();
        for (const auto& [n, path] : Listing(folder, ".msg")) {
          // Only a message whose date was read goes; one that cannot be read, or whose header
          // is damaged, stays for the sysop, who may yet restore it.
          std::string text;
          if (!LoadStored(path, text)) continue;
          const std::vector<std::string> f =
              Fields(HeaderLineOf(std::string_view(text).substr(0, text.find(kCrLf))));
          if (f.size() != 13) {
            ReportStored(path, "header of " + std::to_string(f.size()) + " fields");
            continue;
          }
          std::string date = f[5];
          const core::DayNumber day = node_.core.dates.ConvertDate2Julian(date);
          if (day == 0) {
            ReportStored(path, "no date in its header");
            continue;
          }
          if (day < cutoff) fs::remove(path, ec);
        }
      },
      [&](const std::exception& e) {
        const int s = node_.link.CurrentStream;
        const std::string call = s >= 0 && s <= node_.link.MaxStream() ? node_.link.Row(s).Callsign : "";
        return "purge/mail " + std::to_string(periods) + " from " + call + " " + core::Describe(e);
      });
  Prompt();
}

}  // namespace qz::mail
