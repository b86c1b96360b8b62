#pragma once
// The access lists the spot intake and the other item handlers consult: bad words and
// phrases, special calls, bad CW-skimmer DX calls, Tor exits, the sysop's bad addresses,
// the calls seen on refused PC61 spots, the address lock-outs, the address table, the bad
// nodes and bad skimmer DX, and the daily reject logs every refusal is written to.
//
// Lists loaded from files keep the file's version line in element 0 and their entries,
// sorted by byte value, from element 1; lookups are binary searches.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/text.h"

namespace qz {
class Node;
}

namespace qz::users {

class AccessLists {
 public:
  explicit AccessLists(Node& node);

  // --- bad words and phrases (data/files/badwords.dat)
  void LoadBadWords();
  // True when the text holds a listed word; sets BadWordFound and BadWordLockoutDays and
  // appends a line to the day's hit log.
  bool BadWordCheck(std::string_view text, std::string_view source);
  bool BadPhraseCheck(std::string_view text) const;
  core::StringArray BadWords{std::string()};
  std::vector<std::string> BadPhrases;
  std::string BadWordFound;
  int BadWordLockoutDays = 0;

  // --- special calls and bad CW-skimmer DX (data/files/SpecialCalls.dat, BadCwSkDx.dat)
  void LoadSpecialCalls(bool rewriteFile);
  void LoadBadCwSkDx(bool rewriteFile);
  // True when the call is one of the special calls (exact, case-sensitive).
  bool IsSpecialCall(std::string_view call) const;
  core::StringArray SpecialCalls{std::string("0")};
  core::StringArray SpecialCallValues{std::string()};
  core::StringArray SpecialCallValues2{std::string()};
  int SpecialCallCount = 0;
  core::StringArray BadCwSkDxList{std::string("0")};
  std::vector<std::int32_t> BadCwSkDxHits{0};

  // --- Tor exits, bad addresses, bad calls, lock-outs, the address table
  // The list file as 0-based lines; separator is in and out (the one found in the file).
  // Empty, with notRead set, for a file that is there but not read (Files::GetListData).
  core::StringArray LoadTorLines(const std::filesystem::path& path, std::string& separator,
                                 std::error_code& notRead);
  void LoadIpNotOk();
  void InitBadCallList();
  bool IsBadIp(std::string_view address, std::string_view sentence);
  // The spotter is field 6 of the sentence's fields.
  bool IsBadCallTor(const core::StringArray& fields, std::string_view sentence);
  // Logs the refusal; with days other than 0 locks the address out until today + days.
  // The address is the spotter's address of the spot, as only the node that heard the
  // spotter can vouch for it: callers pass an empty one for addresses that came from
  // elsewhere.
  void AddIpNotOk(int days, std::string_view reason, std::string_view sentence, int code,
                  std::string_view text, std::string_view address);
  void LoadIps();
  static std::string IpToKey(std::string_view address);
  std::string LookupIp(std::string_view address) const;
  core::StringArray TorList{std::string()};
  core::StringArray BadCallList{std::string(" ")};
  std::string LastCheckedIp;
  int LastIpVerdict = 0;
  core::StringArray IpNotOk{std::string()};
  std::vector<std::string> IpTableKeys{std::string()};
  std::vector<std::string> IpTableTexts{std::string()};
  int IpTableCount = 0;

  // --- bad nodes, bad skimmer DX, reject logs
  // reason is changed to "Bad Node" for code 7.
  void LogRejected(std::string& reason, std::string_view line, int code, std::string_view text);
  void LogRejected(std::string_view reason, std::string_view line, int code, std::string_view text) {
    std::string r(reason);
    LogRejected(r, line, code, text);
  }
  // The origin node (field 7) against the bad-node list.
  bool IsBadNode(const core::StringArray& fields);
  bool Isbadskimdx();

 private:
  // The day's file under the home folder: data/<folder>/<prefix><date><suffix>.
  std::filesystem::path DayFile(std::string_view folder, std::string_view prefix, std::string_view suffix) const;
  std::string StreamCall() const;
  bool LookupWord(std::string_view word, std::size_t& entry) const;
  void LoadSortedFile(std::string_view name, std::string_view monitorText, core::StringArray& list,
                      bool rewriteFile, bool specialCalls);

  Node& node_;
};

}  // namespace qz::users
