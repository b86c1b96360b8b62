/*
 * Reads lists of words, calls and addresses from files in data/files, answers checks against them,
 * and appends refusals to log files named by day. The loaders split a file into lines, sort them
 * by byte value and drop repeats, which the binary searches rely on. IsBadIp feeds a second check:
 * it puts the spotters behind refused addresses into BadCallList, which IsBadCallTor then
 * searches. LoadBadWords and LoadIps have to run before BadWordCheck and LookupIp can find
 * anything. Entry lists keep element 0 out of the search, except TorList, where it is an entry
 * like the others.
 */
#include "users/access_lists.h"

#include <algorithm>
#include <cmath>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "ui/form.h"

namespace qz::users {

namespace {

// Cuts blanks only, not tabs or line breaks. A string of nothing but blanks has no last character
// to keep and becomes empty, which DropEmpty then removes.
void RightTrim(std::string& s) {
  const std::size_t last = s.find_last_not_of(' ');
  s.erase(last == std::string::npos ? 0 : last + 1);
}

// Without a blank, find gives npos and substr returns the whole string. A leading blank gives an
// empty word. The result is a view into s, so the caller's string has to outlive it.
std::string_view FirstWord(std::string_view s) { return s.substr(0, s.find(' ')); }

// The general number test of the word check: an optional sign, digits with at most one
// point, an optional exponent.
bool IsNumericText(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or a point alone is no number: "-" and "." stop here, while "5." and ".5" pass.
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // An exponent mark needs at least one digit after it, so "12E3" is a number and "12E" is a
    // word.
    if (i == start) return false;
  }
  return i == s.size();
}

// Empty elements and repeats of the element before dropped; an empty result keeps one
// empty element 0.
void DropEmpty(core::StringArray& list) {
  core::StringArray kept;
  kept.reserve(list.size());
  for (std::string& s : list) {
    // Only the last kept element is compared, so equal entries have to stand next to each other,
    // as they do in a sorted list. In the order A, B, A both A entries would stay.
    if (s.empty() || (!kept.empty() && kept.back() == s)) continue;
    kept.push_back(std::move(s));
  }
  if (kept.empty()) kept.emplace_back();
  list = std::move(kept);
}

// Sorted, trailing blanks cut, empty and repeated elements dropped, element 0 included.
void SortAndCompact(core::StringArray& list) {
  std::sort(list.begin(), list.end());
  // The cut comes after the sort and before DropEmpty: "AB" and "AB " sort side by side, become
  // equal here, and the second is then dropped as a repeat.
  for (std::string& s : list) RightTrim(s);
  DropEmpty(list);
}

// Gives one element more than there are separators: "A\r\nB\r\n" becomes "A", "B" and an empty
// last element, and an empty text gives one empty element. The separator must not be empty, or
// start would not advance and the loop would not end.
void SplitLines(std::string_view text, std::string_view separator, core::StringArray& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

std::string JoinLines(const core::StringArray& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The break goes between elements, not after the last one, so splitting the joined text again
    // gives the same number of elements.
    if (i != 0) out += "\r\n";
    out += list[i];
  }
  return out;
}

// Elements 1..n of a list sorted by byte value: the index of the entry equal to key, 0 when
// there is none.
std::size_t FindWhole(const core::StringArray& list, std::string_view key) {
  // Index 0 can stand for "not found" because the search starts at element 1. A list holding only
  // element 0 has nothing to search.
  if (list.size() < 2) return 0;
  const auto first = list.begin() + 1;
  const auto it = std::lower_bound(first, list.end(), key,
                                   [](const std::string& e, std::string_view k) { return e < k; });
  if (it == list.end() || *it != key) return 0;
  return static_cast<std::size_t>(it - list.begin());
}

// Inserts key in order into elements 1..n unless it is there.
void InsertSorted(core::StringArray& list, std::string_view key) {
  // Element 0 has to exist before begin() + 1 is formed, so an empty list first gets an empty one.
  // The search then starts behind it, and no key is placed in front of it.
  if (list.empty()) list.emplace_back();
  const auto first = list.begin() + 1;
  const auto it = std::lower_bound(first, list.end(), key,
                                   [](const std::string& e, std::string_view k) { return e < k; });
  if (it != list.end() && *it == key) return;
  // lower_bound points at the first entry not below key, so inserting there keeps the order that
  // FindWhole searches by.
  list.insert(it, std::string(key));
}

}  // namespace

AccessLists::AccessLists(Node& node) : node_(node) {}

std::filesystem::path AccessLists::DayFile(std::string_view folder, std::string_view prefix,
                                           std::string_view suffix) const {
  // The date is asked for at each call, so a log moves to a new file when the date text changes,
  // without anything being reopened.
  const std::string date = node_.core.dates.EnglishDate(0);
  return node_.home / "data" / std::string(folder) / (std::string(prefix) + date + std::string(suffix));
}

std::string AccessLists::StreamCall() const {
  const link::Link& link = node_.link;
  // A stream number outside 0..MaxStream gives an empty call rather than an index outside the
  // table. The log line is then written with nothing in the call's place.
  if (link.CurrentStream < 0 || link.CurrentStream > link.MaxStream()) return {};
  return link.StreamTable[static_cast<std::size_t>(link.CurrentStream)].Callsign;
}

// ---------------------------------------------------------------- bad words and phrases

void AccessLists::LoadBadWords() {
  core::TrapVoid(
      node_.core.errors, "LoadBadWords",
      [&] {
        ui::MainWindow& ui = node_.ui;
        ui.ForceMonitorLine = true;
        ui.DisplayText("Loading Bad Words");
        core::Files& files = node_.core.files;
        const std::filesystem::path folder = node_.home / "data" / "files";
        // Lines in this file are added to the stored list, not put in its place. They are joined
        // to the list's text before the sort, so a "-WORD" line here can also take out a stored
        // word.
        const std::filesystem::path import = folder / "badwords.txt";
        const std::filesystem::path listFile = folder / "badwords.dat";
        std::string importText;
        std::error_code ec;
        std::error_code importNotRead;
        if (std::filesystem::exists(import, ec)) {
          importText = files.GetListData(import, importNotRead);
          // The import is removed only when it was read, so a file that could not be read is still
          // there for the next load.
          if (!importNotRead) std::filesystem::remove(import, ec);
        }
        std::string text;
        std::error_code listNotRead;
        if (std::filesystem::exists(listFile, ec)) {
          text = files.GetListData(listFile, listNotRead);
        } else {
          // With no list file yet, the one directly under the home folder is taken over: its text
          // is read first, then the folder is created, since the rename needs it, and the file
          // moves to the list's place.
          const std::filesystem::path old = node_.home / "badwords.txt";
          if (std::filesystem::exists(old, ec)) {
            text = files.GetBinaryData(old);
            files.AddDirectory(folder);
            std::filesystem::rename(old, listFile, ec);
          }
        }
        if (importNotRead || listNotRead) {  // named; the list and the files stay as they were
          if (BadWords.empty()) BadWords.assign(1, std::string());
          return;
        }
        // From here the old list is given up. An empty text therefore ends with element 0 alone
        // and no phrases, which both checks treat as nothing listed.
        BadWords.assign(1, std::string());
        text += importText;
        BadPhrases.clear();
        if (!text.empty()) {
          SplitLines(core::UpperAscii(text), "\r\n", BadWords);
          std::sort(BadWords.begin(), BadWords.end());
          const std::size_t upper = BadWords.size();
          for (std::size_t i = 1; i < upper; ++i) {
            RightTrim(BadWords[i]);
            if (BadWords[i].empty() || BadWords[i].front() != '-') continue;
            // A line "-SPAM" takes out every entry that reads exactly "SPAM" and then itself. The
            // comparison covers the whole entry, so "SPAM 30" stays and needs "-SPAM 30". Entries
            // are cleared rather than erased, which keeps the indexes of both loops valid until
            // DropEmpty runs.
            const std::string removed = BadWords[i].substr(1);
            for (std::size_t j = 0; j < BadWords.size(); ++j) {
              if (j != i && BadWords[j] == removed) BadWords[j].clear();
            }
            BadWords[i].clear();
          }
          for (std::string& s : BadWords) RightTrim(s);
          DropEmpty(BadWords);
          // Two numbers in front mean that two version lines met, as when an import brings its
          // own. Digits sort before letters, so "12", "13", "SPAM" becomes "13", "SPAM": element 0
          // goes and the later number takes its place.
          if (BadWords.size() > 1 && core::IsReallyNumeric(BadWords[1])) {
            BadWords[0].clear();
            DropEmpty(BadWords);
          }
          int count = 0;
          files.AddDirectory(folder);
          // Written before the phrases are taken out below, so the file keeps them and the next
          // load finds them again.
          files.WriteArrayToFile(listFile, BadWords, false, count);

          bool phrase = false;
          for (std::string& entry : BadWords) {
            const std::size_t blank = entry.find(' ');
            // A phrase line needs two blanks, which means at least two words and a number. "SPAM
            // 30" has one blank and stays a word entry with its days.
            if (blank == std::string::npos || blank == 0 || entry.find(' ', blank + 1) == std::string::npos) {
              continue;
            }
            core::StringArray words;
            core::SplitToArray(entry, words, " ");
            if (words.size() < 3 || !IsNumericText(words.back())) continue;
            // "BUY NOW 30" is stored as "BUY NOW". The number only marks the line as a phrase here
            // and is not kept, because BadPhraseCheck answers just yes or no.
            words.pop_back();
            BadPhrases.push_back(core::FastJoin(words, " ", -1));
            entry.clear();
            phrase = true;
          }
          if (phrase) DropEmpty(BadWords);
          // The phrases were taken out in place; the word entries stay in order.
        }
        ui.ForceMonitorLine = true;
        // DropEmpty leaves at least one element, so the subtraction cannot wrap below zero. The
        // count covers the word entries without element 0; the phrases are no longer in this list.
        ui.DisplayText("  " + std::to_string(BadWords.size() - 1) + " found   ... done\r\n");
        node_.core.errors.ErrorHandler("Bad Words loaded", node_.utc.LocalDateTimeText());
      },
      [](const std::exception& e) { return core::Describe(e); });
}

// Compares only the first word of each entry, so "SPAM" finds "SPAM 30". The list was sorted by
// whole lines, and this search fits that order because a blank sorts before letters and digits:
// "SPAM 30" stands before "SPAMMER". The word has to be in upper case, as the loaded list is.
// entry is written only on a match.
bool AccessLists::LookupWord(std::string_view word, std::size_t& entry) const {
  if (BadWords.size() < 2) return false;
  const auto first = BadWords.begin() + 1;
  const auto it = std::lower_bound(first, BadWords.end(), word,
                                   [](const std::string& e, std::string_view k) { return FirstWord(e) < k; });
  if (it == BadWords.end() || FirstWord(*it) != word) return false;
  entry = static_cast<std::size_t>(it - BadWords.begin());
  return true;
}

bool AccessLists::BadWordCheck(std::string_view text, std::string_view source) {
  // Both results are reset before anything else, so a check without a hit does not leave the word
  // or the days of an earlier one behind.
  BadWordLockoutDays = 0;
  BadWordFound.clear();
  std::filesystem::path logFile;
  // hit and logFile live outside the trapped body because the return value and the error text need
  // them after it.
  bool hit = false;
  core::TrapVoid(
      node_.core.errors, "BadWordCheck",
      [&] {
        if (BadWords.size() < 2) return;
        std::string t = core::UpperAscii(text);
        for (char& c : t) {
          // These two marks separate words even without a blank, so "BUY,SPAM!NOW" is checked as
          // three words. Other marks stay in the word and are dealt with at its end.
          if (c == '!' || c == ',') c = ' ';
        }
        std::size_t entry = 0;
        std::string matched;
        auto look = [&](std::string_view w) {
          if (!LookupWord(w, entry)) return false;
          matched.assign(w);
          return true;
        };
        std::size_t start = 0;
        while (!hit && start < t.size()) {
          // npos is cut down to the text's length for the last word. start then becomes one past
          // the end, which stops the outer loop.
          const std::size_t end = std::min(t.find(' ', start), t.size());
          std::string word = t.substr(start, end - start);
          start = end + 1;
          if (word.empty()) continue;
          bool skip = false;
          // Peels marks off the end one at a time and looks the word up before each cut, so an
          // entry that itself ends in a mark can match. "SPAM.?" is tried as "SPAM.?" and "SPAM.";
          // "SPAM" ends in a letter, leaves the loop and is looked up below. Words that are
          // numbers or have shrunk under three characters are passed over.
          for (;;) {
            if (IsNumericText(word) || word.size() < 3) {
              skip = true;
              break;
            }
            const char last = word.back();
            if ((last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9')) break;
            if (look(word)) {
              hit = true;
              break;
            }
            word.pop_back();
          }
          if (hit) break;
          if (skip) continue;
          std::string_view key = word;
          if (word.find('/') != std::string::npos) {
            core::StringArray parts;
            core::SplitToArray(word, parts, "/");
            for (const std::string& p : parts) {
              // In a word such as "DL/SPAM/P" each part is tried by itself. Parts under three
              // characters and plain numbers are passed over, as whole words are.
              if (p.size() >= 3 && !IsNumericText(p) && look(p)) {
                hit = true;
                break;
              }
            }
            if (hit) break;
            key = std::string_view(word).substr(word.rfind('/') + 1);
          }
          if (look(key)) hit = true;
        }
        if (!hit) return;
        // entry was set by the successful look, and it indexes the same list, which has not
        // changed since.
        const std::string& e = BadWords[entry];
        const std::size_t blank = e.find(' ');
        if (blank != std::string::npos) {
          const std::string_view days = std::string_view(e).substr(blank + 1);
          // The lock-out length is the word after the first blank: "SPAM 30" gives 30 days. An
          // entry without a blank gets 60.
          BadWordLockoutDays = static_cast<int>(core::BankersRound(core::Val(FirstWord(days))));
        } else {
          BadWordLockoutDays = 60;
        }
        BadWordFound = matched;
        const int tsm = node_.utc.Tsm();
        char hhnn[16];
        // tsm is taken as seconds of the day: 45296 / 3600 is 12 and 45296 / 60 % 60 is 34, so the
        // line starts with "1234".
        std::snprintf(hhnn, sizeof hhnn, "%02d%02d", tsm / 3600, tsm / 60 % 60);
        logFile = DayFile("badinfo", "", ".log");
        node_.core.files.AppendToHd(logFile, std::string(hhnn) + " ^" + StreamCall() + "^" +
                                                 std::string(source) + "^" + BadWordFound);
      },
      [&](const std::exception& e) { return logFile.string() + " " + core::Describe(e); });
  return hit;
}

bool AccessLists::BadPhraseCheck(std::string_view text) const {
  if (BadPhrases.empty()) return false;
  const std::string t = core::UpperAscii(text);
  // Finds a phrase anywhere in the text, also inside longer words: "BUY NOW" matches "buy
  // nowhere". Both sides are in upper case, so the text's case does not matter.
  return std::any_of(BadPhrases.begin(), BadPhrases.end(),
                     [&](const std::string& p) { return t.find(p) != std::string::npos; });
}

// ------------------------------------------------- special calls and bad CW-skimmer DX

void AccessLists::LoadSortedFile(std::string_view name, std::string_view monitorText, core::StringArray& list,
                                 bool rewriteFile, bool specialCalls) {
  core::TrapVoid(
      node_.core.errors, specialCalls ? "LoadSpecialCalls " : "LoadBadCwSkDx ",
      [&] {
        ui::MainWindow& ui = node_.ui;
        ui.ForceMonitorLine = true;
        ui.DisplayText(monitorText);
        const std::filesystem::path path = node_.home / "data" / "files" / std::string(name);
        std::error_code notRead;
        const std::string text = node_.core.files.GetListData(path, notRead);
        if (notRead) return;  // named; the list and the file stay as they were
        // The new list is built aside and moved into place only when it is complete, so a fault on
        // the way leaves the old one in use.
        core::StringArray loaded;
        core::StringArray values(1), values2(1);
        if (text.empty()) {
          loaded.assign(1, "0");
        } else {
          SplitLines(core::UpperAscii(text), "\r\n", loaded);
          // A file ending in a line break gives an empty last element, which is dropped before the
          // sort.
          if (loaded.size() > 1 && loaded.back().empty()) loaded.pop_back();
          SortAndCompact(loaded);
          // Element 0 is the version. A file without a version line would lose the call
          // that sorts first to it, so it gets version 0 in front instead.
          if (!core::IsReallyNumeric(core::TrimBlanks(loaded[0]))) loaded.insert(loaded.begin(), "0");
          // The value arrays are sized after the sort and the possible insert in front, so that
          // index i means the same call in all three.
          values.assign(loaded.size(), std::string());
          values2.assign(loaded.size(), std::string());
          for (std::size_t i = 1; i < loaded.size(); ++i) {
            core::StringArray f;
            if (specialCalls) {
              core::SplitToArray(loaded[i], f, " ");
              // "CALL X Y" leaves CALL in the list, X in the first value array and Y in the
              // second. With two fields the second value stays empty. A line with any other number
              // of fields stays whole, without values.
              if (f.size() == 2 || f.size() == 3) {
                values[i] = f[1];
                if (f.size() == 3) values2[i] = f[2];
                loaded[i] = f[0];
              }
            } else {
              core::SplitToArray(loaded[i], f, "^");
              if (f.size() == 2) loaded[i] = f[0];
            }
          }
        }
        list = std::move(loaded);
        if (specialCalls) {
          SpecialCallValues = std::move(values);
          SpecialCallValues2 = std::move(values2);
          SpecialCallCount = static_cast<int>(list.size()) - 1;
        } else {
          BadCwSkDxHits.resize(list.size(), 0);
        }
        ui.ForceMonitorLine = true;
        ui.DisplayText(" done\r\n");
        if (rewriteFile) {
          node_.core.files.AddDirectory(path.parent_path());
          node_.core.files.WriteToHd(path, JoinLines(list), false);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool AccessLists::IsSpecialCall(std::string_view call) const {
  // The count and the list are separate public fields, so the smaller bound is used and the loop
  // stays inside the list.
  const int last = std::min(SpecialCallCount, static_cast<int>(SpecialCalls.size()) - 1);
  for (int i = 1; i <= last; ++i) {
    const std::string& entry = SpecialCalls[static_cast<std::size_t>(i)];
    // Length and first character are compared first as a cheap way to rule entries out. The test
    // for an empty call comes before front(), which needs at least one character. Loaded entries
    // are in upper case, so a call in lower case does not match.
    if (entry.size() == call.size() && !call.empty() && entry.front() == call.front() && entry == call) {
      return true;
    }
  }
  return false;
}

void AccessLists::LoadSpecialCalls(bool rewriteFile) {
  LoadSortedFile("SpecialCalls.dat", "Loading Special Calls   ...", SpecialCalls, rewriteFile, true);
}

void AccessLists::LoadBadCwSkDx(bool rewriteFile) {
  LoadSortedFile("BadCwSkDx.dat", "Loading BadCwSkDx   ...", BadCwSkDxList, rewriteFile, false);
}

// ------------------------------------------------------------ addresses and bad calls

core::StringArray AccessLists::LoadTorLines(const std::filesystem::path& path, std::string& separator,
                                            std::error_code& notRead) {
  std::string text = core::UpperAscii(node_.core.files.GetListData(path, notRead));
  if (notRead) return {};
  // Picks the line break by what the text holds. Line feeds alone set separator to "\n"; in the
  // other cases the caller's value stays.
  const bool lf = text.find('\n') != std::string::npos;
  const bool cr = text.find('\r') != std::string::npos;
  if (lf && !cr) {
    separator = "\n";
  } else if (!(lf && cr && text.find("\r\r") == std::string::npos && text.find("\n\n") == std::string::npos)) {
    for (int pass = 0; pass < 2; ++pass) {
      // The search resumes at the same place after each erase, so a run of any length shrinks to
      // one: "A\r\r\r\nB" becomes "A\r\nB" and splits into two lines.
      for (std::size_t at = text.find("\r\r"); at != std::string::npos; at = text.find("\r\r", at)) {
        text.erase(at, 1);
      }
    }
  }
  core::StringArray lines;
  // The caller gets one empty line for an empty file, while an unread one gives no lines and sets
  // notRead.
  if (text.empty()) {
    lines.emplace_back();
    return lines;
  }
  SplitLines(text, separator, lines);
  // Only blank lines are cut from the end: a short address ("9.9.9.9") is an entry.
  const auto blank = [](const std::string& line) { return core::TrimBlanks(line).empty(); };
  while (lines.size() > 1 && blank(lines.back())) lines.pop_back();
  if (lines.size() == 1 && blank(lines[0])) lines[0].clear();
  return lines;
}

void AccessLists::LoadIpNotOk() {
  core::TrapVoid(
      node_.core.errors, "LoadIpNotOk",
      [&] {
        const std::filesystem::path path = node_.home / "data" / "files" / "torlist.dat";
        std::string separator = "\r\n";
        std::error_code notRead;
        core::StringArray lines = LoadTorLines(path, separator, notRead);
        if (notRead) return;  // named; the list and the file stay as they were
        TorList = std::move(lines);
        // IsBadIp searches all of TorList by binary search, so the order matters from element 0
        // on. For an empty file one empty element is left, which an address with text in it cannot
        // equal.
        SortAndCompact(TorList);
        node_.core.files.AddDirectory(path.parent_path());
        node_.core.files.WriteToHd(path, JoinLines(TorList), false);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

// Starts the list afresh with a date line as element 0, forgetting the spotters gathered so far.
// FindWhole and InsertSorted begin at element 1, so this line is not taken for a call.
void AccessLists::InitBadCallList() { BadCallList.assign(1, " " + node_.core.dates.LastDateYymmdd); }

bool AccessLists::IsBadIp(std::string_view address, std::string_view sentence) {
  return core::Trap(
      node_.core.errors, "IsBadIp", false,
      [&] {
        core::StringArray f;
        core::SplitToArray(sentence, f, "^");
        const std::string spotter = f.size() > 6 ? f[6] : std::string();
        // A repeat of the last address is answered from the stored verdict, without searching the
        // lists or writing the log again.
        if (address == LastCheckedIp) {
          // Not logged again, but every spotter behind a refused address is remembered, so
          // that its PC11 spots are refused too.
          if (LastIpVerdict == 1 && !spotter.empty()) InsertSorted(BadCallList, spotter);
          return LastIpVerdict == 1;
        }
        // The local address is accepted without being stored, so the verdict on the address before
        // it stays in place for the next call.
        if (address == "127.0.0.1") return false;
        const std::string call = StreamCall();
        const std::string& fixed = node_.settings.FixedTorExit;
        bool tor = !fixed.empty() && address == fixed;
        if (!tor && !address.empty()) {
          // A whole entry: 192.0.2.10 is not 192.0.2.1. Every element is an entry.
          tor = std::binary_search(TorList.begin(), TorList.end(), address,
                                   [](std::string_view a, std::string_view b) { return a < b; });
        }
        if (tor) {
          node_.core.files.AppendToHd(DayFile("badspotsTor", "Bad-", ".txt"),
                                      " badtor = " + std::string(address) + " node " + call + " = " +
                                          std::string(sentence));
          InsertSorted(BadCallList, spotter);
          LastIpVerdict = 1;
          LastCheckedIp.assign(address);
          return true;
        }
        for (const std::string& entry : node_.settings.LocalBadIp.Entries()) {
          // Only the first word of a setting entry has to equal the address; what follows a blank
          // can be a remark.
          if (!address.empty() && FirstWord(entry) == address) {
            InsertSorted(BadCallList, spotter);
            node_.core.files.AppendToHd(DayFile("badspotsIP", "Bad-", ".txt"),
                                        " Local bad = " + std::string(address) + " node " + call + " = " +
                                            std::string(sentence));
            LastIpVerdict = 1;
            LastCheckedIp.assign(address);
            return true;
          }
        }
        LastIpVerdict = 0;
        // An accepted address is stored too, so a run of spots from it costs one search.
        LastCheckedIp.assign(address);
        return false;
      },
      [](const std::exception&) { return std::string(); });
}

bool AccessLists::IsBadCallTor(const core::StringArray& fields, std::string_view sentence) {
  // Field 6 needs at least seven fields. A list of one element holds only the date line, so there
  // is no spotter to find.
  if (BadCallList.size() < 2 || fields.size() < 7) return false;
  const std::string& spotter = fields[6];
  if (FindWhole(BadCallList, spotter) == 0) return false;
  node_.core.files.AppendToHd(DayFile("badspotsTor", "BadCall-", ".txt"),
                              " badCall= " + spotter + " " + StreamCall() + " = " + std::string(sentence));
  return true;
}

void AccessLists::AddIpNotOk(int days, std::string_view reason, std::string_view sentence, int code,
                             std::string_view text, std::string_view address) {
  core::TrapVoid(
      node_.core.errors, "AddIpNotOk",
      [&] {
        // The refusal is logged first, because the returns below leave early when no lock-out is
        // wanted or needed.
        LogRejected(reason, sentence, code, text);
        std::string today = node_.core.dates.EnglishDate(0);
        const int day = node_.core.dates.ConvertDate2Julian(today);
        node_.ui.lblSpotData[48].Caption = std::to_string(day);
        if (days == 0 || address.size() < 8) return;
        const int expiry = day + days;
        if (IpNotOk.empty()) IpNotOk.emplace_back();
        const auto first = IpNotOk.begin() + 1;
        const auto it = std::lower_bound(first, IpNotOk.end(), address, [](const std::string& e, std::string_view k) {
          return FirstWord(e) < k;
        });
        const std::string entry = std::string(address) + " " + std::to_string(expiry);
        if (it != IpNotOk.end() && FirstWord(*it) == address) {
          const std::size_t blank = it->find(' ');
          // A lock-out is only lengthened here. With day 100 and 10 days the expiry is 110, so an
          // entry that runs to 130 stays and the file is not written. An entry without a day after
          // the address is left alone.
          if (blank == std::string::npos || core::Val(std::string_view(*it).substr(blank + 1)) >= expiry) return;
          *it = entry;
        } else {
          // The place comes from a search by address alone, so the list stays in address order
          // whatever the expiry days are.
          IpNotOk.insert(it, entry);
        }
        const std::filesystem::path path = node_.home / "data" / "files" / "ipnotok.dat";
        node_.core.files.AddDirectory(path.parent_path());
        node_.core.files.WriteToHd(path, JoinLines(IpNotOk), false);
      },
      [&](const std::exception& e) { return "address of " + core::InputSize(address) + " " + core::Describe(e); });
}

std::string AccessLists::IpToKey(std::string_view address) {
  core::StringArray parts;
  core::SplitToArray(address, parts, ".");
  if (parts.size() != 4) return {};
  const std::string_view last = core::TrimBlanks(parts[3]);
  if (!core::AllDigits(last)) return {};
  const auto part = [](const std::string& p) { return static_cast<std::int64_t>(core::Val(p)); };
  const std::int64_t value = part(parts[0]) * 16777216 + part(parts[1]) * 65536 + part(parts[2]) * 256 + part(parts[3]);
  std::string key = std::to_string(value);
  // Leading zeros make text order agree with number order. Parts 10, 0, 0 and 1 give 10 * 16777216
  // + 1 = 167772161, nine digits, so the key is "0167772161". Parts 1, 0, 0 and 0 give 16777216,
  // eight digits, and the key "0016777216".
  if (key.size() == 9) key = "0" + key;
  else if (key.size() < 9) key = "00" + key;
  return key;
}

std::string AccessLists::LookupIp(std::string_view address) const {
  const std::string key = IpToKey(address);
  if (IpTableCount == 0 || key.empty() || IpTableKeys.size() < 2) return {};
  const auto first = IpTableKeys.begin() + 1;
  // Each key opens a range that runs up to the next key. upper_bound finds the first key above the
  // wanted one, and the step back gives the range that holds it: with keys 0100 and 0200, 0150
  // belongs to 0100. A key below the first has no range and gives an empty text.
  auto it = std::upper_bound(first, IpTableKeys.end(), key);
  if (it == first) return {};
  --it;
  if (key < *it) return {};
  return IpTableTexts[static_cast<std::size_t>(it - IpTableKeys.begin())];
}

void AccessLists::LoadIps() {
  core::IgnoreFaults([&] {
    const std::string text = node_.core.files.GetBinaryData(node_.home / "data" / "files" / "ip.dat");
    if (text.empty()) return;
    core::StringArray lines;
    SplitLines(text, "\n", lines);
    // The number in front of the first line is the count. LookupIp only tests it for zero, so a
    // zero there turns the table off.
    IpTableCount = static_cast<int>(core::Val(FirstWord(lines[0].substr(0, lines[0].find(',')))));
    // Keys and texts share the line's index. Nothing here sorts them, so the file has to be in key
    // order, with keys padded as IpToKey pads them, for LookupIp to find the right range.
    IpTableKeys.assign(lines.size(), std::string());
    IpTableTexts.assign(lines.size(), std::string());
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      const std::size_t comma = lines[i].find(',');
      const std::string k = lines[i].substr(0, comma);
      if (!k.empty()) {
        IpTableKeys[i] = k;
        if (comma != std::string::npos) IpTableTexts[i] = lines[i].substr(comma + 1);
      } else {
        IpTableKeys[i] = "0";
      }
    }
    // The last line is never an entry (a file without a final line break loses its last
    // one); dropping its empty slot keeps the keys in order for the search.
    if (IpTableKeys.size() > 1) {
      IpTableKeys.pop_back();
      IpTableTexts.pop_back();
    }
  });
}

// ------------------------------------------------- bad nodes, skimmer DX, reject logs

void AccessLists::LogRejected(std::string& reason, std::string_view line, int code, std::string_view text) {
  core::IgnoreFaults([&] {
    std::string_view folder;
    // Code 7 replaces the caller's reason, which is why reason is taken by reference. The folder
    // comes from the code here and from the start of the reason below.
    if (code == 7) {
      folder = "badnodes";
      reason = "Bad Node";
    } else {
      // Code 60 writes the log line only and leaves the display texts as they are. Other codes
      // except 7 first clear this group of slots, so a text from an earlier refusal does not stay
      // beside the new one.
      if (code != 60) {
        std::array<std::string, 91>& slots = node_.ui.SpotDataText;
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22, 26, 27}) {
          slots[static_cast<std::size_t>(i)].clear();
        }
      }
      folder = std::string_view(reason).substr(0, 10) == "SpotterNok" ? "badspotters" : "badspots";
    }
    node_.core.files.AppendToHd(DayFile(folder, "", ".log"), StreamCall() + "^" + reason + " " + std::string(line));
    // SpotDataText has 91 slots, so a code outside 0..90 is logged but has no slot to fill.
    if (code != 60 && code >= 0 && code < 91) node_.ui.SpotDataText[static_cast<std::size_t>(code)].assign(text);
  });
}

bool AccessLists::IsBadNode(const core::StringArray& fields) {
  bool bad = false;
  core::IgnoreFaults([&] {
    // A sentence with fewer than eight fields has no origin and is compared as an empty one.
    const std::string_view origin = fields.size() > 7 ? std::string_view(fields[7]) : std::string_view();
    for (const std::string& e : node_.settings.BadNodes.Entries()) {
      if (!e.empty() && e.back() == '*') {
        // A star at the end of an entry matches by prefix: "AB1*" covers "AB1" and "AB1XYZ".
        // Without the star the whole origin has to be equal, in the same case.
        bad = origin.starts_with(std::string_view(e).substr(0, e.size() - 1));
      } else {
        bad = origin == e;
      }
      if (bad) {
        // bad is already set when the message goes out, and the return stops at the first match,
        // so one spot shows one message.
        node_.ui.DupeMsg("### Bad Node ###", ui::ColorBlue);
        return;
      }
    }
  });
  return bad;
}

bool AccessLists::Isbadskimdx() {
  // Kept outside the trapped body for the error text, which may be built before Slot() has
  // returned; the pointer is still null then.
  geo::LookupSlotData* slot = nullptr;
  return core::Trap(
      node_.core.errors, "Isbadskimdx ", false,
      [&] {
        slot = &node_.geo.lookup.Slot();
        const std::string& dx = slot->DxCall;
        // An empty call is reported as a fault and not searched for; the fallback given to Trap
        // for that case is false.
        if (dx.empty()) throw std::invalid_argument("Invalid procedure call or argument");
        for (const std::string& e : node_.settings.SkimmerDxNok.Entries()) {
          if (e == dx) {
            // A match also marks the slot itself, so the reason and the unresolved state are there
            // for whoever reads the slot next.
            slot->Reason = "LocalBadSkDx   ";
            slot->NotResolved = true;
            return true;
          }
        }
        return false;
      },
      [&](const std::exception& e) {
        return "dx call of " + core::InputSize(slot ? std::string_view(slot->DxCall) : std::string_view()) + " " +
               core::Describe(e);
      });
}

}  // namespace qz::users
