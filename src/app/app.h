#pragma once
// Life-cycle state of the node: start-up, restart and shutdown flags.
#include <string>

namespace qz {
class Node;
}

namespace qz::app {

inline constexpr const char* ProgramVersion = "3.397";
inline constexpr const char* VersionNumber = "3397";

class App {
 public:
  explicit App(Node& node) : node_(node) {}

  bool StartingUp = false;
  bool StartupComplete = false;
  bool RestartInProgress = false;
  bool ShuttingDown = false;
  bool DeveloperMode = false;
  std::string RestartReason;
  int RestartRequests = 0;  // how often StartRestartTimer was called

  // A restart is only ever requested: the reason is set first, the restart itself runs
  // from the restart timer's tick.
  void StartRestartTimer();

 private:
  Node& node_;
};

}  // namespace qz::app
