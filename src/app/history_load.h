#pragma once
// The history load (StartUP): fills the node's memory from its files — the message index
// and mail purge, the WWV, WCY, announcement and spot stores read back from the day files,
// the bad words, the country file, the user-folder clean-up and the US/VE state database —
// and sets the option masks that the rest of the node treats as constants. Start-up runs
// it when "Auto Start" is on; otherwise the sysop's Start button does.
#include <cstdint>

namespace qz {
class Node;
}

namespace qz::app {

inline constexpr int kWwvStoreSize = 100;  // bulletins kept; no setting
inline constexpr int kWcyStoreSize = 100;

class HistoryLoad {
 public:
  explicit HistoryLoad(Node& node);

  void StartUP();
  // The Start button: hides itself; runs the load the first time it is used (the mark is
  // the button's, ui.cmdStartUsed).
  void cmdStart_Click();

  bool cmdStartVisible = false;  // start-up shows it when "Auto Start" is off

  // Set here and nowhere else; 0 until the load has run.
  std::int32_t NewUserFlags = 0;   // the option word of a user who has none
  std::int32_t AllUserFlags = 0;   // every option bit
  std::int32_t AllDxbmMask1 = 0;   // both band-mode reject words in full
  std::int32_t AllDxbmMask2 = 0;
  int SpotTimeHigh = 0;  // minutes around the node's clock in which a spot's time is taken
  int SpotTimeLow = 0;

 private:
  Node& node_;
};

}  // namespace qz::app
