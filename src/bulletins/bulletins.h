#pragma once
// Announcements, talk, WWV/WCY bulletins and the history stores: the rings that the
// history commands walk, the day and month files they are refilled from at start-up, the
// history lines of SH/ANN, SH/WWV and SH/WCY, and SH/DX.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletins/spot_store.h"

namespace qz {
class Node;
}

namespace qz::bulletins {

// One column of texts of a ring, positions 0 to size() - 1, that holds memory only for
// the pages of positions written so far: a position never written reads as an empty text
// and costs nothing. A node keeps far fewer items than its rings could hold, and the
// loaders fill a ring from its highest position down, so the pages in use are those of
// the positions a walk from the head can reach.
class RingTexts {
 public:
  RingTexts() = default;
  // A column written in full, position by position (a ring filled by hand); not explicit,
  // so a plain list of texts passes where a column is asked for.
  RingTexts(std::vector<std::string> texts);

  // size empty positions, holding no page.
  void Assign(std::size_t size);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Reading; a position outside the column throws std::out_of_range.
  const std::string& at(std::size_t i) const;
  const std::string& operator[](std::size_t i) const { return at(i); }
  // Writing: the position's page is taken on first use.
  std::string& operator[](std::size_t i);
  void Write(std::size_t i, std::string_view text) { (*this)[i] = text; }
  // Empties a position; one never written stays without a page.
  void Clear(std::size_t i);

 private:
  static constexpr std::size_t kPage = 64;  // positions per page
  std::vector<std::vector<std::string>> pages_;  // an empty page: none of its positions written
  std::size_t size_ = 0;
};

// A ring of stored items, indexes 0 to the highest; head is the newest, an empty slot one
// never filled. Walking back from head wraps below 0 to the highest index.
struct HistoryRing {
  RingTexts records;
  int head = 0;

  int MaxIndex() const { return static_cast<int>(records.size()) - 1; }
  int Next(int i) const { return i >= MaxIndex() ? 0 : i + 1; }
};
// The announcement ring keeps the sender and the text of each record beside it, so the
// dupe test scans them without splitting a record. The slot after head is kept empty.
struct AnnRing : HistoryRing {
  RingTexts senders;
  RingTexts texts;
  int tail = 0;  // the oldest slot the dupe test still visits
};

// One accepted announcement as it is stored: 13 fields joined by "^".
struct AnnRecord {
  static constexpr int kFields = 13;

  std::string date;      // dd-Mmm of the day of receipt
  std::string time;      // "HHnnZ" of receipt
  std::string to;        // the addressee as received; "*" is everybody
  std::string from;      // the announcer's callsign, SSID and all
  std::string text;      // trimmed and repaired by the intake
  std::string origin;    // the origin node
  std::string wxFlag;    // "0" announcement, "1" WX
  std::string hops;      // "H" and the count, as received
  std::string prefix;    // the announcer's country prefix
  int countryIndex = 0;
  int stateIndex = 0;
  std::int64_t minute = 0;  // EpochMinutes of receipt

  // "ALL" for "*", padded or cut to 7 columns.
  static std::string AddresseeField(std::string_view to);
  // The callsign without SSID and ":", padded or cut to 10 columns (a callsign of ten or
  // more characters loses its colon).
  static std::string AnnouncerField(std::string_view call);
  // The stored line, without line end.
  std::string Join() const;
};

// The four kinds of history kept in day or month files.
enum class HistoryKind : std::uint8_t { DxSpots, Ann, Wwv, Wcy };
inline constexpr std::array<std::string_view, 4> kHistoryKindNames = {"DxSpots", "ANN", "WWV", "WCY"};

// What one run of the loader hands back to start-up.
struct LoadResult {
  int head = 0;    // always the capacity: the newest record sits at the highest index
  int oldest = 0;  // the oldest record loaded
  bool ok = false;
};

// A SH/DX line typed as one word that names a band: its BandIndex. flag -1 reads a lone
// number, 1 a word after ON; a word ending in "M" is shortened by it in place.
bool BandWordToIndex(std::string& word, int& band, int flag);

class Bulletins {
 public:
  static constexpr int kBulletinStoreSize = 100;  // WWV and WCY rings: indexes 0..100

  explicit Bulletins(Node& node);

  // --- the WWV bulletin from the web page (wwv_web.cpp)
  // Reloads the web WWV page; its reader hands the page on as a PC23 bulletin.
  void Command7_Click();
  // Reads the fetched page text and enters its bulletin through ProcessPC23. Returns what
  // was read, or why nothing was, in a line for the Updater's status.
  std::string Capture(int index, std::string page);
  // The storm levels ("G1 S2 ") with the word of their highest scale digit before them.
  static std::string StormLevelText(std::string_view levels);
  // The Site label of WWV switched off; returns the Updater's status of it.
  std::string ShowWwvOff();
  bool WebLoadFailed = false;
  std::string LastIssuedLine;  // the ":Issued: " line of the last page taken in
  std::string LastLoggedIssue;  // the issue last appended to the yearly page log
  bool WebPagePending = false;  // a fetch of the page is queued or running
  // The rings are rebuilt from the day files at the next start; nothing is saved.
  void SaveRawData() {}

  // --- the stores (stores.cpp)
  // Sizes the rings to capacity + 1 empty slots each; an empty slot holds no memory.
  void DimSpotAndAnnStores(int spotCapacity, int annCapacity);
  void DimWwvAndWcyStores(int wwvCapacity, int wcyCapacity);
  // data/ann/ann-<dd-Mmm-yyyy>.txt
  std::filesystem::path AnnLogFile(std::string_view date) const;
  // data/wwv/wwv-<Mmm-yyyy>.txt and data/wcy/wcy-<Mmm-yyyy>.txt from a bulletin's date
  // field (dd-Mmm-yyyy, or its stored form with a blank for a leading zero).
  std::filesystem::path WwvLogFile(std::string_view dateField) const;
  std::filesystem::path WcyLogFile(std::string_view dateField) const;
  // "Mmm-yyyy" of a date field, or empty when the field is no dd-Mmm-yyyy date.
  static std::string MonthOfDate(std::string_view dateField);
  // An accepted announcement whose slot the dupe test has made head: appended to today's
  // file, shown in the monitor and written to the ring, the slot after it emptied.
  void StoreAnnouncement(std::string_view record);
  // The sender and text of the announcement at head, once its user line is built.
  void StoreAnnouncementSender(std::string_view sender, std::string_view text);
  // An accepted WWV (PC23 fields) or WCY (PC73 line) bulletin: its month file, then the
  // slot after head, which becomes head.
  void StoreWwv(std::string_view record);
  void StoreWcy(std::string_view record);

  // --- the history load (history_files.cpp)
  // Reads the files of a kind ("WWV", "WCY", "ANN", "DxSpots") back into its ring, newest
  // at index capacity; prefix is the folder and the file name up to the date.
  LoadResult LoadDataFromFile(std::string_view kind, const std::filesystem::path& prefix, int capacity,
                              int daysBack);
  // Appends to the ring what the current file of a kind gained since it was loaded, the
  // same UTC day only.
  void GetMissedSpots(std::string_view kind);
  struct LoadMark {
    std::string LastLoadedFile;  // today's (this month's) file at the load
    int LastLoadedLine = -1;     // the last complete line read of it; -1: none
  };
  std::array<LoadMark, 4> LoadMarks{};  // by HistoryKind
  std::string LoadDateStamp;           // the UTC date of the load

  // --- announcements (announcements.cpp)
  // The one intake of announcements and WX announcements: a PC12 from a node link (only
  // while spots.Pc12FromNode is set), or with fromPC93 a PC93 addressed to "*", "WX" or
  // "LOCAL" (the PC93 handler and UserAnn). Reads nodes.RxSplit. True when the item was
  // shown (so a PC93 may be relayed), and for a sysop announcement or an unknown WX flag.
  // A WX too short to show is kept unless it is the item of this node's own user
  // (ownUser), who is told it went nowhere.
  bool ProcessPC12(bool fromPC93, bool ownUser = false);
  // The new announcement as the dupe test compares it.
  struct AnnProbe {
    std::string sender;            // the announcer without SSID
    std::string text;              // trimmed and repaired
    std::size_t receivedSize = 0;  // the trimmed text's length before the repair
    std::int64_t minute = 0;       // EpochMinutes of receipt
  };
  // True when the announcement repeats one stored in the last 6000 minutes; moves tail
  // past older records and, when not a dupe, advances head to the slot to write.
  bool AnnDupeFound(const AnnProbe& probe);
  bool AnnDupecheck(int slot, const AnnProbe& probe) const;
  int AnnDupeCount = 0;
  // Why ProcessPC12 last dropped an item, where the user who typed it is told: set at those
  // drops only, so the caller clears it first.
  enum class AnnDrop { None, OneWord, Cq, BadWord, TooLong, Dupe, ShortWx };
  AnnDrop LastAnnDrop = AnnDrop::None;

  // ANNOUNCE (kind 0) and WX (kind 1) of the user on the current stream. The user gets his
  // announcement as every user does, or a line saying why it was not sent; then a prompt.
  void UserAnn(std::string_view line, int kind);

  // --- talk (talk.cpp)
  void UserTalk(std::string_view line);
  // Talk from a node: a PC10 line, or with fromPC93 the PC93 fields in nodes.RxSplit.
  // True when delivered here or passed on toward the target.
  bool ProcessPC10(std::string_view line, bool fromPC93);
  // A talk from a node (a split PC93) that is delivered here to nobody and goes on to no
  // link: its sender is told, as a user here is, in a PC93 of this node over the link it
  // came by. A talk a DXSpider sent, or passed on, is sent only toward its target's node,
  // and nobody else tells the sender; a node of this kind that sends talk to every link
  // has told its sender already.
  void AnswerUndeliveredTalk(int arrival, const std::vector<std::string>& pc93);
  std::string LastPc10Key;  // "hh:mm" and the line of the last PC10 from a node

  // --- WWV and WCY bulletins (wwv_wcy.cpp)
  // A PC23 whose fields stand in nodes.RxSplit; true when accepted and sent on.
  bool ProcessPC23();
  bool ProcessPC73(std::string_view line);
  // "HHnnZ" of the current UTC minute.
  std::string MinuteText() const;
  // SH/DX and its variants (show_dx.cpp); line is the upper-cased command line, mode the
  // variant 0..15.
  void ShowDx(std::string& line, int mode);
  int SlashCount = 0;  // a count given as SH/DX/<n>

  // --- the SHOW history line of one stored item, CRLF-terminated; empty for a bad record,
  // which is logged (history_lines.cpp)
  std::string PC23toWWV(std::string_view record);
  std::string PC73toWcy(std::string_view record);
  // datedForm: a count was typed; the line then starts with the full date and time.
  std::string PC12toAnn(std::string_view record, bool datedForm);

  HistoryRing WwvStore, WcyStore;
  AnnRing AnnStore;
  int LastWwvHour = 99;  // hour of the last accepted WWV bulletin; 99: none yet
  SpotStoreRing SpotStore;  // the accepted spots

  // Sees every text and prompt this subsystem sends to a stream, just before it goes.
  std::function<void(int stream, std::string_view text)> OnReply;
  std::function<void(int stream)> OnPrompt;

 private:
  struct DxQuery;
  bool ParseDxQuery(std::string_view line, int mode, DxQuery& q);
  void SearchSpots(std::string_view line, const DxQuery& q);
  // One ring slot filled from a stored line already split; false when the line fails the
  // kind's field test.
  bool StoreLoadedLine(HistoryKind kind, const std::vector<std::string_view>& fields,
                       std::string_view line, int slot);
  void Reply(std::string_view text);
  void Prompt();

  Node& node_;
};

}  // namespace qz::bulletins
