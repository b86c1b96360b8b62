#pragma once
// User filters: the band plan, the filter kinds and their storage per user, the evaluation
// of the item in hand against one user's filters, SET/FILTER and SH/FILTER.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "filters/band_plan.h"
#include "filters/filter_table.h"

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}

namespace qz::filters {

// The slot of a callsign's settings: its SSID when that is 16 or more, else 0.
int SettingsSlot(std::string_view call);
// The base name of a callsign's settings file: the call up to its first "-", every "/"
// written as "p".
std::string UserFileBaseName(std::string_view call);

// The lines of a user's data file as its reader and its writer both see them: a line ends
// at LF, with or without CR before it; blank lines are no lines.
std::vector<std::string_view> UserDataLines(std::string_view text);

// The answer to a user whose setting could not be stored: the change holds until he
// logs out, but it is not in his file.
inline constexpr std::string_view kNotStoredReply =
    "*** Setting not stored - the node could not write your user file\r\n";

class Filters {
 public:
  explicit Filters(Node& node);

  // Classifies bandPlan.SpotFreq with the spot flags and lookup slot in hand. A fault is
  // reported under "spotfreq2DxBM" and answers False with the cache cleared.
  bool spotfreq2DxBM();

  // --- evaluation (filter_eval.cpp)
  // True when the current item (of the fan-out's ItemKind) may go to the current stream's
  // user; spotFlags is the item's SpotFlags, or 0 for an item that is no spot. Adds the
  // mode and beacon bits it derives to the spot's SpotFlags. Allocates nothing.
  bool SpotFilter(std::int32_t spotFlags);
  // The keyword step alone.
  bool KeywordFilter();
  // The band-time, country and state steps.
  bool SpotStAndCtyFilter();
  // One value against the current stream's parsed list of kind for band (-1: the spot's
  // band when it has a list, else All).
  bool PassesFilter(int kind, std::string_view value, int band);
  // Marks for SH/DX: a DX spot passed the band-mode step; the keyword step rejected one.
  bool BandFilterPassed = false;
  bool KeywordRejected = false;

  // --- band-time windows (band_time.cpp)
  // Builds the current stream's window for the band of a stored BANDTIME FILTER record.
  bool SetupUserBandTime(std::string_view record);
  // A time text HHMM (an optional trailing "Z") to a minute of the day; text comes back
  // padded to four digits. False when not accepted.
  static bool HhmmToMinutes(std::string& text, int& minute);
  // What the band-time set-up last recorded for the console stream (stream 0), bands 1 to
  // 15 at 0 to 14: "<window>^<start>^<stop>" with the times as typed, so the console's
  // editor shows and sends back "SR/30" rather than the minute it resolved to. Empty when
  // none was recorded; the window field lets the editor tell a stale entry from a live one.
  std::array<std::string, 15> ConsoleBandTime{};
  // Counts every window the set-up recorded or cleared for stream 0: a command that leaves
  // it unchanged was refused.
  int ConsoleBandTimeRecords = 0;

  // --- display (filter_display.cpp)
  // SH/FILTER with an optional word; line is the upper-cased command line.
  void ShowFilter(std::string_view line);
  void SendDocInfo();
  void SendDxCtyInfo();
  void SendDosInfo();
  void SendDxStateInfo();
  void SendKeywordInfo();
  void SendAocInfo();
  void SendWocInfo();
  void SendAosInfo();
  void SendWosInfo();
  void SendDozInfo();
  void SendBandTimeInfo();
  // Throws on a fault: the command that called it reports.
  void SendDxbmInfo();

  // --- storage (user_settings.cpp)
  // The one writer of a user's settings file: merges one record into it. Traps its own
  // faults. False when the file could not be written: it is then as it was, and a user's
  // command says so with kNotStoredReply.
  bool UpdateUserSettings(std::string_view call, std::string_view record, bool quiet);
  // data/user/<base>.dat, or data/userRemote/<base>.dat.
  std::filesystem::path UserDataPath(std::string_view call, bool remote) const;

  // --- SET/FILTER (filter_command.cpp)
  // SET/FILTER as the current stream's user typed it: stored under that user's call. The
  // user's prompt follows unless quiet.
  void SetFilter(std::string_view line, bool quiet);
  // The home-origin preset (SET/FILTER <prefix>/PASS): eight updates, each quiet; the
  // command that asked for it prompts once.
  void SetHomeOriginFilters(std::string_view call, std::string_view prefix);
  // The position 1..16 of the band name that equals word exactly, or 0.
  static int IndexIn16Table(std::string_view word);

  // --- a stored filter value into a stream row, text and parsed form together. Used by
  // the filter command and by the log-in reader.
  void StoreFilterValue(link::Stream& s, int kind, int band, std::string_view value);
  void SetBandTimeWindow(link::Stream& s, int band, std::string_view window);
  // Empties every list, the keyword and DXZ texts and the band-time windows; DOZ 0.
  static void ResetStreamFilters(link::Stream& s);
  // Every filter of one stream row, the band-mode words included, onto another: texts and
  // parsed forms together.
  static void CopyStreamFilters(const link::Stream& from, link::Stream& to);

  // Sees every text and prompt this subsystem sends to a stream, just before it goes.
  std::function<void(int stream, std::string_view text)> OnReply;
  std::function<void(int stream)> OnPrompt;

  BandPlan bandPlan;

 private:
  // What the filter command hands back to the settings writer.
  struct CommandResult {
    bool end = false;   // the update ends here (refused command, or the preset ran)
    std::string line;   // the FILTER line, or for the band-mode kind the DXBM line
    bool dxbm = false;
    int clearKind = 0;  // an OFF of the All entry: every band of this kind goes
  };
  CommandResult FilterCommand(std::string_view text, int slot, std::string_view call, bool quiet);
  void OffClearing(int kind);
  void RecordConsoleBandTime(int band, std::string text);
  // Runs one SH/FILTER routine under its own name and sends what it built, up to a fault.
  void SendRoutine(std::string_view name, const std::function<void(std::string&)>& build);
  void Reply(std::string_view text);
  void Prompt();
  link::Stream& Current() const;

  Node& node_;
};

}  // namespace qz::filters
