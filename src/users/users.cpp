#include "users/users.h"

#include "app/node.h"

namespace qz::users {

Users::Users(Node& node) : lists(node), userFiles(node.loop, node.home / "data" / "user"),
      remoteFiles(node.loop, node.core.errors),
      node_(node), byTimeWrite_(node.loop, kByTimeWriteMs), reportsQuiet_(node.loop, kReportsQuietMs) {
  byTimeWrite_.OnTick([this] {
    byTimeWrite_.Enabled(false);
    WriteUserLogByTime();
    WriteOpenLogIns();
  });
  reportsQuiet_.OnTick([this] {
    reportsQuiet_.Enabled(false);
    CloseLeftLogIns();
  });
  node.core.files.Changed = [this](const std::filesystem::path& path) { userFiles.Touched(path); };
  // The list files are read before this subsystem exists; their loader finds ours here.
  node.listFiles.LoadBadCwSkDx = [this](bool rewrite) { lists.LoadBadCwSkDx(rewrite); };
  // The spot intake and SH/HEADING read a station's PC41 values through geo.
  node.geo.PC41forCall = [this](std::string_view call, std::array<std::string, 6>& info) {
    bool found = false;
    PC41forCall(call, found);
    info = PC41Values;
    return found;
  };
}

}  // namespace qz::users
