#pragma once
// Users and access lists: stored user data, the connection day logs, SH/LOG.
#include <string_view>

#include "users/access_lists.h"

namespace qz {
class Node;
}

namespace qz::users {

class Users {
 public:
  explicit Users(Node& node);

  void DelayedWriteUpdateUserLog(std::string_view text) { (void)text; }
  void Showlog() {}
  // Every per-user field of the current stream back to its starting value, so nothing of
  // the previous connection reaches the next; the connection counters refresh 500 ms after
  // the last reset. (user_state.cpp)
  void UserClearAll();
  // Loads the settings file of a callsign logging in on the current stream (user_data.cpp):
  // option word, width, band-mode masks, mail number, station information and filters.
  // Node and feed streams (state above 16) only have their filters emptied.
  void GetUserData(std::string_view call);
  // A call of the node table gives the current stream its node or feed state; a call that
  // logs in from an address not tied to it is refused (state 9). (user_data.cpp)
  void NodeTypeStep(std::string_view call);
  void UpdateUserLog(std::string_view code) { (void)code; }
  void LoadSpecialCalls() { lists.LoadSpecialCalls(false); }
  void LoadUserLogs() {}
  void LoadBadWords() { lists.LoadBadWords(); }
  void LoadIps() { lists.LoadIps(); }
  void LoadIpNotOk() { lists.LoadIpNotOk(); }
  // Nothing to do at a new day: lock-outs carry their own last day.
  void UpdateIpNotOk() {}
  // SH/STATION and SH/LOG for the user on CurrentStream; no prompt of their own.
  void GetStationData(std::string_view call) { (void)call; }
  void ShowLogRequest(std::string_view line) { (void)line; }
  bool UserEditorLoaded = false;
  AccessLists lists;  // the access lists and the reject logs

 private:
  Node& node_;
};

}  // namespace qz::users
