/*
 * Connects the updater's socket, timers and main-window button to their handlers. A version reply
 * is complete either when the server closes or when replyTimer_ ticks after a pause, and both
 * paths end in HandleReply.
 */
#include "update/updater.h"

#include "app/node.h"

namespace qz::update {

Updater::Updater(Node& node)
    : WinsockUpdate(node.loop),
      frmUpdate(node),
      frmUtilities(node),
      node_(node),
      replyTimer_(node.loop, kReplyQuietMs, false),
      http_(node.loop),
      stallTimer_(node.loop, kStallMs, false) {
  WinsockUpdate.OnConnect = [this] { WinsockUpdate_Connect(); };
  WinsockUpdate.OnDataArrival = [this](const std::string& bytes) { WinsockUpdate_DataArrival(bytes); };
  WinsockUpdate.OnError = [this](int number, const std::string& description) {
    WinsockUpdate_Error(number, description);
  };
  // The server's close ends the reply in hand.
  WinsockUpdate.OnClose = [this] {
    // Closed first because HandleReply checks the socket state: an empty buffer ends the check as
    // unanswered only on a closed connection.
    WinsockUpdate.Close();
    HandleReply();
  };
  replyTimer_.OnTick([this] { HandleReply(); });
  stallTimer_.OnTick([this] {
    stallTimer_.Enabled(false);
    Log("CopyURLToFile", " " + DownloadKind + " stalled; download given up");
    http_.Cancel();
  });
  node.ui.frmCluster.On("cmdUpdate").Click = [this](int) { cmdUpdate_Click(); };
}

Updater::~Updater() = default;

}  // namespace qz::update
