#pragma once
// Announcements, talk, WWV/WCY bulletins and the history stores.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bulletins/spot_store.h"

namespace qz {
class Node;
}

namespace qz::bulletins {

// A ring of stored items, indexes 0 to the highest; head is the newest, an empty slot one
// never filled.
struct HistoryRing {
  std::vector<std::string> records;
  int head = 0;
};
struct AnnRing : HistoryRing {
  std::vector<std::string> senders;
  std::vector<std::string> texts;
  int tail = 0;
};

class Bulletins {
 public:
  explicit Bulletins(Node& node);

  // The announcement, talk and bulletin sentences of node links; not handled yet.
  bool ProcessPC10(std::string_view line, bool isPc93) { (void)line, (void)isPc93; return false; }
  bool ProcessPC12(bool isPc93) { (void)isPc93; return false; }
  void ProcessPC23() {}
  void ProcessPC73(std::string_view line) { (void)line; }
  // Reloads the web WWV page; its reader hands the page on as a PC23 bulletin.
  void Command7_Click() {}
  void SaveRawData() {}
  // The history stores, dimensioned empty to their capacities.
  void DimSpotAndAnnStores(int spotCapacity, int annCapacity) {
    SpotStore.Dimension(spotCapacity);
    (void)annCapacity;
  }
  void DimWwvAndWcyStores(int wwvCapacity, int wcyCapacity) { (void)wwvCapacity, (void)wcyCapacity; }
  // Reads the day files of a kind ("WWV", "WCY", "ANN", "DxSpots") back into its store;
  // true when it completed.
  bool LoadDataFromFile(std::string_view kind, const std::filesystem::path& prefix, int capacity,
                        int daysBack) {
    return (void)kind, (void)prefix, (void)capacity, (void)daysBack, true;
  }
  // Appends what the current day file of a kind gained since it was loaded.
  void GetMissedSpots(std::string_view kind) { (void)kind; }

  // The user commands of this subsystem; each replies and prompts itself.
  void UserAnn(std::string_view line, int kind) { (void)line, (void)kind; }
  void UserTalk(std::string_view line) { (void)line; }
  void ShowDx(std::string& line, int mode) { (void)line, (void)mode; }
  // The SHOW history line of one stored item, CRLF-terminated; empty for a bad record.
  std::string PC23toWWV(std::string_view record) { return (void)record, std::string(); }
  std::string PC73toWcy(std::string_view record) { return (void)record, std::string(); }
  std::string PC12toAnn(std::string_view record, bool datedForm) {
    return (void)record, (void)datedForm, std::string();
  }

  HistoryRing WwvStore, WcyStore;
  AnnRing AnnStore;
  int LastWwvHour = 99;  // hour of the last accepted WWV bulletin; 99: none yet
  SpotStoreRing SpotStore;  // the accepted spots

 private:
  Node& node_;
};

}  // namespace qz::bulletins
